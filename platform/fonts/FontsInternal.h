// What the font stand-in's files share: the libraries, the face list and the font objects.
// Everything here is used with State().lock held: FreeType faces and fontconfig are not
// safe to touch from two threads at once, and fonts are made on the loader threads too.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/fonts/Fonts.h"

namespace zd_fonts {

struct Family {
  std::string name;
  std::vector<std::string> langs;  // of "ja", "ko", "zh-cn", "zh-tw", "en"
};

struct FontObject {
  LOGFONTW requested{};
  std::string family;
  std::string file;
  FT_Face face = nullptr;
  int faceIndex = 0;
  bool synthBold = false;
  bool synthItalic = false;
  double scale = 0;  // pixels per font unit
  TEXTMETRICW metrics{};
  bool stock = false;
};

struct Shared {
  std::recursive_mutex lock;
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  std::vector<Family> families;
  bool familiesValid = false;
  std::vector<std::string> privateFiles;
  std::set<FontObject*> fonts;
  std::map<HDC, FontObject*> selected;
  // Faces of the fonts deleted last, kept open for the next font of the same file and face:
  // opening a face reads its tables again (milliseconds for a large face), and a game's start
  // makes, measures and deletes fonts of one face in a row. Dropped when the private fonts
  // change.
  struct KeptFace {
    std::string file;
    int index = 0;
    FT_Face face = nullptr;
  };
  std::vector<KeptFace> keptFaces;
  // fontconfig's answers to the file look-ups (family, bold, italic) since the font files last
  // changed: a game's start asks for one family for every font it makes, and each answer costs
  // milliseconds of substitution and matching. Forgotten with the kept faces.
  struct Match {
    bool found = false;
    std::string file;
    int index = 0;
    bool bold = false, italic = false;
  };
  std::map<std::tuple<std::string, bool, bool>, Match> matches;
  // The Unicode ranges of a face's character map (file, face, map's encoding), as
  // GetFontUnicodeRanges walks them: the library asks twice for every font it makes (the size,
  // then the ranges), and a CJK face's map has tens of thousands of characters. Forgotten with
  // the kept faces.
  struct Ranges {
    std::vector<WCRANGE> ranges;
    DWORD total = 0;
  };
  std::map<std::tuple<std::string, int, FT_Encoding>, Ranges> unicodeRanges;
};

// Forgets the kept faces and the file look-ups' answers (the set of font files changed).
void DropKeptFaces();

Shared& State();
bool EnsureLibraries();
const std::vector<Family>& Families();
const Family* FindFamily(const std::string& name);
// The alias names whose family is installed, with that family.
std::vector<std::pair<std::string, const Family*>> AliasEntries();
std::string ResolveFamilyLocked(const std::string& name);
std::string FallbackFamily(BYTE charSet);
bool MatchFile(const std::string& family, int weight, bool italic, std::string& file, int& index, bool& isBold,
               bool& isItalic);
// The font selected into a context (the stock font when none was), or null for no context.
FontObject* SelectedFont(HDC dc);
// Loads a glyph of the selected size with the font's synthetic bold and slant applied.
bool LoadGlyph(FontObject& font, FT_UInt glyph, bool mono);
// The glyph of a character, 0 when the face has none.
FT_UInt GlyphOfCode(FontObject& font, FT_ULong code);

}  // namespace zd_fonts
