#include "platform/gpu/GpuWindowSurface.h"

#include <cstring>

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

}  // namespace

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
  // Read as 0xAARRGGBB words, the surface's layout (its top byte unused); the pack state is
  // put back as the device's other reads left it.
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
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, surface->pixels);
  glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
  glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
  return SDL_UpdateWindowSurface(window) == 0;
}

}  // namespace zd_gpu
