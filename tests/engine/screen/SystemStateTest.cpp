/*
 * Runs the system state against the recording graphics to check the screen transition, the
 * confining of the mouse cursor and the record shared with the interpreter. A transition goes
 * through three calls: a start captures the screen, each timer update lowers the frames left, and
 * each draw blends the capture with a strength taken from them. The tests drive these steps by
 * hand, one update and one draw per frame, and read the outcome from the recorded calls and the
 * public fields. Wipe tests first put an image name into the System DB and a matching file into
 * the fake.
 */
#include "tests/engine/screen/ScreenTestSupport.h"

#include "engine/data/Database.h"

namespace {

using engine::SystemState;
using screentest::ScreenTest;

class SystemStateTest : public ScreenTest {
 protected:
  SystemState system;

  void SetUp() override {
    ScreenTest::SetUp();
    // The base SetUp has to run first: the screens become graphs of the fake it installs, with the
    // 640 x 480 size it sets.
    system.CreateTransitionScreens();
  }

  // A System DB whose transition images (type 11) hold the name in data `data`.
  static void UseTransitionImageName(int data, const std::string& name) {
    GetSystemDatabase() = Database();
    Database& db = GetSystemDatabase();
    db.kind = kSystemDb;
    // Twelve entries make index 11 the last valid one; types and settings are kept at the same
    // length.
    db.types.assign(12, InitDatabaseType());
    db.settings.assign(12, InitDatabaseTypeSettings());
    db.types[11].fieldCodes = {2000};  // one string field
    // Sized so that `data` is the last record: for 1 there are two, and record 0 keeps its
    // defaults. A negative `data` is not allowed.
    db.types[11].records.resize(static_cast<std::size_t>(data) + 1, InitDatabaseDataRecord());
    db.types[11].records[static_cast<std::size_t>(data)].strings = {name};
  }

  // Draws one frame and gives the blend parameter the transition used (-1 none drawn).
  int DrawnAlpha() {
    // Without the clear, a blend from an earlier frame would be found and a finished transition
    // would still seem to draw.
    draw.draws.clear();
    system.DrawTransition();
    for (const std::string& d : draw.draws) {
      // The prefix is 8 characters long, so the number starts at index 8: "Blend(1,229)" gives
      // 229, as stoi stops at the bracket.
      if (d.rfind("Blend(1,", 0) == 0) return std::stoi(d.substr(8));
    }
    return -1;
  }
};

TEST_F(SystemStateTest, ConstructionValues) {
  EXPECT_EQ(system.transitionFade, 1);
  EXPECT_EQ(system.transitionTime, 20);
  EXPECT_EQ(system.transitionMode, -1);
  EXPECT_EQ(system.mouseClipOn, 1);
  EXPECT_EQ(system.mouseClipAvailable, 0);
  EXPECT_EQ(system.versionInfo.dwMajorVersion, 10u);
  EXPECT_EQ(system.versionInfo.dwPlatformId, 2u);  // NT
  EXPECT_EQ(system.mapDrawCache[5], -100000);
  EXPECT_EQ(gfx.graphs[system.transitionScreen].width, 640);
}

TEST_F(SystemStateTest, TwentyFrameFadeDrawsAlpha229DownTo0AndEndsOnTheNextFrame) {
  system.StartTransition();
  EXPECT_EQ(gfx.CallsStartingWith("CopyScreen").size(), 1u);
  ASSERT_EQ(system.transitionRunning, 1);
  std::vector<int> alphas;
  std::vector<int> lefts;
  // The first update leaves 18 of 20 frames, so the alpha is 255 * 18 / 20 = 229 after integer
  // division; the second leaves 17 and gives 216. The nineteenth reaches 0 and still draws, at
  // alpha 0, with the run not yet over.
  for (int frame = 0; frame < 19; ++frame) {
    system.UpdateTransitionTimer(1);
    lefts.push_back(system.transitionLeft);
    alphas.push_back(DrawnAlpha());
  }
  EXPECT_EQ(lefts.front(), 18);
  EXPECT_EQ(lefts.back(), 0);
  EXPECT_EQ(alphas.front(), 229);
  EXPECT_EQ(alphas[1], 255 * 17 / 20);
  EXPECT_EQ(alphas.back(), 0);
  EXPECT_EQ(system.transitionRunning, 1);
  system.UpdateTransitionTimer(1);
  EXPECT_EQ(DrawnAlpha(), -1);
  EXPECT_EQ(system.transitionRunning, 0);
  EXPECT_EQ(system.transitionMode, -1);
}

TEST_F(SystemStateTest, AStartWhileAMessageShowsCapturesOnTheNextDrawnFrame) {
  engine::GetTalkWindowState().messageShowing = true;
  system.StartTransition();
  EXPECT_TRUE(gfx.CallsStartingWith("CopyScreen").empty());
  EXPECT_EQ(system.pendingCapture, 1);
  // Set by hand so that the last check means something: the draw that takes the late capture must
  // not end the run.
  system.transitionRunning = 1;  // the run waits for the capture
  system.DrawTransition();
  EXPECT_EQ(gfx.CallsStartingWith("CopyScreen").size(), 1u);
  EXPECT_EQ(system.pendingCapture, 0);
  EXPECT_EQ(system.transitionRunning, 1);
}

TEST_F(SystemStateTest, WipeDrawsThroughTheImage) {
  UseTransitionImageName(1, "Wipe/circle.png");
  gfx.files["Data/Wipe/circle.png"] = "640x480";
  system.SetTransitionImage(1, 10, 1);
  const int image = system.transitionImage;
  ASSERT_GE(image, 1);
  EXPECT_EQ(system.transitionFade, 0);
  EXPECT_EQ(system.transitionFlag, 1);
  system.StartTransition();
  system.UpdateTransitionTimer(1);  // left 8 of 10
  // Drops the capture made by StartTransition, leaving just what the draw records.
  gfx.calls.clear();
  system.DrawTransition();
  // The border rises as the frames run out: with 8 of 10 left it is 255 - 204 = 51.
  EXPECT_EQ(gfx.CallsStartingWith("BlendBlit"),
            (std::vector<std::string>{"BlendBlit(" + std::to_string(system.transitionScreen) + "," +
                                      std::to_string(image) + "," + std::to_string(255 - 255 * 8 / 10) + ")"}));

  // Image -1 after an image: the running image stays until the run ends; a plain fade next.
  system.SetTransitionImage(-1, 20, 0);
  EXPECT_EQ(system.transitionFade, 1);
  EXPECT_EQ(system.transitionImage, 0);
  EXPECT_EQ(system.transitionActiveImage, image);
  // The running wipe still draws through the old image, so clearing the next image must not delete
  // that graph yet.
  EXPECT_TRUE(gfx.deleted.empty());
}

TEST_F(SystemStateTest, ImageNamesOutsideTheGameAreNotLoaded) {
  UseTransitionImageName(0, "../../etc/x.png");
  // The image exists at the joined path, so the empty result below is not due to a missing file.
  gfx.files["Data/../../etc/x.png"] = "640x480";
  system.SetTransitionImage(0, 20, 0);
  EXPECT_EQ(system.transitionImage, 0);
  EXPECT_TRUE(system.transitionPath.empty());
}

TEST_F(SystemStateTest, CursorIsConfinedOnlyInAWindowWithTheClipOnAndAvailable) {
  struct Case {
    int windowMode, available, mode;
    const char* expected;
  };
  // Mode -1 leaves the clip setting alone, which is 1 from construction; 0 and 1 set it. The
  // confined area is the screen times the window scale, 640 * 1.5 = 960 by 480 * 1.5 = 720, placed
  // at the client origin.
  const Case cases[] = {
      {1, 1, -1, "Confine(100,50,960,720)"},
      {0, 1, -1, "Release"},  // full screen never confines
      {0, 1, 1, "Release"},
      {1, 0, 1, "Release"},
      {1, 1, 0, "Release"},
  };
  gfx.clientX = 100;
  gfx.clientY = 50;
  gfx.scaleX = gfx.scaleY = 1.5;
  for (const Case& c : cases) {
    engine::GameIni().WindowModeFlag = c.windowMode;
    // A new state for each case, because ClipMouseCursor stores the mode and would carry it into
    // the next row.
    SystemState s;
    s.mouseClipAvailable = c.available;
    gfx.calls.clear();
    s.ClipMouseCursor(c.mode);
    EXPECT_EQ(gfx.calls, (std::vector<std::string>{c.expected})) << c.windowMode << c.available << c.mode;
  }
  SystemState s;
  // Modes other than -1 are limited to 0 and 1: 7 counts as on, -3 as off.
  s.ClipMouseCursor(7);
  EXPECT_EQ(s.mouseClipOn, 1);
  s.ClipMouseCursor(-3);
  EXPECT_EQ(s.mouseClipOn, 0);
}

TEST_F(SystemStateTest, TimerStopsAtMinusTenAndClipsOnlyWhileActive) {
  gfx.active = false;
  // Forty updates of 2 would take 80 off; both counters must hold at -10 instead of running on.
  for (int i = 0; i < 40; ++i) system.UpdateTransitionTimer(2);
  EXPECT_EQ(system.transitionTimer, -10);
  EXPECT_EQ(system.transitionLeft, -10);
  EXPECT_TRUE(gfx.calls.empty());
  gfx.active = true;
  system.UpdateTransitionTimer(1);
  EXPECT_EQ(gfx.calls.size(), 1u);
}

TEST_F(SystemStateTest, TheInterpretersRecordIsTheSystemState) {
  EXPECT_EQ(&GetEventSystemState(), static_cast<EventSystemState*>(&engine::TheSystemState()));
  engine::TheSystemState().messageRequest = 3;
  // After a renewal the request of 3 must be gone, and both accessors must still lead to one and
  // the same object.
  engine::RenewSystemState();
  EXPECT_EQ(GetEventSystemState().messageRequest, 0);
  EXPECT_EQ(&GetEventSystemState(), static_cast<EventSystemState*>(&engine::TheSystemState()));
}

}  // namespace
