// The built player saving a game that holds nearly the texts' whole budget (lowered through
// ZD_TEXT_BUDGET to 64 MiB, with 60 MiB of texts that do not pack: the same ratio as 960 MiB
// under the full budget): the save is written to the file in pieces as it is made, so the run
// peaks only a little above the same run without the save, and the file loads back whole.
// Beside it, saves whose slot can take no file - a link out of the game folder, a link to a
// device, a folder in the slot's place - are each reported as a save not written, the game
// goes on, and nothing outside the folder is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"

namespace save_run {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr std::size_t kTextBytes = std::size_t{15} << 19;
constexpr int kTexts = 8;  // \s[1] to \s[8]: 60 MiB
constexpr const char* kBudget = "ZD_TEXT_BUDGET=67108864";

fs::path ScratchFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("saverun_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::vector<std::string> Environment(const char* budget) {
  return {"SDL_VIDEODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", budget};
}

std::string Seen(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt") + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt").substr(0, 4000);
}

struct RunResult {
  int exitCode;
  std::int64_t maxRss;
};

// The work, then "end" into end.txt and the game's end (unless the work ends it itself).
RunResult RunToEnd(const fs::path& game, const std::vector<EventCommand>& work, bool endAfter = true,
                   const char* budget = kBudget) {
  std::vector<EventCommand> commands = work;
  if (endAfter) {
    Append(commands, Line("end", "end.txt"));
    Append(commands, Cmd(cmd::kEndGame));
  }
  EXPECT_TRUE(WriteProbeGame(game, {Event("saves", 0x21, 2000099, 0, commands)}));
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, Environment(budget));
  const int code = player.Wait(600);
  EXPECT_EQ(code, 0) << Seen(game);
  EXPECT_EQ(ReadFileText(game / "end.txt"), "end\r\n") << Seen(game);
  return {code, player.MaxResidentBytes()};
}

// Letters at random: LZ4 finds next to nothing to pack in them.
std::string RandomLetters(std::size_t count) {
  std::mt19937 rng(7);
  std::string text(count, 'a');
  for (char& c : text) c = static_cast<char>('a' + rng() % 26);
  return text;
}

// Set in the saved game only: a game that has loaded it sees it.
constexpr std::int32_t kLoaded = 2000010;

std::vector<EventCommand> HoldTexts() {
  std::vector<EventCommand> commands = {Set(kLoaded, 1)};
  for (int i = 1; i <= kTexts; ++i) Append(commands, Cmd(cmd::kStringOperation, 0, {3000000 + i, 0x500, 0}, {"t.txt"}));
  return commands;
}

TEST(SaveRun, ASaveOfNearlyTheWholeTextBudgetPeaksLittleAboveTheTextsAndLoadsBack) {
  const fs::path game = ScratchFolder("held");
  const std::string text = RandomLetters(kTextBytes);
  const auto place = [&] {
    ASSERT_TRUE(gamedata::WriteFileBytes((game / "t.txt").string(), std::vector<std::uint8_t>(text.begin(), text.end())));
  };

  // The texts held, no save: what the run holds anyway.
  std::vector<EventCommand> hold = HoldTexts();
  fs::create_directories(game);
  place();
  const RunResult held = RunToEnd(game, hold);

  // The same with a save to slot 1.
  fs::remove_all(game);
  fs::create_directories(game);
  place();
  std::vector<EventCommand> save = HoldTexts();
  Append(save, Cmd(cmd::kSaveLoad, 0, {0, 1}));
  const RunResult saved = RunToEnd(game, save);
  const fs::path slot = game / "Save" / "SaveData01.sav";
  ASSERT_TRUE(fs::exists(slot)) << Seen(game);
  EXPECT_GT(fs::file_size(slot), kTexts * kTextBytes);
  EXPECT_EQ(ReadFileText(game / "Game_ErrorLog.txt").find("memory"), std::string::npos) << Seen(game);

  // A save holding a copy of the texts, or its body or image whole, would add 60 MiB or more
  // to the run; written in pieces it adds a few MiB.
  const std::int64_t texts = static_cast<std::int64_t>(kTexts * kTextBytes);
  std::printf("texts %lld, peak without the save %lld, with it %lld\n", static_cast<long long>(texts),
              static_cast<long long>(held.maxRss), static_cast<long long>(saved.maxRss));
  EXPECT_GT(held.maxRss, texts);
  EXPECT_LT(saved.maxRss, held.maxRss + texts / 4);
  // The measure sees a copy: under the full budget the save's snapshot keeps one.
  const fs::path slotKept = game / "kept.sav";
  fs::rename(slot, slotKept);
  const RunResult copied = RunToEnd(game, save, true, "ZD_TEXT_BUDGET=1073741824");
  std::printf("with the snapshot's copy %lld\n", static_cast<long long>(copied.maxRss));
  EXPECT_GT(copied.maxRss, held.maxRss + texts / 2);
  EXPECT_EQ(fs::file_size(slot), fs::file_size(slotKept));

  // The file loads back: the last text is the one held. (A load starts the game's events
  // again, now with the loaded variables.)
  fs::remove(game / "end.txt");
  std::vector<EventCommand> load = If(kLoaded, 2, 1);
  Append(load, WriteVariable(3000000 + kTexts, "back.txt", 1));
  Append(load, Line("end", "end.txt", 1));
  Append(load, Cmd(cmd::kEndGame, 1));
  Append(load, EndIf());
  Append(load, Cmd(cmd::kSaveLoad, 0, {1, 1}));
  Append(load, Wait(2));
  RunToEnd(game, load, false);
  EXPECT_TRUE(ReadFileText(game / "back.txt") == text) << Seen(game);
  fs::remove_all(game);
}

// The command, its report confirmed if one comes (the key pressed before the command, the
// next press two frames later: a key pressed frame after frame is a key held).
void Confirmed(std::vector<EventCommand>& commands, const EventCommand& command) {
  Append(commands, Press(0x01));
  Append(commands, command);
  Append(commands, Wait(2));
}

TEST(SaveRun, ASaveWhoseSlotCanTakeNoFileIsReportedAndTheGameGoesOn) {
  const fs::path game = ScratchFolder("places");
  const fs::path outside = ScratchFolder("outside");
  fs::create_directories(outside);
  ASSERT_TRUE(gamedata::WriteFileBytes((outside / "target.sav").string(), {'o', 'l', 'd'}));
  fs::create_directories(game / "Save" / "SaveData03.sav");
  fs::create_symlink(outside / "target.sav", game / "Save" / "SaveData01.sav");
  fs::create_symlink("/dev/zero", game / "Save" / "SaveData02.sav");
  std::vector<EventCommand> commands;
  for (int slot = 1; slot <= 3; ++slot) Confirmed(commands, Cmd(cmd::kSaveLoad, 0, {0, slot}));
  RunToEnd(game, commands);
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  for (int slot = 1; slot <= 3; ++slot) {
    const std::string name = "SaveData0" + std::to_string(slot) + ".sav";
    const std::size_t at = log.find(name);
    ASSERT_NE(at, std::string::npos) << name << "\n" << log;
    const std::size_t report = log.rfind("Error: the save data could not be saved", at);
    EXPECT_NE(report, std::string::npos) << name << "\n" << log;
  }
  EXPECT_EQ(ReadFileText(outside / "target.sav"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(game / "Save" / "SaveData01.sav"));
  EXPECT_TRUE(fs::is_symlink(game / "Save" / "SaveData02.sav"));
  EXPECT_TRUE(fs::is_directory(game / "Save" / "SaveData03.sav"));
  EXPECT_TRUE(fs::is_empty(game / "Save" / "SaveData03.sav"));
  for (const auto& entry : fs::directory_iterator(game / "Save")) {
    EXPECT_EQ(entry.path().extension(), ".sav") << entry.path();
  }
  fs::remove_all(game);
  fs::remove_all(outside);
}

}  // namespace save_run

namespace save_budget_run {

namespace fs = std::filesystem;
using namespace probe_game;

// The sizes of the runs: small for the test suite, the issue's own by hand
// (ZD_SAVE_BUDGET_RUN=full: a texts' budget of 1 GiB, saves of 960 MiB of texts, 400 writes;
// ZD_RUN_PLAYER names another player program, a Release build for instance).
struct Sizes {
  std::size_t budget;
  std::size_t each;  // eight of them make a save's texts
  int writes;
};
Sizes RunSizes() {
  const char* scale = std::getenv("ZD_SAVE_BUDGET_RUN");
  if (scale != nullptr && std::string(scale) == "full") return {std::size_t{1} << 30, std::size_t{120} << 20, 400};
  return {std::size_t{64} << 20, std::size_t{15} << 19, 40};
}
std::string PlayerProgram() {
  const char* other = std::getenv("ZD_RUN_PLAYER");
  return other != nullptr ? other : ZD_PLAYER_PROGRAM;
}
constexpr std::size_t kEightMiB = std::size_t{8} << 20;

// A little quarantine: the sanitizer keeps freed blocks aside (256 MB by default) before it
// hands them back, and the peak should show what the player holds.
std::vector<std::string> BudgetEnvironment() {
  return {"SDL_VIDEODRIVER=dummy", "ZD_HEADLESS=1",  "ZD_AUDIO_SINK=null",
          "LANG=C.UTF-8",          "LC_ALL=C.UTF-8", "ZD_TEXT_BUDGET=" + std::to_string(RunSizes().budget),
          "ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=0"};
}

std::string Letters(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text(count, 'a');
  for (char& c : text) c = static_cast<char>('a' + rng() % 26);
  return text;
}

// Runs the work and ends the game; the run's peak resident size (VmHWM).
std::int64_t PeakOfRun(const fs::path& game, std::vector<EventCommand> work) {
  Append(work, Line("end", "end.txt"));
  Append(work, Cmd(cmd::kEndGame));
  EXPECT_TRUE(WriteProbeGame(game, {Event("work", 0x21, 2000099, 0, work)}));
  RunningPlayer player(PlayerProgram(), game, {}, BudgetEnvironment());
  EXPECT_EQ(player.Wait(3600), 0) << save_run::Seen(game);
  EXPECT_EQ(ReadFileText(game / "end.txt"), "end\r\n") << save_run::Seen(game);
  // The player's own high-water mark (the rusage of a spawned child counts this program too).
  return player.PeakResidentBytes();
}

// Eight peeks (command 221) of saves holding 60 MiB of texts each, under a texts' budget of
// 64 MiB: a save's snapshot is kept only while it fits beside the texts held, every other peek
// reads its one value and keeps nothing. The values are right, and the run peaks within the
// budget (and the values read) above the same game doing nothing; kept whole, the eight
// snapshots would hold 480 MiB.
TEST(SaveBudgetRun, PeeksOfLargeSavesKeepWithinTheTextBudget) {
  const Sizes sizes = RunSizes();
  const fs::path game = save_run::ScratchFolder("peeks");
  fs::create_directories(game);
  std::vector<std::string> texts;
  for (unsigned i = 1; i <= 8; ++i) {
    texts.push_back(Letters(sizes.each, i));
    ASSERT_TRUE(gamedata::WriteFileBytes((game / ("t" + std::to_string(i) + ".txt")).string(),
                                         std::vector<std::uint8_t>(texts.back().begin(), texts.back().end())));
  }
  // The saves: the texts held, saved to slot 1 (nearly the whole budget: the copy does not
  // fit, the save is written from the running game), and slots 2 to 8 links to its file.
  std::vector<EventCommand> make = {Set(2000010, 41)};
  for (int i = 1; i <= 8; ++i) {
    Append(make, Cmd(cmd::kStringOperation, 0, {3000000 + i, 0x500, 0}, {"t" + std::to_string(i) + ".txt"}));
  }
  Append(make, Cmd(cmd::kSaveLoad, 0, {0, 1}));
  PeakOfRun(game, make);
  const fs::path first = game / "Save" / "SaveData01.sav";
  ASSERT_TRUE(fs::exists(first)) << save_run::Seen(game);
  ASSERT_GT(fs::file_size(first), 8 * sizes.each);
  for (int slot = 2; slot <= 8; ++slot) {
    fs::create_symlink("SaveData01.sav", game / "Save" / ("SaveData0" + std::to_string(slot) + ".sav"));
  }
  for (unsigned i = 1; i <= 8; ++i) fs::remove(game / ("t" + std::to_string(i) + ".txt"));

  fs::remove(game / "end.txt");
  const std::int64_t idle = PeakOfRun(game, {});
  // Slot k's text k into \s[20], written out and let go; and slot k's number.
  std::vector<EventCommand> peeks;
  for (int k = 1; k <= 8; ++k) {
    Append(peeks, Cmd(cmd::kReadSaveVariable, 0, {3000020, k, 3000000 + k}));
    Append(peeks, WriteVariable(3000020, "peek" + std::to_string(k) + ".txt"));
    Append(peeks, SetText(3000020, ""));
    Append(peeks, Cmd(cmd::kReadSaveVariable, 0, {2000020 + k, k, 2000010}));
  }
  Append(peeks, SetText(3000030, "\\v[21] \\v[22] \\v[23] \\v[24] \\v[25] \\v[26] \\v[27] \\v[28]"));
  Append(peeks, WriteVariable(3000030, "numbers.txt"));
  fs::remove(game / "end.txt");
  const std::int64_t peak = PeakOfRun(game, peeks);
  for (int k = 1; k <= 8; ++k) {
    EXPECT_TRUE(ReadFileText(game / ("peek" + std::to_string(k) + ".txt")) == texts[static_cast<std::size_t>(k - 1)])
        << k;
  }
  EXPECT_EQ(ReadFileText(game / "numbers.txt"), "41 41 41 41 41 41 41 41");
  std::printf("idle peak %lld, with the eight peeks %lld\n", static_cast<long long>(idle), static_cast<long long>(peak));
  EXPECT_LT(peak, idle + static_cast<std::int64_t>(sizes.budget + 2 * sizes.each + (std::size_t{32} << 20)));
  fs::remove_all(game);
}

// Writes (command 222) of an 8 MiB text into the variables of one save under a 64 MiB texts'
// budget (forty of them; 400 under 1 GiB by hand): the texts in the save's snapshot count, so
// the writes that would pass the budget are refused, each with the budget's report, and the
// run peaks within the budget; the accepted ones reach the file at the end of their frame,
// the refused ones never do.
TEST(SaveBudgetRun, WritesOfLargeTextsIntoASaveAreRefusedPastTheTextBudget) {
  const Sizes sizes = RunSizes();
  const fs::path game = save_run::ScratchFolder("writes");
  fs::create_directories(game);
  const std::string text = Letters(kEightMiB, 3);
  ASSERT_TRUE(gamedata::WriteFileBytes((game / "t.txt").string(), std::vector<std::uint8_t>(text.begin(), text.end())));
  const std::int64_t idle = PeakOfRun(game, {Cmd(cmd::kStringOperation, 0, {3000001, 0x500, 0}, {"t.txt"})});
  // Each write with its report confirmed if one comes (the key pressed before it, the next
  // press two frames later); the writes the budget surely takes go eight to a frame, so the
  // save is not written anew after each. What a frame took reaches the file at its end.
  std::vector<EventCommand> writes = {Cmd(cmd::kStringOperation, 0, {3000001, 0x500, 0}, {"t.txt"})};
  const int grouped = std::max(0, static_cast<int>(sizes.budget / kEightMiB) - 8) / 8 * 8;
  for (int i = 0; i < sizes.writes; ++i) {
    Append(writes, Press(0x01));
    Append(writes, Cmd(cmd::kWriteSaveVariable, 0, {3000001, 1, 3000010 + i}));
    if (i >= grouped || i % 8 == 7) Append(writes, Wait(2));
  }
  const int last = sizes.writes - 1;
  for (int i : {0, 4, last}) {
    Append(writes, Cmd(cmd::kReadSaveVariable, 0, {3000020, 1, 3000010 + i}));
    Append(writes, WriteVariable(3000020, "back" + std::to_string(i) + ".txt"));
    Append(writes, SetText(3000020, ""));
  }
  fs::remove(game / "end.txt");
  const std::int64_t peak = PeakOfRun(game, writes);
  const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
  std::size_t refused = 0;
  for (std::size_t at = log.find("the text is too long"); at != std::string::npos;
       at = log.find("the text is too long", at + 1)) {
    ++refused;
  }
  // 8 MiB are the running game's: the budget takes about (budget / 8 MiB) - 1 more.
  const std::size_t taken = sizes.budget / kEightMiB - 1;
  EXPECT_GE(refused, sizes.writes - taken) << log.substr(0, 2000);
  EXPECT_LE(refused, sizes.writes - taken + 1) << log.substr(0, 2000);
  EXPECT_NE(log.find("bytes of texts held"), std::string::npos);
  EXPECT_TRUE(ReadFileText(game / "back0.txt") == text);
  EXPECT_TRUE(ReadFileText(game / "back4.txt") == text);
  EXPECT_EQ(ReadFileText(game / ("back" + std::to_string(last) + ".txt")), "");
  std::printf("peak with the text held %lld, with the writes %lld\n", static_cast<long long>(idle),
              static_cast<long long>(peak));
  EXPECT_LT(peak, idle + static_cast<std::int64_t>(sizes.budget + 2 * kEightMiB + (std::size_t{32} << 20)));
  fs::remove_all(game);
}

}  // namespace save_budget_run
