/*
 * Runs the handlers for tone, flash, transition set-up, screen capture and transition start, and
 * reads what they leave in the screen record, the system state and the recorded graphics calls.
 * Run passes back the handler's answer: true when the command is done, false when it has to wait
 * and be tried again. A transition takes its picture either from an earlier capture command or,
 * without one, by itself at the start, and the two ways meet in the transitionCaptured flag.
 */
#include "tests/engine/screen/ScreenTestSupport.h"

#include "engine/data/events/EventCommand.h"
#include "engine/event/EventCommandCodes.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/ScreenCommands.h"

namespace {

using engine::ScreenState;
using screentest::ScreenTest;

class ScreenCommandsTest : public ScreenTest {
 protected:
  ScreenState screen;
  EventContext context;
  EventCommand command;

  void SetUp() override {
    ScreenTest::SetUp();
    // The handlers write to the current screen record, so it must be this fixture's before a
    // command runs.
    engine::SetTheScreenState(&screen);
    engine::RenewSystemState();
    engine::TheSystemState().CreateTransitionScreens();
  }
  void TearDown() override {
    // The record is a member and goes away with the fixture, so the global pointer must not
    // outlive it. Renewing the system state also drops a transition left running, which would make
    // the next start wait.
    engine::SetTheScreenState(nullptr);
    engine::RenewSystemState();
    ScreenTest::TearDown();
  }
  // Here args holds the command code itself as its first element.
  bool Run(bool (*handler)(EventContext&), std::vector<std::int32_t> args) {
    command.args = std::move(args);
    context.currentCommand = &command;
    return handler(context);
  }
};

// Red is the lowest byte. Components must lie in 0..255, as nothing is masked off; bit 24 stays
// free for the flag that turns a tone into a flash.
constexpr std::int32_t Packed(int r, int g, int b) { return r | (g << 8) | (b << 16); }

TEST_F(ScreenCommandsTest, ToneAndFlashFromPackedComponents) {
  ASSERT_TRUE(Run(RunScreenToneCommand, {cmd::kToneOrFlash, Packed(0, 100, 200), 0}));
  EXPECT_EQ(screen.toneTargetR, -255);
  EXPECT_EQ(screen.toneTargetG, 0);
  EXPECT_EQ(screen.toneTargetB, 255);
  EXPECT_EQ(screen.toneTotal, 1);

  // Bit 24 asks for a flash, whose components have no negative side: c x 255 / 100 gives 0, 255
  // and 510. Zero frames still make a total of 1.
  ASSERT_TRUE(Run(RunScreenToneCommand, {cmd::kToneOrFlash, Packed(0, 100, 200) | 0x1000000, 0}));
  EXPECT_EQ(screen.flashR, 0);
  EXPECT_EQ(screen.flashG, 255);
  EXPECT_EQ(screen.flashB, 510);
  EXPECT_EQ(screen.flashCounter, 1);
  EXPECT_EQ(screen.flashTotal, 1);
  EXPECT_EQ(screen.toneTargetB, 255);  // a flash leaves the tone alone
}

TEST_F(ScreenCommandsTest, ComponentsConvertTowardZero) {
  struct Case {
    int component, channel;
  };
  // (c - 100) x 255 / 100, truncating toward zero.
  const Case cases[] = {{0, -255}, {1, -252}, {99, -2}, {100, 0}, {101, 2}, {150, 127}, {200, 255}};
  for (const Case& c : cases) {
    Run(RunScreenToneCommand, {cmd::kToneOrFlash, Packed(c.component, 100, 100), 5});
    EXPECT_EQ(screen.toneTargetR, c.channel) << c.component;
  }
}

TEST_F(ScreenCommandsTest, SeparateComponentArgumentsTakeThePlaceOfTheBytes) {
  // The packed bytes are 0 and would give -255 in all three channels, so 255 for red and 0 for
  // green can only come from arguments 3 and 4.
  Run(RunScreenToneCommand, {cmd::kToneOrFlash, Packed(0, 0, 0), 10, 200, 100, 0});
  EXPECT_EQ(screen.toneTargetR, 255);
  EXPECT_EQ(screen.toneTargetG, 0);
  EXPECT_EQ(screen.toneTargetB, -255);
  EXPECT_EQ(screen.toneTotal, 11);
  // Three arguments: the bytes, even above 200 (limited to the tone's range).
  Run(RunScreenToneCommand, {cmd::kToneOrFlash, Packed(255, 100, 100), 0});
  EXPECT_EQ(screen.toneTargetR, 255);
}

TEST_F(ScreenCommandsTest, NegativeFramesStillGiveAPositiveTotal) {
  // A total of frames + 1 would be 0 here and could not be divided by, so it is raised to 1. The
  // target is then reached on the second update.
  Run(RunScreenToneCommand, {cmd::kToneOrFlash, Packed(0, 100, 100), -1});
  EXPECT_EQ(screen.toneTotal, 1);
  screen.UpdateScreenEffects(1);
  screen.UpdateScreenEffects(1);
  EXPECT_EQ(screen.toneR, -255);
}

TEST_F(ScreenCommandsTest, TransitionSetUpStoresAndChoosesTheImage) {
  // Argument 2 holds the time in its low 16 bits and the flag in bit 16.
  ASSERT_TRUE(Run(RunTransitionSetupCommand, {cmd::kTransitionSetUp, -1, 30 | 0x10000}));
  EXPECT_EQ(screen.applyWords[0], -1);
  EXPECT_EQ(screen.applyWords[1], 30);
  EXPECT_EQ(screen.applyByte, 1);
  EXPECT_EQ(engine::TheSystemState().transitionTime, 30);
  EXPECT_EQ(engine::TheSystemState().transitionFade, 1);
  EXPECT_EQ(engine::TheSystemState().transitionFlag, 1);
  // Four arguments: the time from argument 3; bit 16 of argument 2 still gives the flag.
  Run(RunTransitionSetupCommand, {cmd::kTransitionSetUp, -1, 30 | 0x10000, 45});
  EXPECT_EQ(screen.applyWords[1], 45);
  EXPECT_EQ(screen.applyByte, 1);
}

TEST_F(ScreenCommandsTest, CaptureWaitsWhileAMessageShows) {
  // The windows' showing flag, which the message window and the choice window both set.
  engine::GetTalkWindowState().messageShowing = true;
  EXPECT_FALSE(Run(RunScreenCaptureCommand, {cmd::kScreenCapture}));
  EXPECT_FALSE(Run(RunScreenCaptureCommand, {cmd::kScreenCapture}));
  engine::GetTalkWindowState().messageShowing = false;
  // A message handed over but not yet shown is not in the picture: the capture goes ahead.
  engine::TheSystemState().messageRequest = 1;
  EXPECT_TRUE(Run(RunScreenCaptureCommand, {cmd::kScreenCapture}));
  // One copy in all, so the two waiting tries took no picture.
  EXPECT_EQ(gfx.CallsStartingWith("CopyScreen").size(), 1u);
  EXPECT_EQ(engine::TheSystemState().transitionCaptured, 1);
}

TEST_F(ScreenCommandsTest, StartWithoutACaptureCapturesItself) {
  ASSERT_TRUE(Run(RunTransitionCommand, {cmd::kTransition}));
  EXPECT_EQ(gfx.CallsStartingWith("CopyScreen").size(), 1u);
  const engine::SystemState& system = engine::TheSystemState();
  EXPECT_EQ(system.transitionRunning, 1);
  // The start uses up the capture, so the flag is back at 0 and a later transition needs a new
  // picture.
  EXPECT_EQ(system.transitionCaptured, 0);
  EXPECT_EQ(system.transitionMode, 1);
  // No set-up command has run, so 20 frames is the time a renewed system state starts with.
  EXPECT_EQ(system.transitionLeft, 20);
  EXPECT_EQ(system.transitionTotal, 20);
  // A second start waits for the running one.
  EXPECT_FALSE(Run(RunTransitionCommand, {cmd::kTransition}));
}

TEST_F(ScreenCommandsTest, StartAfterACaptureUsesIt) {
  Run(RunScreenCaptureCommand, {cmd::kScreenCapture});
  Run(RunTransitionCommand, {cmd::kTransition});
  EXPECT_EQ(gfx.CallsStartingWith("CopyScreen").size(), 1u);
}

}  // namespace
