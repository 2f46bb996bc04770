/*
 * Tests how the map manager loads a map, refreshes and updates its events, and starts its music.
 * The fixture fills a test scope with setting numbers, strings and file images, and the tests then
 * call the global map, whose LoadMap reads those settings. Since map, screen state and engine
 * world are shared globals, the tests read results from them and sometimes plant old values first
 * to see what a load overwrites. Settings and tilesets must be in place before LoadMap, and
 * StartMapSound is a separate call made after it. The sound tests swap in a recording sound
 * manager to check the order of calls and the volume arithmetic.
 */
#include <gtest/gtest.h>

#include "engine/core/EngineServices.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

// The scope stands in for the game's data and outside calls, while the builder makes the map. A
// test changes the builder first and calls PrepareMap afterwards, because PrepareMap writes the
// file image from the builder's state at that moment.
class MapManagerTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  MapBuilder builder{20, 15};

  // Map 0 is the builder's map, in file Map000.mps; the tileset list is the builder's.
  void PrepareMap(std::int32_t id = 0) {
    // Strings are keyed by map id and then field; field 0 holds the map's file name, which must
    // match the key in scope.files.
    scope.strings[id][0] = "MapData/Map000.mps";
    scope.files["MapData/Map000.mps"] = WriteMapFileImage(builder.map);
    // Tilesets go straight into the map and are not part of the file image. The load looks up the
    // header's tileset number in this list.
    TheMap().tilesets = builder.tilesets;
  }
  // Replaces the global common event list, so a second call with a longer vector leaves no entries
  // of the first.
  static void SetCommonEvents(const std::vector<CommonEvent>& events) {
    CommonEvents().Clear();
    CommonEvents().Resize(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) CommonEvents()[i] = events[i];
  }
  // The single command gives the event something to run; the start byte alone decides whether and
  // when it runs.
  static CommonEvent Parallel(std::uint8_t startByte) {
    CommonEvent e;
    e.startByte = startByte;
    e.commands = {MakeCommand(0)};
    return e;
  }
};

TEST_F(MapManagerTest, LoopSettings) {
  PrepareMap();
  // The setting is matched by value, not tested as bits: 3 loops both ways, but -1, which has both
  // low bits set, loops neither way.
  struct Case {
    int loop;
    bool h, v;
  } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}, {4, false, false}, {-1, false, false}};
  // The same map is loaded again for each case, so a load must also clear flags: the 0 case
  // follows the one that set both.
  for (const Case& c : cases) {
    scope.numbers[0][3] = c.loop;
    TheMap().LoadMap(0);
    EXPECT_EQ(TheMap().loopsHorizontally != 0, c.h) << c.loop;
    EXPECT_EQ(TheMap().loopsVertically != 0, c.v) << c.loop;
  }
}

TEST_F(MapManagerTest, PanoramaSettings) {
  PrepareMap();
  engine::ScreenState& screen = engine::TheScreenState();
  std::array<std::int32_t, 8>& words = screen.panoramaFogWords;
  scope.numbers[0][4] = -3;
  scope.strings[0][7] = "";
  // A leftover speed from an earlier map; the load must bring it back to 0.
  words[engine::kPanoramaSpeedX] = 5;
  TheMap().LoadMap(0);
  EXPECT_EQ(words[engine::kPanoramaNumber], -1);
  EXPECT_EQ(screen.panoramaFile, "");
  EXPECT_EQ(words[engine::kPanoramaSpeedX], 0);
  EXPECT_EQ(screen.panoramaWord, 0);
  EXPECT_FALSE(engine::World().PanoramaSpecPending);
  // The string holds four lines: file, horizontal speed, vertical speed and a last word. The
  // number setting is still -3, yet the stored panorama number becomes -2 and the pending mark is
  // set.
  scope.strings[0][7] = "sky.png\r\n3\r\n-2\r\n4";
  TheMap().LoadMap(0);
  EXPECT_EQ(words[engine::kPanoramaNumber], -2);
  EXPECT_EQ(screen.panoramaFile, "sky.png");
  EXPECT_EQ(words[engine::kPanoramaSpeedX], 3);
  EXPECT_EQ(words[engine::kPanoramaSpeedY], -2);
  EXPECT_EQ(screen.panoramaWord, 4);
  EXPECT_TRUE(engine::World().PanoramaSpecPending);
  scope.numbers[0][4] = 6;
  TheMap().LoadMap(0);
  EXPECT_EQ(words[engine::kPanoramaNumber], 6);
  scope.mapSettingsFields = 4;  // too few fields: the panorama is left as it is
  // With four fields only 0 to 3 can be read, so this 9 in field 4 is never taken and the 6 of the
  // previous load stays.
  scope.numbers[0][4] = 9;
  TheMap().LoadMap(0);
  EXPECT_EQ(words[engine::kPanoramaNumber], 6);
}

TEST_F(MapManagerTest, EventsNamesAndTileset) {
  MapEvent a = MapBuilder::MakeEvent(1, 2, 2), b = MapBuilder::MakeEvent(5, 4, 4);
  // Both events share a name, and the name lookup keeps the later one, so "twin" leads to id 5 and
  // not 1.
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
  // Puts the scene back to another value, so that the -1 below can only come from the second load.
  engine::World().sceneIndex = 1;
  scope.strings[0][0] = "MapData/Missing.mps";
  TheMap().LoadMap(0);
  EXPECT_EQ(engine::World().sceneIndex, -1);
}

TEST_F(MapManagerTest, ParallelSlotsAreMadeOnTheFirstLoadOnly) {
  PrepareMap();
  std::vector<CommonEvent> events;
  // Of the four start bytes only 0x03 and 0x12 get a slot, so the slots belong to common events 0
  // and 2.
  for (std::uint8_t start : {0x03, 0x00, 0x12, 0x01}) events.push_back(Parallel(start));
  events[2].conditionVariable = 2000000;
  events[2].conditionValue = 1;
  SetCommonEvents(events);
  TheMap().LoadMap(0);
  ASSERT_EQ(TheMap().parallelSlots.size(), 2u);
  EXPECT_EQ(TheMap().parallelSlots[0].contexts.size(), 1u);  // always
  EXPECT_TRUE(TheMap().parallelSlots[1].contexts.empty());   // its variable is 0
  TheMap().parallelSlots[1].commonEventIndex = 99;  // marks the old list
  // A fifth event that would need a third slot. The second LoadMap leaves the list at two, with
  // the mark 99 intact.
  events.push_back(Parallel(0x03));
  SetCommonEvents(events);
  TheMap().LoadMap(0);
  ASSERT_EQ(TheMap().parallelSlots.size(), 2u);
  EXPECT_EQ(TheMap().parallelSlots[1].commonEventIndex, 99);
  TheMap().ReloadTestPlayData();
  // The reload empties the list: the slots are made again from the common events.
  ASSERT_EQ(TheMap().parallelSlots.size(), 3u);
  // The remade slots stand for common events 0, 2 and 4, so the third slot carries index 4.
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
  // The request is only a flag: the next UpdateMapManager does the refresh and sets it back to 0.
  // Further down RefreshEventPages is called directly and needs no request.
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
  // One whole period of updates brings the counter back to 0, so it never rests at the period
  // value itself.
  for (int i = 0; i < engine::kMapFrameCounterPeriod; ++i) TheMap().UpdateMapManager();
  EXPECT_EQ(TheMap().frameCounter, 0);

  MapBuilder b(10, 8);
  for (int id = 0; id < 5; ++id) b.Event(MapBuilder::MakeEvent(id, id, 1));
  b.Install(TheMap());
  int updates = 0;
  // The hook is asked once after each event's update and answers true the third time. Events 0 to
  // 2 have then been updated, events 3 and 4 are skipped, and the frame counter does not advance
  // either.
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
  // The one call reads kind 0 (BGM), sound 4, fade 5; the -2 for the BGS adds no call.
  EXPECT_EQ(scope.sounds, (std::vector<std::vector<int>>{{0, 4, 5}}));
}

// The frame's event updates find the events in the way of a step by row; updating the
// events one by one outside the frame step, where every step test looks at all events,
// must give the same walks. Crowded looping maps make blocked steps, wraps and jumps common.
TEST_F(MapManagerTest, RowLookupWalksLikeTheFullScan) {
  using State = std::vector<std::vector<int>>;
  auto run = [&](bool frameStep, bool loops) {
    MapBuilder b(12, 9);
    b.Loop(loops, loops);
    for (int id = 0; id < 60; ++id) {
      // The start tiles repeat after 36 ids, so events 36 to 59 begin on the tiles of events 0 to
      // 23. For example, ids 0 and 36 both start at (0, 0).
      MapEvent e = MapBuilder::MakeEvent(id, (id * 5) % 12, (id * 7) % 9);
      e.pages[0].graphicFile = id % 3 != 0 ? "walker.png" : "";
      // Every other event walks at random, the others repeat a route.
      e.pages[0].moveRoute.moveType = id % 2 != 0 ? 2 : 1;
      e.pages[0].moveRoute.moveFrequency = static_cast<std::int16_t>(id % 3 == 0 ? 1 : 0);
      e.pages[0].moveRoute.moveSpeed = 5;
      e.pages[0].moveRoute.routeFlags = 3;
      e.pages[0].moveRoute.commands = {{0, {}, ""}, {2, {}, ""}, {22, {}, ""}, {3, {}, ""},
                                       {1, {}, ""}, {16, {}, ""}, {21, {0, id % 2 != 0 ? 2 : -2}, ""}};
      b.Event(e);
    }
    b.Install(TheMap());
    engine::ThePlayer().SetCharacterPosition(6, 4, 0);
    // The seed restarts with each run, so both ways of updating draw the same numbers as long as
    // they ask in the same order. One extra or missing draw would shift the walks that follow.
    std::uint32_t seed = 11;
    engine::Outside().random = [&seed] {
      seed = seed * 1103515245u + 12345u;
      // The shift leaves at most 16777215, so the result is never negative.
      return static_cast<std::int32_t>((seed >> 8) % 2000000000u);
    };
    State moved;
    for (int frame = 0; frame < 400; ++frame) {
      if (frameStep) {
        TheMap().UpdateMapManager();
      } else {
        for (engine::Game_Event& e : TheMap().events) e.UpdateEvent();
      }
    }
    for (const engine::Game_Event& e : TheMap().events) moved.push_back({e.x, e.y, e.direction});
    return moved;
  };
  // Half-tile and whole-tile steps, on a looping and on a bounded map; jumps of two rows.
  for (const int unit : {0, 1}) {
    engine::Rules().moveUnit = unit;
    for (const bool loops : {true, false}) {
      const State byRows = run(true, loops);
      const State byScan = run(false, loops);
      EXPECT_EQ(byRows, byScan) << unit << " " << loops;
      int away = 0;
      for (int id = 0; id < 60; ++id) {
        // Positions are stored in half tiles, hence the doubling: event 1 starts on tile (5, 7),
        // stored as (10, 14). The count guards against two runs that agree only because hardly
        // anything moved.
        away += byRows[id][0] != 2 * ((id * 5) % 12) || byRows[id][1] != 2 * ((id * 7) % 9);
      }
      EXPECT_GT(away, 30) << unit << " " << loops;
    }
  }
}

// A sound manager that records the calls of the map's music start and keeps the volume
// fields of BGM and BGS.
class RecordingSound : public engine::SoundServices {
 public:
  std::vector<std::string> calls;
  engine::MusicVolumeFields fields[2];
  std::int32_t registeredVolume = 100;
  // The sound number that registering hands back, which the map then plays; -10 means that this
  // music is already playing.
  int registerAnswer = 40;
  void PlayGameSound(int kind, int id, int fade) override {
    calls.push_back("play " + std::to_string(kind) + " " + std::to_string(id) + " " + std::to_string(fade));
  }
  int RegisterSoundByFileName(int kind, int fade, int loopMs, int volume, int tempo, int positionMs,
                              const std::string& text, std::int32_t& recordedVolume) override {
    calls.push_back("register " + std::to_string(kind) + " " + text + " " + std::to_string(fade) + " " +
                    std::to_string(loopMs) + " " + std::to_string(volume) + " " + std::to_string(tempo) +
                    " " + std::to_string(positionMs));
    recordedVolume = registeredVolume;
    return registerAnswer;
  }
  void ApplyMapSoundVolume(int kind, std::int32_t percent) override {
    calls.push_back("volume " + std::to_string(kind) + " " + std::to_string(percent));
    // Runs the engine's own volume calculation on the recorder's fields, so the tests check real
    // results and not just that the call was made.
    engine::RestartMusicVolumeForMap(fields[kind], kind, percent);
  }
};

class MapSoundTest : public MapManagerTest {
 protected:
  engine::EngineServices services;
  RecordingSound sound;
  void SetUp() override {
    services.SetSound(&sound);
    engine::SetEngineServices(&services);
    // The map's sound calls go to the services, as in the running player.
    engine::MapOutside live = engine::Outside();
    // Connecting replaces the outside calls, the scope's hooks among them. The hooks are therefore
    // copied beforehand, given the three connected sound calls, and put back.
    engine::ConnectMapOutside();
    engine::MapOutside connected = engine::Outside();
    live.playSound = connected.playSound;
    live.registerSoundByName = connected.registerSoundByName;
    live.applyMapSoundVolume = connected.applyMapSoundVolume;
    engine::Outside() = live;
    PrepareMap();
  }
  // The services object is a member of the fixture, so the global pointer is cleared before that
  // object goes away.
  void TearDown() override { engine::SetEngineServices(nullptr); }
};

TEST_F(MapSoundTest, NumbersPlayThenBothVolumesRestart) {
  scope.numbers[0][1] = 4;
  scope.numbers[0][2] = -2;  // keeps the BGS that plays
  engine::GetMapWorld().screen.bgmVolumePercent = 80;
  engine::GetMapWorld().screen.bgsVolumePercent = 0;
  // BGM: master 90, target 45 and no fade; BGS: master 50, target 20 in a fade (7 of 10 left).
  sound.fields[0] = {90, 50, 45, 0, -1, 3};
  // The start volume 5 must give way to the old target 20 when the volume restarts, while the
  // counters 7 and 10 stay.
  sound.fields[1] = {50, 40, 20, 5, 7, 10};
  TheMap().LoadMap(0);
  TheMap().StartMapSound();
  // Both volume calls come after the play call, and the BGS gets one although its -2 plays
  // nothing.
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"play 0 4 5", "volume 0 80", "volume 1 0"}));
  // BGM: previous = the old target, new target 90 x 80 / 100, a one-update fade.
  const engine::MusicVolumeFields& bgm = sound.fields[0];
  EXPECT_EQ((std::vector<int>{bgm.masterVolume, bgm.volumePercent, bgm.volume, bgm.startVolume,
                              bgm.fadeLeft, bgm.fadeLength}),
            (std::vector<int>{90, 80, 72, 45, 1, 1}));
  // BGS at 0 % keeps a target of 1; the running fade keeps its counters.
  const engine::MusicVolumeFields& bgs = sound.fields[1];
  EXPECT_EQ((std::vector<int>{bgs.masterVolume, bgs.volumePercent, bgs.volume, bgs.startVolume,
                              bgs.fadeLeft, bgs.fadeLength}),
            (std::vector<int>{50, 0, 1, 20, 7, 10}));
}

TEST_F(MapSoundTest, FileNamesRegisterThenPlayUnlessNothingNew) {
  // -3 takes the music from a file name: string field 5 for the BGM and field 6 for the BGS.
  scope.numbers[0][1] = -3;
  scope.numbers[0][2] = -3;
  scope.strings[0][5] = "BGM/town.ogg";
  scope.strings[0][6] = "BGS/rain.ogg";
  sound.registeredVolume = 60;
  TheMap().LoadMap(0);
  TheMap().StartMapSound();
  // Registering answers 40, which becomes the sound number of the play call. The volume it
  // reports, 60, goes into the volume call and into the screen's percent.
  EXPECT_EQ(sound.calls, (std::vector<std::string>{
                             "register 0 BGM/town.ogg 5 0 100 100 0", "play 0 40 5", "volume 0 60",
                             "register 1 BGS/rain.ogg 5 0 100 100 0", "play 1 40 5", "volume 1 60"}));
  EXPECT_EQ(engine::GetMapWorld().screen.bgmVolumePercent, 60);
  EXPECT_EQ(engine::GetMapWorld().screen.bgsVolumePercent, 60);

  // The same music already plays (-10): no play call, the volume still restarts.
  sound.calls.clear();
  sound.registerAnswer = -10;
  sound.registeredVolume = 30;
  TheMap().StartMapSound();
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"register 0 BGM/town.ogg 5 0 100 100 0", "volume 0 30",
                                                   "register 1 BGS/rain.ogg 5 0 100 100 0", "volume 1 30"}));

  // Too few map-setting fields for the BGS file: the BGS is left alone.
  sound.calls.clear();
  // Six fields reach up to field 5, so the BGM name is still read but the BGS name in field 6 is
  // not. The BGS volume call remains and uses the 30 stored by the previous start.
  scope.mapSettingsFields = 6;
  TheMap().StartMapSound();
  EXPECT_EQ(sound.calls, (std::vector<std::string>{"register 0 BGM/town.ogg 5 0 100 100 0", "volume 0 30",
                                                   "volume 1 30"}));
}

}  // namespace
