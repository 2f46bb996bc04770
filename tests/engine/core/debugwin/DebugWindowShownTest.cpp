// What the debug window shows on the display: its pixels read back from the X server match
// what the dialog drew, with the text box's text, the key hint and the button where they
// belong. ZD_SAVE_WINDOW_PNG=file saves the picture.
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

#include "tests/engine/core/debugwin/DebugWindowFixture.h"

namespace engine::testing {
namespace {

int DarkPixels(const zd_test::WindowPixels& shown, RECT r) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) n += (shown.At(x, y) & 0xFF) < 0x60;
  }
  return n;
}

TEST_F(DebugWindowTest, ShownDialogHoldsTheTextTheHintAndTheButton) {
  GameIni().DebugWindow_Width = 320;
  GameIni().DebugWindow_Height = 260;
  OpenDebugWindow(nullptr);
  services.Tools().AppendDebugLogText(
      u"ファイルが見つかりません: SE/missing.ogg\r\n詳細なし\r\n[コモン 3] 12行目\r\n -->[ｺﾓﾝ3/12行]\r\n");
  services.Tools().RefreshDebugWindow();
  Pump();  // the dialog paints on WM_PAINT
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(Dialog());
  zd_test::SaveShownPng(shown);
  ASSERT_EQ(shown.width, 320);
  ASSERT_EQ(shown.height, 260);
  // The display shows exactly what the dialog drew.
  std::vector<std::uint32_t> drawn;
  int w = 0, h = 0;
  ASSERT_TRUE(ZdGetDialogCanvas(Dialog(), &drawn, &w, &h));
  ASSERT_EQ(w * h, shown.width * shown.height);
  int differing = 0;
  for (size_t i = 0; i < drawn.size(); ++i) differing += (drawn[i] & 0xFFFFFF) != shown.pixels[i];
  EXPECT_EQ(differing, 0);
  // The button at (w - 65, h - 40), 55 x 32: its border and face, its label in the middle.
  EXPECT_EQ(shown.At(320 - 65, 260 - 30), 0xADADADu);
  EXPECT_EQ(shown.At(320 - 65 + 3, 260 - 40 + 3), 0xE1E1E1u);
  EXPECT_GT(DarkPixels(shown, {320 - 60, 260 - 36, 320 - 15, 260 - 12}), 20);
  // The text box (h - 45 high) is white where no text is and shows the four lines at its top
  // (they all fit, so nothing is scrolled).
  EXPECT_EQ(shown.At(200, 150), 0xFFFFFFu);
  for (int line = 0; line < 4; ++line) {
    EXPECT_GT(DarkPixels(shown, {2, 1 + line * 12, 100, 13 + line * 12}), 10) << "line " << line;
  }
  EXPECT_EQ(DarkPixels(shown, {2, 1 + 5 * 12, 280, 13 + 5 * 12}), 0);
  // The hint sits below the box, left of the button.
  EXPECT_GT(DarkPixels(shown, {2, 260 - 38, 250, 260 - 20}), 20);
}

}  // namespace
}  // namespace engine::testing
