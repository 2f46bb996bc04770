// The built player where a game makes it hold more than its memory budgets, lowered through
// the environment (ZD_GRAPH_BUDGET, ZD_SOUND_BUDGET) so that the runs stay small: graphics the
// map no longer draws give way to new loads, a movie or a sound that does not fit is refused
// with a report that names memory, the bytes held and the budget, and the game goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

fs::path ScratchFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("memory_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

std::vector<std::string> Environment(const std::string& budget) {
  return {"SDL_VIDEODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", budget};
}

std::string Seen(const fs::path& game) {
  return "stderr:\n" + ReadFileText(game / "player_stderr.txt") + "\nGame_ErrorLog.txt:\n" +
         ReadFileText(game / "Game_ErrorLog.txt").substr(0, 4000);
}

// Runs the game to its end; the error log.
std::string RunToEnd(const fs::path& game, const std::string& budget) {
  RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, Environment(budget));
  EXPECT_EQ(player.Wait(300), 0) << Seen(game);
  EXPECT_EQ(ReadFileText(game / "end.txt"), "end\r\n") << Seen(game);
  return ReadFileText(game / "Game_ErrorLog.txt");
}

// An opaque side x side picture, no pixel zero.
std::vector<std::uint8_t> Square(int side) {
  return gamedata::EncodePngRgba(side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 0x7F));
}

// The hero's graphic set to the file (the effect command on character -2, the first member).
EventCommand HeroGraphic(const std::string& name) {
  return Cmd(cmd::kEffect, 0, {1 | (50 << 4), 0, -2}, {name});
}

// The command, with its report confirmed if one comes (the key is pressed before the command,
// and the next press two frames later: a key pressed frame after frame is a key held).
void Confirmed(std::vector<EventCommand>& commands, const EventCommand& command) {
  Append(commands, Press(0x01));
  Append(commands, command);
  Append(commands, Wait(2));
}

constexpr const char* kMemoryLine = "memory for pictures and movies: ";

// The hero's graphic set to 16 pictures of 2048 x 2048 in turn (16,777,216 bytes each, twice
// that while one loads): a budget of 80,000,000 bytes holds the game's own graphics, the one
// drawn last and room for the next, not 16 of them. The ones the map no longer draws give
// way, and none is refused.
TEST(MemoryBudgetsRun, GraphicsTheMapNoLongerDrawsGiveWayToNewOnes) {
  constexpr int kGraphics = 16;
  const fs::path game = ScratchFolder("hero");
  std::vector<EventCommand> commands;
  for (int i = 1; i <= kGraphics; ++i) {
    Confirmed(commands, HeroGraphic("CharaChip/big" + std::to_string(i) + ".png"));
  }
  Append(commands, Line("end", "end.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("hero", 0x21, 2000099, 0, commands)}));
  const std::vector<std::uint8_t> png = Square(2048);
  fs::create_directories(game / "Data/CharaChip");
  for (int i = 1; i <= kGraphics; ++i) {
    ASSERT_TRUE(gamedata::WriteFileBytes((game / "Data/CharaChip" / ("big" + std::to_string(i) + ".png")).string(), png));
  }
  const std::string log = RunToEnd(game, "ZD_GRAPH_BUDGET=80000000");
  EXPECT_EQ(log.find(kMemoryLine), std::string::npos) << log;
  EXPECT_EQ(log.find("big"), std::string::npos) << log;
  fs::remove_all(game);
}

// A movie of 160 x 120 needs 748,800 bytes of room: 9 bytes a pixel (172,800) and the 20
// frames of 28,800 it keeps ahead. Under a budget of 700,000
// bytes it does not fit: it is refused with a report that
// names memory, what it asked for and the budget, not as a file that cannot be read. Under the
// full budget it plays without a report. Either way the game goes on.
TEST(MemoryBudgetsRun, AMovieThatDoesNotFitIsReportedAsMemory) {
  struct Case {
    const char* budget;
    bool refused;
  };
  for (const Case& c : {Case{"ZD_GRAPH_BUDGET=700000", true}, Case{"ZD_GRAPH_BUDGET=0", false}}) {
    SCOPED_TRACE(c.budget);
    const fs::path game = ScratchFolder("movie");
    std::vector<EventCommand> commands;
    Confirmed(commands, ShowPicture(2, "Picture/movie.ogv", false, 0, 0));
    Append(commands, Line("end", "end.txt"));
    Append(commands, Cmd(cmd::kEndGame));
    ASSERT_TRUE(WriteProbeGame(game, {Event("movie", 0x21, 2000099, 0, commands)}));
    fs::copy_file(fs::path(ZD_MOVIE_DIR) / "title_loop.ogv", game / "Data/Picture/movie.ogv");
    const std::string log = RunToEnd(game, c.budget);
    EXPECT_EQ(log.find("movie.ogv") != std::string::npos, c.refused) << log;
    if (c.refused) {
      // The game's texts in English (LANG=C.UTF-8).
      EXPECT_NE(log.find("could not be made into image data. Memory may be short."), std::string::npos) << log;
      EXPECT_NE(log.find("748800 more asked, at most 700000"), std::string::npos) << log;
      EXPECT_EQ(log.find("could not be read correctly"), std::string::npos) << log;
    }
    fs::remove_all(game);
  }
}

// Six sound effects of 11 s (970,200 bytes of samples at 44,100 Hz, 16-bit mono) played by
// file name at once: each holds its samples twice (1,940,400 bytes), so a budget of 5,000,000
// bytes holds two beside the map's music; the other four are refused, each with a report that
// names memory, and the game goes on.
TEST(MemoryBudgetsRun, SoundsPastTheBudgetAreReportedAsMemory) {
  constexpr int kEffects = 6;
  const fs::path game = ScratchFolder("sounds");
  std::vector<EventCommand> commands;
  for (int i = 1; i <= kEffects; ++i) {
    Confirmed(commands, Cmd(cmd::kSound, 0, {2 << 4 | 0x02000000, 0, 0, 0, 100, 100, 0},
                            {"SE/long" + std::to_string(i) + ".wav"}));
  }
  Append(commands, Line("end", "end.txt"));
  Append(commands, Cmd(cmd::kEndGame));
  ASSERT_TRUE(WriteProbeGame(game, {Event("sounds", 0x21, 2000099, 0, commands)}));
  const std::vector<std::uint8_t> wave = zdtools::MakeToneWave(44100, 440.0, 11000, 0.5);
  for (int i = 1; i <= kEffects; ++i) {
    ASSERT_TRUE(gamedata::WriteFileBytes((game / "Data/SE" / ("long" + std::to_string(i) + ".wav")).string(), wave));
  }
  const std::string log = RunToEnd(game, "ZD_SOUND_BUDGET=5000000");
  for (int i = 1; i <= kEffects; ++i) {
    const std::string name = "long" + std::to_string(i) + ".wav";
    EXPECT_EQ(log.find(name) != std::string::npos, i > 2) << name << "\n" << log;
  }
  EXPECT_NE(log.find("1940400 more asked, at most 5000000"), std::string::npos) << log;
  fs::remove_all(game);
}

}  // namespace
