// The three controls: their records and the messages they answer. Drawing is DialogPaint.cpp's.
#include <algorithm>

#include "platform/base/Utf16.h"
#include "platform/user32/dialog/DialogInternal.h"

namespace zd_dialog {
namespace {

// Keeps one record per control window, in a map keyed by the window handle, and answers the
// messages sent to the three control classes. WM_CREATE makes a record that holds only the text;
// CreateDialogParamW fills in kind, dialog and styles afterwards, and until then a control counts
// as a static text. Every change of an edit box's position by scrolling goes through ScrollEdit,
// which works out its limits afresh from the text, the box size and the dialog's font.
// WM_NCDESTROY drops the record, so a pointer from ControlOf must not be used past it.
std::map<HWND, std::unique_ptr<ControlState>>& Controls() {
  static std::map<HWND, std::unique_ptr<ControlState>> controls;
  return controls;
}

// Copies the text, so the sender's buffer may go away after the message; a null pointer gives an
// empty string.
std::u16string TextOf(LPARAM lParam) {
  auto* text = reinterpret_cast<const WCHAR*>(lParam);
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), ZdUtf16Length(text)) : u"";
}

// With redraw off nothing is invalidated. WM_SETREDRAW calls this again when it turns drawing on,
// so a run of changes in between costs one repaint.
void Repaint(HWND control, const ControlState& state) {
  if (state.redraw) InvalidateRect(control, nullptr, FALSE);
}

// The widest line of an edit box and the scroll limits that follow from it.
void EditLimits(HWND edit, const ControlState& state, int* maxFirstLine, int* maxScrollX) {
  // Null until CreateDialogParamW has filled in the control's dialog; without a font the widest
  // line counts as 0 and the box cannot scroll sideways.
  DialogRecord* dialog = DialogOf(state.dialog);
  std::vector<std::u16string_view> lines = SplitLines(state.text);
  int widest = 0;
  if (dialog) {
    for (std::u16string_view line : lines) widest = std::max(widest, dialog->face->Width(line));
  }
  // The last page stays full: 100 lines with 20 visible allow a first line of at most 80, and a
  // text that fits gives 0.
  RECT area = EditTextArea(edit);
  *maxFirstLine = std::max(0, static_cast<int>(lines.size()) - EditVisibleLines(edit));
  *maxScrollX = std::max(0, widest - (area.right - area.left));
}

LRESULT ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  ControlState* state = ControlOf(control);
  switch (message) {
    // The record takes its first text from the window. The 4096 units include the terminator, so
    // at most 4095 characters arrive this way.
    case WM_CREATE: {
      auto fresh = std::make_unique<ControlState>();
      std::vector<WCHAR> buffer(4096);
      int n = GetWindowTextW(control, buffer.data(), static_cast<int>(buffer.size()));
      fresh->text.assign(buffer.data(), static_cast<size_t>(n));
      Controls()[control] = std::move(fresh);
      return 0;
    }
    case WM_NCDESTROY:
      Controls().erase(control);
      return 0;
    default:
      break;
  }
  // Messages that come before WM_CREATE or after WM_NCDESTROY find no record and take the
  // defaults.
  if (!state) return DefWindowProcW(control, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT:
      state->text = TextOf(lParam);
      // New text shows from its start, as the edit box does.
      state->firstLine = 0;
      state->scrollX = 0;
      ++state->textChanges;
      Repaint(control, *state);
      return TRUE;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(state->text.size());
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<WCHAR*>(lParam);
      if (!out || wParam == 0) return 0;
      // wParam counts the terminator: "hello" with wParam 4 copies min(5, 3) = 3 characters and a
      // null, and returns 3. The zero test above keeps wParam - 1 from wrapping round.
      size_t n = std::min<size_t>(state->text.size(), wParam - 1);
      std::copy_n(state->text.data(), n, reinterpret_cast<char16_t*>(out));
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_SETREDRAW:
      state->redraw = wParam != 0;
      Repaint(control, *state);
      return 0;
    case WM_SIZE:
      if (state->kind == ControlKind::Edit) ScrollEdit(control, 0, 0);  // limits follow the new size
      return 0;
    case EM_LINESCROLL: {
      if (state->kind != ControlKind::Edit) return FALSE;
      DialogRecord* dialog = DialogOf(state->dialog);
      int step = dialog ? dialog->face->averageWidth : 1;
      // lParam counts lines and wParam characters, which become pixels by the average width: 3
      // characters of 7 pixels scroll 21. Both are signed, and negative values go up and left.
      ScrollEdit(control, static_cast<int>(lParam), static_cast<int>(static_cast<INT_PTR>(wParam)) * step);
      return TRUE;
    }
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(std::max<size_t>(SplitLines(state->text).size(), 1));
    case EM_GETFIRSTVISIBLELINE:
      return state->firstLine;
    default:
      return DefWindowProcW(control, message, wParam, lParam);
  }
}

void RegisterOne(const char16_t* name) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = ControlProc;
  c.lpszClassName = reinterpret_cast<LPCWSTR>(name);
  RegisterClassExW(&c);
}

}  // namespace

// Null for a handle without a record, the null handle included. Records are held by pointer, so
// adding other controls does not move them.
ControlState* ControlOf(HWND control) {
  auto it = Controls().find(control);
  return it == Controls().end() ? nullptr : it->second.get();
}

void RegisterControlClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterOne(u"Edit");
  RegisterOne(u"Static");
  RegisterOne(u"Button");
}

// The views point into the caller's string and die when it changes. There is always at least one
// line: an empty text gives one empty line, and "a\r\nb\n" gives "a", "b" and an empty third.
std::vector<std::u16string_view> SplitLines(const std::u16string& text) {
  std::vector<std::u16string_view> lines;
  std::u16string_view rest(text);
  for (;;) {
    size_t end = rest.find(u'\n');
    if (end == std::u16string_view::npos) {
      lines.push_back(rest);
      break;
    }
    std::u16string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.push_back(line);
    rest.remove_prefix(end + 1);
  }
  return lines;
}

// In the box's own client coordinates, with one pixel free at the left. A 200 x 100 box with a
// static edge and both bars gives left 2, top 1, right 199 - 16 = 183, bottom 99 - 16 = 83.
RECT EditTextArea(HWND edit) {
  RECT r{};
  GetClientRect(edit, &r);
  ControlState* state = ControlOf(edit);
  int border = state && (state->exStyle & WS_EX_STATICEDGE) ? 1 : 0;
  RECT area{r.left + border + 1, r.top + border, r.right - border, r.bottom - border};
  if (state && (state->style & WS_VSCROLL)) area.right -= kScrollBarSize;
  if (state && (state->style & WS_HSCROLL)) area.bottom -= kScrollBarSize;
  // A box smaller than its scroll bars gets an empty area, not one of negative size.
  area.right = std::max(area.right, area.left);
  area.bottom = std::max(area.bottom, area.top);
  return area;
}

int EditVisibleLines(HWND edit) {
  ControlState* state = ControlOf(edit);
  DialogRecord* dialog = state ? DialogOf(state->dialog) : nullptr;
  if (!dialog) return 1;
  RECT area = EditTextArea(edit);
  // Counts whole lines only: 82 pixels at 16 a line are 5. At least 1, so that paging and the
  // scroll limits work in a tiny box.
  return std::max(1, (area.bottom - area.top) / std::max(1, dialog->face->height));
}

void ScrollEdit(HWND edit, int lines, int pixels) {
  ControlState* state = ControlOf(edit);
  if (!state || state->kind != ControlKind::Edit) return;
  int maxFirstLine = 0, maxScrollX = 0;
  EditLimits(edit, *state, &maxFirstLine, &maxScrollX);
  // Summed in 64 bits, since a caller may pass a huge count to reach the end; the sum is then
  // clamped to the last full page.
  long long first = static_cast<long long>(state->firstLine) + lines;
  long long x = static_cast<long long>(state->scrollX) + pixels;
  state->firstLine = static_cast<int>(std::clamp<long long>(first, 0, maxFirstLine));
  state->scrollX = static_cast<int>(std::clamp<long long>(x, 0, maxScrollX));
  Repaint(edit, *state);
}

void ClickEditScrollBars(HWND edit, int x, int y) {
  ControlState* state = ControlOf(edit);
  if (!state) return;
  RECT area = EditTextArea(edit);
  // A page keeps one line of the old view in sight: with 5 visible lines it moves 4. The corner
  // where both bars meet answers neither test below.
  int page = std::max(1, EditVisibleLines(edit) - 1);
  if ((state->style & WS_VSCROLL) && x >= area.right && y < area.bottom) {
    // Above the middle of the bar a page up, below it a page down.
    ScrollEdit(edit, y < (area.top + area.bottom) / 2 ? -page : page, 0);
  } else if ((state->style & WS_HSCROLL) && y >= area.bottom && x < area.right) {
    int width = area.right - area.left;
    ScrollEdit(edit, 0, x < (area.left + area.right) / 2 ? -width / 2 : width / 2);
  }
}

}  // namespace zd_dialog

using namespace zd_dialog;

int GetScrollPos(HWND window, int bar) {
  ControlState* state = ControlOf(window);
  if (!state || state->kind != ControlKind::Edit) return 0;
  return bar == SB_HORZ ? state->scrollX : bar == SB_VERT ? state->firstLine : 0;
}

bool ZdGetEditBoxView(HWND edit, ZdEditBoxView* view) {
  ControlState* state = ControlOf(edit);
  // A refused call leaves the view as it was.
  if (!state || state->kind != ControlKind::Edit || !view) return false;
  view->text = state->text;
  view->firstVisibleLine = state->firstLine;
  view->scrollX = state->scrollX;
  view->lineCount = static_cast<int>(SplitLines(state->text).size());
  view->visibleLines = EditVisibleLines(edit);
  view->redraw = state->redraw;
  view->textChanges = state->textChanges;
  return true;
}
