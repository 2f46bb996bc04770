// Font handles, the module's start and end and the default font's settings.
#include "tests/ZeDodSource/ZdFont/FontTestSupport.h"

namespace ZeDod {
namespace {

// A size set early must survive StartFontModule, while the thickness that was left alone becomes
// 6. Starting twice or ending twice returns -1, and the handle -2 stands for the default font.
TEST_F(FontModuleTest, ASizeSetBeforeStartIsKeptAndTheOthersTakeTheirStartValues) {
  ASSERT_EQ(SetDefaultFontSize(24), 0);
  ASSERT_EQ(StartFontModule(), 0);
  EXPECT_EQ(StartFontModule(), -1);
  FontHandleRecord* font = GetFontRecord(-2);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Metrics.Size, 24);
  EXPECT_EQ(font->Metrics.Thickness, 6);
  EXPECT_EQ(font->FontType, 0u);
  EXPECT_EQ(font->Metrics.CharSet, GetCharCodeIndex());
  EXPECT_EQ(EndFontModule(), 0);
  EXPECT_EQ(EndFontModule(), -1);
}

// The module is not started here, so the setters act on the stored defaults alone and no font is
// made.
TEST_F(FontModuleTest, DefaultSettersMapTheirShorthands) {
  SetDefaultFontSize(-1);
  SetDefaultFontThickness(-1);
  EXPECT_EQ(FontModule.Defaults.Size, 16);
  EXPECT_EQ(FontModule.Defaults.Thickness, 6);
  ChangeDefaultFontSettings(u"MS Gothic", 20, -1, 0, 1, 2, 0);
  EXPECT_EQ(FontModule.Defaults.Type, 1);
  EXPECT_EQ(FontModule.Defaults.EdgeSize, 2);
  // Negative values fall back instead of being stored: the size -5 becomes 16, the type -4 becomes
  // 0 and the edge size -1 becomes 1.
  ChangeDefaultFontSettings(nullptr, -5, 3, -4, 1, -1, 0);
  EXPECT_EQ(FontModule.Defaults.Type, 0);
  EXPECT_EQ(FontModule.Defaults.Size, 16);
  EXPECT_EQ(FontModule.Defaults.EdgeSize, 1);
}

TEST_F(FontModuleTest, TheCharCodeOfAFontFollowsItsCharSet) {
  ASSERT_EQ(StartFontModule(), 0);
  struct Case {
    int charSet;
    int override;
    int expected;
  } cases[] = {{2, -1, 949}, {1, -1, 932}, {0, -1, 65001}, {2, 1252, 1252}};
  for (const Case& c : cases) {
    const int handle = CreateFontHandle(nullptr, u"MS Gothic", 16, 6, 0, c.charSet, 0, 0, -1, 0);
    ASSERT_GE(handle, 0);
    if (c.override >= 0) SetFontCharCode(c.override, handle);
    EXPECT_EQ(GetFontCharCode(handle), c.expected) << c.charSet;
    DeleteFontHandle(handle);
  }
  // A handle that was never created gives -1 and not a default code page.
  EXPECT_EQ(GetFontCharCode(12345), -1);
}

TEST_F(FontModuleTest, DeletingTheDefaultFontClearsItsHandleAndMinusTwoMakesItAgain) {
  ASSERT_EQ(StartFontModule(), 0);
  const int first = GetDefaultFontHandle();
  ASSERT_GT(first, 0);
  // The flag starts at 5 so that both writes can be seen: registering it clears it to 0, and
  // deleting the font sets it to 1. The font keeps the pointer, so the variable must live at least
  // as long as the font.
  int lost = 5;
  SetFontLostFlag(first, &lost);
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(DeleteFontHandle(first), 0);
  // GetDefaultFontHandleValue only reports the stored handle and so can return -1. Looking up -2
  // below creates the default font again, after which the stored handle is positive.
  EXPECT_EQ(GetDefaultFontHandleValue(), -1);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(IsFontHandleValid(first), 0);
  EXPECT_NE(GetFontRecord(-2), nullptr);
  EXPECT_GT(GetDefaultFontHandleValue(), 0);
}

TEST_F(FontModuleTest, ChangingTheDefaultSizeRecreatesOnceAndTheSameFaceKeepsTheFont) {
  ASSERT_EQ(StartFontModule(), 0);
  const int first = GetDefaultFontHandle();
  // Sixteen is already the default size, so the existing font and its handle must be kept. Only
  // the change to 24 may give a new handle, and repeating 24 must not.
  SetDefaultFontSize(16);
  EXPECT_EQ(GetDefaultFontHandle(), first);
  SetDefaultFontSize(24);
  const int second = GetDefaultFontHandle();
  EXPECT_NE(second, first);
  EXPECT_EQ(GetFontSizeOfHandle(-2), 24);
  SetDefaultFontSize(24);
  EXPECT_EQ(GetDefaultFontHandle(), second);
  // This first call may or may not replace the font. What counts is that the second, identical
  // call leaves the handle alone.
  SetDefaultFontNameWide(u"MS Gothic", FontModule.Defaults.CharSet);
  const int third = GetDefaultFontHandle();
  SetDefaultFontNameWide(u"MS Gothic", FontModule.Defaults.CharSet);
  EXPECT_EQ(GetDefaultFontHandle(), third);
}

// A face name longer than the field is cut to 255 units and stays terminated.
TEST_F(FontModuleTest, ALongFaceNameIsCutAndTerminated) {
  std::u16string longName(600, u'x');
  SetDefaultFontNameWide(longName.c_str(), 1);
  // The 600 units are cut to 255, which leaves room for the terminator in a field of 256. The
  // font's own copy of the name is checked below in the same way.
  EXPECT_EQ(std::u16string(FontModule.Defaults.Face).size(), 255u);
  ASSERT_EQ(StartFontModule(), 0);
  const int handle = CreateFontHandle(nullptr, longName.c_str(), 16, 6, 0, 1, 0, 0, -1, 0);
  ASSERT_GE(handle, 0);
  FontHandleRecord* font = GetFontRecord(handle);
  EXPECT_LE(std::u16string(font->FaceName).size(), 255u);
}

// An inverted side is first pulled to its opposite edge and the result is then clamped to the
// bounds. With left 10 and right 5, right becomes 10, giving an empty rectangle and not a mirrored
// one.
TEST(FontUtilities, ClipRectCollapsesThenClamps) {
  struct Case {
    int rect[4], bound[4], expected[4];
  } cases[] = {
      {{10, 10, 5, 20}, {0, 0, 100, 100}, {10, 10, 10, 20}},
      {{-5, -5, 200, 50}, {0, 0, 100, 100}, {0, 0, 100, 50}},
      {{10, 30, 20, 10}, {0, 0, 100, 100}, {10, 30, 20, 30}},
  };
  for (auto& c : cases) {
    ClipRect(c.rect, c.bound);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.rect[i], c.expected[i]);
  }
  // The conversion cuts towards zero; rounding down would give -3.
  EXPECT_EQ(DoubleToInt(-2.7), -2);
}

TEST(FontLevelTables, TablesFollowTheirFormulas) {
  // This test has no fixture, so it sets the shared module state aside and puts it back itself.
  FontModuleState saved = FontModule;
  FontModule = FontModuleState{};
  UseUtf8CharCode();
  ASSERT_EQ(StartFontModule(), 0);
  const FontLevelTables& t = GetFontLevelTables();
  EXPECT_EQ(t.BitCount[0xFF], 8);
  EXPECT_EQ(t.BitCount[0x81], 2);
  // The expected values match division with the fraction dropped: 255 x 16 / 255 = 16, while 254 x
  // 16 / 255 = 15.9 gives 15. In the same way 7 x 64 / 15 = 29.9 gives 29 below.
  EXPECT_EQ(t.Level256To16[255], 16);
  EXPECT_EQ(t.Level256To16[254], 15);
  EXPECT_EQ(t.Level256To64[128], 32);
  EXPECT_EQ(t.Level16To17[0], 0);
  EXPECT_EQ(t.Level16To17[1], 2);
  EXPECT_EQ(t.Level16To64[15], 64);
  EXPECT_EQ(t.Level16To64[7], 29);
  EndFontModule();
  FontModule = saved;
}

}  // namespace
}  // namespace ZeDod
