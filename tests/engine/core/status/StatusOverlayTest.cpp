/*
 * Drives the status overlay one frame at a time against a recording host and checks the window
 * titles, the replay clock, the debug page and the text formatting. Input comes by two paths:
 * fields of the host, such as the clock, the scale and the held key, and engine globals such as
 * World().statusOverlayMode and StartUpState().TestPlayFlag. Frame draws at the current time and
 * then moves the clock, so timing follows from the milliseconds a frame is given. The overlay
 * keeps state between frames, and the fixture resets it together with the globals before and after
 * a test.
 */
#include "engine/core/status/StatusOverlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"

namespace engine {
namespace {

struct DrawnText {
  int x, y;
  std::string text;
  int r, g, b;
};

// A host with a hand-driven clock and window scale that records the captions and draws.
class RecordingOverlayHost : public StatusOverlayHost {
 public:
  std::int32_t now = 100000;
  double scale = 1.0;
  bool lockAvailable = false, locked = false, f8 = false, replay = false;
  std::int32_t framesPlayed = 0;
  int internalFps = 60, commands = 0;
  StatusDebugData data;
  std::vector<std::string> captions;
  std::vector<DrawnText> texts;
  std::vector<std::string> calls;

  std::int32_t NowMs() override { return now; }
  void WindowScaleFactors(double& x, double& y) override { x = y = scale; }
  void SetWindowCaption(const std::string& text) override { captions.push_back(text); }
  // The Japanese key comes back unchanged, so the expected captions below are written as those
  // keys.
  std::string LookupUiText(const std::string& japanese) override { return japanese; }
  // A ScreenScale of 2 turns this fixed place into the X50 Y25 of the title test.
  void MousePosition(int& x, int& y) override { x = 100, y = 50; }
  int GraphHandleCount() override { return 7; }
  int EventCommandCounter() override { return commands; }
  int InternalFps() override { return internalFps; }
  bool ReplayPlaying() override { return replay; }
  std::int32_t ReplayFramesPlayed() override { return framesPlayed; }
  bool F8Held() override { return f8; }
  bool MouseLockAvailable() override { return lockAvailable; }
  bool MouseLocked() override { return locked; }
  bool SoftMode() override { return false; }
  StatusDebugData DebugData() override { return data; }
  void DrawText(int x, int y, const std::string& text, int r, int g, int b) override {
    texts.push_back({x, y, text, r, g, b});
  }
  void SetBlendMode(int mode, int parameter) override {
    calls.push_back("blend " + std::to_string(mode) + " " + std::to_string(parameter));
  }
  void SetBrightness(int, int, int) override { calls.push_back("brightness"); }
  void FillBox(int x1, int y1, int x2, int y2, int, int, int) override {
    calls.push_back("box " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
                    std::to_string(y2));
  }
  void SetDebugTextFont(double) override { calls.push_back("font"); }

  // One drawn frame, the clock moving on by ms.
  void Frame(int ms = 16) {
    // The draw sees the time before the step, so the first frame runs at the starting value of
    // now. The sum is unsigned because a signed one would overflow at the wrap: 0x7FFFFFFF + 16
    // becomes 15.
    DrawStatusOverlay(*this);
    now = static_cast<std::int32_t>((static_cast<std::uint32_t>(now) + ms) & 0x7FFFFFFFu);  // 31-bit clock
  }
  bool HasText(const std::string& t) const {
    for (const DrawnText& d : texts)
      if (d.text == t) return true;
    return false;
  }
};

class StatusOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineGlobals();
    ResetStatusOverlay();
    // Entries 0 and 8 are joined into the "Quest v1" of the normal title.
    World().basic.strings = {"Quest", "", "", "", "", "", "", "", " v1"};
  }
  void TearDown() override {
    ResetEngineGlobals();
    ResetStatusOverlay();
    World().statusOverlayMode = 0;
    World().basic.strings.clear();
  }
  RecordingOverlayHost host;
};

const std::string kNormalTitle = "Quest v1 　　 F4:画面変更 / F8:情報変更";

TEST_F(StatusOverlayTest, NormalTitleIsWrittenOnceOutsideTestPlayAndFollowsF8) {
  // -10 asks for the normal title. The next frame writes it and sets the mode to 0, so the four
  // frames after it write nothing.
  World().statusOverlayMode = -10;
  for (int i = 0; i < 5; ++i) host.Frame();
  ASSERT_EQ(host.captions, std::vector<std::string>{kNormalTitle});
  EXPECT_EQ(World().statusOverlayMode, 0);

  // F8: the information title; outside test play it is rewritten only when a number changes.
  World().statusOverlayMode = 1;
  host.Frame();
  ASSERT_EQ(host.captions.size(), 2u);
  EXPECT_EQ(host.captions[1].rfind("[描画FPS", 0), 0u) << host.captions[1];
  host.Frame();
  EXPECT_EQ(host.captions.size(), 2u);
  // One shown number goes from 60 to 59, which is enough for one more caption.
  host.internalFps = 59;
  host.Frame();
  EXPECT_EQ(host.captions.size(), 3u);

  // F8 again (1 -> 0): the normal title at the next drawn frame.
  World().statusOverlayMode = 0;
  host.Frame();
  ASSERT_EQ(host.captions.size(), 4u);
  EXPECT_EQ(host.captions[3], kNormalTitle);
}

TEST_F(StatusOverlayTest, MouseLockFormShowsOnAndOff) {
  host.lockAvailable = true;
  World().statusOverlayMode = -10;
  host.Frame();
  host.locked = true;
  // The first frame has set the mode back to 0, so -10 is needed again to have the title rebuilt
  // with the new lock state.
  World().statusOverlayMode = -10;
  host.Frame();
  ASSERT_EQ(host.captions.size(), 2u);
  EXPECT_EQ(host.captions[0], "Quest v1 　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[OFF]");
  EXPECT_EQ(host.captions[1], "Quest v1 　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[ON]");
}

TEST_F(StatusOverlayTest, ScaleChangeCountsDownInTheTitleThenRebuildsIt) {
  World().statusOverlayMode = -10;
  host.replay = true;  // the replay clock shows whether the rest of the overlay ran
  host.Frame();
  // Dropping the opening title and clock makes index 0 the first notice and lets texts count from
  // the scale change on.
  host.captions.clear();
  host.texts.clear();
  host.scale = 2.0;
  for (int i = 0; i < 250; ++i) host.Frame();  // 4 s of frames
  ASSERT_GE(host.captions.size(), 4u);
  const std::string notice =
      "画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで ";
  EXPECT_EQ(host.captions[0], notice + "3 秒]");
  EXPECT_EQ(host.captions[1], notice + "2 秒]");
  EXPECT_EQ(host.captions[2], notice + "1 秒]");
  EXPECT_EQ(host.captions[3], notice + "0 秒]");
  EXPECT_EQ(host.captions.back(), kNormalTitle);
  // While 3, 2 and 1 showed (about 2.5 s), the clock was not drawn.
  EXPECT_LE(host.texts.size(), 250u - 2400 / 16);
}

TEST_F(StatusOverlayTest, ScaleNoticeEndsAcrossTheClockWrap) {
  World().statusOverlayMode = -10;
  // The clock passes its end after 63 frames (1008 ms) and goes on from 7. The 300 frames cover
  // 4.8 s, longer than the notice lasts.
  host.now = 0x7FFFFFFF - 1000;
  host.scale = 2.0;
  for (int i = 0; i < 300; ++i) host.Frame();
  ASSERT_FALSE(host.captions.empty());
  EXPECT_EQ(host.captions.back(), kNormalTitle);
}

TEST_F(StatusOverlayTest, TestPlayTitleOnEveryFifthDrawnFrameOnly) {
  StartUpState().TestPlayFlag = 1;
  // -11 leads to the information title and mode 1, as -10 leads to the normal title and mode 0.
  // Twenty frames give captions at 5, 10, 15 and 20.
  World().statusOverlayMode = -11;
  for (int i = 0; i < 20; ++i) host.Frame(1);
  EXPECT_EQ(World().statusOverlayMode, 1);
  EXPECT_EQ(host.captions.size(), 4u);
  EXPECT_EQ(host.captions[0].rfind("FPS[描画", 0), 0u) << host.captions[0];
}

TEST_F(StatusOverlayTest, TestPlayTitleFields) {
  StartUpState().TestPlayFlag = 1;
  StartUpState().ScreenScale = 2;
  World().statusOverlayMode = 1;
  // The title shortens its values: 16600 us shows as 16.6ms, 3250 us as 3.2ms, 2345 commands as
  // 2.3k, and skip level 1 as x2. Five frames of 1 ms do not fill a second, so the drawn rate is
  // still 0.
  LoopState().FrameStartStamps[2] = 16600;
  LoopState().DrawDurationUs = 3250;
  LoopState().FrameSkipLevel = 1;
  host.commands = 2345;
  for (int i = 0; i < 5; ++i) host.Frame(1);
  ASSERT_EQ(host.captions.size(), 1u);
  EXPECT_EQ(host.captions[0],
            "FPS[描画0=3.2ms<Skipx2>/内部60]ﾏｳｽX50 Y25/ｽﾌﾟﾗｲﾄ7枚 [(2.3k)Ev処理]=16.6ms||||||||||■■");
}

TEST_F(StatusOverlayTest, UpdateTimeBars) {
  // One | stands for each full millisecond up to 10 and one ■ for each 3 ms from 12 to 24; ★
  // follows for longer times. At 200 ms the row stops at 10 + 5 + 6 = 21 signs, while 999 us is
  // cut to 0.9 and gets none.
  struct Case {
    std::int64_t us;
    std::string text;
  } cases[] = {
      {0, "0.0ms"},
      {16600, "16.6ms||||||||||■■"},
      {999, "0.9ms"},
      {1000, "1.0ms|"},
      {26000, "26.0ms||||||||||■■■■■"},  // ■ at 12, 15, 18, 21 and 24
      {200000, "200.0ms||||||||||■■■■■★★★★★★"},  // 21 signs at most
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateTimeText(host, c.us), c.text) << c.us;
  }
}

TEST_F(StatusOverlayTest, FormatReadsSixtyFourBitIntegers) {
  // 5000000000 does not fit in 32 bits, where it would come out as 705032704. The 7 behind it
  // shows that the next argument is read from the right place.
  EXPECT_EQ(FormatUtf8("%I64d.%I64d", std::int64_t{5000000000}, std::int64_t{7}), "5000000000.7");
}

TEST_F(StatusOverlayTest, ReplayClockAtFixedPlace) {
  StartUpState().ScreenWidth = 1280;
  host.replay = true;
  // 3723 s at 60 frames a second are 1 h, 2 min and 3 s. The screen width of 1280 does not move
  // the clock from 530, 460.
  host.framesPlayed = 3723 * 60;
  host.Frame();
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0].text, "01:02:03");
  EXPECT_EQ(host.texts[0].x, 530);
  EXPECT_EQ(host.texts[0].y, 460);
  EXPECT_EQ(host.texts[0].b, 255);
  EXPECT_EQ(host.texts[0].r, 235);
}

TEST_F(StatusOverlayTest, DrawnFpsCountsTheFramesOfAFullSecond) {
  StartUpState().TestPlayFlag = 1;
  World().statusOverlayMode = 1;
  // 50 frames a second: the call at the full second is counted into it as well.
  for (int i = 0; i < 60; ++i) host.Frame(20);
  ASSERT_FALSE(host.captions.empty());
  // Draws at 0, 20 ... 1000 ms make 51 calls. The last caption comes at frame 60, after that count
  // is complete.
  EXPECT_EQ(host.captions.back().rfind("FPS[描画51=", 0), 0u) << host.captions.back();
}

TEST_F(StatusOverlayTest, DebugPageListsParallelEventsAndTheRunningChain) {
  StartUpState().TestPlayFlag = 1;
  StartUpState().UiLanguage = 0;
  World().statusOverlayMode = 0;
  host.f8 = true;
  host.data.parallelCommons = {{3, 12}, {7, 1}};
  // In an entry with true the page shows one less than the stored line, 10 as 9; with false, 9
  // stays 9. Whichever of the two ids does not apply is -1.
  host.data.eventChain = {{5, -1, 10, true}, {-1, 20, 4, true}, {-1, 21, 2, true}, {-1, 22, 1, true},
                          {-1, 23, 9, false}};
  host.data.pictureIds = {1, 2};
  host.data.pictureCount = 2;
  host.Frame();
  EXPECT_TRUE(host.HasText("3(12),"));
  EXPECT_TRUE(host.HasText("7(1),"));
  // Four entries of the chain share the first row at x 120, and the fifth starts a row at x 10, 12
  // lower. The flags prove that both rows were found; without them a missing row would skip its
  // checks unnoticed.
  bool first = false, rest = false;
  for (const DrawnText& t : host.texts) {
    if (t.text == "<Ev5 9行> -> < ｺﾓﾝ20 3行> -> < ｺﾓﾝ21 1行> -> < ｺﾓﾝ22 0行> -> ") {
      first = true;
      EXPECT_EQ(t.x, 120);
      EXPECT_EQ(t.y, 37);
    }
    if (t.text == "< ｺﾓﾝ23 9行>") {
      rest = true;
      EXPECT_EQ(t.x, 10);
      EXPECT_EQ(t.y, 49);
    }
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(rest);
  EXPECT_TRUE(host.HasText("1,"));
  EXPECT_EQ(host.calls.front(), "brightness");
  // The blend mode has to be set before the box is filled, or the box would cover the game screen
  // instead of darkening it.
  EXPECT_EQ(host.calls[1], "blend 1 180");
  EXPECT_EQ(host.calls[2], "box 0,0,640,480");
}

TEST_F(StatusOverlayTest, NoDebugPageOutsideTestPlay) {
  // TestPlayFlag is left at its reset value, so with F8 held not even the brightness call that
  // opens the page may be made.
  host.f8 = true;
  host.Frame();
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace engine
