// The conversions behind the compression-manager stand-in: one object per open stream.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/acm/Msacm.h"

namespace zd_acm {

class Codec {
 public:
  virtual ~Codec() = default;
  // Converts from src into dst; wholeBlocks takes only whole source blocks. Returns false on
  // a codec failure (nothing is then reported used).
  virtual bool Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, bool wholeBlocks,
                       DWORD* srcUsed, DWORD* dstUsed) = 0;
  // The PCM bytes a source of that many bytes gives.
  virtual DWORD OutputFor(DWORD sourceBytes) const = 0;
};

// Whether a source format has a codec here; fills the 16-bit PCM output it suggests.
bool SuggestPcm(const WAVEFORMATEX* source, WAVEFORMATEX* pcm);
// A codec for a source and the suggested output, or null.
std::unique_ptr<Codec> MakeCodec(const WAVEFORMATEX* source, const WAVEFORMATEX* pcm);
// libmpg123's one-time start (the module's attach).
bool StartMpegDecoder();

// The single-sample decoders, shared with the tests that check them against the standard.
std::int16_t DecodeALaw(std::uint8_t a);
std::int16_t DecodeMuLaw(std::uint8_t u);

}  // namespace zd_acm
