/*
 * Drives the message and choice windows frame by frame with scripted input and checks what they
 * draw and what they hand back to the event. A test puts a text or choices into the shared
 * hand-over record, marks the event as waiting and then runs frames; the windows pick up the
 * request, open, take input and finally release the event by clearing waitingForWindow. A choice
 * also leaves its result in branchState[0], where the line at index n gives n + 2. Two further
 * tests cover the text input drawing and a run without graphics.
 */
#include <memory>

#include <gtest/gtest.h>

#include "engine/event/EventContext.h"
#include "engine/event/EventSystemState.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/TextInputDraw.h"
#include "tests/engine/screen/TalkFakeHost.h"

namespace {

using talk_test::FakeTalkHost;
using talk_test::TalkHostScope;

// The windows on a scripted input: the hand-over record is fresh, the cursor image has four
// 8 x 8 frames and the window and cursor images exist.
class TalkWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A fresh host, windows, event and hand-over record (cases of a table start from here).
  void Fresh() {
    scope.reset();  // the old scope uninstalls its host first
    scope = std::make_unique<TalkHostScope>();
    // The windows are replaced along with the host, since the handles they hold belong to the old
    // one.
    windows = engine::TalkWindows();
    context = EventContext();
    GetEventSystemState() = EventSystemState();
    engine::GetTalkWindowState() = engine::TalkWindowState();
    engine::TheScreenState().initialCursor = 0;
    // Type 10 holds the window images: record 0 the cursor, 1 the message window, 2 the choice
    // window. Field 0 is the file and field 1 the number of frames, so 8 x 32 with 4 frames gives
    // frames 8 pixels high.
    host().strings[{10, 0, 0}] = "cursor.png";
    host().numbers[{10, 0, 1}] = 4;
    host().files["cursor.png"] = {8, 32};
    host().strings[{10, 1, 0}] = "window.png";
    host().strings[{10, 2, 0}] = "choice.png";
    host().numbers[{10, 2, 1}] = 1;
    host().files["window.png"] = {48, 48};
    host().files["choice.png"] = {24, 24};
    host().SetColourTable(16);
    // Loading has to follow the entries above, because the file names and sizes are read from the
    // fake at this point.
    engine::LoadMessageWindowGraphic(windows.message);
    engine::LoadChoiceWindowGraphics(windows.choice);
  }
  FakeTalkHost& host() { return scope->host; }
  // One frame: the choice window's update, then the message window's; then both draw.
  void Frame(engine::TalkInput input = {}) {
    // The input is replaced in each frame, so a plain Frame() lets go of whatever key the last one
    // held.
    host().input = input;
    // Draw checks therefore see the last frame only. Cuts and errors are not cleared and add up
    // over frames.
    host().draws.clear();
    engine::UpdateChoiceWindow(windows.choice);
    engine::UpdateMessageWindow(windows.message);
    engine::DrawMessageWindow(windows.message);
    engine::DrawChoiceWindow(windows.choice);
  }
  void ShowMessage(const std::string& text) {
    // Plays the interpreter's part. Nothing opens here; the next Frame takes up the request. The
    // record keeps a pointer to the fixture's context, which must outlive the window's use of it.
    EventSystemState& s = GetEventSystemState();
    s.pendingMessageText = text;
    s.messageRequest = 1;
    s.messageContext = &context;
    context.waitingForWindow = 1;
  }
  void ShowChoices(const std::string& data, int count, int cancel, bool afterMessage) {
    EventSystemState& s = GetEventSystemState();
    // Choices are lines ended by a newline, with their number given separately. The cancel value
    // is a choice index from 0, and -1 means that cancelling has no effect.
    s.pendingChoiceData = data;
    s.choiceCount = count;
    s.cancelChoice = cancel;
    s.choiceIndent = 0;
    s.choiceContext = &context;
    s.messageWithChoice = afterMessage ? 1 : 0;
    context.waitingForWindow = 1;
  }
  // Relies on the renderer making one DrawString call per glyph: "ab" counts as 2.
  int GlyphsDrawn() { return static_cast<int>(host().Strings().size()); }
  // Frames until the choice takes input.
  void OpenChoice() {
    // The opening frame is followed by four updates of delay, so eight frames are enough to get
    // past both.
    for (int k = 0; k < 8; ++k) Frame();
  }

  std::unique_ptr<TalkHostScope> scope;
  engine::TalkWindows windows;
  EventContext context;
};

TEST_F(TalkWindowsTest, OpenDelayShowsTheTextLaterWhileTheCursorRuns) {
  // Gives the first frame that shows text, or -1 if 19 frames pass without any. Measuring both
  // delays the same way keeps the test free of the window's own opening time.
  auto firstFrameWithText = [&](int delay) {
    Fresh();
    host().settings.editVersion = 315;
    ShowMessage("Hi");
    GetEventSystemState().messageOpenDelay = delay;
    for (int frame = 1; frame < 20; ++frame) {
      const int counter = windows.message.cursorCounter;
      Frame();
      // Checked in each frame, also during the delay: the counter runs from 0 to 19 and wraps.
      EXPECT_EQ(windows.message.cursorCounter, (counter + 1) % 20);
      if (GlyphsDrawn() > 0) return frame;
    }
    return -1;
  };
  const int plain = firstFrameWithText(0);
  EXPECT_GT(plain, 0);
  EXPECT_EQ(firstFrameWithText(3), plain + 3);
}

TEST_F(TalkWindowsTest, DefaultOriginOnA640By480Screen) {
  ShowMessage("x");
  Frame();
  EXPECT_EQ(windows.message.message.originX, 16);
  EXPECT_EQ(windows.message.message.originY, 304);
}

TEST_F(TalkWindowsTest, KeyWaitShowsTheCursorAndAdvanceResumesTyping) {
  // Code 15 makes the text wait for a key, so typing stops after two glyphs.
  ShowMessage("ab" + talk_test::Code(15) + "cd");
  for (int k = 0; k < 10; ++k) Frame();
  EXPECT_TRUE(windows.message.message.waitingForKey);
  EXPECT_TRUE(windows.message.cursorShown);
  EXPECT_EQ(GlyphsDrawn(), 2);
  engine::TalkInput advance;
  advance.advance = true;
  // The first advance merely ends the key wait: the window stays open, "cd" joins "ab" to make
  // four glyphs, and the event keeps waiting. The second, at the end of the text, closes the
  // window and releases the event.
  Frame(advance);
  EXPECT_TRUE(windows.message.open);
  for (int k = 0; k < 10; ++k) Frame();
  EXPECT_EQ(GlyphsDrawn(), 4);
  EXPECT_EQ(context.waitingForWindow, 1);
  Frame(advance);
  EXPECT_FALSE(windows.message.open);
  EXPECT_EQ(context.waitingForWindow, 0);
}

TEST_F(TalkWindowsTest, AdvanceWhileTypingDoesNothing) {
  host().screen.messageSpeed = 30;  // one unit per update
  ShowMessage("abcdefghijkl");
  engine::TalkInput advance;
  advance.advance = true;
  // Advance is held in all five frames. If it skipped ahead, all 12 glyphs would show; if it
  // counted as the end of the text, the window would close.
  for (int k = 0; k < 5; ++k) Frame(advance);
  EXPECT_TRUE(windows.message.open);
  EXPECT_LT(GlyphsDrawn(), 12);
  EXPECT_FALSE(windows.message.cursorShown);
}

TEST_F(TalkWindowsTest, FourFrameCursorShowsEachFrameForFiveUpdates) {
  ShowMessage("a");
  for (int k = 0; k < 4; ++k) Frame();
  ASSERT_TRUE(windows.message.cursorShown);
  std::vector<int> frames;
  for (int k = 0; k < 20; ++k) {
    // Emptied before each frame so that the single cut found afterwards is the cursor frame of
    // this update.
    host().cuts.clear();
    Frame();
    ASSERT_EQ(host().cuts.size(), 1u);
    // Index 2 is the y of the cut. The frames lie below each other, 8 pixels apart, so y = 16
    // means frame 2.
    frames.push_back(std::get<2>(host().cuts[0]) / 8);
  }
  // Twenty updates bring the counter back to where it was before the loop, so this is also its
  // value before the first recorded frame. With a start of 4 the first frame has counter 5 and
  // shows image 5 / 5 = 1.
  int start = windows.message.cursorCounter;  // counter after the last frame
  for (int k = 0; k < 20; ++k) EXPECT_EQ(frames[static_cast<std::size_t>(k)], ((start + 1 + k) % 20) / 5) << k;
}

TEST_F(TalkWindowsTest, MessageWithChoiceShowsNoCursorAndClosesWithTheChoice) {
  ShowMessage("Which?");
  ShowChoices("yes\nno\nmaybe\n", 3, -1, true);
  for (int k = 0; k < 12; ++k) Frame();
  EXPECT_FALSE(windows.message.cursorShown);
  EXPECT_TRUE(windows.message.open);
  EXPECT_TRUE(windows.choice.open);
  engine::TalkInput down, decide;
  down.down = true;
  decide.decide = true;
  Frame(down);
  Frame(decide);
  // Down moves from index 0 to 1, and the result is the index plus 2.
  EXPECT_EQ(context.branchState[0], 1 + 2);
  EXPECT_EQ(context.waitingForWindow, 0);
  // The message window is given one more frame after the decision before it is expected to be
  // closed.
  Frame();
  EXPECT_FALSE(windows.message.open);
}

TEST_F(TalkWindowsTest, ChoiceCursorSteps) {
  struct Case {
    const char* name;
    std::string data;
    int count, request;
    std::vector<engine::TalkInput> inputs;
    int expectedCursor;
  };
  engine::TalkInput up, down;
  up.up = true;
  down.down = true;
  // A starting request is limited to the existing choices, so 7 of 3 becomes index 2 and -4
  // becomes 0. Empty lines cannot hold the cursor: going down in "a", "", "c" passes index 1 and
  // lands on 2.
  const Case cases[] = {
      {"request 1 starts on the second", "a\nb\nc\n", 3, 1, {}, 1},
      {"request 7 of 3 starts on the last", "a\nb\nc\n", 3, 7, {}, 2},
      {"a request below 0 starts on the first", "a\nb\nc\n", 3, -4, {}, 0},
      {"up on the first wraps", "a\nb\nc\n", 3, 0, {up}, 2},
      {"down skips an empty middle choice", "a\n\nc\n", 3, 0, {down}, 2},
      {"up skips it back", "a\n\nc\n", 3, 0, {down, up}, 0},
      {"an empty first choice is not the start", "\nb\nc\n", 3, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Must come after Fresh, which sets the request back to 0.
    engine::TheScreenState().initialCursor = c.request;
    ShowChoices(c.data, c.count, -1, false);
    OpenChoice();
    for (const engine::TalkInput& input : c.inputs) Frame(input);
    EXPECT_EQ(windows.choice.cursor, c.expectedCursor);
    EXPECT_TRUE(windows.choice.open);
    // The request holds for one choice: the game reads 0 once the window has taken it.
    EXPECT_EQ(engine::TheScreenState().initialCursor, 0);
  }
}

TEST_F(TalkWindowsTest, ChoiceResults) {
  struct Case {
    const char* name;
    int cancel, flags;
    engine::TalkInput input;
    bool force;
    int expectedBranch;  // -1: still open
  };
  engine::TalkInput cancel, left, right, none;
  cancel.cancel = true;
  left.left = true;
  right.right = true;
  // Cancel value 2 gives 2 + 2 = 4. Bits 0, 1 and 2 of the flags enable the results 100 for left,
  // 101 for right and 102 for a forced close; a forced close without its bit gives 2.
  const Case cases[] = {
      {"cancel value 2", 2, 0, cancel, false, 4},
      {"cancel without a cancel value", -1, 0, cancel, false, -1},
      {"left exit", -1, 1, left, false, 100},
      {"right exit", -1, 2, right, false, 101},
      {"forced close with bit 2", -1, 4, none, true, 102},
      {"forced close without it", -1, 0, none, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // A value no closing case expects, so a result left unwritten cannot pass for a correct one.
    context.branchState[0] = -1;
    ShowChoices("a\nb\nc\n", 3, c.cancel, false);
    GetEventSystemState().choiceFlags = c.flags;
    OpenChoice();
    // Requested after the window is open, so the case tests the closing of a running choice and
    // not a refused opening.
    GetEventSystemState().closeChoiceRequest = c.force ? 1 : 0;
    Frame(c.input);
    if (c.expectedBranch == -1) {
      EXPECT_TRUE(windows.choice.open);
      EXPECT_EQ(context.waitingForWindow, 1);
    } else {
      EXPECT_FALSE(windows.choice.open);
      EXPECT_EQ(context.branchState[0], c.expectedBranch);
      EXPECT_EQ(context.waitingForWindow, 0);
    }
  }
}

// An image a text names that does not exist is reported naming the command that showed the
// text: the message command, and the choice command for the choices shown with it or alone
// (the interpreter records both places as it hands the texts over).
TEST_F(TalkWindowsTest, TextsReportAtTheCommandsThatShowedThem) {
  using talk_test::Code;
  for (const bool afterMessage : {true, false}) {
    SCOPED_TRACE(afterMessage ? "a message with its choice" : "a choice alone");
    Fresh();
    EventSystemState& s = GetEventSystemState();
    s.messagePoint = {4, -1, 6};
    s.choicePoint = {4, -1, 7};
    if (afterMessage) ShowMessage(Code(23) + "gone.png]Which?");
    ShowChoices("a\n" + Code(23) + "away.png]b\n", 2, -1, afterMessage);
    for (int k = 0; k < 12; ++k) Frame();
    ASSERT_TRUE(windows.choice.open);
    std::vector<std::string> named;
    for (const talk_test::ErrorCall& e : host().errors) named.push_back(e.detail + " " + e.point);
    std::vector<std::string> expected;
    if (afterMessage) expected.push_back("gone.png 処理地点:【マップEv 4 行 6 】");
    expected.push_back("away.png 処理地点:【マップEv 4 行 7 】");
    // Comparing the full list also proves that each missing image is reported once, although the
    // texts stay up for many frames.
    EXPECT_EQ(named, expected);
  }
}

TEST_F(TalkWindowsTest, ChoiceWithoutLinesOrCountClosesWithTheCancelValue) {
  // With a count of 0, or with three empty lines, there is nothing to put the cursor on. The
  // choice must close in its first frame with cancel index 1 + 2 = 3, or the event would wait for
  // ever.
  for (int count : {0, 3}) {
    Fresh();
    ShowChoices(count == 0 ? "a\n" : "\n\n\n", count, 1, false);
    Frame();
    EXPECT_FALSE(windows.choice.open);
    EXPECT_EQ(context.branchState[0], 3);
    EXPECT_EQ(context.waitingForWindow, 0);
  }
}

TEST_F(TalkWindowsTest, FrameModeOneFadesTheFrameInOverFourUpdates) {
  host().screen.choiceFrameMode = 1;
  ShowChoices("a\nb\n", 2, -1, false);
  Frame();  // opens: four updates of delay follow
  for (int k = 0; k < 4; ++k) Frame();
  std::vector<int> alphas;
  for (int k = 0; k < 5; ++k) {
    Frame();
    alphas.push_back(windows.choice.windowAlpha);
  }
  // The frame gains 64 per update; the fourth step would be 256 and is held at 255.
  EXPECT_EQ(alphas, (std::vector<int>{64, 128, 192, 255, 255}));
  Fresh();
  // Fresh builds a new host with default screen settings, so the mode has to be set after it. In
  // mode 0 the frame alpha stays 0.
  host().screen.choiceFrameMode = 0;
  ShowChoices("a\nb\n", 2, -1, false);
  for (int k = 0; k < 8; ++k) Frame();
  EXPECT_EQ(windows.choice.windowAlpha, 0);
}

TEST_F(TalkWindowsTest, FrameAndCursorFillTheirRectanglesWithNinePieces) {
  host().screen.choiceFrameMode = 1;
  // Four different margins, so that a swapped axis or a margin taken from the wrong pair changes a
  // checked edge. The cursor margin of 9 lies above its limit on purpose.
  host().screen.windowMarginX = 5, host().screen.windowMarginY = 4;
  host().screen.cursorMarginX = 9, host().screen.cursorMarginY = 2;
  ShowChoices("ab\ncd\n", 2, -1, false);
  // One opening frame, four of delay and four of fading make nine, so after twelve the frame is
  // fully opaque.
  for (int k = 0; k < 12; ++k) Frame();
  ASSERT_EQ(windows.choice.windowAlpha, 255);
  const engine::ChoiceWindow& c = windows.choice;
  std::vector<talk_test::DrawCall> blits;
  for (const auto& d : host().draws)
    if (d.kind == "blit") blits.push_back(d);
  // Within each group of nine, piece 0 is the top left corner and piece 8 the bottom right. The
  // 48-pixel window image gives cells of 16, the 24-pixel choice image cells of 8.
  ASSERT_EQ(blits.size(), 18u);  // nine frame pieces, then nine cursor pieces
  // Frame: from windowX - margin x to windowX + width + margin x, windowY down to
  // windowY + height + 2 x margin y; corners of one 16-pixel cell.
  EXPECT_EQ(blits[0].x, c.windowX - 5);
  EXPECT_EQ(blits[0].y, c.windowY);
  EXPECT_EQ(blits[0].right, c.windowX - 5 + 16);
  EXPECT_EQ(blits[8].right, c.windowX + c.textWidth + 5);
  EXPECT_EQ(blits[8].bottom, c.windowY + c.textHeight + 8);
  // Cursor around line 0: the cursor margin x is limited to 4; 3 pixels above and below the
  // line, offset by windowY + cursor margin y; corners of one 8-pixel cell.
  EXPECT_EQ(blits[9].x, c.windowX - 4);
  EXPECT_EQ(blits[9].y, c.windowY + 2 - 3);
  EXPECT_EQ(blits[17].right, c.windowX + c.textWidth + 4);
  EXPECT_EQ(blits[17].bottom, c.windowY + 2 + c.choices.lineHeights[0] + 3);
  EXPECT_EQ(blits[10].x, c.windowX - 4 + 8);
}

TEST_F(TalkWindowsTest, TextInputColoursAndTheInnermostEvent) {
  struct Case {
    int r, g, b;
    unsigned edge;
  };
  // Dark text gets an edge 70 lighter per channel: 20 becomes 90. Light text at 200 gets an edge
  // of 0. Negative channels count as 0 first, so -5 becomes 70 and not 65.
  const Case cases[] = {{20, 20, 20, engine::MakeTalkColour(90, 90, 90)},
                        {200, 200, 200, 0u},
                        {-5, 40, 40, engine::MakeTalkColour(70, 110, 110)}};
  for (const Case& c : cases) {
    Fresh();
    // Overwrites entry 10 of the colour table that Fresh filled in, so this must come after it.
    host().numbers[{12, 10, 0}] = c.r, host().numbers[{12, 10, 1}] = c.g, host().numbers[{12, 10, 2}] = c.b;
    host().screen.textInputX = 30, host().screen.textInputY = 40, host().screen.displayScale = 2;
    host().screen.textInputFont = 3;
    EventContext mapEvent;
    mapEvent.children.emplace_back();
    mapEvent.children[0].children.emplace_back();
    engine::DrawEventTextInput(mapEvent);
    // No event holds an input handle yet, so nothing may be drawn. The handle is then set two
    // levels down, which shows that the search follows the children to the innermost event.
    EXPECT_TRUE(host().keyInputDraws.empty());
    mapEvent.children[0].children[0].textInputHandle = 5;
    engine::DrawEventTextInput(mapEvent);
    ASSERT_EQ(host().keyInputDraws.size(), 1u);
    // Position times display scale: 30 * 2 = 60 and 40 * 2 = 80.
    EXPECT_EQ(host().keyInputDraws[0], std::make_tuple(60, 80, 5));
    EXPECT_EQ(host().keyInputColours[11], c.edge);
    EXPECT_EQ(host().keyInputColours[0], engine::MakeTalkColour(std::max(c.r, 0), c.g, c.b));
    EXPECT_FALSE(host().keyInputSet[7]);
    EXPECT_EQ(host().defaultFontType, 35);
  }
}

}  // namespace

namespace {

TEST_F(TalkWindowsTest, WithoutGraphicsTheWindowsRunButNothingIsMadeDrawnOrReported) {
  host().settings.graphicsReady = false;
  // The text names an image that does not exist, which would be reported if graphics were ready.
  ShowMessage("ab" + talk_test::Code(23) + "gone.png]");
  for (int k = 0; k < 6; ++k) Frame();
  EXPECT_TRUE(host().created.empty());
  EXPECT_TRUE(host().errors.empty());
  EXPECT_EQ(GlyphsDrawn(), 0);
  engine::TalkInput advance;
  advance.advance = true;
  // One advance is enough to close, which shows that the text ran to its end without a glyph
  // drawn. The event must be released here too, or it would stay waiting.
  Frame(advance);
  EXPECT_FALSE(windows.message.open);
  EXPECT_EQ(context.waitingForWindow, 0);
}

}  // namespace
