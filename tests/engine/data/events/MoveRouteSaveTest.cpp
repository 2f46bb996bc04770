/*
 * Checks the save layout of a move route by writing records and reading them back. Save runs the
 * writer twice and returns a SaveBuffer already switched to reading, which the tests then decode,
 * cut short or inspect by byte. The cases cover round trips at the size limits, refusal of routes
 * that do not fit, truncated input and command counts out of range.
 */
#include "engine/data/events/MoveRouteSave.h"

#include <gtest/gtest.h>

#include "tools/eventdata/NoticeRecorder.h"

namespace {

// Both passes of the save writer: measure, then write into a buffer of that size.
SaveBuffer Save(const MoveRouteRecord& route, bool* written = nullptr) {
  SaveBuffer save;
  save.BeginMeasuring();
  const bool measured = WriteMoveRouteToSave(save, route);
  const std::int32_t measuredSize = save.position;
  save.BeginWriting();
  save.quiet = 1;  // as the save store's second pass: the first one told the problems
  const bool wrote = WriteMoveRouteToSave(save, route);
  // The first pass sizes the buffer that the second one fills, so both must agree on the result
  // and on the end position.
  EXPECT_EQ(measured, wrote);
  EXPECT_EQ(save.position, measuredSize);
  EXPECT_EQ(save.overflow, 0);
  if (written) *written = wrote;
  std::vector<std::uint8_t> bytes(save.buffer.begin(), save.buffer.begin() + measuredSize);
  save.BeginReading(std::move(bytes));
  return save;
}

MoveRouteRecord Route(std::vector<MoveCommand> commands) {
  MoveRouteRecord route;
  route.moveType = 2;
  route.animationSpeed = 3;
  route.moveSpeed = 4;
  route.moveFrequency = 5;
  route.characterFlags = 6;
  route.routeFlags = 7;
  route.commands = std::move(commands);
  return route;
}

TEST(MoveRouteSaveTest, RoutesSurviveASaveAndALoad) {
  // The arguments -5 and 70000 need signed 32-bit storage. The last route sits at the limits: 255
  // arguments and 254 bytes of text.
  const MoveRouteRecord routes[] = {
      Route({}),
      Route({{1, {}, ""}, {20, {1, -5, 70000}, ""}, {45, {2}, "sound.ogg"}}),
      Route({{9, std::vector<std::int32_t>(255, 3), std::string(254, 'x')}}),
  };
  for (const MoveRouteRecord& route : routes) {
    SaveBuffer save = Save(route);
    MoveRouteRecord read;
    ASSERT_TRUE(ReadMoveRouteFromSave(save, read));
    EXPECT_EQ(read, route);
    EXPECT_EQ(save.position, save.size);
    EXPECT_EQ(save.overflow, 0);
  }
}

TEST(MoveRouteSaveTest, TextOf254BytesTakesLengthByte255) {
  SaveBuffer save = Save(Route({{1, {}, std::string(254, 'a')}}));
  // Six one-byte fields and the four-byte command count take bytes 0 to 9, and two bytes of the
  // command precede its text length at 12. The length is one more than the 254 bytes of text.
  EXPECT_EQ(save.buffer[10 + 2], 255);
}

TEST(MoveRouteSaveTest, RoutesThatTheLayoutCannotHoldAreRefusedAndReportedInTestPlay) {
  struct Case {
    const char* what;
    MoveCommand command;
  };
  const Case cases[] = {
      {"text of 255 bytes", {1, {}, std::string(255, 'a')}},
      {"256 arguments", {1, std::vector<std::int32_t>(256, 1), ""}},
  };
  for (bool testPlay : {false, true}) {
    for (const Case& c : cases) {
      NoticeRecorder recorder;
      recorder.testPlay = testPlay;
      bool written = true;
      // The valid command in front shows that a later bad one refuses the whole route.
      SaveBuffer save = Save(Route({{1, {}, ""}, c.command}), &written);
      EXPECT_FALSE(written) << c.what;
      EXPECT_EQ(save.size, 0) << c.what;  // nothing of the route was written
      // One report, not two, although the writer ran twice: the second pass is quiet.
      EXPECT_EQ(recorder.reports.size(), testPlay ? 1u : 0u) << c.what;
    }
  }
}

TEST(MoveRouteSaveTest, ASaveEndingInsideTheRouteSetsTheOverflowFlag) {
  const MoveRouteRecord route = Route({{3, {1, 2}, "ab"}, {4, {}, ""}});
  const SaveBuffer whole = Save(route);
  for (std::int32_t size = 0; size < whole.size; ++size) {
    SaveBuffer save = whole;
    save.size = size;
    MoveRouteRecord read;
    EXPECT_FALSE(ReadMoveRouteFromSave(save, read)) << size;
    EXPECT_EQ(save.overflow, 1) << size;
    EXPECT_LE(save.position, size);
    // The six leading fields take one byte each and routeFlags is the last, so six bytes are
    // enough to read it.
    if (size >= 6) {
      EXPECT_EQ(read.routeFlags, 7) << size;  // what was read stays
    }
  }
}

TEST(MoveRouteSaveTest, CountsOutsideTheLimitsAreRefused) {
  // The count is stored low byte first after six field bytes, so 65537 becomes 1, 0, 1, 0.
  for (std::int32_t count : {-1, 65537}) {
    SaveBuffer save;
    save.buffer = {0, 0, 0, 0, 0, 0,
                   static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                   static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    save.size = 10;
    MoveRouteRecord read;
    EXPECT_FALSE(ReadMoveRouteFromSave(save, read)) << count;
    EXPECT_TRUE(read.commands.empty());
  }
}

}  // namespace
