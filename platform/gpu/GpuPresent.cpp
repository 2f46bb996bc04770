#include "platform/gpu/GpuPresent.h"

#include <algorithm>
#include <map>
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/gpu/GpuWindowSurface.h"

namespace zd_gpu {

namespace {

struct FillOwner {
  void* owner;
  WindowFill fill;
};

std::map<HWND, FillOwner>& FillOwners() {
  static std::map<HWND, FillOwner> owners;
  return owners;
}

bool DispatchFill(HWND window, const RECT& rect, COLORREF colour) {
  const auto found = FillOwners().find(window);
  return found != FillOwners().end() && found->second.fill(found->second.owner, rect, colour);
}

// What each window shows, kept so that a present of a part of it keeps the rest. A whole
// buffer put straight into the window's surface leaves the image behind (`inSurface`): the
// surface holds the picture, and the image is taken back from it only when a part present or a
// fill needs the rest of what is shown.
struct Shown {
  std::unique_ptr<GlTexture> image;
  bool inSurface = false;
  int interval = -1;  // the swap interval last set for the window
};

std::map<SDL_Window*, Shown>& ShownWindows() {
  static std::map<SDL_Window*, Shown> windows;
  return windows;
}

void Blit(GLuint read, GLuint draw, const RECT& from, const RECT& to, bool linear = false) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                    GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
}

GlTexture* ShownImage(SDL_Window* window, int width, int height) {
  Shown& shown = ShownWindows()[window];
  std::unique_ptr<GlTexture>& image = shown.image;
  const bool fresh =
      image == nullptr || image->width != static_cast<UINT>(width) || image->height != static_cast<UINT>(height);
  if (fresh)
    image = std::make_unique<GlTexture>(static_cast<UINT>(width), static_cast<UINT>(height), 1,
                                        GlFormat{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4});
  // The window's surface is the drawable's size whenever it holds the picture (the put
  // checked it), so a window of another size starts black, as a new image always did.
  const bool taken = shown.inSurface && TakeWindowSurfaceInto(window, *image);
  shown.inSurface = false;
  if (fresh && !taken) {
    glBindFramebuffer(GL_FRAMEBUFFER, image->Framebuffer());
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  return image.get();
}

// Shows the window's picture: on a software GL straight into the window's surface, otherwise
// turned over into the window's framebuffer. The swap interval is set only when it changes or
// the context came from another drawable. With `stay` the context stays current on the window
// (a switch of drawable costs a software GL a whole frame's reallocation); otherwise it goes
// back to the hidden window.
void ShowImage(SDL_Window* window, GlTexture& image, int width, int height, int interval, bool switched,
               bool stay) {
  if (PutBufferInWindowSurface(window, image, width, height)) {
    if (!stay) MakeHiddenCurrent();
    return;
  }
  Shown& shown = ShownWindows()[window];
  const int wanted = interval > 0 ? 1 : 0;
  if (switched || !stay || shown.interval != wanted) {
    SDL_GL_SetSwapInterval(wanted);
    shown.interval = stay ? wanted : -1;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.Framebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, static_cast<GLint>(image.width), static_cast<GLint>(image.height), 0, height, width, 0,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  SDL_GL_SwapWindow(window);
  if (!stay) MakeHiddenCurrent();
}

}  // namespace

bool PresentWholeBuffer(SDL_Window* window, GlTexture& buffer, int interval) {
  const bool switched = SDL_GL_GetCurrentWindow() != window;
  if (!MakeCurrentOn(window)) return false;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  ShowImage(window, buffer, width, height, interval, switched, true);
  return true;
}

bool PresentBufferRect(SDL_Window* window, const std::shared_ptr<GlTexture>& buffer, const RECT* source,
                       const RECT* destination, int interval, bool linear) {
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  if (width <= 0 || height <= 0 || buffer == nullptr) return false;
  const RECT from = source != nullptr ? *source
                                      : RECT{0, 0, static_cast<LONG>(buffer->width), static_cast<LONG>(buffer->height)};
  const RECT to = destination != nullptr ? *destination : RECT{0, 0, width, height};
  // The context stays on the window, as for a whole-buffer present: going back to the hidden
  // window every frame made the software GL reallocate the window's buffers twice a frame.
  const bool switched = SDL_GL_GetCurrentWindow() != window;
  // The whole buffer at its own size over the whole window: the image would be a copy of the
  // buffer pixel for pixel (a linear blit at one size samples each pixel's centre), so the
  // buffer goes to the window's surface itself and the image is left for later.
  const LONG w = width, h = height;
  if (from.left == 0 && from.top == 0 && from.right == w && from.bottom == h && to.left == 0 && to.top == 0 &&
      to.right == w && to.bottom == h && buffer->width == static_cast<UINT>(width) &&
      buffer->height == static_cast<UINT>(height)) {
    if (!MakeCurrentOn(window)) return false;
    if (PutBufferInWindowSurface(window, *buffer, width, height)) {
      ShownWindows()[window].inSurface = true;
      return true;
    }
  }
  const GLuint read = buffer->Framebuffer();
  GlTexture* image = ShownImage(window, width, height);
  Blit(read, image->Framebuffer(), from, to, linear);
  if (!MakeCurrentOn(window)) return false;
  ShowImage(window, *image, width, height, interval, switched, true);
  return true;
}

void FillTextureRect(GlTexture& texture, const RECT& rect, COLORREF colour) {
  const LONG left = std::max<LONG>(rect.left, 0), top = std::max<LONG>(rect.top, 0);
  const LONG right = std::min<LONG>(rect.right, static_cast<LONG>(texture.width));
  const LONG bottom = std::min<LONG>(rect.bottom, static_cast<LONG>(texture.height));
  if (right <= left || bottom <= top) return;
  glBindFramebuffer(GL_FRAMEBUFFER, texture.Framebuffer());
  glEnable(GL_SCISSOR_TEST);
  glScissor(left, top, right - left, bottom - top);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ForgetDrawState();
}

bool FillShownWindow(SDL_Window* window, const RECT& rect, COLORREF colour) {
  if (!OnOwnerThread()) return false;
  int width = 0, height = 0;
  SDL_GL_GetDrawableSize(window, &width, &height);
  if (width <= 0 || height <= 0) return false;
  GlTexture* image = ShownImage(window, width, height);
  FillTextureRect(*image, rect, colour);
  if (SDL_GL_MakeCurrent(window, GetCore().context) != 0) return false;
  ShowImage(window, *image, width, height, 0, true, false);
  return true;
}

void ForgetShownWindow(SDL_Window* window) {
  if (OnOwnerThread()) ShownWindows().erase(window);
}

void AttachWindowFill(HWND window, void* owner, WindowFill fill) {
  FillOwners()[window] = {owner, fill};
  ZdSetWindowFillHook(window, &DispatchFill);
}

void DetachWindowFill(HWND window, void* owner) {
  const auto found = FillOwners().find(window);
  if (found == FillOwners().end() || found->second.owner != owner) return;
  FillOwners().erase(found);
  ZdSetWindowFillHook(window, nullptr);
}

}  // namespace zd_gpu
