// MPEG audio (any layer) through libmpg123's feed decoder: 16-bit output at the source's
// rate and channels. A stream that starts with an encoder's info frame (Xing/Info with a LAME
// tag) is trimmed as it declares: the encoder's delay and the decoder's at the start, the
// padding of the last frame at the end, so that a sound looped at its end has no gap. A
// stream without one is given out whole.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/acm/AcmCodecs.h"

namespace zd_acm {
namespace {

// Source bytes are fed in small pieces so that a short destination takes only about as much
// source as it can hold; what a piece decodes beyond the destination waits in `pending_`, and
// that piece is reported used only once its output has gone out.
constexpr DWORD kPiece = 512;

class MpegCodec : public Codec {
 public:
  explicit MpegCodec(const WAVEFORMATEX* f) : sourceRate_(f->nAvgBytesPerSec), outRate_(f->nSamplesPerSec * f->nChannels * 2u) {
    handle_ = mpg123_new(nullptr, nullptr);
    if (handle_ == nullptr) return;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(handle_);
    if (mpg123_format(handle_, static_cast<long>(f->nSamplesPerSec), f->nChannels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_open_feed(handle_) != MPG123_OK) {
      mpg123_delete(handle_);
      handle_ = nullptr;
    }
  }
  ~MpegCodec() override {
    if (handle_) mpg123_delete(handle_);
  }
  bool Ready() const { return handle_ != nullptr; }

  bool Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, bool, DWORD* srcUsed,
               DWORD* dstUsed) override {
    DWORD out = Drain(dst, dstLength);
    *dstUsed = out;
    *srcUsed = 0;
    if (pendingOffset_ < pending_.size()) return true;
    pending_.clear();
    pendingOffset_ = 0;
    DWORD used = std::min(held_, srcLength);
    held_ = 0;
    while (used < srcLength && out < dstLength) {
      DWORD piece = std::min(kPiece, srcLength - used);
      if (mpg123_feed(handle_, src + used, piece) != MPG123_OK) return false;
      bool full = false;
      for (;;) {
        std::size_t got = 0;
        int r;
        if (out < dstLength) {
          r = mpg123_read(handle_, dst + out, dstLength - out, &got);
          out += static_cast<DWORD>(got);
        } else {
          BYTE spill[16384];
          r = mpg123_read(handle_, spill, sizeof spill, &got);
          pending_.insert(pending_.end(), spill, spill + got);
          full = true;
        }
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        // A damaged frame is skipped: the decoder finds the next sync on its own.
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT && got == 0) break;
      }
      if (!pending_.empty()) {
        held_ = piece;
        break;
      }
      (void)full;
      used += piece;
    }
    *srcUsed = used;
    *dstUsed = out;
    return true;
  }

  DWORD OutputFor(DWORD sourceBytes) const override {
    if (sourceRate_ == 0) return 0;
    return static_cast<DWORD>(static_cast<std::uint64_t>(sourceBytes) * outRate_ / sourceRate_);
  }

 private:
  DWORD Drain(BYTE* dst, DWORD dstLength) {
    std::size_t n = std::min<std::size_t>(pending_.size() - pendingOffset_, dstLength);
    if (n) std::memcpy(dst, pending_.data() + pendingOffset_, n);
    pendingOffset_ += n;
    return static_cast<DWORD>(n);
  }
  mpg123_handle* handle_ = nullptr;
  std::vector<BYTE> pending_;
  std::size_t pendingOffset_ = 0;
  DWORD held_ = 0;
  DWORD sourceRate_;
  DWORD outRate_;
};

}  // namespace

bool StartMpegDecoder() {
#if MPG123_API_VERSION < 46
  return mpg123_init() == MPG123_OK;
#else
  return true;
#endif
}

std::unique_ptr<Codec> MakeMpegCodec(const WAVEFORMATEX* source) {
  auto codec = std::make_unique<MpegCodec>(source);
  if (!codec->Ready()) return nullptr;
  return codec;
}

}  // namespace zd_acm
