// Windows bitmaps: the layouts decoded here (RLE4 and RLE8, 1-, 4-, 8-, 24- and 32-bit
// BI_RGB, 16-bit and the common 16- and 32-bit masks), and everything else drawn through the
// platform's DIB section into 24-bit rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ImageInternal.h"
#include "ZeDodSource/ZdBaseImage/ImageStream.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/base/ImageSizeBudget.h"
#include "platform/gdi/DibDecode.h"
#include "platform/gdi/Gdi.h"

namespace ZeDod {

namespace {

// Holds the fields parsed from the file. The masks stay zero unless the file is BI_BITFIELDS with
// more than 8 bits, and the table stays zero above 8 bits. The raw 40 header bytes are kept in
// info so that the platform route can hand them on.
struct BmpHeader {
  std::uint32_t dataOffset;
  std::uint32_t headerSize;
  std::int32_t width;
  std::int32_t height;
  int bitCount;
  std::uint32_t compression;
  std::uint32_t masks[3];
  std::uint8_t info[40];
  PaletteEntry table[256];
};

// Widened before the negation, because the lowest 32-bit height has no positive 32-bit
// counterpart: -2147483648 becomes 2147483648 here and the loader's range check then rejects it.
std::int64_t AbsHeight(const BmpHeader& h) { return h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height; }

// Entries past the file's own count become black, so a 16-colour file still gets a full 256-entry
// palette. Alpha is cleared because the fourth byte of a colour table entry is reserved, not
// opacity.
void SetPaletteFromTable(BaseImage* image, const BmpHeader& h, int entries) {
  SetupPalette8Format(&image->Format);
  for (int i = 0; i < 256; ++i) {
    image->Format.Palette[i] = i < entries ? h.table[i] : PaletteEntry{0, 0, 0, 0};
    image->Format.Palette[i].Alpha = 0;
  }
}

// Rows in top-first order: bottom-up files are reversed into a new buffer, top-down data is
// taken as read. Returns null when the new buffer cannot be had.
std::uint8_t* TopFirstRows(std::uint8_t* data, std::int64_t rowBytes, std::int64_t height, bool bottomUp) {
  // Ownership follows the return value. Top-down data comes back as the same buffer, a reversed
  // copy replaces the old buffer, which is freed here, and on null the old buffer still belongs to
  // the caller.
  if (!bottomUp) return data;
  auto* rows = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(rowBytes * height, 1))));
  if (rows == nullptr) return nullptr;
  // With three rows, output row 0 comes from file row 2, row 1 from row 1 and row 2 from row 0.
  for (std::int64_t y = 0; y < height; ++y) std::memcpy(rows + y * rowBytes, data + (height - 1 - y) * rowBytes, static_cast<std::size_t>(rowBytes));
  ZD_FREE(data);
  return rows;
}

// The mask sets taken directly, by bit count and masks.
bool DirectMaskFormat(const BmpHeader& h, PixelFormat* f) {
  const std::uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2];
  // 16-bit BI_RGB carries no masks and means 5-5-5 by definition, so the fixed masks are written
  // rather than the zeros in h.masks.
  if (h.bitCount == 16 && (h.compression == BI_RGB || (r == 0x7C00 && g == 0x3E0 && b == 0x1F))) {
    SetupPixelFormat(f, 16, 0x7C00, 0x3E0, 0x1F, 0);
    return true;
  }
  if (h.compression != BI_BITFIELDS) return false;
  if (h.bitCount == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) {
    SetupPixelFormat(f, 16, r, g, b, 0);
    return true;
  }
  // Two 32-bit orders are taken, with the unused byte at the top or at the bottom of the pixel.
  // Both pass an alpha mask of zero.
  if (h.bitCount == 32 && ((r == 0xFF0000 && g == 0xFF00 && b == 0xFF) || (r == 0xFF000000 && g == 0xFF0000 && b == 0xFF00))) {
    SetupPixelFormat(f, 32, r, g, b, 0);
    return true;
  }
  return false;
}

}  // namespace

int LoadBmpImage(StreamSource* stream, BaseImage* image, int headerOnly) {
  const std::int64_t fileSize = StreamTotalSize(stream);
  StreamSeekTo(stream, 0, 0);
  std::uint8_t file[14];
  std::uint8_t info[44];
  if (!StreamReadExact(stream, file, 14) || file[0] != 'B' || file[1] != 'M') return -1;
  // 44 bytes are asked for although the info header has 40, so a file needs at least 58 bytes to
  // get past this point.
  if (!StreamReadExact(stream, info, 44)) return -1;
  BmpHeader h{};
  h.dataOffset = Le32(file + 10);
  h.headerSize = Le32(info);
  h.width = static_cast<std::int32_t>(Le32(info + 4));
  h.height = static_cast<std::int32_t>(Le32(info + 8));
  h.bitCount = Le16(info + 14);
  h.compression = Le32(info + 16);
  std::memcpy(h.info, info, 40);
  const std::int64_t width = h.width;
  const std::int64_t height = AbsHeight(h);
  // A negative height is already positive here, so this refuses zero and oversized dimensions.
  // Headers under 40 bytes, such as the 12-byte core header, lay their fields out differently and
  // are refused too.
  if (width <= 0 || height <= 0 || width > 0x7FFFFF || height > 0x7FFFFF || h.headerSize < 40) return -1;
  if (!ZdImageSizeAllowed(width, height)) return -1;

  int tableEntries = 0;
  if (h.bitCount <= 8) {
    if (h.bitCount == 0) return -1;
    // The count is at most 256 because bitCount is 8 or less: 4 bits give 16 entries and a read of
    // 64 bytes below.
    tableEntries = 1 << h.bitCount;
    // The colour table follows the info header, whatever its size (40, or 108 and 124 for
    // the later headers).
    std::uint8_t table[1024] = {};
    StreamSeekTo(stream, 14 + static_cast<std::int64_t>(h.headerSize), 0);
    StreamReadBytes(stream, table, static_cast<std::size_t>(tableEntries) * 4);
    std::memcpy(h.table, table, sizeof table);
  } else if (h.compression == BI_BITFIELDS) {
    std::uint8_t masks[12];
    // 54 is 14 + 40, directly behind the basic info header. The longer headers hold their masks at
    // the same place, so headerSize does not matter here.
    StreamSeekTo(stream, 54, 0);
    if (!StreamReadExact(stream, masks, 12)) return -1;
    for (int i = 0; i < 3; ++i) h.masks[i] = Le32(masks + 4 * i);
  }

  const bool bottomUp = h.height > 0;
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, 15 bytes, stored as 16.
  const std::int64_t rowBytes = ((h.bitCount * width + 7) / 8 + 3) & ~std::int64_t{3};
  const bool rle = (h.compression == BI_RLE8 && h.bitCount == 8) || (h.compression == BI_RLE4 && h.bitCount == 4);
  const bool expanded = h.compression == BI_RGB && (h.bitCount == 1 || h.bitCount == 4);
  const bool plain = h.compression == BI_RGB && (h.bitCount == 8 || h.bitCount == 24 || h.bitCount == 32);
  PixelFormat direct{};
  // The mask test runs only when no other direct layout matched. If it fails as well, the picture
  // goes through the platform at the end.
  const bool masked = !rle && !expanded && !plain && DirectMaskFormat(h, &direct);
  image->Width = h.width;
  image->Height = static_cast<std::int32_t>(height);

  // Header-only answers need no pixel data.
  const std::int64_t expandedPitch = (width + 3) / 4 * 4;
  if (rle) {
    SetPaletteFromTable(image, h, tableEntries);
    // RLE4 is unpacked to one index byte per pixel, so its pitch follows the width and not the
    // packed row: 5 pixels give 8 bytes.
    image->Pitch = static_cast<std::int32_t>(h.bitCount == 8 ? rowBytes : expandedPitch);
  } else if (expanded) {
    SetPaletteFromTable(image, h, tableEntries);
    image->Format.MaxPaletteIndex = 15;
    image->Pitch = static_cast<std::int32_t>(expandedPitch);
  } else if (plain) {
    if (h.bitCount == 8) SetPaletteFromTable(image, h, tableEntries);
    if (h.bitCount == 24) SetupRgb24Format(&image->Format);
    if (h.bitCount == 32) SetupArgb8Format(&image->Format);
    image->Pitch = static_cast<std::int32_t>(rowBytes);
  } else if (masked) {
    image->Format = direct;
    image->Pitch = static_cast<std::int32_t>(rowBytes);
  } else {
    SetupRgb24Format(&image->Format);
    // The pitch is not known until DrawDibToRgb24Image has made the rows and sets it.
    image->Pitch = 0;
  }
  if (headerOnly) return 0;

  // Checked before the subtraction, so dataSize is at least 1.
  if (h.dataOffset >= fileSize) return -1;
  const std::int64_t dataSize = fileSize - h.dataOffset;
  StreamSeekTo(stream, h.dataOffset, 0);
  auto* data = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(dataSize)));
  if (data == nullptr) return -1;
  if (!StreamReadExact(stream, data, static_cast<std::size_t>(dataSize))) {
    ZD_FREE(data);
    return -1;
  }

  if (rle) {
    const std::int64_t pitch = image->Pitch;
    // The buffer starts zeroed, so pixels the coded stream does not write keep index 0. This route
    // stands before the row size test because run-length data is normally shorter than the full
    // rows.
    auto* out = static_cast<std::uint8_t*>(ZD_CALLOC(static_cast<std::size_t>(pitch * height)));
    if (out == nullptr) {
      ZD_FREE(data);
      return -1;
    }
    // The same walk the platform's DIB drawing uses, bounded by the image and the data.
    zd_gdi::DecodeRleIndices(data, static_cast<std::size_t>(dataSize), h.bitCount == 4, width, height, bottomUp, out,
                             pitch);
    ZD_FREE(data);
    image->Data = out;
    return 0;
  }

  if (rowBytes * height > dataSize) {
    // Pixel data shorter than the rows the header promises.
    ZD_FREE(data);
    return -1;
  }

  if (expanded) {
    const std::int64_t pitch = image->Pitch;
    auto* out = static_cast<std::uint8_t*>(ZD_CALLOC(static_cast<std::size_t>(pitch * height)));
    if (out == nullptr) {
      ZD_FREE(data);
      return -1;
    }
    const int bits = h.bitCount;
    for (std::int64_t y = 0; y < height; ++y) {
      const std::uint8_t* s = data + (bottomUp ? height - 1 - y : y) * rowBytes;
      std::uint8_t* o = out + y * pitch;
      for (std::int64_t x = 0; x < width; ++x) {
        const std::int64_t bit = x * bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 gives bit 4 and shift 0,
        // the low nibble; at 1 bit, x = 0 gives shift 7.
        o[x] = static_cast<std::uint8_t>((s[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
      }
    }
    ZD_FREE(data);
    image->Data = out;
    return 0;
  }

  if (plain || masked) {
    image->Data = TopFirstRows(data, rowBytes, height, bottomUp);
    if (image->Data == nullptr) {
      // Null means the reversal got no memory and left data alone, so it is freed here. On success
      // data must not be touched again.
      ZD_FREE(data);
      return -1;
    }
    return 0;
  }

  // Everything else through the platform: the header with the masks or the colour table
  // after it, and the pixel data with its size for the compressed layouts.
  std::vector<std::uint8_t> bitmapInfo(40 + 1024, 0);
  std::memcpy(bitmapInfo.data(), h.info, 40);
  BITMAPINFOHEADER header;
  std::memcpy(&header, bitmapInfo.data(), sizeof header);
  // The size is forced to 40 even for a longer file header, because the masks or the table are
  // placed at byte 40 of this block.
  header.biSize = 40;
  header.biSizeImage = static_cast<DWORD>(std::min<std::int64_t>(dataSize, 0xFFFFFFFF));
  std::memcpy(bitmapInfo.data(), &header, sizeof header);
  if (h.compression == BI_BITFIELDS) {
    for (int i = 0; i < 3; ++i) std::memcpy(bitmapInfo.data() + 40 + 4 * i, &h.masks[i], 4);
  } else {
    std::memcpy(bitmapInfo.data() + 40, h.table, sizeof h.table);
  }
  const int result = DrawDibToRgb24Image(reinterpret_cast<const BITMAPINFO*>(bitmapInfo.data()), data, h.width,
                                         static_cast<int>(height), image);
  // The drawing copies its result into a buffer of its own, so the file data is freed whether it
  // worked or not.
  ZD_FREE(data);
  return result;
}

}  // namespace ZeDod
