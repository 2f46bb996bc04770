// Font objects: creation with GDI's metric rules, selection into memory contexts (through the
// GDI stand-in's object-family hook) and the metric queries.
#include <ft2build.h>
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/Utf16.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fonts/FontsInternal.h"
#include "platform/gdi/Gdi.h"

namespace zd_fonts {

namespace {

// The pointer serves only as a lookup key and is not dereferenced, so a handle of any other object
// kind can be passed in and simply yields false.
bool OwnsObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  return State().fonts.count(static_cast<FontObject*>(object)) != 0;
}

FontObject* StockFontLocked();

// Keeps one selection per context in the shared map. Looking up a new context creates an empty
// slot, which counts as having the stock font selected.
HGDIOBJ SelectFont(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject*& slot = State().selected[dc];
  // A caller normally selects the returned handle back when it is done, so a context without a
  // font yields the stock font instead of null.
  FontObject* previous = slot != nullptr ? slot : StockFontLocked();
  slot = static_cast<FontObject*>(object);
  return previous;
}

// Hands back the LOGFONTW stored at creation, so the caller sees the name and height it asked for
// and not the family or strike chosen. A null buffer asks for the size; a buffer that is too small
// gets 0 and is not written.
int GetFontObject(HGDIOBJ object, int size, LPVOID out) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  const auto* font = static_cast<const FontObject*>(object);
  if (out == nullptr) return static_cast<int>(sizeof(LOGFONTW));
  if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
  std::memcpy(out, &font->requested, sizeof(LOGFONTW));
  return static_cast<int>(sizeof(LOGFONTW));
}

// The most faces kept open after their fonts are deleted.
constexpr std::size_t kKeptFaces = 4;

// A face of the file opened anew, or the one a deleted font of that file and face left.
FT_Face TakeFace(const std::string& file, int index) {
  std::vector<Shared::KeptFace>& kept = State().keptFaces;
  // Searches from the newest entry back.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->index == index && it->file == file) {
      FT_Face face = it->face;
      // A reverse iterator's base() points one element past it, so the next one's base() is the
      // matched element itself. Removing the entry gives the face a single owner, the new font;
      // left in the list it could be closed while in use.
      kept.erase(std::next(it).base());
      return face;
    }
  }
  FT_Face face = nullptr;
  return FT_New_Face(State().library, file.c_str(), index, &face) == 0 ? face : nullptr;
}

// Keeps a deleted font's face for the next font of it. Only a face whose every state a new font
// sets again is kept (its size: a scalable face, or a bitmap face with strikes to select).
void KeepFace(FontObject& font) {
  // The font's ownership of the face ends here: the face is either closed or moved to the kept
  // list, and the caller deletes the font without touching it.
  FT_Face face = font.face;
  if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes <= 0) {
    FT_Done_Face(face);
    return;
  }
  std::vector<Shared::KeptFace>& kept = State().keptFaces;
  // The oldest face sits at the front and makes room for the new one. With A, B, C and D kept,
  // adding E closes A and leaves B, C, D and E.
  if (kept.size() == kKeptFaces) {
    FT_Done_Face(kept.front().face);
    kept.erase(kept.begin());
  }
  kept.push_back({font.file, font.faceIndex, face});
}

// Every refusal comes before the first change, so a font that cannot be deleted stays registered
// and usable.
BOOL DeleteFontObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  auto* font = static_cast<FontObject*>(object);
  // The stock font is shared by all contexts and lives on; deleting it reports success without
  // doing anything.
  if (font->stock) return TRUE;
  // A font still selected into a context stays (as on Windows).
  for (const auto& entry : State().selected) {
    if (entry.second == font) return FALSE;
  }
  State().fonts.erase(font);
  // Must run before the delete, because KeepFace reads the file name and face index from the font.
  if (font->face != nullptr) KeepFace(*font);
  delete font;
  return TRUE;
}

// Drops the context's selection. An entry left behind would make DeleteFontObject refuse that
// font, since it scans all selections.
void ForgetContext(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  State().selected.erase(dc);
}

// The hooks are matched by position, so their order must follow the fields of GdiObjectFamily.
const GdiObjectFamily fontFamily = {OwnsObject, SelectFont, GetFontObject, DeleteFontObject, ForgetContext};

// A damaged face (an em of 0 units, absurd metrics) can make a metric infinite, not a number or
// larger than any integer: such a metric reads as 0, a huge one as the largest integer.
std::int64_t RoundToInt(double value) {
  if (!std::isfinite(value)) return 0;
  // Halves round upward, towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
  const double rounded = std::floor(value + 0.5);
  // Slightly below the 64-bit maximum of about 9.22e18, so the casts below stay in range.
  constexpr double kLimit = 9.0e18;
  if (rounded >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (rounded <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(rounded);
}

// GDI's metrics of a face at a LOGFONT height: a positive height is the cell (ascent plus
// descent of the OS/2 Windows metrics), a negative one the em.
void ComputeMetrics(FontObject& font) {
  FT_Face face = font.face;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  TEXTMETRICW& tm = font.metrics;
  // A height of 0 means the default, taken here as a cell of 16 pixels.
  const LONG requested = font.requested.lfHeight == 0 ? 16 : font.requested.lfHeight;
  if (!FT_IS_SCALABLE(face)) {
    // A bitmap face: the strike nearest the height asked for.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
      // The comparison is strict, so of two equally near strikes the first listed wins: asked for
      // 14 with strikes 12 and 16, it stays with 12.
      if (std::abs(face->available_sizes[i].height - std::abs(requested)) <
          std::abs(face->available_sizes[best].height - std::abs(requested))) {
        best = i;
      }
    }
    if (face->num_fixed_sizes > 0) FT_Select_Size(face, best);
    const FT_Size_Metrics& m = face->size->metrics;
    // FreeType's size metrics are in 64ths of a pixel. Adding 63 before the shift rounds up, so
    // 641 (just over 10 pixels) gives 11 and no row is cut off. The descender is negative below
    // the baseline, hence the sign change on the next line.
    tm.tmAscent = static_cast<LONG>((m.ascender + 63) >> 6);
    tm.tmDescent = static_cast<LONG>((-m.descender + 63) >> 6);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(m.y_ppem));
    tm.tmMaxCharWidth = static_cast<LONG>((m.max_advance + 63) >> 6);
    tm.tmAveCharWidth = static_cast<LONG>(m.x_ppem / 2);
    // A scale of 0 marks a face without design-unit scaling; GetKerningPairsW tests for it.
    font.scale = 0;
    return;
  }
  double ascent = face->ascender, descent = -face->descender;
  // FreeType reports an OS/2 version of 0xFFFF when the font has no such table. In that case, or
  // when both Windows values are 0, the face's own ascender and descender stay in use.
  if (os2 != nullptr && os2->version != 0xFFFF && (os2->usWinAscent + os2->usWinDescent) > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  const double units = face->units_per_EM;
  double ppem;
  if (requested > 0) {
    // With 1000 units per em, ascent 900 and descent 300, a height of 20 gives 20 * 1000 / 1200 =
    // 16.67 pixels per em, while a height of -20 gives exactly 20.
    ppem = requested * units / (ascent + descent);
  } else {
    ppem = -static_cast<double>(requested);
  }
  font.scale = ppem / units;
  // At 72 dpi a point equals a pixel, so the em size can be passed directly in 64ths: 16.67
  // becomes 1067. A width of 0 means the same as the height.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(RoundToInt(ppem * 64)), 72, 72);
  tm.tmAscent = static_cast<LONG>(RoundToInt(ascent * font.scale));
  // For a cell height the descent is the remainder, so the sum is exactly what was asked for.
  // Rounding both parts could miss it: 12.5 and 3.5 would become 13 and 4, a cell of 17 instead of
  // 16.
  tm.tmDescent = requested > 0 ? requested - tm.tmAscent : static_cast<LONG>(RoundToInt(descent * font.scale));
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(RoundToInt(ppem)));
  if (hhea != nullptr) {
    // The part of the line gap that the Windows cell has not already used up. With a gap of 300, a
    // Windows cell of 1200 and 1000 from ascender to descender, 100 units remain; with a gap of
    // 200 nothing does. The hhea descender is negative, so subtracting it adds.
    const double gap = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
    tm.tmExternalLeading = std::max<LONG>(0, static_cast<LONG>(RoundToInt(gap * font.scale)));
  }
  const double avg = os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth
                                                                                          : units / 2;
  tm.tmAveCharWidth = static_cast<LONG>(RoundToInt(avg * font.scale));
  // The widest cell of any glyph: the larger of the widest advance and the bounding box, so
  // a caller sizing cells by it never gets a glyph wider than its cell.
  const double widest = std::max<double>(hhea != nullptr ? hhea->advance_Width_Max : 0,
                                         static_cast<double>(face->bbox.xMax - face->bbox.xMin));
  double maxWidth = std::ceil(widest * font.scale);
  // Room for the slant added by LoadGlyph, which shifts a point by about 0.21 of its height; a
  // quarter of the cell covers that.
  if (font.synthItalic) maxWidth += std::ceil(tm.tmHeight * 0.25);
  // Room for the emboldening, a 24th of the em plus one pixel: at 48 pixels per em, 2 + 1 = 3.
  if (font.synthBold) maxWidth += std::ceil(ppem / 24.0) + 1;
  tm.tmMaxCharWidth = static_cast<LONG>(RoundToInt(maxWidth));
}

// Weight, italic and char set echo the request, not the file that was matched. The first character
// comes from the active charmap, so the charmap must be selected before this runs.
void FillTextMetricRest(FontObject& font) {
  TEXTMETRICW& tm = font.metrics;
  tm.tmWeight = font.requested.lfWeight == 0 ? 400 : font.requested.lfWeight;
  tm.tmItalic = font.requested.lfItalic != 0 ? 1 : 0;
  tm.tmCharSet = font.requested.lfCharSet;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmBreakChar = u' ';
  tm.tmDefaultChar = u'?';
  FT_UInt index = 0;
  FT_ULong first = FT_Get_First_Char(font.face, &index);
  // The field holds 16 bits, so a first character above 0xFFFF is clamped and not truncated to an
  // unrelated code.
  tm.tmFirstChar = static_cast<WCHAR>(std::min<FT_ULong>(first, 0xFFFF));
  tm.tmLastChar = 0xFFFF;
  // Bit 0 set means a variable pitch (GDI's inverted naming); 2 vector, 4 TrueType.
  tm.tmPitchAndFamily = static_cast<BYTE>((FT_IS_FIXED_WIDTH(font.face) ? 0 : 1) |
                                          (FT_IS_SCALABLE(font.face) ? 6 : 0));
}

// Created on first use; the caller must hold the lock. No file is opened for it.
FontObject* StockFontLocked() {
  static FontObject* stock = [] {
    auto* font = new FontObject;
    font->stock = true;
    // Registered like any other font, so that OwnsObject recognises the handle when a caller
    // selects it back.
    State().fonts.insert(font);
    return font;
  }();
  return stock;
}

}  // namespace

// Takes no lock itself: the caller must hold it for as long as it uses the result. A non-null
// result has a face, so callers use font->face without testing it.
FontObject* SelectedFont(HDC dc) {
  if (dc == nullptr || !ZdIsLiveGdiContext(dc)) return nullptr;
  auto found = State().selected.find(dc);
  if (found == State().selected.end() || found->second == nullptr) return nullptr;
  return found->second->face != nullptr ? found->second : nullptr;
}

// Looks in the active charmap. A character the font lacks gives 0, the index of the
// missing-character glyph, which loads like any other.
FT_UInt GlyphOfCode(FontObject& font, FT_ULong code) { return FT_Get_Char_Index(font.face, code); }

// Leaves the result in the face's single glyph slot, which the next load overwrites, so callers
// must read the advance or bitmap before loading again.
bool LoadGlyph(FontObject& font, FT_UInt glyph, bool mono) {
  FT_Int32 flags = FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  // The slant can only be applied to an outline, so embedded bitmaps are ruled out for a synthetic
  // italic.
  if (font.synthItalic) flags |= FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(font.face, glyph, flags) != 0) return false;
  FT_GlyphSlot slot = font.face->glyph;
  if (font.synthItalic && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // 16.16 fixed point: 0x366A / 0x10000 is about 0.2126, so a point 100 pixels above the
    // baseline moves 21 to the right and the baseline stays put.
    FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  if (font.synthBold) FT_GlyphSlot_Embolden(slot);
  return true;
}

// The handle is checked against the registered fonts before it is dereferenced; an unknown or
// deleted one gives an empty string.
std::string FontFilePath(HFONT handle) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  auto* font = reinterpret_cast<FontObject*>(handle);
  if (State().fonts.count(font) == 0) return std::string();
  return font->file;
}

// Closes only the faces left by deleted fonts; fonts still alive keep theirs. The cached matches
// and character ranges go too and are worked out again on demand.
void DropKeptFaces() {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  for (const Shared::KeptFace& kept : State().keptFaces) FT_Done_Face(kept.face);
  State().keptFaces.clear();
  State().matches.clear();
  State().unicodeRanges.clear();
}

}  // namespace zd_fonts

using namespace zd_fonts;

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
  if (logFont == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  if (!EnsureLibraries()) return nullptr;
  ZdRegisterGdiObjectFamily(&fontFamily);
  auto* font = new FontObject;
  font->requested = *logFont;
  // Guarantees a terminator even if the caller filled the whole array; the conversion on the next
  // line relies on it.
  font->requested.lfFaceName[LF_FACESIZE - 1] = 0;
  const std::string face = ZdUtf16ToUtf8(font->requested.lfFaceName);
  // Windows makes a font for any name: an unknown face gets the char set's usual face.
  font->family = face.empty() ? std::string() : ResolveFamilyLocked(face);
  if (font->family.empty()) font->family = FallbackFamily(logFont->lfCharSet);
  int index = 0;
  bool bold = false, italic = false;
  const bool wantItalic = logFont->lfItalic != 0;
  // The order matters: MatchFile fills in the file, face index and style flags, and TakeFace then
  // opens that file. On failure the font is not yet registered, so deleting it is enough.
  if (font->family.empty() || !MatchFile(font->family, logFont->lfWeight, wantItalic, font->file, index, bold, italic) ||
      (font->face = TakeFace(font->file, index)) == nullptr) {
    delete font;
    return nullptr;
  }
  font->faceIndex = index;
  // Every later character lookup on this face uses this charmap.
  FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
  // Bold is imitated only when the matched file is not bold itself: weight 700 with a regular file
  // is emboldened, with a bold file it is not.
  font->synthBold = logFont->lfWeight >= 600 && !bold;
  font->synthItalic = wantItalic && !italic && FT_IS_SCALABLE(font->face);
  // Needs both synthetic flags already set, because they widen the maximum character width.
  ComputeMetrics(*font);
  FillTextMetricRest(*font);
  // Registered last, so only fully built fonts are ever recognised as handles.
  State().fonts.insert(font);
  return reinterpret_cast<HFONT>(font);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR faceName) {
  LOGFONTW logFont{};
  logFont.lfHeight = height;
  logFont.lfWidth = width;
  logFont.lfEscapement = escapement;
  logFont.lfOrientation = orientation;
  logFont.lfWeight = weight;
  logFont.lfItalic = static_cast<BYTE>(italic);
  logFont.lfUnderline = static_cast<BYTE>(underline);
  logFont.lfStrikeOut = static_cast<BYTE>(strikeOut);
  logFont.lfCharSet = static_cast<BYTE>(charSet);
  logFont.lfOutPrecision = static_cast<BYTE>(outPrecision);
  logFont.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  logFont.lfQuality = static_cast<BYTE>(quality);
  logFont.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (faceName != nullptr) {
    // Stops one short of the array; the zero-initialised last element remains as terminator. A
    // null name leaves the field empty, which leads to the char set's fallback family.
    for (int i = 0; i < LF_FACESIZE - 1 && faceName[i] != 0; ++i) logFont.lfFaceName[i] = faceName[i];
  }
  return CreateFontIndirectW(&logFont);
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr || metrics == nullptr) return FALSE;
  *metrics = font->metrics;
  return TRUE;
}

// Callers usually call twice: without a buffer to learn the size, then with one. The
// transformation matrix is ignored.
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, LPVOID buffer,
                       const MAT2*) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject* font = SelectedFont(dc);
  const UINT kind = format & ~GGO_GLYPH_INDEX;
  if (font == nullptr || metrics == nullptr ||
      (kind != GGO_METRICS && kind != GGO_BITMAP && kind != GGO_GRAY4_BITMAP && kind != GGO_GRAY8_BITMAP)) {
    return GDI_ERROR;
  }
  const FT_UInt glyph = (format & GGO_GLYPH_INDEX) != 0 ? code : GlyphOfCode(*font, code);
  // A metrics query renders in mono as well, so its black box agrees with the one GGO_BITMAP
  // returns.
  const bool mono = kind == GGO_BITMAP || kind == GGO_METRICS;
  if (!LoadGlyph(*font, glyph, mono)) return GDI_ERROR;
  FT_GlyphSlot slot = font->face->glyph;
  // Needed even for metrics alone, because the black box and origin are taken from the rendered
  // bitmap.
  if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return GDI_ERROR;
  const FT_Bitmap& bitmap = slot->bitmap;
  const bool empty = bitmap.width == 0 || bitmap.rows == 0;
  // A glyph without pixels, such as a space, reports a 1 by 1 box at the origin and returns 0
  // bytes; its advance below is still real.
  metrics->gmBlackBoxX = empty ? 1 : bitmap.width;
  metrics->gmBlackBoxY = empty ? 1 : bitmap.rows;
  metrics->gmptGlyphOrigin.x = empty ? 0 : slot->bitmap_left;
  metrics->gmptGlyphOrigin.y = empty ? 0 : slot->bitmap_top;
  // Advances are in 64ths of a pixel; adding 32 rounds to the nearest, so 480 (7.5 pixels) gives
  // 8.
  metrics->gmCellIncX = static_cast<SHORT>((slot->advance.x + 32) >> 6);
  metrics->gmCellIncY = 0;
  if (kind == GGO_METRICS || empty) return 0;
  const DWORD rowBytes = kind == GGO_BITMAP ? (bitmap.width + 7) / 8 : bitmap.width;
  // GDI rows are padded to 4 bytes. A glyph 10 pixels wide takes 2 bytes a row in mono, padded to
  // 4, and 10 in grey, padded to 12; with 12 rows that makes 48 or 144 bytes.
  const DWORD pitch = (rowBytes + 3) & ~3u;
  const DWORD size = pitch * bitmap.rows;
  if (buffer == nullptr || bufferSize == 0) return size;
  if (bufferSize < size) return GDI_ERROR;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::memset(out, 0, size);
  const int levels = kind == GGO_GRAY4_BITMAP ? 16 : 64;
  for (unsigned y = 0; y < bitmap.rows; ++y) {
    // FreeType's row pitch is its own and signed, so rows are copied one at a time instead of as a
    // block.
    const std::uint8_t* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    std::uint8_t* target = out + static_cast<std::size_t>(y) * pitch;
    if (kind == GGO_BITMAP) {
      std::memcpy(target, row, rowBytes);
    } else {
      // FreeType's 256 levels onto GDI's 17 or 65, rounded.
      for (unsigned x = 0; x < bitmap.width; ++x) target[x] = static_cast<std::uint8_t>((row[x] * levels + 127) / 255);
    }
  }
  return size;
}

// Decodes UTF-16 (a lone surrogate stands for itself).
static std::vector<FT_ULong> CodesOf(LPCWSTR text, int length) {
  std::vector<FT_ULong> codes;
  for (int i = 0; i < length; ++i) {
    FT_ULong unit = text[i];
    // The length test comes before the look at the next unit, so a high surrogate at the end of
    // the text does not read past it.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half supplies 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((unit & 0x3FF) << 10) + (text[i + 1] & 0x3FF);
      ++i;
    }
    codes.push_back(unit);
  }
  return codes;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
  LONG width = 0;
  for (FT_ULong code : CodesOf(text, length)) {
    // Each advance is rounded before it is added, so the sum matches glyphs placed at whole
    // pixels. A glyph that fails to load adds nothing, and kerning is not applied.
    if (LoadGlyph(*font, GlyphOfCode(*font, code), true)) width += static_cast<LONG>((font->face->glyph->advance.x + 32) >> 6);
  }
  size->cx = width;
  size->cy = font->metrics.tmHeight;
  return TRUE;
}

// Yields one glyph per decoded character, so a surrogate pair fills one entry. The width covers
// the whole text even when the glyph array is shorter.
DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results, DWORD) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr || text == nullptr || count <= 0) return 0;
  LONG width = 0;
  UINT written = 0;
  for (FT_ULong code : CodesOf(text, count)) {
    const FT_UInt glyph = GlyphOfCode(*font, code);
    if (results != nullptr && results->lpGlyphs != nullptr && written < results->nGlyphs) {
      results->lpGlyphs[written] = static_cast<WCHAR>(glyph);
    }
    ++written;
    if (LoadGlyph(*font, glyph, true)) width += static_cast<LONG>((font->face->glyph->advance.x + 32) >> 6);
  }
  // Tells the caller how many entries apply: five characters with room for three give 3.
  if (results != nullptr) results->nGlyphs = std::min(written, results->nGlyphs);
  // Width in the low word, height in the high word: 100 by 20 gives 0x00140064.
  return static_cast<DWORD>(width & 0xFFFF) | (static_cast<DWORD>(font->metrics.tmHeight & 0xFFFF) << 16);
}

DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr) return 0;
  const FT_Encoding encoding = font->face->charmap != nullptr ? font->face->charmap->encoding : FT_ENCODING_NONE;
  // Walking a charmap is slow, so the result is kept per file, face index and encoding; the font's
  // size plays no part. Only the call that inserts the entry fills it.
  auto [known, fresh] = State().unicodeRanges.try_emplace({font->file, font->faceIndex, encoding});
  std::vector<WCRANGE>& ranges = known->second.ranges;
  DWORD& total = known->second.total;
  if (fresh) {
    FT_UInt index = 0;
    // FreeType signals the end with glyph index 0. Codes above 0xFFFF do not fit a WCRANGE and end
    // the walk, which runs in ascending order.
    for (FT_ULong code = FT_Get_First_Char(font->face, &index); index != 0 && code <= 0xFFFF;
         code = FT_Get_Next_Char(font->face, code, &index)) {
      // Extends the last run when the code follows it directly: 65, 66, 67 and 97 become a run of
      // 3 from 65 and a run of 1 from 97. The limit keeps the 16-bit count from wrapping to 0.
      if (!ranges.empty() && ranges.back().wcLow + ranges.back().cGlyphs == code && ranges.back().cGlyphs < 0xFFFF) {
        ++ranges.back().cGlyphs;
      } else {
        ranges.push_back({static_cast<WCHAR>(code), 1});
      }
      ++total;
    }
  }
  const DWORD bytes = static_cast<DWORD>(offsetof(GLYPHSET, ranges) + std::max<std::size_t>(ranges.size(), 1) * sizeof(WCRANGE));
  // The second call has no size argument, so the caller must supply a buffer of at least the bytes
  // returned here.
  if (glyphSet == nullptr) return bytes;
  glyphSet->cbThis = bytes;
  glyphSet->flAccel = 0;
  glyphSet->cGlyphsSupported = total;
  glyphSet->cRanges = static_cast<DWORD>(ranges.size());
  std::memcpy(glyphSet->ranges, ranges.data(), ranges.size() * sizeof(WCRANGE));
  return bytes;
}

DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  FontObject* font = SelectedFont(dc);
  if (font == nullptr) return 0;
  FT_ULong length = 0;
  // The first load, without a buffer, only fetches the table's length. Fewer than 4 bytes cannot
  // hold the version and subtable count.
  if (FT_Load_Sfnt_Table(font->face, FT_MAKE_TAG('k', 'e', 'r', 'n'), 0, nullptr, &length) != 0 || length < 4) return 0;
  std::vector<std::uint8_t> table(length);
  if (FT_Load_Sfnt_Table(font->face, FT_MAKE_TAG('k', 'e', 'r', 'n'), 0, table.data(), &length) != 0) return 0;
  // Reads a big-endian value without a bounds check; each use must first make sure that two bytes
  // remain.
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(table[at] << 8 | table[at + 1]); };
  // The first character of each glyph, for turning glyph pairs into character pairs.
  std::map<FT_UInt, FT_ULong> charOf;
  FT_UInt index = 0;
  for (FT_ULong code = FT_Get_First_Char(font->face, &index); index != 0 && code <= 0xFFFF;
       code = FT_Get_Next_Char(font->face, code, &index)) {
    // emplace keeps the existing entry, so a glyph shared by several characters maps to the lowest
    // code.
    charOf.emplace(index, code);
  }
  std::vector<KERNINGPAIR> found;
  if (u16(0) == 0) {  // the Windows layout; Apple's version 1 tables are not read
    const unsigned tables = u16(2);
    std::size_t at = 4;
    for (unsigned t = 0; t < tables && at + 6 <= length; ++t) {
      const unsigned subLength = u16(at + 2), coverage = u16(at + 4);
      // The end is held to the real table size, whatever length the subtable claims. A length
      // below its own 6-byte header counts as 6, so the loop moves on each time.
      const std::size_t end = std::min<std::size_t>(at + std::max(subLength, 6u), length);
      // Format 0, horizontal, not minimum values, not cross-stream.
      if ((coverage >> 8) == 0 && (coverage & 0x7) == 1 && at + 14 <= end) {
        const unsigned n = u16(at + 6);
        for (unsigned i = 0; i < n; ++i) {
          // Pairs start 14 bytes into the subtable, 6 bytes each: left glyph, right glyph and a
          // signed value in font units.
          const std::size_t p = at + 14 + static_cast<std::size_t>(i) * 6;
          // The stated pair count may exceed the data present.
          if (p + 6 > end) break;
          auto left = charOf.find(u16(p)), right = charOf.find(u16(p + 2));
          if (left == charOf.end() || right == charOf.end()) continue;
          const auto value = static_cast<std::int16_t>(u16(p + 4));
          const int amount = font->scale > 0 ? static_cast<int>(RoundToInt(value * font->scale)) : 0;
          // Pairs that round to nothing are left out: at a scale of 1/60, -80 units become -1
          // pixel, while -20 become 0.
          if (amount == 0) continue;
          found.push_back({static_cast<WORD>(left->second), static_cast<WORD>(right->second), amount});
        }
      }
      at += std::max(subLength, 6u);
    }
  }
  // The count is taken after filtering, so it equals the number of pairs a second call can write.
  if (pairs == nullptr) return static_cast<DWORD>(found.size());
  const DWORD written = std::min<DWORD>(count, static_cast<DWORD>(found.size()));
  std::copy_n(found.begin(), written, pairs);
  return written;
}

// Text colours and modes: glyphs are rendered as coverage, so only the call shapes matter.
COLORREF SetTextColor(HDC, COLORREF) { return 0; }
COLORREF SetBkColor(HDC, COLORREF) { return 0xFFFFFF; }
int SetBkMode(HDC, int) { return OPAQUE; }

int EnumFontFamiliesExW(HDC, LOGFONTW* logFont, FONTENUMPROCW callback, LPARAM param, DWORD) {
  if (logFont == nullptr || callback == nullptr) return 0;
  // Names are copied but families only pointed to, so the Family objects must stay in place until
  // the loop below ends. The lock covers just this gathering and is not held by this function
  // while the callbacks run.
  std::vector<std::pair<std::string, const Family*>> entries;
  {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    if (!EnsureLibraries()) return 0;
    for (const Family& family : Families()) entries.emplace_back(family.name, &family);
    for (auto& alias : AliasEntries()) entries.push_back(alias);
  }
  WCHAR wanted[LF_FACESIZE] = {};
  std::memcpy(wanted, logFont->lfFaceName, sizeof wanted);
  wanted[LF_FACESIZE - 1] = 0;
  const std::string wantedName = ZdUtf16ToUtf8(wanted);
  const BYTE charSet = logFont->lfCharSet;
  // The char set becomes a language the family must list. DEFAULT_CHARSET sets no filter, and any
  // char set not named here asks for English.
  const char* lang = charSet == SHIFTJIS_CHARSET     ? "ja"
                     : charSet == HANGEUL_CHARSET     ? "ko"
                     : charSet == GB2312_CHARSET      ? "zh-cn"
                     : charSet == CHINESEBIG5_CHARSET ? "zh-tw"
                     : charSet == DEFAULT_CHARSET     ? nullptr
                                                      : "en";
  // Stays 1 when no family matches and the callback is never called.
  int result = 1;
  for (const auto& [name, family] : entries) {
    if (!wantedName.empty() && !ZdNamesEqualIgnoringCase(name, wantedName)) continue;
    const auto& langs = family->langs;
    if (lang != nullptr && std::find(langs.begin(), langs.end(), lang) == langs.end()) continue;
    const bool japanese = std::find(langs.begin(), langs.end(), "ja") != langs.end();
    ENUMLOGFONTEXW record{};
    const std::u16string wide = ZdUtf8ToUtf16(name);
    for (std::size_t i = 0; i < wide.size() && i < LF_FACESIZE - 1; ++i) record.elfLogFont.lfFaceName[i] = wide[i];
    for (std::size_t i = 0; i < wide.size() && i < LF_FULLFACESIZE - 1; ++i) record.elfFullName[i] = wide[i];
    // Without a filter, a family that lists Japanese reports SHIFTJIS_CHARSET and any other
    // ANSI_CHARSET.
    const BYTE reported = lang != nullptr ? charSet : (japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET);
    record.elfLogFont.lfCharSet = reported;
    const std::u16string script = reported == SHIFTJIS_CHARSET ? u"日本語" : u"Western";
    std::copy(script.begin(), script.end(), record.elfScript);
    NEWTEXTMETRICEXW metrics{};
    // Only the char set is filled in; the other metrics reach the callback as 0.
    metrics.ntmTm.tm.tmCharSet = reported;
    result = callback(&record.elfLogFont, &metrics.ntmTm.tm, TRUETYPE_FONTTYPE, param);
    // A callback returning 0 ends the enumeration, and that 0 is passed on to the caller.
    if (result == 0) break;
  }
  return result;
}
