/*
 * Checks the debug picture and variable lists by running them against a fake host instead of a
 * window. A test fills the host with pictures or variable counts, gives it a script of inputs and
 * calls the list, which returns once an input or the host's end signal stops it. The host has by
 * then gathered the texts, boxes and handles used, and the test compares those. Input state, the
 * kept picture page, the start-up settings and the scene index are globals shared with the lists,
 * so the fixture resets them around each test.
 */
#include "engine/core/fkeys/DebugLists.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/input/InputState.h"

namespace engine {
namespace {

struct ListText {
  int x, y;
  std::string text;
};

// A host whose polls follow a script (one input per poll, then the last one held) and that
// records the pages it was asked to draw.
class ScriptedListHost : public DebugListHost {
 public:
  std::vector<std::function<void(InputState&)>> script;
  std::size_t polls = 0;
  // With the script's last input held, a list that ignores it would loop forever. This bound makes
  // ProcessMessages report the end instead, and one test lowers it to stop after an exact number
  // of polls.
  std::size_t maxPolls = 2000;
  std::vector<DebugPictureView> pictures;
  std::vector<ListText> texts;
  std::vector<std::string> calls;
  int presents = 0;
  int copies = 0, deletes = 0;
  // A negative value switches this off. 0 makes ProcessMessages report the end before any input
  // has been polled.
  int endAfterPolls = -1;
  std::vector<int> underPointer;  // picture IDs the pointer test accepts
  int testedX = 0, testedY = 0;
  // Indexed by data type. A type the test leaves alone counts 0, so only the types it sets have
  // entries.
  int variableTypeCounts[20] = {};
  int sets = 1;
  std::string longString;

  int ProcessMessages() override {
    if (polls >= maxPolls) return 1;  // a list that never leaves ends the test
    return endAfterPolls >= 0 && static_cast<int>(polls) >= endAfterPolls ? 1 : 0;
  }
  void PollInput() override {
    // Each poll starts from blank input, so a script step must set everything it wants held, and
    // whatever a test put into the state before opening the list lasts only until the first poll.
    InputState& in = GetInputState();
    in = InputState();
    if (!script.empty()) script[std::min(polls, script.size() - 1)](in);
    ++polls;
  }
  void WaitFrame() override {}
  void WindowScaleFactors(double& x, double& y) override { x = y = 1.0; }
  std::string LookupUiText(const std::string& japanese) override { return japanese; }
  // Handles count up from 1, so copies is also the number of screen copies made; tests compare it,
  // or deletes, with what a run should have used.
  int CreateScreenCopy(int, int) override { return ++copies; }
  void DeleteGraph(int) override { ++deletes; }
  void BlitGraph(int, int, int) override { calls.push_back("blit"); }
  void SetBlendMode(int mode, int parameter) override {
    calls.push_back("blend " + std::to_string(mode) + " " + std::to_string(parameter));
  }
  void SetBrightness(int, int, int) override {}
  void DrawBox(int x1, int y1, int x2, int y2, int, int, int, bool fill) override {
    calls.push_back(std::string(fill ? "fill " : "box ") + std::to_string(x1) + "," + std::to_string(y1) + "," +
                    std::to_string(x2) + "," + std::to_string(y2));
  }
  void DrawText(int x, int y, const std::string& text, int, int, int) override { texts.push_back({x, y, text}); }
  void Present() override { ++presents; }
  void SetDebugTextFont(double) override {}
  void ResetDefaultFontSize() override { calls.push_back("font 0"); }
  std::vector<DebugPictureView> Pictures() override { return pictures; }
  bool PictureUnderPointer(const DebugPictureView& p, int x, int y) override {
    testedX = x, testedY = y;
    for (int id : underPointer)
      if (id == p.id) return true;
    return false;
  }
  int SystemDataCount(int type) override { return type < 20 ? variableTypeCounts[type] : -1; }
  std::string nameSuffix;
  std::string SystemDataName(int type, int index) override { return "n" + std::to_string(index) + nameSuffix; }
  // The remainder drops any base that is a multiple of 1000 from the ID, so the expected value is
  // simply the variable's index: index 89 reads as 89.
  int Variable(int id) override { return id % 1000; }
  std::string StringVariable(int id) override { return longString; }
  int VariableSetCount() override { return sets; }

  void AddPictures(int n) {
    for (int i = 0; i < n; ++i) {
      DebugPictureView p;
      p.id = i + 1;
      p.fileName = "pic" + std::to_string(i + 1) + ".png";
      pictures.push_back(p);
    }
  }
  // The page counters drawn so far.
  std::vector<std::string> Counters() const {
    // Texts are never cleared between pages, so this gives one entry per drawn page in order. Its
    // length shows how often the list drew a page, not how many frames it ran.
    std::vector<std::string> out;
    for (const ListText& t : texts)
      if (t.text.rfind("■■■■", 0) == 0) out.push_back(t.text);
    return out;
  }
  bool Shows(const std::string& part) const {
    for (const ListText& t : texts)
      if (t.text.find(part) != std::string::npos) return true;
    return false;
  }
};

void Idle(InputState&) {}
// Sets both the fresh press and the held state, while HoldConfirm sets the held state alone and so
// exercises key repeat.
void Confirm(InputState& in) { in.buttonPressed[kConfirm] = 1, in.buttonHeld[kConfirm] = 1; }
void HoldConfirm(InputState& in) { in.buttonHeld[kConfirm] = 1; }
void Cancel(InputState& in) { in.buttonHeld[kCancel] = 1; }
void Down(InputState& in) { in.direction4Pressed = 2; }
void WheelDown(InputState& in) { in.wheelSteps = -1; }

class DebugListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineGlobals();
    StartUpState().TestPlayFlag = 1;
    DebugPicturePage() = 0;
    GetInputState() = InputState();
    // Starts from a value other than -1, so that a later -1 can only come from the list under
    // test.
    World().sceneIndex = 1;
  }
  void TearDown() override {
    ResetEngineGlobals();
    DebugPicturePage() = 0;
    GetInputState() = InputState();
    World().sceneIndex = 0;
  }
  ScriptedListHost host;
};

TEST_F(DebugListsTest, OutsideTestPlayNothingOpens) {
  StartUpState().TestPlayFlag = 0;
  host.AddPictures(3);
  ShowDebugPictureList(host);
  ShowDebugVariableList(host);
  // No screen copy, no frame and no poll: both lists must return before touching the host's screen
  // or input.
  EXPECT_EQ(host.copies, 0);
  EXPECT_EQ(host.presents, 0);
  EXPECT_EQ(host.polls, 0u);
}

TEST_F(DebugListsTest, PicturesAPageByTileSize) {
  // Of these combinations only 16-pixel tiles at screen scale 1 fit ten pictures. With 25 pictures
  // the first page is full, so the counter's first number equals the page size.
  struct Case {
    int tileSize, screenScale, perPage;
  } cases[] = {{32, 1, 9}, {16, 1, 10}, {16, 2, 9}};
  for (const Case& c : cases) {
    ScriptedListHost h;
    StartUpState().TileSize = c.tileSize;
    StartUpState().ScreenScale = c.screenScale;
    DebugPicturePage() = 0;
    h.AddPictures(25);
    h.script = {Cancel};
    ShowDebugPictureList(h);
    ASSERT_EQ(h.Counters().size(), 1u);
    EXPECT_EQ(h.Counters()[0], "■■■■  " + std::to_string(c.perPage) + " / 25 ■■■■") << c.tileSize;
  }
}

TEST_F(DebugListsTest, NoPicturesShowZeroAndConfirmLeaves) {
  host.script = {Idle, Confirm};
  ShowDebugPictureList(host);
  // Two polls but a single counter: the idle poll does not draw the page again.
  ASSERT_EQ(host.Counters(), std::vector<std::string>{"■■■■  0 / 0 ■■■■"});
  EXPECT_EQ(host.polls, 2u);
  EXPECT_EQ(host.deletes, 1);
  EXPECT_EQ(host.calls.back(), "font 0");
  EXPECT_EQ(DebugPicturePage(), 0);
}

TEST_F(DebugListsTest, LastPageKeysAndPageKeptByCancel) {
  host.AddPictures(12);  // two pages of 9
  // Page 0 -> 1 by confirm; on the last page down and the wheel do nothing; cancel keeps it.
  host.script = {Confirm, Idle, Down, WheelDown, Cancel};
  ShowDebugPictureList(host);
  EXPECT_EQ(host.Counters(), (std::vector<std::string>{"■■■■  9 / 12 ■■■■", "■■■■  12 / 12 ■■■■"}));
  EXPECT_EQ(DebugPicturePage(), 1);

  // The next F7 opens at page 1; confirm there leaves and the one after starts at page 0.
  ScriptedListHost second;
  second.AddPictures(12);
  second.script = {Confirm};
  ShowDebugPictureList(second);
  EXPECT_EQ(second.Counters(), std::vector<std::string>{"■■■■  12 / 12 ■■■■"});
  EXPECT_EQ(DebugPicturePage(), 0);

  // A kept page beyond the pictures still there is clamped.
  DebugPicturePage() = 5;
  ScriptedListHost third;
  third.AddPictures(3);
  third.script = {Cancel};
  ShowDebugPictureList(third);
  EXPECT_EQ(third.Counters(), std::vector<std::string>{"■■■■  3 / 3 ■■■■"});
  EXPECT_EQ(DebugPicturePage(), 0);
}

TEST_F(DebugListsTest, HeldConfirmTurnsAPageEveryThirteenPolls) {
  host.AddPictures(40);  // five pages
  host.script = {HoldConfirm};
  // Turns fall on polls 13, 26 and 39. Forty pictures at nine a page make five pages, so three
  // turns stop on the fourth and the list cannot leave by itself.
  host.maxPolls = 13 * 3;
  ShowDebugPictureList(host);
  EXPECT_EQ(host.Counters().size(), 4u);  // the first page and three turns
  EXPECT_EQ(World().sceneIndex, -1);      // the host's end stopped the list
}

TEST_F(DebugListsTest, ShiftListsOnlyPicturesUnderThePointerAtThatMoment) {
  host.AddPictures(5);
  host.underPointer = {2, 4};
  GetInputState().shiftHeld = 1;
  GetInputState().mouseX = 33;
  GetInputState().mouseY = 44;
  // The first poll already moves the pointer to 300 and lets go of shift, so the tested 33, 44
  // must have been read before polling began.
  host.script = {[](InputState& in) { in.mouseX = 300, in.buttonHeld[kCancel] = 1; }};
  ShowDebugPictureList(host);
  EXPECT_EQ(host.Counters(), std::vector<std::string>{"■■■■  2 / 2 ■■■■"});
  EXPECT_EQ(host.testedX, 33);
  EXPECT_EQ(host.testedY, 44);
  EXPECT_TRUE(host.Shows("pic2.png"));
  EXPECT_FALSE(host.Shows("pic1.png"));
}

TEST_F(DebugListsTest, FourCornerPictureShowsCornersAndFileName) {
  DebugPictureView p;
  p.id = 7;
  p.isFourCorner = true;
  p.isString = true;  // the kind is the four-corner one all the same
  p.fileName = "quad.png";
  p.sourceText = "never shown";
  // With 1 of 2 frames left each corner lies halfway between origin and destination: the first
  // goes from 10,20 towards 0,0 and shows 5,10.
  p.framesRemaining = 1;
  p.framesTotal = 2;
  const int dest[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  const int origin[4][2] = {{10, 20}, {110, 20}, {10, 120}, {110, 120}};
  for (int c = 0; c < 4; ++c)
    for (int a = 0; a < 2; ++a) p.cornerDest[c][a] = dest[c][a], p.cornerOrigin[c][a] = origin[c][a];
  host.pictures = {p};
  host.script = {Cancel};
  ShowDebugPictureList(host);
  EXPECT_TRUE(host.Shows("■ID: 7 / 左上[5,10] 右上[105,10] 左下[5,110] 右下[105,110] / 自由変形:quad.png"));
  EXPECT_FALSE(host.Shows("never shown"));
}

TEST_F(DebugListsTest, OnePositionLineAndEventRecords) {
  DebugPictureView p;
  p.id = 3;
  p.z = 5;
  p.anchor = 1;
  p.fileName = "a.png";
  p.destX = 100, p.originX = 0, p.destY = 50, p.originY = 50;
  p.framesRemaining = 1, p.framesTotal = 4;  // x = 100 - 100 / 4 = 75
  p.tiedToMap = true;
  // The shown X is 75 - 10 + 2 = 67: the moved position, less the scroll because the picture is
  // tied to the map, plus the offset.
  World().scrollX = 43;  // 10 pixels
  p.offsetX = 2;
  p.width = 64, p.height = 32;
  // Map, map event, common event and line, with -1 for a part that does not apply. The move record
  // has only common event 40, so its text carries no map and no line.
  p.lastShow = {3, 12, -1, 7};
  p.lastMove = {-1, -1, 40, -1};
  host.pictures = {p};
  host.script = {Cancel};
  ShowDebugPictureList(host);
  EXPECT_TRUE(host.Shows("■ID: 3  Z:5 / X:67 Y:50 [中心] サイズ=X:64 Y:32 / ファイル:a.png"));
  EXPECT_TRUE(host.Shows("　最終[表示]Ev 【 Map3 Ev12 / 7行 】 / 最終[移動]Ev 【 コモン40】"));
  EXPECT_TRUE(host.Shows("動作フレーム:残1(ディレイ:0)"));
}

TEST_F(DebugListsTest, VariableListHoldsNinetyNormalVariablesOnPageOne) {
  host.variableTypeCounts[14] = 100;
  host.script = {Confirm};
  ShowDebugVariableList(host);
  // The first page ends after 90 entries: its scroll bar's thumb ends at 90 of 100.
  ASSERT_GE(host.presents, 2);
  // The bar starts at 5 and is 630 wide, so 90 of 100 entries end at 5 + 567 = 572.
  const std::string firstThumb = "fill 5,470," + std::to_string(5 + 630 * 90 / 100) + ",480";
  bool found = false;
  for (const std::string& c : host.calls) found = found || c == firstThumb;
  EXPECT_TRUE(found);
  EXPECT_TRUE(host.Shows("■V0-89:   89(n89)"));
  EXPECT_EQ(host.deletes, 1);
}

TEST_F(DebugListsTest, LongStringVariableIsCut) {
  // Only the value's first 32 bytes come before the name; the whole entry is cut to 40 columns.
  host.variableTypeCounts[4] = 2;
  host.longString = std::string(40, 'a');
  host.script = {Confirm};
  ShowDebugVariableList(host);
  // The 32 value bytes and "(n0)" make 36 columns, so nothing is cut from the name.
  EXPECT_TRUE(host.Shows("●S00:" + std::string(32, 'a') + "(n0)"));
  ScriptedListHost named;
  named.variableTypeCounts[4] = 1;
  named.longString = std::string(40, 'b');
  named.nameSuffix = std::string(20, 'x');
  named.script = {Confirm};
  ShowDebugVariableList(named);
  // The 40 columns are counted after the "●S00:" label: 32 bytes of value plus the 8 of
  // "(n0xxxxx", then the two dots.
  EXPECT_TRUE(named.Shows("●S00:" + std::string(32, 'b') + "(n0xxxxx.."));
  EXPECT_FALSE(named.Shows("(n0xxxxxx"));
}

TEST_F(DebugListsTest, ScrollBarWithNoEntries) {
  // A total of 0 must not be divided by; the thumb shrinks to zero width at the bar's left end.
  DrawDebugScrollBar(host, 0, 0, 0);
  EXPECT_EQ(host.calls.back(), "fill 5,470,5,480");
}

TEST_F(DebugListsTest, LibraryEndWhileOpenQuitsTheGame) {
  host.AddPictures(3);
  host.endAfterPolls = 0;
  ShowDebugPictureList(host);
  EXPECT_EQ(World().sceneIndex, -1);
  // Set back so the second check proves that the variable list ends the game too, not just the
  // picture list before it.
  World().sceneIndex = 1;
  ScriptedListHost vars;
  vars.variableTypeCounts[14] = 3;
  vars.endAfterPolls = 0;
  ShowDebugVariableList(vars);
  EXPECT_EQ(World().sceneIndex, -1);
}

}  // namespace
}  // namespace engine
