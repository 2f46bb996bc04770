// A game run in the built player in a real window, with the pointer and the keys of the X
// server (XTest): the picture query sees the pointer over a picture, and a key wait follows
// the confirm-repeat switch with the key-repeat timing of the input poll.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tools/scripts/ScriptWriter.h"

// Last: the X headers' macros (CurrentTime, None ...) would break the project's headers.
#include <X11/extensions/XTest.h>

#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr const char* kInputFile = "input.txt";
constexpr std::int32_t kFrame = 2000050;  // counted up by an always-parallel event

std::vector<CommonEvent> PointerKeyEvents() {
  const std::string file = kInputFile;
  std::vector<EventCommand> main;
  Append(main, ShowPicture(10, kPictureFile, false, 200, 150));
  Append(main, Wait(5));
  // Coordinate 8 of picture 10 (mouse over it) into variable 40, until it reads `want`.
  auto waitForPointer = [&](std::int32_t want) {
    Append(main, script::Loop());
    Append(main, Cmd(cmd::kVariableOperationPlus, 1, {2000040, 0x4000, 10, 8}));
    Append(main, If(2000040, 2, want, 1));
    Append(main, script::Break(2));
    Append(main, EndIf(1));
    Append(main, Wait(1, 1));
    Append(main, script::LoopEnd());
  };
  Append(main, Line("ready: pointer", file));
  waitForPointer(1);
  Append(main, Line("over: \\v[40] at \\sys[71],\\sys[72]", file));
  Append(main, Line("ready: away", file));
  waitForPointer(0);
  Append(main, Line("away: \\v[40] at \\sys[71],\\sys[72]", file));
  // Key waits for confirm or cancel while confirm is held: the confirm results of the first
  // 60 frames from the first one, counted in variable 41; cancel ends the phase.
  for (int phase = 0; phase < 2; ++phase) {
    Append(main, Set(9000059, phase));
    Append(main, Set(2000041, 0));
    Append(main, Set(2000042, -1));
    Append(main, Set(2000045, 1));
    Append(main, Line("ready: hold " + std::to_string(phase), file));
    Append(main, script::Loop());
    Append(main, Cmd(cmd::kKeyInput, 1, {2000043, 0x80 | 0x10 | 0x20}));
    Append(main, If(2000043, 2, 11, 1));
    Append(main, script::Break(2));
    Append(main, EndIf(1));
    Append(main, If(2000042, 2, -1, 1));
    Append(main, Set(2000042, kFrame, 2));
    Append(main, EndIf(1));
    Append(main, Cmd(cmd::kVariableOperation, 1, {2000044, kFrame, 2000042, 0x1000}));  // frames since
    Append(main, If(2000044, 4, 60, 1));
    Append(main, Add(2000041, 1, 2));
    Append(main, EndIf(1));
    Append(main, script::LoopEnd());
    Append(main, Line("repeat " + std::to_string(phase) + ": \\v[41]", file));
  }
  Append(main, Cmd(cmd::kEndGame));

  // Seventy frames after the first result of a phase: time to let go of confirm.
  std::vector<EventCommand> watcher;
  Append(watcher, If(2000042, 1, 0));
  Append(watcher, Cmd(cmd::kVariableOperation, 1, {2000046, kFrame, 2000042, 0x1000}, {}));
  Append(watcher, If(2000046, 1, 70, 1));
  Append(watcher, Line("release", file, 2));
  Append(watcher, Set(2000045, 0, 2));
  Append(watcher, EndIf(1));
  Append(watcher, EndIf());

  return {Event("main", 0x21, 2000001, 0, main), Event("clock", 0x03, 2000000, 0, {Add(kFrame, 1)}),
          Event("watcher", 0x22, 2000045, 1, watcher)};
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PointerKeysRunTest, PictureQuerySeesThePointerAndKeyWaitsFollowTheRepeatSwitch) {
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::path root = fs::temp_directory_path() / ("pointer_keys_" + std::to_string(::getpid()));
  const fs::path game = root / "game";
  ASSERT_TRUE(WriteProbeGame(game, PointerKeyEvents()));
  const fs::path input = game / kInputFile;
  std::string lines;
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                         {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
    ASSERT_GT(player.Pid(), 0);
    ASSERT_TRUE(player.WaitFor(FileHolds(input, "ready: pointer"), 60)) << ReadFileText(input);
    Window window = 0;
    int wx = 0, wy = 0;
    ASSERT_TRUE(FindPlayerWindow(display, player.Pid(), window, wx, wy));
    auto pointAt = [&](int x, int y) {
      XTestFakeMotionEvent(display, -1, wx + x, wy + y, CurrentTime);
      XFlush(display);
    };
    // Inside the picture at (200..263, 150..181), then off it.
    pointAt(230, 165);
    ASSERT_TRUE(player.WaitFor(FileHolds(input, "ready: away"), 30)) << ReadFileText(input);
    pointAt(10, 10);
    // The keys go to the window that has the focus.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XFlush(display);
    const KeyCode z = XKeysymToKeycode(display, XStringToKeysym("z"));
    const KeyCode x = XKeysymToKeycode(display, XStringToKeysym("x"));
    auto key = [&](KeyCode code, bool down) {
      XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
      XFlush(display);
    };
    for (int phase = 0; phase < 2; ++phase) {
      SCOPED_TRACE(phase);
      const std::string p = std::to_string(phase);
      ASSERT_TRUE(player.WaitFor(FileHolds(input, "ready: hold " + p), 30)) << ReadFileText(input);
      // Confirm (Z) held until the game has seen seventy frames of it, then cancel (X).
      key(z, true);
      ASSERT_TRUE(player.WaitFor([&] { return CountOf(ReadFileText(input), "release") > static_cast<std::size_t>(phase); },
                                 60))
          << ReadFileText(input);
      key(z, false);
      key(x, true);
      ASSERT_TRUE(player.WaitFor(FileHolds(input, "repeat " + p + ":"), 30)) << ReadFileText(input);
      key(x, false);
    }
    EXPECT_EQ(player.Wait(30), 0) << ReadFileText(game / "player_stderr.txt");
    lines = ReadFileText(input);
  }
  XCloseDisplay(display);
  fs::remove_all(root);

  // The pointer position reads back in game pixels; coordinate 8 is 1 over the picture and 0
  // off it. Confirm held for 60 frames: without repeat one result; with repeat the press and
  // the pulses at held frames 16, 21, ... 56 (delay 16, interval 5): ten.
  const std::regex expected(
      "ready: pointer\r?\n"
      "over: 1 at 230,165\r?\n"
      "ready: away\r?\n"
      "away: 0 at 10,10\r?\n"
      "ready: hold 0\r?\n"
      "release\r?\n"
      "repeat 0: 1\r?\n"
      "ready: hold 1\r?\n"
      "release\r?\n"
      "repeat 1: 10\r?\n");
  EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
}

}  // namespace
