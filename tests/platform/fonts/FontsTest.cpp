// The font stand-in against the outside references: fc-match with our alias file for face
// names, FreeType's own rendering for glyph bitmaps, hb-shape for variation sequences.
#include "platform/fonts/Fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Utf16.h"
#include "platform/fonts/FontsInternal.h"
#include "platform/gdi/Gdi.h"

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// fc-match's answer for a name when the system configuration has our alias file added.
std::string FcMatchFamily(const std::string& name) {
  const std::string dir = testing::TempDir();
  std::ofstream(dir + "/aliases.conf") << zd_fonts::AliasConfigXml();
  std::ofstream(dir + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><include>/etc/fonts/fonts.conf</include>"
                                     << "<include>" << dir << "/aliases.conf</include></fontconfig>\n";
  std::string family = RunCommand("FONTCONFIG_FILE=" + dir + "/fonts.conf fc-match -f '%{family[0]}' '" + name + "'");
  return family;
}

struct Context {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = nullptr;
  HGDIOBJ old = nullptr;
  Context(int height, const char16_t* face, int weight = 400, bool italic = false, BYTE charSet = SHIFTJIS_CHARSET) {
    font = CreateFontW(height, 0, 0, 0, weight, italic, 0, 0, charSet, 0, 0, 0, 0, face);
    if (font != nullptr) old = SelectObject(dc, font);
  }
  ~Context() {
    if (old != nullptr) SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
  }
};

// First in the program, so that its calls meet the load still running. The load begun ahead
// is the one the first calls get, from whichever thread they come, and a second beginning
// changes nothing: the names resolve as fc-match resolves them.
TEST(FontFaces, ALoadBegunAheadServesTheFirstCallsOfEveryThread) {
  zd_fonts::BeginLoadingFontConfig();
  zd_fonts::BeginLoadingFontConfig();
  const char* names[] = {"MS Gothic", "Arial", "Consolas"};
  std::string resolved[3];
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] { resolved[i] = zd_fonts::ResolveFaceFamily(ZdUtf8ToUtf16(names[i])); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_FALSE(resolved[i].empty());
    EXPECT_EQ(resolved[i], FcMatchFamily(names[i]));
  }
  zd_fonts::BeginLoadingFontConfig();
  EXPECT_EQ(zd_fonts::ResolveFaceFamily(u"MS Gothic"), "IPAGothic");
}

TEST(FontFaces, WindowsNamesResolveAsFcMatchDoesWithTheAliasFile) {
  for (const char* name : {"MS Gothic", "Yu Gothic UI", "ＭＳ ゴシック", "メイリオ", "Arial", "Times New Roman", "Tahoma"}) {
    SCOPED_TRACE(name);
    const std::string ours = zd_fonts::ResolveFaceFamily(ZdUtf8ToUtf16(name));
    EXPECT_FALSE(ours.empty());
    EXPECT_EQ(ours, FcMatchFamily(name));
  }
  EXPECT_EQ(zd_fonts::ResolveFaceFamily(u"MS Gothic"), "IPAGothic");
  EXPECT_EQ(zd_fonts::ResolveFaceFamily(u"Yu Gothic UI"), "IPAGothic");
  EXPECT_EQ(zd_fonts::ResolveFaceFamily(u"No Such Face Anywhere"), "");
}

int CountFaces(const char16_t* face, BYTE charSet) {
  LOGFONTW logFont{};
  logFont.lfCharSet = charSet;
  for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) logFont.lfFaceName[i] = face[i];
  int count = 0;
  EnumFontFamiliesExW(nullptr, &logFont,
                      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM param) {
                        ++*reinterpret_cast<int*>(param);
                        return 1;
                      },
                      reinterpret_cast<LPARAM>(&count), 0);
  return count;
}

TEST(FontFaces, AliasedNamesExistInTheirCharSetsAndUnknownNamesDoNot) {
  struct Case {
    const char16_t* face;
    BYTE charSet;
    bool exists;
  } cases[] = {
      {u"MS Gothic", SHIFTJIS_CHARSET, true},   {u"ＭＳ ゴシック", DEFAULT_CHARSET, true},
      {u"Yu Gothic UI", SHIFTJIS_CHARSET, true}, {u"DejaVu Sans", ANSI_CHARSET, true},
      {u"DejaVu Sans", SHIFTJIS_CHARSET, false}, {u"No Such Face Anywhere", DEFAULT_CHARSET, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ZdUtf16ToUtf8(c.face));
    EXPECT_EQ(CountFaces(c.face, c.charSet) > 0, c.exists);
  }
}

TEST(FontObjects, GetObjectGivesTheRequestedNameAndMetricsFollowTheFace) {
  Context c(16, u"MS Gothic");
  ASSERT_NE(c.font, nullptr);
  ASSERT_NE(c.old, nullptr);
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(c.font, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(std::u16string(back.lfFaceName), u"MS Gothic");
  EXPECT_EQ(back.lfHeight, 16);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  // Hand computation from the face's own OS/2 table: ascent = winAscent x 16 / (winAscent + winDescent).
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, zd_fonts::FontFilePath(c.font).c_str(), 0, &face), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const double cell = os2->usWinAscent + os2->usWinDescent;
  EXPECT_EQ(tm.tmAscent, static_cast<LONG>(std::floor(os2->usWinAscent * 16.0 / cell + 0.5)));
  EXPECT_EQ(tm.tmInternalLeading, 16 - static_cast<LONG>(std::floor(16.0 * face->units_per_EM / cell + 0.5)));
  // No glyph of the face is wider than tmMaxCharWidth, in advance or in ink.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::floor(16.0 * face->units_per_EM / cell * 64 + 0.5)), 72, 72);
  for (char32_t code : {U'W', U'M', U'あ', U'鬱', U'＠', U'漢'}) {
    GLYPHMETRICS gm{};
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    ASSERT_NE(GetGlyphOutlineW(c.dc, code, GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_LE(gm.gmCellIncX, tm.tmMaxCharWidth);
    EXPECT_LE(static_cast<LONG>(gm.gmBlackBoxX), tm.tmMaxCharWidth);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// A face's Unicode ranges, as its character map lists them: for fonts of two faces in turn
// (each face's answer is kept after its first font), compared with FreeType's own walk of the
// file's map.
TEST(FontObjects, UnicodeRangesAreEachFacesOwnCharacterMap) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (int round = 0; round < 2; ++round) {
    for (const char16_t* name : {u"MS Gothic", u"Arial"}) {
      SCOPED_TRACE(ZdUtf16ToUtf8(name) + " round " + std::to_string(round));
      Context c(16 + round, name);
      ASSERT_NE(c.old, nullptr);
      const DWORD bytes = GetFontUnicodeRanges(c.dc, nullptr);
      ASSERT_GE(bytes, sizeof(GLYPHSET));
      std::vector<std::uint8_t> buffer(bytes);
      auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
      ASSERT_EQ(GetFontUnicodeRanges(c.dc, set), bytes);
      FT_Face face;
      ASSERT_EQ(FT_New_Face(library, zd_fonts::FontFilePath(c.font).c_str(), 0, &face), 0);
      std::vector<std::pair<unsigned, unsigned>> expected;
      DWORD total = 0;
      FT_UInt index = 0;
      for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0 && code <= 0xFFFF;
           code = FT_Get_Next_Char(face, code, &index), ++total) {
        if (!expected.empty() && expected.back().first + expected.back().second == code) {
          ++expected.back().second;
        } else {
          expected.emplace_back(static_cast<unsigned>(code), 1u);
        }
      }
      FT_Done_Face(face);
      EXPECT_EQ(set->cGlyphsSupported, total);
      ASSERT_EQ(set->cRanges, expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(set->ranges[i].wcLow, expected[i].first);
        EXPECT_EQ(set->ranges[i].cGlyphs, expected[i].second);
      }
    }
  }
  FT_Done_FreeType(library);
}

// GGO bitmaps against FreeType's own rendering of the same glyph at the same size: 1-bit rows
// unchanged but padded to 4 bytes; grey levels scaled onto 0..16 and 0..64.
TEST(FontObjects, GlyphBitmapsAreFreeTypesRenderingPaddedToFourBytes) {
  Context c(24, u"MS Gothic");
  ASSERT_NE(c.font, nullptr);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, zd_fonts::FontFilePath(c.font).c_str(), 0, &face), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const double ppem = 24.0 * face->units_per_EM / (os2->usWinAscent + os2->usWinDescent);
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::floor(ppem * 64 + 0.5)), 72, 72);
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  struct Format {
    UINT format;
    int top;
  } formats[] = {{GGO_BITMAP, 1}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
  for (char32_t code : {U'あ', U'A', U'g', U'漢'}) {
    for (const Format& f : formats) {
      SCOPED_TRACE(testing::Message() << "code " << static_cast<unsigned>(code) << " format " << f.format);
      const bool mono = f.format == GGO_BITMAP;
      ASSERT_EQ(FT_Load_Char(face, code, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL), 0);
      ASSERT_EQ(FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL), 0);
      const FT_Bitmap& ref = face->glyph->bitmap;
      GLYPHMETRICS gm{};
      const DWORD size = GetGlyphOutlineW(c.dc, code, f.format, &gm, 0, nullptr, &identity);
      const unsigned rowBytes = mono ? (ref.width + 7) / 8 : ref.width;
      const unsigned pitch = (rowBytes + 3) / 4 * 4;
      ASSERT_EQ(size, pitch * ref.rows);
      EXPECT_EQ(gm.gmBlackBoxX, ref.width);
      EXPECT_EQ(gm.gmBlackBoxY, ref.rows);
      EXPECT_EQ(gm.gmptGlyphOrigin.x, face->glyph->bitmap_left);
      EXPECT_EQ(gm.gmptGlyphOrigin.y, face->glyph->bitmap_top);
      EXPECT_EQ(gm.gmCellIncX, (face->glyph->advance.x + 32) >> 6);
      std::vector<std::uint8_t> bits(size);
      ASSERT_EQ(GetGlyphOutlineW(c.dc, code, f.format, &gm, size, bits.data(), &identity), size);
      int top = 0;
      for (unsigned y = 0; y < ref.rows; ++y) {
        for (unsigned x = 0; x < rowBytes; ++x) {
          const int want = ref.buffer[y * ref.pitch + x];
          const int got = bits[y * pitch + x];
          top = std::max(top, got);
          if (mono) {
            ASSERT_EQ(got, want);
          } else {
            ASSERT_EQ(got == 0, want * f.top < 128) << x << "," << y;
            ASSERT_NEAR(got, want * f.top / 255.0, 0.5 + 1e-9);
          }
        }
        for (unsigned x = rowBytes; x < pitch; ++x) ASSERT_EQ(bits[y * pitch + x], 0);
      }
      if (!mono) {
        EXPECT_EQ(top, f.top);
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// A deleted font's face is kept for the next font of the same file and face: fonts of two
// faces (two files) and several heights, each made right after the last was deleted, have
// the metrics and glyph bitmaps of the same fonts made with nothing kept.
TEST(FontObjects, AFaceKeptFromADeletedFontServesTheNextAsAFreshOne) {
  struct Shot {
    std::string file;
    std::vector<LONG> metrics;
    std::vector<std::uint8_t> bits;
    bool operator==(const Shot&) const = default;
  };
  auto shoot = [](int height, const char16_t* face) {
    Shot shot;
    Context c(height, face);
    EXPECT_NE(c.font, nullptr);
    if (c.font == nullptr) return shot;
    shot.file = zd_fonts::FontFilePath(c.font);
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(c.dc, &tm));
    shot.metrics = {tm.tmHeight, tm.tmAscent, tm.tmDescent, tm.tmInternalLeading, tm.tmExternalLeading,
                    tm.tmAveCharWidth, tm.tmMaxCharWidth, tm.tmPitchAndFamily};
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (char32_t code : {U'A', U'g', U'あ'}) {
      GLYPHMETRICS gm{};
      const DWORD size = GetGlyphOutlineW(c.dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
      if (size == GDI_ERROR) continue;
      std::vector<std::uint8_t> bits(size);
      if (size != 0) {
        EXPECT_EQ(GetGlyphOutlineW(c.dc, code, GGO_GRAY8_BITMAP, &gm, size, bits.data(), &identity), size);
      }
      shot.metrics.insert(shot.metrics.end(), {static_cast<LONG>(gm.gmBlackBoxX), static_cast<LONG>(gm.gmBlackBoxY),
                                               gm.gmptGlyphOrigin.x, gm.gmptGlyphOrigin.y, gm.gmCellIncX});
      shot.bits.insert(shot.bits.end(), bits.begin(), bits.end());
    }
    return shot;
  };
  struct Made {
    int height;
    const char16_t* face;
  } const sequence[] = {{16, u"MS Gothic"}, {40, u"MS Gothic"}, {-24, u"Arial"},
                        {12, u"MS Gothic"}, {40, u"Arial"},     {-24, u"Arial"}};
  std::vector<Shot> fresh;
  for (const Made& m : sequence) {
    zd_fonts::DropKeptFaces();
    fresh.push_back(shoot(m.height, m.face));
  }
  EXPECT_NE(fresh[0].file, fresh[2].file) << "the two faces should come from two files";
  zd_fonts::DropKeptFaces();
  for (std::size_t i = 0; i < std::size(sequence); ++i) {
    SCOPED_TRACE(testing::Message() << sequence[i].height << " " << (sequence[i].face[3] == u'G' ? "Gothic" : "Arial"));
    EXPECT_TRUE(shoot(sequence[i].height, sequence[i].face) == fresh[i]);
  }
}

TEST(FontObjects, KerningPairsComeFromTheKernTableOnly) {
  // IPA Gothic has no 'kern' table; Liberation Sans 2 and DejaVu Sans carry theirs in GPOS.
  for (const char16_t* face : {u"MS Gothic", u"Arial"}) {
    Context c(16, face, 400, false, ANSI_CHARSET);
    ASSERT_NE(c.font, nullptr);
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face ftFace;
    ASSERT_EQ(FT_New_Face(library, zd_fonts::FontFilePath(c.font).c_str(), 0, &ftFace), 0);
    FT_ULong length = 0;
    const bool hasKern = FT_Load_Sfnt_Table(ftFace, FT_MAKE_TAG('k', 'e', 'r', 'n'), 0, nullptr, &length) == 0;
    const DWORD count = GetKerningPairsW(c.dc, 0, nullptr);
    if (!hasKern) {
      EXPECT_EQ(count, 0u);
    }
    std::vector<KERNINGPAIR> pairs(count + 1);
    EXPECT_EQ(GetKerningPairsW(c.dc, count, pairs.data()), count);
    FT_Done_Face(ftFace);
    FT_Done_FreeType(library);
  }
}

// The first glyph hb-shape gives for a text in a font file.
int HbShapeFirstGlyph(const std::string& file, const std::string& utf8) {
  const std::string textFile = testing::TempDir() + "/shape.txt";
  std::ofstream(textFile) << utf8;
  const std::string out =
      RunCommand("hb-shape --no-glyph-names --no-positions --no-clusters --text-file=" + textFile + " " + file);
  return out.find('[') == std::string::npos ? -1 : std::stoi(out.substr(out.find('[') + 1));
}

TEST(FontShaping, AVariationSequenceGivesTheGlyphHbShapeGives) {
  const std::string file = "/usr/share/fonts/truetype/ipamj/ipamjm.ttf";
  if (access(file.c_str(), R_OK) != 0) GTEST_SKIP() << "fonts-ipamj-mincho is not installed";
  Context c(32, u"IPAmjMincho");
  ASSERT_NE(c.font, nullptr);
  char* chosen = realpath(zd_fonts::FontFilePath(c.font).c_str(), nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::string(chosen), file);
  free(chosen);
  // U+E0102 names a glyph of its own in this face, so the selector is seen to be honoured.
  for (char16_t selector : {u'\xDD00', u'\xDD02'}) {
    const char16_t text[] = {0x845B, 0xDB40, selector, 0};
    const int expected = HbShapeFirstGlyph(file, ZdUtf16ToUtf8(text));
    ASSERT_GE(expected, 0) << "hb-shape (libharfbuzz-bin) is needed";
    SCRIPT_ITEM items[3];
    int itemCount = 0;
    ASSERT_EQ(ScriptItemize(text, 3, 2, nullptr, nullptr, items, &itemCount), 0);
    ASSERT_EQ(itemCount, 1);
    WORD glyphs[22], clusters[3];
    SCRIPT_VISATTR attributes[22];
    SCRIPT_CACHE cache = nullptr;
    int glyphCount = 0;
    ASSERT_EQ(ScriptShape(c.dc, &cache, text, 3, 22, &items[0].a, glyphs, clusters, attributes, &glyphCount), 0);
    ASSERT_GE(glyphCount, 1);
    EXPECT_EQ(glyphs[0], expected);
    ScriptFreeCache(&cache);
  }
  EXPECT_NE(HbShapeFirstGlyph(file, "\u845B"), HbShapeFirstGlyph(file, ZdUtf16ToUtf8(u"\u845B\U000E0102")));
}

TEST(FontObjects, PrivateFontFilesAreAddedAndRemovedOnce) {
  EXPECT_EQ(AddFontResourceExW(u"/no/such/font.ttf", FR_PRIVATE, nullptr), 0);
  const std::u16string file = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  EXPECT_EQ(AddFontResourceExW(file.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_TRUE(RemoveFontResourceExW(file.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(RemoveFontResourceExW(file.c_str(), FR_PRIVATE, nullptr));
}

// A copy of a font whose names of one id (2, the subfamily or style, unless said) all begin
// with the character given: the name table's records of that id, UTF-16 on the Windows and
// Unicode platforms and one byte per character on the Macintosh one.
std::string FontWithNamesStart(const std::string& from, char16_t first, unsigned nameId = 2) {
  std::ifstream in(from, std::ios::binary);
  std::vector<unsigned char> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(font.at(at) << 8 | font.at(at + 1)); };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  std::size_t names = 0;
  for (unsigned t = 0; t < u16(4); ++t) {
    if (std::memcmp(&font.at(12 + 16 * t), "name", 4) == 0) names = u32(12 + 16 * t + 8);
  }
  if (names == 0) return {};
  const std::size_t strings = names + u16(names + 4);
  int patched = 0;
  for (unsigned r = 0; r < u16(names + 2); ++r) {
    const std::size_t record = names + 6 + 12 * r;
    if (u16(record + 6) != nameId || u16(record + 8) == 0) continue;
    const std::size_t at = strings + u16(record + 10);
    if (u16(record) == 1) {
      font.at(at) = static_cast<unsigned char>(first);
    } else {
      font.at(at) = static_cast<unsigned char>(first >> 8);
      font.at(at + 1) = static_cast<unsigned char>(first);
    }
    ++patched;
  }
  if (patched == 0) return {};
  const std::string path = testing::TempDir() + "/name" + std::to_string(nameId) + "_" + std::to_string(first) + "_" +
                           std::to_string(getpid()) + ".ttf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(font.data()),
                                              static_cast<std::streamsize>(font.size()));
  return path;
}

// fontconfig strips blanks before a style name with an overlapping copy (an error under the
// address checker, and the name's end comes out doubled): a font whose style name begins with
// a blank is refused as damaged; one that begins with anything else is taken.
TEST(FontObjects, PrivateFontsWhoseStyleNameBeginsWithABlankAreRefused) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  struct Case {
    char16_t first;
    int faces;
  };
  for (const Case& c : {Case{u' ', 0}, Case{u'\t', 0}, Case{u'\f', 0}, Case{u'\r', 0}, Case{u'X', 1}}) {
    SCOPED_TRACE(static_cast<int>(c.first));
    const std::string path = FontWithNamesStart(dejavu, c.first);
    ASSERT_FALSE(path.empty());
    const std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), c.faces);
    EXPECT_EQ(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), c.faces == 1 ? TRUE : FALSE);
    std::remove(path.c_str());
  }
}

// A file look-up's answer is kept until the font files change: a private font of a family
// the system lacks answers the next look-up of that family, and its removal gives the first
// answer back.
TEST(FontFaces, FileLookUpsFollowThePrivateFonts) {
  const std::string system = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string copy = FontWithNamesStart(system, u'X', 1);  // family "XejaVu Sans"
  ASSERT_FALSE(copy.empty());
  for (std::size_t twice; (twice = copy.find("//")) != std::string::npos;) copy.erase(twice, 1);  // as fontconfig has it
  const std::u16string wide = ZdUtf8ToUtf16(copy);
  struct Answer {
    bool found = false;
    std::string file;
  };
  const auto lookUp = [] {
    std::lock_guard<std::recursive_mutex> guard(zd_fonts::State().lock);
    Answer answer;
    int index = 0;
    bool bold = false, italic = false;
    if (zd_fonts::EnsureLibraries())
      answer.found = zd_fonts::MatchFile("XejaVu Sans", 400, false, answer.file, index, bold, italic);
    return answer;
  };
  const Answer before = lookUp();
  ASSERT_TRUE(before.found);
  EXPECT_NE(before.file, copy);
  EXPECT_EQ(lookUp().file, before.file);  // asked again, before any change
  ASSERT_EQ(AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(lookUp().file, copy);
  EXPECT_TRUE(RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr));
  EXPECT_EQ(lookUp().file, before.file);
  std::remove(copy.c_str());
}

TEST(FontObjects, QueriesWithoutASelectedFontFail) {
  HDC dc = CreateCompatibleDC(nullptr);
  TEXTMETRICW tm{};
  GLYPHMETRICS gm{};
  EXPECT_FALSE(GetTextMetricsW(dc, &tm));
  EXPECT_EQ(GetGlyphOutlineW(dc, 'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_EQ(GetKerningPairsW(dc, 0, nullptr), 0u);
  DeleteDC(dc);
  EXPECT_FALSE(GetTextMetricsW(dc, &tm));
  // A font still selected is not deleted; after deselection it is.
  Context c(16, u"Arial");
  EXPECT_FALSE(DeleteObject(c.font));
}

}  // namespace
