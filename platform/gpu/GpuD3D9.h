// Inside platform/gpu: the Direct3D 9 facade's formats, surfaces and textures, and the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/gpu/GpuCore.h"
#include "platform/gpu/GpuD3D9DrawCache.h"
#include "platform/gpu/GpuD3D9Stream.h"
#include "platform/gpu/GpuD3D9VertexStage.h"
#include "platform/gpu/GpuProgram.h"

namespace zd_gpu {

// Where every Direct3D 9 call takes over the shared context: true on the context's thread
// (see OnOwnerThread). The call may change GL state that the Direct3D 11 draw keeps between
// draws, so that draw sets all of it again next time.
inline bool EnterGl() {
  if (!OnOwnerThread()) return false;
  ForgetDrawState();
  return true;
}

// The GL shape of a Direct3D 9 format: 16-bit colours as GL packed types, DXT1-5 as S3TC
// (bytesPerPixel 0), the float and depth formats; false for a format the context cannot hold.
bool GlFormatOfD3D9(D3DFORMAT format, GlFormat* out);
// The GL shape a surface or texture of `usage` is held in: GlFormatOfD3D9's, except for an
// X8R8G8B8 render target, held like A8R8G8B8 in four channels in its own byte order (GL then
// reads it back by plain copies, where three-channel storage goes through a per-texel
// reordering) with its alpha kept at 1 by every write (see Surface::HidesAlpha).
GlFormat HeldD3D9Format(D3DFORMAT format, DWORD usage, const GlFormat& gl);

// Makes the GL texture `name` (bound to `target`) sample as Direct3D 9 samples `format`: an L8
// texel is grey, (L, L, L, 1), where GL's one-channel storage alone reads (L, 0, 0, 1), and an
// A8L8 texel (L, L, L, A), where GL's two channels read (L, A, 0, 1). Reads of the texel's bytes
// (locks, copies) are untouched. Nothing for any other format.
void SampleAsD3D9(D3DFORMAT format, GLenum target, GLuint name);

// The caps this device reports (shaders 3.0, 8 stages, 4 targets, BLENDOP, StretchRect
// filters, any texture size up to the context's largest).
D3DCAPS9 GpuD3D9Caps();
// Lowers them to the older adapter a test chose (GpuD3D9CapsProfile.cpp); nothing otherwise.
void ApplyD3D9CapsProfile(D3DCAPS9* caps);

// The bytes every ZeroedBytes below holds now: the surface rows kept in memory (a measure the
// tests read).
inline std::atomic<std::size_t> zeroedBytesHeld{0};

// Bytes from calloc that a vector made at its size leaves as calloc gave them: zero. A large
// block comes as fresh pages the system has zeroed, so a surface's rows are not written twice
// (zeros, then its pixels) and pages nothing writes are never touched. Only a vector made at
// its size starts at zero this way; assign or resize it with an explicit value.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* made = std::calloc(n, sizeof(T));
    if (made == nullptr) throw std::bad_alloc();
    zeroedBytesHeld += n * sizeof(T);
    return static_cast<T*>(made);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    zeroedBytesHeld -= n * sizeof(T);
    std::free(p);
  }
  // Value-initialisation writes nothing: calloc's zeros stand.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};
using ZeroedBytes = std::vector<unsigned char, ZeroedAllocator<unsigned char>>;

// A surface: a level of a GL texture, or rows in memory (the system-memory pool).
class Surface : public Object<IDirect3DSurface9> {
 public:
  // A level of a texture counts its references on the texture (`container`).
  Surface(const D3DSURFACE_DESC& desc, std::shared_ptr<GlTexture> texture, UINT level, int bytesPerPixel,
          IUnknown* container = nullptr);
  ~Surface() override;
  ULONG AddRef() override { return container_ != nullptr ? container_->AddRef() : Object::AddRef(); }
  ULONG Release() override { return container_ != nullptr ? container_->Release() : Object::Release(); }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  // The GL texture (null in memory) and a framebuffer of this level made on demand. Each use
  // first settles a copy this level owes or is owed (TakePixelsOf).
  GlTexture* Gl() const {
    SettleCopy();
    return texture_.get();
  }
  const std::shared_ptr<GlTexture>& GlShared() const {
    SettleCopy();
    return texture_;
  }
  // The GL texture as it stands, for a read of this level's own pixels that leaves a copy it is
  // owed pending (the back buffer's present); whether the level has one.
  const std::shared_ptr<GlTexture>& GlAsItStands() const { return texture_; }
  bool HasGl() const { return texture_ != nullptr; }
  GLuint Framebuffer();
  // A copy of the whole of `from` (same size and format, 2D level 0 of one level, unlocked)
  // into this level made without copying: the two exchange their GL textures, and `from` owes
  // itself its own pixels back (this level's, now) until one of the two is next used, when the
  // copy is made after all. A whole overwrite of `from` first (ForgoOwedCopy) leaves it never
  // made: a screen cleared each frame and shown through a copy costs no copy. False (nothing
  // done) where the exchange cannot stand for the copy.
  bool TakePixelsOf(Surface& from);
  // The whole level is about to be overwritten: a copy it owes is not made.
  void ForgoOwedCopy();
  // A clear of this depth surface's depth and stencil (GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT)
  // over `area`, made only when the surface is next used (any use settles it, as a pending
  // copy). A 2D game clears its depth surface with its screen every frame and never draws with
  // it: the clear through the surface's own framebuffer ended the software GL's batch of the
  // frame's draws twice a frame, each time rasterising what was queued on its worker threads.
  // A clear of an area holding the pending one's, for at least its buffers, replaces it; any
  // other first makes the pending one. False (nothing recorded) for a surface that is not a
  // stand-alone depth surface in GL.
  bool DeferDepthClear(const RECT& area, GLbitfield buffers, float depth, GLint stencil);
  void SettleCopy() const {
    if (owes_ != nullptr || owed_ != nullptr || pendingClear_ != 0) Settle();
  }
  // Reads the level's rows (top row first) into `rows` at `pitch`; writes rows back.
  void ReadBack(void* rows, UINT pitch);
  // Reads a rectangle of the level through its framebuffer; false where GL cannot (a depth or
  // block format, or a format no framebuffer takes).
  bool ReadRect(const RECT& area, void* rows, UINT pitch);
  void WriteRows(const RECT& area, const void* rows, UINT pitch);
  // Bytes per row: pixels, or a row of 4 x 4 blocks of a DXT format (8 bytes a block for DXT1,
  // 16 for the others); and the rows a level holds (block rows for DXT).
  UINT Pitch() const;
  UINT Rows() const;
  int BlockBytes() const { return blockBytes_; }
  // The bytes of pixel (x, y) in the memory rows (x and y whole blocks' corners for DXT).
  std::size_t OffsetOf(LONG x, LONG y) const;
  ZeroedBytes& Memory() { return memory_; }
  int BytesPerPixel() const { return bytes_; }
  const D3DSURFACE_DESC& Desc() const { return desc_; }
  // The GL image this level is: GL_TEXTURE_2D, or a face of a cube map (GpuD3D9Cube.cpp).
  void SetFaceTarget(GLenum target) { target_ = target; }
  GLenum FaceTarget() const { return target_; }
  GLenum BindTarget() const { return target_ == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP; }
  UINT LevelIndex() const { return level_; }
  // An X8R8G8B8 level held with an alpha channel that nothing may show: clears and fills
  // write alpha 1, uploads and copies into it set it back to 1 (KeepOpaque), and draws mask
  // it (D3D9TargetWriteMask, MaskD3D9HiddenAlpha), so sampling, destination-alpha blending,
  // copies into alpha formats and read-backs all see 1 as in three-channel storage.
  bool HidesAlpha() const {
    return desc_.Format == D3DFMT_X8R8G8B8 && texture_ != nullptr &&
           texture_->gl.internal == GL_RGBA;
  }
  // Sets the hidden alpha of a rectangle back to 1 (nothing for any other surface).
  void KeepOpaque(const RECT& area);

 private:
  void WriteRowsAsGiven(const RECT& area, const void* rows, UINT pitch);
  void Settle() const;
  void MakePendingClear() const;
  bool Exchangeable() const;
  void ReplaceTexture(std::shared_ptr<GlTexture> texture);

  D3DSURFACE_DESC desc_;
  std::shared_ptr<GlTexture> texture_;
  IUnknown* container_;
  UINT level_;
  int bytes_;
  int blockBytes_ = 0;
  GLuint levelFramebuffer_ = 0;
  ZeroedBytes memory_;  // the pixels in memory, or a GL level's DXT blocks while locked
  GLenum target_ = GL_TEXTURE_2D;
  RECT locked_{};
  unsigned char* lockedBits_ = nullptr;  // the locked rectangle's first byte
  std::unique_ptr<unsigned char[]> copy_;  // a GL level's locked rows
  std::size_t copyBytes_ = 0;              // the size of that buffer
  DWORD lockFlags_ = 0;
  bool isLocked_ = false;
  // The level whose pixels this one's are still to become (owes_), and the level that owes
  // itself this one's pixels (owed_): the two ends of one pending copy.
  mutable Surface* owes_ = nullptr;
  mutable Surface* owed_ = nullptr;
  // A depth clear still to be made (DeferDepthClear): its buffers (none: no clear), area and values.
  mutable GLbitfield pendingClear_ = 0;
  RECT pendingArea_{};
  float pendingDepth_ = 1.0f;
  GLint pendingStencil_ = 0;
};

// Cube textures (GpuD3D9Cube.cpp): six faces of `edge` x `edge` with their levels, a GL cube
// map (or rows in memory in the system-memory pool) that a shader samples as one; null
// `*texture` and an error for what GL cannot hold. The GL name of a cube texture (0 for any
// other texture), and a system-memory cube copied face by face into a GL one of its shape.
HRESULT CreateD3D9CubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture);
GLuint D3D9CubeTextureName(IDirect3DBaseTexture9* texture);
bool IsD3D9CubeTexture(IDirect3DBaseTexture9* texture);
HRESULT UpdateD3D9CubeTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination);

class Texture : public Object<IDirect3DTexture9> {
 public:
  Texture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, const GlFormat& gl);
  ~Texture() override;
  DWORD GetLevelCount() override { return static_cast<DWORD>(surfaces_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  GlTexture* Gl() const {
    if (surfaces_.size() == 1) surfaces_[0]->SettleCopy();
    return texture_.get();
  }
  Surface* Level(UINT level) const { return level < surfaces_.size() ? surfaces_[level] : nullptr; }
  // The one level's new GL texture (Surface::TakePixelsOf).
  void ReplaceTexture(std::shared_ptr<GlTexture> texture) { texture_ = std::move(texture); }

 private:
  std::shared_ptr<GlTexture> texture_;
  std::vector<Surface*> surfaces_;
};

// A volume texture of one level: a GL 3D texture (default pool) or bytes in memory (system
// memory). A lock of a GL texture reads its texels into memory and writes them back at the
// unlock unless it was read-only.
class VolumeTexture : public Object<IDirect3DVolumeTexture9> {
 public:
  VolumeTexture(UINT width, UINT height, UINT depth, D3DFORMAT format, D3DPOOL pool, const GlFormat& gl);
  ~VolumeTexture() override;
  DWORD GetLevelCount() override { return 1; }
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
  // Copies every texel of a system-memory volume of the same size and format into this one.
  bool UpdateFrom(const VolumeTexture& source);
  D3DPOOL Pool() const { return pool_; }

 private:
  UINT RowPitch() const { return width_ * static_cast<UINT>(gl_.bytesPerPixel); }
  UINT SlicePitch() const { return RowPitch() * height_; }
  void Upload();

  UINT width_, height_, depth_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  GlFormat gl_;
  GLuint name_ = 0;
  std::vector<unsigned char> memory_;
  bool locked_ = false;
  DWORD lockFlags_ = 0;
};

class D3D9States;

// A vertex or index buffer: bytes in memory, copied into a GL buffer at each unlock.
template <typename Interface>
class Buffer9 : public Object<Interface> {
 public:
  explicit Buffer9(UINT length) : memory_(length, 0) {
    glGenBuffers(1, &name_);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
  }
  ~Buffer9() override {
    if (name_ != 0 && OnOwnerThread()) glDeleteBuffers(1, &name_);
  }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD) override {
    if (data == nullptr || locked_ || offset > memory_.size()) return D3DERR_INVALIDCALL;
    const std::size_t end = size == 0 ? memory_.size() : std::size_t{offset} + size;
    if (end > memory_.size()) return D3DERR_INVALIDCALL;
    locked_ = true;
    *data = memory_.data() + offset;
    return S_OK;
  }
  HRESULT Unlock() override {
    if (!locked_ || !EnterGl()) return D3DERR_INVALIDCALL;
    locked_ = false;
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(memory_.size()), memory_.data());
    return S_OK;
  }
  GLuint Name() const { return name_; }
  // The bytes as last written (what indexed draws from the buffer read).
  const std::vector<unsigned char>& Bytes() const { return memory_; }
  // Of an index buffer: 16 or 32-bit indices.
  D3DFORMAT IndexFormat = D3DFMT_INDEX16;

 private:
  std::vector<unsigned char> memory_;
  GLuint name_ = 0;
  bool locked_ = false;
};

// ---- the device's states (GpuD3D9States.cpp)
struct SamplerState;

// What the device keeps of its render, sampler and texture-stage states, transforms, lights,
// material, viewport, scissor rectangle and the six shader-constant files, starting from
// Direct3D 9's initial values. The draws read it; the constant files reach programs as the
// uniform blocks "VSConstants0..2" (float, int, bool) and "PSConstants0..2".
class D3D9States {
 public:
  static constexpr DWORD kRenderStates = 256;
  static constexpr DWORD kSamplerStates = 14;
  static constexpr DWORD kPixelSamplers = 16;
  static constexpr DWORD kVertexSamplers = 4;  // samplers 257..260, texture units 16..19
  static constexpr DWORD kFirstVertexSampler = 257;
  static constexpr DWORD kStages = 8;
  static constexpr DWORD kStageStates = 33;
  static constexpr int kConstantFiles = 6;

  D3D9States();
  ~D3D9States();
  D3D9States(const D3D9States&) = delete;
  D3D9States& operator=(const D3D9States&) = delete;

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
  // Samplers 0..15 and 257..260.
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const;
  HRESULT SetMaterial(const D3DMATERIAL9* material);
  HRESULT GetMaterial(D3DMATERIAL9* material) const;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
  HRESULT LightEnable(DWORD index, BOOL enable);
  HRESULT GetLightEnable(DWORD index, BOOL* enable) const;
  // Every light index LightEnable named, in order, with whether it is on.
  const std::map<DWORD, BOOL>& LightEnables() const { return lightEnabled_; }
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  // Render target 0 changed: the viewport covers the whole new target.
  void ResetViewport(UINT width, UINT height);
  const D3DVIEWPORT9& Viewport() const { return viewport_; }
  HRESULT SetScissorRect(const RECT* rect);
  HRESULT GetScissorRect(RECT* rect) const;
  // file 0..5: vertex float, int, bool, pixel float, int, bool (256, 16, 16, 224, 16, 16).
  HRESULT SetConstants(int file, UINT start, const void* data, UINT count);
  HRESULT GetConstants(int file, UINT start, void* data, UINT count) const;

  DWORD Render(DWORD state) const { return state < kRenderStates ? render_[state] : 0; }
  // The area draws and clears are limited to: the viewport, cut by the scissor rectangle when
  // the scissor test is on.
  RECT DrawArea() const;

  // Before a draw: the samplers of units 0..15 and 16..19 as sampler objects, and the six
  // constant files uploaded when changed and bound to their uniform-block slots.
  void ApplySamplers();
  // Only the units of the mask (bit n: unit n), for programs that sample no others.
  void ApplySamplers(std::uint32_t units);
  void BindConstants();

 private:
  DWORD* SamplerRow(DWORD sampler);
  const DWORD* SamplerRow(DWORD sampler) const;
  SamplerState* SamplerFor(const DWORD* row);

  DWORD render_[kRenderStates] = {};
  DWORD samplers_[kPixelSamplers + kVertexSamplers][kSamplerStates] = {};
  DWORD stages_[kStages][kStageStates] = {};
  std::map<DWORD, D3DMATRIX> transforms_;
  std::map<DWORD, D3DLIGHT9> lights_;
  std::map<DWORD, BOOL> lightEnabled_;
  D3DMATERIAL9 material_{};
  D3DVIEWPORT9 viewport_{0, 0, 1, 1, 0.0f, 1.0f};
  RECT scissor_{};
  std::vector<unsigned char> constants_[kConstantFiles];
  bool constantsDirty_[kConstantFiles] = {};
  GLuint constantBuffers_[kConstantFiles] = {};
  std::vector<unsigned char> constantBlock_;  // a file laid out for its uniform block, reused
  std::map<std::vector<DWORD>, SamplerState*> samplerObjects_;
  // Each unit's sampler object while its row is unchanged (null: look it up again).
  SamplerState* samplerObjectOf_[kPixelSamplers + kVertexSamplers] = {};
};

// ---- the device's draws (GpuD3D9Draw.cpp)
// What a draw reads of the device.
struct D3D9DrawInputs {
  Surface* target;
  D3D9States* states;
  DWORD fvf;
  IDirect3DBaseTexture9* const* textures;  // samplers 0..15
};

// What a pre-transformed vertex of a primitive type adds to its position to reach GL's window
// coordinates: the half pixel between the two pixel-centre conventions, nudged so that the
// ties of Direct3D 9's rules (the top-left rule of triangles, the diamond-exit rule of lines,
// a point on its pixel) come out as Direct3D 9 settles them.
void D3D9PreTransformedShift(D3DPRIMITIVETYPE type, float shift[2]);
// The same for a draw of `count` vertices of `stride` bytes at `data` (position first):
// triangles are nudged only when a vertex lies on a whole coordinate, where edges run through
// pixel centres; elsewhere the nudge would only move where the texels are sampled
// (GpuD3D9PixelTies.cpp).
void D3D9DrawCentreShift(D3DPRIMITIVETYPE type, const void* data, UINT stride, UINT count, float shift[2]);

// The cull mode (1 none, 2 clockwise, 3 counter-clockwise on the screen) of pre-transformed
// triangles as GL face culling.
void ApplyD3D9Culling(DWORD mode);

// DrawPrimitiveUP of pre-transformed vertices (XYZRHW with a diffuse colour and none, one or
// two texture coordinate sets, a specular colour with two) through the fixed function's first
// stage: texture times diffuse colour with the texture's alpha, or the diffuse colour alone;
// flat or Gouraud shading, culling, fill mode, alpha test, blending, viewport and scissor.
class D3D9Drawer {
 public:
  // The program variants: flat shading, a texture on stage 0, a diffuse colour in the vertex,
  // the alpha test on, the colour bounded at 1 (an 8-bit target).
  static constexpr unsigned kFlat = 1, kTextured = 2, kDiffuse = 4, kAlphaTest = 8, kBounded = 16;

  D3D9Drawer();
  ~D3D9Drawer();
  D3D9Drawer(const D3D9Drawer&) = delete;
  D3D9Drawer& operator=(const D3D9Drawer&) = delete;
  HRESULT DrawUP(const D3D9DrawInputs& in, D3DPRIMITIVETYPE type, UINT primitives, const void* data,
                 UINT stride);

 private:
  struct Program {
    GLuint program = 0, vertexShader = 0, pixelShader = 0;
    bool failed = false;
    GLint targetSize = -1, centreShift = -1, alphaTest = -1, alphaReference = -1;
    D3D9UniformValue sentTargetSize, sentCentreShift, sentAlphaTest, sentAlphaReference;
  };
  Program* ProgramFor(unsigned variant);

  GLuint vertexArray_ = 0;
  D3D9VertexStream stream_;
  Program programs_[32];
  ProgramCache linked_;
  // The layout the vertex array was last pointed at (stride 0: none yet).
  DWORD arraysFvf_ = 0;
  UINT arraysStride_ = 0, arraysCoordinates_ = 0;
};

// Whether a flat-shaded draw of `count` pre-transformed vertices into an 8-bit target, whose
// program reads `colourBytes` of colour (0, 4 or 8) at kD3D9ColoursAt of each vertex, draws the
// same pixels through the Gouraud program. It does when every triangle has its first vertex's
// colours (the ones flat shading takes) at all its corners: the interpolated colour then
// differs from the corners' by far less than the target keeps (on a software GL, by nothing).
// A list's triangles share no corner, so the stream can copy the first vertex's colours onto
// the other two (`spread`); a strip's or fan's do, so there every vertex must hold one colour.
// It is worth it: a software GL fills two triangles that make a box as one rectangle only when
// no input of the pixel shader is flat.
bool D3D9FlatDrawsAsGouraud(D3DPRIMITIVETYPE type, const void* data, UINT stride, GLsizei count,
                            UINT colourBytes, bool* spread);
// The GL primitive of a Direct3D 9 type and the vertices `primitives` of it take.
GLenum D3D9GlPrimitive(D3DPRIMITIVETYPE type, UINT primitives, GLsizei* vertices);
// The blend and colour-write states of the device on the context, for `target` bound alone
// (null: several targets, see MaskD3D9HiddenAlpha).
void ApplyD3D9BlendStates(const D3D9States& states, const Surface* target);
// True when the device's alpha test can change no pixel of a draw into `target` alone (depth
// writes: the draw writes depth): it is off or passes every pixel, or it drops only alpha 0
// ("greater than 0") while the blend keeps an 8-bit target as it was where the source alpha
// is 0. A program that may discard keeps a software GL off its fast paths for every pixel, so
// such draws run without the test.
bool D3D9AlphaTestChangesNothing(const D3D9States& states, const Surface* target, bool depthWrites);
// Limits a draw to its area of a target of `width` x `height` with the scissor test; false
// (the test left as it was) when the area covers the whole target.
bool ScissorD3D9DrawArea(const RECT& area, GLsizei width, GLsizei height);

// ---- shaders, vertex declarations and the fixed-function stages (GpuD3D9Shaders.cpp,
// GpuD3D9FixedFunction.cpp). Our shader blobs: the version token (pixel 0xFFFF0300, vertex
// 0xFFFE0300), the token "ZGLS", GLSL text ending in a zero byte. A pixel shader writes
// `zdTarget`; the float constants are the blocks "PSConstants0" / "VSConstants0" of
// D3D9States (`layout(std140) uniform PSConstants0 { vec4 c[224]; } ...`), and a vertex
// shader finds the viewport's size in `zdViewportSize`.
HRESULT CreateD3D9VertexShader(const DWORD* function, IDirect3DVertexShader9** shader);
HRESULT CreateD3D9PixelShader(const DWORD* function, IDirect3DPixelShader9** shader);
HRESULT CreateD3D9VertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** made);
// A shader's GL name, compiled on first use (0: not one of ours, or its text does not compile).
GLuint D3D9ShaderName(IUnknown* shader);

// What one stage set-up of the fixed function makes of its states: the key of its program.
struct D3D9StageKey {
  struct Stage {
    std::uint8_t colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, alphaArg2, resultTemp, texCoord, textured;
  };
  std::vector<Stage> stages;  // up to the first disabled colour operation
  bool flat = false;
  bool alphaTest = true;  // the program runs the alpha test (off: it has none)
  std::string Text() const;
};
D3D9StageKey MakeD3D9StageKey(const D3D9States& states, const bool* textured, bool flat, bool alphaTest);
std::string D3D9FixedFunctionSource(const D3D9StageKey& key);
extern const char kD3D9AlphaTestSource[];
// True when the stages ask for no more than D3D9Drawer's first stage: the initial set-up of
// stage 0 (texture times current colour, the texture's alpha) with stage 1 disabled.
bool D3D9FirstStageOnly(const D3D9States& states);

// ---- render targets 1..3 (GpuD3D9RenderTargets.cpp)
inline constexpr int kD3D9RenderTargets = 4;

// The device's framebuffer for a draw into more than render target 0: each bound target of
// target 0's size at its colour attachment, a draw buffer for each.
class D3D9TargetFramebuffer {
 public:
  D3D9TargetFramebuffer() = default;
  ~D3D9TargetFramebuffer();
  D3D9TargetFramebuffer(const D3D9TargetFramebuffer&) = delete;
  D3D9TargetFramebuffer& operator=(const D3D9TargetFramebuffer&) = delete;
  // Whether targets[1..3] hold a GL surface.
  static bool HasExtra(Surface* const* targets);
  // Binds the framebuffer of targets[0..3] to GL_FRAMEBUFFER; false when target 0 is missing
  // or GL refuses the set.
  bool Bind(Surface* const* targets);
  // Lets go of the attachments after the draw.
  void Release();

 private:
  GLuint framebuffer_ = 0;
};

// What a draw through shaders or generated stages reads of the device.
struct D3D9PipelineInputs {
  Surface* target;
  D3D9States* states;
  DWORD fvf;
  IDirect3DBaseTexture9* const* textures;  // samplers 0..15
  IDirect3DVertexDeclaration9* declaration;
  IDirect3DVertexShader9* vertexShader;
  IDirect3DPixelShader9* pixelShader;
  // Render targets 0..3 and the framebuffer that joins them (a pixel shader's draw with a
  // target beyond 0 bound writes them all).
  Surface* const* targets = nullptr;
  D3D9TargetFramebuffer* targetFramebuffer = nullptr;
  // The device's depth surface (the states say whether the draw uses it).
  Surface* depth = nullptr;
};

// Draws vertices from memory: through the bound vertex shader with its declaration, else
// untransformed vertices of the FVF through the generated fixed-function vertex stage, else
// pre-transformed vertices of the FVF (up to eight coordinate sets); through the bound pixel
// shader, else the stages; the alpha test after either. Blending, the viewport and the
// scissor rectangle as D3D9Drawer takes them; the depth test by the states on the device's
// depth surface.
class D3D9Pipeline {
 public:
  D3D9Pipeline();
  ~D3D9Pipeline();
  D3D9Pipeline(const D3D9Pipeline&) = delete;
  D3D9Pipeline& operator=(const D3D9Pipeline&) = delete;
  HRESULT DrawUP(const D3D9PipelineInputs& in, D3DPRIMITIVETYPE type, UINT primitives, const void* data, UINT stride);
  // How many stage programs were generated (tests).
  std::size_t StagePrograms() const { return stageShaders_.size(); }

 private:
  struct Uniforms {
    GLint viewportSize = -1, pixelShift = -1, targetSize = -1, centreShift = -1, textureFactor = -1, alphaFunc = -1,
          alphaRef = -1, fogOn = -1, fogColour = -1;
    bool readsConstants = false;  // the program declares a constant block
    // The texture units the program's samplers read (bit n: unit n); all of them where a
    // sampler's unit cannot be told.
    std::uint32_t samplerUnits = 0xFFFFFFFFu;
    // What was last sent to the program.
    D3D9UniformValue sentViewportSize, sentPixelShift, sentTargetSize, sentCentreShift, sentTextureFactor,
        sentAlphaFunc, sentAlphaRef;
  };
  // The vertex shader of pre-transformed vertices of an FVF.
  GLuint FixedVertexShader(bool flat, DWORD fvf);
  Uniforms& UniformsOf(GLuint program);

  GLuint vertexArray_ = 0;
  D3D9VertexStream stream_;
  std::map<unsigned, GLuint> fixedVertex_;  // by shading and FVF layout
  std::map<std::string, GLuint> stageShaders_;
  // The same programs by the device's stage states as they were read.
  std::unordered_map<D3D9StageStateKey, GLuint, D3D9StageStateKeyHash> stageShaderOf_;
  std::map<GLuint, Uniforms> uniforms_;
  D3D9VertexStage vertexStage_;
  D3D9DepthFramebuffer depthFramebuffer_;
  // The FVF vertex layout the vertex array was last pointed at (FVF and stride; stride 0:
  // none, or a vertex shader's).
  DWORD arraysFvf_ = 0;
  UINT arraysStride_ = 0;
  ProgramCache programs_;
};

// A copy of a texture that a draw samples and draws into at once, taken before the draw (GL
// cannot read what it draws); null for any other texture (GpuD3D9FilterFeedback.cpp).
std::unique_ptr<GlTexture> D3D9CopyIfDrawnInto(IDirect3DBaseTexture9* sampled, Surface* target);

// A draw's colour write mask (COLORWRITEENABLE) for `target` bound alone: without alpha when
// the target hides it.
DWORD D3D9TargetWriteMask(DWORD colourWrite, const Surface* target);
// For a draw into several targets, after its blend state is set: masks alpha on each draw
// buffer whose target hides it (targets as D3D9TargetFramebuffer binds them).
void MaskD3D9HiddenAlpha(Surface* const* targets, DWORD colourWrite);

// Makes a surface of a pool (system memory: rows in memory; otherwise a GL texture).
Surface* MakeSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, const GlFormat& gl);

// The device (plain or Ex) on its window.
HRESULT CreateD3D9Device(const D3DPRESENT_PARAMETERS& parameters, bool ex, IDirect3DDevice9Ex** device);

}  // namespace zd_gpu
