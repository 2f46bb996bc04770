// The system values whose home is an engine service, driven through the variable IDs of the
// running game's store: each write must land in the service the input polling, the window
// and the random draws read, and each read must show what that service holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/ClockServices.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/input/InputState.h"
#include "engine/core/input/KeyConfig.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/data/VariableStore.h"
#include "tests/engine/core/sound/FakeSoundHost.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventSystemState.h"
#include "engine/map/MapWorld.h"
#include "engine/map/save/GameStateSnapshot.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/PictureList.h"
#include "engine/event/EventOutsideServices.h"
#include "engine/event/commands/DataCommandServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/data/BasicData.h"
#include "ZeDodSource/ZdFont/FontInternal.h"
#include "engine/screen/SystemState.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tests/support/EngineStateScope.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace {

// Writes and reads values at this base plus a kind through SetVariable and GetVariable, then
// compares them with the fields of the services behind them. The fixture installs one player,
// renews the variable store and then the screen state, so an ID leads to that player's input
// settings, map world, sound or window. The live settings, loop state, random generator and
// graphics module outlive a test, so tests that alter what the fixture does not cover put it back
// by hand. The lifetime and graphics tests stand outside the fixture and do their own set-up and
// clean-up.
constexpr std::int32_t kSystemValue = 9000000;

// The player's services with the window's pointer switch and clipboard recorded instead of
// applied.
class PointerRecordingPlayer : public PlayerServices {
 public:
  // One entry for each call on the window, in order, so the list shows the value passed and also
  // whether a write reached the window at all.
  std::vector<int> pointerCalls;
  std::vector<std::u16string> clipboard;

  class PointerWindow : public PlayerWindow {
   public:
    // The base window takes its state from the player, which works while the player is still being
    // constructed because its PlayerServices base is complete before the window_ member is built.
    explicit PointerWindow(PointerRecordingPlayer& p) : PlayerWindow(p.LibraryState()), p_(p) {}
    void SetMouseCursorVisible(int visible) override { p_.pointerCalls.push_back(visible); }
    bool PutClipboardText(const std::u16string& text) override {
      p_.clipboard.push_back(text);
      return true;
    }

   private:
    PointerRecordingPlayer& p_;
  };

  PointerRecordingPlayer() { SetWindow(&window_); }

 private:
  // Declared after the two vectors it writes to, so it is built after them and destroyed before
  // them.
  PointerWindow window_{*this};
};

engine::InputSettings& Input() { return engine::LiveInputSettings(); }
// The key words the input reads (the running screen state's once it is connected).
engine::KeyConfigWords& Keys() { return engine::LiveKeyConfig(); }
// The input settings and the key words at their defaults.
void ResetInput() {
  // Assigns through the returned references, so the live objects themselves go back to their
  // defaults. The pointer switch is not among them: it lives in the map world.
  Input() = engine::InputSettings();
  Keys() = engine::KeyConfigWords();
}

class PlayerSystemValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetEngineServices(&player);
    // As a new game does: the store linked to the running screen state, which starts fresh.
    player.GameData().RenewVariableStore();
    player.Screen().RenewScreenState();
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the services pointer is gone before the
    // player is.
    engine::SetEngineServices(nullptr);
    // Cleared here and not in the test that sets it, because TearDown also runs when a failed
    // ASSERT has left a test early.
    engine::SetGameRandomTickSource(nullptr);
  }
  // Made first and ended last: fresh globals, input settings and generator on both sides.
  engine::testing::InputStateScope state;
  PointerRecordingPlayer player;
};

TEST_F(PlayerSystemValuesTest, WritesReachTheLiveServices) {
  struct Case {
    std::int32_t kind;
    std::int32_t written;
    // What a read gives after the write, which is the value brought into range: 0 written to kind
    // 15 reads 1, and 7 written to the switch of kind 134 reads 1.
    std::int32_t readBack;
    // A function and not a value, because it must look at the service after the write, long after
    // the table was built.
    std::function<std::int64_t()> service;
    // Differs from readBack for pad buttons, which the service holds as a bit mask: code 301 + n
    // is 0x10 shifted left by n, so 305 is 0x10 << 4 = 0x100 and 304 is 0x10 << 3 = 0x80.
    std::int64_t serviceValue;
  };
  const std::function<std::int64_t()> delay = [] { return Input().repeatDelay; };
  const std::function<std::int64_t()> interval = [] { return Input().repeatInterval; };
  const std::function<std::int64_t()> pointer = [this] { return player.World().mouseCursorVisible; };
  const std::function<std::int64_t()> pov = [] { return Input().povDirections; };
  const std::function<std::int64_t()> stick = [] { return Input().stickDirections; };
  const std::function<std::int64_t()> triggers = [] { return Input().directInputTriggers; };
  const Case cases[] = {
      {15, 20, 20, delay, 20},
      {15, 0, 1, delay, 1},  // a repeat wait is at least one frame
      {16, 3, 3, interval, 3},
      {16, -4, 1, interval, 1},
      {52, 150, 150, [] { return Keys().keyboardKeys[0]; }, 150},
      {53, 355, 355, [] { return Keys().keyboardKeys[1]; }, 355},
      {54, 200, 200, [] { return Keys().keyboardKeys[2]; }, 200},
      {55, 305, 305, [] { return Keys().padMasks[0]; }, 0x100},
      {56, 320, 320, [] { return Keys().padMasks[1]; }, 0x10 << 19},
      {57, 304, 304, [] { return Keys().padMasks[2]; }, 0x80},
      {74, 0, 0, pointer, 0},
      {74, 5, 1, pointer, 1},
      {134, 0, 0, pov, 0},
      {134, 7, 1, pov, 1},
      {135, 0, 0, stick, 0},
      {135, 2, 1, stick, 1},
      {146, 0, 0, triggers, 0},
      {146, 9, 1, triggers, 1},
      {110, 12345, 12345, [] { return engine::GameRandom(1); }, 12345},
      {110, 2000000000, 2000000000, [] { return engine::GameRandom(1); }, 2000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " written " << c.written);
    // Each case starts from the default keys, because giving one slot a code that another slot
    // holds swaps the two, and a key left by an earlier case could cause such a swap.
    ResetInput();
    player.World().mouseCursorVisible = c.written == 0 ? 1 : 0;  // every write is a change
    SetVariable(kSystemValue + c.kind, c.written);
    // Looks at the service itself before reading the variable, so a store that merely remembered
    // the number would fail here. For kind 110, GameRandom(1) returns the seed, and the read that
    // follows still finds the same seed.
    EXPECT_EQ(c.service(), c.serviceValue);
    EXPECT_EQ(GetVariable(kSystemValue + c.kind), c.readBack);
  }
}

TEST_F(PlayerSystemValuesTest, LiveSettingsTravelIntoAndOutOfASavedScreenState) {
  SetVariable(kSystemValue + 15, 9);
  SetVariable(kSystemValue + 134, 0);
  SetVariable(kSystemValue + 8, 30);  // a kind kept in the screen state itself
  engine::ScreenState saved;
  // Kinds 15 and 134 live in the input settings and not in the screen state, so the copy has to
  // collect them: the repeat wait goes to inputWords[0] and the direction switch to inputBytes[0].
  engine::save::CopyScreenValuesFrom(*GetRunningScreenState(), saved);
  EXPECT_EQ(saved.inputWords[0], 9);
  EXPECT_EQ(saved.inputBytes[0], 0);
  EXPECT_EQ(saved.messageFontSize, 30);
  // A loaded record gives the live settings its values.
  saved.inputWords[0] = 4;
  saved.inputBytes[0] = 1;
  saved.mouseCursorVisible = 0;
  // The running state is the first argument in both directions: it was the source of the copy
  // above and is the target here.
  engine::save::ApplyScreenValuesTo(*GetRunningScreenState(), saved);
  EXPECT_EQ(Input().repeatDelay, 4);
  EXPECT_EQ(Input().povDirections, 1);
  EXPECT_EQ(player.World().mouseCursorVisible, 0);
  EXPECT_EQ(GetVariable(kSystemValue + 15), 4);
}

TEST_F(PlayerSystemValuesTest, ReadsShowWhatTheServicesHold) {
  struct Case {
    std::int32_t kind;
    // Alters the service directly, without a variable write, so a read that answered from a copy
    // kept in the store would show the old value.
    std::function<void()> change;
    std::int32_t expected;
  };
  // The pad cases run the mask conversion backwards: 0x80 is 0x10 << 3 and reads 301 + 3 = 304,
  // while 0x30 has two bits set, fits no one button and reads 0.
  const Case cases[] = {
      {15, [] { Input().repeatDelay = 8; }, 8},
      {16, [] { Input().repeatInterval = 2; }, 2},
      {52, [] { engine::SetKeyConfig(160, 0, true); }, 160},
      {54, [] { Keys().keyboardKeys[2] = 301; }, 301},
      {55, [] { Keys().padMasks[0] = 0x80; }, 304},
      {56, [] { Keys().padMasks[1] = 0x30; }, 0},  // no single button bit
      {74, [this] { player.World().mouseCursorVisible = 0; }, 0},
      {134, [] { Input().povDirections = 0; }, 0},
      {135, [] { Input().stickDirections = 0; }, 0},
      {146, [] { Input().directInputTriggers = 0; }, 0},
      {110, [] { engine::GameRandom(2, 999); }, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind);
    ResetInput();
    // ResetInput leaves this flag alone, so it is set to visible separately; the case that hides
    // the pointer then makes a real change.
    player.World().mouseCursorVisible = 1;
    c.change();
    EXPECT_EQ(GetVariable(kSystemValue + c.kind), c.expected);
  }
  // The defaults of a fresh game, as the game reads them.
  ResetInput();
  player.World().mouseCursorVisible = 1;
  const std::int32_t defaults[][2] = {{15, 16},  {16, 5},   {52, 144}, {53, 145}, {54, 146}, {55, 301},
                                      {56, 302}, {57, 303}, {74, 1},   {134, 1},  {135, 1},  {146, 1}};
  for (const auto& [kind, value] : defaults) EXPECT_EQ(GetVariable(kSystemValue + kind), value) << kind;
}

// A clock that reads what the test sets.
class SetClock : public engine::ClockServices {
 public:
  // Signed 32-bit milliseconds, so a test can also place the time beyond the point where the
  // counter wraps to negative.
  std::int32_t now = 0;
  std::int32_t GetTimeMilliseconds() override { return now; }
};

TEST_F(PlayerSystemValuesTest, MillisecondsOfTheCurrentSecondComeFromTheFrameStatistics) {
  SetClock clock;
  player.SetClock(&clock);
  const struct {
    std::int16_t editVersion;
    // The expected value is now - secondStart - background, held to 1999: 1700 - 1000 - 200 = 500,
    // and 9000 - 1000 - 100 = 7900 becomes 1999. In the wrap case the difference is taken modulo
    // 2^32: 4294967296 - 4294966000 = 1296.
    std::int32_t secondStart, now, background, expected;
  } cases[] = {
      {333, 1000, 1700, 200, 700},  // before 334 the background time is not taken off
      {334, 1000, 1700, 200, 500},
      {340, 1000, 1000, 0, 0},
      {334, 1000, 9000, 100, 1999},  // at most 1999
      {334, 2147483000, -2147483000, 0, 1296},  // across the wrap of the millisecond clock
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.editVersion << " " << c.now);
    // The edit version for this kind comes from slot 7 of the map world's basic data; the play
    // time test further down sets its version in slot 15 of another settings list.
    player.World().basic.shorts[7] = c.editVersion;
    player.World().secondStartMs = c.secondStart;
    engine::LoopState().BackgroundTotalMs = c.background;
    clock.now = c.now;
    EXPECT_EQ(GetVariable(kSystemValue + 30), c.expected);
  }
  // The clock is a local of this test, so the player must let go of it before the test returns.
  player.SetClock(nullptr);
}

TEST_F(PlayerSystemValuesTest, KeyConfigurationKeepsEveryKeyOnce) {
  // Giving cancel the confirm key swaps the two; the same for pad buttons.
  SetVariable(kSystemValue + 53, 144);
  // Confirm held 144 and cancel 145 by default. Writing 144 to cancel hands its old 145 to
  // confirm, so no key serves two slots and none is lost.
  EXPECT_EQ(Keys().keyboardKeys[0], 145);
  EXPECT_EQ(Keys().keyboardKeys[1], 144);
  SetVariable(kSystemValue + 57, 301);
  // The same swap on masks: slot 0 had 0x10 (301) and slot 2 had 0x40 (303), and writing 301 to
  // slot 2 exchanges them.
  EXPECT_EQ(Keys().padMasks[0], 0x40);
  EXPECT_EQ(Keys().padMasks[2], 0x10);
  EXPECT_EQ(GetVariable(kSystemValue + 57), 301);
  EXPECT_EQ(GetVariable(kSystemValue + 55), 303);
  // Codes outside the ranges change nothing (outside test play nothing is reported).
  for (const auto& [kind, code] : std::vector<std::pair<int, int>>{{52, 99}, {52, 356}, {55, 300}, {56, 321}}) {
    // These codes lie just outside what is accepted: 355 and 320 are taken by the first test, 356
    // and 321 are not. The checks below expect the state the two swaps left, with the untouched
    // slot 1 still at 0x20.
    SetVariable(kSystemValue + kind, code);
  }
  EXPECT_EQ(Keys().keyboardKeys[0], 145);
  EXPECT_EQ(Keys().padMasks[0], 0x40);
  EXPECT_EQ(Keys().padMasks[1], 0x20);
}

TEST_F(PlayerSystemValuesTest, PointerSwitchOfTheRunningGameIsAppliedAtOnce) {
  SetVariable(kSystemValue + 74, 0);
  SetVariable(kSystemValue + 74, 3);
  // The written 3 reaches the window as 1, so the switch is reduced to 0 or 1 before it is passed
  // on.
  EXPECT_EQ(player.pointerCalls, (std::vector<int>{0, 1}));
  EXPECT_EQ(player.World().mouseCursorVisible, 1);

  // A stored game state keeps its own values: neither the window nor the live settings move.
  PlainScreenStateValues snapshotState;
  VariableStore snapshot;
  // The owner decides where a system value goes. With a plain state as owner the writes below stay
  // in that state, although they use the same IDs as the running game's store.
  snapshot.owner = &snapshotState;
  snapshot.SetVariable(kSystemValue + 74, 0);
  snapshot.SetVariable(kSystemValue + 15, 40);
  snapshot.SetVariable(kSystemValue + 134, 0);
  // Still the two calls made before the snapshot was written.
  EXPECT_EQ(player.pointerCalls.size(), 2u);
  EXPECT_EQ(player.World().mouseCursorVisible, 1);
  EXPECT_EQ(Input().repeatDelay, 16);
  EXPECT_EQ(Input().povDirections, 1);
  EXPECT_EQ(snapshot.GetVariable(kSystemValue + 74), 0);
  EXPECT_EQ(snapshot.GetVariable(kSystemValue + 15), 40);
  EXPECT_EQ(GetVariable(kSystemValue + 15), 16);
}

TEST_F(PlayerSystemValuesTest, NewScreenStateStartsFromTheDefaultsAndKeepsTheTriggerSwitch) {
  const std::int32_t writes[][2] = {{15, 30}, {16, 9},  {52, 150}, {55, 305}, {74, 0},
                                    {134, 0}, {135, 0}, {146, 0},  {9, 77}};
  for (const auto& [kind, value] : writes) SetVariable(kSystemValue + kind, value);
  // Makes sure the value was really stored; without it the 0 expected after the renewal would
  // prove nothing.
  ASSERT_EQ(GetVariable(kSystemValue + 9), 77);
  player.Screen().RenewScreenState();
  // Kind 146 keeps its written 0 while the other switches return to 1, and kind 9, which is kept
  // in the screen state itself, falls back to 0.
  const std::int32_t after[][2] = {{15, 16}, {16, 5},  {52, 144}, {55, 301}, {74, 1},
                                   {134, 1}, {135, 1}, {146, 0},  {9, 0}};
  for (const auto& [kind, value] : after) EXPECT_EQ(GetVariable(kSystemValue + kind), value) << kind;
}

TEST_F(PlayerSystemValuesTest, SeedWrittenAsZeroBecomesTheTickCount) {
  engine::SetGameRandomTickSource([] { return 4242u; });
  SetVariable(kSystemValue + 110, 0);
  EXPECT_EQ(engine::GameRandom(1), 4242u);
  // The read shows the tick count that was put in place of the zero, not the zero that was
  // written.
  EXPECT_EQ(GetVariable(kSystemValue + 110), 4242);
}

TEST_F(PlayerSystemValuesTest, SoundKindsChangeWhatPlaysAtOnce) {
  engine::testing::FakeSoundHost host;
  host.AddEntry(1, 0, "theme.ogg");
  host.AddEntry(1, 1, "song.mid", 0, 0, 0, "MThd");
  host.AddEntry(2, 0, "wind.ogg");
  player.Screen().RenewScreenState();
  player.Sound().PlayGameSound(0, 0, 0);
  player.Sound().PlayGameSound(1, 0, 0);
  player.Sound().UpdateSoundManager();
  player.Sound().UpdateSoundManager();
  // The handles are taken from the manager after its updates and built into the expected call
  // texts, so the cases do not depend on particular handle numbers.
  const int bgm = engine::TheSoundManager().currentBgm;
  const int bgs = engine::TheSoundManager().currentBgs;
  EXPECT_EQ(GetVariable(kSystemValue + 100), 100) << "a fresh game state corrects nothing";
  EXPECT_EQ(GetSystemString(33), "theme.ogg");
  EXPECT_EQ(GetSystemString(34), "wind.ogg");

  // Volume values are percent x the kind's correction, sent on the 0..255 scale (x 2.5).
  struct Case {
    std::int32_t kind, value, handle;
    std::string call;
  } cases[] = {
      {100, 50, bgm, "Volume " + std::to_string(bgm) + " 125"},
      {95, 80, bgm, "Volume " + std::to_string(bgm) + " 100"},
      {96, 150, bgm, "Frequency " + std::to_string(bgm) + " 66150"},
      {97, 40, bgs, "Volume " + std::to_string(bgs) + " 100"},
      {98, 50, bgs, "Frequency " + std::to_string(bgs) + " 22050"},
      {101, -5, bgs, "Volume " + std::to_string(bgs) + " 2"},  // 0, and a BGS keeps 1
  };
  // The order of the cases matters, because the corrections stay in force: kind 100 set to 50
  // gives 100% x 50% x 2.5 = 125, and kind 95 set to 80 then gives 80% x 50% x 2.5 = 100. The
  // frequencies are percentages of 44100, so 150 gives 66150 and 50 gives 22050.
  for (const Case& c : cases) {
    // Emptied before each write, so comparing with a one-element list also proves that the write
    // caused no second call.
    host.calls.clear();
    SetVariable(kSystemValue + c.kind, c.value);
    EXPECT_EQ(host.calls, std::vector<std::string>{c.call}) << c.kind;
  }
  EXPECT_EQ(GetVariable(kSystemValue + 95), 80);
  EXPECT_EQ(GetVariable(kSystemValue + 96), 150);
  // The stored correction is 0; the floor of 1 that a BGS keeps applies to the volume sent to the
  // host, not to the value read back.
  EXPECT_EQ(GetVariable(kSystemValue + 101), 0);

  // Moves the BGM to song.mid, whose speed goes out as a MIDI tempo in plain percent and not as a
  // sample frequency.
  player.Sound().PlayGameSound(0, 1, 0);
  host.calls.clear();
  SetVariable(kSystemValue + 96, 120);
  EXPECT_EQ(host.calls, std::vector<std::string>{"MidiTempo 120"});
}

// Services that end leave the store linked to a screen state that still exists.
TEST_F(PlayerSystemValuesTest, EventRunningPlayerMovingAndTheResetHistory) {
  engine::RenewMapWorld();
  EventCommandList list(1);
  list[0].args = {-1};
  MainEventContext().commandList = nullptr;
  EXPECT_EQ(GetVariable(kSystemValue + 13), 0);
  // Kind 13 follows this pointer: a command list in the main context counts as a running event.
  // The list is a local, so the pointer is cleared again before the test ends.
  MainEventContext().commandList = &list;
  EXPECT_EQ(GetVariable(kSystemValue + 13), 1);
  MainEventContext().commandList = nullptr;

  engine::Game_Character& p = engine::ThePlayer();
  EXPECT_EQ(GetVariable(kSystemValue + 35), 0);
  p.x = 3;  // the cell moved on, the fine position not yet
  EXPECT_EQ(GetVariable(kSystemValue + 35), 1);

  engine::TitleReturnReason() = 1;
  EXPECT_EQ(GetVariable(kSystemValue + 120), 1);
  SetVariable(kSystemValue + 120, 7);
  EXPECT_EQ(engine::TitleReturnReason(), 2);
  // Put back by hand to the value that says nothing has returned to the title, so later tests do
  // not see the 2 that the write of 7 left.
  engine::TitleReturnReason() = 0;
}

TEST_F(PlayerSystemValuesTest, TheMapServicesMoveThePlayerAndItsParty) {
  engine::RenewMapWorld();
  MapBuilder(20, 15).Install(engine::TheMap());
  engine::MapServices& map = player.Map();
  // The player is placed before the followers are gathered, because they gather on the player's
  // cell: all five are then expected at x 7. Cell (7, 5) lies inside the 20 x 15 map installed
  // above.
  map.SetCharacterPosition(7, 5);
  map.SetMapScrollCenter(7, 5);
  map.GatherPartyFollowers();
  EXPECT_EQ(engine::GetMapWorld().followers.size(), 5u);
  for (const engine::Game_Character& f : engine::GetMapWorld().followers) EXPECT_EQ(f.x, 7);
  EXPECT_EQ(engine::ThePlayer().trail.size(), 100u);
  GetEventSystemState().mapTransferRequested = 1;
  map.ResetPlayerTransferState();
  EXPECT_EQ(GetEventSystemState().mapTransferRequested, 0);
  // Replaces the whole event state, so nothing set here carries over into the next test.
  GetEventSystemState() = EventSystemState();
}

TEST(PlayerSystemValuesLifetimeTest, StoreOutlivesThePlayersScreenState) {
  {
    PlayerServices player;
    player.GameData().RenewVariableStore();
    ASSERT_TRUE(GetVariableStore().IsRunningGame());
  }
  // The player and its screen state are gone at this point, yet the store must have an owner that
  // can still take the write below.
  EXPECT_NE(GetVariableStore().owner, nullptr);
  EXPECT_TRUE(GetVariableStore().IsRunningGame());
  SetVariable(kSystemValue + 9, 4);
  EXPECT_EQ(GetVariable(kSystemValue + 9), 4);
  // This test has no fixture to restore the input settings, so it does so itself.
  engine::LiveInputSettings() = engine::InputSettings();
}

}  // namespace

TEST(PlayerGraphicsValuesTest, DrawModeAndSurfaceSizeComeFromTheGraphicsModule) {
  ZeDod::ResetGraphicsModuleForTest();
  // Reports the library as not started, so the size and depth can be set without a window being
  // opened.
  ZeDod::GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
  ASSERT_EQ(ZeDod::SetScreenSizeAndDepth(800, 600, 16, 0), 0);
  struct Case {
    // The surface size is divided by baseScale: 800 at scale 2 reads 400 and 600 at scale 3 reads
    // 200.
    std::int32_t kind, baseScale, value;
  };
  for (const Case& c : {Case{85, 1, 1}, Case{116, 1, 800}, Case{117, 1, 600}, Case{116, 2, 400}, Case{117, 3, 200}}) {
    // Starts at a value none of the cases expects, so a call that returned true without filling it
    // in would fail.
    std::int32_t value = -1;
    ASSERT_TRUE(GraphicsEngineValue(c.kind, c.baseScale, &value)) << c.kind;
    EXPECT_EQ(value, c.value) << c.kind << " at scale " << c.baseScale;
  }
  std::int32_t value = 0;
  EXPECT_FALSE(GraphicsEngineValue(119, 1, &value));
  ZeDod::ResetGraphicsModuleForTest();
}

namespace {

TEST_F(PlayerSystemValuesTest, TextShadowCursorBlendAndRubySizeAreTheRunningScreenStates) {
  struct Case {
    std::int32_t kind;
    std::int32_t written;
    std::int32_t readBack;
    // A pointer to member, so one table can name a different field of the screen state for each
    // case.
    std::int32_t engine::ScreenState::*field;
  };
  const Case cases[] = {
      {21, 3, 3, &engine::ScreenState::shadowDistance},
      {22, 1, 1, &engine::ScreenState::cursorBlendMode},
      {22, 9, 3, &engine::ScreenState::cursorBlendMode},
      {23, 14, 14, &engine::ScreenState::rubyFontSize},
      {23, -5, 0, &engine::ScreenState::rubyFontSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " written " << c.written);
    SetVariable(kSystemValue + c.kind, c.written);
    EXPECT_EQ(GetVariable(kSystemValue + c.kind), c.readBack);
    EXPECT_EQ(engine::TheScreenState().*c.field, c.readBack);  // what the text renderer reads
  }
}

TEST_F(PlayerSystemValuesTest, OneScreenStateAndOneSystemState) {
  // Compares addresses after converting to the base class, so it proves that both accessors reach
  // one object and not two with equal contents.
  EXPECT_EQ(static_cast<ScreenStateValues*>(&engine::TheScreenState()), GetRunningScreenState());
  EXPECT_EQ(&GetEventSystemState(), static_cast<EventSystemState*>(&engine::TheSystemState()));
  // The message command's wrap texts are the screen state's.
  EXPECT_EQ(&GetEventScreenSettings(), static_cast<EventScreenSettings*>(&engine::TheScreenState()));
  // The tone the frame draws is the screen state's.
  engine::TheScreenState().StartToneChange(-255, 0, 0, 0);
  player.Screen().UpdateScreenEffects();
  player.Screen().UpdateScreenEffects();
  EXPECT_EQ(player.Screen().FrameValues().tone[0], -255);
  player.Screen().SetMapShown(false);
  EXPECT_FALSE(engine::TheScreenState().mapShown);
}

TEST_F(PlayerSystemValuesTest, HeldStringsAnswerFromThePlayersState) {
  player.Window().SetUiLanguage(1);
  GetEventSystemState().lastMessageText = "the message";
  // Kinds 40 and up index this list: 40 and 41 find the two texts, while 42 and 49 lie past its
  // end and read as empty.
  GetEventSystemState().choiceTexts = {"North", "South"};
  engine::StartUpGlobals& start = engine::StartUpState();
  start.DataFolder = "Data/";
  // Kind 73 gives this folder without its closing slash, whereas kind 52 gives the data folder
  // with it.
  start.BasicDataFolder = "Basic2/";
  start.CommandLineUtf8 = "one \"two three\"";
  start.SystemLanguageName = "French";
  player.World().lastErrorText = "message\ndetail\npoint";
  // The confirm pad button becomes button 3: the sub key, which held it, takes button 1.
  SetVariable(kSystemValue + 55, 303);
  const struct {
    std::int32_t kind;
    const char* text;
  } cases[] = {
      {1, "Z"}, {2, "X"}, {3, "C"}, {4, "Button 3"}, {5, "Button 2"}, {6, "Button 1"},
      {25, "the message"}, {40, "North"}, {41, "South"}, {42, ""}, {49, ""},
      {52, "Data/"}, {54, "message\ndetail\npoint"}, {73, "Basic2"}, {75, "one \"two three\""}, {76, "French"},
      {7, ""}, {50, ""},  // kinds without a read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(GetStringVariable(9900000 + c.kind), c.text);
  }
  // The texts around every message are the screen state's, which the message command reads.
  SetStringVariable(9900026, nullptr, "<<");
  SetStringVariable(9900027, nullptr, ">>");
  EXPECT_EQ(engine::TheScreenState().messageHead, "<<");
  EXPECT_EQ(engine::TheScreenState().messageTail, ">>");
  EXPECT_EQ(GetStringVariable(9900026), "<<");
  EXPECT_EQ(GetStringVariable(9900027), ">>");
  // A read-only string ignores a write.
  SetStringVariable(9900025, nullptr, "written");
  EXPECT_EQ(GetStringVariable(9900025), "the message");
}

TEST_F(PlayerSystemValuesTest, WrittenFrameSkipLevelIsAppliedAndKeptForGameIni) {
  const struct {
    std::int32_t written, level;
  } cases[] = {{2, 2}, {1, 1}, {7, 2}, {-3, 0}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // A level outside 0..2, which no case can produce, so each check on it shows that the write
    // replaced it.
    engine::GameIni().FrameSkip = 9;
    SetVariable(kSystemValue + 33, c.written);
    EXPECT_EQ(engine::LoopState().FrameSkipLevel, c.level);
    EXPECT_EQ(engine::GameIni().FrameSkip, c.level);
    EXPECT_EQ(GetVariable(kSystemValue + 33), c.level);
  }
}

TEST_F(PlayerSystemValuesTest, PlayTimeAndMeasuredRateFollowTheFrameStatistics) {
  SetClock clock;
  player.SetClock(&clock);
  engine::ResetFrameStats();
  engine::LoopState().PlaySeconds = 0;
  engine::LoopState().BackgroundTotalMs = 0;
  // Three seconds of 60 frames each on the simulated clock.
  const std::int32_t before = GetVariable(kSystemValue + 27);
  // Runs to 180 inclusive, because the first update is at time 0 and the third second is complete
  // only at 180 * 1000 / 60 = 3000 ms.
  for (int frame = 0; frame <= 180; ++frame) {
    clock.now = frame * 1000 / 60;
    engine::UpdateFrameStats(true);
  }
  EXPECT_EQ(GetVariable(kSystemValue + 27), before + 3);
  // Two halves of 30 frames.
  EXPECT_EQ(GetVariable(kSystemValue + 31), 60);
  engine::LoopState().DrawnFps = 30;
  EXPECT_EQ(GetVariable(kSystemValue + 32), 30);
  // A write sets the clock, but only for data of edit version 230 and later.
  SetVariable(kSystemValue + 27, 500);
  EXPECT_EQ(engine::LoopState().PlaySeconds, 500);
  BasicData& data = GetBasicData();
  // Keeps the whole list and not just slot 15, so the restore at the end also undoes the resize.
  const std::vector<std::int16_t> shorts = data.shortSettings;
  if (data.shortSettings.size() < 16) data.shortSettings.resize(16);
  // One below 230, the first edit version that accepts the write, so the 7 written next is dropped
  // and the clock stays at 500.
  data.shortSettings[15] = 229;
  SetVariable(kSystemValue + 27, 7);
  EXPECT_EQ(engine::LoopState().PlaySeconds, 500);
  data.shortSettings = shorts;
  // A stored screen state keeps its own value, not the running clock.
  engine::ScreenState stored;
  stored.SetGameStateValue(27, 12);
  EXPECT_EQ(stored.GameStateValue(27), 12);
  player.SetClock(nullptr);
}

TEST_F(PlayerSystemValuesTest, TheInterpreterAsksThePlayerForPictureNamesAndTheClipboard) {
  EventOutsideServices& outside = GetEventOutsideServices();
  engine::PictureList& list = engine::ThePictureList();
  engine::Picture image, text;
  image.id = 10;
  image.source = "Picture/a.png";
  text.id = 11;
  text.isString = true;
  text.text.source = "hello";
  list.pictures = {image, text};
  EXPECT_EQ(outside.PictureFileName(10), "Picture/a.png");
  EXPECT_EQ(outside.PictureFileName(11), "hello");
  // IDs 12 and 9 lie on either side of the two listed pictures; an ID that is not in the list
  // gives this marker and not an empty name.
  EXPECT_EQ(outside.PictureFileName(12), "<<NotFound>>");
  EXPECT_EQ(outside.PictureFileName(9), "<<NotFound>>");
  list.pictures.clear();
  // Message texts reach the window's clipboard as UTF-16; an empty text does not.
  outside.PutMessageOnClipboard("abc\n\xE3\x81\x82");
  outside.PutMessageOnClipboard("");
  ASSERT_EQ(player.clipboard.size(), 1u);
  // The three UTF-8 bytes E3 81 82 become the single unit 3042, and the line break passes through
  // unchanged.
  EXPECT_EQ(player.clipboard[0], u"abc\n\u3042");
}

TEST_F(PlayerSystemValuesTest, DataCommandsReadTheRepeatSwitchesAndSetTheInputFont) {
  DataCommandServices& services = GetDataCommandServices();
  SetVariable(kSystemValue + 59, 1);
  EXPECT_EQ(services.ConfirmRepeat(), 1);
  EXPECT_EQ(services.CancelRepeat(), 0);
  // The two switches are now set the opposite way round, so an answer taken from the wrong one
  // would show.
  SetVariable(kSystemValue + 60, 1);
  SetVariable(kSystemValue + 59, 0);
  EXPECT_EQ(services.ConfirmRepeat(), 0);
  EXPECT_EQ(services.CancelRepeat(), 1);

  // The text input's font: the base font size (doubled on the doubled screen), the message
  // slot's face when its request was found, else the first game font; the font thickness.
  const ZeDod::DefaultFontSettings saved = ZeDod::FontModule.Defaults;
  engine::ScreenState& screen = engine::TheScreenState();
  screen.messageFontSize = 18;
  screen.fontThickness = 7;
  const struct {
    int scale;
    // Only the state 1 counts as found here; with 0 or -1 the face passed to SetTextInputFont is
    // used, although a requested name is present in every case. The size is 18 times the scale, so
    // 36 at scale 2.
    int requestState;
    const char16_t* face;
    int size;
  } cases[] = {{1, 1, u"Requested Face", 18}, {2, 0, u"First Font", 36}, {1, -1, u"First Font", 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestState);
    engine::StartUpState().ScreenScale = c.scale;
    screen.fontRequests[0] = "Requested Face";
    screen.fontRequestStates[0] = c.requestState;
    services.SetTextInputFont("First Font", 2);
    EXPECT_EQ(ZeDod::FontModule.Defaults.Size, c.size);
    EXPECT_EQ(ZeDod::FontModule.Defaults.Thickness, 7);
    EXPECT_EQ(ZeDod::FontModule.Defaults.Type, 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(ZeDod::FontModule.Defaults.Face)), c.face);
  }
  ZeDod::FontModule.Defaults = saved;
}

}  // namespace
