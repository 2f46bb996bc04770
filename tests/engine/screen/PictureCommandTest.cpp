/*
 * Feeds argument lists to the picture and effect commands and checks the picture list they leave
 * behind. A test puts resting pictures into the shared list, or lets a show create them; Run wraps
 * the arguments in an event command, and At reads the result by position in the list, not by ID.
 * The commands set targets and frame counts themselves, so these are checked with no update in
 * between. The list and the step hooks are global, so a test that needs a fresh picture for each
 * case clears the list first.
 */
#include <gtest/gtest.h>

#include "engine/data/events/EventCommand.h"
#include "engine/event/EventCommandCodes.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/EffectCommand.h"
#include "engine/event/commands/PictureCommand.h"
#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureMove.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

using engine::Picture;

class PictureCommandTest : public picture_test::PictureFixture {
 protected:
  EventContext context;
  // The context keeps a pointer to this member, so assigning a new command to it in place is
  // enough for the next run.
  EventCommand command;

  // Resting pictures with the given IDs, at (0, 0).
  void AddPictures(std::initializer_list<int> ids) {
    for (int id : ids) {
      Picture p;
      p.id = id;
      p.erased = p.imagePending = false;
      p.opacityTarget = p.opacityStart = 255;
      p.framesLeft = -1;
      engine::ThePictureList().pictures.push_back(p);
    }
    // The pictures went straight into the vector, so the ID index has to be rebuilt before a
    // command can look them up by ID.
    engine::RebuildPictureIndex(engine::ThePictureList());
  }
  // The lists given here leave out the command code, which goes in front as argument 0; element i
  // of a list is therefore argument i + 1. A failed ASSERT_TRUE leaves this helper, while the
  // calling test goes on.
  void Run(std::vector<std::int32_t> args, std::vector<std::string> strings = {}) {
    command.args = std::move(args);
    command.args.insert(command.args.begin(), cmd::kPicture);
    command.stringArgs = std::move(strings);
    context.currentCommand = &command;
    ASSERT_TRUE(RunPictureCommand(context));
  }
  Picture& At(std::size_t i) { return engine::ThePictureList().pictures[i]; }
};

// Argument 1 flags, then arguments 2.. of a move of one position.
std::vector<std::int32_t> MoveArgs(std::int32_t flags, int id, int x, int y, int zoom = 100) {
  // The operation is the low four bits, so flags must leave them clear for the 1 to select a move.
  // -1000000 keeps a value, as for the opacity in argument 7. The list ends at argument 14, so
  // what a test appends starts at argument 15.
  return {flags | 1, id, 0, 0, 0, -1000000, -1000000, x, y, zoom, -1000000, 0, 0x1000000, 0};
}

// The first ID, 10, is above the last, 5, and the range still runs from 5 to 10: pictures 5, 7 and
// 10 move, while 4 and 11 on either side stay at 0.
TEST_F(PictureCommandTest, MoveRangeCoversBothOrdersAndOnlyItsPictures) {
  AddPictures({4, 5, 7, 10, 11});
  auto args = MoveArgs(0x1000000, 10, 40, 30);
  args.push_back(5);  // argument 15: the last ID
  Run(args);
  const double want[5] = {0, 40, 40, 40, 0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(At(i).xTarget, want[i]) << "picture " << At(i).id;
  EXPECT_EQ(At(1).moveOrigin[3], context.line);
}

TEST_F(PictureCommandTest, RangeBitWithoutItsLastIdActsOnTheFirstAlone) {
  AddPictures({5, 6});
  // The list ends at argument 14, so despite bit 0x1000000 there is no last ID to read and picture
  // 6 stays.
  Run(MoveArgs(0x1000000, 5, 40, 30));
  EXPECT_EQ(At(0).xTarget, 40);
  EXPECT_EQ(At(1).xTarget, 0);
}

TEST_F(PictureCommandTest, ComponentColourIsClampedEachWay) {
  AddPictures({1});
  auto args = MoveArgs(0, 1, 0, 0);
  args[12] = 0x2000000;  // argument 13
  // The 0 fills argument 15, the place of a range's last ID; the colours follow in 16 to 18. 250
  // counts as 200 and -5 as 0, and (c - 100) x 255 / 100 then gives 255 and -255.
  args.insert(args.end(), {0, 250, -5, 100});  // arguments 15 to 18
  Run(args);
  EXPECT_EQ(At(0).colourTarget[0], 255);   // 200
  EXPECT_EQ(At(0).colourTarget[1], -255);  // 0
  EXPECT_EQ(At(0).colourTarget[2], 0);     // 100
}

TEST_F(PictureCommandTest, ZoomModes) {
  struct Case {
    int mode;
    double zx, zy;
  };
  // The mode sits in bits 20 to 22. Modes 1 and 2 put the axis they leave out at 100 rather than
  // keeping its 120 or 80; mode 4 keeps both, and mode 7 gives 100 for both whatever zoom is
  // passed.
  for (const Case c : {Case{0, 150, 150}, Case{1, 100, 150}, Case{2, 150, 100}, Case{4, 120, 80}, Case{7, 100, 100}}) {
    engine::ClearPictures(engine::ThePictureList(), false);
    AddPictures({1});
    At(0).zoomXTarget = At(0).zoomXStart = 120, At(0).zoomYTarget = At(0).zoomYStart = 80;
    Run(MoveArgs(c.mode << 20, 1, 0, 0, 150));
    EXPECT_EQ(At(0).zoomXTarget, c.zx) << "mode " << c.mode;
    EXPECT_EQ(At(0).zoomYTarget, c.zy) << "mode " << c.mode;
  }
}

// An operation without a meaning is still reported as done, since Run expects true, but x stays 0
// although 70 is passed.
TEST_F(PictureCommandTest, OperationsFourToFifteenChangeNothing) {
  AddPictures({1});
  for (int op = 4; op <= 15; ++op) {
    Run({op, 1, 0, 0, 0, 1, 0, 70, 70, 100, 0, 0, 0, 0});
    EXPECT_EQ(At(0).xTarget, 0);
    EXPECT_FALSE(At(0).erasing);
  }
}

TEST_F(PictureCommandTest, ShortCommandsKeepWhatTheyDoNotHold) {
  AddPictures({1, 2});
  At(0).xTarget = At(0).xStart = 33;
  // The list stops before the position and the opacity, so both must stay instead of being read as
  // 0.
  Run({1, 1, 5});  // a move holding only its frames
  EXPECT_EQ(At(0).xTarget, 33);
  EXPECT_EQ(At(0).opacityTarget, 255);
  EXPECT_EQ(At(0).framesLeft, 5);
  Run({2, 2, 0});  // an erase without a delay erases at once
  EXPECT_TRUE(At(1).erased);
}

// Every show and move stores its opacity within 0..255: the picture reads back what it draws.
TEST_F(PictureCommandTest, OpacityIsStoredWithinItsRange) {
  host.files["a.png"] = {32, 16};
  struct Case {
    int asked, stored;
  };
  // -999999 lies one above the keep value -1000000, so it is an ordinary opacity and is limited to
  // 0.
  const Case cases[] = {{300, 255}, {-20, 0}, {128, 128}, {255, 255}, {0, 0}, {999999, 255}, {-999999, 0}};
  // Flags of the shows: an image, an image by four corners, a string.
  const std::int32_t shows[] = {0, 0x4000000, 2 << 4};
  for (const Case& c : cases) {
    for (std::int32_t flags : shows) {
      SCOPED_TRACE(::testing::Message() << "opacity " << c.asked << ", show flags " << flags);
      engine::ClearPictures(engine::ThePictureList(), false);
      Run({flags, 1, 0, 1, 1, 1, c.asked, 0, 0, 100, 0}, {"a.png"});
      ASSERT_EQ(engine::ThePictureList().pictures.size(), 1u);
      EXPECT_EQ(At(0).opacityTarget, c.stored);
      // 77 is not among the stored values, so the move cannot pass by leaving the show's opacity
      // in place.
      At(0).opacityTarget = 77;
      auto move = MoveArgs(0, 1, 0, 0);
      move[6] = c.asked;  // argument 7
      Run(move);
      EXPECT_EQ(At(0).opacityTarget, c.stored);
      move[6] = -1000000;  // keeps
      Run(move);
      EXPECT_EQ(At(0).opacityTarget, c.stored);
    }
  }
}

// A show over more than 10,000 IDs warns once and then shows every ID, piece by piece; where
// the list would pass the player's limit of pictures the show stops with its report.
TEST_F(PictureCommandTest, AWideRangeShowWarnsOnceAndShowsEveryIdUpToTheLimit) {
  host.files["a.png"] = {8, 8};
  struct Case {
    std::size_t limit, shown, reports;
  };
  // 10001 is the smallest count that brings the warning. With a limit of 500 the second report is
  // the one for the stopped show, and the 500 pictures made before it stay.
  for (const Case& c : {Case{1000000, 10001, 1}, Case{500, 500, 2}}) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit);
    engine::ClearPictures(engine::ThePictureList(), false);
    host.reports.clear();
    host.recordLimit = c.limit;
    Run({0x1000000, 1, 0, 1, 1, 1, 255, 30, 40, 100, 0, 0, 0x646464, 0, 10001}, {"a.png"});
    const auto& pictures = engine::ThePictureList().pictures;
    ASSERT_EQ(pictures.size(), c.shown);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      // ASSERT ends the test at the first wrong picture instead of giving thousands of failures.
      ASSERT_EQ(pictures[i].id, static_cast<int>(i) + 1);
      ASSERT_EQ(pictures[i].xTarget, 30);
    }
    ASSERT_EQ(host.reports.size(), c.reports);
    EXPECT_NE(host.reports[0].find("10000枚以上"), std::string::npos);
    EXPECT_NE(host.reports[0].find("| 1 - 10001"), std::string::npos);
  }
}

TEST_F(PictureCommandTest, EraseDelayAndDelayReset) {
  AddPictures({1, 2, 3});
  Run({0x1000002, 1, 10, 4, 0, 3});  // erase 1..3 over 10 frames after 4
  // A delayed erase waits in each picture's queue.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(At(i).queue.size(), 1u);
  // The range is given backwards, 3 then 2. An erase has its last ID in argument 6, a delay reset
  // in argument 3.
  Run({0x1000003, 3, 2});  // delay reset of 2..3
  EXPECT_EQ(At(0).queue.size(), 1u);
  EXPECT_TRUE(At(1).queue.empty());
  EXPECT_TRUE(At(2).queuedStrings.empty());
}

TEST_F(PictureCommandTest, ShowsByTheirSource) {
  host.files["a.png"] = {32, 16};
  Run({0x2000000 | 0x8000000 | (1 << 12), 4, 0, 1, 1, 1, 255, 10, 20, 100, 0}, {"a.png"});
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 1u);
  EXPECT_EQ(At(0).xTarget, 10);
  EXPECT_TRUE(At(0).frameTiled);
  EXPECT_FALSE(At(0).mapLinked);
  EXPECT_EQ(At(0).anchorTarget, 1);
  // Bits 4 to 7 choose the source, so 0x50 is source 5. The command still counts as done, and the
  // list keeps its one picture.
  Run({0x50, 5, 0, 1, 1, 1, 255, 0, 0, 100, 0}, {"a.png"});  // source 5 shows nothing
  EXPECT_EQ(engine::ThePictureList().pictures.size(), 1u);
}

// Builds the commands with the script writer instead of by hand, so its argument order is checked
// against what the picture command reads.
TEST_F(PictureCommandTest, WrittenCommandsShowMoveAndErase) {
  host.files["b.png"] = {20, 10};
  script::PictureOperands show;
  show.id = 3, show.x = 5, show.y = 6, show.name = "b.png";
  command = script::PictureCommand(show);
  context.currentCommand = &command;
  ASSERT_TRUE(RunPictureCommand(context));
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 1u);
  script::PictureOperands move = show;
  move.flags = 1, move.frames = 10, move.x = 105, move.pattern = -1000000;
  command = script::PictureCommand(move);
  ASSERT_TRUE(RunPictureCommand(context));
  EXPECT_EQ(At(0).xTarget, 105);
  EXPECT_EQ(At(0).framesLeft, 10);
  // No update has run, so the picture still stands at its starting x of 5 while its target is 105.
  EXPECT_EQ(engine::GetPictureCurrentCoordinate(At(0), 0), 5);
  script::PictureOperands erase;
  erase.flags = 2, erase.id = 3, erase.divisionsX = 0;
  command = script::PictureCommand(erase);
  ASSERT_TRUE(RunPictureCommand(context));
  EXPECT_TRUE(At(0).erased);
}

TEST_F(PictureCommandTest, EffectCommandOverRangesAndMaskFlags) {
  engine::InstallPictureMoves();
  AddPictures({1, 2, 3, 9});
  const auto run = [&](EventCommand written) {
    command = std::move(written);
    context.currentCommand = &command;
    ASSERT_TRUE(RunEffectCommand(context));
  };
  // Each component is stored as 100 + value / 2, one per byte: 150 gives 175, -150 gives 25 and 0
  // gives 100.
  run(script::EffectCommand(0, 1, 10, 3, 2, 150, -150, 0));  // tint 2..3, the range given backwards
  EXPECT_EQ(At(0).tint[2], 0);
  EXPECT_EQ(At(1).tint[0], 175 * 65536 + 25 * 256 + 100);
  EXPECT_EQ(At(2).tint[3], 10);
  run(script::EffectCommand(3, 1, 0, 1, 3, 0, 0, 0));  // mask on 1..3
  EXPECT_EQ(At(0).maskSetting + At(1).maskSetting + At(2).maskSetting + At(3).maskSetting, 3);
  run(script::EffectCommand(3, 2, 0, 2, 2, 0, 0, 0));
  EXPECT_EQ(At(1).maskSetting, 0);
  run(script::EffectCommand(3, 0, 0, 0, 0, 0, 0, 0));  // every mask flag off
  EXPECT_EQ(At(0).maskSetting + At(2).maskSetting, 0);
  run(script::EffectCommand(0, 3, 4, 9, 9, 5, 5, 100000));  // an endless shake
  // The shake's own length is 4 frames; after 50 updates the count of 100000 must not have
  // dropped.
  for (int i = 0; i < 50; ++i) engine::UpdatePictures();
  EXPECT_GE(At(3).shake[2], 100000);
  // The hooks are global and would otherwise still run in the tests that follow.
  engine::ThePictureStepHooks() = {};
}

}  // namespace
