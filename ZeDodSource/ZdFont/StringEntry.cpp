// The string measuring and drawing entry points over font handles, and the small queries of
// a font handle.
#include <algorithm>
#include <cstdarg>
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
  // Converts the whole text up to its terminator, which must be present; text must not be null.
  // ok_ stays false only when the heap buffer cannot be had, so callers check Ok() before they use
  // Get().
  WideText(const void* text, int charCode) {
    const int units = static_cast<int>(CharCodeStrLength(charCode, text));
    // Two bytes for each source unit plus 32 spare bytes, which leaves room for the terminator.
    const int bytes = units * 2 + 32;
    if (units > 504) {
      heap_ = static_cast<WCHAR*>(ZD_MALLOC(static_cast<std::size_t>(bytes)));
      data_ = heap_;
      if (heap_ == nullptr) return;
    }
    const int written = ConvertStringCharCode(text, -1, charCode, data_,
                                              static_cast<std::uint32_t>(heap_ != nullptr ? bytes : sizeof stack_),
                                              GetWideCharCode());
    // The converter's result is in bytes and counts the terminator: two characters give 6, and 6 /
    // 2 - 1 = 2. A result of 0 or less leaves an empty text.
    count_ = written > 0 ? written / 2 - 1 : 0;
    if (count_ < 0) count_ = 0;
    ok_ = true;
  }
  ~WideText() { TaggedFree(heap_); }
  // Not copyable: data_ may point into the object's own stack_, and two owners of heap_ would both
  // free it.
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

// Measures only, because Draw keeps its default of 0. A negative or too large count is cut to the
// terminator, so the core does not read past the text.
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

// Passes count on as it is: negative means up to the terminator, and any other value must not
// exceed the text's length. Null text, or a request the core refuses, gives a size of 0 by 0 and
// still returns 0. Either output pointer may be null.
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

// The default handle is resolved first, since the char code that decides how text is read comes
// from the font. A negative length measures up to the terminator without making a copy.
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
    // The stack buffer serves up to 495 bytes of text, as 16 more are kept for the terminator.
    // Longer text goes to the heap.
    std::uint8_t* copy = bytes + 16 < sizeof stack ? stack : static_cast<std::uint8_t*>(ZD_MALLOC(bytes + 16));
    if (copy == nullptr) return -1;
    std::memcpy(copy, text, bytes);
    // Sixteen zero bytes end the copy whatever the unit size of the char code.
    std::memset(copy + bytes, 0, 16);
    WideText wide(copy, charCode);
    const int width = wide.Ok() ? GetWideStringWidth(wide.Get(), wide.Count(), handle) : -1;
    // Only a heap copy is freed. The WideText above holds its own converted text and does not
    // point into this buffer.
    if (copy != stack) TaggedFree(copy);
    return width;
  }
  WideText wide(text, charCode);
  if (!wide.Ok()) return -1;
  return GetWideStringWidth(wide.Get(), wide.Count(), handle);
}

int GetStringWidthDefaultFont(const void* text, int length) { return GetStringWidthWithFont(text, length, -2); }

namespace {

// Selects both how the affected rectangle is worked out and which pair of drawing paths is used.
enum class DrawForm { Plain, Scaled, Rotated };

// The draw preamble shared by the plain, scaled and turned forms, then the path of the font's
// cache kind, inside the subtract-emulation and mask wrappers when those are needed.
int DrawWithPreamble(DrawForm form, StringPathArgs& args, int handle) {
  // Empty text returns 0 before the handle is looked at, so a bad handle is reported only when
  // there is something to draw.
  if (args.Text == nullptr || args.Text[0] == 0 || args.Length == 0) return 0;
  FontGraphics& graphics = GetFontGraphics();
  int area[4];
  graphics.GetDrawArea(area);
  if (area[0] >= area[2] || area[1] >= area[3]) return 0;
  // The wait comes before the handle lookup, so the record pointer is fetched only after it has
  // returned.
  graphics.WaitWhileInactive();
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) {
    WriteLogText(u"フォントハンドル値が異常です\n");
    return -1;
  }
  args.Font = font;
  if (font->UsesTexture) graphics.ApplyScreenProjection();
  int parameter = 0;
  // All three conditions must hold; a memory-image font never takes the subtract wrapper here.
  const bool subtract = graphics.GetBlendMode(&parameter) == 3 && font->UsesTexture && graphics.NeedsSubtractEmulation();
  const bool masked = graphics.MaskScreenInUse() != 0;
  int rect[4];
  // The whole draw area is the default rectangle. Turned strings keep it, as their bounds are not
  // worked out here.
  std::memcpy(rect, area, sizeof rect);
  if ((subtract || masked) && form != DrawForm::Rotated) {
    if (form == DrawForm::Plain) {
      rect[0] = args.X;
      // Follows the core's move up by half the height adjust. With Y 100, adjust 4 and Height 20
      // the rectangle runs from 98 to 123, with 3 rows to spare at the bottom.
      rect[1] = args.Y - font->Metrics.HeightAdjust / 2;
      rect[3] = args.Y + font->Metrics.Height + 3;
    } else {
      rect[0] = static_cast<int>(args.XF);
      rect[1] = static_cast<int>(args.YF);
      rect[3] = rect[1] + static_cast<int>(font->Metrics.Height * args.ScaleY) + 3;
    }
    // The string's width is not measured for this, so the rectangle reaches to the right edge of
    // the draw area.
    rect[2] = area[2];
    // A string starting right of the area cannot show. Leaving here is possible because neither
    // wrapper has been started yet.
    if (rect[0] >= area[2]) return 0;
    if (form == DrawForm::Plain && (rect[0] < area[0] || rect[1] < area[1] || rect[3] > area[3])) {
      rect[0] = std::clamp(rect[0], area[0], area[2]);
      rect[1] = std::clamp(rect[1], area[1], area[3]);
      rect[3] = std::clamp(rect[3], area[1], area[3]);
    }
  }
  // The wrappers nest: the mask opens first and closes last, and both ends of each get the same
  // rectangle. A return between them would leave a wrapper open.
  if (masked) graphics.BeginMaskedDraw(rect);
  if (subtract) graphics.BeginSubtractEmulation(rect);
  // The paths' results are dropped, so once the font is found the function returns 0.
  switch (form) {
    case DrawForm::Plain:
      font->UsesTexture ? DrawStringFromTextureCache(args) : DrawStringThroughMemImage(args);
      break;
    case DrawForm::Scaled:
      font->UsesTexture ? DrawExtendedStringFromTextureCache(args) : DrawExtendedStringThroughMemImage(args);
      break;
    case DrawForm::Rotated:
      font->UsesTexture ? DrawRotatedStringFromTextureCache(args) : DrawRotatedStringThroughMemImage(args);
      break;
  }
  if (subtract) graphics.EndSubtractEmulation(rect);
  if (masked) graphics.EndMaskedDraw(rect);
  return 0;
}

// The arguments of a string drawn at a whole-pixel point in the colours given.
StringPathArgs ArgsAtPoint(int x, int y, unsigned colour, unsigned edgeColour) {
  // Fills the whole-pixel and the float position with the same point, so code reading either pair
  // agrees.
  StringPathArgs args;
  args.X = x;
  args.Y = y;
  args.XF = static_cast<float>(x);
  args.YF = static_cast<float>(y);
  args.Colour = colour;
  args.EdgeColour = edgeColour;
  return args;
}

}  // namespace

// Takes UTF-16 directly, so the font's char code plays no part. The handle goes on unresolved to
// the preamble.
int DrawWideStringWithFont(int x, int y, const WCHAR* text, int count, unsigned colour, int handle,
                           unsigned edgeColour) {
  StringPathArgs args = ArgsAtPoint(x, y, colour, edgeColour);
  args.Text = text;
  args.Length = count;
  return DrawWithPreamble(DrawForm::Plain, args, handle);
}

namespace {

// Text in the font's char code (-2: the default font) converted to wide text and handed to
// `draw` with the font; -1 for a font without a char code or text that does not convert, 0
// without text.
template <class Draw>
int WithWideText(const void* text, int handle, const Draw& draw) {
  // The default handle is resolved once here, and draw receives the resolved one. It must use that
  // rather than the handle it was called with.
  if (handle == -2) handle = GetDefaultFontHandle();
  const int charCode = GetFontCharCode(handle);
  if (charCode < 0) return -1;
  if (text == nullptr) return 0;
  // The converted text lives only until this function returns, so draw must not keep the pointer
  // it gets.
  WideText wide(text, charCode);
  if (!wide.Ok()) return -1;
  return draw(wide, handle);
}

// The scaled and turned forms take text in the font's char code: converted, then drawn.
int DrawConverted(DrawForm form, StringPathArgs& args, const void* text, int handle) {
  // Points args at the temporary text. After this returns args.Text is no longer valid, so the
  // callers use args for a single draw.
  return WithWideText(text, handle, [&](const WideText& wide, int font) {
    args.Text = wide.Get();
    args.Length = wide.Count();
    return DrawWithPreamble(form, args, font);
  });
}

}  // namespace

// Keeps the fraction of the position by turning IntegerPosition off. X and Y hold the truncated
// point as well: 10.75 is stored as 10 and 10.75.
int DrawExtendedStringWithFont(float x, float y, double scaleX, double scaleY, const void* text, unsigned colour,
                               int handle, unsigned edgeColour) {
  StringPathArgs args;
  args.X = static_cast<int>(x);
  args.Y = static_cast<int>(y);
  args.XF = x;
  args.YF = y;
  args.IntegerPosition = 0;
  args.ScaleX = scaleX;
  args.ScaleY = scaleY;
  args.Colour = colour;
  args.EdgeColour = edgeColour;
  return DrawConverted(DrawForm::Scaled, args, text, handle);
}

int DrawRotatedStringWithFont(int x, int y, double centreX, double centreY, double scaleX, double scaleY,
                              double angle, int vertical, const void* text, unsigned colour, int handle,
                              unsigned edgeColour) {
  (void)vertical;  // turned strings are always laid out horizontally
  // Turned strings start at a whole pixel. The centre is in the string's own unscaled pixels, and
  // that point of the string lands on x, y.
  StringPathArgs args = ArgsAtPoint(x, y, colour, edgeColour);
  args.ScaleX = scaleX;
  args.ScaleY = scaleY;
  args.CentreX = static_cast<float>(centreX);
  args.CentreY = static_cast<float>(centreY);
  args.Angle = angle;
  return DrawConverted(DrawForm::Rotated, args, text, handle);
}

// Formats in the default font's char code, so format and any text arguments must be in that code
// too. Unlike null text elsewhere, a null format gives -1.
int DrawFormatStringDefaultFont(int x, int y, unsigned colour, const void* format, ...) {
  const int handle = GetDefaultFontHandle();
  const int charCode = GetFontCharCode(handle);
  if (charCode < 0 || format == nullptr) return -1;
  // 2048 bytes, cut to whole units of the font's char code.
  alignas(4) std::uint8_t buffer[2048];
  const int unit = GetCharCodeUnitSize(charCode);
  va_list arguments;
  va_start(arguments, format);
  CharCodeFormat(static_cast<CharCode>(charCode), 0, static_cast<CharCode>(charCode), GetWideCharCode(), buffer,
                 static_cast<std::uint32_t>(sizeof buffer / unit), format, arguments);
  va_end(arguments);
  // Uses -2 again, which resolves to the default font whose char code the buffer was written in.
  // The edge colour is fixed at 0.
  return DrawStringWithFont(x, y, buffer, colour, -2, 0);
}

// Converts first, then goes through the UTF-16 entry with the resolved handle, so both plain forms
// share one preamble.
int DrawStringWithFont(int x, int y, const void* text, unsigned colour, int handle, unsigned edgeColour) {
  return WithWideText(text, handle, [&](const WideText& wide, int font) {
    return DrawWideStringWithFont(x, y, wide.Get(), wide.Count(), colour, font, edgeColour);
  });
}

int DrawStringDefaultFont(int x, int y, const void* text, unsigned colour, unsigned edgeColour) {
  return DrawStringWithFont(x, y, text, colour, -2, edgeColour);
}

// Setup runs before the value is read, so callers need not prepare the default font themselves.
int GetDefaultFontHandle() {
  SetupDefaultFont();
  return GetDefaultFontHandleValue();
}

// Each output pointer may be null to skip that setting. The buffer for the face name must be large
// enough for the stored name, as no size is passed. The unused output is not written.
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

// Three results: -1 for a bad handle, otherwise the font's flag, where non-zero means the texture
// cache. Testing only for non-zero would take a bad handle for a texture font.
int GetFontUsesTextureCache(int handle) {
  FontHandleRecord* font = GetFontRecord(handle);
  return font == nullptr ? -1 : font->UsesTexture;
}

// Looks the handle up without logging, unlike the drawing functions, so it can be used to probe a
// handle.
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
