#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/support/BuiltPlayerRun.h"
#include "tools/eventdata/SampleEventData.h"

namespace {

namespace fs = std::filesystem;

using zd_test::ReadText;

// Runs the built player on the folder headless until the map check is written (at frame 180,
// its last line last); the exit status.
int RunPlayer(const fs::path& folder) {
  fs::remove(folder / kMapCheckFile);
  return zd_test::RunBuiltPlayerUntil(ZD_PLAYER_PROGRAM, folder, folder / kMapCheckFile, "map 0 size");
}

class MapPlayerRunTest : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("map_player_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
  fs::path CopySample(const std::string& name) {
    const fs::path folder = root / name;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder, fs::copy_options::recursive);
    return folder;
  }
};

TEST_F(MapPlayerRunTest, SampleMapCheckIsTheSameLooseInAnArchiveAndAgain) {
  const fs::path loose = CopySample("loose");
  ASSERT_EQ(RunPlayer(loose), 0) << zd_test::PlayerOutput(loose);
  const std::string first = ReadText(loose / kMapCheckFile);
  // frame 60: event 1 walks left from tile (10, 7) on its page route and faces left; at
  // frame 180 it shows its second page (variable 2000000 set between), facing left again.
  // The last line: the sample map (map 0 of the System DB) and its size.
  const MapData map = SampleMap();
  const std::regex line(
      "frame 60: event 1 tile (\\d+),7 cell (\\d+),14 direction 4 scroll (\\d+),(\\d+)\r?\n"
      "frame 180: event 1 tile (\\d+),7 cell (\\d+),14 direction 4 scroll (\\d+),(\\d+)\r?\n"
      "map 0 size " + std::to_string(map.header.width) + "," + std::to_string(map.header.height) + "\r?\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, line)) << first;
  EXPECT_LT(std::stoi(m[2]), 20);  // it has left (10, 7)
  EXPECT_LT(std::stoi(m[6]), std::stoi(m[2]));

  ASSERT_EQ(RunPlayer(loose), 0) << zd_test::PlayerOutput(loose);
  EXPECT_EQ(ReadText(loose / kMapCheckFile), first);

  // The same game with its data packed into Data.moss (the plain archive form).
  const fs::path packed = CopySample("packed");
  zd_test::PackGameData(packed);
  ASSERT_EQ(RunPlayer(packed), 0) << zd_test::PlayerOutput(packed);
  EXPECT_EQ(ReadText(packed / kMapCheckFile), first);
}

}  // namespace
