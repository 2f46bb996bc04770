// Drawing of a key-input field: scrolling, selection, cursor and the IME composition at the
// cursor; and the field colours.
#include <algorithm>

#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "ZeDodSource/ZdSystem/Clock.h"

namespace ZeDod {

namespace {

// Right is the edge that text wraps at. Size is the height of the selection and cursor boxes,
// while LineHeight is the step from one row to the next.
struct Layout {
  int StartX, StartY;
  int Right;
  int Size, LineHeight;
  int Font;
};

int Width(const WCHAR* text, int units, int font) {
  return GetInputHost().GetWideStringWidth(text, units, font);
}

void Box(int x1, int y1, int x2, int y2, unsigned int colour) {
  GetInputHost().DrawBoxShape(x1, y1, x2, y2, colour, 1);
}

// Lays the units [from, to) out from the start point (wrapping at the right edge and at line
// breaks, rows starting again at the start x); draws them when asked; returns the end point.
void DrawKeyInputText(const KeyInputRecord& r, int from, int to, const Layout& l, bool draw, int* endX, int* endY) {
  const TextInputState& st = GetTextInputState();
  // With no selection both ends stay -1, so the test `i < selTo` below fails for every unit and no
  // further check is needed.
  int selFrom = -1, selTo = -1;
  if (r.SelectionStart >= 0 && r.SelectionEnd >= 0) {
    selFrom = std::min(r.SelectionStart, r.SelectionEnd);
    selTo = std::max(r.SelectionStart, r.SelectionEnd);
  }
  int x = l.StartX, y = l.StartY;
  for (int i = from; i < to;) {
    if (r.Text[i] == 10) {
      x = l.StartX;
      y += l.LineHeight;
      ++i;
      continue;
    }
    // A surrogate pair is measured and drawn as one character. A high half that is last in the
    // range is taken alone, so nothing at or past `to` is read.
    int n = (r.Text[i] >= 0xD800 && r.Text[i] <= 0xDBFF && i + 1 < to) ? 2 : 1;
    int w = Width(r.Text + i, n, l.Font);
    // The test against StartX lets a character wider than the whole row stay where it is. Without
    // it such a character would leave an empty row above itself.
    if (x + w > l.Right && x > l.StartX) {
      x = l.StartX;
      y += l.LineHeight;
    }
    if (draw) {
      bool selected = i >= selFrom && i < selTo;
      if (selected) Box(x, y, x + w, y + l.Size, st.Colours[kColourSelectionBack]);
      GetInputHost().DrawWideStringWithFont(x, y, r.Text + i, n,
                                            st.Colours[selected ? kColourSelectedText : kColourText], l.Font,
                                            st.Colours[selected ? kColourSelectedEdge : kColourTextEdge]);
    }
    x += w;
    i += n;
  }
  *endX = x;
  *endY = y;
}

void DrawKeyInputCursor(int x, int y, const Layout& l, unsigned int colour) {
  // The cursor is 2 pixels wide and is split when it crosses the right edge. With Right 100 and x
  // 99, one pixel column is drawn at 99 and the other at StartX on the next row.
  if (x + 2 <= l.Right || x <= l.StartX) {
    Box(x, y, x + 2, y + l.Size, colour);
    return;
  }
  Box(x, y, l.Right, y + l.Size, colour);
  Box(l.StartX, y + l.LineHeight, l.StartX + (x + 2 - l.Right), y + l.LineHeight + l.Size, colour);
}

// The comparison uses all 64 bits, so the 32-bit colour 0xFFFFFFFF is still a value that can be
// set.
bool Keep(std::uint64_t v) { return v == ~std::uint64_t{0}; }

unsigned int White() {
  return GetInputHost().MakeScreenColor(255, 255, 255);
}
unsigned int Black() { return GetInputHost().MakeScreenColor(0, 0, 0); }
unsigned int Grey() {
  return GetInputHost().MakeScreenColor(128, 128, 128);
}

}  // namespace

int DrawKeyInputHandle(int x, int y, int handle) {
  KeyInputRecord* r = FindKeyInputRecord(handle);
  if (!r || r->Ended) return -1;
  TextInputState& st = GetTextInputState();
  InputHost& host = GetInputHost();
  Layout l{};
  l.Font = KeyInputFontHandle();
  l.Size = KeyInputFontSize(l.Font);
  // The division comes first and drops the remainder: size 16 gives 16 + 1 * 3 = 19, and sizes
  // below 10 get no gap between rows.
  l.LineHeight = l.Size + (l.Size / 10) * 3;

  if (st.CursorBlinkEnabled) {
    int now = InputTimeMilliseconds();
    // The clock wraps at 2^31 ms: a plain difference would stop the blinking for 24.8 days.
    if (ElapsedMilliseconds(now, st.BlinkStart) > st.BlinkInterval) {
      st.CursorVisible = st.CursorVisible ? 0 : 1;
      st.BlinkStart = now;
    }
  } else {
    st.CursorVisible = 1;
  }

  int saved[4] = {0, 0, 640, 480};
  host.GetDrawArea(&saved[0], &saved[1], &saved[2], &saved[3]);
  int area[4] = {saved[0], saved[1], saved[2], saved[3]};
  // Every return after the clip change must call this, or the field's own draw area would stay in
  // force for the caller's later drawing.
  auto restore = [&] {
    if (r->OwnDrawArea) host.SetDrawClipRect(saved[0], saved[1], saved[2], saved[3]);
  };
  if (r->OwnDrawArea) {
    std::copy_n(r->DrawArea, 4, area);
    host.SetDrawClipRect(area[0], area[1], area[2], area[3]);
  }
  int areaWidth = area[2] - area[0];
  // The positive width is also what makes the wrapping loop below end.
  if (areaWidth <= 0 || area[3] - area[1] <= 0) {
    restore();
    return -1;
  }
  l.Right = area[2];
  l.StartX = std::max(x, area[0]);
  l.StartY = std::max(y, area[1]);
  // A start point beyond the right edge wraps like text: in an area from 0 to 200, x 450 becomes
  // 50, two rows lower.
  while (l.StartX > area[2]) {
    l.StartX -= areaWidth;
    l.StartY += l.LineHeight;
  }
  int rows = std::max(1, (area[3] - l.StartY) / l.LineHeight);

  int ex = 0, ey = 0;
  // Measures the whole text without drawing. If its last row fits, scrolling is undone; otherwise
  // DrawStart moves only as far as needed to show the cursor.
  DrawKeyInputText(*r, 0, r->Length, l, false, &ex, &ey);
  if (ey + l.LineHeight <= area[3]) {
    r->DrawStart = 0;
  } else if (r->Cursor < r->DrawStart) {
    r->DrawStart = r->Cursor;
  } else {
    for (;;) {
      if (r->DrawStart >= r->Cursor) break;
      DrawKeyInputText(*r, r->DrawStart, r->Cursor, l, false, &ex, &ey);
      // In a one-row field the area may be lower than LineHeight, and the bottom test would then
      // fail even for the first row. Being on the start row is enough there.
      bool fits = rows == 1 ? ey == l.StartY : ey + l.LineHeight <= area[3];
      if (fits) break;
      // Skips both halves of a pair, so that drawing doesn't begin inside a character.
      bool pair = r->Text[r->DrawStart] >= 0xD800 && r->Text[r->DrawStart] <= 0xDBFF && r->DrawStart + 1 < r->Length;
      r->DrawStart += pair ? 2 : 1;
    }
  }
  int cx = 0, cy = 0;
  DrawKeyInputText(*r, r->DrawStart, r->Cursor, l, false, &cx, &cy);
  bool active = st.ActiveHandle == handle;
  // The cursor is drawn before the text, so the glyphs lie over it. Its position is kept for the
  // composition.
  if (st.CursorVisible == 1 && active) DrawKeyInputCursor(cx, cy, l, st.Colours[kColourCursor]);
  DrawKeyInputText(*r, r->DrawStart, r->Length, l, true, &ex, &ey);
  restore();
  // Runs after the clip is restored, so the composition isn't cut off at the field's own draw
  // area.
  if (active) DrawImeInputString(cx, cy);
  return 0;
}

int SetKeyInputColors(std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4, std::uint64_t c5,
                      std::uint64_t c6, std::uint64_t c7, std::uint64_t, std::uint64_t, std::uint64_t,
                      std::uint64_t, std::uint64_t c12) {
  unsigned int* c = GetTextInputState().Colours;
  auto set = [](unsigned int& slot, std::uint64_t v) {
    if (!Keep(v)) slot = static_cast<unsigned int>(v);
  };
  set(c[kColourText], c1);
  set(c[kColourCandidateText], c1);
  set(c[kColourCursor], c2);
  set(c[kColourCompBack], c3);
  set(c[kColourCandidateFrame], c3);
  set(c[kColourCompCursor], c4);
  set(c[kColourClauseLine], c5);
  set(c[kColourConvertBack], c6);
  set(c[kColourSelectedCandidate], c6);
  set(c[kColourUnused21], c7);
  // All bits set means black here, whereas the other slots keep their old colour.
  if (Keep(c12)) {
    c[kColourCandidateFill] = Black();
  } else {
    c[kColourCandidateFill] = static_cast<unsigned int>(c12);
  }
  // These slots take no argument: every call puts them back to fixed values.
  c[kColourTextEdge] = c[kColourCandidateEdge] = c[kColourSelectedCandidateEdge] = c[kColourUnused22] = 0;
  c[kColourSelectionBack] = White();
  c[kColourSelectedText] = Black();
  c[kColourSelectedEdge] = Grey();
  return 0;
}

}  // namespace ZeDod
