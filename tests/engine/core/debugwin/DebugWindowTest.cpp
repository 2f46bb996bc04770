// The debug window beside a game window: where it opens, what its text box shows of the debug
// text, its stored size and layout, the save to DebugLog.txt, its close box; and the main
// window's hook and the monitor callback.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "engine/text/Language.h"
#include "engine/text/TextHelpers.h"
#include "tests/engine/core/debugwin/DebugWindowFixture.h"

// SDL's desktop-bus connection keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace engine::testing {
namespace {

// n lines of `width` letters, each ending in CR LF (width + 2 units a line).
std::u16string Lines(int n, int width) {
  std::u16string text;
  for (int i = 0; i < n; ++i) text += std::u16string(static_cast<size_t>(width), static_cast<char16_t>(u'a' + i % 26)) + u"\r\n";
  return text;
}

std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(DebugWindowTest, OpensBesideTheGameInsideItsMonitorAndGivesTheFocusBack) {
  struct Case {
    const char* name;
    RECT game;
    std::int32_t monitorRect[4];
    POINT expected;
  };
  const Case cases[] = {
      {"right of the game", {100, 50, 740, 530}, {0, 0, 1920, 1080}, {742, 50}},
      {"kept 200 pixels inside a narrow monitor", {100, 50, 740, 530}, {0, 0, 800, 600}, {600, 50}},
      // A configured display number leaves the start-up's monitor empty: the game's own
      // monitor (1920 wide) bounds the dialog then.
      {"no monitor chosen: the game's monitor", {1500, 20, 1800, 300}, {0, 0, 0, 0}, {1720, 20}},
  };
  for (const Case& c : cases) {
    MoveWindow(services.main, c.game.left, c.game.top, c.game.right - c.game.left, c.game.bottom - c.game.top, TRUE);
    std::copy(std::begin(c.monitorRect), std::end(c.monitorRect), StartUpState().MonitorRect);
    DebugWindowState().DebugLogText = u"left from before";
    World().debugLogRefreshPending = false;
    OpenDebugWindow(nullptr);
    ASSERT_NE(Dialog(), nullptr) << c.name;
    RECT r{};
    GetWindowRect(Dialog(), &r);
    EXPECT_EQ(r.left, c.expected.x) << c.name;
    EXPECT_EQ(r.top, c.expected.y) << c.name;
    EXPECT_TRUE(services.Tools().DebugWindowOpen()) << c.name;
    EXPECT_EQ(GetWindowLongW(Dialog(), GWL_STYLE) & WS_VISIBLE, WS_VISIBLE) << c.name;
    EXPECT_EQ(GetFocus(), services.main) << c.name;
    EXPECT_EQ(ZeDod::GetModelessDialogWindow(), Dialog()) << c.name;
    EXPECT_EQ(StartUpState().MainWindowHandle, services.main) << c.name;
    EXPECT_TRUE(DebugWindowState().DebugLogText.empty()) << c.name;
    EXPECT_TRUE(World().debugLogRefreshPending) << c.name;
    CloseDebugWindow();
    EXPECT_FALSE(services.Tools().DebugWindowOpen()) << c.name;
    EXPECT_FALSE(IsWindow(Dialog())) << c.name;
  }
}

TEST_F(DebugWindowTest, TextBoxShowsTheLastTwoThousandUnitsAtTheEndAtTheOldHorizontalPlace) {
  GameIni().DebugWindow_Width = 300;
  GameIni().DebugWindow_Height = 300;
  OpenDebugWindow(nullptr);
  // 50 lines of 100 units: 5000 written, of which the box shows the last 20 lines.
  const std::u16string all = Lines(50, 98);
  services.Tools().AppendDebugLogText(all);
  EXPECT_TRUE(World().debugLogRefreshPending);
  services.Tools().RefreshDebugWindow();
  EXPECT_FALSE(World().debugLogRefreshPending);
  ZdEditBoxView view = TextBox();
  EXPECT_EQ(view.text, all.substr(3000));
  EXPECT_EQ(view.lineCount, 21);  // 20 lines and the empty one after the last CR LF
  ASSERT_LT(view.visibleLines, 21);
  EXPECT_EQ(view.firstVisibleLine, 21 - view.visibleLines);
  EXPECT_EQ(view.scrollX, 0);
  EXPECT_EQ(view.textChanges, 1);
  EXPECT_EQ(DebugWindowState().DebugLogText, all);  // nothing of the text is lost
  // The reader scrolled 60 pixels to the right: new text keeps that place (10 characters of
  // this 6-pixel-wide face).
  HWND box = GetDlgItem(Dialog(), kDebugLogTextBox);
  SendMessageW(box, EM_LINESCROLL, 10, 0);
  const int p = GetScrollPos(box, SB_HORZ);
  ASSERT_EQ(p, 60);
  services.Tools().AppendDebugLogText(u"one more\r\n");
  services.Tools().RefreshDebugWindow();
  view = TextBox();
  EXPECT_EQ(view.scrollX, p);
  EXPECT_EQ(view.firstVisibleLine, view.lineCount - view.visibleLines);
  EXPECT_EQ(view.text.substr(view.text.size() - 10), u"one more\r\n");
  EXPECT_EQ(view.textChanges, 2);  // one refresh a change
  EXPECT_TRUE(view.redraw);
  // The debug-text clear empties the text and the box at the next refresh.
  services.Tools().ClearDebugLogText();
  EXPECT_TRUE(World().debugLogRefreshPending);
  services.Tools().RefreshDebugWindow();
  EXPECT_TRUE(DebugWindowState().DebugLogText.empty());
  EXPECT_TRUE(TextBox().text.empty());
}

// Every writer's long line is quoted only so far (its first 4096 bytes and its length, its
// line end kept, the lines around it whole), and the text keeps a bounded history, open or
// not: its oldest lines go, from a line start, and their room with them.
TEST_F(DebugWindowTest, LongLinesAreCutAndTheHistoryIsBounded) {
  UiLanguage = 0;
  const std::u16string longLine(3000000, u'x');
  services.Tools().AppendDebugLogText(u"short\r\n" + longLine + u"\r\nafter\r\n");
  EXPECT_EQ(DebugWindowState().DebugLogText,
            u"short\r\n" + std::u16string(4096, u'x') + u"…(全3000000バイト)\r\nafter\r\n");
  for (int i = 0; i < 400; ++i) services.Tools().AppendDebugLogText(Lines(40, 98));
  const std::u16string& text = DebugWindowState().DebugLogText;
  EXPECT_LE(text.size(), kDebugTextHistory);
  EXPECT_GE(text.size(), kDebugTextHistory / 2);
  EXPECT_LE(text.capacity(), 2 * kDebugTextHistory);
  EXPECT_EQ(text.find(u"short"), std::u16string::npos);
  EXPECT_EQ(text.find(u"…"), std::u16string::npos);
  // Whole lines: the history starts at a line's start and ends with the last one written.
  EXPECT_EQ(text.size() % 100, 0u);
  EXPECT_EQ(text.substr(text.size() - 100), Lines(40, 98).substr(39 * 100));
}

TEST_F(DebugWindowTest, WritersWhileClosedKeepTheirTextAndRefreshTouchesNothing) {
  services.Tools().AppendDebugLogText(u"kept\r\n");
  services.Tools().RefreshDebugWindow();
  EXPECT_EQ(DebugWindowState().DebugLogText, u"kept\r\n");
  EXPECT_FALSE(World().debugLogRefreshPending);
  EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(DebugWindowTest, StoredSizeOpensTheDialogAndStaysUntilAResizeWhichLaysItOutAgain) {
  GameIni().DebugWindow_Width = 400;
  GameIni().DebugWindow_Height = 600;
  OpenDebugWindow(nullptr);
  Pump();
  RECT outer{};
  GetWindowRect(Dialog(), &outer);
  EXPECT_EQ(outer.right - outer.left, 400);
  EXPECT_EQ(outer.bottom - outer.top, 600);
  EXPECT_EQ(GameIni().DebugWindow_Width, 400);
  EXPECT_EQ(GameIni().DebugWindow_Height, 600);
  struct Layout {
    int id;
    RECT rect;
  };
  const auto expectLayout = [&](int w, int h) {
    const Layout layout[] = {{kDebugLogTextBox, {0, 0, w, h - 45}},
                             {kDebugKeyHint, {0, h - 40, w - 70, h - 4}},
                             {kDebugSaveButton, {w - 65, h - 40, w - 10, h - 8}}};
    for (const Layout& l : layout) {
      RECT r = ControlRect(l.id);
      EXPECT_EQ(r.left, l.rect.left) << l.id << " at " << w << "x" << h;
      EXPECT_EQ(r.top, l.rect.top) << l.id;
      EXPECT_EQ(r.right, l.rect.right) << l.id;
      EXPECT_EQ(r.bottom, l.rect.bottom) << l.id;
    }
  };
  expectLayout(400, 600);
  // The user drags the frame: the new outer size is stored for Game.ini.
  SetWindowPos(Dialog(), nullptr, 0, 0, 520, 330, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(GameIni().DebugWindow_Width, 520);
  EXPECT_EQ(GameIni().DebugWindow_Height, 330);
  expectLayout(520, 330);
  // Never below 100 x 150.
  SetWindowPos(Dialog(), nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(GameIni().DebugWindow_Width, 100);
  EXPECT_EQ(GameIni().DebugWindow_Height, 150);
}

TEST_F(DebugWindowTest, WithoutAStoredSizeTheResourceSizeIsTakenAndStored) {
  OpenDebugWindow(nullptr);
  RECT client{};
  GetClientRect(Dialog(), &client);
  RECT units{0, 0, 132, 295};
  MapDialogRect(Dialog(), &units);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
  EXPECT_EQ(GameIni().DebugWindow_Width, units.right);
  EXPECT_EQ(GameIni().DebugWindow_Height, units.bottom);
  EXPECT_EQ(ControlRect(kDebugSaveButton).left, units.right - 65);
}

TEST_F(DebugWindowTest, SaveWritesTheWholeTextWithCrLfOpensItAndAnnouncesIt) {
  OpenDebugWindow(nullptr);
  World().basic.bytes.assign(20, 0);  // the game stops while inactive (setting 19 is 0)
  std::u16string all = Lines(49, 98) + u"日本語\r\r\nend";
  all += std::u16string(5000 - all.size(), u'z');
  services.Tools().AppendDebugLogText(all);
  services.Tools().RefreshDebugWindow();
  services.calls.clear();
  ClickSave();
  // Every character, not only the 2000 shown; CR LF line ends ("\r\r\n" is one line end).
  std::string expected = ToUtf8(Lines(49, 98)) + "日本語\r\nend" + std::string(5000 - Lines(49, 98).size() - 9, 'z');
  EXPECT_EQ(ReadBytes(kDebugLogFileName), expected);
  EXPECT_EQ(opened, std::vector<std::string>{"DebugLog.txt"});
  // On for the save and its notice, then back to the game's setting.
  EXPECT_EQ(services.Only({"SetRunWhileInactiveFlag(1)", "SetRunWhileInactiveFlag(0)"}),
            (std::vector<std::string>{"SetRunWhileInactiveFlag(1)", "SetRunWhileInactiveFlag(0)"}));
  EXPECT_EQ(services.calls.front(), "SetRunWhileInactiveFlag(1)");
  // The notice is a report: it reaches the debug text like one.
  EXPECT_NE(DebugWindowState().DebugLogText.find(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"),
            std::u16string::npos);
  EXPECT_EQ(GetFocus(), services.main);
}

TEST_F(DebugWindowTest, FailedSaveOpensNothingAndAnnouncesNoSuccess) {
  OpenDebugWindow(nullptr);
  std::filesystem::create_directory(kDebugLogFileName);  // the name cannot be written as a file
  std::vector<std::string> boxes;
  GetDataServices().messageBox = [&](const std::string& caption, const std::string& text) {
    boxes.push_back(caption + "|" + text);
  };
  services.Tools().AppendDebugLogText(u"line\r\n");
  SaveDebugLog();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].substr(0, boxes[0].find('|')), "書き込みエラー");
  EXPECT_EQ(DebugWindowState().DebugLogText, u"line\r\n");
}

TEST_F(DebugWindowTest, CloseBoxClosesTheDialogOnly) {
  OpenDebugWindow(nullptr);
  HWND dialog = Dialog();
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(services.Tools().DebugWindowOpen());
  EXPECT_TRUE(IsWindow(services.main));
  EXPECT_EQ(services.Count("LibraryShutDown"), 0);
  // Opened again, it is a new dialog with an empty text.
  services.Tools().AppendDebugLogText(u"x");
  services.Tools().OpenDebugWindow();
  EXPECT_TRUE(IsWindow(Dialog()));
  EXPECT_TRUE(DebugWindowState().DebugLogText.empty());
}

TEST_F(DebugWindowTest, MainWindowCloseEndsTheGameOnceAndMaximiseIsFollowed) {
  // Maximise and restore, with the four low bits of the command masked off.
  struct Step {
    WPARAM command;
    int maximised;
  };
  const Step steps[] = {{SC_MAXIMIZE | 2, 1}, {SC_MINIMIZE, 1}, {SC_RESTORE | 0xF, 0}, {SC_MAXIMIZE, 1}, {SC_MOVE, 1}};
  for (const Step& s : steps) {
    EXPECT_EQ(MainWindowMessageHook(services.main, WM_SYSCOMMAND, s.command, 0), 0);
    EXPECT_EQ(DebugWindowState().WindowMaximised, s.maximised) << std::hex << s.command;
  }
  // While the library already ends, a close does nothing more.
  LoopState().LibraryEnding = true;
  EXPECT_EQ(MainWindowMessageHook(services.main, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(services.main));
  EXPECT_EQ(services.Count("LibraryShutDown"), 0);
  // Otherwise the window goes and the game shuts down, once.
  LoopState().LibraryEnding = false;
  OpenDebugWindow(nullptr);
  EXPECT_THROW(MainWindowMessageHook(services.main, WM_CLOSE, 0, 0), ProgramExited);
  EXPECT_FALSE(IsWindow(services.main));
  EXPECT_EQ(services.Count("LibraryShutDown"), 1);
  EXPECT_FALSE(services.Tools().DebugWindowOpen());  // the shutdown closed it
  EXPECT_TRUE(LoopState().LibraryEnding);
  EXPECT_EQ(MainWindowMessageHook(services.main, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(services.Count("LibraryShutDown"), 1);
}

BOOL CountingMonitorProc(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data) {
  return CollectMonitorRect(monitor, dc, rect, data);
}

TEST_F(DebugWindowTest, MonitorCallbackFillsUpToItsCapacityAndAlwaysGoesOn) {
  std::int32_t rects[2][4] = {};
  MonitorRectList list{rects, 0, 2};
  RECT a{0, 0, 1920, 1080}, b{1920, 0, 3200, 1024}, c{-800, 0, 0, 600};
  EXPECT_EQ(CollectMonitorRect(nullptr, nullptr, &a, reinterpret_cast<LPARAM>(&list)), 1);
  EXPECT_EQ(CollectMonitorRect(nullptr, nullptr, &b, reinterpret_cast<LPARAM>(&list)), 1);
  EXPECT_EQ(CollectMonitorRect(nullptr, nullptr, &c, reinterpret_cast<LPARAM>(&list)), 1);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(rects[1][0], 1920);
  EXPECT_EQ(rects[1][3], 1024);
  // Through the system's enumeration: the primary display is among them.
  std::int32_t all[32][4] = {};
  MonitorRectList found{all, 0, 32};
  EnumDisplayMonitors(nullptr, nullptr, CountingMonitorProc, reinterpret_cast<LPARAM>(&found));
  ASSERT_GE(found.count, 1);
  EXPECT_EQ(all[0][2], 1920);
  EXPECT_EQ(all[0][3], 1080);
  // The start-up's choice without a display number: the cursor's monitor, one of the list.
  std::int32_t* chosen = StartUpState().MonitorRect;
  std::fill(chosen, chosen + 4, 0);
  ChooseMonitorUnderCursor();
  EXPECT_EQ((std::vector<std::int32_t>(chosen, chosen + 4)), (std::vector<std::int32_t>{0, 0, 1920, 1080}));
}

}  // namespace
}  // namespace engine::testing
