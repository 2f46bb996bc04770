// DXGI over SDL: one adapter (the GL renderer) whose outputs are SDL's displays, the
// factory, and swap chains whose buffer is a texture copied to the window at Present.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/d3d11/D3D11Modules.h"
#include "platform/gdi/Gdi.h"
#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuCore.h"
#include "platform/gpu/GpuPresent.h"
#include "platform/user32/User32.h"

namespace zd_gpu {

namespace {

// Cuts the text to fit: at most `units` - 1 UTF-16 units are copied and the terminator follows, so
// a 32-unit field holds 31 and a zero. `units` must be at least 1, since the subtraction is
// unsigned.
void CopyName(WCHAR* target, std::size_t units, const std::string& text) {
  const std::u16string wide = ZdUtf8ToUtf16(text);
  const std::size_t count = std::min(wide.size(), units - 1);
  std::memcpy(target, wide.data(), count * sizeof(WCHAR));
  target[count] = 0;
}

// Holds nothing but SDL's display index. The bounds are asked of SDL at each GetDesc, so a display
// that has gone is reported there as a removed device.
class Output : public Object<IDXGIOutput> {
 public:
  explicit Output(int display) : display_(display) {}
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = {};
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display_, &bounds) != 0) return DXGI_ERROR_DEVICE_REMOVED;
    // SDL counts displays from 0 and these names from 1: display 0 is "\\.\DISPLAY1".
    CopyName(desc->DeviceName, 32, "\\\\.\\DISPLAY" + std::to_string(display_ + 1));
    // Right and bottom lie one past the last pixel: a display 1920 wide at x = 1920 gives left
    // 1920 and right 3840.
    desc->DesktopCoordinates = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    desc->AttachedToDesktop = TRUE;
    return S_OK;
  }
  HRESULT WaitForVBlank() override {
    // The vertical blank is the swap interval's business here; the wait returns at once.
    return S_OK;
  }

 private:
  int display_;
};

class Adapter : public Object<IDXGIAdapter4> {
 public:
  HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override {
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    const int displays = SDL_GetNumVideoDisplays();
    // The sign is tested before the cast, or SDL's negative error value would become a huge count
    // and let every index through. With two displays, 0 and 1 succeed and 2 ends the caller's
    // enumeration.
    if (displays < 0 || index >= static_cast<UINT>(displays)) return DXGI_ERROR_NOT_FOUND;
    *output = new Output(static_cast<int>(index));
    return S_OK;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = {};
    CopyName(desc->Description, 128, "OpenGL 3.3 core");
    // A fixed figure, 256 MiB (268,435,456 bytes), not measured from the GL.
    desc->DedicatedVideoMemory = std::size_t{256} << 20;
    return S_OK;
  }

 protected:
  bool Answers(REFIID id) const override {
    for (const IID* known : {&IID_ComUnknown, &IID_IDXGIAdapter, &IID_IDXGIAdapter1, &IID_IDXGIAdapter2,
                             &IID_IDXGIAdapter3, &IID_IDXGIAdapter4})
      if (ZdSameIid(id, *known)) return true;
    return false;
  }
};

// Takes over the caller's reference to the buffer (there is no AddRef here) and drops it in the
// destructor; the window is only borrowed. While it lives, the chain holds the GL context and is
// registered as the owner of GDI fills for its window.
class SwapChain : public Object<IDXGISwapChain1> {
 public:
  SwapChain(const DXGI_SWAP_CHAIN_DESC& desc, SDL_Window* window, Texture2D* buffer)
      : desc_(desc), window_(window), buffer_(buffer) {
    AcquireContext();
    // The lambda captures nothing, so the chain travels as the owner pointer. The same pointer is
    // the key that DetachWindowFill compares.
    AttachWindowFill(desc.OutputWindow, this, [](void* chain, const RECT& rect, COLORREF colour) {
      return static_cast<SwapChain*>(chain)->Fill(rect, colour);
    });
  }
  ~SwapChain() override {
    // Detached first, so that no fill reaches a chain half destroyed. If a later chain has
    // attached to the same window, the owner differs and its hook stays.
    DetachWindowFill(desc_.OutputWindow, this);
    buffer_->Release();
    // The window may go away after its chain: the context leaves it first.
    if (OnOwnerThread() && SDL_GL_GetCurrentWindow() == window_) MakeHiddenCurrent();
    // Last, because letting go of the buffer and leaving the window may both still need the
    // context.
    ReleaseContext();
  }
  // A GDI fill: a scissored clear of the buffer (row 0 on top, as the window's), shown at once
  // so the window's own repaint still paints before the graphics start.
  bool Fill(const RECT& rect, COLORREF colour) {
    if (!OnOwnerThread()) return false;
    SettleBeforeWrite(*buffer_, false);
    FillTextureRect(*buffer_, rect, colour);
    // Interval 0 keeps a fill from waiting for the vertical blank. A rectangle wholly outside the
    // buffer clears nothing, but the buffer is still presented.
    return Present(0, 0) == S_OK;
  }
  // Any interval above 0 ends up as 1 in ShowImage, so 2 to 4 wait no longer than 1 does. The
  // flags are ignored.
  HRESULT Present(UINT syncInterval, UINT) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    // A buffer still owed its copy shows the pixels it owes, read from where they are.
    return PresentWholeBuffer(window_, ShownPixels(*buffer_), static_cast<int>(syncInterval)) ? S_OK
                                                                                                : DXGI_ERROR_DEVICE_REMOVED;
  }
  HRESULT GetBuffer(UINT index, REFIID id, void** surface) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (surface == nullptr) return E_INVALIDARG;
    *surface = nullptr;
    // There is one texture whatever BufferCount says, so only index 0 exists.
    if (index != 0) return DXGI_ERROR_INVALID_CALL;
    return buffer_->QueryInterface(id, surface);
  }
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    // Only the flag that GetDesc reports changes; the window's own mode is not touched here.
    desc_.Windowed = fullscreen ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT) override {
    if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
    if (width == 0 || height == 0) {
      // Zero takes the window's client size, as DXGI does.
      int w = 0, h = 0;
      SDL_GL_GetDrawableSize(window_, &w, &h);
      // Each zero is replaced by itself: 0 x 600 on a drawable of 800 x 500 gives 800 x 600. The
      // floor of 1 keeps an empty drawable from asking for a texture without pixels.
      width = width == 0 ? static_cast<UINT>(std::max(w, 1)) : width;
      height = height == 0 ? static_cast<UINT>(std::max(h, 1)) : height;
    }
    // Checked before anything is changed, so a refused call leaves the buffer and the description
    // as they were. DXGI_FORMAT_UNKNOWN keeps the present format.
    if (format != DXGI_FORMAT_UNKNOWN && format != desc_.BufferDesc.Format) return DXGI_ERROR_INVALID_CALL;
    SettleBeforeWrite(*buffer_, true);
    // Resized in place: `buffer_` stays the same object, so a pointer got earlier from GetBuffer
    // still names the chain's buffer.
    buffer_->Resize(width, height);
    desc_.BufferCount = count != 0 ? count : desc_.BufferCount;
    desc_.BufferDesc.Width = width;
    desc_.BufferDesc.Height = height;
    return S_OK;
  }
  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    if (output == nullptr) return E_INVALIDARG;
    const int display = SDL_GetWindowDisplayIndex(window_);
    *output = display >= 0 ? new Output(display) : nullptr;
    return display >= 0 ? S_OK : DXGI_ERROR_NOT_FOUND;
  }

 private:
  DXGI_SWAP_CHAIN_DESC desc_;
  SDL_Window* window_;
  Texture2D* buffer_;
};

// `desc` is a copy: sizes filled in below reach the chain's GetDesc but not the caller's
// structure. Every refusal comes before the window's pixels are taken from GDI, so a failed call
// leaves the window to it. `device` is only tested for null.
HRESULT MakeSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC desc, IDXGISwapChain** out) {
  if (!OnOwnerThread()) return DXGI_ERROR_ACCESS_DENIED;
  if (device == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  SDL_Window* window = ZdGetSdlWindow(desc.OutputWindow);
  // SDL can make a GL context current only on a window created with the OpenGL flag.
  if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return DXGI_ERROR_INVALID_CALL;
  if (desc.SampleDesc.Count > 1) return DXGI_ERROR_UNSUPPORTED;
  GlFormat format;
  if (!GlFormatOf(desc.BufferDesc.Format, &format)) return DXGI_ERROR_UNSUPPORTED;
  // Unlike in ResizeBuffers, one zero replaces both sizes: 0 x 600 becomes the whole drawable.
  if (desc.BufferDesc.Width == 0 || desc.BufferDesc.Height == 0) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    desc.BufferDesc.Width = static_cast<UINT>(std::max(w, 1));
    desc.BufferDesc.Height = static_cast<UINT>(std::max(h, 1));
  }
  // The window's pixels are ours from now on: GDI lets go of its renderer.
  ZdReleaseWindowPixels(desc.OutputWindow);
  D3D11_TEXTURE2D_DESC texture{};
  texture.Width = desc.BufferDesc.Width;
  texture.Height = desc.BufferDesc.Height;
  texture.MipLevels = texture.ArraySize = 1;
  texture.Format = desc.BufferDesc.Format;
  texture.SampleDesc = {1, 0};
  texture.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  *out = new SwapChain(desc, window, new Texture2D(texture, format));
  return S_OK;
}

class Factory : public Object<IDXGIFactory2> {
 public:
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = index == 0 ? new Adapter() : nullptr;
    return index == 0 ? S_OK : DXGI_ERROR_NOT_FOUND;
  }
  HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
    if (adapter == nullptr) return E_INVALIDARG;
    *adapter = index == 0 ? new Adapter() : nullptr;
    return index == 0 ? S_OK : DXGI_ERROR_NOT_FOUND;
  }
  HRESULT MakeWindowAssociation(HWND, UINT) override { return S_OK; }
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override {
    if (desc == nullptr) return E_INVALIDARG;
    return MakeSwapChain(device, *desc, swapChain);
  }
  HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc, IDXGIOutput*,
                                 IDXGISwapChain1** swapChain) override {
    if (desc == nullptr || swapChain == nullptr) return E_INVALIDARG;
    const DXGI_SWAP_CHAIN_DESC plain = ZdSwapChainDescOf(*desc, window, fullscreenDesc);
    IDXGISwapChain* made = nullptr;
    const HRESULT result = MakeSwapChain(device, plain, &made);
    *swapChain = static_cast<IDXGISwapChain1*>(made);
    return result;
  }

 protected:
  bool Answers(REFIID id) const override {
    for (const IID* known : {&IID_ComUnknown, &IID_IDXGIFactory, &IID_IDXGIFactory1, &IID_IDXGIFactory2})
      if (ZdSameIid(id, *known)) return true;
    return false;
  }
};

HRESULT CreateFactory1(REFIID id, void** factory) { return ZdGpuCreateFactory(id, factory); }
HRESULT CreateFactory2(UINT, REFIID id, void** factory) { return ZdGpuCreateFactory(id, factory); }
BOOL Available() { return ZdGpuAvailable() ? TRUE : FALSE; }
void Unloaded() { DropIdleContext(); }

}  // namespace

}  // namespace zd_gpu

HRESULT ZdGpuCreateFactory(REFIID id, void** factory) {
  if (factory == nullptr) return E_INVALIDARG;
  auto* made = new zd_gpu::Factory();
  const HRESULT result = made->QueryInterface(id, factory);
  // Drops the reference held since creation. After a successful query the caller's is the only one
  // left; after a refused one this destroys the factory.
  made->Release();
  return result;
}

void ZdGpuRegisterD3D11Modules() {
  ZdD3D11Provider provider{};
  provider.Available = &zd_gpu::Available;
  provider.Unloaded = &zd_gpu::Unloaded;
  provider.CreateDevice = &ZdGpuCreateDevice;
  provider.CreateFactory = &ZdGpuCreateFactory;
  provider.CreateFactory1 = &zd_gpu::CreateFactory1;
  provider.CreateFactory2 = &zd_gpu::CreateFactory2;
  ZdD3D11RegisterModules(provider);
}
