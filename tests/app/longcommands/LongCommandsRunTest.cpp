// The built player against scripts whose single commands run long: a loop of moves over a
// range of 9999 pictures, an erase of every match in a text of most of a megabyte, 9998 text
// pictures shown by one command, a text written to a name 1900 folders deep. A quit request
// (SIGINT, SIGTERM, the window's close) ends each while it runs, in the player's own orderly
// way: exit code 0 and Game.ini written with Start=0; so does each loop of one command that
// moves megabytes (text copies, replaces, expansions, file reads, writes and copies, Base64,
// CSV imports and exports). Beside them, a text that doubles itself in a loop stops at the
// text limit with its report while the player stays small, the texts a game holds stop at one
// budget together, a huge file is read only one byte past the text limit, and a name past the
// file system's path limit is refused with the text write's report.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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

bool WriteTextFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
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
  // Files written into the game folder before the run: name and bytes.
  std::vector<std::pair<std::string, std::string>> files = {};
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

constexpr std::int32_t kCopy = 3000002;
constexpr std::size_t kEightMiB = std::size_t{8} << 20;

// "x" doubled 23 times: 8 MiB in the text variable.
void BuildEightMiB(std::vector<EventCommand>& c) {
  Append(c, SetText(kText, "x"));
  for (int i = 0; i < 23; ++i) Append(c, DoubleText());
}

// A CSV file of the User DB's item type (a text field, then a number field): a header row and
// `rows` rows.
std::string ItemRows(std::size_t rows) {
  std::string text = "\"name\",\"price\",\r\n";
  text.reserve(text.size() + rows * 11);
  for (std::size_t i = 0; i < rows; ++i) text += "\"item\",5,\r\n";
  return text;
}

// The CSV command on the User DB's item type from data 0: import (mode 0) or export (mode 1).
EventCommand ItemCsv(std::int32_t mode, std::int32_t rows, const std::string& file, std::int8_t indent) {
  return Cmd(cmd::kDatabaseCsv, indent, {1, 0, 0, 0x200 | (mode << 12), rows}, {file});
}

// Loops of one command that moves megabytes: each command counts one unit however much it
// moves, so a quit would be looked for only after tens of thousands of them.
std::vector<LongScript> HeavyLoops() {
  struct Body {
    const char* what;
    std::vector<EventCommand> body;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const std::string eight(kEightMiB, 'y');
  const std::vector<Body> bodies = {
      {"a loop of copies of an 8 MiB text", {Cmd(cmd::kStringOperation, 1, {kCopy, 0x1, kText})}, {}},
      {"a loop of replaces over 8 MiB", {Cmd(cmd::kStringOperation, 1, {kText, 0x900, 0}, {"x", "x"})}, {}},
      {"a loop of expansions of 8 MiB", {Cmd(cmd::kStringOperation, 1, {kCopy, 0x0, 0}, {"\\s[1]"})}, {}},
      {"a loop of 8 MiB text writes", {WriteVariable(kText, "eight_out.txt", 1)}, {}},
      {"a loop of 64 MB file copies",
       {Cmd(cmd::kSystemCommand, 1, {18}, {"big.bin>>big_copy.bin"})},
       {{"big.bin", std::string(std::size_t{64} << 20, 'b')}}},
      {"a loop of 8 MiB text reads", {Cmd(cmd::kStringOperation, 1, {kCopy, 0x500, 0}, {"eight.txt"})},
       {{"eight.txt", eight}}},
      {"a loop of 8 MiB Base64 reads", {Cmd(cmd::kStringOperation, 1, {kCopy, 0xE00, 0}, {"eight.txt"})},
       {{"eight.txt", eight}}},
      {"a loop of CSV imports and exports of 200000 rows",
       {ItemCsv(0, 200000, "rows.csv", 1), ItemCsv(1, 200000, "out.csv", 1)},
       {{"rows.csv", ItemRows(200000)}}},
  };
  std::vector<LongScript> scripts;
  for (const Body& b : bodies) {
    std::vector<EventCommand> c;
    BuildEightMiB(c);
    Append(c, Line("begun", "begun.txt"));
    Append(c, Cmd(cmd::kLoop, 0));
    Append(c, b.body);
    Append(c, Cmd(cmd::kLoopEnd, 0));
    scripts.push_back({b.what, c, b.files});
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

// Each script with each quit request (SIGINT, SIGTERM, the window's close), sent once the
// script wrote "begun": the player ends in its orderly way while the script still runs.
void ExpectEveryQuitEnds(const std::vector<LongScript>& scripts) {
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
  for (const LongScript& script : scripts) {
    for (const Quit quit : {Quit::kSigint, Quit::kSigterm, Quit::kWindowClose}) {
      SCOPED_TRACE(std::string(script.what) + (quit == Quit::kSigint    ? ", SIGINT"
                                               : quit == Quit::kSigterm ? ", SIGTERM"
                                                                        : ", the window's close"));
      const fs::path game = Scratch("quit");
      ASSERT_TRUE(WriteProbeGame(game, {Event("長い", 0x21, 2000099, 0, script.commands)}));
      for (const auto& [name, bytes] : script.files) ASSERT_TRUE(WriteTextFile(game / name, bytes));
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

TEST(LongCommandsRun, AQuitRequestEndsALongCommandWhileItRuns) { ExpectEveryQuitEnds(LongScripts()); }

// A command counts its work by the bytes it moves (or the rows it reads), so a loop of heavy
// commands comes to the look for a quit as soon as a loop of light ones.
TEST(LongCommandsRun, AQuitRequestEndsALoopOfHeavyCommands) { ExpectEveryQuitEnds(HeavyLoops()); }

// A name 1900 folders deep is written; one past the file system's path limit (4096 bytes with
// the game folder before it) is refused with the text write's report, which then waits and
// quotes the name cut to its first 4096 bytes.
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
      // The name is quoted as every long text of a report is: its first 4096 bytes, then its
      // length (2100 x "d/" and "x.txt": 4205 bytes).
      EXPECT_NE(log.find(DeepName(c.levels).substr(0, 4096)), std::string::npos) << Output(game);
      EXPECT_EQ(log.find(DeepName(c.levels)), std::string::npos) << Output(game);
      EXPECT_NE(log.find("4205"), std::string::npos) << Output(game);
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

namespace {

// The texts' budget the next runs are given (the real one is a gigabyte): 60 MiB.
constexpr std::size_t kTestBudget = std::size_t{60} << 20;
// The sanitizer build keeps freed blocks aside (256 MB of them by default) before it gives
// them back: with a few, the player's peak shows what it holds.
const std::vector<std::string> kSmallBudget = {"SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null",
                                               "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                               "ZD_TEXT_BUDGET=" + std::to_string(kTestBudget),
                                               "ASAN_OPTIONS=quarantine_size_mb=4"};
constexpr const char* kTooLongJapanese =
    "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)";
constexpr const char* kTooLongEnglish =
    "Error: the text is too long or the memory ran short, so the command stopped (a text holds at most 16 MB)";
constexpr std::int32_t kStored = 2000005;  // \v[5]

// The string branch "text variable == the empty text", with the case opened.
std::vector<EventCommand> IfEmpty(std::int32_t variable, std::int8_t indent) {
  return {Cmd(cmd::kStringBranch, indent, {1, variable}, {""}), Cmd(cmd::kCase, indent, {1})};
}

// 8 MiB in the text variable and its copy, then up to `count` more copies, one to each
// destination, counted in \v[5]: the first refused store leaves its destination empty and
// ends the run; then the count goes into after.txt.
std::vector<EventCommand> StoresUntilRefused(std::int32_t (*destination)(std::int32_t), std::int32_t count) {
  std::vector<EventCommand> c;
  BuildEightMiB(c);
  Append(c, Cmd(cmd::kStringOperation, 0, {kCopy, 0x1, kText}));
  Append(c, Cmd(cmd::kLoop, 0));
  for (std::int32_t i = 0; i < count; ++i) {
    Append(c, Cmd(cmd::kStringOperation, 1, {destination(i), 0x1, kText}));
    Append(c, Cmd(cmd::kStringOperation, 1, {kCopy, 0x1, destination(i)}));
    Append(c, IfEmpty(kCopy, 1));
    Append(c, Cmd(cmd::kBreak, 2));
    Append(c, EndIf(1));
    Append(c, Add(kStored, 1, 1));
  }
  Append(c, Cmd(cmd::kBreak, 1));
  Append(c, Cmd(cmd::kLoopEnd, 0));
  Append(c, Line("after \\v[5]", "after.txt"));
  IdleForever(c);
  return c;
}

// Runs the game in a window, waits for its one report and confirms it (Z, held until the game
// has gone on and written after.txt); false when that did not happen.
bool ConfirmTheReport(RunningPlayer& player, const fs::path& game) {
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  if (display == nullptr) return false;
  Window window = 0;
  int x = 0, y = 0;
  bool wentOn = player.WaitFor([&] { return FindPlayerWindow(display, player.Pid(), window, x, y); }, kCapSeconds) &&
                player.WaitFor(FileHolds(game / "Game_ErrorLog.txt", kReportEnd), kCapSeconds);
  if (wentOn) {
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    const KeyCode z = XKeysymToKeycode(display, XStringToKeysym("z"));
    XTestFakeKeyEvent(display, z, True, CurrentTime);
    XFlush(display);
    wentOn = player.WaitFor(FileHolds(game / "after.txt", "after"), kCapSeconds);
    XTestFakeKeyEvent(display, z, False, CurrentTime);
    XFlush(display);
  }
  XCloseDisplay(display);
  return wentOn;
}

struct BudgetCase {
  const char* what;
  std::vector<EventCommand> commands;
  std::vector<std::pair<std::string, std::string>> files;
  // What after.txt holds once the game went on past the refusal.
  const char* after;
};

std::vector<BudgetCase> BudgetCases() {
  // The text and its copy hold 16 MiB; five more copies make 56 MiB, a sixth would make 64 MiB,
  // past the 60 MiB budget.
  std::vector<BudgetCase> cases = {
      {"string variables", StoresUntilRefused([](std::int32_t i) { return 3000003 + i; }, 40), {}, "after 5"},
      {"self strings of common events",
       StoresUntilRefused([](std::int32_t i) { return 15000000 + (i / 5) * 100 + 5 + i % 5; }, 40), {}, "after 5"},
      {"User DB cells",
       StoresUntilRefused([](std::int32_t i) { return 1000000000 + 1000000 + i * 100; }, 40), {}, "after 5"},
  };
  // 999,999 rows (the most a literal count can be) make as many records of the item type:
  // far more than 60 MiB, refused before the first row is stored.
  std::vector<EventCommand> c;
  Append(c, ItemCsv(0, 999999, "rows.csv", 0));
  Append(c, Line("after", "after.txt"));
  IdleForever(c);
  cases.push_back({"a CSV import of 999999 rows", c, {{"rows.csv", ItemRows(999999)}}, "after"});
  return cases;
}

// Every kind of text a game holds counts against one budget: a store that would pass it
// stores nothing, is reported once as a text too long for the memory, and the game goes on;
// the player has stayed within the budget and the 300 MB the player itself takes.
TEST(LongCommandsRun, TheTextsAGameHoldsStayWithinOneBudget) {
  for (const BudgetCase& c : BudgetCases()) {
    SCOPED_TRACE(c.what);
    const fs::path game = Scratch("budget");
    ASSERT_TRUE(WriteProbeGame(game, {Event("予算", 0x21, 2000099, 0, c.commands)}));
    for (const auto& [name, bytes] : c.files) ASSERT_TRUE(WriteTextFile(game / name, bytes));
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kSmallBudget);
    ASSERT_TRUE(ConfirmTheReport(player, game)) << Output(game);
    EXPECT_EQ(ReadFileText(game / "after.txt"), std::string(c.after) + "\r\n") << Output(game);
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    EXPECT_TRUE(log.find(kTooLongJapanese) != std::string::npos || log.find(kTooLongEnglish) != std::string::npos)
        << Output(game);
    EXPECT_NE(log.find("at most " + std::to_string(kTestBudget)), std::string::npos) << Output(game);
    EXPECT_EQ(CountOf(log, kReportEnd), 1u) << Output(game);
    EXPECT_FALSE(player.Ended());
    EXPECT_LT(player.PeakResidentBytes(), static_cast<std::int64_t>(kTestBudget) + 300LL * 1000 * 1000);
    ASSERT_EQ(kill(player.Pid(), SIGTERM), 0);
    EXPECT_EQ(player.Wait(kCapSeconds), 0) << Output(game);
    fs::remove_all(game);
  }
}

// A file far larger than a text may be, read as text or as Base64: the read stops one byte
// past what a text may hold, so the player never holds the file; the text limit's report
// names the size the text would have had, and the game goes on.
TEST(LongCommandsRun, FileReadsStopPastTheTextLimit) {
  struct Case {
    const char* what;
    std::int32_t operation;
    std::uintmax_t fileBytes;
    // 16 MiB + 1 read as text; for Base64 12 MiB + 1 bytes, whose encoding is
    // 4 x ceil(12582913 / 3) = 16777220 bytes.
    const char* detail;
  };
  for (const Case& c : {Case{"a text read of 2,000,000,000 bytes", 0x500, 2000000000u, "16777217 bytes"},
                        Case{"a Base64 read of 1,200,000,000 bytes", 0xE00, 1200000000u, "16777220 bytes"}}) {
    SCOPED_TRACE(c.what);
    const fs::path game = Scratch("bigread");
    std::vector<EventCommand> commands;
    Append(commands, Cmd(cmd::kStringOperation, 0, {kCopy, c.operation, 0}, {"huge.txt"}));
    Append(commands, Line("after", "after.txt"));
    IdleForever(commands);
    ASSERT_TRUE(WriteProbeGame(game, {Event("巨大", 0x21, 2000099, 0, commands)}));
    // 17 MiB of letters, then a hole up to the size: the disk holds only the letters.
    ASSERT_TRUE(WriteTextFile(game / "huge.txt", std::string(std::size_t{17} << 20, 'a')));
    fs::resize_file(game / "huge.txt", c.fileBytes);
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kWindow);
    ASSERT_TRUE(ConfirmTheReport(player, game)) << Output(game);
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    EXPECT_TRUE(log.find(kTooLongJapanese) != std::string::npos || log.find(kTooLongEnglish) != std::string::npos)
        << Output(game);
    EXPECT_NE(log.find(c.detail), std::string::npos) << Output(game);
    EXPECT_LT(player.PeakResidentBytes(), 1000LL * 1000 * 1000);
    ASSERT_EQ(kill(player.Pid(), SIGTERM), 0);
    EXPECT_EQ(player.Wait(kCapSeconds), 0) << Output(game);
    fs::remove_all(game);
  }
}

}  // namespace
