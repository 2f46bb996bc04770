// The Direct3D 9 facade's surface rows: locks and unlocks of texture levels in the three pools
// (system memory: rows in memory only; managed and default: a GL level whose rows are copied
// out for a lock and written back at the unlock, or not read at all with DISCARD), and the
// block rows of the DXT formats, which GL holds as S3TC. A managed level keeps no copy of its
// own beside GL's: a movie plane near the picture budget would otherwise be held twice.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

namespace {

// The rows of a GL level's lock are copied into a buffer that goes back here at the unlock and
// serves the next lock: a read-back of a screen each frame takes no fresh memory (fresh pages
// cost a fault each). The largest buffer returned is kept, up to kSpareCopyLimit: a larger one
// (a whole movie plane's) would stay in memory for nothing once the upload is done.
constexpr std::size_t kSpareCopyLimit = std::size_t{32} << 20;
std::unique_ptr<unsigned char[]> spareCopy;
std::size_t spareCopyBytes = 0;

// A buffer of at least `bytes`, and its size.
std::unique_ptr<unsigned char[]> TakeCopyBuffer(std::size_t bytes, std::size_t* size) {
  if (spareCopy != nullptr && spareCopyBytes >= bytes) {
    *size = spareCopyBytes;
    spareCopyBytes = 0;
    return std::move(spareCopy);
  }
  *size = bytes;
  return std::make_unique_for_overwrite<unsigned char[]>(bytes);
}

void GiveCopyBuffer(std::unique_ptr<unsigned char[]> buffer, std::size_t bytes) {
  if (buffer == nullptr || bytes <= spareCopyBytes || bytes > kSpareCopyLimit) return;
  spareCopy = std::move(buffer);
  spareCopyBytes = bytes;
}

int BlockBytesOf(D3DFORMAT format) {
  if (format == D3DFMT_DXT1) return 8;
  if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5) return 16;
  return 0;
}

}  // namespace

Surface::Surface(const D3DSURFACE_DESC& desc, std::shared_ptr<GlTexture> texture, UINT level, int bytesPerPixel,
                 IUnknown* container)
    : desc_(desc),
      texture_(std::move(texture)),
      container_(container),
      level_(level),
      bytes_(bytesPerPixel),
      blockBytes_(BlockBytesOf(desc.Format)) {
  if (texture_ == nullptr) memory_ = ZeroedBytes(std::size_t{Pitch()} * Rows());
}

UINT Surface::Pitch() const {
  if (bytes_ > 0) return desc_.Width * static_cast<UINT>(bytes_);
  return (desc_.Width + 3) / 4 * static_cast<UINT>(blockBytes_);
}

UINT Surface::Rows() const { return bytes_ > 0 ? desc_.Height : (desc_.Height + 3) / 4; }

std::size_t Surface::OffsetOf(LONG x, LONG y) const {
  if (bytes_ > 0)
    return static_cast<std::size_t>(y) * Pitch() + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes_);
  return static_cast<std::size_t>(y / 4) * Pitch() +
         static_cast<std::size_t>(x / 4) * static_cast<std::size_t>(blockBytes_);
}

void Surface::ReadBack(void* rows, UINT pitch) {
  SettleCopy();
  if (texture_ == nullptr) {
    for (UINT y = 0; y < Rows(); ++y)
      std::memcpy(static_cast<unsigned char*>(rows) + std::size_t{y} * pitch, memory_.data() + std::size_t{y} * Pitch(),
                  Pitch());
    return;
  }
  glBindTexture(BindTarget(), texture_->name);
  if (bytes_ == 0) {
    if (blockBytes_ == 0) return;
    // GL hands back a compressed level packed; rows are spread to the caller's pitch.
    std::vector<unsigned char> packed(std::size_t{Pitch()} * Rows());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetCompressedTexImage(target_, static_cast<GLint>(level_), packed.data());
    for (UINT y = 0; y < Rows(); ++y)
      std::memcpy(static_cast<unsigned char*>(rows) + std::size_t{y} * pitch, packed.data() + std::size_t{y} * Pitch(),
                  Pitch());
    return;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / static_cast<UINT>(bytes_)));
  glGetTexImage(target_, static_cast<GLint>(level_), texture_->gl.format, texture_->gl.type, rows);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

void Surface::WriteRows(const RECT& area, const void* rows, UINT pitch) {
  SettleCopy();
  if (area.right <= area.left || area.bottom <= area.top) return;
  WriteRowsAsGiven(area, rows, pitch);
  // Rows bring their X bytes into the alpha this level hides.
  KeepOpaque(area);
}

void Surface::WriteRowsAsGiven(const RECT& area, const void* rows, UINT pitch) {
  const auto* from = static_cast<const unsigned char*>(rows);
  // Rows of the rectangle: pixel rows, or block rows of 4 pixel rows each.
  const LONG firstRow = bytes_ > 0 ? area.top : area.top / 4;
  const LONG endRow = bytes_ > 0 ? area.bottom : (area.bottom + 3) / 4;
  const std::size_t rowBytes =
      bytes_ > 0 ? static_cast<std::size_t>(area.right - area.left) * static_cast<std::size_t>(bytes_)
                 : static_cast<std::size_t>((area.right - area.left + 3) / 4) * static_cast<std::size_t>(blockBytes_);
  if (texture_ == nullptr) {
    for (LONG y = firstRow; y < endRow; ++y) {
      unsigned char* to = memory_.data() + static_cast<std::size_t>(y) * Pitch() +
                          (bytes_ > 0 ? static_cast<std::size_t>(area.left) * static_cast<std::size_t>(bytes_)
                                      : static_cast<std::size_t>(area.left / 4) * static_cast<std::size_t>(blockBytes_));
      const unsigned char* source = from + static_cast<std::size_t>(y - firstRow) * pitch;
      if (to != source) std::memmove(to, source, rowBytes);
    }
    return;
  }
  if (bytes_ > 0 && target_ == GL_TEXTURE_2D) {
    texture_->Upload(level_, static_cast<UINT>(area.left), static_cast<UINT>(area.top), static_cast<UINT>(area.right),
                     static_cast<UINT>(area.bottom), rows, pitch);
    return;
  }
  if (bytes_ > 0) {
    // A cube map face.
    glBindTexture(BindTarget(), texture_->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / static_cast<UINT>(bytes_)));
    glTexSubImage2D(target_, static_cast<GLint>(level_), area.left, area.top, area.right - area.left,
                    area.bottom - area.top, texture_->gl.format, texture_->gl.type, rows);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return;
  }
  if (blockBytes_ == 0) return;
  // S3TC blocks go up packed, whole blocks from a block corner (a rectangle ending at the
  // level's edge may end inside a block).
  std::vector<unsigned char> packed(rowBytes * static_cast<std::size_t>(endRow - firstRow));
  for (LONG y = firstRow; y < endRow; ++y)
    std::memcpy(packed.data() + static_cast<std::size_t>(y - firstRow) * rowBytes,
                from + static_cast<std::size_t>(y - firstRow) * pitch, rowBytes);
  glBindTexture(BindTarget(), texture_->name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glCompressedTexSubImage2D(target_, static_cast<GLint>(level_), area.left, area.top, area.right - area.left,
                            area.bottom - area.top, texture_->gl.internal, static_cast<GLsizei>(packed.size()),
                            packed.data());
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!EnterGl() || locked == nullptr || isLocked_ || (bytes_ == 0 && blockBytes_ == 0)) return D3DERR_INVALIDCALL;
  SettleCopy();
  const RECT all{0, 0, static_cast<LONG>(desc_.Width), static_cast<LONG>(desc_.Height)};
  const RECT area = rect != nullptr ? *rect : all;
  if (area.left < 0 || area.top < 0 || area.right > all.right || area.bottom > all.bottom || area.left >= area.right ||
      area.top >= area.bottom)
    return D3DERR_INVALIDCALL;
  if (bytes_ == 0) {
    // Blocks are locked whole: corners on the 4-pixel grid or on the level's edge.
    const auto onGrid = [](LONG value, LONG edge) { return value % 4 == 0 || value == edge; };
    if (area.left % 4 != 0 || area.top % 4 != 0 || !onGrid(area.right, all.right) || !onGrid(area.bottom, all.bottom))
      return D3DERR_INVALIDCALL;
  }
  lockedBits_ = nullptr;
  if (texture_ != nullptr) {
    // A GL level is locked through a copy of its rows, written back at the unlock: only the
    // rectangle's pixels where GL can read them as a framebuffer, else the whole level.
    // The rows keep the level's pitch, as Direct3D 9 gives it.
    if (bytes_ > 0) {
      copy_ = TakeCopyBuffer(std::size_t{Pitch()} * static_cast<std::size_t>(area.bottom - area.top), &copyBytes_);
      lockedBits_ = copy_.get() + OffsetOf(area.left, 0);
      if ((flags & D3DLOCK_DISCARD) == 0 && !ReadRect(area, lockedBits_, Pitch())) {
        std::vector<unsigned char> level(std::size_t{Pitch()} * Rows());
        ReadBack(level.data(), Pitch());
        const std::size_t rowBytes = static_cast<std::size_t>(area.right - area.left) * static_cast<std::size_t>(bytes_);
        for (LONG y = area.top; y < area.bottom; ++y)
          std::memcpy(lockedBits_ + static_cast<std::size_t>(y - area.top) * Pitch(), level.data() + OffsetOf(area.left, y),
                      rowBytes);
      }
    } else {
      memory_.assign(std::size_t{Pitch()} * Rows(), 0);
      if ((flags & D3DLOCK_DISCARD) == 0) ReadBack(memory_.data(), Pitch());
    }
  }
  if (lockedBits_ == nullptr) lockedBits_ = memory_.data() + OffsetOf(area.left, area.top);
  locked_ = area;
  lockFlags_ = flags;
  isLocked_ = true;
  locked->Pitch = static_cast<INT>(Pitch());
  locked->pBits = lockedBits_;
  return S_OK;
}

bool Surface::ReadRect(const RECT& area, void* rows, UINT pitch) {
  SettleCopy();
  if (texture_ == nullptr || texture_->IsDepth() || bytes_ <= 0) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, Framebuffer());
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / static_cast<UINT>(bytes_)));
  // Rows are stored top row first: the rectangle's numbers are GL's.
  glReadPixels(area.left, area.top, area.right - area.left, area.bottom - area.top, texture_->gl.format,
               texture_->gl.type, rows);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return true;
}

HRESULT Surface::UnlockRect() {
  if (!EnterGl() || !isLocked_) return D3DERR_INVALIDCALL;
  isLocked_ = false;
  if (texture_ == nullptr) return S_OK;
  if ((lockFlags_ & D3DLOCK_READONLY) == 0) WriteRows(locked_, lockedBits_, Pitch());
  GiveCopyBuffer(std::move(copy_), copyBytes_);
  memory_.clear();
  memory_.shrink_to_fit();
  return S_OK;
}

}  // namespace zd_gpu
