// The built player against scripts whose single commands run long: a loop of moves over a
// range of 9999 pictures, an erase of every match in a text of most of a megabyte, 9998 text
// pictures shown by one command, a text written to a name 1900 folders deep. A quit request
// (SIGINT, SIGTERM, the window's close) ends each while it runs, in the player's own orderly
// way: exit code 0 and Game.ini written with Start=0. Beside them, a text that doubles itself
// in a loop stops at the text limit with its report while the player stays small, and a name
// past the file system's path limit is refused with the text write's report.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
// Last: the X headers' macros would break the project's headers.
#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

// Without a window (SDL's dummy video) for the signals; the window's close needs a real one.
const std::vector<std::string> kNoWindow = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1",
                                            "ZD_AUDIO_SINK=null", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
const std::vector<std::string> kWindow = {"SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null",
                                          "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
// A safety cap on every wait: the assertions are about what happened, never about how fast.
// A quit that is not heard inside the long command waits for the command's end, which takes
// minutes (or never comes) in each script below.
constexpr int kCapSeconds = 60;
// The cap on the end after the quit request: the long command would hold it far longer.
constexpr int kEndCapSeconds = 30;
constexpr std::int32_t kText = kScratchText;
// The separator every error report ends with in Game_ErrorLog.txt, whatever the language.
constexpr const char* kReportEnd = "--------------------";
// The text write's report in English (the Japanese beside it where it is read).
constexpr const char* kTextNotWrittenEnglish = "[Text Output] The file could not be written.";

fs::path Scratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("longcmd_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::string Output(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt") + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt").substr(0, 4000);
}

// The rest of the event: the game idles a frame at a time.
void IdleForever(std::vector<EventCommand>& c) {
  Append(c, Cmd(cmd::kLoop, 0));
  Append(c, Wait(1, 1));
  Append(c, Cmd(cmd::kLoopEnd, 0));
}

// The picture command over IDs first .. last: 0x1000000 names a range, the low four bits the
// operation (0 show, 1 move), 0x20 a string picture. Arguments: flags, first, frames,
// divisions x and y, pattern, opacity, x, y, zoom, angle, -, colour, delay, last.
EventCommand PictureRange(std::int32_t flags, std::int32_t first, std::int32_t last, const std::string& source) {
  return Cmd(cmd::kPicture, 0, {0x1000000 | flags, first, 0, 1, 1, 1, 255, 8, 8, 100, 0, 0, 0x646464, 0, last},
             {source});
}
EventCommand MoveRange(std::int32_t first, std::int32_t last, std::int8_t indent) {
  EventCommand move = PictureRange(1, first, last, "");
  move.args[3] = 10;  // frames
  move.indent = indent;
  return move;
}

// The text variable appended to itself.
EventCommand DoubleText(std::int8_t indent = 0) { return Cmd(cmd::kStringOperation, indent, {kText, 0x101, kText}); }

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string DeepName(int levels) {
  std::string name;
  for (int i = 0; i < levels; ++i) name += "d/";
  return name + "x.txt";
}

struct LongScript {
  const char* what;
  std::vector<EventCommand> commands;
};

std::vector<LongScript> LongScripts() {
  std::vector<LongScript> scripts;
  {
    // 9999 pictures, then moves of all of them in an endless loop.
    std::vector<EventCommand> c;
    Append(c, PictureRange(0, 1, 9999, kPictureFile));
    Append(c, Line("begun", "begun.txt"));
    Append(c, Cmd(cmd::kLoop, 0));
    Append(c, MoveRange(1, 9999, 1));
    Append(c, Cmd(cmd::kLoopEnd, 0));
    scripts.push_back({"a loop of moves over 9999 pictures", c});
  }
  {
    // "xab" doubled to 768 KB; erasing "ab" takes 262144 removals.
    std::vector<EventCommand> c;
    Append(c, SetText(kText, "xab"));
    for (int i = 0; i < 18; ++i) Append(c, DoubleText());
    Append(c, Line("begun", "begun.txt"));
    Append(c, Cmd(cmd::kStringOperation, 0, {kText, 0x800, 0}, {"ab"}));
    Append(c, Line("erased", "begun.txt"));
    IdleForever(c);
    scripts.push_back({"an erase of every match in 768 KB", c});
  }
  {
    std::vector<EventCommand> c;
    Append(c, Line("begun", "begun.txt"));
    // A line of 300 letters each: a set-up that lays out the whole line, many seconds for the
    // 9998 and most of a gigabyte.
    Append(c, PictureRange(0x20, 1, 9998, std::string(300, 'w')));
    Append(c, Line("shown", "begun.txt"));
    IdleForever(c);
    scripts.push_back({"9998 text pictures", c});
  }
  {
    std::vector<EventCommand> c;
    Append(c, Line("begun", "begun.txt"));
    Append(c, WriteVariable(kLines, DeepName(1900)));
    Append(c, Line("written", "begun.txt"));
    IdleForever(c);
    scripts.push_back({"a text written 1900 folders deep", c});
  }
  return scripts;
}

// Sends the window manager's close request to the window, as its close button does.
void CloseWindowOf(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

TEST(LongCommandsRun, AQuitRequestEndsALongCommandWhileItRuns) {
  // A program started in the background by a shell without job control inherits SIGINT
  // ignored, and so would the player: the player must get its default.
  signal(SIGINT, SIG_DFL);
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  ASSERT_NE(display, nullptr);
  // An ended player's window can go between the listing of the windows and the look at one of
  // them: the look then fails, which must not end this program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  enum class Quit { kSigint, kSigterm, kWindowClose };
  for (const LongScript& script : LongScripts()) {
    for (const Quit quit : {Quit::kSigint, Quit::kSigterm, Quit::kWindowClose}) {
      SCOPED_TRACE(std::string(script.what) + (quit == Quit::kSigint    ? ", SIGINT"
                                               : quit == Quit::kSigterm ? ", SIGTERM"
                                                                        : ", the window's close"));
      const fs::path game = Scratch("quit");
      ASSERT_TRUE(WriteProbeGame(game, {Event("長い", 0x21, 2000099, 0, script.commands)}));
      const bool window = quit == Quit::kWindowClose;
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, window ? kWindow : kNoWindow);
      Window found = 0;
      int x = 0, y = 0;
      if (window) {
        ASSERT_TRUE(player.WaitFor([&] { return FindPlayerWindow(display, player.Pid(), found, x, y); }, kCapSeconds))
            << Output(game);
      }
      ASSERT_TRUE(player.WaitFor(FileHolds(game / "begun.txt", "begun"), kCapSeconds)) << Output(game);
      if (window) {
        CloseWindowOf(display, found);
      } else {
        ASSERT_EQ(kill(player.Pid(), quit == Quit::kSigint ? SIGINT : SIGTERM), 0);
      }
      EXPECT_EQ(player.Wait(kEndCapSeconds), 0) << Output(game);
      EXPECT_NE(ReadFileText(game / "Game.ini").find("Start=0"), std::string::npos) << ReadFileText(game / "Game.ini");
      // Every picture of the 9998 takes memory: the show stopped long before its end.
      EXPECT_LT(player.PeakResidentBytes(), 1024LL * 1024 * 1024);
      fs::remove_all(game);
    }
  }
  XCloseDisplay(display);
}

// A name 1900 folders deep is written; one past the file system's path limit (4096 bytes with
// the game folder before it) is refused with the text write's report, which then waits.
TEST(LongCommandsRun, DeepNamesAreWrittenOrRefusedAtThePathLimit) {
  struct Case {
    int levels;
    bool written;
  };
  for (const Case& c : {Case{1900, true}, Case{2100, false}}) {
    SCOPED_TRACE(c.levels);
    const fs::path game = Scratch("deep");
    std::vector<EventCommand> commands;
    Append(commands, Line("begun", "begun.txt"));
    Append(commands, WriteVariable(kLines, DeepName(c.levels)));
    Append(commands, Line("written", "begun.txt"));
    IdleForever(commands);
    ASSERT_TRUE(WriteProbeGame(game, {Event("深い", 0x21, 2000099, 0, commands)}));
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kNoWindow);
    if (c.written) {
      ASSERT_TRUE(player.WaitFor(FileHolds(game / "begun.txt", "written"), kCapSeconds)) << Output(game);
      EXPECT_EQ(ReadFileText(game / DeepName(c.levels)), "begun\r\n");
      EXPECT_FALSE(fs::exists(game / "Game_ErrorLog.txt")) << Output(game);
    } else {
      ASSERT_TRUE(player.WaitFor(FileHolds(game / "Game_ErrorLog.txt", kReportEnd), kCapSeconds)) << Output(game);
      const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
      EXPECT_NE(log.find(DeepName(c.levels)), std::string::npos) << Output(game);
      EXPECT_TRUE(log.find("【テキスト出力】 ファイルを出力できませんでした。") != std::string::npos ||
                  log.find(kTextNotWrittenEnglish) != std::string::npos)
          << Output(game);
      EXPECT_FALSE(fs::exists(game / "d"));
      // The first line is written behind the frame: it reaches the file in its own time.
      EXPECT_TRUE(player.WaitFor(FileHolds(game / "begun.txt", "begun"), kCapSeconds)) << Output(game);
      EXPECT_EQ(ReadFileText(game / "begun.txt"), "begun\r\n");  // the report still waits
    }
    ASSERT_EQ(kill(player.Pid(), SIGTERM), 0);
    EXPECT_EQ(player.Wait(kCapSeconds), 0) << Output(game);
    fs::remove_all(game);
  }
}

// A 1 KB text appended to itself fifteen times: at 16 MB the last append would pass the text
// limit. It is refused with its report, which waits for confirm (Z, pressed in the window),
// and the player has stayed far below the size the doubling would have reached; then the game
// goes on with the text as it was (written into a file of its folder).
TEST(LongCommandsRun, ATextThatDoublesItselfStopsAtTheLimitWithItsReport) {
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  ASSERT_NE(display, nullptr);
  const fs::path game = Scratch("doubling");
  std::vector<EventCommand> c;
  Append(c, SetText(kText, std::string(1024, 'k')));
  Append(c, Cmd(cmd::kCountedLoop, 0, {15}));
  Append(c, DoubleText(1));
  Append(c, Cmd(cmd::kLoopEnd, 0));
  Append(c, WriteVariable(kText, "text.txt"));
  Append(c, Line("after", "after.txt"));
  IdleForever(c);
  ASSERT_TRUE(WriteProbeGame(game, {Event("倍々", 0x21, 2000099, 0, c)}));
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kWindow);
  Window window = 0;
  int x = 0, y = 0;
  ASSERT_TRUE(player.WaitFor([&] { return FindPlayerWindow(display, player.Pid(), window, x, y); }, kCapSeconds))
      << Output(game);
  ASSERT_TRUE(player.WaitFor(FileHolds(game / "Game_ErrorLog.txt", kReportEnd), kCapSeconds)) << Output(game);
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  const bool reported =
      log.find("エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)") !=
          std::string::npos ||
      log.find("Error: the text is too long or the memory ran short, so the command stopped (a text holds at most "
               "16 MB)") != std::string::npos;
  EXPECT_TRUE(reported) << Output(game);
  // 16 MB doubled: the size the refused text would have had.
  EXPECT_NE(log.find("33554432 bytes"), std::string::npos) << Output(game);
  EXPECT_FALSE(player.Ended()) << Output(game);
  EXPECT_GT(player.PeakResidentBytes(), 0);
  EXPECT_LT(player.PeakResidentBytes(), 1024LL * 1024 * 1024);
  // Confirm, held until the game has gone on.
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  const KeyCode z = XKeysymToKeycode(display, XStringToKeysym("z"));
  XTestFakeKeyEvent(display, z, True, CurrentTime);
  XFlush(display);
  const bool wentOn = player.WaitFor(FileHolds(game / "after.txt", "after"), kCapSeconds);
  XTestFakeKeyEvent(display, z, False, CurrentTime);
  XFlush(display);
  ASSERT_TRUE(wentOn) << Output(game);
  EXPECT_EQ(fs::file_size(game / "text.txt"), std::uintmax_t{16} << 20);
  EXPECT_EQ(CountOf(ReadFileText(game / "Game_ErrorLog.txt"), kReportEnd), 1u) << Output(game);
  ASSERT_EQ(kill(player.Pid(), SIGTERM), 0);
  EXPECT_EQ(player.Wait(kCapSeconds), 0) << Output(game);
  EXPECT_NE(ReadFileText(game / "Game.ini").find("Start=0"), std::string::npos);
  fs::remove_all(game);
  XCloseDisplay(display);
}

}  // namespace
