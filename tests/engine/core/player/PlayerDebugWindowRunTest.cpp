// The player started for test play with the debug window, on SDL's dummy video driver (no
// display at all): a missing sound file is reported, the report reaches the debug window, and
// its save button writes DebugLog.txt and opens it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/DebugWindowState.h"
#include "engine/core/GameIni.h"
#include "engine/core/debugwin/DebugWindow.h"
#include "platform/nls/Nls.h"
#include "platform/user32/Shell.h"
#include "platform/user32/User32.h"
#include "platform/user32/dialog/Dialog.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/PlayerInProcess.h"

namespace {

namespace fs = std::filesystem;

// Confirms every report; once the first report is in the debug text it presses the dialog's
// save button, and a few frames later closes the game's window as the user would.
class DebugWindowPlayer : public zd_test::ScriptedPlayer {
 public:
  int savedAt = -1;
  bool dialogSeen = false;

 protected:
  void OnFrame() override {
    auto dialog = static_cast<HWND>(engine::DebugWindowState().DebugDialogHandle);
    dialogSeen |= dialog != nullptr && IsWindow(dialog);
    if (savedAt < 0 && dialog && !engine::DebugWindowState().DebugLogText.empty()) {
      RECT r{};
      GetWindowRect(GetDlgItem(dialog, engine::kDebugSaveButton), &r);
      LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(dialog, WM_LBUTTONUP, 0, at);
      savedAt = frames;
    }
    if (frames == 200 || (savedAt > 0 && frames == savedAt + 5)) CloseWindow();
  }
};

class PlayerDebugWindowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This program's own process: SDL's video starts here on the dummy driver (for this test
    // only: the tests after it in the same process read the real window).
    for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) {
      const char* value = std::getenv(name);
      savedDrivers.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZdSetShellOpenHook([this](const std::string& file) {
      opened.push_back(file);
      return true;
    });
    zd_test::InstallPlayer(player);
  }
  void TearDown() override {
    zd_test::RemovePlayer();
    ZdSetShellOpenHook(nullptr);
    // The library has ended; SDL's video on the dummy driver goes with it, so that the next
    // start in this process opens its video on the real display.
    while (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    for (const auto& [name, value] : savedDrivers) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  engine::testing::CoreStateScope state;
  engine::testing::ScratchGameFolder folder;
  DebugWindowPlayer player;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedDrivers;
};

TEST_F(PlayerDebugWindowRunTest, MissingSoundIsReportedIntoTheDebugWindowAndSavedToDebugLog) {
  std::error_code error;
  fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           error);
  ASSERT_FALSE(error);
  fs::remove(folder.Path() / "Data/BGM/Theme.ogg");  // the start map's music
  ZdNlsSetLocaleName("ja_JP.UTF-8");  // a Japanese system: the report in Japanese
  EXPECT_EQ(engine::testing::RunStartUpAndShutdown("Test_Of_Main Use_Debug_Window"), 0);
  ZdNlsSetLocaleName("");
  EXPECT_TRUE(player.dialogSeen);
  ASSERT_GT(player.savedAt, 0) << "no report reached the debug window";
  // The report's four lines: message, detail, processing point, and the event trace.
  const std::string saved = folder.ReadFile("DebugLog.txt");
  // (message, detail, processing point, trace), in that order, each line ending in CR LF.
  const size_t message = saved.find("音声ファイル読み込みエラー\r\n");
  const size_t detail = saved.find("Data/BGM/Theme.ogg");
  const size_t trace = saved.find("\r\n -->[");
  ASSERT_NE(message, std::string::npos) << saved;
  EXPECT_EQ(message, 0u) << saved;
  EXPECT_LT(message, detail) << saved;
  EXPECT_LT(detail, trace) << saved;
  EXPECT_NE(trace, std::string::npos) << saved;
  EXPECT_EQ(saved.find('\n'), saved.find("\r\n") + 1);
  for (size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 1)) {
    EXPECT_EQ(saved[at - 1], '\r') << "a bare LF at " << at;
  }
  EXPECT_EQ(opened, std::vector<std::string>{"DebugLog.txt"});
  // The dialog's size reached Game.ini.
  const std::string ini = folder.ReadFile("Game.ini");
  EXPECT_NE(ini.find("DebugWindow_Width="), std::string::npos) << ini;
}

}  // namespace
