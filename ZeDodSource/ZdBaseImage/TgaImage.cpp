// Truevision TGA files: true-colour and colour-mapped images, plain or run-length encoded,
// in any of the four row and column orders.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/base/ImageSizeBudget.h"

namespace ZeDod {

namespace {

// Reads the 18-byte header, turns it into a pixel format and size on the image, then loads the
// pixels unless only the header was asked for. Colour-mapped and true-colour data, plain or
// packed, first land in one buffer in file order. A final pass looks indices up in the map and
// reorders rows and columns, so the result runs top row first, left to right. The stream position
// carries the state between steps, so the reads must keep their order.
constexpr int FooterBytes = 26;
constexpr int MaxSide = 32768;

// Packets of a run-length encoded image: each value is `bytes` bytes; the output holds
// `pixels` values. Decoding stops at the end of the data or of the image.
void DecodePackets(const std::uint8_t* data, std::size_t size, int bytes, std::uint8_t* out, std::int64_t pixels) {
  std::size_t i = 0;
  std::int64_t n = 0;
  while (i < size && n < pixels) {
    // The low seven bits hold the count less one: 0x83 repeats the next value four times, while
    // 0x02 is followed by three separate values. Since n counts through the whole image, a packet
    // may run on into the next row.
    const std::uint8_t head = data[i++];
    const int count = (head & 0x7F) + 1;
    if (head & 0x80) {
      if (i + bytes > size) break;
      for (int k = 0; k < count && n < pixels; ++k, ++n) std::memcpy(out + n * bytes, data + i, bytes);
      i += bytes;
    } else {
      for (int k = 0; k < count && n < pixels && i + bytes <= size; ++k, ++n, i += bytes) {
        std::memcpy(out + n * bytes, data + i, bytes);
      }
    }
  }
}

}  // namespace

int LoadTgaImage(StreamSource* stream, BaseImage* image, int headerOnly) {
  const std::int64_t fileSize = StreamTotalSize(stream);
  std::int64_t dataEnd = fileSize;
  if (fileSize >= FooterBytes) {
    std::uint8_t footer[FooterBytes];
    StreamSeekTo(stream, fileSize - FooterBytes, 0);
    // The 18 bytes compared include the string's closing zero, which ends the footer exactly at
    // 26. Only the packed path uses the trimmed dataEnd.
    if (StreamReadExact(stream, footer, FooterBytes) && std::memcmp(footer + 8, "TRUEVISION-XFILE.", 18) == 0 &&
        Le32(footer) == 0) {
      dataEnd = fileSize - FooterBytes;
    }
  }
  StreamSeekTo(stream, 0, 0);
  std::uint8_t h[18];
  if (!StreamReadExact(stream, h, 18)) return -1;
  const int idLength = h[0];
  const int mapType = h[1];
  const int type = h[2];
  const int mapFirst = Le16(h + 3);
  const int mapLength = Le16(h + 5);
  const int mapEntryBits = h[7];
  const int width = Le16(h + 12);
  const int height = Le16(h + 14);
  const int depth = h[16];
  const int descriptor = h[17];
  if (type != 1 && type != 2 && type != 9 && type != 10) return -1;
  if (Le16(h + 8) != 0 || Le16(h + 10) != 0) return -1;
  if (width > MaxSide || height > MaxSide || width == 0 || height == 0) return -1;
  if (!ZdImageSizeAllowed(width, height)) return -1;
  const bool mapped = type == 1 || type == 9;
  // For a mapped image the output takes the format of the map entries, since the 8-bit pixels are
  // only indices.
  const int colorBits = mapped ? mapEntryBits : depth;
  if (colorBits != 16 && colorBits != 24 && colorBits != 32) return -1;
  if (mapped && depth != 8) return -1;

  // Format and size are written before the pixels are read, so a later failure leaves them
  // changed; Data is set only on full success.
  PixelFormat& f = image->Format;
  if (colorBits == 16) SetupXrgb1555Format(&f);
  if (colorBits == 24) SetupRgb24Format(&f);
  if (colorBits == 32) SetupArgb8Format(&f);
  const int bytes = colorBits / 8;
  image->Width = width;
  image->Height = height;
  image->Pitch = width * bytes;
  if (headerOnly) return 0;

  StreamSeekTo(stream, 18 + idLength, 0);
  std::vector<std::uint8_t> map;
  // A true-colour file may carry a map too; reading it moves the stream on to the pixels.
  if (mapType != 0) {
    const int entryBytes = (mapEntryBits + 7) / 8;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(mapLength) * entryBytes);
    if (!StreamReadExact(stream, stored.data(), stored.size())) return -1;
    if (mapped) {
      // Entries past the 256 the indices can reach are dropped.
      map.assign(256 * static_cast<std::size_t>(bytes), 0);
      // With mapFirst 16 and 300 entries, entries 0 to 239 fill slots 16 to 255.
      for (int i = 0; i < mapLength && mapFirst + i < 256; ++i) {
        std::memcpy(map.data() + static_cast<std::size_t>(mapFirst + i) * bytes, stored.data() + static_cast<std::size_t>(i) * entryBytes, bytes);
      }
    }
  } else if (mapped) {
    map.assign(256 * static_cast<std::size_t>(bytes), 0);
  }

  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  const int storedBytes = mapped ? 1 : bytes;
  // Plain data must be all there before anything is allocated for it.
  if ((type == 1 || type == 2) && pixels * storedBytes > fileSize - StreamPosition(stream)) return -1;
  // The zero fill gives pixels that short packed data never reaches a defined value, index 0 when
  // mapped.
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(pixels * storedBytes), 0);
  if (type == 1 || type == 2) {
    if (!StreamReadExact(stream, stored.data(), stored.size())) return -1;
  } else {
    const std::int64_t start = StreamPosition(stream);
    if (dataEnd <= start) return -1;
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(dataEnd - start));
    const std::size_t got = StreamReadBytes(stream, packed.data(), packed.size());
    DecodePackets(packed.data(), got, storedBytes, stored.data(), pixels);
  }

  auto* out = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(pixels * bytes)));
  if (out == nullptr) return -1;
  // A clear 0x20 bit means the bottom row is stored first: with height 4, output row 0 takes
  // stored row 3.
  const bool bottomUp = (descriptor & 0x20) == 0;
  const bool rightToLeft = (descriptor & 0x10) != 0;
  for (int y = 0; y < height; ++y) {
    const int sy = bottomUp ? height - 1 - y : y;
    for (int x = 0; x < width; ++x) {
      const int sx = rightToLeft ? width - 1 - x : x;
      const std::size_t at = static_cast<std::size_t>(sy) * width + sx;
      const std::uint8_t* value = mapped ? map.data() + static_cast<std::size_t>(stored[at]) * bytes : stored.data() + at * bytes;
      std::memcpy(out + (static_cast<std::size_t>(y) * width + x) * bytes, value, bytes);
    }
  }
  image->Data = out;
  return 0;
}

}  // namespace ZeDod
