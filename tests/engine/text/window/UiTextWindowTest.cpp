// The table's English text, drawn by the library's default font into the window, shows the
// same pixels as the English words drawn as they stand; its Japanese text shows other pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "engine/text/Language.h"
#include "engine/text/UiText.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

using namespace ZeDod;

namespace {

// Needs a display, and joins the library to a window under a path holding the process id, so that
// runs at the same time do not share it.
class UiTextWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    UseUtf8CharCode();  // the engine's narrow texts are UTF-8
    zd_test::JoinLibraryWindowed("/tmp/zd-ui-text-window-test-" + std::to_string(::getpid()));
  }
  // Also runs after a skip or a failed ASSERT, so the language and the library parts are reset in
  // those cases too.
  void TearDown() override {
    UiLanguage = 1;
    ResetLibraryParts();
  }
};

// The lit pixels of a band of the window, relative to its top row.
std::vector<std::uint32_t> Band(const zd_test::WindowPixels& shown, int top, int height) {
  // Takes dark pixels as well, row by row. Two bands are therefore equal only if their texts have
  // the same shape and start at the same x; just the height in the window is taken out.
  std::vector<std::uint32_t> band;
  for (int y = top; y < top + height; ++y) {
    for (int x = 0; x < shown.width; ++x) band.push_back(shown.At(x, y));
  }
  return band;
}

// Guards the comparisons, since two blank bands would also be equal.
int Lit(const std::vector<std::uint32_t>& band) {
  int n = 0;
  for (std::uint32_t p : band) n += p != 0;
  return n;
}

TEST_F(UiTextWindow, EnglishTextShowsAsTheEnglishWords) {
  ASSERT_EQ(LibraryStartUp(), 0);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  const char16_t* const keys[] = {u"左Shift", u"ファイル読み込みエラー", u"ボタン12"};
  const char* const english[] = {"Left Shift", "File Read Error", "Button 12"};
  for (int i = 0; i < 3; ++i) {
    UiLanguage = 1;
    ASSERT_EQ(DrawStringDefaultFont(20, 20 + i * 150, LookupUiText(keys[i]), 0xFFFFFF, 0), 0);
    ASSERT_EQ(DrawStringDefaultFont(20, 60 + i * 150, english[i], 0xFFFFFF, 0), 0);
    UiLanguage = 0;
    ASSERT_EQ(DrawStringDefaultFont(20, 100 + i * 150, LookupUiText(keys[i]), 0xFFFFFF, 0), 0);
  }
  // The drawing went to the back screen, so it has to be presented before the window's pixels are
  // read.
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(shown.height, 480);
  zd_test::SaveShownPng(shown);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(english[i]);
    // A height of 36 stays inside the 40 between lines, so no band reaches into the next; the
    // lowest ends at row 435 of 480.
    const std::vector<std::uint32_t> lookedUp = Band(shown, 20 + i * 150, 36);
    const std::vector<std::uint32_t> words = Band(shown, 60 + i * 150, 36);
    const std::vector<std::uint32_t> japanese = Band(shown, 100 + i * 150, 36);
    EXPECT_GT(Lit(lookedUp), 30);
    EXPECT_EQ(lookedUp, words);
    EXPECT_GT(Lit(japanese), 30);
    // Shows that the match above means something: a different text does give different pixels.
    EXPECT_NE(lookedUp, japanese);
  }
  EXPECT_EQ(LibraryShutDown(), 0);
}

}  // namespace
