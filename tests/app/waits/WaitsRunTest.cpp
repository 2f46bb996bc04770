// The built player where a game makes it wait or hold: a pipe named where a picture, a sound
// or a text should be is a missing file (the open never waits for the pipe's other end), and a
// quit request still ends the player; pictures past the player's memory budget for them are
// refused with the load's report and the game goes on to its end.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/WhitePng.h"
// Last: the X headers' macros would break the project's headers.
#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

// Without a window (SDL's dummy video), or with one on the test's display. The sound output is
// there (its mixer runs) but plays into nothing: a player that finds no sound device plays
// silently and reads no sound file, so the null output is what lets a sound be read here.
const std::vector<std::string> kDummyVideo = {"SDL_VIDEODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null",
                                              "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
const std::vector<std::string> kRealWindow = {"ZD_HEADLESS=1", "ZD_AUDIO_SINK=null", "LANG=C.UTF-8",
                                              "LC_ALL=C.UTF-8"};
// A safety cap on every wait: the assertions are about what happened, never about how fast.
constexpr int kCap = 120;
// The separator every error report ends with in Game_ErrorLog.txt, whatever the language.
constexpr const char* kEnd = "--------------------";

fs::path ScratchFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("waits_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::string Seen(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt") + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt").substr(0, 4000);
}

void ExpectOrderlyEnd(RunningPlayer& player, const fs::path& game) {
  EXPECT_EQ(player.Wait(kCap), 0) << Seen(game);
  EXPECT_NE(ReadFileText(game / "Game.ini").find("Start=0"), std::string::npos) << ReadFileText(game / "Game.ini");
}

// The window manager's close request, as the window's close button sends it.
void RequestClose(Display* display, Window window) {
  XClientMessageEvent message{};
  message.type = ClientMessage;
  message.window = window;
  message.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  message.format = 32;
  message.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  message.data.l[1] = CurrentTime;
  XEvent event{};
  event.xclient = message;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

enum class Quit { kSigint, kSigterm, kClose };

const char* QuitName(Quit quit) {
  return quit == Quit::kSigint ? "SIGINT" : quit == Quit::kSigterm ? "SIGTERM" : "the window's close";
}

// Starts the player on the game in a real window, waits until `ready` holds, then asks it to
// quit. The signals too come to a player with a window: a report waiting there once left them
// unheard while the window system stayed quiet.
void RunThenQuit(const fs::path& game, Quit quit, const std::function<bool()>& ready) {
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  ASSERT_NE(display, nullptr);
  // An ended player's window can go between the listing of the windows and the look at one.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRealWindow);
  Window window = 0;
  int x = 0, y = 0;
  if (quit == Quit::kClose) {
    EXPECT_TRUE(player.WaitFor([&] { return FindPlayerWindow(display, player.Pid(), window, x, y); }, kCap))
        << Seen(game);
  }
  EXPECT_TRUE(player.WaitFor(ready, kCap)) << Seen(game);
  if (quit == Quit::kClose) {
    RequestClose(display, window);
  } else {
    ASSERT_EQ(kill(player.Pid(), quit == Quit::kSigint ? SIGINT : SIGTERM), 0);
  }
  ExpectOrderlyEnd(player, game);
  XCloseDisplay(display);
}

// ---- a pipe where a file should be

// Reads the file as text into the scratch string (the game's own "<NoFile>" when it is none).
EventCommand ReadTextFile(const std::string& name) {
  return Cmd(cmd::kStringOperation, 0, {kScratchText, 0x500, 0}, {name});
}

// Plays a sound by its file name (the sound command's kind: 0 music, 2 effect).
constexpr std::int32_t kMusic = 0;
constexpr std::int32_t kSoundEffect = 2;
EventCommand PlaySoundFile(std::int32_t kind, const std::string& name) {
  return Cmd(cmd::kSound, 0, {kind << 4 | 0x02000000, 0, 0, 0, 100, 100, 0}, {name});
}

TEST(WaitsRun, APipeNamedAsAFileIsMissingAndTheQuitIsHeard) {
  // A program started in the background by a shell without job control inherits SIGINT
  // ignored, and so would the player: the player must get its default.
  signal(SIGINT, SIG_DFL);
  struct Case {
    const char* what;
    std::string pipe;  // below Data
    std::vector<EventCommand> use;
    const char* reported;  // what the error log names, when a report waits
  };
  const std::vector<Case> cases = {
      {"a picture", "Picture/pipe.png", {ShowPicture(1, "Picture/pipe.png", false, 0, 0)}, "pipe.png"},
      {"a text", "pipe.txt", {ReadTextFile("Data/pipe.txt"), WriteVariable(kScratchText, "read.txt")}, nullptr},
      {"a sound effect", "SE/pipe.wav", {PlaySoundFile(kSoundEffect, "SE/pipe.wav")}, "pipe.wav"},
      {"a music", "BGM/pipe.ogg", {PlaySoundFile(kMusic, "BGM/pipe.ogg")}, "pipe.ogg"},
  };
  for (const Case& c : cases) {
    for (const Quit quit : {Quit::kSigint, Quit::kSigterm, Quit::kClose}) {
      SCOPED_TRACE(std::string(c.what) + ", " + QuitName(quit));
      const fs::path game = ScratchFolder("pipe");
      std::vector<EventCommand> commands = c.use;
      Append(commands, Line("used", "used.txt"));
      Append(commands, Cmd(cmd::kLoop, 0));
      Append(commands, Wait(1, 1));
      Append(commands, Cmd(cmd::kLoopEnd, 0));
      ASSERT_TRUE(WriteProbeGame(game, {Event("pipe", 0x21, 2000099, 0, commands)}));
      ASSERT_EQ(mkfifo((game / "Data" / c.pipe).c_str(), 0666), 0);
      if (c.reported != nullptr) {
        // The report of the missing file waits on screen; the quit comes during its wait.
        RunThenQuit(game, quit, [&] {
          const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
          return log.find(c.reported) != std::string::npos && log.find(kEnd) != std::string::npos;
        });
        EXPECT_FALSE(fs::exists(game / "used.txt"));
      } else {
        RunThenQuit(game, quit, FileHolds(game / "used.txt", "used"));
        EXPECT_EQ(ReadFileText(game / "read.txt"), "<NoFile>");
      }
      EXPECT_TRUE(fs::is_fifo(game / "Data" / c.pipe));
      fs::remove_all(game);
    }
  }
}

// ---- pictures past the memory budget

// Twelve pictures of 8000 x 8000 pixels (256 MB each decoded, 3 GB together) shown one after
// the other: the budget of 1 GiB holds three (a load needs room for its pixels twice), each
// later one is refused with the load's report (confirmed by the game's simulated key), and the
// game goes on to its end while the player stays under the budget and what it needs besides.
TEST(WaitsRun, PicturesPastTheMemoryBudgetAreRefusedAndTheGameGoesOn) {
  constexpr int kPictures = 12;
  const fs::path game = ScratchFolder("budget");
  std::vector<EventCommand> commands;
  for (int i = 1; i <= kPictures; ++i) {
    // Confirms the show's report, if one comes (two frames apart: a key pressed frame after
    // frame is a key held).
    Append(commands, Press(0x01));
    Append(commands, ShowPicture(i, "Picture/big" + std::to_string(i) + ".png", false, 0, 0));
    Append(commands, Wait(2));
  }
  Append(commands, Line("end", "end.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("big", 0x21, 2000099, 0, commands)}));
  const std::vector<std::uint8_t> png = zd_test::WhiteRgbPng(8000);
  ASSERT_FALSE(png.empty());
  for (int i = 1; i <= kPictures; ++i) {
    ASSERT_TRUE(gamedata::WriteFileBytes((game / "Data/Picture" / ("big" + std::to_string(i) + ".png")).string(), png));
  }
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kDummyVideo);
  EXPECT_EQ(player.Wait(600), 0) << Seen(game);
  EXPECT_EQ(ReadFileText(game / "end.txt"), "end\r\n") << Seen(game);
  // VmHWM, polled while it ran: the player alone (under AddressSanitizer its own memory too).
  EXPECT_GT(player.PeakResidentBytes(), 0);
  EXPECT_LT(player.PeakResidentBytes(), (std::int64_t{1} << 30) + (std::int64_t{300} << 20));
  // The first three fit (768,000,000 bytes; the fourth would need 512,000,000 more while it
  // loads), each of the other nine is refused with the load's report.
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  for (int i = 1; i <= kPictures; ++i) {
    const std::string name = "big" + std::to_string(i) + ".png";
    EXPECT_EQ(log.find(name) != std::string::npos, i > 3) << name << "\n" << log;
  }
  fs::remove_all(game);
}

}  // namespace
