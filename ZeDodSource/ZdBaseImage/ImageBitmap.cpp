// Images and the platform's device-independent bitmaps: drawing DIB pixels into 24-bit rows
// through a DIB section, bitmap output of loaded images, bitmaps back into images, and the
// DIB section made from a loaded file.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ImageInternal.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "platform/gdi/Gdi.h"

namespace ZeDod {

namespace {

// Room for the 40-byte header and 1024 bytes of palette, with four bytes over.
// ConvertBaseImageToBitmap clears this much, so its info block must be at least this large.
constexpr int BitmapInfoBlockBytes = 1068;

// Fills the function table first, then requires all six entries. Code that has passed this test
// calls them through the table without checking again.
bool GdiAvailable() {
  EnsureWinApiTable();
  const WinApiTableRecord& w = WinApiTable;
  return w.CreateCompatibleDCFunc && w.CreateDIBSectionFunc && w.SelectObjectFunc && w.DeleteObjectFunc &&
         w.DeleteDCFunc && w.SetDIBitsToDeviceFunc;
}

// Three bytes per pixel padded to four: 5 pixels take 15 bytes and are stored in 16.
std::int64_t Rgb24RowBytes(std::int64_t width) { return (width * 3 + 3) / 4 * 4; }

// The sign of height is kept as given. A negative one asks for top-first rows, which is what the
// callers here pass.
void FillHeader(BITMAPINFOHEADER& h, int width, int height, int bitCount) {
  std::memset(&h, 0, sizeof h);
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
}

}  // namespace

void LogImageFailure(const char16_t* text) { WriteLogText(text); }

// Draws any layout GDI understands into a 24-bit section and copies the result out. The image is
// changed only on success, when it receives a new ZD_MALLOC buffer; bits stays with the caller.
int DrawDibToRgb24Image(const BITMAPINFO* info, const void* bits, int width, int height, BaseImage* image) {
  // The limit of 2^28 pixels keeps the byte size in bounds: the worst case is width 1, where a
  // padded row has 4 bytes, or 2^30 bytes in all.
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > (std::int64_t{1} << 28)) return -1;
  if (!GdiAvailable()) {
    LogImageFailure(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  const WinApiTableRecord& w = WinApiTable;
  HDC dc = w.CreateCompatibleDCFunc(nullptr);
  // With a negative height the section's rows run top first, so they can be copied out in one
  // piece. GDI turns bottom-up sources over while drawing.
  BITMAPINFO sectionInfo{};
  FillHeader(sectionInfo.bmiHeader, width, -height, 24);
  void* sectionBits = nullptr;
  HBITMAP section = dc ? w.CreateDIBSectionFunc(dc, &sectionInfo, DIB_RGB_COLORS, &sectionBits, nullptr, 0) : nullptr;
  if (section == nullptr || sectionBits == nullptr) {
    LogImageFailure(u"ＤＩＢの作成に失敗しました3\n");
    if (section) w.DeleteObjectFunc(section);
    if (dc) w.DeleteDCFunc(dc);
    return -1;
  }
  HGDIOBJ old = w.SelectObjectFunc(dc, section);
  const int lines = w.SetDIBitsToDeviceFunc(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                            static_cast<UINT>(height), bits, info, DIB_RGB_COLORS);
  // The section has to leave the device context before it is deleted, since GDI does not delete a
  // bitmap that is still selected.
  w.SelectObjectFunc(dc, old);
  const std::int64_t pitch = Rgb24RowBytes(width);
  std::uint8_t* copy = nullptr;
  // The call returns the number of lines drawn, and zero means failure.
  if (lines > 0) {
    copy = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(pitch * height)));
    if (copy == nullptr) {
      LogImageFailure(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    } else {
      // The section owns the memory behind sectionBits, so the copy must be made before
      // DeleteObject below.
      std::memcpy(copy, sectionBits, static_cast<std::size_t>(pitch * height));
    }
  }
  w.DeleteObjectFunc(section);
  w.DeleteDCFunc(dc);
  // A layout the platform could not draw (or a failed copy) fails the load.
  if (copy == nullptr) return -1;
  SetupRgb24Format(&image->Format);
  image->Width = width;
  image->Height = height;
  image->Pitch = static_cast<std::int32_t>(pitch);
  image->Data = copy;
  return 0;
}

// An 8-bit source stays 8-bit with its colour table; other depths are drawn into a 24-bit section.
// The returned bitmap belongs to the caller, who releases it with DeleteObject.
HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* bits) {
  if (!GdiAvailable()) return nullptr;
  const WinApiTableRecord& w = WinApiTable;
  HDC dc = w.CreateCompatibleDCFunc(nullptr);
  if (dc == nullptr) return nullptr;
  const BITMAPINFOHEADER& source = info->bmiHeader;
  const bool palette = source.biBitCount <= 8;
  // Header plus four bytes per colour: 8 bits need 40 + 1024 = 1064 bytes, 4 bits need 40 + 64 =
  // 104.
  const std::size_t bytes = 40 + (palette ? static_cast<std::size_t>(4) << source.biBitCount : 0);
  auto* header = static_cast<BITMAPINFO*>(ZD_CALLOC(bytes));
  if (header == nullptr) {
    LogImageFailure(u"メモリの確保に失敗しました in CreateDIBGraph \n");
    w.DeleteDCFunc(dc);
    return nullptr;
  }
  const LONG height = source.biHeight < 0 ? -source.biHeight : source.biHeight;
  if (source.biBitCount == 8) {
    FillHeader(header->bmiHeader, source.biWidth, -height, 8);
    header->bmiHeader.biCompression = source.biCompression;
    // The table is found through biSize, so longer source headers work. All 256 entries are copied
    // whatever biClrUsed says, so info must hold the full table.
    std::memcpy(reinterpret_cast<std::uint8_t*>(header) + 40, reinterpret_cast<const std::uint8_t*>(info) + source.biSize,
                256 * 4);
  } else {
    FillHeader(header->bmiHeader, source.biWidth, -height, 24);
  }
  void* sectionBits = nullptr;
  HBITMAP section = w.CreateDIBSectionFunc(dc, header, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  ZD_FREE(header);
  if (section == nullptr) {
    LogImageFailure(u"ＤＩＢの作成に失敗しました3\n");
    w.DeleteDCFunc(dc);
    return nullptr;
  }
  if (sectionBits == nullptr) {
    LogImageFailure(u"ＤＩＢの作成に失敗しました2\n");
    w.DeleteObjectFunc(section);
    w.DeleteDCFunc(dc);
    return nullptr;
  }
  HGDIOBJ old = w.SelectObjectFunc(dc, section);
  w.SetDIBitsToDeviceFunc(dc, 0, 0, static_cast<DWORD>(source.biWidth), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), bits, info, DIB_RGB_COLORS);
  // Deselected before the return, because a bitmap can be selected into only one device context at
  // a time and the caller will want to use it.
  w.SelectObjectFunc(dc, old);
  w.DeleteDCFunc(dc);
  return section;
}

// The result tells who owns the pixels: 0 means bitsOut points at the image's own data and must
// not be freed separately, 1 means a new buffer the caller frees, and -1 means no memory.
int ConvertBaseImageToBitmap(const BaseImage* image, BITMAPINFO* info, void** bitsOut) {
  std::memset(info, 0, BitmapInfoBlockBytes);
  const std::int64_t width = image->Width, height = image->Height;
  if (image->Format.ColorBits == 8) {
    FillHeader(info->bmiHeader, image->Width, -image->Height, 8);
    std::memcpy(reinterpret_cast<std::uint8_t*>(info) + 40, image->Format.Palette, 1024);
    const std::int64_t rowBytes = (width + 3) / 4 * 4;
    // The rows can be shared only if the pitch is exactly the one a bitmap implies: 5 pixels at 8
    // bits need a pitch of 8.
    if (rowBytes == image->Pitch) {
      *bitsOut = image->Data;
      return 0;
    }
    auto* rows = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(rowBytes * height, 1))));
    if (rows == nullptr) return -1;
    for (std::int64_t y = 0; y < height; ++y) {
      std::memcpy(rows + y * rowBytes, image->Data + y * image->Pitch, static_cast<std::size_t>(width));
    }
    *bitsOut = rows;
    return 1;
  }
  FillHeader(info->bmiHeader, image->Width, -image->Height, 24);
  const std::int64_t rowBytes = Rgb24RowBytes(width);
  const PixelFormat& f = image->Format;
  // Depth alone is not enough: the masks must match the DIB byte order too, or the rows go through
  // the converter below.
  const bool rgb24 = f.ChannelCount == 0 && f.ColorBits == 24 && f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 &&
                     f.BlueMask == 0xFF;
  if (rgb24 && image->Pitch == rowBytes) {
    *bitsOut = image->Data;
    return 0;
  }
  auto* rows = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(std::max<std::int64_t>(rowBytes * height, 1))));
  if (rows == nullptr) return -1;
  if (rgb24) {
    for (std::int64_t y = 0; y < height; ++y) {
      std::memcpy(rows + y * rowBytes, image->Data + y * image->Pitch, static_cast<std::size_t>(width * 3));
    }
  } else if (width > 0 && height > 0) {
    PixelFormat destination{};
    SetupRgb24Format(&destination);
    const RECT rect{0, 0, image->Width, image->Height};
    // The rectangle spans the whole image. An empty image skips the conversion and still returns 1
    // with a one-byte buffer to free.
    ConvertPixelFormatRect(rows, static_cast<int>(rowBytes), &destination, image->Data, image->Pitch, &image->Format,
                           nullptr, 0, nullptr, &rect, 0, 0, DitherNone, 0, 0, 0, 0, 0);
  }
  *bitsOut = rows;
  return 1;
}

int ConvertBitmapToBaseImage(const BITMAPINFO* info, const void* bits, BaseImage* imageOut) {
  // Clears the record without freeing anything, so it must not hold a live buffer on entry.
  std::memset(imageOut, 0, sizeof *imageOut);
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  imageOut->Width = h.biWidth;
  imageOut->Height = static_cast<std::int32_t>(height);
  if (h.biWidth <= 0 || height <= 0 || height > 0x7FFFFFF || h.biWidth > 0x7FFFFFF) return -1;
  const int bitCount = h.biBitCount;
  const bool topDown = h.biHeight < 0;
  // Only top-down rows can be copied as they lie. Bottom-up, palette and compressed bitmaps are
  // drawn by GDI instead and arrive as 24-bit rows, whatever their depth was.
  const bool direct = topDown && (bitCount == 16 || bitCount == 24 || bitCount == 32) &&
                      (h.biCompression == BI_BITFIELDS || h.biCompression == BI_RGB);
  if (direct) {
    PixelFormat& f = imageOut->Format;
    if (h.biCompression == BI_BITFIELDS) {
      std::uint32_t masks[3];
      // The three masks stand directly behind the 40-byte header.
      std::memcpy(masks, reinterpret_cast<const std::uint8_t*>(info) + 40, sizeof masks);
      SetupPixelFormat(&f, bitCount, masks[0], masks[1], masks[2], 0);
      UpdatePixelFormatSpareMask(&f);
    } else if (bitCount == 16) {
      SetupXrgb1555Format(&f);
    } else if (bitCount == 24) {
      SetupRgb24Format(&f);
    } else {
      // Top-down 32-bit rows are taken as XRGB8 (the fourth byte is not alpha in a DIB).
      SetupXrgb8Format(&f);
    }
    // A DIB pads its rows to four bytes: 3 pixels at 16 bits take 6 bytes and are stored in 8. The
    // copy below reads this many bytes for each row, so bits must include the padding.
    const std::int64_t pitch = (static_cast<std::int64_t>(h.biWidth) * (bitCount / 8) + 3) / 4 * 4;
    imageOut->Pitch = static_cast<std::int32_t>(pitch);
    imageOut->Data = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(pitch * height)));
    if (imageOut->Data == nullptr) return -1;
    std::memcpy(imageOut->Data, bits, static_cast<std::size_t>(pitch * height));
    return 1;
  }
  if (DrawDibToRgb24Image(info, bits, h.biWidth, static_cast<int>(height), imageOut) != 0) return -1;
  // Success is 1 here, while DrawDibToRgb24Image reports it as 0.
  return 1;
}

HBITMAP LoadImageToDibBitmap(const char16_t* path) {
  BITMAPINFO* info = nullptr;
  void* bits = nullptr;
  if (LoadBaseImageByPath(path, nullptr, 0, 0, 1, nullptr, &info, &bits) != 0) return nullptr;
  HBITMAP bitmap = CreateDIBGraph(info, bits);
  // CreateDIBGraph has drawn the pixels into its own section, so both blocks can go now, also when
  // it returned null. The caller owns the bitmap.
  ZD_FREE(info);
  ZD_FREE(bits);
  return bitmap;
}

}  // namespace ZeDod
