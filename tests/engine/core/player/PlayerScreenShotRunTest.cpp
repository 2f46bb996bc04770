// The screenshot key in the running player: the sample game in a real window, Print Screen
// pushed as the window system sends it, the PNG in the game folder compared with what the
// window showed just before the notice covered it.
#include <gtest/gtest.h>
#include <png.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PlayerLibrary.h"
#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/nls/Nls.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/support/PlayerInProcess.h"

namespace {

namespace fs = std::filesystem;
using engine::testing::ScratchGameFolder;

// The screenshots written into the folder so far.
int CountScreenShots(const fs::path& folder) {
  int n = 0;
  for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    n += name.rfind("ScreenShot_", 0) == 0 ? 1 : 0;
  }
  return n;
}

// The player with Print Screen pushed at chosen polls; a notice is dismissed with Escape at its
// first wait, and the window's pixels at the poll of each screenshot are kept.
class ScreenShotPlayer : public zd_test::ScriptedPlayer {
 public:
  std::vector<int> pressAt;
  int closeAfter = 40;
  int notices = 0;
  int noticeWaits = 0;  // waits of the notice now showing
  zd_test::WindowPixels lastShown;
  std::vector<zd_test::WindowPixels> shownBeforeNotice;
  std::vector<zd_test::WindowPixels> shownDuringNotice;

  // The notice waits through the clock: its first wait lets go of Print Screen, its second
  // reads the window and presses Escape. Escape goes on being pressed and let go at the waits
  // after that until the notice is gone: on a loaded machine one press can be pumped in the same
  // pass as its release and never be seen, and the notice would wait for ever.
  class DismissingClock : public PlayerClock {
   public:
    explicit DismissingClock(ScreenShotPlayer& p) : PlayerClock(p), p_(p) {}
    void WaitMilliseconds(int ms) override {
      if (engine::ScreenShotNoticeOpen()) {
        const int wait = ++p_.noticeWaits;
        if (wait == 1) {
          // The first wait comes before the notice is presented.
          p_.shownBeforeNotice.push_back(p_.lastShown);
          zd_test::PushWindowKey(p_.LibraryWindow(), SDL_SCANCODE_PRINTSCREEN, false);
        } else {
          if (wait == 2) {
            ++p_.notices;
            p_.shownDuringNotice.push_back(zd_test::ReadWindowPixels(p_.LibraryWindow()));
          }
          zd_test::PushWindowKey(p_.LibraryWindow(), SDL_SCANCODE_ESCAPE, wait % 2 == 0);
        }
      }
      PlayerClock::WaitMilliseconds(ms);
    }

   private:
    ScreenShotPlayer& p_;
  };

  ScreenShotPlayer() { SetClock(&clock_); }

 protected:
  // The notice reads the keys through its own poll, so these are the frame loop's polls only:
  // the presses fall on the same frames however long a loaded machine keeps the notice up.
  void OnFrame() override {
    noticeWaits = 0;
    zd_test::PushWindowKey(LibraryWindow(), SDL_SCANCODE_ESCAPE, false);
    lastShown = zd_test::ReadWindowPixels(LibraryWindow());
    for (int at : pressAt) {
      if (frames == at) zd_test::PushWindowKey(LibraryWindow(), SDL_SCANCODE_PRINTSCREEN, true);
    }
    if (frames == closeAfter) CloseWindow();
  }

 private:
  DismissingClock clock_{*this};
};

class PlayerScreenShotRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    zd_test::InstallPlayer(player);
    std::error_code error;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    ASSERT_FALSE(error);
    // Every press falls in the same second.
    // 2026-12-03 (a Thursday) 06:05:09.
    const SYSTEMTIME fixed{2026, 12, 4, 3, 6, 5, 9, 0};
    ZdClockSetLocalTimeOverride(&fixed);
  }
  void TearDown() override {
    ZdClockSetLocalTimeOverride(nullptr);
    zd_test::RemovePlayer();
  }
  int Run() {
    return engine::testing::RunStartUpAndShutdown("");
  }
  // A PNG of the folder as 0x00RRGGBB pixels; empty when unreadable.
  zd_test::WindowPixels ReadFolderPng(const std::string& name) {
    zd_test::WindowPixels out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (folder.Path() / name).c_str())) return out;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      out.pixels.push_back(static_cast<std::uint32_t>(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    }
    return out;
  }

  engine::testing::CoreStateScope state;
  ScratchGameFolder folder;
  ScreenShotPlayer player;
};

TEST_F(PlayerScreenShotRun, PrintScreenWritesTheShownFrameAndASecondNameInTheSameSecond) {
  folder.WriteFile("Game.ini", "[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\n");
  player.pressAt = {12, 24};
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(player.notices, 2);
  const std::string first = "ScreenShot_2026_1203_06_05_09.png";
  const std::string second = "ScreenShot_2026_1203_06_05_09_2.png";
  const zd_test::WindowPixels saved = ReadFolderPng(first);
  ASSERT_EQ(saved.width, 640);
  ASSERT_EQ(saved.height, 480);
  ASSERT_EQ(player.shownBeforeNotice[0].width, 640);
  // The sample's map moves (a walking villager, animated water, the message typing): when a
  // loaded machine skips a present, the window can lag the draw screen by a frame, so the
  // file may differ from the frame read back in the moving parts only.
  const auto differing = [](const zd_test::WindowPixels& a, const zd_test::WindowPixels& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
    return count;
  };
  const std::size_t frame = 640 * 480;
  EXPECT_LE(differing(saved, player.shownBeforeNotice[0]), frame / 20);
  std::size_t lit = 0;
  for (std::uint32_t p : saved.pixels) lit += (p & 0xFFFFFF) != 0;
  EXPECT_GE(lit, frame / 2);  // the map shows in the file
  const zd_test::WindowPixels again = ReadFolderPng(second);
  ASSERT_EQ(again.width, 640);
  EXPECT_LE(differing(again, player.shownBeforeNotice[1]), frame / 20);
  EXPECT_EQ(std::system(("pngcheck -q '" + (folder.Path() / second).string() + "' > /dev/null").c_str()), 0);
  zd_test::SaveShownPng(saved);
  // While the notice waits the window shows its band over the frame: rows 192 to 287 darkened
  // to green but for the notice's text; the rows above and below as they were.
  ASSERT_EQ(player.shownDuringNotice.size(), 2u);
  const zd_test::WindowPixels& notice = player.shownDuringNotice[0];
  const zd_test::WindowPixels& before = player.shownBeforeNotice[0];
  ASSERT_EQ(notice.width, 640);
  std::size_t greenInBand = 0, keptOutside = 0, whiteInBand = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = notice.At(x, y) & 0xFFFFFF;
      if (y >= 192 && y < 288) {
        const std::uint32_t r = p >> 16, g = p >> 8 & 0xFF, b = p & 0xFF;
        greenInBand += r < 0x30 && b < 0x30 && g > r;
        whiteInBand += r > 200 && g > 200 && b > 200;
      } else {
        keptOutside += p == (before.At(x, y) & 0xFFFFFF);
      }
    }
  }
  EXPECT_GE(greenInBand, 640u * 96 * 9 / 10);
  EXPECT_GE(keptOutside, 640u * 384 * 9 / 10);
  // The notice's two lines of small text: the software path inks 821 white pixels with these
  // texts; a glyph cache whose empty pixels are drawn too shows white blocks (about 2000).
  EXPECT_GT(whiteInBand, 500u);
  EXPECT_LT(whiteInBand, 1200u);
}

TEST_F(PlayerScreenShotRun, ScreenShotFlagZeroWritesNothing) {
  folder.WriteFile("Game.ini", "[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\nScreenShotFlag=0\r\n");
  player.pressAt = {12};
  player.closeAfter = 20;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(player.notices, 0);
  EXPECT_EQ(CountScreenShots(folder.Path()), 0);
}

}  // namespace
