// The Direct3D 9 facade's formats, caps, surfaces and textures over GL textures.
#include <algorithm>
#include <cstring>

#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

bool GlFormatOfD3D9(D3DFORMAT format, GlFormat* out) {
  struct Row {
    D3DFORMAT d3d;
    GlFormat gl;
  };
  // Byte order is little-endian: A8R8G8B8 is the bytes B, G, R, A; the 16-bit formats are
  // words whose first-named channel holds the highest bits.
  static const Row rows[] = {
      // Unsized, so that GL may keep the texels in their own B, G, R, A order: uploads then
      // copy rows as they are instead of reordering every texel.
      {D3DFMT_A8R8G8B8, {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4}},
      {D3DFMT_X8R8G8B8, {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4}},
      {D3DFMT_A8B8G8R8, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}},
      {D3DFMT_X8B8G8R8, {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, 4}},
      {D3DFMT_R5G6B5, {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}},
      {D3DFMT_X1R5G5B5, {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2}},
      {D3DFMT_A1R5G5B5, {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2}},
      {D3DFMT_A4R4G4B4, {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2}},
      {D3DFMT_X4R4G4B4, {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2}},
      {D3DFMT_A2R10G10B10, {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4}},
      {D3DFMT_A2B10G10R10, {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4}},
      {D3DFMT_G16R16, {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4}},
      {D3DFMT_A16B16G16R16, {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8}},
      {D3DFMT_A8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1}},
      {D3DFMT_L8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1}},
      {D3DFMT_A8L8, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2}},
      {D3DFMT_L16, {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2}},
      {D3DFMT_R16F, {GL_R16F, GL_RED, GL_HALF_FLOAT, 2}},
      {D3DFMT_G16R16F, {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4}},
      {D3DFMT_A16B16G16R16F, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8}},
      {D3DFMT_R32F, {GL_R32F, GL_RED, GL_FLOAT, 4}},
      {D3DFMT_G32R32F, {GL_RG32F, GL_RG, GL_FLOAT, 8}},
      {D3DFMT_A32B32G32R32F, {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16}},
      {D3DFMT_DXT1, {0x83F1, GL_RGBA, GL_UNSIGNED_BYTE, 0}},  // COMPRESSED_RGBA_S3TC_DXT1
      {D3DFMT_DXT2, {0x83F2, GL_RGBA, GL_UNSIGNED_BYTE, 0}},  // DXT3
      {D3DFMT_DXT3, {0x83F2, GL_RGBA, GL_UNSIGNED_BYTE, 0}},
      {D3DFMT_DXT4, {0x83F3, GL_RGBA, GL_UNSIGNED_BYTE, 0}},  // DXT5
      {D3DFMT_DXT5, {0x83F3, GL_RGBA, GL_UNSIGNED_BYTE, 0}},
      {D3DFMT_D16, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2}},
      {D3DFMT_D16_LOCKABLE, {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2}},
      {D3DFMT_D24S8, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4}},
      {D3DFMT_D24X8, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4}},
      {D3DFMT_D32, {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4}},
  };
  for (const Row& row : rows) {
    if (row.d3d != format) continue;
    *out = row.gl;
    return true;
  }
  return false;
}

void SampleAsD3D9(D3DFORMAT format, GLenum target, GLuint name) {
  if ((format != D3DFMT_L8 && format != D3DFMT_A8L8) || name == 0) return;
  // The luminance is GL's red; A8L8's alpha (its second byte) is GL's green.
  static const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
  static const GLint greyAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
  glBindTexture(target, name);
  glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, format == D3DFMT_L8 ? grey : greyAlpha);
}

GlFormat HeldD3D9Format(D3DFORMAT format, DWORD usage, const GlFormat& gl) {
  // Screens and the targets copied from them are read back often; plain textures keep three
  // channels, so their uploads need no alpha set afterwards. Unsized like A8R8G8B8, so that GL
  // keeps the B, G, R, A order: a sized four-channel format is stored R, G, B, A here and read
  // back through a reordering again.
  if (format == D3DFMT_X8R8G8B8 && (usage & D3DUSAGE_RENDERTARGET) != 0)
    return {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4};
  return gl;
}

D3DCAPS9 GpuD3D9Caps() {
  D3DCAPS9 caps{};
  GLint largest = 4096;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
  caps.TextureCaps = 0;  // any size
  caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                           D3DPTFILTERCAPS_MAGFLINEAR;
  caps.StretchRectFilterCaps = caps.TextureFilterCaps;
  caps.MaxTextureWidth = caps.MaxTextureHeight = static_cast<DWORD>(largest);
  caps.MaxVolumeExtent = 2048;
  caps.MaxTextureRepeat = 8192;
  caps.MaxTextureAspectRatio = static_cast<DWORD>(largest);
  caps.MaxAnisotropy = 16;
  caps.MaxVertexW = 1e10f;
  caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = 8;
  caps.MaxActiveLights = 8;
  caps.MaxUserClipPlanes = 6;
  caps.MaxPointSize = 64.0f;
  caps.MaxPrimitiveCount = 0xFFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = 16;
  caps.MaxStreamStride = 508;
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.MaxVertexShaderConst = 256;
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps.PixelShader1xMaxValue = 65504.0f;
  caps.NumSimultaneousRTs = 4;
  caps.NumberOfAdaptersInGroup = 1;
  caps.MaxVShaderInstructionsExecuted = caps.MaxPShaderInstructionsExecuted = 65535;
  caps.MaxVertexShader30InstructionSlots = caps.MaxPixelShader30InstructionSlots = 32768;
  ApplyD3D9CapsProfile(&caps);
  return caps;
}

// ---------------------------------------------------------------- surfaces

Surface::~Surface() {
  // A level owed this one's pixels takes them before they go.
  if (owed_ != nullptr) {
    if (OnOwnerThread()) {
      owed_->Settle();
    } else {
      owed_->owes_ = nullptr;
      owed_ = nullptr;
    }
  }
  if (owes_ != nullptr) {
    owes_->owed_ = nullptr;
    owes_ = nullptr;
  }
  if (levelFramebuffer_ != 0 && OnOwnerThread()) glDeleteFramebuffers(1, &levelFramebuffer_);
}

bool Surface::DeferDepthClear(const RECT& area, GLbitfield buffers, float depth, GLint stencil) {
  buffers &= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  if (texture_ == nullptr || !texture_->IsDepth() || container_ != nullptr || level_ != 0 ||
      target_ != GL_TEXTURE_2D || isLocked_ || buffers == 0)
    return false;
  GLbitfield pending = buffers;
  if (pendingClear_ != 0) {
    const bool holds = area.left <= pendingArea_.left && area.top <= pendingArea_.top &&
                       area.right >= pendingArea_.right && area.bottom >= pendingArea_.bottom;
    const bool same = area.left == pendingArea_.left && area.top == pendingArea_.top &&
                      area.right == pendingArea_.right && area.bottom == pendingArea_.bottom;
    if (same) {
      pending |= pendingClear_;  // a buffer this clear leaves keeps its pending value
    } else if (!holds || (buffers & pendingClear_) != pendingClear_) {
      MakePendingClear();
    }
  }
  if ((buffers & GL_DEPTH_BUFFER_BIT) != 0) pendingDepth_ = depth;
  if ((buffers & GL_STENCIL_BUFFER_BIT) != 0) pendingStencil_ = stencil;
  pendingClear_ = pending;
  pendingArea_ = area;
  return true;
}

void Surface::MakePendingClear() const {
  const GLbitfield buffers = pendingClear_;
  if (buffers == 0) return;
  pendingClear_ = 0;
  // Made whenever the surface is next used, possibly in the middle of a draw's set-up: the
  // bound framebuffers and the state the clear changes are put back as they were.
  GLint drawFramebuffer = 0, readFramebuffer = 0, scissorBox[4] = {}, stencilFront = 0, stencilBack = 0;
  GLboolean depthWrites = GL_TRUE;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilFront);
  glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &stencilBack);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, texture_->Framebuffer());
  glEnable(GL_SCISSOR_TEST);
  glScissor(pendingArea_.left, pendingArea_.top, pendingArea_.right - pendingArea_.left,
            pendingArea_.bottom - pendingArea_.top);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearDepth(pendingDepth_);
  glClearStencil(pendingStencil_);
  glClear(buffers);
  glDepthMask(depthWrites);
  glStencilMaskSeparate(GL_FRONT, static_cast<GLuint>(stencilFront));
  glStencilMaskSeparate(GL_BACK, static_cast<GLuint>(stencilBack));
  glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
  if (scissored == GL_FALSE) glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
}

void Surface::Settle() const {
  MakePendingClear();
  // A level about to change hands its pixels to the level that owes itself them first.
  if (owed_ != nullptr) owed_->Settle();
  if (owes_ == nullptr) return;
  const Surface* from = owes_;
  owes_->owed_ = nullptr;
  owes_ = nullptr;
  glCopyImageSubData(from->texture_->name, GL_TEXTURE_2D, 0, 0, 0, 0, texture_->name, GL_TEXTURE_2D, 0, 0, 0, 0,
                     static_cast<GLsizei>(desc_.Width), static_cast<GLsizei>(desc_.Height), 1);
}

void Surface::ForgoOwedCopy() {
  if (owes_ != nullptr) {
    owes_->owed_ = nullptr;
    owes_ = nullptr;
  }
  SettleCopy();
}

bool Surface::Exchangeable() const {
  if (texture_ == nullptr || isLocked_ || level_ != 0 || target_ != GL_TEXTURE_2D ||
      texture_->levels != 1 || texture_->IsDepth() || desc_.Pool != D3DPOOL_DEFAULT)
    return false;
  if (container_ == nullptr) return true;
  const auto* texture = dynamic_cast<const Texture*>(container_);
  return texture != nullptr && texture->Level(0) == this && texture->Level(1) == nullptr;
}

void Surface::ReplaceTexture(std::shared_ptr<GlTexture> texture) {
  if (auto* texture2D = dynamic_cast<Texture*>(container_)) texture2D->ReplaceTexture(texture);
  texture_ = std::move(texture);
}

bool Surface::TakePixelsOf(Surface& from) {
  if (&from == this || !Exchangeable() || !from.Exchangeable() || desc_.Format != from.desc_.Format ||
      desc_.Width != from.desc_.Width || desc_.Height != from.desc_.Height)
    return false;
  const GlTexture& a = *texture_;
  const GlTexture& b = *from.texture_;
  if (a.width != b.width || a.height != b.height || a.gl.internal != b.gl.internal || a.gl.format != b.gl.format ||
      a.gl.type != b.gl.type || a.gl.bytesPerPixel != b.gl.bytesPerPixel)
    return false;
  // Copies still pending on either level are made first: each level takes part in one at most.
  SettleCopy();
  from.SettleCopy();
  std::shared_ptr<GlTexture> mine = texture_;
  ReplaceTexture(from.texture_);
  from.ReplaceTexture(std::move(mine));
  from.owes_ = this;
  owed_ = &from;
  return true;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return S_OK;
}

GLuint Surface::Framebuffer() {
  if (texture_ == nullptr) return 0;
  SettleCopy();
  if (level_ == 0 && target_ == GL_TEXTURE_2D) return texture_->Framebuffer();
  if (levelFramebuffer_ == 0) {
    // A lower level, or a cube map face.
    glGenFramebuffers(1, &levelFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, levelFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target_, texture_->name,
                           static_cast<GLint>(level_));
  }
  return levelFramebuffer_;
}

void Surface::KeepOpaque(const RECT& area) {
  if (!HidesAlpha() || area.right <= area.left || area.bottom <= area.top) return;
  SettleCopy();
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer());
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
}

namespace {

// A new level's alpha starts at 1 like the rest of its life. Its colour is GL's fresh storage
// (zero), so the whole level is cleared to opaque black at once: a clear of the alpha channel
// alone costs a software GL a read, a blend and a write of every pixel, a whole clear a fill.
void StartOpaque(Surface* surface) {
  if (!surface->HidesAlpha()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, surface->Framebuffer());
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

DWORD D3D9TargetWriteMask(DWORD colourWrite, const Surface* target) {
  return target != nullptr && target->HidesAlpha() ? colourWrite & ~DWORD{8} : colourWrite;
}

void MaskD3D9HiddenAlpha(Surface* const* targets, DWORD colourWrite) {
  if (targets == nullptr) return;
  for (int i = 0; i < kD3D9RenderTargets; ++i) {
    if (targets[i] == nullptr || !targets[i]->HidesAlpha()) continue;
    glColorMaski(static_cast<GLuint>(i), (colourWrite & 1) != 0, (colourWrite & 2) != 0,
                 (colourWrite & 4) != 0, GL_FALSE);
  }
}

Surface* MakeSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                     const GlFormat& given) {
  const GlFormat gl = HeldD3D9Format(format, usage, given);
  const D3DSURFACE_DESC desc = ZdD3D9SurfaceDesc(format, usage, pool, width, height);
  std::shared_ptr<GlTexture> texture;
  if (pool != D3DPOOL_SYSTEMMEM) {
    texture = std::make_shared<GlTexture>(width, height, 1, gl);
    SampleAsD3D9(format, GL_TEXTURE_2D, texture->name);
  }
  auto* surface = new Surface(desc, std::move(texture), 0, gl.bytesPerPixel);
  StartOpaque(surface);
  return surface;
}

// ---------------------------------------------------------------- textures

Texture::Texture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                 const GlFormat& given) {
  const GlFormat gl = HeldD3D9Format(format, usage, given);
  if (levels == 0) {
    // A full chain down to 1 x 1.
    levels = 1;
    for (UINT side = std::max(width, height); side > 1; side >>= 1) ++levels;
  }
  if (pool != D3DPOOL_SYSTEMMEM) {
    texture_ = std::make_shared<GlTexture>(width, height, levels, gl);
    SampleAsD3D9(format, GL_TEXTURE_2D, texture_->name);
  }
  for (UINT level = 0; level < levels; ++level) {
    const D3DSURFACE_DESC desc =
        ZdD3D9SurfaceDesc(format, usage, pool, std::max(width >> level, 1u), std::max(height >> level, 1u));
    surfaces_.push_back(new Surface(desc, texture_, level, gl.bytesPerPixel, this));
    StartOpaque(surfaces_.back());
  }
}

Texture::~Texture() {
  for (Surface* surface : surfaces_) delete surface;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  Surface* surface = Level(level);
  return surface != nullptr ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (surface == nullptr) return D3DERR_INVALIDCALL;
  *surface = Level(level);
  if (*surface == nullptr) return D3DERR_INVALIDCALL;
  // The level surface counts on the texture, so it keeps the texture alive as Direct3D's do.
  (*surface)->AddRef();
  return S_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  Surface* surface = Level(level);
  return surface != nullptr ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT Texture::UnlockRect(UINT level) {
  Surface* surface = Level(level);
  return surface != nullptr ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------- volume textures

VolumeTexture::VolumeTexture(UINT width, UINT height, UINT depth, D3DFORMAT format, D3DPOOL pool, const GlFormat& gl)
    : width_(width), height_(height), depth_(depth), format_(format), pool_(pool), gl_(gl) {
  if (pool_ == D3DPOOL_SYSTEMMEM) {
    memory_.assign(std::size_t{SlicePitch()} * depth_, 0);
    return;
  }
  glGenTextures(1, &name_);
  glBindTexture(GL_TEXTURE_3D, name_);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(gl_.internal), static_cast<GLsizei>(width_),
               static_cast<GLsizei>(height_), static_cast<GLsizei>(depth_), 0, gl_.format, gl_.type, nullptr);
}

VolumeTexture::~VolumeTexture() {
  if (name_ != 0 && OnOwnerThread()) glDeleteTextures(1, &name_);
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (level != 0 || locked == nullptr || locked_ || !EnterGl()) return D3DERR_INVALIDCALL;
  const D3DBOX all{0, 0, width_, height_, 0, depth_};
  const D3DBOX b = box != nullptr ? *box : all;
  if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > width_ || b.Bottom > height_ ||
      b.Back > depth_)
    return D3DERR_INVALIDCALL;
  if (name_ != 0) {
    memory_.assign(std::size_t{SlicePitch()} * depth_, 0);
    if ((flags & D3DLOCK_DISCARD) == 0) {
      glBindTexture(GL_TEXTURE_3D, name_);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_3D, 0, gl_.format, gl_.type, memory_.data());
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
  }
  locked_ = true;
  lockFlags_ = flags;
  locked->RowPitch = static_cast<INT>(RowPitch());
  locked->SlicePitch = static_cast<INT>(SlicePitch());
  locked->pBits = memory_.data() + std::size_t{b.Front} * SlicePitch() + std::size_t{b.Top} * RowPitch() +
                  std::size_t{b.Left} * static_cast<std::size_t>(gl_.bytesPerPixel);
  return S_OK;
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
  if (level != 0 || !locked_ || !EnterGl()) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (name_ == 0) return S_OK;
  if ((lockFlags_ & D3DLOCK_READONLY) == 0) Upload();
  memory_.clear();
  memory_.shrink_to_fit();
  return S_OK;
}

void VolumeTexture::Upload() {
  glBindTexture(GL_TEXTURE_3D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_),
                  static_cast<GLsizei>(depth_), gl_.format, gl_.type, memory_.data());
}

bool VolumeTexture::UpdateFrom(const VolumeTexture& source) {
  if (name_ == 0 || source.name_ != 0 || source.width_ != width_ || source.height_ != height_ ||
      source.depth_ != depth_ || source.format_ != format_)
    return false;
  glBindTexture(GL_TEXTURE_3D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_),
                  static_cast<GLsizei>(depth_), gl_.format, gl_.type, source.memory_.data());
  return true;
}

}  // namespace zd_gpu
