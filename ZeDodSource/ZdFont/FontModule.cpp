// The font module's start and end, its handle type, the per-handle setters and the default
// font's settings.
#include <cstring>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Holds the font module's state and runs the life of its fonts: starting registers the handle type
// and its callbacks, builds the level tables and creates the default font, and ending deletes the
// fonts before the type is unregistered. Setters for one font find its record through
// GetFontRecord and return -1 when there is none. Default settings live in FontModule.Defaults.
// Before the start a setter only stores its value with an early flag, which StartFontModule
// honours and then clears; afterwards it also calls SetupDefaultFont.
FontModuleState FontModule;

namespace {

void BuildLevelTables(FontLevelTables& t) {
  for (int i = 0; i < 256; ++i) {
    int bits = 0;
    for (int b = i; b != 0; b >>= 1) bits += b & 1;
    t.BitCount[i] = static_cast<std::uint8_t>(bits);
    // Integer division rounds down, so the top level is reached by 255 alone: 128 gives 8, 254
    // gives 15 and 255 gives 16. The table to 64 levels behaves the same way, with 254 giving 63.
    t.Level256To16[i] = static_cast<std::uint8_t>(i * 16 / 255);
    t.Level256To64[i] = static_cast<std::uint8_t>(i * 64 / 255);
  }
  for (int i = 0; i < 16; ++i) {
    // Zero stays zero and the other levels move up by one, so 1 becomes 2 and 15 becomes 16; the
    // value 1 is never produced.
    t.Level16To17[i] = static_cast<std::uint8_t>(i == 0 ? 0 : i + 1);
    t.Level16To64[i] = static_cast<std::uint8_t>(i * 64 / 15);
  }
}

int InitFontHandleCallback(HandleHeader* header) {
  auto* font = reinterpret_cast<FontHandleRecord*>(header);
  // The termination callback releases graphs numbered 0 and up, so an empty slot has to hold -1
  // and not zero.
  font->CacheGraph = -1;
  font->CacheEdgeGraph = -1;
  // Points into the record itself, so a plain copy of the record would still refer to the platform
  // data of the first one.
  font->PlatformData = &font->Platform;
  return 0;
}

int TermFontHandleCallback(HandleHeader* header) {
  auto* font = reinterpret_cast<FontHandleRecord*>(header);
  ReleaseFontPlatformData(font);
  TaggedFree(font->MemCacheImage);
  font->MemCacheImage = nullptr;
  TaggedFree(font->WorkBuffer);
  font->WorkBuffer = nullptr;
  // Runs for a font at any stage of its creation, so each graph and image is tested before it is
  // released.
  if (font->CacheGraph >= 0) GetFontGraphics().ReleaseGraph(font->CacheGraph);
  if (font->CacheEdgeGraph >= 0) GetFontGraphics().ReleaseGraph(font->CacheEdgeGraph);
  font->CacheGraph = font->CacheEdgeGraph = -1;
  if (font->CacheImage.Data != nullptr) DisposeBaseImage(&font->CacheImage);
  // The pairs are freed on their own only when the font has no file block. This test has to come
  // before FontFileBlock is freed and set to null below, or the pairs of a file font would take
  // the wrong branch.
  if (font->FontFileBlock == nullptr) TaggedFree(font->KerningPairs);
  font->KerningPairs = nullptr;
  TaggedFree(font->FontFileBlock);
  font->FontFileBlock = nullptr;
  if (font->EdgeSize > 4 && font->EdgeImage.Data != nullptr) DisposeBaseImage(&font->EdgeImage);
  // Tells the owner of the flag that the font is gone. The pointer given to SetFontLostFlag must
  // therefore stay valid until the font is deleted or another pointer replaces it.
  if (font->LostFlag != nullptr) *font->LostFlag = 1;
  return 0;
}

const char* FontTypeName(std::uint32_t type) {
  switch (type) {
    case ZD_FONTTYPE_NORMAL: return "ZD_FONTTYPE_NORMAL";
    case ZD_FONTTYPE_EDGE: return "ZD_FONTTYPE_EDGE";
    case ZD_FONTTYPE_ANTIALIASING: return "ZD_FONTTYPE_ANTIALIASING";
    case ZD_FONTTYPE_ANTIALIASING_EDGE: return "ZD_FONTTYPE_ANTIALIASING_EDGE";
    case ZD_FONTTYPE_ANTIALIASING_4X4: return "ZD_FONTTYPE_ANTIALIASING_4X4";
    case ZD_FONTTYPE_ANTIALIASING_EDGE_4X4: return "ZD_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case ZD_FONTTYPE_ANTIALIASING_8X8: return "ZD_FONTTYPE_ANTIALIASING_8X8";
    case ZD_FONTTYPE_ANTIALIASING_EDGE_8X8: return "ZD_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case ZD_FONTTYPE_ANTIALIASING_16X16: return "ZD_FONTTYPE_ANTIALIASING_16X16";
    case ZD_FONTTYPE_ANTIALIASING_EDGE_16X16: return "ZD_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default: return "Null";
  }
}

int DumpFontHandleInfo(HandleHeader* header) {
  auto* font = reinterpret_cast<FontHandleRecord*>(header);
  // The type names are plain ASCII, so widening them one char at a time gives correct UTF-16 for
  // the wide format string.
  const std::u16string type = [&] {
    std::u16string wide;
    for (const char* p = FontTypeName(font->FontType); *p != 0; ++p) wide += static_cast<char16_t>(*p);
    return wide;
  }();
  const FontMetricsBlock& m = font->Metrics;
  // A font file's metrics block is the header's own copy, so both kinds print the same fields.
  const WCHAR* name = font->IsFontFile && font->FontFileHeader != nullptr
                          ? reinterpret_cast<const WCHAR*>(font->FontFileHeader + 24)
                          : font->FaceName;
  WriteLogFormat(font->IsFontFile ? u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d"
                                  : u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                 static_cast<unsigned>(font->Header.Handle), name, type.c_str(), m.Size, m.Thickness, m.Height);
  return 0;
}

// A face name copied as at most 255 units plus a terminator.
void CopyFaceName(WCHAR* destination, const WCHAR* source) {
  // Index 255 is the last one that can be written, so the destination needs room for 256 units. A
  // null source skips the loop and leaves just the terminator.
  int i = 0;
  for (; source != nullptr && i < 255 && source[i] != 0; ++i) destination[i] = source[i];
  destination[i] = 0;
}

}  // namespace

FontGraphics& GetFontGraphics() {
  // Built on the first call, so the table is ready whenever it is first asked for. A reset assigns
  // over the same object, and references taken earlier stay valid.
  static FontGraphics graphics;
  return graphics;
}

void ResetFontGraphics() { GetFontGraphics() = FontGraphics{}; }

const FontLevelTables& GetFontLevelTables() { return FontModule.Levels; }
std::uint32_t FullWidthSpaceCode() { return FontModule.FullWidthSpace; }
int IsFontModuleStarted() { return FontModule.Started; }
int GetDefaultFontHandleValue() { return FontModule.DefaultFont; }

void CopyFontFaceName(WCHAR* destination, const WCHAR* source) { CopyFaceName(destination, source); }

FontHandleRecord* GetFontRecord(int handle) {
  // The value -2 stands for the default font. If there is still no default font after the setup,
  // the handle is negative and the check below returns null.
  if (handle == -2) {
    SetupDefaultFont();
    handle = FontModule.DefaultFont;
  }
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_FONT) return nullptr;
  HandleHeader* header = LookupHandleRecord(handle);
  if (header == nullptr) return nullptr;
  // The count and the queued index are read under the type lock: a loader thread ends the load under it.
  if (IsHandleLoading(handle) > 0) {
    if (FinishHandleLoads(handle) < 0) return nullptr;
    // The record is looked up again because the pointer taken before the wait may no longer be
    // valid once the load has finished.
    header = LookupHandleRecord(handle);
    if (header == nullptr) return nullptr;
  }
  return reinterpret_cast<FontHandleRecord*>(header);
}

int SetFontCharSpacing(int spacing, int handle) {
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  font->CharSpacing = spacing;
  return 0;
}

int SetFontLineSpacing(int spacing, int handle) {
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  font->LineSpacing = spacing;
  // The separate flag marks the spacing as chosen, so that zero or a negative value can be a real
  // setting too.
  font->LineSpacingSet = 1;
  return 0;
}

int SetFontCharCode(int charCode, int handle) {
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  // A negative code switches the override off, since GetFontCharCode uses it only from 0 upwards.
  font->CharCodeOverride = charCode;
  return 0;
}

int SetFontLostFlag(int handle, int* flag) {
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  font->LostFlag = flag;
  if (flag != nullptr) *flag = 0;
  return 0;
}

int GetFontCharCode(int handle) {
  // Turns away negative handles before the lookup, so -2 does not reach the default font here as
  // it does in the setters.
  if (handle < 0) return -1;
  FontHandleRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  if (font->CharCodeOverride >= 0) return font->CharCodeOverride;
  // The order is override, then the font's own code page, then the library's text code. With an
  // override of -1 and a code page of 932 the answer is 932; a code page of 0xFFFF falls through
  // to the text code.
  if (font->Metrics.CodePage != 0xFFFF) return font->Metrics.CodePage;
  return GetTextCharCode();
}

int DeleteFontHandle(int handle) { return ReleaseHandle(handle, FontAsyncFlag(), 0); }

int StartFontModule() {
  if (FontModule.Started) return -1;
  FontModule.Started = 1;
  // The type must be registered before ReinitializeFontSystem below creates the default font as a
  // handle of it.
  RegisterHandleType(HANDLETYPE_FONT, static_cast<int>(sizeof(FontHandleRecord)), FontMaxHandles,
                     InitFontHandleCallback, TermFontHandleCallback, DumpFontHandleInfo, "Font");
  const char16_t space[2] = {0x3000, 0};
  WCHAR converted[4] = {};
  // Converts U+3000 from UTF-16 (code page 1200) to the library's wide encoding, and the first
  // unit of the result is kept as the full-width space.
  ConvertStringCharCode(space, -1, 1200, converted, sizeof converted, GetWideCharCode());
  FontModule.FullWidthSpace = converted[0];
  DefaultFontSettings& d = FontModule.Defaults;
  if (!d.FaceSetEarly) d.Face[0] = 0;
  if (!d.TypeSetEarly) d.Type = 0;
  if (!d.SizeSetEarly) d.Size = 16;
  if (!d.ThicknessSetEarly) d.Thickness = 6;
  if (!d.CharSetSetEarly) {
    d.CharSet = GetCharCodeIndex();
    d.CharSetChanged = 1;
  }
  if (!d.EdgeSizeSetEarly) d.EdgeSize = 1;
  if (!d.ItalicSetEarly) d.Italic = 0;
  if (!d.CharSpacingSetEarly) d.CharSpacing = 0;
  if (!d.LineSpacingSetEarly) {
    d.LineSpacingValid = 0;
    d.LineSpacing = 0;
  }
  // The early flags count for one start only. A setting not made again before the next start goes
  // back to its default there.
  d.FaceSetEarly = d.TypeSetEarly = d.SizeSetEarly = d.ThicknessSetEarly = d.CharSetSetEarly = 0;
  d.EdgeSizeSetEarly = d.ItalicSetEarly = d.CharSpacingSetEarly = d.LineSpacingSetEarly = 0;
  BuildLevelTables(FontModule.Levels);
  ReinitializeFontSystem(0);
  return 0;
}

int EndFontModule() {
  if (!FontModule.Started) return -1;
  // Deletes the fonts while their type is still registered, and creates no new default font
  // because the argument is not zero.
  ReinitializeFontSystem(1);
  UnregisterHandleType(HANDLETYPE_FONT);
  ReleaseFallbackFont();
  FontModule.Started = 0;
  FontModule.DefaultFont = -1;
  return 0;
}

int ReinitializeFontSystem(int ending) {
  WriteLogText(u"フォントの初期化を行います\n");
  IncrementLogIndent();
  DefaultFontSettings& d = FontModule.Defaults;
  WCHAR face[256];
  CopyFaceName(face, d.Face);
  int thickness = d.Thickness, size = d.Size, charSet = d.CharSet, italic = d.Italic, edge = d.EdgeSize,
      type = d.Type;
  // A living default font overrides the stored settings, so its replacement looks the same. The
  // values are copied into locals first because DeleteAllHandles below takes the record away.
  if (FontHandleRecord* font = FontModule.DefaultFont > 0 ? GetFontRecord(FontModule.DefaultFont) : nullptr) {
    CopyFaceName(face, font->FaceName);
    thickness = font->Metrics.Thickness;
    size = font->Metrics.Size;
    charSet = font->Metrics.CharSet;
    italic = font->Metrics.Italic;
    edge = static_cast<int>(font->EdgeSize);
    type = static_cast<int>(font->FontType);
  }
  DeleteAllHandles(HANDLETYPE_FONT, nullptr);
  FontModule.DefaultFont = -1;
  FontModule.FallbackInUse = 0;
  if (!ending) {
    FontCreateSettings settings;
    FillFontCreateSettings(&settings);
    FontModule.DefaultFont = CreateFontHandle(&settings, face, size, thickness, type, charSet, edge, italic, -1, 0);
    if (FontModule.DefaultFont >= 0) {
      SetHandleDeletedFlagPointer(FontModule.DefaultFont, &FontModule.DefaultFont);
      // The new default font spaces its characters as the settings say (a screen-mode change
      // hands them over to the next start).
      SetFontCharSpacing(d.CharSpacing, FontModule.DefaultFont);
      // Without a valid stored line spacing the new font is left with the one it was created with.
      if (d.LineSpacingValid) SetFontLineSpacing(d.LineSpacing, FontModule.DefaultFont);
    }
    d.CharSetChanged = 0;
  }
  DecrementLogIndent();
  WriteLogText(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

int ResetAllFonts() { return ReinitializeFontSystem(0); }

int SetDefaultFontSize(int size) {
  // Only -1 selects the default of 16; other values are stored as given. ChangeDefaultFontSettings
  // instead replaces every negative size.
  FontModule.Defaults.Size = size == -1 ? 16 : size;
  if (FontModule.Started) return SetupDefaultFont();
  FontModule.Defaults.SizeSetEarly = 1;
  return 0;
}

int SetDefaultFontThickness(int thickness) {
  FontModule.Defaults.Thickness = thickness == -1 ? 6 : thickness;
  if (FontModule.Started) return SetupDefaultFont();
  FontModule.Defaults.ThicknessSetEarly = 1;
  return 0;
}

int SetDefaultFontType(int type) {
  FontModule.Defaults.Type = type;
  if (FontModule.Started) return SetupDefaultFont();
  FontModule.Defaults.TypeSetEarly = 1;
  return 0;
}

int SetDefaultFontNameWide(const WCHAR* name, int charSet) {
  DefaultFontSettings& d = FontModule.Defaults;
  CopyFaceName(d.Face, name);
  if (charSet != d.CharSet) {
    d.CharSet = charSet;
    // Raised only when the character set differs, and it stays raised until ReinitializeFontSystem
    // has run without ending.
    d.CharSetChanged = 1;
  }
  if (FontModule.Started) return SetupDefaultFont();
  d.FaceSetEarly = 1;
  d.CharSetSetEarly = 1;
  return 0;
}

int SetDefaultFontName(const char* name, int charSet) {
  if (name == nullptr) return SetDefaultFontNameWide(nullptr, charSet);
  const int length = CharCodeStrLength(GetTextCharCode(), name);
  // Allows four bytes per character, enough for a UTF-16 surrogate pair, and two for the
  // terminator. With two-byte units the stack buffer holds 512 bytes, so a length of 127 needs 510
  // and fits, while 128 needs 514 and goes to the heap.
  const int bytes = length * 4 + 2;
  WCHAR stack[256];
  WCHAR* wide = stack;
  if (bytes > static_cast<int>(sizeof stack)) {
    wide = static_cast<WCHAR*>(ZD_MALLOC(static_cast<std::size_t>(bytes)));
    if (wide == nullptr) return -1;
  }
  ConvertStringCharCode(name, -1, GetTextCharCode(), wide, static_cast<std::uint32_t>(bytes), GetWideCharCode());
  const int result = SetDefaultFontNameWide(wide, charSet);
  // The name has been copied into the default settings by now, so the heap buffer can go.
  if (wide != stack) TaggedFree(wide);
  return result;
}

int SetDefaultFontCharSpacing(int spacing) {
  if (FontModule.Started) {
    // Comes first so that the handle used below is the current default font. The spacing is also
    // stored, because ReinitializeFontSystem gives it to the next default font.
    SetupDefaultFont();
    FontModule.Defaults.CharSpacing = spacing;
    return SetFontCharSpacing(spacing, FontModule.DefaultFont);
  }
  FontModule.Defaults.CharSpacing = spacing;
  FontModule.Defaults.CharSpacingSetEarly = 1;
  return 0;
}

int ChangeDefaultFontSettings(const WCHAR* nameWide, int size, int thickness, int type, int charSet, int edgeSize,
                              int italic) {
  DefaultFontSettings& d = FontModule.Defaults;
  if (type < 0) type = 0;
  // An edge wider than 1 sets the lowest bit of the type: type 2 with edge size 3 is stored as 3,
  // while with edge size 1 it stays 2.
  d.Type = edgeSize > 1 ? (type | 1) : type;
  d.Size = size < 0 ? 16 : size;
  d.Thickness = thickness < 0 ? 6 : thickness;
  d.EdgeSize = edgeSize < 0 ? 1 : edgeSize;
  d.Italic = italic;
  CopyFaceName(d.Face, nameWide);
  if (charSet != d.CharSet) {
    d.CharSet = charSet;
    d.CharSetChanged = 1;
  }
  if (FontModule.Started) return SetupDefaultFont();
  d.FaceSetEarly = d.TypeSetEarly = d.SizeSetEarly = d.ThicknessSetEarly = d.CharSetSetEarly = 1;
  d.EdgeSizeSetEarly = d.ItalicSetEarly = 1;
  return 0;
}

int SetFontCacheCharCount() {
  FontModule.WantedCacheChars = 170;
  return 0;
}

// Copies the count as it is now, so a later change reaches only settings filled after it.
void FillFontCreateSettings(FontCreateSettings* settings) { settings->WantedCacheChars = FontModule.WantedCacheChars; }

int ClipRect(int* rect, const int* bound) {
  // Rectangles are left, top, right, bottom. An inverted one is collapsed to zero size before
  // clamping. With bounds 0, 0, 640, 480 the rectangle -10, 20, 700, 500 becomes 0, 20, 640, 480,
  // and one wholly to the right, 700, 10, 800, 50, becomes 640, 10, 640, 50. The result is 0 even
  // then, so callers must test for an empty rectangle themselves.
  if (rect[2] < rect[0]) rect[2] = rect[0];
  if (rect[3] < rect[1]) rect[3] = rect[1];
  auto clamp = [](int v, int low, int high) { return v < low ? low : (v > high ? high : v); };
  rect[3] = clamp(rect[3], bound[1], bound[3]);
  rect[1] = clamp(rect[1], bound[1], bound[3]);
  rect[2] = clamp(rect[2], bound[0], bound[2]);
  rect[0] = clamp(rect[0], bound[0], bound[2]);
  return 0;
}

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2. The value must fit an int, as the
// conversion is undefined otherwise.
int DoubleToInt(double value) { return static_cast<int>(value); }

}  // namespace ZeDod
