// The string measuring and drawing entry points over font handles, and the small queries of
// a font handle.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdFont/StringDraw.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// A text of the font's char code as UTF-16: on the stack up to 504 units, else on the heap.
class WideText {
 public:
  WideText(const void* text, int charCode) {
    const int units = static_cast<int>(CharCodeStrLength(charCode, text));
    const int bytes = units * 2 + 32;
    if (units > 504) {
      heap_ = static_cast<WCHAR*>(ZD_MALLOC(static_cast<std::size_t>(bytes)));
      data_ = heap_;
      if (heap_ == nullptr) return;
    }
    const int written = ConvertStringCharCode(text, -1, charCode, data_,
                                              static_cast<std::uint32_t>(heap_ != nullptr ? bytes : sizeof stack_),
                                              GetWideCharCode());
    count_ = written > 0 ? written / 2 - 1 : 0;
    if (count_ < 0) count_ = 0;
    ok_ = true;
  }
  ~WideText() { TaggedFree(heap_); }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  bool Ok() const { return ok_; }
  const WCHAR* Get() const { return data_; }
  int Count() const { return count_; }

 private:
  WCHAR stack_[512] = {};
  WCHAR* heap_ = nullptr;
  WCHAR* data_ = stack_;
  int count_ = 0;
  bool ok_ = false;
};

}  // namespace

int GetWideStringWidth(const WCHAR* text, int count, int handle) {
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != 0) ++length;
  if (count < 0 || count > length) count = length;
  StringDrawRequest request;
  request.Text = text;
  request.Length = count;
  request.Font = font;
  return DrawStringCore(request);
}

int GetWideStringSize(const WCHAR* text, int count, int handle, int* width, int* height) {
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  int size[2] = {0, 0};
  StringDrawRequest request;
  request.Text = text;
  request.Length = count;
  request.Font = font;
  request.SizeOut = size;
  if (text != nullptr) DrawStringCore(request);
  if (width != nullptr) *width = size[0];
  if (height != nullptr) *height = size[1];
  return 0;
}

int GetStringWidthWithFont(const void* text, int length, int handle) {
  if (handle == -2) handle = GetDefaultFontHandle();
  const int charCode = GetFontCharCode(handle);
  if (charCode < 0) return -1;
  if (text == nullptr) return 0;
  if (length >= 0) {
    // Only the first `length` units: a terminated copy of them.
    const int unit = GetCharCodeUnitSize(charCode);
    const int units = std::min(length, static_cast<int>(CharCodeStrLength(charCode, text)));
    const std::size_t bytes = static_cast<std::size_t>(units) * unit;
    std::uint8_t stack[512];
    std::uint8_t* copy = bytes + 16 < sizeof stack ? stack : static_cast<std::uint8_t*>(ZD_MALLOC(bytes + 16));
    if (copy == nullptr) return -1;
    std::memcpy(copy, text, bytes);
    std::memset(copy + bytes, 0, 16);
    WideText wide(copy, charCode);
    const int width = wide.Ok() ? GetWideStringWidth(wide.Get(), wide.Count(), handle) : -1;
    if (copy != stack) TaggedFree(copy);
    return width;
  }
  WideText wide(text, charCode);
  if (!wide.Ok()) return -1;
  return GetWideStringWidth(wide.Get(), wide.Count(), handle);
}

int GetStringWidthDefaultFont(const void* text, int length) { return GetStringWidthWithFont(text, length, -2); }

int DrawWideStringWithFont(int x, int y, const WCHAR* text, int count, unsigned colour, int handle,
                           unsigned edgeColour) {
  if (text == nullptr || text[0] == 0 || count == 0) return 0;
  FontGraphics& graphics = GetFontGraphics();
  int area[4];
  graphics.GetDrawArea(area);
  if (area[0] >= area[2] || area[1] >= area[3]) return 0;
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) {
    WriteLogText(u"フォントハンドル値が異常です\n");
    return -1;
  }
  StringDrawRequest request;
  request.Draw = 1;
  request.X = x;
  request.Y = y;
  request.XF = static_cast<float>(x);
  request.YF = static_cast<float>(y);
  request.Text = text;
  request.Length = count;
  request.Colour = colour;
  request.EdgeColour = edgeColour;
  request.Font = font;
  std::memcpy(request.Clip, area, sizeof area);
  if (font->UsesTexture) {
    if (font->CacheLost) CreateGlyphCacheGraph(font, 0);
    DrawStringCore(request);
    return 0;
  }
  FontPixelTarget target{};
  if (graphics.GetDrawTargetPixels(&target) == 0) request.Target = &target;
  DrawStringCore(request);
  return 0;
}

int DrawStringWithFont(int x, int y, const void* text, unsigned colour, int handle, unsigned edgeColour) {
  if (handle == -2) handle = GetDefaultFontHandle();
  const int charCode = GetFontCharCode(handle);
  if (charCode < 0) return -1;
  if (text == nullptr) return 0;
  WideText wide(text, charCode);
  if (!wide.Ok()) return -1;
  return DrawWideStringWithFont(x, y, wide.Get(), wide.Count(), colour, handle, edgeColour);
}

int DrawStringDefaultFont(int x, int y, const void* text, unsigned colour, unsigned edgeColour) {
  return DrawStringWithFont(x, y, text, colour, -2, edgeColour);
}

int GetDefaultFontHandle() {
  SetupDefaultFont();
  return GetDefaultFontHandleValue();
}

int GetDefaultFontSettings(WCHAR* faceName, int* size, int* thickness, int* unused, int* fontType, int* charSet,
                           int* edgeSize, int* italic) {
  FontHandleRecord* font = GetFontRecord(-2);
  if (font == nullptr) return -1;
  if (faceName != nullptr) CopyFontFaceName(faceName, font->FaceName);
  if (size != nullptr) *size = font->Metrics.Size;
  if (thickness != nullptr) *thickness = font->Metrics.Thickness;
  (void)unused;
  if (fontType != nullptr) *fontType = static_cast<int>(font->FontType);
  if (charSet != nullptr) *charSet = font->Metrics.CharSet;
  if (edgeSize != nullptr) *edgeSize = static_cast<int>(font->EdgeSize);
  if (italic != nullptr) *italic = font->Metrics.Italic;
  return 0;
}

int GetFontUsesTextureCache(int handle) {
  FontHandleRecord* font = GetFontRecord(handle);
  return font == nullptr ? -1 : font->UsesTexture;
}

int IsFontHandleValid(int handle) { return GetFontRecord(handle) != nullptr ? 1 : 0; }

int GetFontSizeOfHandle(int handle) {
  FontHandleRecord* font = GetFontRecord(handle);
  return font == nullptr ? -1 : font->Metrics.Size;
}

int GetDefaultFontCharSpacing() {
  FontHandleRecord* font = GetFontRecord(-2);
  return font == nullptr ? -1 : font->CharSpacing;
}

}  // namespace ZeDod
