// Offers any bytes as a font file a game brings along (added as a private font, as the start-up
// adds the game's fonts): a damaged file is refused, or its faces are made, measured and their
// glyphs drawn without reading or writing outside their buffers; removed, it is gone.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fonts/Fonts.h"
#include "platform/gdi/Gdi.h"

namespace {

// The family name the file gives its first face (empty when it has none).
std::u16string FamilyOf(const std::string& path) {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    FT_Init_FreeType(&made);
    return made;
  }();
  FT_Face face = nullptr;
  if (library == nullptr || FT_New_Face(library, path.c_str(), 0, &face) != 0) return {};
  std::u16string family;
  if (face->family_name != nullptr) {
    for (const char* c = face->family_name; *c != '\0' && family.size() < LF_FACESIZE - 1; ++c) {
      family.push_back(static_cast<unsigned char>(*c));
    }
  }
  FT_Done_Face(face);
  return family;
}

void Draw(const std::u16string& family) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(24, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, family.c_str());
  if (font != nullptr) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const char16_t text[] = u"Ag\u3042\u6f22";
    SIZE size{};
    GetTextExtentPoint32W(dc, text, 4, &size);
    for (int i = 0; i < 4; ++i) {
      GLYPHMETRICS glyph{};
      const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
      const DWORD need = GetGlyphOutlineW(dc, text[i], GGO_GRAY8_BITMAP, &glyph, 0, nullptr, &identity);
      if (need != GDI_ERROR && need > 0 && need < (1u << 22)) {
        std::vector<std::uint8_t> bitmap(need);
        GetGlyphOutlineW(dc, text[i], GGO_GRAY8_BITMAP, &glyph, need, bitmap.data(), &identity);
      }
    }
    GetKerningPairsW(dc, 0, nullptr);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = "zd_fuzz_font_" + std::to_string(::getpid()) + ".ttf";
  static const std::string path = [] {
    char folder[4096] = {};
    return std::string(getcwd(folder, sizeof folder) != nullptr ? folder : ".") + "/" + name;
  }();
  static const std::u16string widePath(path.begin(), path.end());
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  if (AddFontResourceExW(widePath.c_str(), FR_PRIVATE, nullptr) > 0) {
    const std::u16string family = FamilyOf(path);
    if (!family.empty()) Draw(family);
    RemoveFontResourceExW(widePath.c_str(), FR_PRIVATE, nullptr);
  }
  std::remove(path.c_str());
  return 0;
}
