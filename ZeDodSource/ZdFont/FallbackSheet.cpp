// The fallback sheet's text form, generated at build time from GNU Unifont's glyphs.
#include "ZeDodSource/ZdFont/FallbackSheet.h"

#include <cstring>

#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"

namespace ZeDod {

namespace {
#include "FallbackSheetText.inc"
}  // namespace

int DecodeFallbackSheet(std::vector<std::uint8_t>& lz) {
  const std::size_t length = std::strlen(fallbackSheetText);
  const std::int64_t size = DecodeSixBitText(fallbackSheetText, length, nullptr, 0);
  if (size <= 0) return -1;
  lz.resize(static_cast<std::size_t>(size));
  return DecodeSixBitText(fallbackSheetText, length, lz.data(), lz.size()) == size ? 0 : -1;
}

}  // namespace ZeDod
