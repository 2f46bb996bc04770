/*
 * Checks the screen record on its own: defaults, system values, tone and flash timing, filter
 * passes and screen captures. Calls that change an effect store a start, a target and a counter,
 * UpdateScreenEffects moves the counters, and the Apply methods turn the present state into
 * drawing calls, which the fakes draw and gfx record as text. A record behaves differently when it
 * is the running one, so some tests set the global pointer to a local record and must clear it
 * before that record goes away. Settings such as screen size and frame skip are read by the
 * constructor and have to be set before it.
 */
#include "tests/engine/screen/ScreenTestSupport.h"

#include "engine/data/VariableStore.h"

namespace {

using engine::ScreenFilterStage;
using engine::ScreenState;
using screentest::ScreenTest;

class ScreenStateTest : public ScreenTest {};

TEST_F(ScreenStateTest, DefaultsFollowTheScreenAndTileSize) {
  struct Case {
    int width, scale, tile, editVersion;
    int font, ruby, cursorX, cursorYOffset, margin;
  };
  // The cursor values follow the tile size and not the width: 32 gives 320 and 137, 16 gives 160
  // and 68. Scale 2 shrinks the fonts, and edit version 229 gets -999 as its margin instead of a
  // scaled 14.
  const Case cases[] = {
      {800, 1, 32, 300, 28, 10, 320, 137, 14},
      {640, 1, 16, 300, 22, 10, 160, 68, 14},
      {640, 2, 16, 229, 12, 5, 160, 68, -999},
  };
  for (const Case& c : cases) {
    engine::StartUpState().ScreenWidth = c.width;
    engine::StartUpState().ScreenScale = c.scale;
    engine::StartUpState().TileSize = c.tile;
    engine::World().basic.shorts[7] = static_cast<std::int16_t>(c.editVersion);
    // Constructed after the settings, since the defaults are worked out once, in the constructor.
    const ScreenState s;
    EXPECT_EQ(s.messageFontSize, c.font);
    EXPECT_EQ(s.rubyFontSize, c.ruby);
    EXPECT_EQ(s.cursorX, c.cursorX);
    EXPECT_EQ(s.cursorYOffset, c.cursorYOffset);
    EXPECT_EQ(s.choiceMarginX, c.margin == 14 ? 14 / c.scale : -999);
    EXPECT_EQ(s.screenWidth, c.width / c.scale);
  }
  const ScreenState s;
  EXPECT_EQ(s.messageX, -1);
  EXPECT_EQ(s.effectGraph, -1);
  EXPECT_EQ(s.fontThickness, 5);
  EXPECT_EQ(s.sound.seMasterVolume, 100);
  EXPECT_EQ(s.fontRequests.size(), 5u);
  EXPECT_EQ(s.keyFlags[255], 1);
}

// Fog (61-65), panorama (66-68) and the smooth-map switch (122) are fields of the record, so a
// save carries what a game set; a new game shows neither layer.
TEST_F(ScreenStateTest, PanoramaFogAndSmoothMapValuesAreFieldsOfTheRecord) {
  ScreenState s;
  VariableStore store;
  store.owner = &s;
  EXPECT_EQ(GetSystemValue(store, 61), -1);
  EXPECT_EQ(GetSystemValue(store, 66), -1);
  // Kind k goes to word k - 61 and receives 100 + k, so each word shows which kind reached it:
  // word 4 must hold 165 and word 7 must hold 168.
  for (std::int32_t kind = 61; kind <= 68; ++kind) SetSystemValue(store, kind, 100 + kind);
  const std::array<std::int32_t, 8> written{161, 162, 163, 164, 165, 166, 167, 168};
  EXPECT_EQ(s.panoramaFogWords, written);
  EXPECT_EQ(s.panoramaFogWords[engine::kFogOpacity], 165);
  EXPECT_EQ(s.panoramaFogWords[engine::kPanoramaSpeedY], 168);
  EXPECT_EQ(s.values[61], 0);  // not in the unsaved value array
  // 122: values above 1 become 1, below 1 become 0.
  const std::int32_t cases[][2] = {{1, 1}, {5, 1}, {0, 0}, {-3, 0}, {2147483647, 1}};
  for (const auto& c : cases) {
    SetSystemValue(store, 122, c[0]);
    EXPECT_EQ(s.mapFilterSetting, c[1]) << c[0];
    EXPECT_EQ(GetSystemValue(store, 122), c[1]) << c[0];
  }
  EXPECT_EQ(s.values[122], 0);
}

// System value 39 is the running game's text input: 1 while one is open, 0 after Enter, -1
// after a cancel; it has no write, and a stored record keeps its own.
TEST_F(ScreenStateTest, TextInputResultIsTheRunningGamesInput) {
  ScreenState running;
  engine::SetTheScreenState(&running);
  VariableStore store;
  store.owner = &running;
  for (const std::int32_t state : {1, 0, -1}) {
    GetEventTextInput().inputState = state;
    EXPECT_EQ(GetSystemValue(store, 39), state);
  }
  // The write has no effect, so the value is still the -1 left by the last round of the loop.
  SetSystemValue(store, 39, 5);
  EXPECT_EQ(GetSystemValue(store, 39), -1);
  ScreenState stored;
  VariableStore snapshot;
  snapshot.owner = &stored;
  // This record is not the running one, so it gives its own value, 0, and not the -1 of the open
  // game.
  EXPECT_EQ(GetSystemValue(snapshot, 39), 0);
  GetEventTextInput().inputState = 0;
  // The record is local to the test, so the global pointer must be cleared here.
  engine::SetTheScreenState(nullptr);
}

// A load writes the saved state of the text input into the running game's; no input survives
// a load, so a state saved while one was open (1) reads as that input cancelled (-1), unless
// an input of the running game is open. A stored record keeps what it is given.
TEST_F(ScreenStateTest, ALoadedOpenTextInputReadsAsCancelled) {
  ScreenState running;
  engine::SetTheScreenState(&running);
  struct Case {
    std::int32_t saved;
    std::uint8_t open;  // an input of the running game is open
    std::int32_t reads;
  };
  for (const Case& c : {Case{1, 0, -1}, Case{0, 0, 0}, Case{-1, 0, -1}, Case{1, 1, 1}}) {
    // Set before the load, because whether an input is open decides what a saved 1 becomes.
    GetEventTextInput().inputOpen = c.open;
    running.SetGameStateValue(39, c.saved);
    EXPECT_EQ(running.GameStateValue(39), c.reads) << c.saved << " open " << int{c.open};
  }
  ScreenState stored;
  // Not the running record, so the 1 is kept even though an input was left open by the last case.
  stored.SetGameStateValue(39, 1);
  EXPECT_EQ(stored.GameStateValue(39), 1);
  GetEventTextInput() = EventTextInputAccess();
  engine::SetTheScreenState(nullptr);
}

TEST_F(ScreenStateTest, FrameSkipComesFromGameIni) {
  engine::GameIni().FrameSkip = 2;
  const ScreenState s;
  EXPECT_EQ(s.frameSkipLevel, 2);
  EXPECT_FLOAT_EQ(s.frameIncrement, 0.25f);
}

TEST_F(ScreenStateTest, ToneChangeOverZeroFramesReachesTheTargetOnTheSecondUpdate) {
  ScreenState s;
  // Zero frames give a total of 1. The first update still has the counter at 1 and computes -100 +
  // 100 x 1 / 1 = 0; the second has it at 0 and lands on the target.
  s.StartToneChange(-100, 50, 255, 0);
  s.UpdateScreenEffects(1);
  EXPECT_EQ(s.toneR, 0);
  s.UpdateScreenEffects(1);
  EXPECT_EQ(s.toneR, -100);
  EXPECT_EQ(s.toneG, 50);
  EXPECT_EQ(s.toneB, 255);
  EXPECT_EQ(s.toneCounter, -1);
  // With the counter at -1 the change is over, and further updates leave the tone as it is.
  s.UpdateScreenEffects(1);
  EXPECT_EQ(s.toneR, -100);
}

TEST_F(ScreenStateTest, ToneMovesInSteps) {
  ScreenState s;
  // Four frames take six updates: the first repeats the start value and the last reaches the
  // target.
  s.StartToneChange(-255, 0, 0, 4);  // total 5
  std::vector<int> reds;
  for (int i = 0; i < 6; ++i) {
    s.UpdateScreenEffects(1);
    reds.push_back(s.toneR);
  }
  // -255 + 255 x counter / 5 with the counter 5, 4, 3, 2, 1, 0.
  EXPECT_EQ(reds, (std::vector<int>{0, -51, -102, -153, -204, -255}));
}

TEST_F(ScreenStateTest, EffectFramesFromVariablesNeverMakeANonPositiveTotal) {
  // -1 + 1 would be a total of 0 and -100 would stay negative. 65535 + 1 has its low 16 bits all
  // 0, and 40000 is above the largest signed 16-bit value, so a total kept in 16 bits would fail
  // there as well.
  for (int frames : {-1, -100, 65535, 40000}) {
    SCOPED_TRACE(frames);
    ScreenState s;
    s.StartToneChange(10, 10, 10, frames);
    EXPECT_GT(s.toneTotal, 0);
    s.UpdateScreenEffects(1);
    s.StartFlash(300, 300, 300, frames);
    EXPECT_GT(s.flashTotal, 0);
    // Counter and total start equal, so a flash begins at its full strength.
    EXPECT_EQ(s.flashCounter, s.flashTotal);
  }
  ScreenState fresh;  // never started: a total of 0 must not divide
  fresh.UpdateScreenEffects(1);
  EXPECT_EQ(fresh.toneR, 0);
}

// The tone is drawn in two passes: pass 0 darkens through the brightness for negative channels,
// and pass 1 adds a coloured box for positive ones. A channel therefore acts in one of the passes,
// depending on its sign.
TEST_F(ScreenStateTest, ToneDrawsAsBrightnessAndAsAnAdditiveBox) {
  ScreenState s;
  s.toneR = -255;
  int out[3] = {1, 1, 1};
  // A negative channel lowers its brightness from 255, so -255 gives 0. The factors are also
  // handed back through out, where a null pointer is accepted, as the calls below show.
  s.ApplyScreenTone(0, false, out);
  EXPECT_EQ(draw.draws, (std::vector<std::string>{"Bright(0,255,255)"}));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);

  draw.draws.clear();
  s.toneR = s.toneG = s.toneB = 128;
  s.ApplyScreenTone(0, false, nullptr);
  EXPECT_TRUE(draw.draws.empty());  // all positive: no darkening
  s.ApplyScreenTone(1, false, nullptr);
  // The brightness is set back to 255 before the box, because a darkened one would weaken the
  // colour being added.
  EXPECT_EQ(draw.draws, (std::vector<std::string>{"Blend(2,255)", "Bright(255,255,255)",
                                                  "Box(0,0,640,480," + std::to_string((128 << 16) | (128 << 8) | 128) + ")"}));
  draw.draws.clear();
  s.toneR = -5;
  s.toneG = 300;
  s.toneB = 0;
  // -5 adds nothing in this pass and counts as 0, while 300 is limited to 255; the box is pure
  // green, 255 in the second byte.
  s.ApplyScreenTone(1, false, nullptr);
  EXPECT_EQ(draw.draws.back(), "Box(0,0,640,480," + std::to_string(255 << 8) + ")");
  draw.draws.clear();
  // With the second argument true the brightness stays full, although toneR is still -5 and would
  // darken red.
  s.ApplyScreenTone(0, true, nullptr);
  EXPECT_EQ(draw.draws, (std::vector<std::string>{"Bright(255,255,255)"}));
}

TEST_F(ScreenStateTest, FlashCountsDownByTheFrameStep) {
  ScreenState s;
  s.StartFlash(510, 255, 0, 19);  // counter and total 20
  // Each update takes its step off the counter: 20 - 5 x 2 = 10. Six more steps of 2 pass 0, so
  // the end is checked as at most 0 rather than exactly 0.
  for (int i = 0; i < 5; ++i) s.UpdateScreenEffects(2);
  EXPECT_EQ(s.flashCounter, 10);
  EXPECT_EQ(s.flashTotal, 20);
  for (int i = 0; i < 6; ++i) s.UpdateScreenEffects(2);
  EXPECT_LE(s.flashCounter, 0);
}

TEST_F(ScreenStateTest, FiltersDrawIntoTheEffectGraph) {
  ScreenState s;
  // With the effects off, pass 0 only selects target -2 and needs no graph.
  s.ApplyScreenFilters(0);
  EXPECT_EQ(draw.draws, (std::vector<std::string>{"Target(-2)"}));
  s.effectsOn = 1;
  s.EnsureEffectGraph();
  const int effect = s.effectGraph;
  ASSERT_NE(effect, -1);
  draw.draws.clear();
  s.ApplyScreenFilters(0);
  // Pass 0 sends the drawing that follows into the effect graph. Pass 2 has to switch the target
  // back to -2 before copying the graph, which cannot be drawn into itself.
  s.ApplyScreenFilters(2);
  EXPECT_EQ(draw.draws, (std::vector<std::string>{"Target(" + std::to_string(effect) + ")", "Target(-2)", "Blend(0,255)",
                                                  "Blit(0,0," + std::to_string(effect) + ")"}));
}

TEST_F(ScreenStateTest, FilterValuesAsTheFiltersGetThem) {
  struct Case {
    int hueMode, hue, blur, counter, total, blurStart;
    std::vector<std::string> expected;
  };
  // Relative hue is brought into the half turn on either side of 0, so 190 becomes 190 - 360 =
  // -170; absolute hue is brought into 0 to 359, so -10 becomes 350. Blur is passed on times 100.
  const Case cases[] = {
      {0, 190, 0, 0, 0, 0, {"Hsb(0,-170,0,0)"}},
      {1, -10, 0, 0, 0, 0, {"Hsb(1,350,0,0)"}},
      {1, 0, 0, 0, 0, 0, {"Hsb(1,0,0,0)"}},  // absolute hue applies even at 0
      {0, 0, 20, 0, 0, 0, {"Gauss(16,2000)"}},  // no change running: no 1600 limit
      {0, 0, 5, 0, 0, 0, {"Gauss(8,500)"}},
      {0, 0, 0, 0, 0, 0, {}},
      // A change running: 20 x 100 + (0 - 20) x 5 x 100 / 10 = 1000.
      {0, 0, 20, 5, 10, 0, {"Gauss(16,1000)"}},
      {0, 0, 20, 1, 10, 0, {"Gauss(16,1600)"}},  // limited to 1600
  };
  for (const Case& c : cases) {
    ScreenState s;
    s.effectsOn = 1;
    s.stages[0].hueMode = c.hueMode;
    s.stages[0].hue = c.hue;
    s.stages[0].blur = c.blur;
    s.stages[0].blurStart = c.blurStart;
    s.stages[0].blurCounter = c.counter;
    s.stages[0].blurTotal = c.total;
    gfx.calls.clear();
    // Pass 1 works with stages[0]; pass 2 works with stages[1].
    s.ApplyScreenFilters(1);
    std::vector<std::string> got = gfx.CallsStartingWith("Hsb");
    // The Hsb calls are listed before the Gauss calls whatever order they were made in, so the
    // expected lists do not check that order.
    for (const std::string& g : gfx.CallsStartingWith("Gauss")) got.push_back(g);
    EXPECT_EQ(got, c.expected) << c.hueMode << " " << c.hue << " " << c.blur << " " << c.counter;
  }
}

TEST_F(ScreenStateTest, ColourChangeRunsFromItsStartValues) {
  ScreenState s;
  s.effectsOn = 1;
  ScreenFilterStage& f = s.stages[1];
  f.hue = 100;
  f.hueStart = 0;
  f.saturation = 50;
  f.colourCounter = f.colourTotal = 4;
  // The counter falls before the filters read it, so the first drawn frame is already one step
  // away from the start values.
  s.UpdateScreenEffects(1);  // counter 3
  s.ApplyScreenFilters(2);
  // 100 + (0 - 100) x 3 / 4 = 25; 50 + (0 - 50) x 3 / 4 = 13 (truncated toward zero: 50 - 37).
  EXPECT_EQ(gfx.CallsStartingWith("Hsb"), (std::vector<std::string>{"Hsb(0,25,13,0)"}));
}

// A map capture happens when there is no graph yet or when one is requested, but at most once
// between two updates.
TEST_F(ScreenStateTest, TwoMapCaptureRequestsInOneUpdateCaptureOnce) {
  ScreenState s;
  EXPECT_EQ(s.CaptureScreenImage(1), 1);  // no graph yet
  s.mapShotRequest = 1;
  s.UpdateScreenEffects(1);
  EXPECT_EQ(s.CaptureScreenImage(1), 1);
  s.mapShotRequest = 1;
  // This request comes too early and stays pending; it is carried out after the next update.
  EXPECT_EQ(s.CaptureScreenImage(1), 0);
  EXPECT_EQ(gfx.CallsStartingWith("CopyToSoftImage").size(), 2u);
  // The soft image is kept and filled again, while the graph made from it is replaced, so the old
  // graph has to be deleted.
  EXPECT_EQ(gfx.CallsStartingWith("CreateSoftImage").size(), 1u);
  EXPECT_EQ(gfx.deleted.size(), 1u);  // the first graph, replaced
  s.UpdateScreenEffects(1);
  EXPECT_EQ(s.CaptureScreenImage(1), 1);
  EXPECT_EQ(s.CaptureScreenImage(2), 1);
  EXPECT_NE(s.screenShotGraph, -1);
}

// When the soft image cannot be created, both kinds of capture report 0 and must not go on to make
// a graph from the invalid handle -1.
TEST_F(ScreenStateTest, WithoutACaptureImageNothingIsTaken) {
  class NoSoftImages : public screentest::FakeScreenGraphics {
   public:
    int CreateSoftImage(int, int) override { return -1; }
  } none;
  engine::SetScreenGraphics(&none);
  ScreenState s;
  EXPECT_EQ(s.CaptureScreenImage(1), 0);
  EXPECT_EQ(s.CaptureScreenImage(2), 0);
  EXPECT_TRUE(none.CallsStartingWith("GraphFromSoftImage").empty());
  EXPECT_EQ(s.mapShotGraph, -1);
  // The fake is local to the test, so the fixture's graphics must be back in place before it goes
  // away.
  engine::SetScreenGraphics(&gfx);
}

TEST_F(ScreenStateTest, RestoredDeviceMakesTheCaptureGraphsAgain) {
  ScreenState s;
  s.CaptureScreenImage(1);
  gfx.calls.clear();
  // 99 takes no new picture. It builds the graphs again from the soft images that are still held,
  // and returns 0.
  EXPECT_EQ(s.CaptureScreenImage(99), 0);
  EXPECT_EQ(gfx.CallsStartingWith("GraphFromSoftImage").size(), 1u);  // only the map shot exists
  // Renew must release the soft image as well as forget its handle, or the image would stay
  // allocated with nothing pointing to it.
  s.Renew();
  EXPECT_EQ(s.mapShotImage, -1);
  EXPECT_EQ(gfx.CallsStartingWith("DeleteSoftImage").size(), 1u);
}

}  // namespace
