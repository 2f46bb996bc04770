#include <gtest/gtest.h>

#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

class MapManagerTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  MapBuilder builder{20, 15};

  // Map 0 is the builder's map, in file Map000.mps; the tileset list is the builder's.
  void PrepareMap(std::int32_t id = 0) {
    scope.strings[id][0] = "MapData/Map000.mps";
    scope.files["MapData/Map000.mps"] = WriteMapFileImage(builder.map);
    TheMap().tilesets = builder.tilesets;
  }
  static void SetCommonEvents(const std::vector<CommonEvent>& events) {
    CommonEvents().Clear();
    CommonEvents().Resize(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) CommonEvents()[i] = events[i];
  }
  static CommonEvent Parallel(std::uint8_t startByte) {
    CommonEvent e;
    e.startByte = startByte;
    e.commands = {MakeCommand(0)};
    return e;
  }
};

TEST_F(MapManagerTest, LoopSettings) {
  PrepareMap();
  struct Case {
    int loop;
    bool h, v;
  } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}, {4, false, false}, {-1, false, false}};
  for (const Case& c : cases) {
    scope.numbers[0][3] = c.loop;
    TheMap().LoadMap(0);
    EXPECT_EQ(TheMap().loopsHorizontally != 0, c.h) << c.loop;
    EXPECT_EQ(TheMap().loopsVertically != 0, c.v) << c.loop;
  }
}

TEST_F(MapManagerTest, PanoramaSettings) {
  PrepareMap();
  engine::MapScreenValues& screen = engine::GetMapWorld().screen;
  scope.numbers[0][4] = -3;
  scope.strings[0][7] = "";
  screen.panoramaSpeedX = 5;
  TheMap().LoadMap(0);
  EXPECT_EQ(screen.panoramaNumber, -1);
  EXPECT_EQ(screen.panoramaSpec, "");
  EXPECT_EQ(screen.panoramaSpeedX, 0);
  EXPECT_EQ(screen.panoramaDivisor, 0);
  EXPECT_FALSE(engine::World().PanoramaSpecPending);
  scope.strings[0][7] = "sky.png\r\n3\r\n-2\r\n4";
  TheMap().LoadMap(0);
  EXPECT_EQ(screen.panoramaNumber, -2);
  EXPECT_EQ(screen.panoramaSpec, "sky.png");
  EXPECT_EQ(screen.panoramaSpeedX, 3);
  EXPECT_EQ(screen.panoramaSpeedY, -2);
  EXPECT_EQ(screen.panoramaDivisor, 4);
  EXPECT_TRUE(engine::World().PanoramaSpecPending);
  scope.numbers[0][4] = 6;
  TheMap().LoadMap(0);
  EXPECT_EQ(screen.panoramaNumber, 6);
  scope.mapSettingsFields = 4;  // too few fields: the panorama is left as it is
  scope.numbers[0][4] = 9;
  TheMap().LoadMap(0);
  EXPECT_EQ(screen.panoramaNumber, 6);
}

TEST_F(MapManagerTest, EventsNamesAndTileset) {
  MapEvent a = MapBuilder::MakeEvent(1, 2, 2), b = MapBuilder::MakeEvent(5, 4, 4);
  a.name = b.name = "twin";
  builder.Event(a).Event(b).Flag(40, 0x40).Tag(40, 3);
  PrepareMap();
  TheMap().LoadMap(0);
  EXPECT_EQ(engine::World().sceneIndex, 0);
  ASSERT_EQ(TheMap().events.size(), 2u);
  EXPECT_EQ(TheMap().events[1].characterId, 5);
  EXPECT_EQ(TheMap().eventNames.at("twin"), 5);
  EXPECT_EQ(TheMap().tileFlags[40], 0x40);
  EXPECT_EQ(TheMap().initialTileFlags, TheMap().tileFlags);
  EXPECT_EQ(TheMap().tileTags[40], 3);
}

TEST_F(MapManagerTest, UnreadableMapsAndUnknownTilesetsEndTheGame) {
  builder.map.header.tilesetNumber = 3;  // the list holds one tileset
  PrepareMap();
  TheMap().LoadMap(0);
  EXPECT_EQ(engine::World().sceneIndex, -1);
  EXPECT_EQ(scope.reports.size(), 1u);
  engine::World().sceneIndex = 1;
  scope.strings[0][0] = "MapData/Missing.mps";
  TheMap().LoadMap(0);
  EXPECT_EQ(engine::World().sceneIndex, -1);
}

TEST_F(MapManagerTest, ParallelSlotsAreMadeOnTheFirstLoadOnly) {
  PrepareMap();
  std::vector<CommonEvent> events;
  for (std::uint8_t start : {0x03, 0x00, 0x12, 0x01}) events.push_back(Parallel(start));
  events[2].conditionVariable = 2000000;
  events[2].conditionValue = 1;
  SetCommonEvents(events);
  TheMap().LoadMap(0);
  ASSERT_EQ(TheMap().parallelSlots.size(), 2u);
  EXPECT_EQ(TheMap().parallelSlots[0].contexts.size(), 1u);  // always
  EXPECT_TRUE(TheMap().parallelSlots[1].contexts.empty());   // its variable is 0
  TheMap().parallelSlots[1].commonEventIndex = 99;  // marks the old list
  events.push_back(Parallel(0x03));
  SetCommonEvents(events);
  TheMap().LoadMap(0);
  ASSERT_EQ(TheMap().parallelSlots.size(), 2u);
  EXPECT_EQ(TheMap().parallelSlots[1].commonEventIndex, 99);
  TheMap().ReloadTestPlayData();
  // The reload empties the list: the slots are made again from the common events.
  ASSERT_EQ(TheMap().parallelSlots.size(), 3u);
  EXPECT_EQ(TheMap().parallelSlots[2].commonEventIndex, 4);
}

TEST_F(MapManagerTest, RefreshStartsAndStopsParallelCommonEvents) {
  PrepareMap();
  CommonEvent conditional = Parallel(0x12);  // variable >= 1
  conditional.conditionVariable = 2000000;
  conditional.conditionValue = 1;
  SetCommonEvents({conditional});
  TheMap().LoadMap(0);
  ASSERT_EQ(TheMap().parallelSlots.size(), 1u);
  EXPECT_TRUE(TheMap().parallelSlots[0].contexts.empty());
  scope.variables[2000000] = 1;
  TheMap().pageRefreshRequest = 1;
  TheMap().UpdateMapManager();
  EXPECT_EQ(TheMap().parallelSlots[0].contexts.size(), 1u);
  EXPECT_EQ(TheMap().parallelSlots[0].contexts[0].parallel, 1);
  EXPECT_EQ(TheMap().pageRefreshRequest, 0);
  scope.variables[2000000] = 0;
  TheMap().RefreshEventPages();
  EXPECT_TRUE(TheMap().parallelSlots[0].contexts.empty());
}

TEST_F(MapManagerTest, FrameCounterWrapsAndALoadedSaveStopsTheEventPass) {
  MapBuilder(10, 8).Install(TheMap());
  for (int i = 0; i < engine::kMapFrameCounterPeriod; ++i) TheMap().UpdateMapManager();
  EXPECT_EQ(TheMap().frameCounter, 0);

  MapBuilder b(10, 8);
  for (int id = 0; id < 5; ++id) b.Event(MapBuilder::MakeEvent(id, id, 1));
  b.Install(TheMap());
  int updates = 0;
  scope.saveLoaded = [&] { return ++updates == 3; };
  TheMap().UpdateMapManager();
  EXPECT_EQ(updates, 3);
  EXPECT_EQ(TheMap().frameCounter, 0);
  EXPECT_GT(TheMap().events[2].idleTicks, 0);
  EXPECT_EQ(TheMap().events[3].idleTicks, 0);
}

TEST_F(MapManagerTest, MapSoundsByNumber) {
  PrepareMap();
  scope.numbers[0][1] = 4;
  scope.numbers[0][2] = -2;  // keeps the BGS that plays
  TheMap().LoadMap(0);
  TheMap().StartMapSound();
  EXPECT_EQ(scope.sounds, (std::vector<std::vector<int>>{{0, 4, 5}}));
}

}  // namespace
