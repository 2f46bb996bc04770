// Drawing of the IME composition string and its candidate window.
#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdIME/ZdIME.h"

namespace ZeDod {

namespace {

// One character as laid out on the screen. Line breaks get no entry and a surrogate pair gets a
// single one, so an index into the glyphs is not an index into the string; Unit leads back to it.
struct Glyph {
  int X, Y;
  int Unit;   // first unit in the composition string
  int Units;  // 1, or 2 for a surrogate pair
  int Width;
  int Converting;
};

struct Area {
  int Left, Top, Right, Bottom;
};

Area DrawArea() {
  // These values stand if the host leaves its outputs unwritten.
  Area a{0, 0, 640, 480};
  GetInputHost().GetDrawArea(&a.Left, &a.Top, &a.Right, &a.Bottom);
  return a;
}

int TextWidth(const WCHAR* text, int units, int font) {
  return GetInputHost().GetWideStringWidth(text, units, font);
}

void Box(int x1, int y1, int x2, int y2, unsigned int colour, int fill) {
  GetInputHost().DrawBoxShape(x1, y1, x2, y2, colour, fill);
}

void Text(int x, int y, const WCHAR* text, int units, unsigned int colour, int font, unsigned int edge) {
  GetInputHost().DrawWideStringWithFont(x, y, text, units, colour, font, edge);
}

// Widens byte by byte, which is right for ASCII only.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

// The candidate string at index i of the list, bounded by the list's size.
std::u16string Candidate(const CANDIDATELIST* list, int size, DWORD i) {
  // The offset entry itself must lie inside the list before it is read. The offsets begin at byte
  // 24, so index 2 needs 24 + 3 * 4 = 36 bytes.
  std::size_t headerEnd = offsetof(CANDIDATELIST, dwOffset) + (static_cast<std::size_t>(i) + 1) * sizeof(DWORD);
  if (headerEnd > static_cast<std::size_t>(size)) return {};
  DWORD offset = list->dwOffset[i];
  std::u16string text;
  const auto* base = reinterpret_cast<const std::uint8_t*>(list);
  // Offsets count bytes from the start of the list. Both bytes of a unit must lie inside it, so a
  // string without a terminator ends with the list.
  for (std::size_t at = offset; at + 1 < static_cast<std::size_t>(size); at += 2) {
    WCHAR unit = static_cast<WCHAR>(base[at] | (base[at + 1] << 8));
    if (!unit) break;
    text.push_back(unit);
  }
  return text;
}

// Draws the page of candidates that holds the selection, with a counter line below, and reports
// that page to the IME. The count must be above 0, which the caller checks; otherwise the clamp of
// the selection would have its limits reversed.
void DrawCandidates(const TextInputState& st, const Area& area, int font, int size, int cursorX,
                    int cursorLineTop, int compositionTop) {
  const CANDIDATELIST* list = st.CandidateList;
  int count = static_cast<int>(list->dwCount);
  int selection = std::clamp(static_cast<int>(list->dwSelection), 0, count - 1);
  int margin = size / 3;
  int height = area.Bottom - area.Top;
  int pageSize = 5;
  int pageStart;
  // The full box needs five candidate lines, the counter line and two margins. With size 30 and
  // margin 10 that is 200; a height of 150 leaves (150 - 20) / 30 - 1 = 3 candidates per page.
  if (height < 2 * margin + 6 * size) {
    pageSize = size > 0 ? (height - 2 * margin) / size - 1 : 1;
    if (pageSize < 1) {
      pageSize = 1;
      pageStart = selection;
    } else {
      // Pages start at multiples of the page size: selection 7 with three per page starts at 6.
      pageStart = selection - selection % pageSize;
    }
  } else {
    pageStart = selection - selection % pageSize;
  }
  std::vector<std::u16string> lines;
  for (int i = 0; i < pageSize && pageStart + i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%d:", i + 1);
    lines.push_back(Ascii(number) + Candidate(list, st.CandidateListSize, static_cast<DWORD>(pageStart + i)));
  }
  char counter[32];
  std::snprintf(counter, sizeof counter, "%d/%d", selection + 1, count);
  std::u16string counterText = Ascii(counter);

  int widest = TextWidth(counterText.data(), static_cast<int>(counterText.size()), font);
  for (const auto& line : lines) widest = std::max(widest, TextWidth(line.data(), static_cast<int>(line.size()), font));
  int width = widest + 2 * margin;
  int boxHeight = (static_cast<int>(lines.size()) + 1) * size + 2 * margin;
  int left = cursorX;
  // Half a line is left free below the text, which keeps the box clear of the clause underlines.
  int top = cursorLineTop + size + size / 2;
  // If the box would pass the lower edge it goes above the composition string; if there is no room
  // there either, it is moved up just far enough to end at the edge, and may then cover the
  // string.
  if (top + boxHeight > area.Bottom) {
    if (compositionTop - boxHeight >= area.Top) {
      top = compositionTop - boxHeight;
    } else {
      top -= top + boxHeight - area.Bottom;
    }
  }
  if (left + width > area.Right) left = area.Right - width;

  Box(left, top, left + width, top + boxHeight, st.Colours[kColourCandidateFill], 1);
  Box(left, top, left + width, top + boxHeight, st.Colours[kColourCandidateFrame], 0);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    int y = top + margin + i * size;
    bool selected = pageStart + i == selection;
    if (selected && st.ColourFlags[kColourSelectedCandidateBack])
      Box(left + margin, y, left + width - margin, y + size, st.Colours[kColourSelectedCandidateBack], 1);
    Text(left + margin, y, lines[i].data(), static_cast<int>(lines[i].size()),
         st.Colours[selected ? kColourSelectedCandidate : kColourCandidateText], font,
         st.Colours[selected ? kColourSelectedCandidateEdge : kColourCandidateEdge]);
  }
  int counterWidth = TextWidth(counterText.data(), static_cast<int>(counterText.size()), font);
  Text(left + width - margin - counterWidth, top + margin + static_cast<int>(lines.size()) * size, counterText.data(),
       static_cast<int>(counterText.size()), st.Colours[kColourCandidateText], font, st.Colours[kColourCandidateEdge]);

  HWND window = GetInputHost().GetMainWindow();
  HIMC context = ImmGetContext(window);
  // Tells the IME which page is on screen, so that its own paging matches the numbers drawn here.
  // The context obtained above has to be released again.
  ImmNotifyIME(context, NI_SETCANDIDATE_PAGESIZE, 0, static_cast<DWORD>(pageSize));
  ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, static_cast<DWORD>(pageStart));
  ImmReleaseContext(window, context);
}

}  // namespace

// Lays out the composition string glyph by glyph, then draws backgrounds, text, cursor, clause
// lines and the candidate window from that layout. Returns -1 when the IME is off or closed or
// memory runs out, and 0 otherwise, also for an empty string.
int DrawImeInputString(int x, int y) {
  TextInputState& st = GetTextInputState();
  if (!st.ImeOn || !st.ImeOpen) return -1;
  int font = KeyInputFontHandle();
  int size = KeyInputFontSize(font);
  // The division comes first and drops the remainder: size 24 gives 24 + 2 * 3 = 30.
  int lineHeight = size + (size / 10) * 3;
  const WCHAR* comp = st.CompositionString;
  int units = 0;
  while (units < 1024 && comp[units]) ++units;
  if (units == 0) return 0;

  Area area = DrawArea();
  int areaWidth = area.Right - area.Left;
  int startX = std::max(x, area.Left), startY = std::max(y, area.Top);
  // A start beyond the right edge wraps like text: with an area from 0 to 640, x = 700 becomes 60,
  // one line lower. The width test prevents an endless loop on an empty area.
  while (areaWidth > 0 && startX > area.Right) {
    startX -= areaWidth;
    startY += lineHeight;
  }

  // A glyph covers at least one unit, so the unit count is always enough room.
  auto* glyphs = static_cast<Glyph*>(InputMalloc(sizeof(Glyph) * static_cast<std::size_t>(units), __FILE__, __LINE__));
  if (!glyphs) {
    InputLogFormat("IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                   static_cast<int>(sizeof(Glyph) * units));
    return -1;
  }
  int count = 0;
  int gx = startX, gy = startY;
  for (int i = 0; i < units;) {
    if (comp[i] == u'\n') {
      // Later lines begin at the left edge of the area, not at the x the string started from.
      gx = area.Left;
      gy += lineHeight;
      ++i;
      continue;
    }
    // A high surrogate is measured and drawn together with the unit after it; as the last unit it
    // stands alone.
    int n = (comp[i] >= 0xD800 && comp[i] <= 0xDBFF && i + 1 < units) ? 2 : 1;
    int w = TextWidth(comp + i, n, font);
    // A glyph already at the left edge is not wrapped again, so one wider than the area does not
    // leave an empty line before it.
    if (gx + w > area.Right && gx > area.Left) {
      gx = area.Left;
      gy += lineHeight;
    }
    int converting = (i < st.AttributeCount && st.Attributes[i] == ATTR_TARGET_CONVERTED) ? 1 : 0;
    glyphs[count++] = {gx, gy, i, n, w, converting};
    gx += w;
    i += n;
  }

  // All backgrounds are drawn before any text, as a later box could otherwise cover parts of the
  // preceding character that reach past its width.
  for (int g = 0; g < count; ++g) {
    const Glyph& gl = glyphs[g];
    Box(gl.X, gl.Y, gl.X + gl.Width, gl.Y + size, st.Colours[gl.Converting ? kColourConvertBack : kColourCompBack], 1);
  }
  for (int g = 0; g < count; ++g) {
    const Glyph& gl = glyphs[g];
    unsigned int colour, edge;
    if (gl.Converting) {
      colour = st.Colours[kColourConvertText];
      // Without an edge colour of its own, the text is edged in its background colour.
      edge = st.Colours[st.ColourFlags[kColourConvertEdge] ? kColourConvertEdge : kColourConvertBack];
    } else {
      colour = st.Colours[kColourCompText];
      edge = st.Colours[st.ColourFlags[kColourCompEdge] ? kColourCompEdge : kColourCompBack];
    }
    Text(gl.X, gl.Y, comp + gl.Unit, gl.Units, colour, font, edge);
  }

  int cursorX = startX, cursorY = startY;
  if (count > 0) {
    int at = std::clamp(st.CompositionCursor, 0, count);
    if (at < count) {
      cursorX = glyphs[at].X;
      cursorY = glyphs[at].Y;
    } else {
      // A cursor behind the last glyph has no glyph to stand on and takes that glyph's right edge.
      cursorX = glyphs[count - 1].X + glyphs[count - 1].Width;
      cursorY = glyphs[count - 1].Y;
    }
  }
  if (st.CursorVisible == 1) Box(cursorX, cursorY, cursorX + 2, cursorY + size, st.Colours[kColourCompCursor], 1);

  // Clause underlines, one per line the clause covers.
  int minWidth = std::max(1, size / 20) * 4;
  int thin = size / 10;
  // The array holds boundaries, so n entries make n - 1 clauses: 0, 2, 5 means units 0 to 1 and 2
  // to 4.
  for (int c = 0; c + 1 < st.ClauseCount; ++c) {
    int from = st.Clauses[c], to = st.Clauses[c + 1];
    int total = 0;
    for (int g = 0; g < count; ++g)
      if (glyphs[g].Unit >= from && glyphs[g].Unit < to) total += glyphs[g].Width;
    // Very narrow clauses get no line, since a pixel is taken off at both ends below.
    if (total <= minWidth) continue;
    int thickness = (from < st.AttributeCount && st.Attributes[from] == ATTR_TARGET_CONVERTED) ? 2 * thin : thin;
    int g = 0;
    // Collects neighbouring glyphs of the clause that share a line and underlines them as one run;
    // after a wrap the next run starts on the new line.
    while (g < count) {
      if (glyphs[g].Unit < from || glyphs[g].Unit >= to) {
        ++g;
        continue;
      }
      int lineY = glyphs[g].Y, x1 = glyphs[g].X, x2 = glyphs[g].X + glyphs[g].Width;
      ++g;
      while (g < count && glyphs[g].Unit < to && glyphs[g].Y == lineY) {
        x2 = glyphs[g].X + glyphs[g].Width;
        ++g;
      }
      // The pixel left out at each end keeps the lines of adjacent clauses visibly apart.
      Box(x1 + 1, lineY + size + thin, x2 - 1, lineY + size + thin + thickness, st.Colours[kColourClauseLine], 1);
    }
  }

  if (st.CandidateList && st.CandidateList->dwCount > 0 &&
      st.CandidateListSize >= static_cast<int>(sizeof(CANDIDATELIST)))
    DrawCandidates(st, area, font, size, cursorX, cursorY, startY);
  // The glyph buffer is released only here, so a return added after its allocation must free it as
  // well.
  InputFree(glyphs);
  return 0;
}

}  // namespace ZeDod
