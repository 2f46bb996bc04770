#include "platform/gpu/GpuCore.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/LibraryStateAllocations.h"
#include "platform/base/LoadedLibraries.h"
#include "platform/gpu/Gpu.h"

namespace zd_gpu {

namespace {

#ifdef NDEBUG
std::atomic<bool> breachAssert{false};
#else
std::atomic<bool> breachAssert{true};
#endif

void SetContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

bool VideoReady() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  ZdLibraryStateAllocations libraryState;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// A hidden window with a 3.3 core context made current on it; false when the driver has
// no OpenGL or refuses the version.
bool MakeContext(SDL_Window** window, SDL_GLContext* context) {
  if (!VideoReady()) return false;
  SetContextAttributes();
  *window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (*window == nullptr) return false;
  *context = SDL_GL_CreateContext(*window);
  if (*context == nullptr) {
    SDL_DestroyWindow(*window);
    *window = nullptr;
    return false;
  }
  ZdKeepThreadLocalLibrariesLoaded();
  int major = 0, minor = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  if (major * 10 + minor < 33) {
    SDL_GL_DeleteContext(*context);
    SDL_DestroyWindow(*window);
    *context = nullptr;
    *window = nullptr;
    return false;
  }
  return true;
}

}  // namespace

Core& GetCore() {
  static Core core;
  return core;
}

std::atomic<int>& LiveObjects() {
  static std::atomic<int> live{0};
  return live;
}

bool OnOwnerThread() {
  const Core& core = GetCore();
  if (std::this_thread::get_id() == core.owner) {
    if (SDL_GL_GetCurrentContext() != core.context) MakeHiddenCurrent();
    return true;
  }
  std::fprintf(stderr, "gpu: a device call from a thread that does not own the context\n");
  assert(!breachAssert.load() && "gpu call off the context's thread");
  return false;
}

void MakeHiddenCurrent() { SDL_GL_MakeCurrent(GetCore().hidden, GetCore().context); }

void ForgetDrawState() { ++GetCore().drawStateEpoch; }

bool MakeCurrentOn(SDL_Window* window) {
  const Core& core = GetCore();
  if (SDL_GL_GetCurrentContext() == core.context && SDL_GL_GetCurrentWindow() == window) return true;
  return SDL_GL_MakeCurrent(window, core.context) == 0;
}

bool AcquireContext() {
  Core& core = GetCore();
  if (core.context != nullptr) {
    // The context made by the availability check is taken over by the first device.
    if (std::this_thread::get_id() != core.owner) return false;
    ++core.devices;
    return true;
  }
  if (!MakeContext(&core.hidden, &core.context)) return false;
  core.owner = std::this_thread::get_id();
  core.devices = 1;
  return true;
}

void ReleaseContext() {
  Core& core = GetCore();
  if (core.context == nullptr || --core.devices > 0) return;
  DropIdleContext();
}

void DropIdleContext() {
  Core& core = GetCore();
  if (core.context == nullptr || core.devices > 0 || std::this_thread::get_id() != core.owner) return;
  SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(core.context);
  SDL_DestroyWindow(core.hidden);
  core = Core{};
}

bool GlFormatOf(DXGI_FORMAT format, GlFormat* out) {
  struct Row {
    DXGI_FORMAT dxgi;
    GlFormat gl;
  };
  static const Row rows[] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}},
      {DXGI_FORMAT_B8G8R8A8_UNORM, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4}},
      {DXGI_FORMAT_B8G8R8X8_UNORM, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4}},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8}},
      {DXGI_FORMAT_R16G16B16A16_UNORM, {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8}},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16}},
      {DXGI_FORMAT_R32G32_FLOAT, {GL_RG32F, GL_RG, GL_FLOAT, 8}},
      {DXGI_FORMAT_R32_FLOAT, {GL_R32F, GL_RED, GL_FLOAT, 4}},
      {DXGI_FORMAT_R16G16_FLOAT, {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4}},
      {DXGI_FORMAT_R16_FLOAT, {GL_R16F, GL_RED, GL_HALF_FLOAT, 2}},
      {DXGI_FORMAT_R16G16_UNORM, {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4}},
      {DXGI_FORMAT_R16_UNORM, {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2}},
      {DXGI_FORMAT_R8G8_UNORM, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2}},
      {DXGI_FORMAT_R8_UNORM, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1}},
      {DXGI_FORMAT_D16_UNORM, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2}},
      {DXGI_FORMAT_D24_UNORM_S8_UINT, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4}},
      {DXGI_FORMAT_D32_FLOAT, {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4}},
  };
  for (const Row& row : rows) {
    if (row.dxgi != format) continue;
    *out = row.gl;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- textures

namespace {

// The internal format and the format a level is allocated with. Eight-bit four-channel images
// are allocated unsized from B, G, R, A rows, so that GL keeps their texels in that order
// whichever order they are given in: Mesa's software GL (llvmpipe) takes its faster paths for
// 2D rectangles (plain and blended copies) only between such images, in targets without a
// depth buffer. Uploads and reads in R, G, B, A order are reordered by GL; every value stays
// as it was.
void AllocationFormat(const GlFormat& gl, GLint* internal, GLenum* format) {
  const bool fourBytes = gl.internal == GL_RGBA8 && gl.type == GL_UNSIGNED_BYTE &&
                         (gl.format == GL_RGBA || gl.format == GL_BGRA);
  *internal = fourBytes ? GL_RGBA : static_cast<GLint>(gl.internal);
  *format = fourBytes ? GL_BGRA : gl.format;
}

}  // namespace

GlTexture::GlTexture(UINT w, UINT h, UINT l, const GlFormat& format)
    : width(w), height(h), levels(l > 1 ? l : 1), gl(format) {
  name = MakeStorage();
}

GLuint GlTexture::MakeStorage() const {
  GLuint made = 0;
  glGenTextures(1, &made);
  glBindTexture(GL_TEXTURE_2D, made);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  for (UINT level = 0; level < levels; ++level) {
    const auto w = static_cast<GLsizei>(LevelWidth(level)), h = static_cast<GLsizei>(LevelHeight(level));
    if (gl.bytesPerPixel == 0) {
      // Block-compressed: 8 bytes per 4 x 4 block for the first kind, 16 for the others.
      const GLsizei blockBytes = gl.internal == 0x83F1 ? 8 : 16;
      glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), gl.internal, w, h, 0,
                             ((w + 3) / 4) * ((h + 3) / 4) * blockBytes, nullptr);
    } else {
      GLint internal;
      GLenum allocated;
      AllocationFormat(gl, &internal, &allocated);
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), internal, w, h, 0, allocated, gl.type, nullptr);
    }
  }
  return made;
}

GlTexture::~GlTexture() {
  // A texture released off the owner's thread is leaked rather than deleted in a foreign
  // context (the breach is reported by the check).
  if (!OnOwnerThread()) return;
  if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &name);
  ForgetDrawState();
}

void GlTexture::ResizeStorage(UINT newWidth, UINT newHeight) {
  width = newWidth;
  height = newHeight;
  glBindTexture(GL_TEXTURE_2D, name);
  GLint internal;
  GLenum allocated;
  AllocationFormat(gl, &internal, &allocated);
  glTexImage2D(GL_TEXTURE_2D, 0, internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, allocated,
               gl.type, nullptr);
}

GLuint GlTexture::Framebuffer() {
  if (framebuffer != 0) return framebuffer;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  const GLenum attachment = gl.format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                            : IsDepth()                   ? GL_DEPTH_ATTACHMENT
                                                          : GL_COLOR_ATTACHMENT0;
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, name, 0);
  return framebuffer;
}

bool GlTexture::Upload(UINT level, UINT left, UINT top, UINT right, UINT bottom, const void* data, UINT rowPitch) {
  if (level >= levels || left >= right || top >= bottom || right > LevelWidth(level) || bottom > LevelHeight(level))
    return false;
  const UINT bytes = static_cast<UINT>(gl.bytesPerPixel);
  if (bytes == 0 || rowPitch == 0 || rowPitch % bytes != 0) return false;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPitch / bytes));
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(left), static_cast<GLint>(top),
                  static_cast<GLsizei>(right - left), static_cast<GLsizei>(bottom - top), gl.format, gl.type, data);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return true;
}

void CopyLevelZero(GlTexture& to, GlTexture& from) {
  // Both framebuffers first: making one binds it to both targets.
  const GLuint readFrom = from.Framebuffer();
  const GLuint drawTo = to.Framebuffer();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFrom);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawTo);
  glDisable(GL_SCISSOR_TEST);
  const auto w = static_cast<GLint>(std::min(from.width, to.width));
  const auto h = static_cast<GLint>(std::min(from.height, to.height));
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

Texture2D::Texture2D(const D3D11_TEXTURE2D_DESC& d, const GlFormat& format)
    : GlTexture(d.Width, d.Height, d.MipLevels, format), desc(d) {}

void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* out) {
  if (out != nullptr) *out = desc;
}

void Texture2D::Resize(UINT newWidth, UINT newHeight) {
  desc.Width = newWidth;
  desc.Height = newHeight;
  clearedParts = 0;
  if (!formerStorage.empty()) glDeleteTextures(static_cast<GLsizei>(formerStorage.size()), formerStorage.data());
  formerStorage.clear();
  ResizeStorage(newWidth, newHeight);
}

Texture2D::~Texture2D() {
  if (!formerStorage.empty() && OnOwnerThread())
    glDeleteTextures(static_cast<GLsizei>(formerStorage.size()), formerStorage.data());
  // A source going away pays its debt first; a debtor going away simply drops it.
  if (owedTo != nullptr) SettleBeforeWrite(*this, false);
  if (owedFrom != nullptr) {
    owedFrom->owedTo = nullptr;
    owedFrom = nullptr;
  }
}

namespace {

bool Twins(const Texture2D& a, const Texture2D& b) {
  return &a != &b && a.width == b.width && a.height == b.height && a.levels == 1 && b.levels == 1 &&
         a.gl.internal == b.gl.internal && a.gl.format == b.gl.format && a.gl.type == b.gl.type && !a.IsDepth() &&
         a.desc.Format == b.desc.Format && a.desc.ArraySize <= 1 && b.desc.ArraySize <= 1 &&
         a.desc.SampleDesc.Count <= 1 && b.desc.SampleDesc.Count <= 1 && a.mapped.empty() && b.mapped.empty();
}

void Unlink(Texture2D& to) {
  to.owedFrom->owedTo = nullptr;
  to.owedFrom = nullptr;
}

// Makes the owed copy into `to` now.
void PayDebt(Texture2D& to) {
  Texture2D& from = *to.owedFrom;
  Unlink(to);
  if (OnOwnerThread()) CopyLevelZero(to, from);
}

}  // namespace

bool OweWholeCopy(Texture2D& to, Texture2D& from) {
  if (!Twins(to, from)) return false;
  // The same copy again (nothing wrote either since): the debt stands as it is.
  if (to.owedFrom == &from) return true;
  SettleBeforeRead(from);
  // Either side in another debt settles it first, so that each debt joins just two textures.
  if (from.owedTo != nullptr) PayDebt(*from.owedTo);
  SettleBeforeWrite(to, true);
  to.owedFrom = &from;
  from.owedTo = &to;
  return true;
}

void SettleBeforeRead(Texture2D& texture) {
  if (texture.owedFrom != nullptr) PayDebt(texture);
}

void SettleBeforeWrite(Texture2D& texture, bool whole) {
  if (texture.owedFrom != nullptr) {
    if (whole)
      Unlink(texture);
    else
      PayDebt(texture);
  }
  if (texture.owedTo == nullptr) return;
  Texture2D& to = *texture.owedTo;
  if (!whole || !Twins(to, texture)) {
    PayDebt(to);
    return;
  }
  // The debtor takes the source's storage (the pixels it owes) and the source takes the
  // debtor's, about to be overwritten whole: no pixel moves. Each framebuffer goes with its
  // texture.
  Unlink(to);
  std::swap(to.name, texture.name);
  std::swap(to.framebuffer, texture.framebuffer);
  std::swap(to.attachedDepth, texture.attachedDepth);
  std::swap(to.attachedDepthPoint, texture.attachedDepthPoint);
  ForgetDrawState();
}

bool Texture2D::Answers(REFIID id) const {
  return ZdSameIid(id, IID_ComUnknown) || ZdSameIid(id, IID_ID3D11Texture2D);
}

}  // namespace zd_gpu

void ZdGpuSetThreadBreachAssert(bool on) { zd_gpu::breachAssert = on; }

bool ZdGpuAvailable() {
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  std::lock_guard lock(mutex);
  if (zd_gpu::GetCore().context != nullptr) return true;
  if (!zd_gpu::VideoReady()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string key = driver != nullptr ? driver : "";
  const auto found = known.find(key);
  if (found != known.end()) return found->second;
  // The context the check makes is kept for the device that usually follows at once; the
  // module's release drops it when no device took it.
  zd_gpu::Core& core = zd_gpu::GetCore();
  const bool available = zd_gpu::MakeContext(&core.hidden, &core.context);
  if (available) {
    core.owner = std::this_thread::get_id();
    core.devices = 0;
  }
  known[key] = available;
  return available;
}

int ZdGpuLiveObjects() { return zd_gpu::LiveObjects().load(); }
