// Start-up data files the player cannot read - the common events, the tilesets, the start
// map, a database that is not there - each end the player with exit code 1 and are named in
// Game_ErrorLog.txt, as a damaged database always was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

const std::vector<std::string> kHeadlessStart = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                                                 "ZD_HEADLESS=1",         "ZD_AUDIO_SINK=null",
                                                 "LANG=C.UTF-8",          "LC_ALL=C.UTF-8"};

std::vector<std::uint8_t> FirstHalf(const std::string& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
}

std::vector<std::uint8_t> Noise(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 draw(seed);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(draw());
  return bytes;
}

TEST(DamagedStartUpFilesRun, EveryUnreadableStartUpFileIsNamedInTheErrorLog) {
  struct Case {
    const char* what;
    const char* file;    // below the game folder
    const char* damage;  // "half", "noise" or "missing"
  };
  const Case cases[] = {
      {"common events cut in half", "Data/BasicData/CommonEvent.dat", "half"},
      {"common events of noise", "Data/BasicData/CommonEvent.dat", "noise"},
      {"tilesets cut in half", "Data/BasicData/TileSetData.dat", "half"},
      {"tilesets of noise", "Data/BasicData/TileSetData.dat", "noise"},
      {"start map cut in half", "Data/MapData/Map000.mps", "half"},
      {"start map of noise", "Data/MapData/Map000.mps", "noise"},
      {"variable database missing", "Data/BasicData/CDataBase.dat", "missing"},
  };
  unsigned seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path game =
        fs::temp_directory_path() / ("hostile_damaged_" + std::to_string(::getpid()));
    fs::remove_all(game);
    // A game that ends at once once it runs: a damage that went unseen ends it with 0.
    ASSERT_TRUE(WriteProbeGame(game, {Event("end", 0x21, 2000099, 0, {Cmd(cmd::kEndGame)})}));
    const fs::path file = game / c.file;
    const std::string good = ReadFileText(file);
    ASSERT_GT(good.size(), 16u);
    const std::string damage = c.damage;
    if (damage == "missing") {
      fs::remove(file);
    } else {
      const std::vector<std::uint8_t> bytes =
          damage == "half" ? FirstHalf(good) : Noise(good.size(), seed++);
      ASSERT_TRUE(gamedata::WriteFileBytes(file.string(), bytes));
    }
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kHeadlessStart);
      EXPECT_EQ(player.Wait(120), 1) << ReadFileText(game / "player_stderr.txt");
    }
    const std::string name = file.filename().string();
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    EXPECT_NE(log.find(name), std::string::npos) << log << "\nstderr:\n"
                                                 << ReadFileText(game / "player_stderr.txt");
    fs::remove_all(game);
  }
}

}  // namespace
