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

// The window's surface when it is a plain 32-bit X image of the given size (0xXXRRGGBB words,
// row 0 on top, whole words a row), else null.
SDL_Surface* PlainSurfaceOf(SDL_Window* window, int width, int height) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr || surface->w != width || surface->h != height || SDL_MUSTLOCK(surface)) return nullptr;
  const SDL_PixelFormat* f = surface->format;
  if (f->BytesPerPixel != 4 || f->Rmask != 0xFF0000 || f->Gmask != 0xFF00 || f->Bmask != 0xFF || f->Amask != 0 ||
      surface->pitch % 4 != 0)
    return nullptr;
  return surface;
}

}  // namespace

bool PutBufferInWindowSurface(SDL_Window* window, GlTexture& buffer, int width, int height) {
  // Eight bits a channel, sized or not (the Direct3D 9 screens keep GL's unsized RGBA).
  const bool rgba8 = (buffer.gl.internal == GL_RGBA8 || buffer.gl.internal == GL_RGBA) &&
                     buffer.gl.type == GL_UNSIGNED_BYTE && buffer.gl.bytesPerPixel == 4;
  if (!rgba8 || buffer.width != static_cast<UINT>(width) ||
      buffer.height != static_cast<UINT>(height) || !SoftwareGl() || !PlainWindowSurfaces())
    return false;
  SDL_Surface* surface = PlainSurfaceOf(window, width, height);
  if (surface == nullptr) return false;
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

bool TakeWindowSurfaceInto(SDL_Window* window, GlTexture& image) {
  if (image.gl.internal != GL_RGBA8 || image.gl.format != GL_BGRA || image.gl.type != GL_UNSIGNED_BYTE ||
      !SoftwareGl() || !PlainWindowSurfaces())
    return false;
  const SDL_Surface* surface = PlainSurfaceOf(window, static_cast<int>(image.width), static_cast<int>(image.height));
  if (surface == nullptr) return false;
  // The words the put read (0xAARRGGBB) are the image's bytes B, G, R, A; the unpack buffer
  // is left as the device's uploads keep it (none bound).
  GLint unpackBuffer = 0, alignment = 4;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  const bool done = image.Upload(0, 0, 0, image.width, image.height, surface->pixels, static_cast<UINT>(surface->pitch));
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
  ForgetDrawState();
  return done;
}

}  // namespace zd_gpu
