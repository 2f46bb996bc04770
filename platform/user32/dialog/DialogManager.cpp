// Dialog creation from templates and the dialog window's own procedure, which hands the
// dialog procedure its messages and turns mouse actions on the controls into their commands.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/user32/dialog/DialogInternal.h"

namespace zd_dialog {
namespace {

// Creates dialogs from registered templates and routes their messages. CreateDialogParamW opens
// the font first, because each size is scaled by it, then makes the window, stores its record,
// adds the controls, and only then lets the dialog procedure run. DialogWindowProc finds the
// record by handle on every message; mouse messages reach the dialog and are matched to controls
// here. The dialog procedure may destroy the dialog during any call, so a record must be looked up
// again before it is used after one.
constexpr const char16_t* kDialogClass = u"ZdDialog";

// Built on first use, so templates can be registered from static initialisers in any order.
std::map<WORD, DialogTemplate>& Templates() {
  static std::map<WORD, DialogTemplate> templates;
  return templates;
}
std::map<HWND, std::unique_ptr<DialogRecord>>& Dialogs() {
  static std::map<HWND, std::unique_ptr<DialogRecord>> dialogs;
  return dialogs;
}

// Folds ASCII letters only; a name that is neither EDIT nor BUTTON counts as a static text.
ControlKind KindOf(const std::u16string& className) {
  std::u16string folded;
  for (char16_t c : className) folded += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (folded == u"EDIT") return ControlKind::Edit;
  if (folded == u"BUTTON") return ControlKind::Button;
  return ControlKind::Static;
}

// Half the divisor is added to round to the nearest pixel: 50 units at base 7 over 4 are (350 + 2)
// / 4 = 88, for 87.5.
int Scale(int units, int base, int divisor) { return (units * base + divisor / 2) / divisor; }

// Takes the controls' rectangles as client coordinates of the dialog, as PaintDialog does. Right
// and bottom edges are outside, so touching controls never share a point; where controls overlap,
// the earlier in the template wins.
HWND ControlAt(DialogRecord& record, int x, int y) {
  for (HWND control : record.controls) {
    RECT r{};
    if (!GetWindowRect(control, &r)) continue;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return control;
  }
  return nullptr;
}

INT_PTR CallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogRecord* record = DialogOf(dialog);
  if (!record || !record->proc) return 0;
  // Noted before the call, because the record may be gone when the procedure returns.
  if (message == WM_SIZE) record->procSawSize = true;
  return record->proc(dialog, message, wParam, lParam);
}

void MouseButton(HWND dialog, DialogRecord& record, bool down, int x, int y) {
  HWND control = ControlAt(record, x, y);
  ControlState* state = ControlOf(control);
  if (down) {
    if (state && state->kind == ControlKind::Button) {
      // The press is kept twice: in the control for its painting, and in the dialog so that the
      // release finds the button wherever the mouse is by then.
      state->pressed = true;
      record.pressedButton = control;
      InvalidateRect(control, nullptr, FALSE);
    } else if (state && state->kind == ControlKind::Edit) {
      RECT r{};
      GetWindowRect(control, &r);
      ClickEditScrollBars(control, x - r.left, y - r.top);
    }
    return;
  }
  HWND pressed = record.pressedButton;
  // Cleared before the command goes out, since the procedure may destroy the dialog and this
  // record with it. A release with no press before it ends at the null test below.
  record.pressedButton = nullptr;
  ControlState* pressedState = ControlOf(pressed);
  if (!pressedState) return;
  pressedState->pressed = false;
  InvalidateRect(pressed, nullptr, FALSE);
  // A push button commands on release over itself, as a click does.
  if (control == pressed) {
    CallDialogProc(dialog, WM_COMMAND, MAKEWPARAM(pressedState->id, BN_CLICKED), reinterpret_cast<LPARAM>(pressed));
  }
}

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogRecord* record = DialogOf(dialog);
  // While CreateWindowExW runs the record is not stored yet, so the creation messages take the
  // defaults and the dialog procedure does not hear them.
  if (!record) return DefWindowProcW(dialog, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(dialog, &paint);
      PaintDialog(dialog);
      EndPaint(dialog, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      MouseButton(dialog, *record, message == WM_LBUTTONDOWN, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEWHEEL:
      // The wheel scrolls the text box, three lines a notch.
      for (HWND control : record->controls) {
        ControlState* state = ControlOf(control);
        if (state && state->kind == ControlKind::Edit) {
          // A positive delta means the wheel turned away from the user, which scrolls up, hence
          // the minus: a delta of 240 gives -240 / 120 * 3 = -6 lines.
          ScrollEdit(control, -GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3, 0);
        }
      }
      return 0;
    case WM_NCDESTROY: {
      // The procedure hears its last message while the record still exists; erasing it then frees
      // the dialog's font and memory context too.
      CallDialogProc(dialog, message, wParam, lParam);
      Dialogs().erase(dialog);
      return 0;
    }
    default:
      break;
  }
  INT_PTR handled = CallDialogProc(dialog, message, wParam, lParam);
  if (message == WM_SHOWWINDOW && wParam != 0) {
    // The dialog lays itself out on WM_SIZE: it hears the size it is shown at once, even when
    // nothing resized it on the way.
    record = DialogOf(dialog);
    // Any WM_SIZE the procedure has heard sets the flag, so this extra one is sent at most once.
    // The record is null here if the procedure destroyed the dialog on being shown.
    if (record && !record->procSawSize) {
      RECT r{};
      GetClientRect(dialog, &r);
      CallDialogProc(dialog, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    }
    InvalidateRect(dialog, nullptr, FALSE);
  }
  if (message == WM_SIZE) InvalidateRect(dialog, nullptr, FALSE);
  // A dialog is closed by its procedure only; other messages not handled take the defaults.
  if (handled || message == WM_CLOSE || message == WM_SHOWWINDOW || message == WM_SIZE) return handled;
  return DefWindowProcW(dialog, message, wParam, lParam);
}

void RegisterDialogClass() {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW c{};
  c.cbSize = sizeof(c);
  c.lpfnWndProc = DialogWindowProc;
  c.lpszClassName = reinterpret_cast<LPCWSTR>(kDialogClass);
  // Set only when registration succeeds, so a failed one is tried again with the next dialog.
  done = RegisterClassExW(&c) != 0;
}

}  // namespace

DialogRecord* DialogOf(HWND dialog) {
  auto it = Dialogs().find(dialog);
  return it == Dialogs().end() ? nullptr : it->second.get();
}

}  // namespace zd_dialog

using namespace zd_dialog;

void ZdRegisterDialogTemplate(WORD id, const DialogTemplate& dialogTemplate) { Templates()[id] = dialogTemplate; }

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  auto id = reinterpret_cast<std::uintptr_t>(templateName);
  // A numeric identifier travels in the pointer's low 16 bits; a larger value is a real pointer to
  // a name.
  if (id == 0 || id >= 0x10000) return nullptr;  // named resources are not kept
  auto found = Templates().find(static_cast<WORD>(id));
  if (found == Templates().end()) return nullptr;
  // A copy, because the dialog procedure runs below and may register this identifier again while
  // the template is still in use.
  const DialogTemplate t = found->second;
  auto record = std::make_unique<DialogRecord>();
  record->proc = proc;
  record->owner = owner;
  record->face = OpenTextFace(t.fontFace, t.pointSize, t.charSet);
  if (!record->face) return nullptr;
  RegisterDialogClass();
  RegisterControlClasses();
  const int bx = record->face->baseUnitX, by = record->face->baseUnitY;
  RECT ownerRect{};
  // The template's position counts from the owner's top left corner; without an owner the
  // rectangle stays zero and it counts from the origin.
  if (owner) GetWindowRect(owner, &ownerRect);
  // WS_VISIBLE is held back until the end, so the dialog does not appear before its controls exist
  // and WM_INITDIALOG has run.
  HWND dialog = CreateWindowExW(t.exStyle, reinterpret_cast<LPCWSTR>(kDialogClass),
                                reinterpret_cast<LPCWSTR>(t.title.c_str()), t.style & ~WS_VISIBLE,
                                ownerRect.left + Scale(t.x, bx, 4), ownerRect.top + Scale(t.y, by, 8),
                                Scale(t.cx, bx, 4), Scale(t.cy, by, 8), owner, nullptr, instance, nullptr);
  if (!dialog) return nullptr;
  // Taken before the move, which empties the pointer but leaves the record itself where it is.
  DialogRecord& r = *record;
  Dialogs()[dialog] = std::move(record);
  for (const DialogControlTemplate& c : t.controls) {
    HWND control = CreateWindowExW(c.exStyle, reinterpret_cast<LPCWSTR>(c.className.c_str()),
                                   reinterpret_cast<LPCWSTR>(c.text.c_str()), c.style | WS_CHILD,
                                   Scale(c.x, bx, 4), Scale(c.y, by, 8), Scale(c.cx, bx, 4), Scale(c.cy, by, 8),
                                   dialog, nullptr, instance, nullptr);
    // The control's WM_CREATE ran inside CreateWindowExW and made this record. A control that
    // could not be made has none and is skipped; the rest of the dialog is still built.
    ControlState* state = ControlOf(control);
    if (!state) continue;
    state->id = c.id;
    state->kind = KindOf(c.className);
    state->dialog = dialog;
    state->style = c.style;
    state->exStyle = c.exStyle;
    r.controls.push_back(control);
  }
  HWND firstControl = r.controls.empty() ? nullptr : r.controls.front();
  CallDialogProc(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstControl), param);
  if (!DialogOf(dialog)) return nullptr;  // destroyed while starting
  // The limits stay 0 when the procedure sets none.
  MINMAXINFO limits{};
  CallDialogProc(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  ZdSetDialogWindowTraits(dialog, limits.ptMinTrackSize.x, limits.ptMinTrackSize.y);
  if (t.style & WS_VISIBLE) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

HWND GetDlgItem(HWND dialog, int id) {
  DialogRecord* record = DialogOf(dialog);
  if (!record) return nullptr;
  // With a repeated identifier the first control in template order is found.
  for (HWND control : record->controls) {
    ControlState* state = ControlOf(control);
    if (state && state->id == id) return control;
  }
  return nullptr;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control also gives 0, which the caller cannot tell from a message's own 0.
  return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  DialogRecord* record = DialogOf(dialog);
  if (!record || !rect) return FALSE;
  // Each edge is scaled by itself, so a width can differ from the scaled width: at base 7, edges 1
  // and 3 become 2 and 5, 3 pixels apart, while 2 units alone scale to 4.
  const int bx = record->face->baseUnitX, by = record->face->baseUnitY;
  *rect = {Scale(rect->left, bx, 4), Scale(rect->top, by, 8), Scale(rect->right, bx, 4), Scale(rect->bottom, by, 8)};
  return TRUE;
}

bool ZdGetDialogCanvas(HWND dialog, std::vector<std::uint32_t>* pixels, int* width, int* height) {
  DialogRecord* record = DialogOf(dialog);
  // The canvas is empty until the first paint; the outputs are then left alone.
  if (!record || record->canvas.empty()) return false;
  if (pixels) *pixels = record->canvas;
  if (width) *width = record->canvasWidth;
  if (height) *height = record->canvasHeight;
  return true;
}
