// The game font's text as FreeType draws it (IPA Gothic, monochrome glyphs, the plain glyphs
// the player draws with font smoothing off): the reference ink of the string-picture run tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace freetype_ink {

inline constexpr const char* kFaceFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// A 640 x 480 mask of inked pixels.
struct Ink {
  std::vector<std::uint8_t> on = std::vector<std::uint8_t>(640 * 480, 0);
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < 640 && y < 480 && on[y * 640 + x] != 0; }
  void Set(int x, int y) {
    if (x >= 0 && y >= 0 && x < 640 && y < 480) on[y * 640 + x] = 1;
  }
};

// FreeType's monochrome glyphs of an ASCII text in the face at `ppem` pixels, laid out from
// (x, top) by their rounded advances, hung from the face's Windows ascent. `advances` gets
// each character's pen position, `width` the whole advance.
inline Ink FreeTypeText(const std::string& text, int ppem, int x, int top, std::vector<int>* pens = nullptr,
                        int* width = nullptr) {
  Ink ink;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  EXPECT_EQ(FT_New_Face(library, kFaceFile, 0, &face), 0);
  if (face == nullptr) return ink;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const int ascent = static_cast<int>(std::lround(os2->usWinAscent * static_cast<double>(ppem) / face->units_per_EM));
  int pen = 0;
  for (char c : text) {
    if (pens != nullptr) pens->push_back(pen);
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
      break;
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row)
      for (unsigned col = 0; col < g->bitmap.width; ++col)
        if (g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col / 8] & (0x80 >> (col % 8)))
          ink.Set(x + pen + g->bitmap_left + static_cast<int>(col), top + ascent - g->bitmap_top + static_cast<int>(row));
    pen += static_cast<int>((g->advance.x + 32) >> 6);
  }
  if (width != nullptr) *width = pen;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ink;
}

}  // namespace freetype_ink
