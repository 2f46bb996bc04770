// What the dialog stand-in's files share: the dialog and control records and the text face.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/Fonts.h"
#include "platform/user32/dialog/Dialog.h"

namespace zd_dialog {

// A rendered glyph: 0-64 coverage rows, placed from the pen at the baseline.
struct Glyph {
  int left = 0, top = 0;  // black box from the pen: right, and up from the baseline
  int width = 0, height = 0;
  int advance = 0;
  std::vector<std::uint8_t> coverage;
};

// The dialog font selected into a memory context, with its measures and glyphs.
struct TextFace {
  HFONT font = nullptr;
  HDC dc = nullptr;
  int height = 12;
  int ascent = 10;
  int averageWidth = 6;  // tmAveCharWidth: the edit box's horizontal scroll step
  int baseUnitX = 6, baseUnitY = 12;  // dialog base units
  std::map<char16_t, Glyph> glyphs;
  ~TextFace();
  const Glyph& GlyphOf(char16_t code);
  int Width(std::u16string_view text);
};
std::unique_ptr<TextFace> OpenTextFace(const std::u16string& face, int pointSize, BYTE charSet);

enum class ControlKind { Edit, Static, Button };

struct ControlState {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  HWND dialog = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string text;
  // Edit box.
  bool redraw = true;
  int firstLine = 0;
  int scrollX = 0;
  int textChanges = 0;
  // Button.
  bool pressed = false;
};

struct DialogRecord {
  DLGPROC proc = nullptr;
  HWND owner = nullptr;
  std::unique_ptr<TextFace> face;
  bool procSawSize = false;
  std::vector<HWND> controls;
  std::vector<std::uint32_t> canvas;
  int canvasWidth = 0, canvasHeight = 0;
  HWND pressedButton = nullptr;
};

DialogRecord* DialogOf(HWND dialog);
ControlState* ControlOf(HWND control);
// Registers the control classes once.
void RegisterControlClasses();
// The edit box's lines (CR LF or LF end a line) and its text area without the scroll bars.
std::vector<std::u16string_view> SplitLines(const std::u16string& text);
RECT EditTextArea(HWND edit);
int EditVisibleLines(HWND edit);
// Scrolls an edit box by lines and pixels, kept within its text; repaints when drawing is on.
void ScrollEdit(HWND edit, int lines, int pixels);
// A click or wheel on an edit box's scroll bars (client coordinates of the box).
void ClickEditScrollBars(HWND edit, int x, int y);

inline constexpr int kScrollBarSize = 16;
inline constexpr std::uint32_t kDialogFace = 0xFFF0F0F0;

// Draws the dialog and its controls into its canvas and onto its window.
void PaintDialog(HWND dialog);

}  // namespace zd_dialog
