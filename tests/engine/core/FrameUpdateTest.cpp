/*
 * Calls UpdateAndDrawFrame directly, one frame at a time, and checks which services it calls and
 * in what order. The recorder notes each call by name in one list shared by all fakes, and the
 * tests filter that list down to the names they care about and compare it with the expected
 * sequence. Most cases vary the edit version or a flag in the world state, since both change the
 * order or cut the frame short. The scene object carries draw flags from one frame to the next, so
 * tests that run several frames set drawThisFrame again or use a fresh scene.
 */
#include <gtest/gtest.h>

#include "engine/core/FrameLoop.h"
#include "tests/engine/core/TestSupport.h"

namespace engine {
namespace {

using testing::RecordingServices;
using testing::ServicesScope;

class DrawRecorder : public RecordingServices {
 public:
  std::vector<std::vector<int>> brightness;
  std::vector<int> blendParameters;
  bool captureTaken = false;

  class Graphics : public GraphicsServices {
   public:
    explicit Graphics(DrawRecorder& r) : r_(r) {}
    void SetBrightnessRGB(int r, int g, int b) override {
      // Note keeps just the name of a call, so the values are stored apart for the tone and flash
      // test.
      r_.brightness.push_back({r, g, b});
      Note("SetBrightnessRGB");
    }
    void SetBlendModeState(int mode, int parameter) override {
      r_.blendParameters.push_back(parameter);
      Note("SetBlendModeState");
    }

   private:
    DrawRecorder& r_;
  };

  class Screen : public ScreenServices {
   public:
    explicit Screen(DrawRecorder& r) : r_(r) {}
    bool CaptureScreenImage() override {
      Note("CaptureScreenImage");
      return r_.captureTaken;
    }

   private:
    DrawRecorder& r_;
  };

  class Map : public MapServices {
   public:
    void LoadMap(int map) override {
      Note("LoadMap");
      // The transfer test reads currentMap afterwards, so the fake records the loaded map there as
      // well.
      engine::World().currentMap = map;
    }
  };

  DrawRecorder() {
    SetGraphics(&graphics_);
    SetScreen(&screen_);
    SetMap(&map_);
  }

 private:
  Graphics graphics_{*this};
  Screen screen_{*this};
  Map map_;
};

class FrameUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World().sceneIndex = 1;
    World().currentMap = 3;
    World().mapHeight = 15;
    scene = std::make_unique<GameScene>();
    // Asks for the draw part, which the frame would otherwise be free to skip. The call list is
    // cleared last so that nothing noted during setup counts as part of the frame.
    scene->drawThisFrame = true;
    services.calls.clear();
  }
  DrawRecorder services;
  ServicesScope scope{services};
  std::unique_ptr<GameScene> scene;
};

// This is a filter, not an expected order. It names all three forms of UpdatePlayer, so a form
// that does not belong to the tested version shows up as an extra entry.
const std::vector<std::string> kUpdateSteps = {
    "UpdateMapManager",   "UpdatePlayer(0,1)",     "UpdatePlayer(1,0)",   "UpdatePlayer(1,1)",
    "ScrollPanorama",     "ScrollFog",             "PollDownload",        "RunEventContext(main)",
    "RunParallelCommonEvents", "UpdateChoiceWindow", "UpdateMessageWindow", "UpdatePictures",
    "UpdateSoundManager", "UpdateTransitionTimer", "UpdateScreenEffects", "FlushPendingSaveWrites",
    "ApplyScreenFilters"};

// Up to 230 the player is updated in one go after the events, and scrolling comes late. From 231
// the update is split, (0,1) before the events and (1,0) after them, and scrolling and the
// download poll move ahead of the events.
TEST_F(FrameUpdateTest, UpdateOrderFollowsTheEditVersion) {
  const struct {
    int version;
    std::vector<std::string> order;
  } cases[] = {
      {230,
       {"UpdateMapManager", "RunEventContext(main)", "RunParallelCommonEvents", "UpdatePlayer(1,1)",
        "UpdateChoiceWindow", "UpdateMessageWindow", "UpdatePictures", "UpdateSoundManager",
        "UpdateTransitionTimer", "UpdateScreenEffects", "ScrollPanorama", "ScrollFog", "PollDownload",
        "FlushPendingSaveWrites", "ApplyScreenFilters"}},
      {231,
       {"UpdateMapManager", "UpdatePlayer(0,1)", "ScrollPanorama", "ScrollFog", "PollDownload",
        "RunEventContext(main)", "RunParallelCommonEvents", "UpdatePlayer(1,0)", "UpdateChoiceWindow",
        "UpdateMessageWindow", "UpdatePictures", "UpdateSoundManager", "UpdateTransitionTimer",
        "UpdateScreenEffects", "FlushPendingSaveWrites", "ApplyScreenFilters"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    services.calls.clear();
    World().basic.shorts[7] = static_cast<std::int16_t>(c.version);
    UpdateAndDrawFrame(*scene);
    auto seen = services.Only(kUpdateSteps);
    // Only the first filter stage marks the start of the draw part.
    seen.erase(std::find(seen.begin(), seen.end(), "ApplyScreenFilters") + 1, seen.end());
    EXPECT_EQ(seen, c.order);
  }
}

TEST_F(FrameUpdateTest, LoadedSaveStopsTheFrameAfterTheEvents) {
  for (int version : {230, 231}) {
    SCOPED_TRACE(version);
    services.calls.clear();
    World().basic.shorts[7] = static_cast<std::int16_t>(version);
    World().saveLoaded = true;
    UpdateAndDrawFrame(*scene);
    // This holds for both versions, although at 231 a player update would normally follow the
    // events: once a save is loaded, the rest of the frame would work on state about to be
    // replaced.
    EXPECT_EQ(services.calls.back(), "RunParallelCommonEvents");
    EXPECT_EQ(services.Count("UpdatePictures"), 0);
    EXPECT_EQ(services.Count("FlushPendingSaveWrites"), 0);
    EXPECT_FALSE(World().saveLoaded && services.Count("ApplyScreenFilters") > 0);
    World().saveLoaded = false;
  }
}

TEST_F(FrameUpdateTest, DrawPartLayersInOrder) {
  World().basic.shorts[7] = 300;
  // Ten of twenty frames remain, so the flash is active and its box is part of the expected order.
  World().flash = {255, 255, 255, 10, 20};
  UpdateAndDrawFrame(*scene);
  const auto order = services.Only(
      {"DrawPanorama", "DrawPicturesBelowMap", "DrawMapLayers(lower)", "DrawPicturesBehindCharacters",
       "DrawMapLayers(top)", "DrawFog", "ApplyScreenTone", "CaptureScreenImage", "DrawPictureBand0",
       "DrawMessageWindow", "DrawChoiceWindow", "DrawPictureBand1", "DrawBoxShape", "DrawTransition",
       "DrawEventTextInputs", "DrawStatusOverlay"});
  // Repeated calls are kept by the filter, so both tone calls, one before the upper map layer and
  // one after the fog, and both boxes are checked in their places.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "DrawPanorama", "DrawPicturesBelowMap", "DrawMapLayers(lower)",
                       "DrawPicturesBehindCharacters", "ApplyScreenTone", "DrawMapLayers(top)", "DrawFog",
                       "ApplyScreenTone", "DrawBoxShape", "CaptureScreenImage", "DrawPictureBand0",
                       "DrawMessageWindow", "DrawChoiceWindow", "DrawPictureBand1", "DrawBoxShape",
                       "DrawTransition", "DrawEventTextInputs", "DrawStatusOverlay"}));
  // A drawn frame leaves these behind for the next one: it counts as drawn, the latch is set and
  // the accumulator starts again from zero.
  EXPECT_TRUE(scene->previousFrameDrawn);
  EXPECT_TRUE(scene->catchUpLatch);
  EXPECT_EQ(scene->drawAccumulator, 0.0f);
}

TEST_F(FrameUpdateTest, ToneDarkensTheMapAndFlashBlendsByItsRemainingFrames) {
  const struct {
    int tone[3];
    std::vector<int> brightness;
    FlashState flash;
    int blend;  // the flash's blend parameter, -1 for no flash
  } cases[] = {
      {{-100, 0, 50}, {155, 255, 255}, {255, 0, 0, 10, 20}, 127},
      {{10, 20, 30}, {255, 255, 255}, {0, 0, 0, 0, 20}, -1},
      {{-300, 0, 0}, {0, 255, 255}, {300, -5, 0, 4, 0}, 255},  // a flash without length
  };
  for (const auto& c : cases) {
    services.brightness.clear();
    services.blendParameters.clear();
    std::copy(std::begin(c.tone), std::end(c.tone), World().tone);
    World().flash = c.flash;
    scene->drawThisFrame = true;
    UpdateAndDrawFrame(*scene);
    ASSERT_FALSE(services.brightness.empty());
    // The first brightness set in the frame is the map's; later calls may set others, so the rest
    // of the list is not compared.
    EXPECT_EQ(services.brightness[0], c.brightness);
    if (c.blend >= 0) {
      // Other drawing sets blend parameters too, so the value is looked for anywhere in the list.
      EXPECT_NE(std::find(services.blendParameters.begin(), services.blendParameters.end(), c.blend),
                services.blendParameters.end());
    } else {
      EXPECT_EQ(std::count(services.blendParameters.begin(), services.blendParameters.end(), 127), 0);
    }
  }
}

TEST_F(FrameUpdateTest, FrozenTransitionDrawsNothingAndLatchesFromVersion331) {
  const struct {
    int version;
    bool latch;
  } cases[] = {{330, false}, {331, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The latch lives in the scene, so each version gets a new one; a latch left set by another
    // frame would hide that 330 does not set it.
    GameScene fresh;
    fresh.drawThisFrame = true;
    services.calls.clear();
    World().basic.shorts[7] = static_cast<std::int16_t>(c.version);
    World().transitionFreeze = true;
    UpdateAndDrawFrame(fresh);
    EXPECT_EQ(fresh.catchUpLatch, c.latch);
    EXPECT_FALSE(fresh.previousFrameDrawn);
    EXPECT_EQ(services.Count("ApplyScreenFilters"), 0);
  }
}

TEST_F(FrameUpdateTest, FirstFrameTransfersToTheStartMapAndTheCounterWraps) {
  World().currentMap = -1;
  World().transfer = {true, 5, 8, 12};
  // The largest value the counter reaches; the next frame brings it to 0, not to 10000000.
  World().frameCounter = 9999999;
  UpdateAndDrawFrame(*scene);
  EXPECT_EQ(World().currentMap, 5);
  EXPECT_EQ(World().frameCounter, 0);
  // The request is cleared once it is carried out, or the next frame would transfer again.
  EXPECT_FALSE(World().transfer.requested);
  EXPECT_EQ(services.Only({"FreeUnusedSounds", "LoadMap", "StartMapSound", "SetCharacterPosition",
                           "ResetPlayerTransferState", "ClearGraphicCache", "ResetCharacterSprites",
                           "GatherPartyFollowers"}),
            (std::vector<std::string>{"FreeUnusedSounds", "LoadMap", "StartMapSound", "SetCharacterPosition",
                                      "ResetPlayerTransferState", "ClearGraphicCache",
                                      "ResetCharacterSprites", "GatherPartyFollowers",
                                      // the frame's own draw part resets nothing more
                                      }));
}

TEST_F(FrameUpdateTest, ReplacedStateIsRebuiltBeforeTheUpdate) {
  LoopState().StateReloadFlag = true;
  World().saveLoaded = true;
  World().clearScreenAfterReload = true;
  World().mapLoaded = true;
  // The rebuild and the update happen in this one call: RunEventContext(main) comes last in the
  // expected list, after the whole rebuild.
  UpdateAndDrawFrame(*scene);
  EXPECT_FALSE(LoopState().StateReloadFlag);
  EXPECT_FALSE(World().clearScreenAfterReload);
  // The databases and CommonEvent.dat are read by the step that replaced the state (a load
  // reads the common events in test play only), never again here.
  EXPECT_EQ(services.Only({"CloseChoiceWindow", "ClearGraphicCache", "RestoreMusicAfterReload", "LinkDatabases",
                           "ReadCommonEventFile", "CompileCommonEvents", "ReloadCurrentMapTiles",
                           "ResetEventContext", "ClearDrawTargetAlias", "RunEventContext(main)"}),
            (std::vector<std::string>{"CloseChoiceWindow", "ClearGraphicCache", "RestoreMusicAfterReload",
                                      "CompileCommonEvents", "ReloadCurrentMapTiles", "ResetEventContext",
                                      "ClearDrawTargetAlias", "RunEventContext(main)"}));
}

TEST_F(FrameUpdateTest, MapWithoutRowsIsDrawnWithoutFault) {
  for (int mode : {0, 1, 2}) {
    // With no rows, wrapping a position by the map height would divide by zero. The scroll offset
    // and events on both sides of zero give each draw mode positions to work on, and
    // previousFrameDrawn shows the draw part was completed.
    World().mapHeight = 0;
    World().tilesetDrawMode = mode;
    World().scrollY = 12345;
    World().events = {{40, 0, false, false}, {-80, 0, true, false}};
    scene->drawThisFrame = true;
    UpdateAndDrawFrame(*scene);
    EXPECT_TRUE(scene->previousFrameDrawn);
  }
}

}  // namespace
}  // namespace engine
