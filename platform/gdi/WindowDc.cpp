// Window pixels and brushes. A window painted through GDI is painted straight into its SDL
// window surface, in the surface's own format where that is 32-bit RGB (the usual case), and
// shown with SDL_UpdateWindowSurface: a whole-window paint is one pass over the pixels. The
// surface keeps what was painted from one call to the next; a window whose size changes gets a
// new surface and starts black, as a window's newly sized client area is erased. Only one owner
// may draw a window's pixels: a layer that takes the window over (a GPU context) first lets go
// of GDI's with ZdReleaseWindowPixels.
#include "platform/gdi/WindowDc.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/gdi/DibDecode.h"
#include "platform/user32/User32.h"

namespace zd_gdi {

namespace {

constexpr std::uint32_t kBrushMagic = 0x5A444252;  // "ZDBR"

struct Brush {
  std::uint32_t magic = kBrushMagic;
  bool hollow = false;
  std::uint32_t colour = 0;  // 0x00BBGGRR
};

// Stock objects 0-5 are the white, light grey, grey, dark grey, black and hollow brushes.
Brush* StockBrushes() {
  static Brush brushes[6] = {{kBrushMagic, false, 0xFFFFFF}, {kBrushMagic, false, 0xC0C0C0},
                             {kBrushMagic, false, 0x808080}, {kBrushMagic, false, 0x404040},
                             {kBrushMagic, false, 0x000000}, {kBrushMagic, true, 0}};
  return brushes;
}

struct WindowPixels {
  SDL_Window* sdl = nullptr;
  SDL_Surface* surface = nullptr;  // the window's own surface (SDL's to free)
  void* pixels = nullptr;          // the surface's pixel buffer when it was taken
  int width = 0, height = 0;
  std::uint32_t* base = nullptr;  // row 0 of the pixels painted: the surface's or the shadow
  std::ptrdiff_t stride = 0;      // in pixels
  std::uint32_t opaque = 0;       // the alpha bits of a surface that has them, set on every pixel
  std::vector<std::uint32_t> shadow;  // 0x00RRGGBB when the surface is no 32-bit RGB
  std::uint32_t* Row(std::int64_t y) const { return base + y * stride; }
};

struct State {
  std::mutex lock;
  std::set<const Brush*> brushes;
  std::map<Uint32, WindowPixels> windows;  // by SDL window id (never reused)
  std::map<HDC, HGDIOBJ> selected;         // the brush selected into a window context
  std::map<HWND, ZdWindowFillHook> fillHooks;  // windows another layer paints
  std::map<HWND, int> stretchModes;            // SetStretchBltMode of the window's context
};
State& S() {
  static State state;
  return state;
}

bool IsStock(const void* object) {
  return object >= StockBrushes() && object < StockBrushes() + 6;
}

const Brush* AsBrush(HGDIOBJ object) {
  if (IsStock(object)) return static_cast<const Brush*>(object);
  if (S().brushes.count(static_cast<const Brush*>(object)) != 0) return static_cast<const Brush*>(object);
  return nullptr;
}

// The window's pixels at the size of its surface (lock held); null without a window to show
// them.
WindowPixels* PixelsOf(HWND window) {
  SDL_Window* sdl = window ? ZdGetSdlWindow(window) : nullptr;
  if (sdl == nullptr) return nullptr;
  // Windows that are gone take their surface with them; drop what was kept for them.
  for (auto it = S().windows.begin(); it != S().windows.end();) {
    it = SDL_GetWindowFromID(it->first) == nullptr ? S().windows.erase(it) : std::next(it);
  }
  // The window surface is a plain X image unless the program asks otherwise: SDL's default on
  // X11 would make an OpenGL renderer and texture behind it, a context and an upload for what
  // is only copied into the window.
  static const bool plainSurfaces =
      SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT) == SDL_TRUE;
  (void)plainSurfaces;
  SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  if (surface == nullptr || surface->w <= 0 || surface->h <= 0) {
    S().windows.erase(SDL_GetWindowID(sdl));
    return nullptr;
  }
  WindowPixels& p = S().windows[SDL_GetWindowID(sdl)];
  // SDL makes the surface again at every size event of the window, also one that ends at the
  // same size (a window covering the display and then made full screen on it), and frees the
  // old one with its pixels: a new record may well come at the old record's address, so only
  // the same record with the same pixel buffer is the surface taken before.
  if (p.surface == surface && p.pixels == surface->pixels && p.sdl == sdl && p.width == surface->w &&
      p.height == surface->h)
    return &p;
  // A new surface: SDL made it for a new window or a new size.
  p = WindowPixels{};
  p.sdl = sdl;
  p.surface = surface;
  p.pixels = surface->pixels;
  p.width = surface->w;
  p.height = surface->h;
  const SDL_PixelFormat* f = surface->format;
  const bool rgb32 = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF &&
                     (f->Amask == 0 || f->Amask == 0xFF000000u) && surface->pitch % 4 == 0 && !SDL_MUSTLOCK(surface);
  if (rgb32) {
    p.base = static_cast<std::uint32_t*>(surface->pixels);
    p.stride = surface->pitch / 4;
    p.opaque = f->Amask;
  } else {
    p.shadow.assign(static_cast<std::size_t>(p.width) * p.height, 0);
    p.base = p.shadow.data();
    p.stride = p.width;
  }
  for (int y = 0; y < p.height; ++y) std::fill_n(p.Row(y), p.width, p.opaque);
  return &p;
}

// HALFTONE mode for the window (lock held): the stretched copies smooth.
bool Smooths(HWND window) {
  const auto it = S().stretchModes.find(window);
  return it != S().stretchModes.end() && it->second == HALFTONE;
}

// Where a window column (or row) i samples its source when smoothing: the source position of
// its centre less half a pixel, as a texture unit filtering linearly with clamped edges does,
// split into two neighbouring source pixels inside [start, start + extent) and the second's
// weight in 1/256.
struct LinearTap {
  std::int64_t first, second;
  std::uint32_t weight;
};
LinearTap TapOf(std::int64_t i, std::int64_t start, std::int64_t extent, std::int64_t destinationExtent) {
  const double at = (static_cast<double>(i) + 0.5) * static_cast<double>(extent) / static_cast<double>(destinationExtent) - 0.5;
  const double base = std::floor(at);
  auto weight = static_cast<std::uint32_t>(std::lround((at - base) * 256.0));
  std::int64_t first = static_cast<std::int64_t>(base), second = first + 1;
  if (weight >= 256) {
    first = second;
    weight = 0;
  }
  first = std::clamp<std::int64_t>(first, 0, extent - 1);
  second = std::clamp<std::int64_t>(second, 0, extent - 1);
  return {start + first, start + second, weight};
}

// Each channel of 0x00RRGGBB values a and b mixed with weight w / 256 of b.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= ((x * (256 - w) + y * w + 128) >> 8) << shift;
  }
  return out;
}

// The smoothed stretch of a source read through `at(x, y)` (0x00RRGGBB) into the window.
template <typename Read>
void PaintSmoothed(WindowPixels& p, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                   int srcWidth, int srcHeight, std::int64_t sourceWidth, std::int64_t sourceHeight, Read at) {
  // The source rectangle, cut to the source: the taps stay inside both.
  const std::int64_t left = std::max<std::int64_t>(xSrc, 0), top = std::max<std::int64_t>(ySrc, 0);
  const std::int64_t right = std::min<std::int64_t>(static_cast<std::int64_t>(xSrc) + srcWidth, sourceWidth);
  const std::int64_t bottom = std::min<std::int64_t>(static_cast<std::int64_t>(ySrc) + srcHeight, sourceHeight);
  if (right <= left || bottom <= top) return;
  std::vector<LinearTap> columns(static_cast<std::size_t>(destWidth));
  for (int i = 0; i < destWidth; ++i) {
    LinearTap t = TapOf(i, xSrc, srcWidth, destWidth);
    t.first = std::clamp(t.first, left, right - 1);
    t.second = std::clamp(t.second, left, right - 1);
    columns[static_cast<std::size_t>(i)] = t;
  }
  for (int j = 0; j < destHeight; ++j) {
    const std::int64_t dy = static_cast<std::int64_t>(yDest) + j;
    if (dy < 0 || dy >= p.height) continue;
    LinearTap r = TapOf(j, ySrc, srcHeight, destHeight);
    r.first = std::clamp(r.first, top, bottom - 1);
    r.second = std::clamp(r.second, top, bottom - 1);
    std::uint32_t* row = p.Row(dy);
    for (int i = 0; i < destWidth; ++i) {
      const std::int64_t dx = static_cast<std::int64_t>(xDest) + i;
      if (dx < 0 || dx >= p.width) continue;
      const LinearTap& c = columns[static_cast<std::size_t>(i)];
      const std::uint32_t upper = Mix(at(c.first, r.first), at(c.second, r.first), c.weight);
      const std::uint32_t lower = Mix(at(c.first, r.second), at(c.second, r.second), c.weight);
      row[dx] = Mix(upper, lower, r.weight) | p.opaque;
    }
  }
}

void Show(WindowPixels& p) {
  if (!p.shadow.empty()) {
    if (SDL_LockSurface(p.surface) != 0) return;
    SDL_ConvertPixels(p.width, p.height, SDL_PIXELFORMAT_RGB888, p.shadow.data(), p.width * 4,
                      p.surface->format->format, p.surface->pixels, p.surface->pitch);
    SDL_UnlockSurface(p.surface);
  }
  SDL_UpdateWindowSurface(p.sdl);
}

// Fills [left, right) x [top, bottom), clipped to the window; colour 0x00BBGGRR.
void Fill(WindowPixels& p, int left, int top, int right, int bottom, std::uint32_t colour) {
  const std::uint32_t argb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF) | p.opaque;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, p.width);
  bottom = std::min(bottom, p.height);
  for (int y = top; y < bottom; ++y) std::fill_n(p.Row(y) + left, std::max(right - left, 0), argb);
}

}  // namespace

bool IsBrush(HGDIOBJ object) {
  std::lock_guard guard(S().lock);
  return AsBrush(object) != nullptr;
}

HGDIOBJ SelectBrush(HDC dc, HGDIOBJ brush) {
  if (ZdWindowOfDc(dc) == nullptr) return nullptr;
  std::lock_guard guard(S().lock);
  auto it = S().selected.find(dc);
  HGDIOBJ previous = it != S().selected.end() ? it->second : &StockBrushes()[0];
  S().selected[dc] = brush;
  return previous;
}

BOOL DeleteBrush(HGDIOBJ brush) {
  std::lock_guard guard(S().lock);
  if (IsStock(brush)) return TRUE;  // stock objects are never deleted
  auto* record = static_cast<const Brush*>(brush);
  if (S().brushes.erase(record) == 0) return FALSE;
  for (auto it = S().selected.begin(); it != S().selected.end();) {
    it = it->second == brush ? S().selected.erase(it) : std::next(it);
  }
  delete record;
  return TRUE;
}

bool PaintWindowDib(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, const DibDirectPixels& dib) {
  HWND window = ZdWindowOfDc(dc);
  if (window == nullptr || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
  std::lock_guard guard(S().lock);
  WindowPixels* p = PixelsOf(window);
  if (p == nullptr) return false;
  if ((srcWidth != destWidth || srcHeight != destHeight) && Smooths(window)) {
    PaintSmoothed(*p, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, dib.Width(), dib.Height(),
                  [&](std::int64_t x, std::int64_t y) { return dib.At(dib.Row(y), x); });
    Show(*p);
    return true;
  }
  const std::int64_t firstX = std::max<std::int64_t>(0, -static_cast<std::int64_t>(xDest));
  const std::int64_t endX = std::min<std::int64_t>(destWidth, p->width - static_cast<std::int64_t>(xDest));
  // One to one across: each row is a run of the source row (clipped to it), read in one go.
  const bool unscaled = srcWidth == destWidth;
  std::int64_t runFirst = firstX, runEnd = endX;
  if (unscaled) {
    runFirst = std::max<std::int64_t>(firstX, -static_cast<std::int64_t>(xSrc));
    runEnd = std::min<std::int64_t>(endX, dib.Width() - xSrc);
  }
  // Otherwise the source column of each window column, found once for all rows (-1: none).
  std::vector<std::int64_t> columns;
  if (!unscaled) {
    columns.resize(static_cast<std::size_t>(std::max<std::int64_t>(endX - firstX, 0)));
    for (std::int64_t i = firstX; i < endX; ++i) {
      const std::int64_t sx = xSrc + i * srcWidth / destWidth;
      columns[static_cast<std::size_t>(i - firstX)] = sx >= 0 && sx < dib.Width() ? sx : -1;
    }
  }
  for (int j = 0; j < destHeight; ++j) {
    const std::int64_t dy = static_cast<std::int64_t>(yDest) + j;
    if (dy < 0 || dy >= p->height) continue;
    const std::int64_t sy = ySrc + static_cast<std::int64_t>(j) * srcHeight / destHeight;
    if (sy < 0 || sy >= dib.Height()) continue;
    const std::uint8_t* source = dib.Row(sy);
    std::uint32_t* row = p->Row(dy) + xDest;
    if (unscaled) {
      if (runEnd > runFirst) dib.ReadRun(source, xSrc + runFirst, runEnd - runFirst, row + runFirst, p->opaque);
      continue;
    }
    for (std::int64_t i = firstX; i < endX; ++i) {
      const std::int64_t sx = columns[static_cast<std::size_t>(i - firstX)];
      if (sx >= 0) row[i] = dib.At(source, sx) | p->opaque;
    }
  }
  Show(*p);
  return true;
}

bool PaintWindowRgb(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, const std::uint8_t* rgb, std::int64_t sourceWidth, std::int64_t sourceHeight) {
  HWND window = ZdWindowOfDc(dc);
  if (window == nullptr || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return false;
  std::lock_guard guard(S().lock);
  WindowPixels* p = PixelsOf(window);
  if (p == nullptr) return false;
  if ((srcWidth != destWidth || srcHeight != destHeight) && Smooths(window)) {
    PaintSmoothed(*p, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, sourceWidth, sourceHeight,
                  [&](std::int64_t x, std::int64_t y) {
                    const std::uint8_t* s = rgb + (y * sourceWidth + x) * 3;
                    return static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 | s[0];
                  });
    Show(*p);
    return true;
  }
  for (int j = 0; j < destHeight; ++j) {
    const std::int64_t dy = static_cast<std::int64_t>(yDest) + j;
    if (dy < 0 || dy >= p->height) continue;
    const std::int64_t sy = ySrc + static_cast<std::int64_t>(j) * srcHeight / destHeight;
    if (sy < 0 || sy >= sourceHeight) continue;
    std::uint32_t* row = p->Row(dy);
    for (int i = 0; i < destWidth; ++i) {
      const std::int64_t dx = static_cast<std::int64_t>(xDest) + i;
      if (dx < 0 || dx >= p->width) continue;
      const std::int64_t sx = xSrc + static_cast<std::int64_t>(i) * srcWidth / destWidth;
      if (sx < 0 || sx >= sourceWidth) continue;
      const std::uint8_t* s = rgb + (sy * sourceWidth + sx) * 3;
      row[dx] = (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[1]) << 8) | s[0] | p->opaque;
    }
  }
  Show(*p);
  return true;
}

}  // namespace zd_gdi

using namespace zd_gdi;

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= 6) return nullptr;
  return &StockBrushes()[index];
}

HBRUSH GetStockBrush(int index) { return static_cast<HBRUSH>(GetStockObject(index)); }

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* brush = new Brush{kBrushMagic, false, colour & 0xFFFFFF};
  std::lock_guard guard(S().lock);
  S().brushes.insert(brush);
  return reinterpret_cast<HBRUSH>(brush);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  HWND window = ZdWindowOfDc(dc);
  if (rect == nullptr || window == nullptr) return 0;
  std::lock_guard guard(S().lock);
  const Brush* b = AsBrush(brush);
  if (b == nullptr) return 0;
  if (b->hollow) return 1;
  const auto hook = S().fillHooks.find(window);
  if (hook != S().fillHooks.end()) return hook->second(window, *rect, b->colour) ? 1 : 0;
  WindowPixels* p = PixelsOf(window);
  if (p == nullptr) return 0;
  Fill(*p, rect->left, rect->top, rect->right, rect->bottom, b->colour);
  Show(*p);
  return 1;
}

// The interior in the selected brush, the edge in the default pen (one black pixel).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  HWND window = ZdWindowOfDc(dc);
  if (window == nullptr) return FALSE;
  std::lock_guard guard(S().lock);
  auto it = S().selected.find(dc);
  const Brush* b = AsBrush(it != S().selected.end() ? it->second : &StockBrushes()[0]);
  WindowPixels* p = PixelsOf(window);
  if (p == nullptr) return FALSE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left < 2 || bottom - top < 2) return TRUE;
  if (b != nullptr && !b->hollow) Fill(*p, left + 1, top + 1, right - 1, bottom - 1, b->colour);
  Fill(*p, left, top, right, top + 1, 0);
  Fill(*p, left, bottom - 1, right, bottom, 0);
  Fill(*p, left, top, left + 1, bottom, 0);
  Fill(*p, right - 1, top, right, bottom, 0);
  Show(*p);
  return TRUE;
}

int zd_gdi::SetWindowStretchMode(HDC dc, int mode) {
  HWND window = ZdWindowOfDc(dc);
  if (window == nullptr || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  std::lock_guard guard(S().lock);
  // Windows that are gone leave their modes behind.
  for (auto it = S().stretchModes.begin(); it != S().stretchModes.end();)
    it = ZdGetSdlWindow(it->first) == nullptr ? S().stretchModes.erase(it) : std::next(it);
  int& kept = S().stretchModes.try_emplace(window, BLACKONWHITE).first->second;
  const int previous = kept;
  kept = mode;
  return previous;
}

void ZdReleaseWindowPixels(HWND window) {
  SDL_Window* sdl = window ? ZdGetSdlWindow(window) : nullptr;
  if (sdl == nullptr) return;
  std::lock_guard guard(S().lock);
  S().windows.erase(SDL_GetWindowID(sdl));
}

void ZdSetWindowFillHook(HWND window, ZdWindowFillHook hook) {
  if (window == nullptr) return;
  std::lock_guard guard(S().lock);
  if (hook == nullptr) {
    S().fillHooks.erase(window);
  } else {
    S().fillHooks[window] = hook;
  }
}
