// The built player on a game that writes a text file and reads it back in the same frame and in
// the next, writes it several times in a row and ends at once: every read sees the newest
// write, and once the player has quit the file is whole on disk (the writes behind the frame
// land before the process ends).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventCommandCodes.h"
#include "tests/support/BuiltPlayerRun.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kBehindString = 3000000;

EventCommand SetBehindText(std::int32_t variable, const std::string& text) {
  return MakeCommand(cmd::kStringOperation, 0, {variable, 0x000, 0}, {text});
}
EventCommand WriteBehindText(std::int32_t variable, const std::string& file) {
  return MakeCommand(cmd::kStringOperation, 0, {variable, 0x600, 0}, {file});
}
EventCommand ReadBehindText(std::int32_t variable, const std::string& file) {
  return MakeCommand(cmd::kStringOperation, 0, {variable, 0x500, 0}, {file});
}

// The last of several writes in a row: long enough that its write is still going on while
// the game ends.
std::string LastBehindText() {
  std::string text = "last:";
  for (int i = 0; text.size() < 60000; ++i) text += std::to_string(i) + ",";
  return text;
}

// The one common event: starts at once, runs the commands and ends the game.
std::vector<std::uint8_t> BehindCommonEvents() {
  const std::string counter = "Behind/Counter.txt";
  const std::int32_t seen = kBehindString + 1;
  std::vector<EventCommand> c = {
      // Written and read back in the same frame.
      SetBehindText(kBehindString, "first"), WriteBehindText(kBehindString, counter),
      ReadBehindText(seen, counter), WriteBehindText(seen, "same_frame.txt"),
      // Written, and read back in the next frame.
      SetBehindText(kBehindString, "second"), WriteBehindText(kBehindString, counter), script::Wait(1),
      ReadBehindText(seen, counter), WriteBehindText(seen, "next_frame.txt"),
      // Several writes in a row: the last one is read.
      SetBehindText(kBehindString, "third"), WriteBehindText(kBehindString, counter),
      SetBehindText(kBehindString, "fourth"), WriteBehindText(kBehindString, counter),
      SetBehindText(kBehindString, LastBehindText()), WriteBehindText(kBehindString, counter),
      ReadBehindText(seen, counter), WriteBehindText(seen, "last_seen.txt"),
      // And the game ends with its last write just handed over.
      WriteBehindText(kBehindString, "Behind/AtTheEnd.txt"),
      MakeCommand(cmd::kEndGame, 0), MakeCommand(cmd::kEmptyLine)};
  CommonEvent event;
  event.name = "behind";
  event.startByte = 0x21;  // auto start while variable 2000001 is 0
  event.conditionVariable = 2000001;
  event.commands = std::move(c);
  return WriteCommonEventFileImage({event});
}

TEST(WriteBehindRun, AGameReadsBackWhatItWroteAndTheLastWriteLandsAtTheEnd) {
  const fs::path root = fs::temp_directory_path() / ("behind_player_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path game = root / "game";
  fs::create_directories(root);
  fs::copy(ZD_SAMPLE_GAME_DIR, game, fs::copy_options::recursive);
  fs::remove_all(game / "Save");
  const std::vector<std::uint8_t> image = BehindCommonEvents();
  std::ofstream(game / "Data" / "BasicData" / "CommonEvent.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  ASSERT_EQ(zd_test::RunBuiltPlayer(ZD_PLAYER_PROGRAM, game, 120), 0) << zd_test::PlayerOutput(game);
  EXPECT_EQ(zd_test::ReadText(game / "same_frame.txt"), "first");
  EXPECT_EQ(zd_test::ReadText(game / "next_frame.txt"), "second");
  const std::string last = LastBehindText();
  EXPECT_EQ(zd_test::ReadText(game / "last_seen.txt"), last);
  EXPECT_EQ(zd_test::ReadText(game / "Behind" / "Counter.txt"), last);
  EXPECT_EQ(zd_test::ReadText(game / "Behind" / "AtTheEnd.txt"), last);
  // No temporary of the writes is left (whatever its name).
  for (const fs::path& folder : {game, game / "Behind"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
  }
  // Nothing was reported: no write failed.
  EXPECT_FALSE(fs::exists(game / "Game_ErrorLog.txt")) << zd_test::ReadText(game / "Game_ErrorLog.txt");
  fs::remove_all(root);
}

}  // namespace
