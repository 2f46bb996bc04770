// The glyph cache drawing paths: texture-cache fonts blit their cells straight from the cache
// graph; memory-image fonts draw into the draw target directly when nothing needs the string
// blended as a whole, else into a font screen that is then blitted at a point, stretched or
// turned by the software rasteriser.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZeDodSource/ZdFont/FontInternal.h"
#include "ZeDodSource/ZdFont/GlyphCache.h"
#include "ZeDodSource/ZdFont/StringDraw.h"

namespace ZeDod {

namespace {

StringDrawRequest RequestFor(const StringPathArgs& a) {
  StringDrawRequest r;
  r.X = a.X;
  r.Y = a.Y;
  r.XF = a.XF;
  r.YF = a.YF;
  r.IntegerPosition = a.IntegerPosition;
  r.Text = a.Text;
  r.Length = a.Length;
  r.Colour = a.Colour;
  r.EdgeColour = a.EdgeColour;
  r.Font = a.Font;
  r.Vertical = a.Vertical;
  return r;
}

void MeasureString(const StringPathArgs& a, int* size) {
  StringDrawRequest r = RequestFor(a);
  r.X = r.Y = 0;
  r.XF = r.YF = 0;
  r.SizeOut = size;
  DrawStringCore(r);
}

// Texture paths: the draw area as clip, transparency on, no destination image.
int DrawFromTexture(const StringPathArgs& a, int scaled, int rotated) {
  if (!a.Font->UsesTexture) return 0;
  StringDrawRequest r = RequestFor(a);
  r.Draw = 1;
  GetFontGraphics().GetDrawArea(r.Clip);
  if (scaled) {
    r.Scaled = 1;
    r.ScaleX = a.ScaleX;
    r.ScaleY = a.ScaleY;
  }
  if (rotated) {
    r.Rotated = 1;
    r.CentreX = a.CentreX;
    r.CentreY = a.CentreY;
    r.Angle = a.Angle;
  }
  DrawStringCore(r);
  return 0;
}

void IntersectRect(int* rect, const int* with) {
  rect[0] = std::max(rect[0], with[0]);
  rect[1] = std::max(rect[1], with[1]);
  rect[2] = std::min(rect[2], with[2]);
  rect[3] = std::min(rect[3], with[3]);
}

void FillPixels(const FontPixelTarget& t, const int* rect, std::uint32_t value) {
  for (int y = std::max(rect[1], 0); y < std::min(rect[3], t.Height); ++y) {
    std::uint8_t* row = t.Pixels + static_cast<std::ptrdiff_t>(y) * t.Pitch;
    for (int x = std::max(rect[0], 0); x < std::min(rect[2], t.Width); ++x) {
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * t.BytesPerPixel, &value, static_cast<std::size_t>(t.BytesPerPixel));
    }
  }
}

bool IsAntialiasedType(const FontHandleRecord* font) { return (font->FontType & 2) != 0; }

// The font screen's transparent colour for this string: 0 for antialiased types (their
// pixels carry alpha), else the screen's current value moved on past both text colours.
std::uint32_t ChooseTransparent(const StringPathArgs& a, const FontPixelTarget& screen, unsigned current) {
  if (IsAntialiasedType(a.Font)) return 0;
  const std::uint32_t text = PackFontColour(screen, a.Colour), edge = PackFontColour(screen, a.EdgeColour);
  const std::uint32_t mask = screen.BytesPerPixel == 2 ? 0xFFFFu : screen.BytesPerPixel == 1 ? 0xFFu : 0xFFFFFFu;
  std::uint32_t key = current & mask;
  while (key == text || key == edge) key = (key + 1) & mask;
  return key;
}

// Draws the string at (0, 0) of the screen, clipped to rect, with transparency.
void DrawIntoScreen(const StringPathArgs& a, FontPixelTarget* screen, const int* rect, int vertical) {
  StringDrawRequest r = RequestFor(a);
  r.Draw = 1;
  r.X = r.Y = 0;
  r.XF = r.YF = 0;
  r.IntegerPosition = 1;
  r.Target = screen;
  r.FontScreen = IsAntialiasedType(a.Font) ? 1 : 0;
  r.Vertical = vertical;
  std::memcpy(r.Clip, rect, sizeof r.Clip);
  DrawStringCore(r);
}

}  // namespace

int DrawStringFromTextureCache(const StringPathArgs& a) {
  if (a.Font->UsesTexture && a.Font->CacheLost) CreateGlyphCacheGraph(a.Font, 0);
  return DrawFromTexture(a, 0, 0);
}

int DrawExtendedStringFromTextureCache(const StringPathArgs& a) {
  if (!a.Font->UsesTexture) return 0;
  CreateGlyphCacheGraph(a.Font, 0);
  return DrawFromTexture(a, 1, 0);
}

int DrawRotatedStringFromTextureCache(const StringPathArgs& a) {
  if (!a.Font->UsesTexture) return 0;
  CreateGlyphCacheGraph(a.Font, 0);
  return DrawFromTexture(a, 1, 1);
}

int DrawStringThroughMemImage(const StringPathArgs& a) {
  FontGraphics& graphics = GetFontGraphics();
  int parameter = 255;
  const int mode = graphics.GetBlendMode(&parameter);
  const bool antialiased = IsAntialiasedType(a.Font);
  int area[4];
  graphics.GetDrawArea(area);
  if (!antialiased && (mode == 0 || (mode == 1 && parameter == 255))) {
    // Without a software target only image glyphs draw (through the front end's blits).
    FontPixelTarget target{};
    StringDrawRequest r = RequestFor(a);
    r.Draw = 1;
    if (graphics.GetDrawTargetPixels(&target) == 0) r.Target = &target;
    std::memcpy(r.Clip, area, sizeof area);
    DrawStringCore(r);
    return 0;
  }
  // Only the font screen needs the string's size (the direct drawing has no use for it).
  int size[2] = {0, 0};
  MeasureString(a, size);
  FontPixelTarget screen{};
  unsigned current = 0;
  if (graphics.GetFontScreen(antialiased ? 1 : 0, &screen, &current) != 0) return 0;
  int rect[4] = {0, 0, size[0], size[1]};
  if (a.Font->Metrics.Italic) rect[2] += a.Font->Metrics.MaxWidth / 2;
  const int whole[4] = {0, 0, screen.Width, screen.Height};
  IntersectRect(rect, whole);
  const std::uint32_t key = ChooseTransparent(a, screen, current);
  graphics.SetFontScreenTransparent(antialiased ? 1 : 0, key);
  FillPixels(screen, rect, key);
  DrawIntoScreen(a, &screen, rect, a.Vertical);
  FontScreenBlit blit;
  blit.How = FontScreenBlit::AtPoint;
  blit.Antialiased = antialiased ? 1 : 0;
  const int placed[4] = {a.X, a.Y, a.X + (rect[2] - rect[0]), a.Y + (rect[3] - rect[1])};
  std::memcpy(blit.Clip, placed, sizeof placed);
  IntersectRect(blit.Clip, area);
  blit.X = a.X;
  blit.Y = a.Y;
  graphics.BlitFontScreen(blit);
  return 0;
}

int RenderStringToFontScreen(const StringPathArgs& a, FontScreenRender* out) {
  FontGraphics& graphics = GetFontGraphics();
  MeasureString(a, out->Size);
  const bool antialiased = IsAntialiasedType(a.Font);
  out->Antialiased = antialiased ? 1 : 0;
  FontPixelTarget screen{};
  unsigned current = 0;
  if (graphics.GetFontScreen(out->Antialiased, &screen, &current) != 0) return -1;
  graphics.GetDrawArea(out->SavedArea);
  const int whole[4] = {0, 0, screen.Width, screen.Height};
  int rect[4] = {0, 0, out->Size[0], out->Size[1]};
  IntersectRect(rect, whole);
  std::memcpy(out->Rect, rect, sizeof rect);
  const std::uint32_t key = ChooseTransparent(a, screen, current);
  graphics.SetFontScreenTransparent(out->Antialiased, key);
  // A margin of 4 pixels right and below: the scaled blits sample past the string's edge.
  int grown[4] = {0, 0, rect[2] + 4, rect[3] + 4};
  IntersectRect(grown, whole);
  FillPixels(screen, grown, key);
  // Scaled and turned strings are laid out horizontally whatever the caller asked.
  DrawIntoScreen(a, &screen, rect, 0);
  return 0;
}

int DrawExtendedStringThroughMemImage(const StringPathArgs& a) {
  FontScreenRender render;
  if (RenderStringToFontScreen(a, &render) != 0) return 0;
  int screenWidth = 0, screenHeight = 0;
  GetFontGraphics().ScreenSize(&screenWidth, &screenHeight);
  FontScreenBlit blit;
  blit.How = FontScreenBlit::Stretched;
  blit.Antialiased = render.Antialiased;
  const int clip[4] = {a.X, a.Y, a.X + static_cast<int>(render.Size[0] * a.ScaleX) + 3,
                       a.Y + static_cast<int>(render.Size[1] * a.ScaleY) + 3};
  std::memcpy(blit.Clip, clip, sizeof clip);
  IntersectRect(blit.Clip, render.SavedArea);
  const int rect[4] = {a.X, a.Y, a.X + static_cast<int>(screenWidth * a.ScaleX) + 3,
                       a.Y + static_cast<int>(screenHeight * a.ScaleY) + 3};
  std::memcpy(blit.Rect, rect, sizeof rect);
  GetFontGraphics().BlitFontScreen(blit);
  return 0;
}

int DrawRotatedStringThroughMemImage(const StringPathArgs& a) {
  FontScreenRender render;
  if (RenderStringToFontScreen(a, &render) != 0) return 0;
  const int width = render.Size[0], height = render.Size[1];
  FontScreenBlit blit;
  blit.Antialiased = render.Antialiased;
  std::memcpy(blit.Clip, render.SavedArea, sizeof blit.Clip);
  const int view[4] = {0, 0, render.Rect[2], render.Rect[3]};
  std::memcpy(blit.View, view, sizeof view);
  if (view[2] <= 0 || view[3] <= 0) return 0;
  if (a.Angle != 0) {
    const double c = std::cos(a.Angle), s = std::sin(a.Angle);
    // The rotated blit turns the view about its whole-pixel centre point (width / 2, height / 2
    // rounded down): that point is placed, or an odd-sized string lands half a pixel of its
    // scale off (26 pixels at 5200 %).
    const double dx = (width / 2 - a.CentreX) * a.ScaleX, dy = (height / 2 - a.CentreY) * a.ScaleY;
    blit.How = FontScreenBlit::Rotated;
    blit.CentreX = static_cast<int>(a.X + c * dx - s * dy);
    blit.CentreY = static_cast<int>(a.Y + s * dx + c * dy);
    blit.Angle = static_cast<float>(a.Angle);
    blit.ScaleX = static_cast<float>(a.ScaleX);
    blit.ScaleY = static_cast<float>(a.ScaleY);
  } else if (a.ScaleX != 1 || a.ScaleY != 1) {
    blit.How = FontScreenBlit::Stretched;
    const int x1 = static_cast<int>(a.X - a.ScaleX * a.CentreX), y1 = static_cast<int>(a.Y - a.ScaleY * a.CentreY);
    const int rect[4] = {x1, y1, x1 + static_cast<int>(width * a.ScaleX), y1 + static_cast<int>(height * a.ScaleY)};
    std::memcpy(blit.Rect, rect, sizeof rect);
  } else {
    blit.How = FontScreenBlit::AtPoint;
    blit.X = static_cast<int>(a.X - a.CentreX);
    blit.Y = static_cast<int>(a.Y - a.CentreY);
  }
  GetFontGraphics().BlitFontScreen(blit);
  return 0;
}

}  // namespace ZeDod
