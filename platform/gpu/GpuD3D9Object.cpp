// The IDirect3D9(Ex) object: one adapter per display (the GL renderer on each, with the same
// caps), each with its display's monitor and modes, format checks against the context, no
// multisampling, and the device creation; and the registration of "d3d9.dll".
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/d3d9/D3D9Modules.h"
#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuD3D9.h"
#include "platform/user32/User32.h"

namespace zd_gpu {

namespace {

// The displays' monitors in the system's order: adapter n shows on the n-th (at least one, the
// headless desktop's).
std::vector<HMONITOR> Monitors() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, RECT*, LPARAM list) {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

UINT AdapterCount() {
  const std::size_t count = Monitors().size();
  return count > 0 ? static_cast<UINT>(count) : 1;
}

bool ValidAdapter(UINT adapter) { return adapter < AdapterCount(); }

// The SDL display whose modes an adapter lists: its own, or the first for a display SDL does
// not know (a test's split of one screen).
int SdlDisplayOfAdapter(UINT adapter) {
  const int displays = SDL_GetNumVideoDisplays();
  return static_cast<int>(adapter) < displays ? static_cast<int>(adapter) : 0;
}

// The bits per pixel of an SDL mode as Direct3D 9 names the format.
D3DFORMAT FormatOfMode(const SDL_DisplayMode& mode) {
  const int bits = SDL_BITSPERPIXEL(mode.format);
  if (bits == 16) return SDL_PIXELTYPE(mode.format) == SDL_PIXELTYPE_PACKED16 &&
                                 SDL_PIXELLAYOUT(mode.format) == SDL_PACKEDLAYOUT_565
                             ? D3DFMT_R5G6B5
                             : D3DFMT_X1R5G5B5;
  return D3DFMT_X8R8G8B8;
}

// Whether the context decodes S3TC blocks (asked once, on the context).
bool HasS3tc() {
  static int known = -1;
  if (known < 0 && AcquireContext()) {
    known = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") ? 1 : 0;
    ReleaseContext();
  }
  return known == 1;
}

class Direct3D9 : public Object<IDirect3D9Ex> {
 public:
  // The object keeps the context while it lives: its queries and the device made next use the
  // one context instead of making and dropping one each (a software GL takes tens of ms a time).
  explicit Direct3D9(bool ex) : ex_(ex), holdsContext_(AcquireContext()) {}
  ~Direct3D9() override {
    if (holdsContext_) ReleaseContext();
  }
  UINT GetAdapterCount() override { return AdapterCount(); }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (!ValidAdapter(adapter) || identifier == nullptr) return D3DERR_INVALIDCALL;
    *identifier = {};
    std::snprintf(identifier->Driver, sizeof identifier->Driver, "OpenGL 3.3 core");
    std::snprintf(identifier->Description, sizeof identifier->Description, "OpenGL 3.3 core");
    std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
    return S_OK;
  }
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (!ValidAdapter(adapter)) return 0;
    const int display = SdlDisplayOfAdapter(adapter);
    UINT count = 0;
    const int modes = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < modes; ++i) {
      SDL_DisplayMode mode{};
      if (SDL_GetDisplayMode(display, i, &mode) == 0 && FormatOfMode(mode) == format) ++count;
    }
    return count;
  }
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) override {
    if (!ValidAdapter(adapter) || out == nullptr) return D3DERR_INVALIDCALL;
    const int display = SdlDisplayOfAdapter(adapter);
    UINT seen = 0;
    const int modes = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < modes; ++i) {
      SDL_DisplayMode mode{};
      if (SDL_GetDisplayMode(display, i, &mode) != 0 || FormatOfMode(mode) != format) continue;
      if (seen++ == index) {
        *out = {static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), static_cast<UINT>(mode.refresh_rate), format};
        return S_OK;
      }
    }
    return D3DERR_INVALIDCALL;
  }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    SDL_DisplayMode mode{};
    if (!ValidAdapter(adapter) || out == nullptr || SDL_GetDesktopDisplayMode(SdlDisplayOfAdapter(adapter), &mode) != 0)
      return D3DERR_INVALIDCALL;
    *out = {static_cast<UINT>(mode.w), static_cast<UINT>(mode.h), static_cast<UINT>(mode.refresh_rate),
            FormatOfMode(mode)};
    // The size is the display's own (a test's split display is smaller than SDL's screen).
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    const std::vector<HMONITOR> monitors = Monitors();
    if (adapter < monitors.size() && GetMonitorInfoW(monitors[adapter], &info)) {
      out->Width = static_cast<UINT>(info.rcMonitor.right - info.rcMonitor.left);
      out->Height = static_cast<UINT>(info.rcMonitor.bottom - info.rcMonitor.top);
    }
    return S_OK;
  }
  // What GL 3.3 core holds: every colour format of the table as a texture and (but the
  // block-compressed ones) as a render target, float formats included; DXT1-5 only with
  // S3TC; depth formats as depth surfaces; no vertex texture fetch of packed formats.
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type,
                            D3DFORMAT format) override {
    GlFormat gl;
    if (!ValidAdapter(adapter) || !GlFormatOfD3D9(format, &gl)) return D3DERR_NOTAVAILABLE;
    const bool depth = gl.format == GL_DEPTH_COMPONENT || gl.format == GL_DEPTH_STENCIL;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0 && (!depth || type != D3DRTYPE_SURFACE)) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) == 0 && depth) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (depth || gl.bytesPerPixel == 0)) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) != 0 && gl.type != GL_FLOAT) return D3DERR_NOTAVAILABLE;
    if (gl.bytesPerPixel == 0 && !HasS3tc()) return D3DERR_NOTAVAILABLE;
    return S_OK;
  }
  // No multisampling: only NONE is offered, with one quality level.
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type,
                                     DWORD* quality) override {
    GlFormat gl;
    const bool offered = ValidAdapter(adapter) && type == D3DMULTISAMPLE_NONE && GlFormatOfD3D9(format, &gl);
    if (quality != nullptr) *quality = offered ? 1 : 0;
    return offered ? S_OK : D3DERR_NOTAVAILABLE;
  }
  // Any colour target goes with any depth surface (framebuffer attachments of any formats).
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT target, D3DFORMAT depth) override {
    GlFormat a, b;
    return ValidAdapter(adapter) && GlFormatOfD3D9(target, &a) && GlFormatOfD3D9(depth, &b) && a.bytesPerPixel > 0 &&
                   (b.format == GL_DEPTH_COMPONENT || b.format == GL_DEPTH_STENCIL)
               ? S_OK
               : D3DERR_NOTAVAILABLE;
  }
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
    if (!ValidAdapter(adapter) || caps == nullptr || !AcquireContext()) return D3DERR_INVALIDCALL;
    *caps = GpuD3D9Caps();
    ReleaseContext();
    return S_OK;
  }
  HMONITOR GetAdapterMonitor(UINT adapter) override {
    const std::vector<HMONITOR> monitors = Monitors();
    return adapter < monitors.size() ? monitors[adapter] : nullptr;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!ValidAdapter(adapter) || parameters == nullptr) return D3DERR_INVALIDCALL;
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT result = CreateD3D9Device(*parameters, false, &made);
    *device = made;
    return result;
  }
  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** device) override {
    if (device == nullptr) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (!ex_ || !ValidAdapter(adapter) || parameters == nullptr) return D3DERR_INVALIDCALL;
    return CreateD3D9Device(*parameters, true, device);
  }

 private:
  bool ex_;
  bool holdsContext_;
};

BOOL Available() { return ZdGpuAvailable() ? TRUE : FALSE; }
void Unloaded() { DropIdleContext(); }

}  // namespace

}  // namespace zd_gpu

IDirect3D9* ZdGpuDirect3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new zd_gpu::Direct3D9(false);
}

HRESULT ZdGpuDirect3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object) {
  if (object == nullptr) return D3DERR_INVALIDCALL;
  *object = nullptr;
  if (sdkVersion != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
  *object = new zd_gpu::Direct3D9(true);
  return S_OK;
}

void ZdGpuRegisterD3D9Module() {
  ZdD3D9Provider provider{};
  provider.Available = &zd_gpu::Available;
  provider.Unloaded = &zd_gpu::Unloaded;
  provider.Create9 = &ZdGpuDirect3DCreate9;
  provider.Create9Ex = &ZdGpuDirect3DCreate9Ex;
  ZdD3D9RegisterModule(provider);
}
