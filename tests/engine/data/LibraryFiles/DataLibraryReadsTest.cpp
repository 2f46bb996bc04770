// Data files read through the library's file handles, from a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/LibraryFiles/DataLibraryFiles.h"
#include "tests/support/DataServicesFake.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/SampleGame.h"

namespace {

// Gives each test its own folder on the real disk and connects the data layer to the library's
// file handles. Reports, message boxes and requests to end the program all land in one list, so an
// empty list means that none of the three happened.
class DataLibraryReadsTest : public ::testing::Test {
 protected:
  // Made first and ended last: the data layer's services are fresh on both sides.
  DataStateScope dataState;
  std::filesystem::path folder;
  std::vector<std::string> problems;

  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("gamedata_reads_" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left behind if it stopped before TearDown.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ConnectDataFilesToLibrary();
    DataServices& s = GetDataServices();
    s.reportError = [this](bool, const std::string& m, const std::string&, const std::string&) {
      problems.push_back(m);
    };
    s.messageBox = [this](const std::string&, const std::string& text) { problems.push_back(text); };
    s.endProgram = [this](int) { problems.push_back("end"); };
  }
  void TearDown() override {
    // The folder is a global that the sample game test points into its temporary folder, so it is
    // put back before that folder goes.
    DatabaseDataFolder = "Data/";
    std::filesystem::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
};

TEST_F(DataLibraryReadsTest, GameDatThroughFileHandles) {
  gamedata::GameDatContents contents = gamedata::DefaultGameDat();
  contents.strings[0] = "ファイル経由";
  contents.container = {true, {1, 2, 3}, true};
  ASSERT_TRUE(gamedata::WriteFileBytes(Path("Game.dat"), gamedata::WriteGameDat(contents)));
  EXPECT_EQ(ReadGameDatFile(Path("Game.dat"), false), 1);
  EXPECT_EQ(GetBasicData().Title(), "ファイル経由");
  // A missing file returns 0 and, as the empty problem list shows, raises no report here.
  EXPECT_EQ(ReadGameDatFile(Path("Missing.dat"), false), 0);
  EXPECT_TRUE(problems.empty());
}

// The sample game's databases, with names in another letter case than on disk.
TEST_F(DataLibraryReadsTest, SampleGameDatabases) {
  ASSERT_TRUE(gamedata::WriteSampleGame(folder.string()));
  // The database names are appended straight to this text, so the closing slash is needed, just as
  // in the default "Data/".
  DatabaseDataFolder = folder.string() + "/data/";
  SetUpDatabases(false);
  EXPECT_EQ(GetUserDatabase().ReadDatabaseString(0, 0, 0), "アレン");
  EXPECT_EQ(GetVariableDatabase().GetDatabaseDataCount(0), 3);
  EXPECT_EQ(GetSystemDatabase().GetDatabaseTypeName(14), "通常変数名");
  EXPECT_TRUE(problems.empty());
}

}  // namespace
