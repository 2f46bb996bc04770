#include <gtest/gtest.h>

#include <cstdlib>

#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tools/gamedata/SampleGame.h"

namespace {

using engine::testing::ProgramExited;
using engine::testing::ScratchGameFolder;

// The player's own services; the window is closed the way the user closes it, after a few
// frames, and the start-up's Game.ini is kept as the library starts.
class ClosingPlayer : public PlayerServices {
 public:
  int frames = 0;
  int closeAfter = 30;
  std::string gameIniAtLibraryStart;
  void PollInput() override {
    PlayerServices::PollInput();
    if (++frames == closeAfter) PostMessageW(ZeDodWindow(), WM_CLOSE, 0, 0);
  }
  int LibraryStartUp() override {
    gameIniAtLibraryStart = folder->ReadFile("Game.ini");
    return PlayerServices::LibraryStartUp();
  }
  HWND ZeDodWindow() { return static_cast<HWND>(GetLibraryWindowHandle()); }
  const ScratchGameFolder* folder = nullptr;
};

class PlayerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ZdSetMessageBoxHeadless(true);
    engine::ResetEngineGlobals();
    engine::GameIni() = engine::GameIniSettings();
    engine::SetEngineServices(&player);
    engine::SetExitHandler([](int code) { throw ProgramExited{code}; });
    player.folder = &folder;
  }
  void TearDown() override {
    engine::SetEngineServices(nullptr);
    engine::SetExitHandler(nullptr);
    engine::ResetEngineGlobals();
  }
  int Run(std::string commandLine) {
    try {
      engine::StartUp(nullptr, nullptr, commandLine.data(), 1);
      engine::Shutdown();
    } catch (const ProgramExited& exited) {
      return exited.code;
    }
    return -99;
  }
  ScratchGameFolder folder;
  ClosingPlayer player;
};

TEST_F(PlayerRunTest, RunsFramesInItsWindowAndEndsWhenItCloses) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  ASSERT_TRUE(gamedata::WriteSampleGame(folder.Path().string()));
  EXPECT_EQ(Run(""), 0);
  EXPECT_GE(player.frames, player.closeAfter);
  EXPECT_LT(player.frames, player.closeAfter + 5);
  EXPECT_NE(player.gameIniAtLibraryStart.find("[DEFAULT]\r\r\nStart=1\r\n"), std::string::npos);
  EXPECT_EQ(folder.ReadFile("Game.ini").substr(0, 21), "[DEFAULT]\r\r\nStart=0\r\n");
}

TEST_F(PlayerRunTest, MissingDataFolderIsReportedOnStandardError) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run(""), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。"), std::string::npos) << err;
  EXPECT_EQ(player.frames, 0);
  EXPECT_NE(folder.ReadFile("Game.ini").find("Start=0\r\n"), std::string::npos);
}

}  // namespace
