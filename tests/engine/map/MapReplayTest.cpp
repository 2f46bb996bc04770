/*
 * Plays 600 frames of 24 walking events twice and requires both traces to match number for number.
 * Each run gets its own MapTestScope, so the second starts from a renewed map world and the same
 * scripted random numbers; a difference points to state that leaked in from elsewhere.
 */
#include <gtest/gtest.h>

#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

// Every event's cell, direction and pattern after each frame.
std::vector<std::int32_t> Run600Frames(MapTestScope& scope) {
  MapBuilder b(30, 20);
  b.Tile(0, 10, 10, 1).Flag(33, 0xF);
  for (int id = 0; id < 24; ++id) {
    MapEvent e = MapBuilder::MakeEvent(id, 2 + id, 3 + id % 10);
    e.pages[0].graphicFile = "walker.png";
    e.pages[0].moveRoute.moveType = static_cast<std::uint8_t>(1 + id % 3);
    e.pages[0].moveRoute.moveFrequency = 1;
    e.pages[0].moveRoute.moveSpeed = 4;
    e.pages[0].moveRoute.routeFlags = 3;
    e.pages[0].moveRoute.commands = {{16, {}, ""}, {22, {}, ""}, {17, {}, ""}, {21, {1, 0}, ""}, {19, {}, ""}};
    b.Event(e);
  }
  b.Install(TheMap());
  engine::ThePlayer().SetCharacterPosition(15, 10, 0);
  scope.randoms.clear();
  std::uint32_t seed = 12345;
  // The shift leaves values below 2^24, so each one fits a non-negative int32. Past the end of
  // this list the scope would hand out zeros.
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245u + 12345u;
    scope.randoms.push_back(static_cast<std::int32_t>((seed >> 8) % 2000000000u));
  }
  // Counts from here, so that the total covers the frames and not the setup.
  scope.drawn = 0;
  std::vector<std::int32_t> trace;
  for (int frame = 0; frame < 600; ++frame) {
    TheMap().UpdateMapManager();
    for (const engine::Game_Event& e : TheMap().events) {
      trace.insert(trace.end(), {e.x, e.y, e.fineX, e.fineY, e.direction, e.pattern});
    }
  }
  trace.push_back(static_cast<std::int32_t>(scope.drawn));
  return trace;
}

TEST(MapReplayTest, SixHundredFramesRepeatExactly) {
  std::vector<std::int32_t> first, second;
  {
    MapTestScope scope;
    first = Run600Frames(scope);
  }
  {
    MapTestScope scope;
    second = Run600Frames(scope);
  }
  EXPECT_EQ(first, second);
  // The events really moved: the last frame differs from the first.
  const std::size_t perFrame = 24 * 6;
  // The draw count sits behind the 600 x 24 x 6 = 86400 frame values, hence the - 1 on both ends.
  EXPECT_NE(std::vector<std::int32_t>(first.begin(), first.begin() + perFrame),
            std::vector<std::int32_t>(first.end() - 1 - perFrame, first.end() - 1));
  EXPECT_GT(first.back(), 100);
}

}  // namespace
