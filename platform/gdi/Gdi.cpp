// Memory device contexts and DIB sections as plain records in a registry, so handles that
// are not ours (or already deleted) are refused instead of followed.
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/DibDecode.h"
#include "platform/gdi/WindowDc.h"
#include "platform/user32/DisplaySettings.h"
#include "platform/user32/User32.h"

namespace zd_gdi {

namespace {

// A bitmap that owns its pixels. colours is filled for 8 bits or fewer and masks for BI_BITFIELDS;
// otherwise they stay empty or zero. bits must never be resized once the section is handed out,
// because the caller of CreateDIBSection and GetObjectW holds a pointer into it.
struct DibSection {
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colours;
  DWORD masks[3] = {};
  std::vector<std::uint8_t> bits;
  std::int64_t pitch = 0;
};

// What an HDC from CreateCompatibleDC points to. The selected bitmap is borrowed: deleting the
// context leaves it alive.
struct MemoryDc {
  HGDIOBJ selected = nullptr;
};

// The bitmap a new memory context starts with (Windows: a 1 x 1 monochrome stock bitmap).
DibSection& DefaultBitmap() {
  // One bitmap shared by every memory context and kept out of LiveSections. It can therefore be
  // selected again, but DeleteObject refuses it and SetDIBitsToDevice does not draw into it. Its
  // single bit still takes a 4-byte row.
  static DibSection bitmap = [] {
    DibSection b;
    b.header.biSize = sizeof(BITMAPINFOHEADER);
    b.header.biWidth = 1;
    b.header.biHeight = 1;
    b.header.biPlanes = 1;
    b.header.biBitCount = 1;
    b.pitch = 4;
    b.bits.assign(4, 0);
    return b;
  }();
  return bitmap;
}

// Guards both live sets and the records reached through them. It is not recursive, so no function
// that takes it may be called while it is held.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
// Handles are the records' own addresses. One is looked up here before it is followed, so an
// unknown value costs only a failed search.
std::set<const void*>& LiveDcs() {
  static std::set<const void*> live;
  return live;
}
std::set<const void*>& LiveSections() {
  static std::set<const void*> live;
  return live;
}

// Null until registration, and a later registration replaces the earlier one. The pointer is
// borrowed, so the family must outlive its use, and it is read without Lock, so it belongs in
// place before other threads make GDI calls.
const GdiObjectFamily* objectFamily = nullptr;

// Null for a null object, for one the family does not own, and while no family is registered,
// which sends the callers on to brushes and bitmaps.
const GdiObjectFamily* FamilyOf(HGDIOBJ object) {
  return objectFamily != nullptr && object != nullptr && objectFamily->Owns(object) ? objectFamily : nullptr;
}

// Call with Lock held, as it reads LiveSections.
bool IsSection(HGDIOBJ object) {
  return object == &DefaultBitmap() || LiveSections().count(object) != 0;
}

}  // namespace

}  // namespace zd_gdi

using namespace zd_gdi;

void ZdRegisterGdiObjectFamily(const GdiObjectFamily* family) { objectFamily = family; }

// True for memory contexts only, since CreateCompatibleDC alone adds to the set. Takes Lock
// itself, so it cannot be called from code that holds it.
bool ZdIsLiveGdiContext(HDC dc) {
  std::lock_guard<std::mutex> guard(Lock());
  return LiveDcs().count(dc) != 0;
}

HDC CreateCompatibleDC(HDC) {
  auto* dc = new MemoryDc;
  // Starting from a real bitmap means SelectObject has a previous one to return from the first
  // call on.
  dc->selected = &DefaultBitmap();
  std::lock_guard<std::mutex> guard(Lock());
  LiveDcs().insert(dc);
  return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC dc) {
  // Display contexts are not in LiveDcs, so they get their turn before the registry is asked.
  if (ZdDeleteDisplayDc(dc)) return TRUE;
  {
    std::lock_guard<std::mutex> guard(Lock());
    // Erasing doubles as the validity test: a second DeleteDC on the same handle finds nothing and
    // deletes nothing.
    if (LiveDcs().erase(dc) == 0) return FALSE;
    delete reinterpret_cast<MemoryDc*>(dc);
  }
  // Called after Lock is released, because a family that asked ZdIsLiveGdiContext from here would
  // otherwise block on it. The context is already freed, so the handle serves only as a key.
  if (objectFamily != nullptr) objectFamily->ContextDeleted(dc);
  return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared before the checks, so each refusal below leaves the caller with null and not an old
  // pointer.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bitCount = h.biBitCount;
  const bool knownDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                          bitCount == 32;
  // RLE data is refused: the caller writes straight into the bits, which have to be plain rows.
  const bool knownCompression = h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && bitCount >= 16);
  const std::int64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (h.biSize < 40 || !knownDepth || !knownCompression || h.biWidth <= 0 || height == 0) return nullptr;
  const std::int64_t pitch = DibRowBytes(h.biWidth, bitCount);
  // Up to 2 GiB of pixels are accepted, that size included.
  if (pitch * height > (std::int64_t{1} << 31)) return nullptr;
  auto* dib = new DibSection;
  dib->header = h;
  // Only the 40-byte part of a larger header was copied, so the size is set to match what is kept.
  // The colour table and masks are still found through the caller's info.
  dib->header.biSize = sizeof(BITMAPINFOHEADER);
  dib->pitch = pitch;
  dib->bits.assign(static_cast<std::size_t>(pitch * height), 0);
  const auto* extra = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
  if (bitCount <= 8) {
    // No more entries than the depth can index: biClrUsed of 300 at 8 bits gives 256, and 0 stands
    // for the full table.
    std::uint32_t entries = h.biClrUsed != 0 ? std::min<std::uint32_t>(h.biClrUsed, 1u << bitCount) : 1u << bitCount;
    dib->colours.resize(entries);
    std::memcpy(dib->colours.data(), extra, entries * sizeof(RGBQUAD));
  }
  if (h.biCompression == BI_BITFIELDS) std::memcpy(dib->masks, reinterpret_cast<const std::uint8_t*>(info) + 40, 12);
  // Stays valid until DeleteObject. The pixels start as zeros.
  if (bits != nullptr) *bits = dib->bits.data();
  std::lock_guard<std::mutex> guard(Lock());
  // Registered last, so another thread cannot find a section that is still being filled.
  LiveSections().insert(dib);
  return reinterpret_cast<HBITMAP>(dib);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  // The family is called without Lock held, which leaves it free to use the functions here that
  // take it.
  if (const GdiObjectFamily* family = FamilyOf(object)) return ZdIsLiveGdiContext(dc) ? family->Select(dc, object) : nullptr;
  if (IsBrush(object)) return SelectBrush(dc, object);
  std::lock_guard<std::mutex> guard(Lock());
  if (LiveDcs().count(dc) == 0 || !IsSection(object)) return nullptr;
  auto* memory = reinterpret_cast<MemoryDc*>(dc);
  // Returned so that the caller can put it back, which also frees the new bitmap for DeleteObject.
  HGDIOBJ previous = memory->selected;
  memory->selected = object;
  return previous;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  if (const GdiObjectFamily* family = FamilyOf(object)) return family->GetObject(object, size, out);
  std::lock_guard<std::mutex> guard(Lock());
  if (!IsSection(object)) return 0;
  const auto* dib = static_cast<const DibSection*>(object);
  DIBSECTION record{};
  record.dsBm.bmType = 0;
  record.dsBm.bmWidth = dib->header.biWidth;
  // The height is given without its sign here; dsBmih keeps it, so that is where a caller learns
  // whether the rows run top-down.
  record.dsBm.bmHeight = dib->header.biHeight < 0 ? -dib->header.biHeight : dib->header.biHeight;
  record.dsBm.bmWidthBytes = static_cast<LONG>(dib->pitch);
  record.dsBm.bmPlanes = 1;
  record.dsBm.bmBitsPixel = dib->header.biBitCount;
  record.dsBm.bmBits = const_cast<std::uint8_t*>(dib->bits.data());
  record.dsBmih = dib->header;
  std::memcpy(record.dsBitfields, dib->masks, sizeof record.dsBitfields);
  // A null buffer asks for the size needed. Otherwise the largest record that fits is written
  // whole: a DIBSECTION, else the BITMAP at its head, else nothing and 0.
  if (out == nullptr) return static_cast<int>(sizeof(DIBSECTION));
  if (size >= static_cast<int>(sizeof(DIBSECTION))) {
    std::memcpy(out, &record, sizeof record);
    return static_cast<int>(sizeof(DIBSECTION));
  }
  if (size >= static_cast<int>(sizeof(BITMAP))) {
    std::memcpy(out, &record.dsBm, sizeof(BITMAP));
    return static_cast<int>(sizeof(BITMAP));
  }
  return 0;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (const GdiObjectFamily* family = FamilyOf(object)) return family->Delete(object);
  if (IsBrush(object)) return DeleteBrush(object);
  std::lock_guard<std::mutex> guard(Lock());
  // Also refuses the default bitmap, which is not in this set. Lock is held from here to the
  // delete, so no context can select the bitmap between the check and its release.
  if (LiveSections().count(object) == 0) return FALSE;
  // A bitmap still selected into a context is not deleted (as on Windows).
  for (const void* dc : LiveDcs()) {
    if (static_cast<const MemoryDc*>(dc)->selected == object) return FALSE;
  }
  LiveSections().erase(object);
  delete static_cast<DibSection*>(object);
  return TRUE;
}

namespace {

// The DIB as 24-bit rows, top row first; false for what the decoder cannot read.
bool DecodeDib(const void* bits, const BITMAPINFO* info, UINT usage, std::vector<std::uint8_t>& rgb,
               std::int64_t& sourceWidth, std::int64_t& sourceHeight) {
  if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biCompression == BI_JPEG || h.biCompression == BI_PNG) return false;
  sourceWidth = h.biWidth;
  sourceHeight = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  if (sourceWidth <= 0 || sourceHeight <= 0) return false;
  // At most 2^28 pixels, which limits the 24-bit copy to 768 MiB.
  if (sourceWidth * sourceHeight > (std::int64_t{1} << 28)) return false;
  // Compressed data carries its size in the header; plain rows are as many as the header says.
  std::size_t bitsSize = h.biSizeImage;
  if (h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS) {
    // GDI passes no length for the pixels, so it is worked out from the header, and the caller
    // must supply that many bytes.
    bitsSize = static_cast<std::size_t>(DibRowBytes(sourceWidth, h.biBitCount) * sourceHeight);
  }
  // Rows are packed at width x 3 bytes without padding; the painting code below counts on that
  // pitch.
  rgb.assign(static_cast<std::size_t>(sourceWidth * 3 * sourceHeight), 0);
  return DecodeDibToRgb24(info, bits, bitsSize, rgb.data(), sourceWidth * 3);
}

}  // namespace

// A direct-colour DIB painted into a window in one pass; false where the 24-bit way is taken.
bool PaintWindowDirect(HDC dc, const void* bits, const BITMAPINFO* info, UINT usage, DibDirectPixels& dib) {
  // Paints nothing itself: true means `dib` is open and the caller is to paint from it. Null bits
  // are caught by Open.
  if (ZdWindowOfDc(dc) == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Worked out before the width and height are checked, but used only by Open, which the tests
  // below let run last.
  const std::size_t bitsSize = static_cast<std::size_t>(DibRowBytes(h.biWidth, h.biBitCount)) *
                               static_cast<std::size_t>(h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight)
                                                                       : h.biHeight);
  return h.biWidth > 0 && h.biHeight != 0 &&
         static_cast<std::int64_t>(h.biWidth) * (h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight) <=
             (std::int64_t{1} << 28) &&
         dib.Open(info, bits, bitsSize);
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  // The whole image has to come in one call: it starts at scan 0 and `lines` covers the full
  // height. Bands are answered with 0.
  if (startScan != 0) return 0;
  DibDirectPixels direct;
  if (PaintWindowDirect(dc, bits, info, usage, direct)) {
    if (lines < direct.Height() || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return 0;
    // Turns ySrc into a row counted from the top. In a bottom-up DIB 100 rows high, ySrc 10 with
    // height 30 gives 60, so rows 60 to 89 are shown.
    const std::int64_t top = info->bmiHeader.biHeight < 0 ? ySrc : direct.Height() - ySrc - static_cast<std::int64_t>(height);
    const int w = static_cast<int>(width), hgt = static_cast<int>(height);
    if (!PaintWindowDib(dc, xDest, yDest, w, hgt, xSrc, static_cast<int>(top), w, hgt, direct)) return 0;
    // The count of scan lines taken from the source, not of rows painted.
    return static_cast<int>(direct.Height());
  }
  std::vector<std::uint8_t> rgb;
  std::int64_t sourceWidth = 0, sourceHeight = 0;
  if (!DecodeDib(bits, info, usage, rgb, sourceWidth, sourceHeight) || lines < sourceHeight) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Source rectangle in top-first rows: a bottom-up DIB counts ySrc from its bottom row.
  const std::int64_t sourceTop = h.biHeight < 0 ? ySrc : sourceHeight - ySrc - static_cast<std::int64_t>(height);
  // Windows come here with the layouts DibDirectPixels does not open, such as colour tables, 24
  // bits and RLE.
  if (ZdWindowOfDc(dc) != nullptr) {
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return 0;
    const int w = static_cast<int>(width), hgt = static_cast<int>(height);
    if (!PaintWindowRgb(dc, xDest, yDest, w, hgt, xSrc, static_cast<int>(sourceTop), w, hgt, rgb.data(), sourceWidth,
                        sourceHeight)) {
      return 0;
    }
    return static_cast<int>(sourceHeight);
  }
  const std::int64_t rgbPitch = sourceWidth * 3;

  std::lock_guard<std::mutex> guard(Lock());
  if (LiveDcs().count(dc) == 0) return 0;
  HGDIOBJ selected = reinterpret_cast<MemoryDc*>(dc)->selected;
  // A context that still has the default bitmap selected has nothing to draw into.
  if (LiveSections().count(selected) == 0) return 0;
  auto* dib = static_cast<DibSection*>(selected);
  const int destinationBits = dib->header.biBitCount;
  if (destinationBits != 8 && destinationBits != 24 && destinationBits != 32) return 0;
  const std::int64_t destinationWidth = dib->header.biWidth;
  const bool destinationTopDown = dib->header.biHeight < 0;
  const std::int64_t destinationHeight = destinationTopDown ? -static_cast<std::int64_t>(dib->header.biHeight)
                                                            : dib->header.biHeight;
  // Copies one to one and clips pixel by pixel: whatever falls outside the source or the
  // destination is skipped, so negative offsets are fine. The sums are 64-bit and cannot overflow.
  for (std::int64_t j = 0; j < static_cast<std::int64_t>(height); ++j) {
    const std::int64_t sy = sourceTop + j, dy = yDest + j;
    if (sy < 0 || sy >= sourceHeight || dy < 0 || dy >= destinationHeight) continue;
    // Row 0 of a bottom-up section 10 rows high is stored as row 9.
    const std::int64_t storedRow = destinationTopDown ? dy : destinationHeight - 1 - dy;
    std::uint8_t* row = dib->bits.data() + storedRow * dib->pitch;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(width); ++i) {
      const std::int64_t sx = xSrc + i, dx = xDest + i;
      if (sx < 0 || sx >= sourceWidth || dx < 0 || dx >= destinationWidth) continue;
      const std::uint8_t* p = rgb.data() + sy * rgbPitch + sx * 3;
      if (destinationBits == 24) {
        std::memcpy(row + dx * 3, p, 3);
      } else if (destinationBits == 32) {
        std::memcpy(row + dx * 4, p, 3);
        row[dx * 4 + 3] = 0;
      } else {
        // The nearest entry of the section's colour table.
        int best = 0, bestDistance = 0x7FFFFFFF;
        for (std::size_t k = 0; k < dib->colours.size(); ++k) {
          const RGBQUAD& q = dib->colours[k];
          const int db = q.rgbBlue - p[0], dg = q.rgbGreen - p[1], dr = q.rgbRed - p[2];
          const int distance = db * db + dg * dg + dr * dr;
          // Strictly less, so the first of several equally near entries wins. The largest possible
          // distance is 3 x 255 x 255 = 195075, well under the starting value.
          if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(k);
          }
        }
        row[dx] = static_cast<std::uint8_t>(best);
      }
    }
  }
  // The full source height, even when clipping left nothing to copy.
  return static_cast<int>(sourceHeight);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  // Plain copies only. Negative sizes, with which GDI mirrors an image, are refused.
  if (rop != SRCCOPY || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
  DibDirectPixels direct;
  if (PaintWindowDirect(dc, bits, info, usage, direct)) {
    const std::int64_t top = info->bmiHeader.biHeight < 0 ? ySrc : direct.Height() - ySrc - srcHeight;
    // Source and destination sizes are passed on separately, and the scaling is left to the window
    // code.
    if (!PaintWindowDib(dc, xDest, yDest, destWidth, destHeight, xSrc, static_cast<int>(top), srcWidth, srcHeight,
                        direct)) {
      return 0;
    }
    // Here the answer is the height of the source rectangle, where SetDIBitsToDevice gives that of
    // the whole image.
    return srcHeight;
  }
  std::vector<std::uint8_t> rgb;
  std::int64_t sourceWidth = 0, sourceHeight = 0;
  if (!DecodeDib(bits, info, usage, rgb, sourceWidth, sourceHeight)) return 0;
  // A bottom-up DIB places the source rectangle from its lower-left corner.
  const std::int64_t top = info->bmiHeader.biHeight < 0 ? ySrc : sourceHeight - ySrc - srcHeight;
  if (!PaintWindowRgb(dc, xDest, yDest, destWidth, destHeight, xSrc, static_cast<int>(top), srcWidth, srcHeight,
                      rgb.data(), sourceWidth, sourceHeight)) {
    return 0;
  }
  return srcHeight;
}

// The mode is handed to the window code; MemoryDc keeps no copy of it.
int SetStretchBltMode(HDC dc, int mode) { return zd_gdi::SetWindowStretchMode(dc, mode); }
