// The built player asked to quit (SIGINT, SIGTERM, the window's close) while the game does work
// that never comes back to the frame: a label jump whose computed label is looked for past 300
// labels of a long text, a loop of saves while 24 MiB of texts are held, a folder of 200,000
// files listed again and again, pictures and sound effects loaded in turn, long Vorbis sound
// effects loading during a wait, calls nested with a text of 8 MiB as their argument, transfers
// to and from a map of 2048 x 2048 tiles, database searches over 10,000 records, event
// placements and record copies, text writes to 2000 files, text writes handed over just before
// the work. Each ends with exit code 0, Game.ini written with Start=0 and the frame-skip level
// the game set (only the end writes that), the save slot whole and the texts written behind
// the frame on the disk, whole. Beside them, a start whose game folder vanishes ends with the
// start's failure code.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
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

// The length of the long sound effects: a sound of more than three minutes streams from its
// file as it plays, so the longest that is decoded whole on its load (seconds of work).
constexpr int kVorbisSeconds = 175;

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
  // A folder the game makes once it has handed over the writes below: the quit waits for it too.
  const char* ready = nullptr;
  // Files the game wrote (texts of "x") before the quit, with their sizes: on the disk, whole.
  std::vector<std::pair<std::string, std::size_t>> landed = {};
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

using GameFiles = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

// The sample's System DB with map 1 (Data/MapData/Map001.mps) beside map 0 and, when `records`
// is not 0, a type of that many named records (a number and a text each) after the sample's
// types; `type` is its number.
GameFiles SystemDatabase(std::int32_t records, std::int32_t& type) {
  gamedata::DatabaseContents system = gamedata::SampleSystemDatabase();
  gamedata::DatabaseTypeContents& maps = system.types[0];
  maps.records.push_back(maps.records[0]);
  maps.records.back().strings[0] = "MapData/Map001.mps";
  maps.dataNames.push_back("広い地図");
  type = static_cast<std::int32_t>(system.types.size());
  if (records != 0) {
    gamedata::DatabaseTypeContents big = gamedata::SimpleType("大きな表", {1000, 2000}, records);
    for (std::int32_t d = 0; d < records; ++d) big.records[static_cast<std::size_t>(d)] = {{d}, {"r" + std::to_string(d)}};
    system.types.push_back(big);
  }
  return {{"Data/BasicData/SysDataBase.dat", gamedata::WriteDatabaseDat(system)},
          {"Data/BasicData/SysDataBase.project", gamedata::WriteDatabaseProject(system)}};
}

// A map of side x side tiles with `events` events of one page each, spread over it.
std::vector<std::uint8_t> MapWithEvents(std::int32_t side, std::int32_t events) {
  MapBuilder map(side, side);
  for (std::int32_t id = 0; id < events; ++id) map.Event(MapBuilder::MakeEvent(id, id % side, id / side % side));
  return WriteMapFileImage(map.map);
}

// A player transfer to (x, y) of a map; a placement of map event `id` on the current map.
EventCommand TransferTo(std::int32_t map, std::int32_t x, std::int32_t y) {
  return Cmd(cmd::kTransfer, 0, {-1, x, y, map});
}
EventCommand Place(std::int32_t id, std::int32_t x, std::int32_t y) { return Cmd(cmd::kTransfer, 0, {id, x, y, -1}); }

// A read of command 250 from the System DB into `to`: the cell of `type` named by the texts
// (type, data and field names), or with `data` -1 the type's record count.
constexpr std::int32_t kReadSystemDb = 1 << 12 | 1 << 8;
EventCommand ReadByNames(const std::string& type, const std::string& data, const std::string& field, std::int32_t to) {
  return Cmd(cmd::kDatabase, 0, {0, 0, 0, kReadSystemDb | 0x70000, to}, {"", type, data, field});
}
EventCommand ReadCount(std::int32_t type, std::int32_t to) {
  return Cmd(cmd::kDatabase, 0, {type, -1, 0, kReadSystemDb, to});
}

// One Vorbis sound of `seconds` (a quiet stereo tone at 44.1 kHz) under three names.
GameFiles LongVorbisEffects(int seconds) {
  zdtools::OggVorbisSpec spec;
  spec.Quality = -0.1f;
  const std::vector<std::uint8_t> ogg = zdtools::MakeOggVorbis(
      spec, zdtools::ToneSamples(spec.Rate, spec.Channels, 440.0, std::int64_t{seconds} * spec.Rate, 0.2));
  return {{"Data/SE/a.ogg", ogg}, {"Data/SE/b.ogg", ogg}, {"Data/SE/c.ogg", ogg}};
}

// Normal variable 97 and a text variable the loops use.
constexpr std::int32_t kNumber = 2000097;
constexpr std::int32_t kPassText = 3000005;

std::vector<QuitCase> OtherCases() {
  std::vector<QuitCase> cases;
  cases.push_back(ComputedJump("a loop of jumps past 300 labels of 64 KiB", 300, 16));
  {
    // Texts of 8 and 16 MiB held; the first save lands before "begun", then save after save.
    std::vector<EventCommand> setUp;
    BuildText(setUp, kBig, 23);
    Append(setUp, Cmd(cmd::kStringOperation, 0, {kHeld, 0x0, 0}, {"\\s[1]\\s[1]"}));
    Append(setUp, Cmd(cmd::kSaveLoad, 0, {0, 1}));
    cases.push_back({"a loop of saves with 24 MiB of texts held",
                     setUp,
                     Forever({Cmd(cmd::kSaveLoad, 0, {0, 1})}),
                     {},
                     {},
                     {},
                     std::size_t{16} << 20});
  }
  cases.push_back({"a loop of lists of a folder of 200,000 files",
                   {},
                   Forever({Cmd(cmd::kStringOperation, 0, {kHeld, 0x700, 0}, {"Many"})}),
                   {},
                   {},
                   {{"Many", 200000}}});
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
  cases.push_back({"a wait while three long Vorbis sound effects load",
                   {},
                   Forever({PlaySoundEffect("SE/a.ogg"), PlaySoundEffect("SE/b.ogg"), PlaySoundEffect("SE/c.ogg"),
                            Wait(600)}),
                   {},
                   LongVorbisEffects(kVorbisSeconds)});
  {
    // Each pass calls event 1 with the 8 MiB text, which calls event 2 with it.
    std::vector<EventCommand> setUp;
    BuildText(setUp, kBig, 23);
    cases.push_back({"a loop of calls nested with an 8 MiB argument",
                     setUp,
                     Forever({CallWithText(1, "\\s[1]")}),
                     {Event("一", 0x20, 0, 0, {CallWithText(2, "\\s[1]")}), Event("二", 0x20, 0, 0, {})}});
  }
  {
    // Map 1 is the largest map the reader takes, with 20,000 events: each transfer there loads
    // 48 MiB of tiles, and a quit mostly comes during such a load.
    std::int32_t type = 0;
    GameFiles files = SystemDatabase(0, type);
    files.push_back({"Data/MapData/Map001.mps", MapWithEvents(2048, 20000)});
    cases.push_back({"a loop of transfers to and from a map of 2048 x 2048 tiles",
                     {},
                     Forever({TransferTo(1, 1, 1), TransferTo(0, 5, 5)}),
                     {},
                     files});
  }
  {
    // Records found by their names (the last of 10,000), the count, and every record written out.
    std::int32_t type = 0;
    const GameFiles files = SystemDatabase(10000, type);
    cases.push_back({"a loop of database searches over 10,000 records",
                     {},
                     Forever({ReadByNames("大きな表", "d9999", "f0", kNumber), ReadCount(type, kNumber),
                              Cmd(cmd::kDatabaseCsv, 0, {type, 0, 0, 1 << 12 | 1 << 8, 10000}, {"table.csv"})}),
                     {},
                     files});
  }
  {
    // Map 0 with 2000 events, the last placed back and forth; a Variable DB record copied over
    // the type's 10,000th.
    const EventCommand copy = Cmd(cmd::kDatabaseRecord, 0, {0, 9999, 0, 2 << 12, 0});
    cases.push_back({"a loop of event placements and record copies",
                     {},
                     Forever({Place(1999, 3, 3), Place(1999, 4, 4), Place(0, 1, 1), copy}),
                     {},
                     {{"Data/MapData/Map000.mps", MapWithEvents(20, 2000)}}});
  }
  {
    // Eight texts of 8 MiB handed to the writer, then a jump that runs for minutes: the quit
    // comes once the game has made the folder "Ready" after them.
    QuitCase c = ComputedJump("texts written just before minutes of work", 20000, 23);
    std::vector<EventCommand> writes;
    for (int i = 0; i < 8; ++i) {
      const std::string name = "w" + std::to_string(i) + ".txt";
      Append(writes, WriteVariable(kBig, name));
      c.landed.push_back({name, std::size_t{8} << 20});
    }
    Append(writes, Cmd(cmd::kSystemCommand, 0, {16}, {"Ready"}));
    c.work.insert(c.work.begin(), writes.begin(), writes.end());
    c.ready = "Ready";
    cases.push_back(c);
  }
  {
    // Files that exist, written in turn: 200 before "begun", then on for ever. The writer
    // thread takes each with a sync of its own, far slower than the game hands them over.
    std::vector<EventCommand> pass = {Add(kNumber, 1)};
    Append(pass, If(kNumber, 1, 2000));
    Append(pass, Set(kNumber, 0, 1));
    Append(pass, EndIf());
    Append(pass, SetText(kPassText, "\\v[97]"));
    Append(pass, WriteVariable(kPassText, "Many/f\\v[97].txt"));
    std::vector<EventCommand> setUp;
    for (int i = 0; i < 200; ++i) Append(setUp, pass);
    cases.push_back({"a loop of text writes to 2000 files", setUp, Forever(pass), {}, {}, {{"Many", 2000}}});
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
  if (c.ready != nullptr) {
    ASSERT_TRUE(player.WaitFor([&] { return fs::is_directory(game / c.ready); }, kCapSeconds)) << Output(game);
  }
  const auto quitAt = std::chrono::steady_clock::now();
  if (window) {
    RequestWindowClose(display, found);
  } else {
    ASSERT_EQ(kill(player.Pid(), quit == Quit::kSigint ? SIGINT : SIGTERM), 0);
  }
  EXPECT_EQ(player.Wait(kEndCapSeconds), 0) << Output(game);
  // Said, not checked: how long the end took is no test's business under a loaded machine.
  std::printf("[ quit     ] %s, %s: ended %lld ms after the request\n", c.what, QuitName(quit),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - quitAt)
                                         .count()));
  const std::string ini = ReadFileText(game / "Game.ini");
  EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FrameSkip=" + std::to_string(kFrameSkip) + "\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ReadFileText(game / "begun.txt"), "begun\r\n");
  for (const auto& [name, size] : c.landed) {
    const std::string text = ReadFileText(game / name);
    EXPECT_EQ(text.size(), size) << name;
    EXPECT_EQ(text.find_first_not_of('x'), std::string::npos) << name;
  }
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
