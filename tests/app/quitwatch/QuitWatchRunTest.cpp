// The built player asked to quit (SIGINT, SIGTERM, the window's close) while the game does work
// that never comes back to the frame: a label jump whose computed label is looked for past 300
// labels of a long text, a loop of saves while texts are held, a folder of 5000 files listed
// again and again, pictures and sound effects loaded in turn, calls nested with a text of 8 MiB
// as their argument. Each ends with exit code 0, Game.ini written with Start=0 and the frame-
// skip level the game set (only the end writes that), the save slot whole and the text written
// behind the frame on the disk. Beside them, a start whose game folder vanishes ends with the
// start's failure code.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/StartUp.h"
#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/WhitePng.h"
// Last: the X headers' macros would break the project's headers.
#include "tests/engine/core/player/PlayerWindowX11.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

// A safety cap on every wait: the assertions are about what happened, never about how fast.
// Unless the request is heard inside their work, none of these scripts ever ends.
constexpr int kCapSeconds = 60;
constexpr int kEndCapSeconds = 30;

// The frame-skip level the games set (system value 33) before their work: Game.ini holds it
// only once the end has written it.
constexpr std::int32_t kFrameSkipValue = 9000033;
constexpr std::int32_t kFrameSkip = 2;

constexpr std::int32_t kBig = kScratchText;  // \s[1]
constexpr std::int32_t kLabelName = 3000002;  // \s[2]
constexpr std::int32_t kHeld = 3000003;       // \s[3]

fs::path Scratch(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("quitwatch_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::string Output(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt") + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt").substr(0, 4000);
}

// "x" doubled `times` times into the text variable.
void BuildText(std::vector<EventCommand>& c, std::int32_t variable, int times) {
  Append(c, SetText(variable, "x"));
  for (int i = 0; i < times; ++i) Append(c, Cmd(cmd::kStringOperation, 0, {variable, 0x101, variable}));
}

EventCommand At(EventCommand command, std::int8_t indent) {
  command.indent = indent;
  return command;
}

// The body repeated for ever.
std::vector<EventCommand> Forever(const std::vector<EventCommand>& body) {
  std::vector<EventCommand> c = {Cmd(cmd::kLoop, 0)};
  for (const EventCommand& command : body) c.push_back(At(command, 1));
  c.push_back(Cmd(cmd::kLoopEnd, 0));
  return c;
}

EventCommand PlaySoundEffect(const std::string& name) {
  return Cmd(cmd::kSound, 0, {2 << 4 | 0x02000000, 0, 0, 0, 100, 100, 0}, {name});
}

// A call of common event `index` with one text argument, the expansion of `text`.
EventCommand CallWithText(std::int32_t index, const std::string& text) {
  return Cmd(cmd::kCall, 0, {500000 + index, 1 << 4 | 1 << 12}, {"", text});
}

struct QuitCase {
  const char* what;
  // What runs once the frame-skip level is set and a frame has passed; "begun" follows it.
  std::vector<EventCommand> setUp;
  // What then runs for ever.
  std::vector<EventCommand> work;
  // Common events 1, 2 ... beside the running one.
  std::vector<CommonEvent> called = {};
  // Files below the game folder, written before the run.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {};
  // Folders of that many empty files.
  std::vector<std::pair<std::string, int>> folders = {};
  // The size of the text \s[3] held in save slot 1, once the game saved (0: it saves nothing).
  std::size_t heldInSave = 0;
};

// A jump whose label is the text of \s[2] ("top"), looked for from the top of the event past
// `labels` labels, each the expansion of \s[1], a text of 2^`doublings` bytes; then the jump
// again, for ever. Each jump is one command, its work seen by no count.
QuitCase ComputedJump(const char* what, int labels, int doublings) {
  std::vector<EventCommand> setUp;
  BuildText(setUp, kBig, doublings);
  Append(setUp, SetText(kLabelName, "top"));
  std::vector<EventCommand> work;
  for (int i = 0; i < labels; ++i) Append(work, Cmd(cmd::kLabel, 0, {}, {"\\s[1]"}));
  Append(work, Cmd(cmd::kLabel, 0, {}, {"top"}));
  Append(work, Cmd(cmd::kJumpToLabel, 0, {}, {"\\s[2]"}));
  return {what, setUp, work};
}

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t value) { return std::vector<std::uint8_t>(count, value); }

std::vector<QuitCase> OtherCases() {
  std::vector<QuitCase> cases;
  cases.push_back(ComputedJump("a loop of jumps past 300 labels of 64 KiB", 300, 16));
  {
    // Two texts of 4 MiB held; the first save lands before "begun", then save after save.
    std::vector<EventCommand> setUp;
    BuildText(setUp, kBig, 22);
    Append(setUp, Cmd(cmd::kStringOperation, 0, {kHeld, 0x0, 0}, {"\\s[1]"}));
    Append(setUp, Cmd(cmd::kSaveLoad, 0, {0, 1}));
    cases.push_back({"a loop of saves with 8 MiB of texts held",
                     setUp,
                     Forever({Cmd(cmd::kSaveLoad, 0, {0, 1})}),
                     {},
                     {},
                     {},
                     std::size_t{4} << 20});
  }
  cases.push_back({"a loop of lists of a folder of 5000 files",
                   {},
                   Forever({Cmd(cmd::kStringOperation, 0, {kHeld, 0x700, 0}, {"Many"})}),
                   {},
                   {},
                   {{"Many", 5000}}});
  {
    const std::vector<std::uint8_t> png = zd_test::WhiteRgbPng(8000);
    cases.push_back({"two pictures of 8000 x 8000 shown in turn",
                     {},
                     Forever({ShowPicture(1, "Picture/a.png", false, 0, 0), ShowPicture(1, "Picture/b.png", false, 0, 0)}),
                     {},
                     {{"Data/Picture/a.png", png}, {"Data/Picture/b.png", png}}});
  }
  {
    // 16 MiB of sound each (some 95 s of 16-bit stereo at 44.1 kHz), none of it silence.
    const std::vector<std::uint8_t> wave = zdtools::MakeWave(zdtools::WaveSpec{}, Bytes(std::size_t{16} << 20, 0x31));
    cases.push_back({"two sound effects of 16 MiB played in turn",
                     {},
                     Forever({PlaySoundEffect("SE/a.wav"), PlaySoundEffect("SE/b.wav")}),
                     {},
                     {{"Data/SE/a.wav", wave}, {"Data/SE/b.wav", wave}}});
  }
  {
    // Each pass calls event 1 with the 8 MiB text, which calls event 2 with it.
    std::vector<EventCommand> setUp;
    BuildText(setUp, kBig, 23);
    cases.push_back({"a loop of calls nested with an 8 MiB argument",
                     setUp,
                     Forever({CallWithText(1, "\\s[1]")}),
                     {Event("一", 0x20, 0, 0, {CallWithText(2, "\\s[1]")}), Event("二", 0x20, 0, 0, {})}});
  }
  return cases;
}

enum class Quit { kSigint, kSigterm, kWindowClose };

const char* QuitName(Quit quit) {
  return quit == Quit::kSigint ? "SIGINT" : quit == Quit::kSigterm ? "SIGTERM" : "the window's close";
}

// The text \s[3] as save slot 1 holds it, read by the player from the save (which it takes only
// whole: a save is checked before anything is read from it), or "" when it could not be.
std::string HeldInSlotOne(const fs::path& game) {
  std::vector<EventCommand> commands;
  Append(commands, Cmd(cmd::kReadSaveVariable, 0, {3000004, 1, kHeld}));
  Append(commands, WriteVariable(3000004, "held.txt"));
  Append(commands, Line("read", "read.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  if (!WriteProbeGame(game, {Event("読む", 0x21, 2000099, 0, commands)})) return "";
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
  if (player.Wait(kCapSeconds) != 0 || ReadFileText(game / "read.txt") != "read\r\n") return "";
  return ReadFileText(game / "held.txt");
}

// Runs the case, quits once "begun" is written, and checks the end: exit code 0, Game.ini with
// Start=0 and the game's frame-skip level, every save slot as whole as the first save made.
void ExpectTheQuitEnds(const QuitCase& c, Quit quit, Display* display) {
  SCOPED_TRACE(std::string(c.what) + ", " + QuitName(quit));
  const fs::path game = Scratch("run");
  std::vector<EventCommand> commands = {Set(kFrameSkipValue, kFrameSkip), Wait(1)};
  Append(commands, c.setUp);
  Append(commands, Line("begun", "begun.txt"));
  Append(commands, c.work);
  std::vector<CommonEvent> events = {Event("止まらない", 0x21, 2000099, 0, commands)};
  events.insert(events.end(), c.called.begin(), c.called.end());
  ASSERT_TRUE(WriteProbeGame(game, events));
  for (const auto& [name, bytes] : c.files) ASSERT_TRUE(gamedata::WriteFileBytes((game / name).string(), bytes));
  for (const auto& [name, count] : c.folders) {
    fs::create_directories(game / name);
    for (int i = 0; i < count; ++i) std::ofstream(game / name / ("f" + std::to_string(i) + ".txt"));
  }
  const bool window = quit == Quit::kWindowClose;
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, window ? kRunInWindow : kRunWithoutWindow);
  Window found = 0;
  int x = 0, y = 0;
  if (window) {
    ASSERT_TRUE(player.WaitFor([&] { return FindPlayerWindow(display, player.Pid(), found, x, y); }, kCapSeconds))
        << Output(game);
  }
  ASSERT_TRUE(player.WaitFor(FileHolds(game / "begun.txt", "begun"), kCapSeconds)) << Output(game);
  if (window) {
    RequestWindowClose(display, found);
  } else {
    ASSERT_EQ(kill(player.Pid(), quit == Quit::kSigint ? SIGINT : SIGTERM), 0);
  }
  EXPECT_EQ(player.Wait(kEndCapSeconds), 0) << Output(game);
  const std::string ini = ReadFileText(game / "Game.ini");
  EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FrameSkip=" + std::to_string(kFrameSkip) + "\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ReadFileText(game / "begun.txt"), "begun\r\n");
  // Saves are made whole beside the slot and put in its place: whatever the end cut short, the
  // slot is a whole save.
  if (c.heldInSave != 0) {
    const std::string held = HeldInSlotOne(game);
    EXPECT_EQ(held.size(), c.heldInSave) << Output(game);
    EXPECT_EQ(held.find_first_not_of('x'), std::string::npos);
  }
  fs::remove_all(game);
}

TEST(QuitWatchRun, EveryQuitRequestEndsAJumpThatRunsForMinutes) {
  // A program started in the background by a shell without job control inherits SIGINT
  // ignored, and so would the player: the player must get its default.
  signal(SIGINT, SIG_DFL);
  Display* display = nullptr;
  OpenXTestDisplay(&display);
  ASSERT_NE(display, nullptr);
  // An ended player's window can go between the listing of the windows and the look at one.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // One jump past 20000 labels of 8 MiB: minutes of work in one command.
  const QuitCase jump = ComputedJump("a jump past 20000 labels of 8 MiB", 20000, 23);
  for (const Quit quit : {Quit::kSigint, Quit::kSigterm, Quit::kWindowClose}) ExpectTheQuitEnds(jump, quit, display);
  XCloseDisplay(display);
}

TEST(QuitWatchRun, AQuitRequestEndsWorkThatNeverComesBackToTheFrame) {
  signal(SIGINT, SIG_DFL);
  for (const QuitCase& c : OtherCases()) ExpectTheQuitEnds(c, Quit::kSigint, nullptr);
}

// A game folder that vanishes while the player starts: the start fails (its data cannot be
// found) and the player ends with the start's failure code, though the GL driver it began
// loading beside the start may still be loading then (an exit beside a thread inside the
// dynamic loader once waited for ever).
TEST(QuitWatchRun, AStartWhoseGameFolderVanishesEnds) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const fs::path game = Scratch("vanishing");
    ASSERT_TRUE(WriteProbeGame(game, {Event("空", 0x21, 2000099, 0, {})}));
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunInWindow);
    fs::remove_all(game);
    EXPECT_EQ(player.Wait(kCapSeconds), engine::kStartUpFailedExitCode);
  }
}

}  // namespace
