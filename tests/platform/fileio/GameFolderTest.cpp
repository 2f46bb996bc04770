// Which paths stay inside the game folder once names, `..` and links are resolved.
#include <gtest/gtest.h>

#include <string>

#include "platform/fileio/GameFolder.h"
#include "tests/support/GameFolders.h"

namespace {

namespace fs = std::filesystem;

class GameFolderPaths : public zd_test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    Put("Data/Map/a.mps", "map");
    fs::create_directories(outside_ / "BasicData");
    fs::create_symlink(outside_ / "BasicData", root_ / "Data" / "BasicData");  // leads out
    fs::create_symlink(root_ / "Data" / "Map", root_ / "Data" / "Inner");      // stays in
    fs::create_symlink("Map", root_ / "Data" / "Relative");                    // stays in
    fs::create_symlink("../..", root_ / "Data" / "Up");                        // leads out
    fs::create_symlink(outside_ / "missing", root_ / "Data" / "Nowhere");      // leads nowhere
    fs::create_directory(root_.string() + "-sibling");
  }
  void TearDown() override {
    fs::remove_all(root_.string() + "-sibling");
    GameFolderTest::TearDown();
  }
};

TEST_F(GameFolderPaths, NamesLinksAndStepsUpAreJudgedWhereTheyLead) {
  const std::string game = root_.string();
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {"Data/Map/a.mps", true},
      {"data\\MAP\\A.MPS", true},
      {"Data/Map/new.mps", true},  // a file about to be written
      {"Data/NoFolder/x/y.mps", true},
      {"Data/Map/../../Data/Map/a.mps", true},
      {"./Data/./Map/a.mps", true},
      {"", true},
      {".", true},
      {"Data/Inner/a.mps", true},
      {"Data/Relative/a.mps", true},
      {"Data\\Inner\\..\\Map", true},
      {game + "/Data/Map/a.mps", true},
      {game, true},
      {"..", false},
      {"../x", false},
      {"Data/../../x.mps", false},
      {"../../../outside/x.mps", false},
      {OutsideRelative("x.mps"), false},
      {"Data/BasicData/Game.dat", false},
      {"DATA\\basicdata", false},
      {"Data/BasicData/../Map/a.mps", true},  // taken by name, as the stand-ins open it
      {"Data/Up/x", false},
      {"Data/Nowhere", false},
      {"Data/Nowhere/x", false},
      {outside_.string() + "/x", false},
      {game + "-sibling/x", false},
      {"/etc/passwd", false},
      {"\\Data\\Map\\a.mps", false},  // the root of the file system, not the game folder
      {"C:\\Game\\Data\\Map\\a.mps", false},
      {"c:Data", false},
      {"\\\\server\\share\\x", false},
      {"//server/share/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZdPathStaysInGameFolder(c.path), c.inside) << c.path;
    EXPECT_EQ(ZdPathStaysInFolder(c.path, game), c.inside) << c.path;
    EXPECT_EQ(ZdPathStaysInGameFolder(std::u16string(c.path.begin(), c.path.end())), c.inside) << c.path;
  }
}

TEST_F(GameFolderPaths, TheGameFolderIsTheModuleFolder) {
  ZdSetModuleFolder((root_ / "Data").string());
  EXPECT_TRUE(ZdPathStaysInGameFolder("Data/Map/a.mps"));
  EXPECT_FALSE(ZdPathStaysInGameFolder("Game.ini"));
  EXPECT_FALSE(ZdPathStaysInGameFolder("."));
  ZdSetModuleFolder((root_ / "Data" / "Inner").string());  // a link to the folder counts as the folder
  EXPECT_TRUE(ZdPathStaysInGameFolder("Data/Map/a.mps"));
  ZdSetModuleFolder((root_ / "NoSuchFolder").string());  // no folder, no place inside it
  EXPECT_FALSE(ZdPathStaysInGameFolder("Data/Map/a.mps"));
  ZdSetModuleFolder("");  // a program without a game folder keeps to none
  EXPECT_TRUE(ZdPathStaysInGameFolder(OutsideRelative("x.mps")));
  EXPECT_FALSE(ZdPathStaysInFolder(OutsideRelative("x.mps"), root_.string()));
}

}  // namespace
