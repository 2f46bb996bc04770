// The dialog stand-in on a real (virtual) display: a template laid out in dialog units of its
// font, the edit box's text and scrolling, the button's command, what the dialog procedure
// hears when the dialog is shown, sized and closed, and the document opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fonts/Fonts.h"
#include "platform/gdi/Gdi.h"
#include "platform/user32/Shell.h"
#include "platform/user32/User32.h"
#include "platform/user32/dialog/Dialog.h"

// SDL's desktop-bus connection keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

constexpr WORD kTemplateId = 201;
constexpr int kEdit = 11, kHint = 12, kButton = 13;

struct Heard {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Heard> gHeard;
bool gCloseDestroys = false;

INT_PTR RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {100, 150};
  if (message != WM_PAINT) gHeard.push_back({message, wParam, lParam});
  if (message == WM_CLOSE && gCloseDestroys) DestroyWindow(dialog);
  return 0;
}

int CountHeard(UINT message) {
  int n = 0;
  for (const Heard& h : gHeard) n += h.message == message;
  return n;
}

// The base units Windows derives from a dialog font: the average width of the 52 Latin
// letters (rounded) and the cell height.
void DialogBaseUnits(int* x, int* y) {
  HFONT font = CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 128, 0, 0, 0, 0, u"MS UI Gothic");
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &extent);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  *x = (extent.cx / 26 + 1) / 2;
  *y = tm.tmHeight;
  DeleteDC(dc);
  DeleteObject(font);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdIgnoreDisplayFocus(true);
    DialogTemplate t;
    t.title = u"ダイアログ";
    t.fontFace = u"MS UI Gothic";
    t.pointSize = 9;
    t.charSet = 128;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    t.cx = 120;
    t.cy = 200;
    t.controls = {
        {kEdit, u"EDIT", u"", ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, WS_EX_STATICEDGE, 0,
         0, 120, 160},
        {kHint, u"STATIC", u"ヒント", SS_SUNKEN | WS_VISIBLE, 0, 0, 170, 80, 20},
        {kButton, u"BUTTON", u"保存", BS_PUSHBUTTON | WS_VISIBLE, 0, 84, 170, 30, 18},
    };
    ZdRegisterDialogTemplate(kTemplateId, t);
    gHeard.clear();
    gCloseDestroys = false;
    dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kTemplateId), nullptr, RecordingDialogProc, 77);
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
    ZdSetShellOpenHook(nullptr);
    Pump();
  }
  // The library's loop: the dialog takes its own messages.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (IsDialogMessageW(dialog, &msg)) continue;
      DispatchMessageW(&msg);
    }
  }
  ZdEditBoxView Edit() {
    ZdEditBoxView view;
    EXPECT_TRUE(ZdGetEditBoxView(GetDlgItem(dialog, kEdit), &view));
    return view;
  }
  POINT CentreOf(int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);  // a control's rectangle is in its dialog's client area
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  HWND dialog = nullptr;
};

TEST_F(DialogTest, TemplateIsLaidOutInDialogUnitsOfItsFontAndStartsHidden) {
  int bx = 0, by = 0;
  DialogBaseUnits(&bx, &by);
  ASSERT_GT(bx, 0);
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, (120 * bx + 2) / 4);
  EXPECT_EQ(client.bottom, (200 * by + 4) / 8);
  RECT button{};
  GetWindowRect(GetDlgItem(dialog, kButton), &button);
  EXPECT_EQ(button.left, (84 * bx + 2) / 4);
  EXPECT_EQ(button.top, (170 * by + 4) / 8);
  EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & WS_VISIBLE, 0u);
  EXPECT_EQ(GetParent(GetDlgItem(dialog, kEdit)), dialog);
  EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
  ASSERT_FALSE(gHeard.empty());
  EXPECT_EQ(gHeard[0].message, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(gHeard[0].lParam, 77);
  // An unknown resource gives no dialog.
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(4321), nullptr, RecordingDialogProc, 0), nullptr);
}

TEST_F(DialogTest, ShowingTellsTheProcedureAndHandsItItsSizeOnceAndTheMinimumHolds) {
  gHeard.clear();
  ShowWindow(dialog, SW_SHOW);
  ASSERT_GE(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0].message, static_cast<UINT>(WM_SHOWWINDOW));
  EXPECT_EQ(gHeard[0].wParam, 1u);
  EXPECT_EQ(gHeard[1].message, static_cast<UINT>(WM_SIZE));
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(gHeard[1].lParam, MAKELPARAM(client.right, client.bottom));
  // A later size change is the one WM_SIZE; showing again sends no extra one.
  gHeard.clear();
  SetWindowPos(dialog, nullptr, 0, 0, 300, 400, SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(dialog, SW_HIDE);
  ShowWindow(dialog, SW_SHOW);
  EXPECT_EQ(CountHeard(WM_SIZE), 1);
  EXPECT_EQ(CountHeard(WM_SHOWWINDOW), 2);
  // The procedure's minimum tracking size bounds every size.
  SetWindowPos(dialog, nullptr, 0, 0, 20, 30, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 150);
}

TEST_F(DialogTest, EditBoxTakesTextScrollsWithinItAndResetsOnNewText) {
  HWND edit = GetDlgItem(dialog, kEdit);
  std::u16string text;
  for (int i = 0; i < 60; ++i) text += u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"\r\n";
  text += std::u16string(300, u'x');  // a last line far wider than the box
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  ZdEditBoxView view = Edit();
  EXPECT_EQ(view.text, text);
  EXPECT_EQ(view.lineCount, 61);
  EXPECT_EQ(view.firstVisibleLine, 0);
  // Far down and right: the last line shows at the bottom, the widest line's end at the edge.
  SendMessageW(edit, EM_LINESCROLL, 10, 65535);
  view = Edit();
  EXPECT_EQ(view.firstVisibleLine, 61 - view.visibleLines);
  EXPECT_EQ(GetScrollPos(edit, SB_VERT), view.firstVisibleLine);
  TEXTMETRICW tm{};
  {
    HFONT font = CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 128, 0, 0, 0, 0, u"MS UI Gothic");
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    GetTextMetricsW(dc, &tm);
    DeleteDC(dc);
    DeleteObject(font);
  }
  // Horizontal steps are the font's average character width.
  EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 10 * tm.tmAveCharWidth);
  SendMessageW(edit, EM_LINESCROLL, static_cast<WPARAM>(-3), -5);
  EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 7 * tm.tmAveCharWidth);
  EXPECT_EQ(Edit().firstVisibleLine, 61 - view.visibleLines - 5);
  SendMessageW(edit, EM_LINESCROLL, static_cast<WPARAM>(-1000), -100000);
  EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
  EXPECT_EQ(Edit().firstVisibleLine, 0);
  // New text shows from its start; a short text cannot scroll at all.
  SendMessageW(edit, EM_LINESCROLL, 5, 5);
  SendDlgItemMessageW(dialog, kEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"short"));
  EXPECT_EQ(Edit().firstVisibleLine, 0);
  EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
  SendMessageW(edit, EM_LINESCROLL, 5, 5);
  EXPECT_EQ(Edit().firstVisibleLine, 0);
  EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
  SendMessageW(edit, WM_SETREDRAW, 0, 0);
  EXPECT_FALSE(Edit().redraw);
  SendMessageW(edit, WM_SETREDRAW, 1, 0);
  EXPECT_TRUE(Edit().redraw);
}

TEST_F(DialogTest, ButtonCommandsTheDialogWhenReleasedOverItself) {
  ShowWindow(dialog, SW_SHOW);
  Pump();
  POINT at = CentreOf(kButton);
  gHeard.clear();
  PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  Pump();
  ASSERT_EQ(CountHeard(WM_COMMAND), 1);
  for (const Heard& h : gHeard) {
    if (h.message != WM_COMMAND) continue;
    EXPECT_EQ(h.wParam, MAKEWPARAM(kButton, BN_CLICKED));
    EXPECT_EQ(reinterpret_cast<HWND>(h.lParam), GetDlgItem(dialog, kButton));
  }
  // Pressed on the button, released elsewhere: no command; a click on the text box neither.
  gHeard.clear();
  POINT away = CentreOf(kEdit);
  PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(away.x, away.y));
  PostMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(away.x, away.y));
  PostMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(away.x, away.y));
  Pump();
  EXPECT_EQ(CountHeard(WM_COMMAND), 0);
}

TEST_F(DialogTest, CloseGoesToTheProcedureWhichAloneDecidesAndDestroyTakesTheControls) {
  ShowWindow(dialog, SW_SHOW);
  HWND edit = GetDlgItem(dialog, kEdit);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_EQ(CountHeard(WM_CLOSE), 1);
  EXPECT_TRUE(IsWindow(dialog));
  gCloseDestroys = true;
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(CountHeard(WM_DESTROY), 1);
  // Messages for a window that is gone are no dialog's.
  MSG stale{dialog, WM_PAINT, 0, 0, 0, {}};
  EXPECT_FALSE(IsDialogMessageW(dialog, &stale));
  dialog = nullptr;
}

TEST_F(DialogTest, DocumentOpenerTakesTheDefaultVerbOnlyAndTheNameAsOneArgument) {
  std::vector<std::string> opened;
  ZdSetShellOpenHook([&](const std::string& file) {
    opened.push_back(file);
    return true;
  });
  struct Case {
    const char* verb;
    const char* file;
    const char* parameters;
    bool served;
  };
  const Case cases[] = {
      {nullptr, "DebugLog.txt", "", true},     {"open", "a b;c.txt", nullptr, true},
      {"print", "DebugLog.txt", "", false},    {nullptr, "DebugLog.txt", "-x", false},
      {nullptr, "", "", false},
  };
  for (const Case& c : cases) {
    auto answer = reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, c.verb, c.file, c.parameters, nullptr, 1));
    EXPECT_EQ(answer > 32, c.served) << c.file;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"DebugLog.txt", "a b;c.txt"}));
  ZdSetShellOpenHook([](const std::string&) { return false; });
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, nullptr, "x.txt", nullptr, nullptr, 1)), 32u);
}

}  // namespace
