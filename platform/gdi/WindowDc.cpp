// Window pixels and brushes. A window painted through GDI gets a software SDL renderer and a
// streaming texture of its client size; every painting call changes the window's pixel buffer
// and shows it at once. Only one owner may draw a window's pixels: a layer that takes the
// window over (a GPU context) first lets go of GDI's with ZdReleaseWindowPixels.
#include "platform/gdi/WindowDc.h"

#include <SDL2/SDL.h>

#include <algorithm>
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
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first
};

struct State {
  std::mutex lock;
  std::set<const Brush*> brushes;
  std::map<Uint32, WindowPixels> windows;  // by SDL window id (never reused)
  std::map<HDC, HGDIOBJ> selected;         // the brush selected into a window context
  std::map<HWND, ZdWindowFillHook> fillHooks;  // windows another layer paints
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

// The window's pixels at its current size (lock held); null without a window to show them.
WindowPixels* PixelsOf(HWND window) {
  SDL_Window* sdl = window ? ZdGetSdlWindow(window) : nullptr;
  if (sdl == nullptr) return nullptr;
  // Windows that are gone take their renderer with them; drop what was kept for them.
  for (auto it = S().windows.begin(); it != S().windows.end();) {
    it = SDL_GetWindowFromID(it->first) == nullptr ? S().windows.erase(it) : std::next(it);
  }
  WindowPixels& p = S().windows[SDL_GetWindowID(sdl)];
  if (p.renderer == nullptr || SDL_GetRenderer(sdl) != p.renderer) {
    p = WindowPixels{};
    p.renderer = SDL_GetRenderer(sdl);
    if (p.renderer == nullptr) p.renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
    if (p.renderer == nullptr) {
      S().windows.erase(SDL_GetWindowID(sdl));
      return nullptr;
    }
  }
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl, &w, &h);
  if (w <= 0 || h <= 0) return nullptr;
  if (w != p.width || h != p.height || p.texture == nullptr) {
    std::vector<std::uint32_t> resized(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < std::min(h, p.height); ++y) {
      std::copy_n(p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width, std::min(w, p.width),
                  resized.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    if (p.texture) SDL_DestroyTexture(p.texture);
    p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (p.texture == nullptr) return nullptr;
    p.pixels.swap(resized);
    p.width = w;
    p.height = h;
  }
  return &p;
}

void Show(WindowPixels& p) {
  SDL_UpdateTexture(p.texture, nullptr, p.pixels.data(), p.width * 4);
  SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
  SDL_RenderPresent(p.renderer);
}

// Fills [left, right) x [top, bottom), clipped to the window; colour 0x00BBGGRR.
void Fill(WindowPixels& p, int left, int top, int right, int bottom, std::uint32_t colour) {
  const std::uint32_t argb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, p.width);
  bottom = std::min(bottom, p.height);
  for (int y = top; y < bottom; ++y) {
    std::fill_n(p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width + left, std::max(right - left, 0), argb);
  }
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
  // The source column of each window column, found once for all rows (-1: none).
  const std::int64_t firstX = std::max<std::int64_t>(0, -static_cast<std::int64_t>(xDest));
  const std::int64_t endX = std::min<std::int64_t>(destWidth, p->width - static_cast<std::int64_t>(xDest));
  std::vector<std::int64_t> columns(static_cast<std::size_t>(std::max<std::int64_t>(endX - firstX, 0)));
  for (std::int64_t i = firstX; i < endX; ++i) {
    const std::int64_t sx = xSrc + i * srcWidth / destWidth;
    columns[static_cast<std::size_t>(i - firstX)] = sx >= 0 && sx < dib.Width() ? sx : -1;
  }
  for (int j = 0; j < destHeight; ++j) {
    const std::int64_t dy = static_cast<std::int64_t>(yDest) + j;
    if (dy < 0 || dy >= p->height) continue;
    const std::int64_t sy = ySrc + static_cast<std::int64_t>(j) * srcHeight / destHeight;
    if (sy < 0 || sy >= dib.Height()) continue;
    const std::uint8_t* source = dib.Row(sy);
    std::uint32_t* row = p->pixels.data() + dy * p->width;
    for (std::int64_t i = firstX; i < endX; ++i) {
      const std::int64_t sx = columns[static_cast<std::size_t>(i - firstX)];
      if (sx >= 0) row[xDest + i] = dib.At(source, sx);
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
  for (int j = 0; j < destHeight; ++j) {
    const std::int64_t dy = static_cast<std::int64_t>(yDest) + j;
    if (dy < 0 || dy >= p->height) continue;
    const std::int64_t sy = ySrc + static_cast<std::int64_t>(j) * srcHeight / destHeight;
    if (sy < 0 || sy >= sourceHeight) continue;
    std::uint32_t* row = p->pixels.data() + dy * p->width;
    for (int i = 0; i < destWidth; ++i) {
      const std::int64_t dx = static_cast<std::int64_t>(xDest) + i;
      if (dx < 0 || dx >= p->width) continue;
      const std::int64_t sx = xSrc + static_cast<std::int64_t>(i) * srcWidth / destWidth;
      if (sx < 0 || sx >= sourceWidth) continue;
      const std::uint8_t* s = rgb + (sy * sourceWidth + sx) * 3;
      row[dx] = (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[1]) << 8) | s[0];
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

void ZdReleaseWindowPixels(HWND window) {
  SDL_Window* sdl = window ? ZdGetSdlWindow(window) : nullptr;
  if (sdl == nullptr) return;
  std::lock_guard guard(S().lock);
  auto it = S().windows.find(SDL_GetWindowID(sdl));
  if (it == S().windows.end()) return;
  if (it->second.renderer != nullptr && SDL_GetRenderer(sdl) == it->second.renderer) {
    SDL_DestroyRenderer(it->second.renderer);
  }
  S().windows.erase(it);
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
