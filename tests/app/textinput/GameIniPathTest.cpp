// The player's Game.ini read checks the path's length first, as every data file's read does: a
// path of 255 UTF-16 units or more is reported (flushing saves, the path as the detail, the
// processing point), a shorter one is not; a character outside the basic plane counts two units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/data/DataServices.h"
#include "platform/process/Process.h"
#include "tests/engine/core/TestSupport.h"

namespace {

struct PathReport {
  bool flush;
  std::string message, detail, point;
};

// A folder name of `letters` times the letter after "/" (the Game.ini path adds "/Game.ini").
std::string FolderOf(const std::string& letter, int letters, const std::string& tail = "") {
  std::string folder = "/";
  for (int i = 0; i < letters; ++i) folder += letter;
  return folder + tail;
}

TEST(PlayerGameIniPath, PathsOf255UnitsOrMoreAreReported) {
  struct Case {
    const char* name;
    std::string folder;
    bool reported;
  };
  const std::string wide = "\xF0\xA0\xAE\xB7";  // U+20BB7: four UTF-8 bytes, two UTF-16 units
  // Path units: the folder's plus 9 ("/Game.ini").
  const Case cases[] = {
      {"254 units", FolderOf("a", 244), false},
      {"255 units", FolderOf("a", 245), true},
      {"300 units", FolderOf("a", 290), true},
      {"254 units, two per character", FolderOf(wide, 122), false},
      {"255 units, two per character", FolderOf(wide, 122, "a"), true},
  };
  engine::testing::ScratchGameFolder scratch;
  PlayerServices player;
  engine::testing::ServicesScope scope(player);
  std::vector<PathReport> reports;
  GetDataServices().reportError = [&](bool flush, const std::string& message, const std::string& detail,
                                      const std::string& point) {
    reports.push_back({flush, message, detail, point});
  };
  GetDataServices().processingPointText = [] { return std::string("the point"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    ZdSetModuleFolder(c.folder);
    EXPECT_EQ(engine::ReadGameIni(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    if (!c.reported) {
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].flush);
    EXPECT_EQ(reports[0].message, player.Window().LookupUiText("【エラー】ファイルのパスが長すぎます！"));
    EXPECT_EQ(reports[0].detail, c.folder + "/Game.ini");
    EXPECT_EQ(reports[0].point, "the point");
  }
  ZdSetModuleFolder(scratch.Path().string());
}

}  // namespace
