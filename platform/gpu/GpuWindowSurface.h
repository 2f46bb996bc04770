// Inside platform/gpu: a present without the window's GL framebuffer, for a software GL. There
// every pass over the window's pixels is drawn by the CPU: turning the buffer over into the
// window's framebuffer costs a whole textured draw, where reading the buffer back (row 0 on
// top, as the window's X image keeps it) and putting it into the window is a plain copy.
#pragma once

#include "platform/gpu/GpuCore.h"

namespace zd_gpu {

// Shows the whole buffer in the window through the window's SDL surface when the GL is a
// software one, the buffer is the drawable's size in an 8-bit RGBA format (sized or not) and the surface is
// 32-bit RGB. False (nothing done) otherwise: the caller draws into the window's framebuffer.
bool PutBufferInWindowSurface(SDL_Window* window, GlTexture& buffer, int width, int height);
// Copies what the window's surface last showed (put there by PutBufferInWindowSurface) into
// `image`, row for row; false (nothing done) when the surface is not the image's size and layout.
bool TakeWindowSurfaceInto(SDL_Window* window, GlTexture& image);

}  // namespace zd_gpu
