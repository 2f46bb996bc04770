// Inside platform/gpu: the shared context, the thread check and the object base.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/d3d11/ComObject.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace zd_gpu {

// The one GL context of the process and the thread that owns it.
struct Core {
  SDL_Window* hidden = nullptr;
  SDL_GLContext context = nullptr;
  std::thread::id owner;
  int devices = 0;
  // Raised whenever GL state a draw sets may have changed outside the draw (a clear, a fill,
  // an object deleted whose name may come back): the draw then sets everything again.
  unsigned drawStateEpoch = 0;
};
Core& GetCore();

// True on the owning thread (where it also makes sure the context is still current: a window
// destroyed while current, or another renderer's context, takes it away); otherwise reports
// the breach and answers false.
bool OnOwnerThread();
// Makes the context current on its hidden window again.
void MakeHiddenCurrent();
// Makes the context current on a window for its present. The context stays there afterwards:
// a switch of drawable costs a software GL a whole frame's reallocation, and every call
// draws into framebuffers of its own, so nothing needs the hidden window between presents.
bool MakeCurrentOn(SDL_Window* window);
// The draw keeps what it last set (program, blend, depth, rasterizer, samplers, bindings,
// attributes) and sets only what changes; code that changes any of that GL state outside a
// draw calls this so the next draw sets it all again.
void ForgetDrawState();
// Creates the context (and its hidden window) when there is none; false when it cannot.
bool AcquireContext();
void ReleaseContext();
// Deletes the context when no device holds it (called on the owner's thread).
void DropIdleContext();

std::atomic<int>& LiveObjects();

// A counted object of the device.
template <typename Interface>
class Object : public ZdComObject<Interface> {
 public:
  Object() { ++LiveObjects(); }
  ~Object() override { --LiveObjects(); }
};

// The GL side of a texture: its name, size and format, and a framebuffer when drawn into.
struct GlFormat {
  GLenum internal, format, type;
  int bytesPerPixel;  // 0 for block-compressed formats
};
bool GlFormatOf(DXGI_FORMAT format, GlFormat* out);

// An API-neutral 2D texture: every level allocated (each half the one above, at least 1), row
// 0 the top row, nearest filtering until a sampler says otherwise. Both facades keep their
// images in these.
class GlTexture {
 public:
  GlTexture(UINT width, UINT height, UINT levels, const GlFormat& format);
  virtual ~GlTexture();
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;
  // Reallocates level 0 at a new size.
  void ResizeStorage(UINT newWidth, UINT newHeight);
  GLuint Framebuffer();  // level 0 as colour or depth attachment, made on first use
  // Writes rows (top row first, `rowPitch` bytes apart) into a rectangle of a level; false
  // when the rectangle leaves the level or the pitch does not fit the format.
  bool Upload(UINT level, UINT left, UINT top, UINT right, UINT bottom, const void* data, UINT rowPitch);
  // A new GL texture of this one's size, levels and format (contents undefined).
  GLuint MakeStorage() const;
  UINT LevelWidth(UINT level) const { return width > level ? std::max(width >> level, 1u) : 1u; }
  UINT LevelHeight(UINT level) const { return height > level ? std::max(height >> level, 1u) : 1u; }
  bool IsDepth() const { return gl.format == GL_DEPTH_COMPONENT || gl.format == GL_DEPTH_STENCIL; }

  UINT width, height, levels;
  GlFormat gl;
  GLuint name = 0;
  GLuint framebuffer = 0;
  // The depth texture a Direct3D 11 draw last joined to this colour target's framebuffer.
  const GlTexture* attachedDepth = nullptr;
  GLenum attachedDepthPoint = 0;
};

// Copies level 0 of `from` into `to`, pixel for pixel over the part both cover.
void CopyLevelZero(GlTexture& to, GlTexture& from);

class Texture2D : public Object<ID3D11Texture2D>, public GlTexture {
 public:
  Texture2D(const D3D11_TEXTURE2D_DESC& desc, const GlFormat& format);
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override;
  // Reallocates the storage at a new size (the swap chain's ResizeBuffers).
  void Resize(UINT width, UINT height);
  // The mip levels the texture holds (a description's 0 counts as 1).
  UINT Levels() const { return levels; }
  bool Answers(REFIID id) const override;

  ~Texture2D() override;

  D3D11_TEXTURE2D_DESC desc;
  std::vector<unsigned char> mapped;  // the CPU copy while mapped
  // A whole copy asked and not made yet: `owedFrom` is the texture whose pixels this one holds
  // as far as anyone can tell, `owedTo` the texture that holds this one's (see OweWholeCopy).
  Texture2D* owedFrom = nullptr;
  Texture2D* owedTo = nullptr;
  // What the last depth-stencil clear left in the texture while nothing has written it since
  // (bit 0: depth, bit 1: stencil): clearing to the same values again is skipped.
  unsigned clearedParts = 0;
  FLOAT clearedDepth = 0;
  BYTE clearedStencil = 0;
  // A draw has sampled the texture since its pixels were last written: draws still queued may
  // read them. Storages the texture wrote whole into before its current one, kept for reuse
  // (see the context's Upload).
  bool sampledSinceWrite = false;
  std::vector<GLuint> formerStorage;
};

// Whole copies between twin textures (one size, one level, one format) are owed rather than
// made: a frame's present copies the back screen into the swap chain's buffer and reads that
// buffer straight back into the window, and the next frame's first act is to clear the back
// screen. OweWholeCopy records the copy; the pixels move only when something else needs them:
// SettleBeforeRead before a texture's pixels are read, SettleBeforeWrite before they change
// (`whole`: every pixel is about to be overwritten, as by a clear). A whole overwrite of the
// source exchanges the two textures' storage instead of copying; a whole overwrite of the
// debtor drops the debt. ShownPixels is the texture that holds what a texture shows.
bool OweWholeCopy(Texture2D& to, Texture2D& from);
void SettleBeforeRead(Texture2D& texture);
void SettleBeforeWrite(Texture2D& texture, bool whole);
inline GlTexture& ShownPixels(Texture2D& texture) {
  return texture.owedFrom != nullptr ? static_cast<GlTexture&>(*texture.owedFrom) : texture;
}

}  // namespace zd_gpu
