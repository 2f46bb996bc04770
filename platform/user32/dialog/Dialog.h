// Modeless dialogs from dialog templates, with our own three controls: a read-only multi-line
// edit box with both scroll bars, a static text and a push button. The dialog is a top-level
// window of the user32 stand-in (its own SDL window); the controls are child windows drawn
// into it with the font stand-in's glyphs. Dialog units follow the dialog font's average
// character width (x / 4) and height (y / 8). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/user32/User32.h"

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr UINT EM_LINESCROLL = 0x00B6, EM_GETLINECOUNT = 0x00BA, EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr int SB_HORZ = 0, SB_VERT = 1;
inline constexpr WORD BN_CLICKED = 0;
inline constexpr DWORD ES_MULTILINE = 0x0004, ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080,
                       ES_READONLY = 0x0800, SS_SUNKEN = 0x1000, BS_PUSHBUTTON = 0x0000,
                       WS_TABSTOP = 0x00010000u, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000u;

constexpr WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi))); }

// A dialog resource as a resource compiler would have laid it out, in dialog units.
struct DialogControlTemplate {
  int id = 0;
  std::u16string className;  // "EDIT", "STATIC" or "BUTTON"
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
  std::u16string title;
  std::u16string fontFace;
  int pointSize = 9;
  BYTE charSet = 1;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::vector<DialogControlTemplate> controls;
};

// The program's dialog resources, by numeric identifier (MAKEINTRESOURCEW); a second
// registration of an identifier replaces the first.
void ZdRegisterDialogTemplate(WORD id, const DialogTemplate& dialogTemplate);

// Creates the dialog (hidden unless its template says WS_VISIBLE), its controls, and sends the
// procedure WM_INITDIALOG; the procedure then hears its messages: WM_SHOWWINDOW, WM_SIZE (also
// once when first shown), WM_CLOSE, WM_GETMINMAXINFO (its minimum tracking size is kept),
// WM_COMMAND from the button (BN_CLICKED), WM_DESTROY. Null for an unknown template or when
// no window can be made.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// An edit box's scroll position: SB_HORZ in pixels, SB_VERT in lines.
int GetScrollPos(HWND window, int bar);
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rect);

// ---- for tests
// What an edit box holds and shows.
struct ZdEditBoxView {
  std::u16string text;
  int firstVisibleLine = 0;
  int scrollX = 0;
  int lineCount = 0;
  int visibleLines = 0;
  bool redraw = true;
  int textChanges = 0;  // WM_SETTEXT calls so far
};
bool ZdGetEditBoxView(HWND edit, ZdEditBoxView* view);
// The dialog's last painted client area, 0xAARRGGBB top row first (what the window shows).
bool ZdGetDialogCanvas(HWND dialog, std::vector<std::uint32_t>* pixels, int* width, int* height);
