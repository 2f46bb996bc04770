// A game run in the built player erases a map event with a fade: the event keeps its page
// while the fade runs, has none once it is erased, and none after its save is loaded.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/engine/core/player/ProbeGame.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

constexpr const char* kEraseFile = "erase.txt";

// The page of map event 2 (character query 13) into variable v.
EventCommand PageOfEventTwo(std::int32_t v, std::int8_t indent) {
  return Cmd(cmd::kVariableOperationPlus, indent, {v, 0x1000, 2, 13});
}

std::vector<CommonEvent> EraseEvents() {
  const std::string file = kEraseFile;
  std::vector<EventCommand> main;
  // A load starts this event again from its top: slot 1's save tells the two runs apart.
  Append(main, Cmd(cmd::kReadSaveVariable, 0, {2000045, 1, 9000024}));
  Append(main, If(2000045, 2, 1));
  Append(main, PageOfEventTwo(2000047, 1));
  Append(main, Line("after load: \\v[47]", file, 1));
  Append(main, Cmd(cmd::kEndGame, 1));
  Append(main, Cmd(cmd::kElseCase, 0, {0}));
  Append(main, PageOfEventTwo(2000047, 1));
  Append(main, Line("before: \\v[47]", file, 1));
  Append(main, Cmd(cmd::kEraseEvent, 1, {2, 10}));  // event 2, a fade of 10 frames
  Append(main, PageOfEventTwo(2000047, 1));
  Append(main, Line("fading: \\v[47]", file, 1));
  Append(main, Wait(30, 1));
  Append(main, PageOfEventTwo(2000047, 1));
  Append(main, Line("erased: \\v[47]", file, 1));
  Append(main, Cmd(cmd::kSaveLoad, 1, {0, 1}));
  Append(main, Cmd(cmd::kSaveLoad, 1, {1, 1}));
  Append(main, EndIf());
  return {Event("main", 0x21, 2000001, 0, main)};
}

TEST(EraseRunTest, AnErasedEventIsPagelessAfterItsFadeBeforeASaveAndAfterTheLoad) {
  const fs::path root = fs::temp_directory_path() / ("erase_run_" + std::to_string(::getpid()));
  const fs::path game = root / "game";
  // Map event 2: one page without conditions, started by the confirm key.
  ASSERT_TRUE(WriteProbeGame(game, EraseEvents(), {MapBuilder::MakeEvent(2, 8, 8)}));
  std::string lines;
  {
    RunningPlayer player(ZD_PLAYER_PROGRAM, game, {},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "ZD_HEADLESS=1", "ZD_AUDIO_SINK=null"});
    ASSERT_GT(player.Pid(), 0);
    EXPECT_EQ(player.Wait(60), 0) << ReadFileText(game / "player_stderr.txt");
    lines = ReadFileText(game / kEraseFile);
  }
  fs::remove_all(root);
  // Page 0 before; kept during the fade (edit version 323 and later); -1 once erased, in the
  // running game and in the state its save brings back.
  EXPECT_TRUE(std::regex_match(lines, std::regex("before: 0\r?\nfading: 0\r?\nerased: -1\r?\nafter load: -1\r?\n")))
      << lines;
}

}  // namespace
