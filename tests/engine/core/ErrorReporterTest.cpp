/*
 * Runs the error reporter against recording fakes and a scratch game folder, then checks what one
 * call to ReportError leaves behind: the log file, the drawn report window, the debug text and the
 * last error's text. The fakes take the place of fonts, graphics, window, input and tools, and
 * copy what they are given into fields the tests read. A report waits for a key, so the input fake
 * plays a script of keys, one per poll, and then presses confirm to let the wait end. The last
 * test leaves the window aside and checks the call trace and processing point texts on a small
 * chain of linked event contexts.
 */
#include "engine/core/ErrorReporter.h"

#include <gtest/gtest.h>

#include "engine/text/Language.h"
#include "engine/text/TextHelpers.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/QuitRequestScope.h"

namespace engine {
namespace {

using testing::RecordingServices;
using testing::ScratchGameFolder;
using testing::ServicesScope;

struct DrawnText {
  int x, y;
  std::string text;
};

class ReportingServices : public RecordingServices {
 public:
  std::vector<DrawnText> texts;
  int box[4] = {0, 0, 0, 0};
  int fontSize = -1, thickness = -1;
  // With no script at all the first poll already reads confirm, so a test that does not care about
  // keys gets a report that closes at once.
  std::vector<ReportWaitKeys> keys;  // one per poll; confirm pressed after the last
  std::size_t polls = 0;
  std::u16string debugText;

  class Fonts : public FontServices {
   public:
    explicit Fonts(ReportingServices& r) : r_(r) {}
    void DrawStringDefaultFont(int x, int y, const std::string& text, unsigned, unsigned) override {
      r_.texts.push_back({x, y, text});
    }
    void SetDefaultFontSize(int size) override { r_.fontSize = size; }
    void SetDefaultFontThickness(int t) override { r_.thickness = t; }

   private:
    ReportingServices& r_;
  };

  class Graphics : public GraphicsServices {
   public:
    explicit Graphics(ReportingServices& r) : r_(r) {}
    void DrawBoxShape(int x1, int y1, int x2, int y2, unsigned, bool) override {
      r_.box[0] = x1, r_.box[1] = y1, r_.box[2] = x2, r_.box[3] = y2;
    }

   private:
    ReportingServices& r_;
  };

  class HalfScaleWindow : public RecordingServices::Window {
   public:
    using Window::Window;
    // Half scale stands for a window shown smaller than the screen.
    // WideScreenShownSmallGetsLargerText relies on it, while at a width of 640 the layout keeps
    // its plain numbers.
    void GetWindowScaleFactors(double& x, double& y) override { x = y = 0.5; }
  };

  class Input : public InputServices {
   public:
    explicit Input(ReportingServices& r) : r_(r) {}
    void PollInput() override { ++r_.polls; }
    ReportWaitKeys ReadReportWaitKeys() override {
      // PollInput counts before the keys are read, so poll 1 reads entry 0. With no poll yet, the
      // unsigned subtraction wraps to a huge index, the test fails and confirm is returned.
      if (r_.polls - 1 < r_.keys.size()) return r_.keys[r_.polls - 1];
      ReportWaitKeys k;
      k.confirmPressed = true;
      return k;
    }

   private:
    ReportingServices& r_;
  };

  class Tools : public ToolServices {
   public:
    explicit Tools(ReportingServices& r) : r_(r) {}
    void AppendDebugLogText(const std::u16string& text) override { r_.debugText += text; }

   private:
    ReportingServices& r_;
  };

  // The fakes are members built from *this, and are registered in the constructor body because by
  // then they all exist.
  ReportingServices() {
    SetFonts(&fonts_);
    SetGraphics(&graphics_);
    SetWindow(&window_);
    SetInput(&input_);
    SetTools(&tools_);
  }

 private:
  // These keep a reference to the object that holds them, so a ReportingServices has to stay where
  // it was built; a copy's fakes would still write to the first object.
  Fonts fonts_{*this};
  Graphics graphics_{*this};
  HalfScaleWindow window_{*this};
  Input input_{*this};
  Tools tools_{*this};
};

// Puts the state into a running game, scene 1 on a screen 640 wide, since scenes 0 and -1 drop
// reports. The scope takes a reference to services and so is declared after it, which also means
// it ends first.
class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World().sceneIndex = 1;
    StartUpState().ScreenWidth = 640;
  }
  ReportingServices services;
  ServicesScope scope{services};
  ScratchGameFolder folder;
};

TEST_F(ErrorReporterTest, EachReportAppendsFourLinesAndShowsThem) {
  StartUpState().GameFolder = "D:\\Game/";
  // Everything up to the end of the folder goes, not just the folder: "Load failed: " is lost too
  // and "Data/x.png" remains. The folder matches although its letters differ in case.
  ReportError(true, "Load failed: D:\\GAME/Data/x.png", "line\nbreak", "point");
  ReportError(true, "second", "", "p2");
  // A text ends with \r\r\n in the log, while a line break inside it becomes \r\n. An empty detail
  // still gets its own line, so a report always takes the same four parts, and the second follows
  // the first without replacing it.
  EXPECT_EQ(folder.ReadFile("Game_ErrorLog.txt"),
            "Data/x.png\r\r\n"
            "line\r\nbreak\r\r\n"
            "point\r\r\n"
            "--------------------\r\r\n"
            "second\r\r\n"
            "\r\r\n"
            "p2\r\r\n"
            "--------------------\r\r\n");
  // Unlike the log, this holds the latest report alone, its parts joined by \n; the empty detail
  // leaves two breaks in a row.
  EXPECT_EQ(World().lastErrorText, "second\n\np2");
  // Texts of both reports pile up in this list, so the first three are the first report's message,
  // detail and point.
  ASSERT_GE(services.texts.size(), 3u);
  EXPECT_EQ(services.texts[0].text, "Data/x.png");
  EXPECT_EQ(services.texts[0].x, 10);
  EXPECT_EQ(services.texts[0].y, 200);
  EXPECT_EQ(services.texts[1].y, 234);
  EXPECT_EQ(services.texts[2].y, 260);
  EXPECT_EQ(services.box[1], 192);
  EXPECT_EQ(services.box[3], 288);
  // One flush and one presented screen per report: confirm is read on the first poll, so neither
  // wait takes a second round.
  EXPECT_EQ(services.Count("FlushPendingSaveWrites"), 2);
  EXPECT_EQ(services.Count("PresentScreen"), 2);
  EXPECT_EQ(services.fontSize, 0);  // set back after the wait
}

// The game folder is taken out of each text as it resolves and as the player was told it (a
// link to it): from the first of them in the text, letters of either case alike.
TEST_F(ErrorReporterTest, TheGameFolderIsStrippedAsResolvedAndAsGiven) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"/real/game/Data/a.png", "Data/a.png"},
      {"/link/game/Data/b.png", "Data/b.png"},
      {"copy /LINK/Game/c.txt", "c.txt"},
      {"/link/game/x /real/game/y", "x /real/game/y"},  // only the first counts
      {"/real/game/x /link/game/y", "x /link/game/y"},
      {"/other/d.txt", "/other/d.txt"},
  };
  StartUpState().GameFolder = "/real/game/";
  StartUpState().GameFolderAsGiven = "/link/game/";
  for (const Case& k : cases) {
    folder.WriteFile("Game_ErrorLog.txt", "");
    // The same text goes in as message, detail and point, so a part that missed the stripping
    // would show up as a difference between the three lines.
    ReportError(true, k.text, k.text, k.text);
    const std::string shown = std::string(k.shown) + "\r\r\n";
    EXPECT_EQ(folder.ReadFile("Game_ErrorLog.txt"), shown + shown + shown + "--------------------\r\r\n") << k.text;
  }
  // A folder given as a longer name of the same start: the longer one is taken.
  StartUpState().GameFolderAsGiven = "/real/game/inner/";
  // Reports append, so the log is emptied first; otherwise the start of the file would still be
  // the last case's line.
  folder.WriteFile("Game_ErrorLog.txt", "");
  ReportError(true, "/real/game/inner/e.txt", "", "");
  // Eight bytes are the five of "e.txt" and its line end. Had the shorter folder been taken, the
  // line would begin with "inner/".
  EXPECT_EQ(folder.ReadFile("Game_ErrorLog.txt").substr(0, 8), "e.txt\r\r\n");
}

TEST_F(ErrorReporterTest, ReportsAreDroppedWhileTheStateIsReplacedOrNoGameRuns) {
  folder.WriteFile("Game_ErrorLog.txt", "kept\r\r\n");
  for (int scene : {1, 0, -1}) {
    SCOPED_TRACE(scene);
    World().sceneIndex = scene;
    // Scene 1 would report, so there the reload flag alone must stop it; scenes 0 and -1 are tried
    // with the flag off, so there the scene alone must.
    LoopState().StateReloadFlag = scene == 1;
    ReportError(true, "m", "d", "p");
  }
  EXPECT_EQ(folder.ReadFile("Game_ErrorLog.txt"), "kept\r\r\n");
  // No service call was noted either, so a dropped report does not even flush pending saves or
  // present a screen.
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(ErrorReporterTest, WideScreenShownSmallGetsLargerText) {
  StartUpState().ScreenWidth = 1920;
  StartUpState().ScreenScale = 1;
  ReportError(true, "m", "d", "p");
  // All sizes double against the 640 layout, as the window shows the screen at half size: 192
  // becomes 384, 288 becomes 576, the text's x goes from 10 to 20, and the box is 2 * 1920 = 3840
  // wide.
  EXPECT_EQ(services.box[1], 384);
  EXPECT_EQ(services.box[3], 576);
  EXPECT_EQ(services.box[2], 3840);
  EXPECT_EQ(services.texts[0].x, 20);
  EXPECT_EQ(services.thickness, 8);
}

TEST_F(ErrorReporterTest, LongMessageBreaksIntoTwoLinesAtOneHundredColumns) {
  const std::string message(150, 'a');
  ReportError(true, message, "d", std::string(200, 'p'));
  // Four texts are two pieces of the message, the detail and the point. The 150 letters split into
  // 100 and 50, the second piece ten pixels below the first.
  ASSERT_EQ(services.texts.size(), 4u);
  EXPECT_EQ(services.texts[0].text, std::string(100, 'a'));
  EXPECT_EQ(services.texts[1].text, std::string(50, 'a'));
  EXPECT_EQ(services.texts[1].y, 210);
  EXPECT_EQ(services.texts[3].text.size(), 200u);  // the processing point never breaks
}

// A text the game made is quoted only so far: its first 4096 bytes (whole characters) and
// its length, in the log, the report window, the debug text and the last error's text; a
// short report stays whole. A hundred reports of an 8 MiB text write a log of some hundreds
// of kilobytes, not gigabytes.
TEST_F(ErrorReporterTest, LongTextsAreQuotedOnlySoFar) {
  // The quoting mark is expected in the wording of language 1. SetUp does not touch this global,
  // so the test puts it back to 0 at its end for whatever runs next.
  UiLanguage = 1;
  // The length is 4095 + 3 + (8388608 - 4098) = 8388608 bytes. Byte 4096 is the first of the
  // three-byte character, so the cut moves back to 4095.
  const std::string eightMiB = std::string(4095, 'x') + "\xE6\x97\xA5" + std::string((8 << 20) - 4098, 'y');
  // The cut never splits a character: the detail's falls inside the three bytes at 4095.
  const std::string quoted = std::string(4095, 'x') + "... (8388608 bytes in all)";
  // The 13 bytes of "Load failed: " count towards the limit: 13 + 4083 = 4096. They count in the
  // total as well, 8388608 + 13 = 8388621. Here the cut falls among plain letters, so nothing is
  // given up.
  const std::string quotedMessage = "Load failed: " + std::string(4083, 'x') + "... (8388621 bytes in all)";
  ReportError(true, "Load failed: " + eightMiB, eightMiB, "point");
  EXPECT_EQ(folder.ReadFile("Game_ErrorLog.txt"),
            quotedMessage + "\r\r\n" + quoted + "\r\r\npoint\r\r\n--------------------\r\r\n");
  for (const DrawnText& drawn : services.texts) EXPECT_LE(drawn.text.size(), quotedMessage.size());
  EXPECT_EQ(World().lastErrorText, quotedMessage + "\n" + quoted + "\npoint");
  EXPECT_NE(services.debugText.find(ToWide(quoted) + u"\r\n"), std::u16string::npos);
  // Two quoted texts of about 4120 characters, the point and the trace line stay below this; one
  // unquoted text would be far above it.
  EXPECT_LT(services.debugText.size(), 9000u);
  // Each of these adds about 4155 bytes, nearly all of it the quoted detail, so the log ends near
  // 420000 bytes.
  for (int i = 0; i < 99; ++i) ReportError(true, "m", eightMiB, "p");
  EXPECT_LT(folder.ReadFile("Game_ErrorLog.txt").size(), 500000u);
  // Within the limit and the room of its mark, a text stays whole.
  const std::string short4k = std::string(4100, 's');
  folder.WriteFile("Game_ErrorLog.txt", "");
  ReportError(true, short4k, "d", "p");
  EXPECT_EQ(folder.ReadFile("Game_ErrorLog.txt"), short4k + "\r\r\nd\r\r\np\r\r\n--------------------\r\r\n");
  UiLanguage = 0;
}

TEST_F(ErrorReporterTest, HeldConfirmEndsTheWaitAtTheEleventhPoll) {
  ReportWaitKeys held;
  held.confirmHeld = true;
  // Thirty held polls are more than the wait needs. If holding did not count, the script would run
  // out and confirm would end the wait at poll 31, so the test would fail and not hang.
  services.keys.assign(30, held);
  ReportError(true, "m", "d", "p");
  EXPECT_EQ(services.polls, 11u);
}

TEST_F(ErrorReporterTest, ClosedWindowEndsTheGame) {
  services.pumpsUntilQuit = 1;
  ReportError(true, "m", "d", "p");
  EXPECT_EQ(World().sceneIndex, -1);
  EXPECT_EQ(World().commandsThisFrame, 5000000);
  EXPECT_EQ(services.polls, 0u);
  // The log is written even though the window closed before a single poll, so closing the window
  // loses no report.
  EXPECT_NE(folder.ReadFile("Game_ErrorLog.txt").find("--------------------"), std::string::npos);
}

// Once the player is asked to quit, what fails of the work cut short is not reported: nothing
// reaches the log or the screen, and the game ends as on a closed window.
TEST_F(ErrorReporterTest, AReportAfterARequestToQuitEndsTheGameUnlogged) {
  zd_test::QuitRequestScope quit;
  ReportError(true, "m", "d", "p");
  EXPECT_EQ(World().sceneIndex, -1);
  EXPECT_EQ(World().commandsThisFrame, 5000000);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Game_ErrorLog.txt"));
  EXPECT_TRUE(services.texts.empty());
  EXPECT_EQ(services.polls, 0u);
}

TEST_F(ErrorReporterTest, DebugTextGetsTheTextsAndTheTraceLine) {
  World().pointMapEventId = 3;
  World().pointCommonEventId = 12;
  World().pointLine = 7;
  ReportError(true, "m", "d", "p");
  EXPECT_EQ(services.debugText, u"m\r\nd\r\np\r\n -->[MapEv 3/ｺﾓﾝ12/7行]\r\n");
}

// A node of a call chain for the trace functions. An id of -1 means the context is not an event of
// that kind. The links are plain pointers that own nothing, so the linked contexts must outlive
// their use.
class Context : public EventContextInfo {
 public:
  Context(int map, int common, int line) : map_(map), common_(common), line_(line) {}
  // Sets both directions at once, because a trace can be asked for from the innermost context and
  // has to find its callers through Parent.
  void Call(Context& child) {
    child_ = &child;
    child.parent_ = this;
  }
  int LineNumber() const override { return line_; }
  int MapEventId() const override { return map_; }
  int CommonEventId() const override { return common_; }
  const EventContextInfo* Parent() const override { return parent_; }
  const EventContextInfo* FirstChild() const override { return child_; }

 private:
  int map_, common_, line_;
  Context* parent_ = nullptr;
  Context* child_ = nullptr;
};

TEST_F(ErrorReporterTest, CallTraceAndProcessingPoint) {
  Context root(12, -1, 7), middle(-1, 5, 3), leaf(-1, -1, 9);
  root.Call(middle);
  middle.Call(leaf);
  // With false the outermost caller comes first, with true the given context does. Contexts that
  // have called another show one less than LineNumber, 7 as line6 and 3 as line2, while the leaf
  // shows its 9 unchanged.
  EXPECT_EQ(EventCallTrace(&leaf, false), "Ev12  line6 -> \r\nCommon5 line2 -> \r\n line9");
  EXPECT_EQ(EventCallTrace(&middle, true), "Common5 line2 <- \r\nEv12  line6");
  EXPECT_EQ(EventCallTrace(nullptr, true), "");

  World().runningContext = &middle;
  // The running context's own line is printed as it is, 3, but its caller is printed as in the
  // trace, with 7 as line6.
  EXPECT_EQ(ProcessingPointText(), "処理地点:【コモンEv 5 行 3 】       <=[ Ev12  line6 ]");
  // Without a running context the text falls back to the point fields. Clearing the pointer also
  // matters because middle is a local of this test.
  World().runningContext = nullptr;
  World().pointMapEventId = 4;
  World().pointCommonEventId = -1;
  World().pointLine = 2;
  EXPECT_EQ(ProcessingPointText(), "処理地点:【マップEv 4 行 2 】");
}

}  // namespace
}  // namespace engine
