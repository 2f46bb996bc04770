// The built player running the sample game headless: its save check common event presses
// right, saves slot 1, changes a variable, loads slot 1 and writes result.txt. Loose and
// packed into an archive, the lines are the same, and the save it left reads back.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/engine/map/save/SaveTestSupport.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tools/eventdata/SampleEventData.h"

namespace {

namespace fs = std::filesystem;

using zd_test::ReadText;

// The exit status of the player on the folder. The check ends the game itself once the end
// command runs (after the map check's 180 frames): the run is over when the player has ended,
// however long a loaded machine takes for those frames. The time limit is only the safety cap
// for a player that never gets there (it ends well on the termination request).
int RunPlayer(const fs::path& folder) {
  return zd_test::RunBuiltPlayer(ZD_PLAYER_PROGRAM, folder, static_cast<int>(zd_test::kPollLimit.count() * 3));
}

class SavePlayerRunTest : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("save_player_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
  fs::path CopySample(const std::string& name) {
    const fs::path folder = root / name;
    fs::copy(ZD_SAMPLE_GAME_DIR, folder, fs::copy_options::recursive);
    fs::remove_all(folder / "Save");
    return folder;
  }
};

TEST_F(SavePlayerRunTest, SampleSavesLoadsAndWritesTheSameResultLooseAndPacked) {
  const fs::path loose = CopySample("loose");
  ASSERT_EQ(RunPlayer(loose), 0) << zd_test::PlayerOutput(loose);
  // The check starts once the opening event is over: its message window waits for confirm,
  // which the sample presses itself once the map check is done.
  ASSERT_TRUE(fs::exists(loose / kSaveCheckFile)) << "the save check never ran";
  const std::string result = ReadText(loose / kSaveCheckFile);
  const std::regex lines(
      "start: player (\\d+),(\\d+)\r?\n"
      "saved: player (\\d+),(\\d+) value 5\r?\n"
      "loaded: player (\\d+),(\\d+) value 5\r?\n"
      // The system check after it: the ".common" file's answer, the copy, and no server.
      "inserted: 42 by name: 42\r?\n"
      "copied: copied through the system command\r?\n"
      "download: <NoFile>\r?\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(result, m, lines)) << result;
  // Right moved the player along x only; the load puts back the saved tile.
  EXPECT_GT(std::stoi(m[3]), std::stoi(m[1]));
  EXPECT_EQ(m[4], m[2]);
  EXPECT_EQ(m[5], m[3]);
  EXPECT_EQ(m[6], m[4]);

  // The save the run left reads back through the player's reader.
  SaveTestWorld world;
  const std::string bytes = ReadText(loose / "Save" / "SaveData01.sav");
  ASSERT_FALSE(bytes.empty());
  SaveBuffer body;
  ASSERT_EQ(engine::save::UnpackSaveImage({bytes.begin(), bytes.end()}, body), engine::save::SaveUnpack::kReady);
  std::uint8_t marker = 0;
  std::int16_t length = 0;
  body.ReadByte(marker);
  body.ReadInt16(length);
  world.title = std::string(reinterpret_cast<const char*>(body.buffer.data() + body.position));
  world.files["game/save/savedata01.sav"].assign(bytes.begin(), bytes.end());
  EXPECT_EQ(world.store().ReadSaveIntVariable(1, 2000042, "Save/SaveData"), kSaveCheckValue);
  EXPECT_EQ(world.store().ReadSaveIntVariable(1, 2000000 + 43, "Save/SaveData"), std::stoi(m[3]));
  EXPECT_TRUE(world.reports.empty());

  const fs::path packed = CopySample("packed");
  zd_test::PackGameData(packed);
  ASSERT_EQ(RunPlayer(packed), 0) << zd_test::PlayerOutput(packed);
  EXPECT_EQ(ReadText(packed / kSaveCheckFile), result);
}

}  // namespace
