// What the X server shows in a window: its client area read back with XGetImage, so graphics
// tests check the pixels a player would see, not the buffers that should have produced them.
// Link X11 (zd_test(... LIBS X11)).
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/user32/User32.h"

namespace zd_test {

struct WindowPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, top row first; empty when unreadable
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline WindowPixels ReadWindowPixels(HWND window) {
  WindowPixels out;
  SDL_Window* sdl = ZdGetSdlWindow(window);
  if (sdl == nullptr) return out;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return out;
  // SDL's own connection: everything it sent is in the server once it has synced.
  Display* display = info.info.x11.display;
  XSync(display, False);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return out;
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.width = attributes.width;
  out.height = attributes.height;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  // The usual 24-bit TrueColor visual keeps each pixel as a little-endian 32-bit word with red
  // in bits 16-23: its rows are copied as they stand. XGetPixel, a function call per pixel,
  // reads any other layout (the tests read whole windows, often many times a case).
  const bool plain_words = std::endian::native == std::endian::little && image->bits_per_pixel == 32 &&
                           image->byte_order == LSBFirst &&
                           image->red_mask == 0xFF0000 && image->green_mask == 0x00FF00 &&
                           image->blue_mask == 0x0000FF;
  for (int y = 0; y < out.height; ++y) {
    std::uint32_t* row = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
    if (plain_words) {
      std::memcpy(row, image->data + static_cast<std::size_t>(y) * image->bytes_per_line,
                  static_cast<std::size_t>(out.width) * 4);
      for (int x = 0; x < out.width; ++x) row[x] &= 0xFFFFFF;
      continue;
    }
    for (int x = 0; x < out.width; ++x) {
      row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return out;
}

}  // namespace zd_test
