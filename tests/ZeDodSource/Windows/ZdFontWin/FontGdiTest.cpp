// The GDI back end's font creation over a stub metrics source (the numbers of the leading
// compensation, the oversampled metrics and the kerning table), and over the real faces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {
namespace {

// Matches the calloc in NewRecord, so it frees the record's own memory and nothing the record
// points to. Each test releases the platform data itself before the pointer goes out of scope.
struct FreeRecord {
  void operator()(FontHandleRecord* r) const { std::free(r); }
};
using RecordPtr = std::unique_ptr<FontHandleRecord, FreeRecord>;

// The memory starts zeroed, so fields not set here are 0 and the copied face name stays
// terminated, provided it is shorter than FaceName. A null face leaves the name empty.
// PlatformData points into the same record, so a bytewise copy would still refer to the first one.
RecordPtr NewRecord(const char16_t* face, int size, std::uint32_t type, int italic = 0, int charSet = 1) {
  RecordPtr record(static_cast<FontHandleRecord*>(std::calloc(1, sizeof(FontHandleRecord))));
  record->PlatformData = &record->Platform;
  record->FontType = type;
  record->Metrics.Size = static_cast<std::uint16_t>(size);
  record->Metrics.Thickness = 6;
  record->Metrics.Italic = static_cast<std::uint8_t>(italic);
  record->Metrics.CharSet = static_cast<std::uint16_t>(charSet);
  for (int i = 0; face != nullptr && face[i] != 0; ++i) record->FaceName[i] = face[i];
  return record;
}

// What the stub GDI answers, and what it was asked.
struct Stub {
  // A template for the answer: tmHeight and tmInternalLeading are overwritten at each query, so
  // setting them here has no effect.
  TEXTMETRICW metrics{};
  int leadingFirstPass = 0;  // internal leading reported for the first font only
  bool glyphOutlineFails = false;
  std::vector<KERNINGPAIR> pairs;
  // One entry for each CreateFontW call, in order. Its length also tells the metrics stub whether
  // the first font or a later one is being measured.
  std::vector<int> heights;
  std::vector<int> charSets;
  // Goes up with each font made and down with each DeleteObject call, whatever object is passed.
  int liveFonts = 0;
};
// The table holds plain function pointers, so the stub lambdas cannot capture the fixture and
// reach its state through this pointer. It is set only between SetUp and TearDown.
Stub* stub = nullptr;
// Its address serves as a non-null handle for fonts, DCs and selected objects alike.
int fakeObject;

class StubGdi : public testing::Test {
 protected:
  void SetUp() override {
    EnsureWinApiTable();
    // The table must be filled before it is copied, since TearDown and some tests put these saved
    // entries back.
    saved_ = WinApiTable;
    stub = &state_;
    WinApiTable.CreateFontWFunc = [](int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD charSet, DWORD, DWORD,
                                     DWORD, DWORD, LPCWSTR) -> HFONT {
      stub->heights.push_back(height);
      stub->charSets.push_back(static_cast<int>(charSet));
      stub->liveFonts++;
      return reinterpret_cast<HFONT>(&fakeObject);
    };
    WinApiTable.DeleteObjectFunc = [](HGDIOBJ) -> BOOL {
      stub->liveFonts--;
      return TRUE;
    };
    WinApiTable.GetObjectWFunc = [](HGDIOBJ, int, LPVOID) { return 0; };
    WinApiTable.CreateCompatibleDCFunc = [](HDC) { return reinterpret_cast<HDC>(&fakeObject); };
    WinApiTable.SelectObjectFunc = [](HDC, HGDIOBJ) -> HGDIOBJ { return &fakeObject; };
    WinApiTable.DeleteDCFunc = [](HDC) -> BOOL { return TRUE; };
    WinApiTable.GetTextMetricsWFunc = [](HDC, TEXTMETRICW* tm) -> BOOL {
      *tm = stub->metrics;
      tm->tmHeight = stub->heights.back();
      // Only the first font reports leading. After a second creation the size is 2 and the leading
      // is 0, as if the compensation had worked.
      tm->tmInternalLeading = stub->heights.size() == 1 ? stub->leadingFirstPass : 0;
      return TRUE;
    };
    WinApiTable.GetGlyphOutlineWFunc = [](HDC, UINT, UINT, GLYPHMETRICS*, DWORD, LPVOID, const MAT2*) -> DWORD {
      return stub->glyphOutlineFails ? GDI_ERROR : 0;
    };
    WinApiTable.GetFontUnicodeRangesFunc = nullptr;
    WinApiTable.GetKerningPairsWFunc = [](HDC, DWORD count, KERNINGPAIR* pairs) -> DWORD {
      // Follows the two-call use of GetKerningPairsW: a null buffer asks for the count, and the
      // next call copies at most that many pairs.
      if (pairs == nullptr) return static_cast<DWORD>(stub->pairs.size());
      for (DWORD i = 0; i < count && i < stub->pairs.size(); ++i) pairs[i] = stub->pairs[i];
      return static_cast<DWORD>(std::min<std::size_t>(count, stub->pairs.size()));
    };
  }
  void TearDown() override {
    WinApiTable = saved_;
    stub = nullptr;
  }
  Stub state_;
  WinApiTableRecord saved_;
};

TEST_F(StubGdi, LeadingIsCompensatedByOneSecondCreation) {
  struct Case {
    int leading;
    std::vector<int> heights;
    int heightAdjust;
  } cases[] = {
      {0, {16}, 0},
      // (int)(16 / (1 - 2/16)) = 18.
      {2, {16, 18}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leading);
    // Assigning in place keeps the global pointer valid, and empties heights so that the next
    // creation counts as a first pass again.
    state_ = Stub{};
    state_.leadingFirstPass = c.leading;
    RecordPtr font = NewRecord(u"MS Gothic", 16, ZD_FONTTYPE_NORMAL);
    ASSERT_EQ(CreateGdiFont(nullptr, font.get(), 0), 0);
    EXPECT_EQ(state_.heights, c.heights);
    // The adjustment is the final height less the asked one: 18 - 16 = 2.
    EXPECT_EQ(font->Metrics.HeightAdjust, c.heightAdjust);
    EXPECT_EQ(state_.liveFonts, 1);  // the first pass's font was deleted
    ReleaseFontPlatformData(font.get());
    EXPECT_EQ(state_.liveFonts, 0);
  }
}

// The stub reports the created height as tmHeight, so all cases end at 17: 16 + 1, 64 / 4 + 1 and
// 128 / 8 + 1. The upright widths are the divided width plus 4: 20 + 4 = 24, 80 / 4 + 4 = 24, 80 /
// 8 + 4 = 14.
TEST_F(StubGdi, MetricsFollowTheOversamplingAndItalicRules) {
  struct Case {
    std::uint32_t type;
    int italic;
    LONG maxCharWidth, ascent;
    int maxWidth, asc, height;
  } cases[] = {
      // (20 x 135 / 1 + 540) / 100 = 32.
      // With no oversampling the remainder 0 is never below 1 / 2 = 0: one more.
      {ZD_FONTTYPE_NORMAL, 1, 20, 14, 32, 15, 17},
      {ZD_FONTTYPE_NORMAL, 0, 20, 14, 24, 15, 17},
      // 62 / 4 = 15 remainder 2 >= 2: 16; the height 64 / 4 + 1; 123 / 8 = 15 remainder 3 < 4.
      {ZD_FONTTYPE_ANTIALIASING_4X4, 0, 80, 62, 24, 16, 17},
      {ZD_FONTTYPE_ANTIALIASING_8X8, 0, 80, 123, 14, 15, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.italic);
    state_ = Stub{};
    state_.metrics.tmMaxCharWidth = c.maxCharWidth;
    state_.metrics.tmAscent = c.ascent;
    RecordPtr font = NewRecord(u"MS Gothic", 16, c.type, c.italic);
    ASSERT_EQ(CreateGdiFont(nullptr, font.get(), 0), 0);
    EXPECT_EQ(state_.heights.front(), 16 * FontTypeOversampling(c.type));
    EXPECT_EQ(font->Metrics.MaxWidth, c.maxWidth);
    EXPECT_EQ(font->Metrics.Ascent, c.asc);
    EXPECT_EQ(font->Metrics.Height, c.height);
    ReleaseFontPlatformData(font.get());
  }
}

TEST_F(StubGdi, AFontWithoutOutlinesDrawsWithTextOutAndLosesItsAntialiasing) {
  state_.glyphOutlineFails = true;
  RecordPtr font = NewRecord(u"Bitmap Face", 16, ZD_FONTTYPE_ANTIALIASING_EDGE_8X8);
  ASSERT_EQ(CreateGdiFont(nullptr, font.get(), 0), 0);
  EXPECT_EQ(font->Platform.UseTextOut, 1);
  // The glyph cache needs a bitmap with real pixels, so these two entries go back to the saved
  // functions after the stubbed font creation.
  WinApiTable.CreateDIBSectionFunc = saved_.CreateDIBSectionFunc;
  WinApiTable.GetObjectWFunc = saved_.GetObjectWFunc;
  ASSERT_EQ(CreateGlyphCacheDib(font.get()), 0);
  // The edge is kept and only the antialiasing is dropped.
  EXPECT_EQ(font->FontType, ZD_FONTTYPE_EDGE);
  EXPECT_NE(font->Platform.DibPixels, nullptr);
  EXPECT_GE(font->Platform.DibPitch, font->Metrics.MaxWidth);
  // The bitmap is a real object now and needs the real DeleteObject. The font handle is still the
  // stub's fake address, so it is cleared first and never reaches that function.
  WinApiTable.DeleteObjectFunc = saved_.DeleteObjectFunc;
  font->Platform.Font = nullptr;
  ReleaseFontPlatformData(font.get());
  EXPECT_EQ(font->Platform.DibSection, nullptr);
}

TEST_F(StubGdi, KerningPairsAreSortedByFirstThenSecondAndScaledDown) {
  // The pairs are given out of order, and two share the first letter A, so the second letter has
  // to decide between them.
  state_.pairs = {{u'V', u'A', -9}, {u'A', u'V', -8}, {u'A', u'T', 7}, {u'T', u'o', -5}};
  RecordPtr font = NewRecord(u"Arial", 16, ZD_FONTTYPE_ANTIALIASING_4X4);
  ASSERT_EQ(CreateGdiFont(nullptr, font.get(), 0), 0);
  ASSERT_EQ(font->Metrics.KerningPairCount, 4u);
  struct Want {
    std::uint32_t first, second;
    int amount;
  };
  // (amount + 4 / 4) / 4 truncated toward zero: 7 -> 2, -8 -> -1, -5 -> -1, -9 -> -2.
  const Want want[] = {{u'A', u'T', 2}, {u'A', u'V', -1}, {u'T', u'o', -1}, {u'V', u'A', -2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(font->KerningPairs[i].First, want[i].first) << i;
    EXPECT_EQ(font->KerningPairs[i].Second, want[i].second) << i;
    EXPECT_EQ(font->KerningPairs[i].Amount, want[i].amount) << i;
  }
  TaggedFree(font->KerningPairs);
  font->KerningPairs = nullptr;
  ReleaseFontPlatformData(font.get());
}

TEST_F(StubGdi, ASetUpFailureReleasesWhatWasMade) {
  // With no DC the metrics cannot be read, so creation must fail, leaving neither a handle in the
  // record nor a live font.
  WinApiTable.CreateCompatibleDCFunc = [](HDC) -> HDC { return nullptr; };
  RecordPtr font = NewRecord(u"MS Gothic", 16, ZD_FONTTYPE_NORMAL);
  EXPECT_EQ(CreateGdiFont(nullptr, font.get(), 0), -1);
  EXPECT_EQ(font->Platform.Font, nullptr);
  EXPECT_EQ(state_.liveFonts, 0);
  // A query answering 1 makes creation fail before any font is requested. The return value alone
  // would not show this, as the DC stub still fails; the empty heights list does.
  SetFontWindowClosingQuery([] { return 1; });
  state_ = Stub{};
  EXPECT_EQ(CreateGdiFont(nullptr, font.get(), 0), -1);
  EXPECT_TRUE(state_.heights.empty());
  // The query outlives this test's fixture, so it is cleared to let later tests create fonts.
  SetFontWindowClosingQuery(nullptr);
}

// Over the real stand-in: the Windows names exist, keep their name, and a face that exists
// only outside the asked char set is made in the default char set when the set was automatic.
TEST(RealFaces, WindowsNamesAreCreatedUnderTheirOwnName) {
  // The names below are narrow strings, one of them Japanese, so the library has to read them as
  // UTF-8.
  UseUtf8CharCode();
  EXPECT_EQ(CheckFontNameExists("MS Gothic", 1), 1);
  EXPECT_EQ(CheckFontNameExists("Yu Gothic UI", 1), 1);
  EXPECT_EQ(CheckFontNameExists("ＭＳ ゴシック", 1), 1);
  EXPECT_EQ(CheckFontNameExists("No Such Face Anywhere", 1), 0);
  EXPECT_EQ(CheckFontNameExists("DejaVu Sans", 1), 0);
  // The same face is missing with 1 and found with 5, so the second argument decides which faces
  // count as existing.
  EXPECT_EQ(CheckFontNameExists("DejaVu Sans", 5), 1);
  RecordPtr font = NewRecord(u"MS Gothic", 16, ZD_FONTTYPE_NORMAL);
  ASSERT_EQ(CreateGdiFont(nullptr, font.get(), 1), 0);
  EXPECT_EQ(std::u16string(font->FaceName), u"MS Gothic");
  EXPECT_EQ(font->Metrics.CharSet, 1);
  EXPECT_GT(font->Metrics.Height, 16);
  EXPECT_GT(font->Metrics.MaxWidth, 8);
  ReleaseFontPlatformData(font.get());
  RecordPtr latin = NewRecord(u"DejaVu Sans", 16, ZD_FONTTYPE_NORMAL, 0, 1);
  ASSERT_EQ(CreateGdiFont(nullptr, latin.get(), 1), 0);
  // The record asked for 1 and holds 0 afterwards: creation writes the char set it really used
  // back into the metrics.
  EXPECT_EQ(latin->Metrics.CharSet, 0);
  ReleaseFontPlatformData(latin.get());
  TaggedFree(latin->KerningPairs);
}

}  // namespace
}  // namespace ZeDod
