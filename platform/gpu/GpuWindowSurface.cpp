#include "platform/gpu/GpuWindowSurface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zd_gpu {

namespace {

// A GL that rasterises on the CPU (Mesa's llvmpipe, softpipe, swrast): its framebuffer reads
// are memory copies, its draws are not.
bool SoftwareGl() {
  static const bool software = [] {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer == nullptr) return false;
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
      if (std::strstr(renderer, name) != nullptr) return true;
    return false;
  }();
  return software;
}

// The window's surface as a plain X image: SDL's default on X11 would put a GL renderer (a
// second context, current on the window) behind it. Set at default priority, as GDI sets it.
bool PlainWindowSurfaces() {
  static const bool plain = [] {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    return !SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_FALSE);
  }();
  return plain;
}

void SwapRowPlain(std::uint32_t* row, int from, int width) {
  for (int x = from; x < width; ++x) {
    const std::uint32_t p = row[x];
    row[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Eight pixels a byte shuffle. The plain loop is not vectorised at the build's optimisation,
// and its SSE2 form pays the switch from the wide registers that the C library's copy just
// used: either takes five times as long.
__attribute__((target("avx2"))) void SwapRedAndBlueAvx2(std::uint32_t* pixels, int width, int height,
                                                        int rowWords) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                         7, 10, 9, 8, 11, 14, 13, 12, 15);
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * rowWords;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      auto* at = reinterpret_cast<__m256i*>(row + x);
      _mm256_storeu_si256(at, _mm256_shuffle_epi8(_mm256_loadu_si256(at), order));
    }
    SwapRowPlain(row, x, width);
  }
}
#endif

}  // namespace

void SwapRedAndBlue(std::uint32_t* pixels, int width, int height, int rowWords) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = __builtin_cpu_supports("avx2");
  if (wide) {
    SwapRedAndBlueAvx2(pixels, width, height, rowWords);
    return;
  }
#endif
  for (int y = 0; y < height; ++y) SwapRowPlain(pixels + static_cast<std::ptrdiff_t>(y) * rowWords, 0, width);
}

bool PutBufferInWindowSurface(SDL_Window* window, GlTexture& buffer, int width, int height) {
  if (buffer.gl.internal != GL_RGBA8 || buffer.width != static_cast<UINT>(width) ||
      buffer.height != static_cast<UINT>(height) || !SoftwareGl() || !PlainWindowSurfaces())
    return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->w != width || surface->h != height || SDL_MUSTLOCK(surface)) return false;
  const SDL_PixelFormat* f = surface->format;
  if (f->BytesPerPixel != 4 || f->Rmask != 0xFF0000 || f->Gmask != 0xFF00 || f->Bmask != 0xFF || f->Amask != 0 ||
      surface->pitch % 4 != 0)
    return false;
  // The surface keeps 0xAARRGGBB words (its top byte unused). The software GL keeps an RGBA8
  // buffer in red, green, blue, alpha byte order whatever order it was made from, and copies
  // its rows as they are only when asked for that order: a read as 0xAARRGGBB converts every
  // pixel, the costliest part of an idle frame's present. So the read takes the GL's order
  // and red and blue change places here, eight pixels a step where the processor allows.
  // The pack state is put back as the device's other reads left it.
  GLint packBuffer = 0, rowLength = 0, alignment = 4, skipRows = 0, skipPixels = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
  glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer.Framebuffer());
  if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ROW_LENGTH, surface->pitch / 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, surface->pixels);
  SwapRedAndBlue(static_cast<std::uint32_t*>(surface->pixels), width, height, surface->pitch / 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
  glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  return SDL_UpdateWindowSurface(window) == 0;
}

}  // namespace zd_gpu
