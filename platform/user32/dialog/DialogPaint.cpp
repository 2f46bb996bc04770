// Drawing of the dialog and its controls: glyphs from the font stand-in (8-bit coverage through
// GetGlyphOutlineW) blended into a canvas of the client area, which goes to the dialog's own
// SDL window surface.
#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/user32/dialog/DialogInternal.h"

namespace zd_dialog {
namespace {

// Draws the whole dialog anew at each paint. PaintDialog fits the canvas to the client area, fills
// it with the face colour, paints the visible controls in record order and has Present copy the
// result to the window. Text goes through the dialog's TextFace, which OpenTextFace makes once at
// creation and whose glyph cache fills as characters first appear. Scroll limits and painting
// measure with the same face, so they agree. Each control's painter narrows the shared clip to its
// own area and must put it back before the next one draws.
constexpr std::uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000, kShadow = 0xFFA0A0A0,
                        kDarkShadow = 0xFF696969, kTrack = 0xFFE8E8E8, kThumb = 0xFFC2C2C2,
                        kButtonFace = 0xFFE1E1E1, kButtonBorder = 0xFFADADAD, kButtonPressed = 0xFFCCE4F7,
                        kButtonPressedBorder = 0xFF005499;

// Refers to the record's pixels without owning them, so the vector must not be resized while a
// Canvas is in use. Pixels lie row by row, top row first.
struct Canvas {
  std::vector<std::uint32_t>& pixels;
  int width, height;
  RECT clip;  // drawing is kept inside it

  // Cuts the rectangle to the clip and the canvas, right and bottom edges excluded: on a canvas
  // 100 wide, 90 to 120 fills columns 90 to 99. Nothing left over fills nothing.
  void Fill(RECT r, std::uint32_t colour) {
    const int left = std::max<int>({r.left, clip.left, 0}), top = std::max<int>({r.top, clip.top, 0});
    const int right = std::min<int>({r.right, clip.right, width}), bottom = std::min<int>({r.bottom, clip.bottom, height});
    for (int y = top; y < bottom; ++y) {
      std::fill_n(pixels.begin() + y * width + left, std::max(0, right - left), colour);
    }
  }
  // One pixel wide, inside the rectangle. The bottom and right lines are drawn last and so own the
  // top right and bottom left corners.
  void Frame(RECT r, std::uint32_t topLeft, std::uint32_t bottomRight) {
    Fill({r.left, r.top, r.right, r.top + 1}, topLeft);
    Fill({r.left, r.top, r.left + 1, r.bottom}, topLeft);
    Fill({r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    Fill({r.right - 1, r.top, r.right, r.bottom}, bottomRight);
  }
  // Black text from the pen at (x, baseline y); coverage 0-64 mixes it into the background.
  void Text(TextFace& face, std::u16string_view text, int x, int baseline) {
    for (char16_t c : text) {
      const Glyph& g = face.GlyphOf(c);
      for (int gy = 0; gy < g.height; ++gy) {
        // The glyph's top counts upwards from the baseline: with the baseline at 20 and top 9, its
        // first row lands on row 11.
        int py = baseline - g.top + gy;
        if (py < clip.top || py >= clip.bottom || py < 0 || py >= height) continue;
        for (int gx = 0; gx < g.width; ++gx) {
          int px = x + g.left + gx;
          if (px < clip.left || px >= clip.right || px < 0 || px >= width) continue;
          int a = g.coverage[static_cast<size_t>(gy * g.width + gx)];
          if (a == 0) continue;
          std::uint32_t& d = pixels[static_cast<size_t>(py * width + px)];
          // Black adds nothing of its own, so only the background's share is left: coverage 16
          // over 0xF0 gives 240 * 48 / 64 = 180, and 64 gives 0.
          auto mix = [a](std::uint32_t back) { return back * static_cast<std::uint32_t>(64 - a) / 64; };
          d = 0xFF000000 | (mix((d >> 16) & 0xFF) << 16) | (mix((d >> 8) & 0xFF) << 8) | mix(d & 0xFF);
        }
      }
      // The pen also moves over glyphs that were clipped away, which keeps a line scrolled to the
      // left in its place.
      x += g.advance;
      if (x >= clip.right) break;
    }
  }
};

RECT Offset(RECT r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Range is the highest position and page the part in view. A bar of 100 with range 60 and page 20
// has a thumb of 100 * 20 / 80 = 25, which starts at 75 * 60 / 60 = 75 for the last position and
// so ends exactly at the bar's end.
void PaintScrollBar(Canvas& canvas, RECT bar, bool vertical, int position, int range, int page) {
  canvas.Fill(bar, kTrack);
  int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
  int total = std::max(1, range + page);
  // At least 8 pixels, so that a very long text still leaves a thumb to see. It is taken off the
  // length below, which keeps it inside the bar.
  int thumb = std::max(8, length * page / total);
  int start = range > 0 ? (length - thumb) * position / range : 0;
  // Nothing to scroll: the thumb fills the bar.
  if (range <= 0) thumb = length;
  RECT t = vertical ? RECT{bar.left + 2, bar.top + start, bar.right - 2, bar.top + start + thumb}
                    : RECT{bar.left + start, bar.top + 2, bar.left + start + thumb, bar.bottom - 2};
  canvas.Fill(t, kThumb);
}

void PaintEdit(Canvas& canvas, TextFace& face, HWND edit, const ControlState& state, RECT r) {
  // EditTextArea answers in the box's own coordinates; the offset moves them to the box's place on
  // the canvas.
  RECT area = Offset(EditTextArea(edit), r.left, r.top);
  canvas.Fill(r, kWhite);
  if (state.exStyle & WS_EX_STATICEDGE) canvas.Frame(r, kShadow, kWhite);
  std::vector<std::u16string_view> lines = SplitLines(state.text);
  RECT outer = canvas.clip;
  canvas.clip = {std::max(area.left, outer.left), std::max(area.top, outer.top), std::min(area.right, outer.right),
                 std::min(area.bottom, outer.bottom)};
  int y = area.top;
  int widest = 0;
  // Goes on while any part of a line fits, so a cut line shows at the bottom although
  // EditVisibleLines does not count it.
  for (size_t i = static_cast<size_t>(state.firstLine); i < lines.size() && y < area.bottom; ++i) {
    canvas.Text(face, lines[i], area.left - state.scrollX, y + face.ascent);
    y += face.height;
  }
  // Measures all lines, not just those shown, as EditLimits does; the thumb then keeps its size
  // during vertical scrolling and reaches the end at the largest scrollX.
  for (std::u16string_view line : lines) widest = std::max(widest, face.Width(line));
  // The bars lie outside the text area, so the clip must be widened again before they are drawn.
  canvas.clip = outer;
  int visible = EditVisibleLines(edit);
  if (state.style & WS_VSCROLL) {
    RECT bar{area.right, area.top, area.right + kScrollBarSize, area.bottom};
    PaintScrollBar(canvas, bar, true, state.firstLine, std::max(0, static_cast<int>(lines.size()) - visible), visible);
  }
  if (state.style & WS_HSCROLL) {
    // Starts one pixel further left to cover the gap that EditTextArea leaves before the text.
    RECT bar{area.left - 1, area.bottom, area.right, area.bottom + kScrollBarSize};
    int width = area.right - area.left;
    PaintScrollBar(canvas, bar, false, state.scrollX, std::max(0, widest - width), width);
  }
  if ((state.style & WS_VSCROLL) && (state.style & WS_HSCROLL)) {
    canvas.Fill({area.right, area.bottom, area.right + kScrollBarSize, area.bottom + kScrollBarSize}, kDialogFace);
  }
}

void PaintStatic(Canvas& canvas, TextFace& face, const ControlState& state, RECT r) {
  canvas.Fill(r, kDialogFace);
  if (state.style & SS_SUNKEN) canvas.Frame(r, kShadow, kWhite);
  RECT outer = canvas.clip;
  canvas.clip = {std::max(r.left + 1, outer.left), std::max(r.top + 1, outer.top), std::min(r.right - 1, outer.right),
                 std::min(r.bottom - 1, outer.bottom)};
  // The text is drawn as a single line; it is not split at line ends as an edit box's text is.
  canvas.Text(face, state.text, r.left + 2, r.top + 2 + face.ascent);
  canvas.clip = outer;
}

void PaintButton(Canvas& canvas, TextFace& face, const ControlState& state, RECT r) {
  canvas.Fill(r, state.pressed ? kButtonPressed : kButtonFace);
  std::uint32_t border = state.pressed ? kButtonPressedBorder : kButtonBorder;
  canvas.Frame(r, border, border);
  int w = face.Width(state.text);
  RECT outer = canvas.clip;
  canvas.clip = {std::max(r.left + 1, outer.left), std::max(r.top + 1, outer.top), std::min(r.right - 1, outer.right),
                 std::min(r.bottom - 1, outer.bottom)};
  // Centres the text: 31 pixels in a button 80 wide start 49 / 2 = 24 from its left. Text wider
  // than the button starts left of it, and the clip cuts both ends.
  int x = r.left + (r.right - r.left - w) / 2;
  int y = r.top + (r.bottom - r.top - face.height) / 2 + face.ascent;
  canvas.Text(face, state.text, x, y);
  canvas.clip = outer;
}

// Copies the canvas onto the window. The window's framebuffer may be drawn through an OpenGL
// context of SDL's; the context current before stays current after, so the game's drawing
// on its own window is not moved elsewhere.
void Present(HWND dialog, const DialogRecord& record) {
  SDL_Window* window = ZdGetSdlWindow(dialog);
  if (!window) return;
  // Read before SDL_GetWindowSurface, which is the first call here that may change the current
  // context.
  SDL_Window* glWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext glContext = SDL_GL_GetCurrentContext();
  // Asked for at every paint, because resizing the window makes the earlier surface invalid. It
  // belongs to the window and is not freed here.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface) {
    // Wraps the canvas without copying it, so the record must outlive the surface; freeing the
    // surface leaves the pixels alone. The blit converts them to the window's own format.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(record.canvas.data()), record.canvasWidth, record.canvasHeight, 32,
        record.canvasWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (source) {
      SDL_BlitSurface(source, nullptr, surface, nullptr);
      SDL_FreeSurface(source);
      SDL_UpdateWindowSurface(window);
    }
  }
  if (SDL_GL_GetCurrentContext() != glContext) SDL_GL_MakeCurrent(glWindow, glContext);
}

}  // namespace

TextFace::~TextFace() {
  // The context goes first, since a font still selected into one cannot be deleted. Either may be
  // null when OpenTextFace gave up halfway.
  if (dc) DeleteDC(dc);
  if (font) DeleteObject(font);
}

const Glyph& TextFace::GlyphOf(char16_t code) {
  // Each code is rendered once, failures included. References into the map stay valid while
  // further glyphs are added.
  auto found = glyphs.find(code);
  if (found != glyphs.end()) return found->second;
  Glyph g;
  GLYPHMETRICS m{};
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  // The first call asks only for the size and the metrics. A blank such as the space has size 0
  // and keeps its advance without any coverage.
  DWORD size = GetGlyphOutlineW(dc, code, GGO_GRAY8_BITMAP, &m, 0, nullptr, &identity);
  if (size != GDI_ERROR) {
    g.advance = m.gmCellIncX;
    g.left = m.gmptGlyphOrigin.x;
    g.top = m.gmptGlyphOrigin.y;
    std::vector<std::uint8_t> rows(size);
    if (size > 0 && GetGlyphOutlineW(dc, code, GGO_GRAY8_BITMAP, &m, size, rows.data(), &identity) != GDI_ERROR) {
      g.width = static_cast<int>(m.gmBlackBoxX);
      g.height = static_cast<int>(m.gmBlackBoxY);
      int pitch = (g.width + 3) & ~3;  // rows are padded to four bytes
      // Copies only when the buffer really holds all padded rows; a glyph 5 wide has 8 bytes a row
      // there and 5 in the coverage. Otherwise the glyph stays blank but still advances the pen.
      if (static_cast<size_t>(pitch) * static_cast<size_t>(g.height) <= rows.size()) {
        g.coverage.resize(static_cast<size_t>(g.width * g.height));
        for (int y = 0; y < g.height; ++y) {
          std::copy_n(rows.begin() + y * pitch, g.width, g.coverage.begin() + y * g.width);
        }
      } else {
        g.width = g.height = 0;
      }
    }
  } else if (code != u'\t') {
    g.advance = averageWidth;  // a code the face cannot show keeps its place
  } else {
    // A tab the face has no glyph for takes a fixed eight average widths; it does not align to tab
    // stops.
    g.advance = averageWidth * 8;
  }
  return glyphs.emplace(code, std::move(g)).first->second;
}

// Adds up the same advances that Canvas::Text moves its pen by. It may render glyphs not seen
// before, so measuring also fills the cache.
int TextFace::Width(std::u16string_view text) {
  int w = 0;
  for (char16_t c : text) w += GlyphOf(c).advance;
  return w;
}

std::unique_ptr<TextFace> OpenTextFace(const std::u16string& faceName, int pointSize, BYTE charSet) {
  auto face = std::make_unique<TextFace>();
  // Points at the logical 96 dots per inch of the dialog.
  int pixels = (pointSize * 96 + 36) / 72;
  // The negative height asks for the character height without the internal leading. 9 points give
  // (864 + 36) / 72 = 12 pixels.
  face->font = CreateFontW(-pixels, 0, 0, 0, 400, 0, 0, 0, charSet, 0, 0, 0, 0,
                           reinterpret_cast<LPCWSTR>(faceName.c_str()));
  face->dc = CreateCompatibleDC(nullptr);
  // Returning here frees whichever of the two was made, through the face's destructor.
  if (!face->font || !face->dc) return nullptr;
  SelectObject(face->dc, face->font);
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(face->dc, &tm)) return nullptr;
  // Kept at 1 or more, because line counts divide by the height and dialog units are scaled by it.
  face->height = std::max<int>(tm.tmHeight, 1);
  face->ascent = tm.tmAscent;
  face->averageWidth = std::max<int>(tm.tmAveCharWidth, 1);
  // The dialog's base units: the average width of the Latin letters, and the height.
  const char16_t letters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  if (GetTextExtentPoint32W(face->dc, reinterpret_cast<LPCWSTR>(letters), 52, &extent)) {
    // Rounds the average over 52 letters to the nearest pixel: an extent of 338 gives (13 + 1) / 2
    // = 7, for 6.5.
    face->baseUnitX = std::max<int>(1, (extent.cx / 26 + 1) / 2);
  } else {
    face->baseUnitX = face->averageWidth;
  }
  face->baseUnitY = face->height;
  return face;
}

void PaintDialog(HWND dialog) {
  DialogRecord* record = DialogOf(dialog);
  if (!record) return;
  RECT client{};
  GetClientRect(dialog, &client);
  // At least one pixel each way, so a painted canvas is never empty; ZdGetDialogCanvas takes an
  // empty one as not painted yet.
  record->canvasWidth = std::max<int>(client.right, 1);
  record->canvasHeight = std::max<int>(client.bottom, 1);
  record->canvas.assign(static_cast<size_t>(record->canvasWidth * record->canvasHeight), kDialogFace);
  Canvas canvas{record->canvas, record->canvasWidth, record->canvasHeight,
                {0, 0, record->canvasWidth, record->canvasHeight}};
  for (HWND control : record->controls) {
    ControlState* state = ControlOf(control);
    RECT r{};
    if (!state || !GetWindowRect(control, &r)) continue;
    // Asks the window for its current style, not the record, whose style is the template's.
    if (!(GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE)) continue;
    switch (state->kind) {
      case ControlKind::Edit: PaintEdit(canvas, *record->face, control, *state, r); break;
      case ControlKind::Static: PaintStatic(canvas, *record->face, *state, r); break;
      case ControlKind::Button: PaintButton(canvas, *record->face, *state, r); break;
    }
  }
  Present(dialog, *record);
}

}  // namespace zd_dialog
