// The sample game's opening message seen for real: the player's window, read back from the X
// server, shows the message's glyphs in the message area; an injected confirm closes it and
// the opening event goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/core/input/InputState.h"
#include "engine/data/VariableStore.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/WindowPixels.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/PngWriter.h"

namespace {

namespace fs = std::filesystem;

// The player with a scripted frame: reads the window at two polls and presses confirm at one.
class TalkProbePlayer : public PlayerServices {
 public:
  int frames = 0;
  int probeTypedAt = 40, confirmAt = 50, probeClosedAt = 60, closeAt = 66;
  zd_test::WindowPixels typed, closed;
  int openingDoneBeforeConfirm = -1;

  class ScriptedInput : public PlayerInput {
   public:
    explicit ScriptedInput(TalkProbePlayer& p) : p_(p) {}
    engine::ReportWaitKeys ReadReportWaitKeys() override {
      engine::ReportWaitKeys keys = PlayerInput::ReadReportWaitKeys();
      keys.confirmPressed = true;
      return keys;
    }
    void PollInput() override {
      PlayerInput::PollInput();
      ++p_.frames;
      HWND window = static_cast<HWND>(p_.Window().GetLibraryWindowHandle());
      if (p_.frames == p_.probeTypedAt) p_.typed = zd_test::ReadWindowPixels(window);
      if (p_.frames == p_.confirmAt) {
        p_.openingDoneBeforeConfirm = GetVariable(2000001);
        engine::GetInputState().buttonPressed[0] = 1;  // the confirm key went down
      }
      if (p_.frames == p_.probeClosedAt) p_.closed = zd_test::ReadWindowPixels(window);
      if (p_.frames == p_.closeAt) PostMessageW(window, WM_CLOSE, 0, 0);
    }

   private:
    TalkProbePlayer& p_;
  };

  TalkProbePlayer() { SetInput(&input_); }

 private:
  ScriptedInput input_{*this};
};

// Columns of the message band (y 300..339) that hold ink, grouped into runs.
std::vector<std::pair<int, int>> InkRuns(const zd_test::WindowPixels& shot, int& top, int& bottom) {
  std::vector<std::pair<int, int>> runs;
  top = shot.height, bottom = -1;
  int start = -1;
  for (int x = 0; x <= shot.width; ++x) {
    bool ink = false;
    for (int y = 300; x < shot.width && y < 340 && y < shot.height; ++y) {
      if ((shot.At(x, y) & 0xFFFFFF) != 0) {
        ink = true;
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (ink && start < 0) start = x;
    if (!ink && start >= 0) runs.emplace_back(start, x - 1), start = -1;
  }
  return runs;
}

void SaveShot(const zd_test::WindowPixels& shot, const std::string& path) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t p : shot.pixels)
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p), 255});
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  gamedata::WriteFileBytes(path, gamedata::EncodePngRgba(shot.width, shot.height, rgba));
}

TEST(PlayerTalkRun, SampleOpeningMessageShowsAndConfirmClosesIt) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine::testing::CoreStateScope state;
  engine::testing::ScratchGameFolder folder;
  std::error_code error;
  fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           error);
  ASSERT_FALSE(error);
  // The software renderer, as the player runs without a Direct3D device.
  folder.WriteFile("Game.ini", "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n");
  ZdSetMessageBoxHeadless(true);
  engine::GameIni() = engine::GameIniSettings();
  TalkProbePlayer player;
  engine::SetEngineServices(&player);
  engine::SetExitHandler([](int code) { throw engine::testing::ProgramExited{code}; });
  try {
    std::string commandLine;
    const int started = engine::StartUp(nullptr, nullptr, commandLine.data(), 1);
    engine::Shutdown(started < 0 ? engine::kStartUpFailedExitCode : 0);
  } catch (const engine::testing::ProgramExited&) {
  }
  engine::SetEngineServices(nullptr);
  engine::SetExitHandler(nullptr);

  ASSERT_EQ(player.typed.width, 640);
  SaveShot(player.typed, "/tmp/shots/talk-opening-message.png");
  int top = 0, bottom = 0;
  const auto runs = InkRuns(player.typed, top, bottom);
  // "冒険の始まりです。": nine glyphs from the message origin (16, 304) rightwards, each its own
  // run of ink columns (a glyph of separate strokes may split, none may join its neighbour).
  ASSERT_GE(runs.size(), 9u);
  EXPECT_GE(runs.front().first, 16);
  EXPECT_LE(runs.front().first, 20);
  EXPECT_GE(top, 304);
  EXPECT_LE(bottom, 304 + 30);
  // Nothing above the message area.
  int above = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 640; ++x) above += (player.typed.At(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
  EXPECT_EQ(above, 0);
  // The opening waited for the message; the confirm closed it and the event went on.
  EXPECT_EQ(player.openingDoneBeforeConfirm, 0);
  EXPECT_EQ(GetVariable(2000001), 1);
  ASSERT_EQ(player.closed.width, 640);
  int inkAfter = 0, t2 = 0, b2 = 0;
  for (const auto& run : InkRuns(player.closed, t2, b2)) inkAfter += run.second - run.first + 1;
  EXPECT_EQ(inkAfter, 0);
}

}  // namespace
