// Inside platform/gpu: showing a buffer in a window, shared by the DXGI swap chains and the
// Direct3D 9 device. Buffers keep row 0 on top; the window's GL framebuffer counts rows from
// the bottom, so every copy to it is turned over. A window whose pixels a buffer owns takes
// GDI fills through the owner (platform/gdi's fill hook).
#pragma once

#include <memory>

#include "platform/gpu/GpuCore.h"

namespace zd_gpu {

// The whole buffer stretched over the whole drawable, shown with the swap interval
// (0 immediate, else wait for the blank). False when the window's context cannot be made current.
bool PresentWholeBuffer(SDL_Window* window, GlTexture& buffer, int interval);
// A rectangle of the buffer (null: all of it) into a rectangle of the window's client area
// (null: all of it); the rest of the window keeps what it showed. Nearest sampling when the
// sizes differ, or linear with `linear`.
bool PresentBufferRect(SDL_Window* window, const std::shared_ptr<GlTexture>& buffer, const RECT* source,
                       const RECT* destination, int interval, bool linear = false);
// A GDI fill (COLORREF: red in the low byte) of a rectangle of the texture, clipped to it.
void FillTextureRect(GlTexture& texture, const RECT& rect, COLORREF colour);
// A solid fill of a client rectangle of what the window shows, shown at once.
bool FillShownWindow(SDL_Window* window, const RECT& rect, COLORREF colour);
// Forgets the window's picture (its window is going).
void ForgetShownWindow(SDL_Window* window);

// The owner of a window's GDI fills; attaching again replaces, detaching checks the owner.
using WindowFill = bool (*)(void* owner, const RECT& rect, COLORREF colour);
void AttachWindowFill(HWND window, void* owner, WindowFill fill);
void DetachWindowFill(HWND window, void* owner);

}  // namespace zd_gpu
