// The sample game that the build writes reads back through the real readers from disk.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/data/VariableStore.h"
#include "tests/engine/data/DataTestSupport.h"
#include "tools/gamedata/SampleGame.h"

namespace {

TEST(SampleGameTest, ReadsThroughTheDataReaders) {
  DataTestEnvironment quiet;
  // The name depends only on the test seed, so a run that stopped early can leave the same folder
  // behind. That is why it is removed before the game is written.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("gamedata_sample_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove_all(folder);
  // A failed write ends the test here, before any reader sees a half-written folder.
  ASSERT_TRUE(gamedata::WriteSampleGame(folder.string()));
  // Plain files from disk, as the player reads a game without archives.
  GetDataServices().loadFile = [](const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  };
  // The folder needs its closing slash, because file names are appended to it as plain text, as in
  // the next line.
  DatabaseDataFolder = folder.string() + "/Data/";
  ASSERT_EQ(ReadGameDatFile(DatabaseDataFolder + "BasicData/Game.dat", true), 1);
  EXPECT_EQ(GetBasicData().Title(), "サンプルゲーム");
  EXPECT_EQ(GetBasicData().ScreenWidth(), 640);
  SetUpDatabases(false);
  BuildDatabaseNameMaps();
  // A local store is enough here: the check is that set 0 has its 100 variables after a reset that
  // follows the loading of the game data.
  VariableStore store;
  store.Reset(0);
  EXPECT_EQ(store.variableSets[0].size(), 100u);
  EXPECT_EQ(GetUserDatabase().ReadDatabaseString(0, 1, 0), "リナ");
  EXPECT_EQ(GetVariableDatabase().ReadDatabaseNumber(0, 2, 0), 1);
  EXPECT_EQ(GetSystemDatabase().GetDatabaseDataCount(1), 12);  // two BGM entries, ten slots
  EXPECT_EQ(GetSystemDatabase().ReadDatabaseString(0, 0, 0), "MapData/Map000.mps");
  EXPECT_EQ(GetSystemDatabase().GetDatabaseFieldCount(13), 4);
  EXPECT_EQ(DatabaseNameMaps[kSelectUserDb].dataNames[0].at("アレン"), 0);
  // A reader can return plausible values and still have complained, so the three lists recorded by
  // the environment must be empty as well.
  EXPECT_TRUE(quiet.reports.empty());
  EXPECT_TRUE(quiet.messageBoxes.empty());
  EXPECT_TRUE(quiet.endCodes.empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
