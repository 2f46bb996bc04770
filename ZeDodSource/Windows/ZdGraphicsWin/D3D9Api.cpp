// Loading of d3d9.dll, the IDirect3D9(Ex) object, the device with its present parameters and
// the multisample search.
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9StageStates.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// Brings Direct3D 9 up in a fixed order: load the module, create the object, then create the
// device, with each step storing its result in D3D9ApiState for the next. The extended interfaces
// are tried first, and a failed extended device sets a flag that makes the next object creation
// use the plain ones. Device creation fills the present parameters from the back end's state and
// the host's window mode, and writes the multisampling and colour depth it settled on back to that
// state. Teardown goes the opposite way, since the device and the object run code inside the
// module.
D3D9ApiStateRecord D3D9ApiState;
D3D9SubBackBufferRecord D3D9SubBackBuffer;

namespace {

// Starts with the record's default functions; other code replaces them through GetD3D9ApiHooks,
// and ResetD3D9ApiHooks puts the defaults back.
D3D9ApiHooks hooks;

GraphicsBackendState& State() { return GetGraphicsBackendState(); }
GraphicsBackendHost& Host() { return GetGraphicsBackendHost(); }

bool Windowed() { return D3D9_IsWindowed() != 0; }
HWND OutputWindow() { return GetD3D9OutputWindow(); }
HWND MainWindow() { return GetD3D9MainWindow(); }

int SelectedAdapter() { return D3D9_SelectedAdapter(); }

bool FpuPreserve() { return hooks.FpuPreserve() != 0; }

void SetComposition(int flag, bool logOff) {
  // A negative answer: no compositor to switch, nothing to tell.
  if (hooks.SetDwmCompositionEnabled(flag) < 0) return;
  if (logOff) WriteLogText(u"Desktop Window Manager を無効にしました\n");
}

// Takes the pointer by reference so that it is null afterwards, which makes a second release of
// the same member do nothing.
template <typename Interface>
void ReleaseAndForget(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Tests one bit instead of comparing the whole value, because the flags may also carry
// D3DCREATE_FPU_PRESERVE.
void LogVertexProcessing(DWORD behaviour) {
  if ((behaviour & D3DCREATE_MIXED_VERTEXPROCESSING) != 0) {
    WriteLogText(u"ハードウエア頂点演算を使用します\n");
  } else {
    WriteLogText(u"ソフトウエア頂点演算を使用します\n");
  }
}

// The present parameters of the device creation; -1 for a colour depth the layer cannot show.
int FillPresentParameters(D3DPRESENT_PARAMETERS* p, D3DDISPLAYMODEEX* mode, bool* fullscreenMode) {
  *p = {};
  *mode = {};
  GraphicsBackendState& s = State();
  // Three cases follow: a window, a full screen that changes the display mode, and a full screen
  // with resolution kind 0 that keeps the desktop mode. The last one is created as a windowed
  // device, so only the second sets fullscreenMode.
  const bool windowed = Windowed();
  *fullscreenMode = !windowed && s.ActiveResolutionKind != 0;
  int width = s.ScreenWidth, height = s.ScreenHeight;
  // The host may write to both variables before it fails, so the configured size is put back.
  if (!windowed && Host().ChooseFullScreenDisplayMode(&width, &height) < 0) {
    width = s.ScreenWidth;
    height = s.ScreenHeight;
  }
  if (*fullscreenMode) {
    if (s.ScreenColourBits == 32) {
      p->BackBufferFormat = D3DFMT_X8R8G8B8;
    } else if (s.ScreenColourBits == 16) {
      // The count covers R5G6B5 modes only. An adapter with none of them gets the 15-bit format,
      // the other common 16-bit layout.
      p->BackBufferFormat = D3D9_GetAdapterModeCount(static_cast<UINT>(SelectedAdapter())) > 0 ? D3DFMT_R5G6B5
                                                                                               : D3DFMT_X1R5G5B5;
    } else {
      WriteLogText(u"非対応のバックバッファービット深度が指定されました\n");
      return -1;
    }
    p->BackBufferWidth = static_cast<UINT>(width);
    p->BackBufferHeight = static_cast<UINT>(height);
    p->BackBufferCount = 1;
    p->SwapEffect = D3DSWAPEFFECT_DISCARD;
    p->Windowed = FALSE;
    // The rate and size are repeated in the display mode record, because CreateDeviceEx wants that
    // record to agree with the present parameters.
    p->FullScreen_RefreshRateInHz = static_cast<UINT>(s.ScreenRefreshRate);
    *mode = {sizeof(D3DDISPLAYMODEEX), p->BackBufferWidth, p->BackBufferHeight, p->FullScreen_RefreshRateInHz,
             p->BackBufferFormat, D3DSCANLINEORDERING_PROGRESSIVE};
    WriteLogFormat(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", p->BackBufferWidth,
                   p->BackBufferHeight, s.ScreenRefreshRate);
    SetComposition(0, true);
  } else {
    D3DDISPLAYMODE current{};
    // A windowed device draws onto the desktop as it is, so the back buffer takes the desktop's
    // current format and the configured colour depth has no say.
    D3D9_GetAdapterDisplayMode(&current);
    p->BackBufferFormat = current.Format;
    p->BackBufferCount = 1;
    p->Windowed = TRUE;
    // The copy effect keeps the back buffer's contents after a present but works only with a
    // single buffer and no multisampling. A multisampled back buffer requires discard.
    p->SwapEffect = D3D9ApiState.MultiSampleType == 0 ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
    // A real window keeps the configured size, while a full screen on the desktop mode uses the
    // size the host chose.
    p->BackBufferWidth = static_cast<UINT>(windowed ? s.ScreenWidth : width);
    p->BackBufferHeight = static_cast<UINT>(windowed ? s.ScreenHeight : height);
    // The state's colour depth and the default image format follow the desktop, so images made
    // later match it. With a desktop format outside these tests both keep their earlier values.
    if (current.Format == D3DFMT_X8R8G8B8) {
      s.ScreenColourBits = 32;
      SetMemImgDefaultColorType(MemImgColorXrgb8);
    } else if (current.Format == D3DFMT_R5G6B5 || current.Format == D3DFMT_X1R5G5B5 ||
               current.Format == D3DFMT_A1R5G5B5) {
      s.ScreenColourBits = 16;
      SetMemImgDefaultColorType(MemImgColor565);
    }
    SetComposition(1, false);
  }
  p->hDeviceWindow = OutputWindow();
  p->PresentationInterval = s.VSyncWaitOff == 0 ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  // Direct3D 9 refuses a lockable back buffer together with multisampling, so the flag is set only
  // without it.
  p->Flags = D3D9ApiState.MultiSampleType == 0 ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
  p->MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(D3D9ApiState.MultiSampleType);
  if (p->MultiSampleType != 0) {
    D3DMULTISAMPLE_TYPE type = p->MultiSampleType;
    DWORD quality = static_cast<DWORD>(D3D9ApiState.MultiSampleQuality);
    // The search may lower both values, and the results go back to the shared state as well as
    // into the parameters. A request for 8 samples on an adapter that offers 4 at most leaves 4 in
    // both places.
    D3D9_FindMultiSampleType(p->BackBufferFormat, &type, &quality, 0);
    D3D9ApiState.MultiSampleType = static_cast<int>(type);
    D3D9ApiState.MultiSampleQuality = static_cast<int>(quality);
    p->MultiSampleType = type;
    p->MultiSampleQuality = quality;
    if (type == 0) {
      // Nothing to multisample with after all: a lockable, copied back buffer as without it.
      p->Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
      if (p->Windowed) p->SwapEffect = D3DSWAPEFFECT_COPY;
    }
  } else {
    D3D9ApiState.MultiSampleQuality = 0;
  }
  return 0;
}

}  // namespace

D3D9ApiHooks& GetD3D9ApiHooks() { return hooks; }

// Prefers the host's output window and falls back to the library's own. The answer is null when
// the host has neither.
HWND GetD3D9OutputWindow() {
  HWND window = Host().GetOutputWindowHandle();
  if (window == nullptr) window = Host().GetLibraryWindowHandle();
  return window;
}

// Has the reverse preference: the library's window first, then the output window. Device creation
// uses this one for focus and the other for display.
HWND GetD3D9MainWindow() {
  HWND window = Host().GetLibraryWindowHandle();
  return window != nullptr ? window : GetD3D9OutputWindow();
}

int D3D9_IsWindowed() { return Host().IsWindowedMode() != 0 ? 1 : 0; }
void ResetD3D9ApiHooks() { hooks = D3D9ApiHooks{}; }
// Compares the current BeginScene hook with that of a freshly made record, so the answer is 1 once
// somebody has replaced the default.
int D3D9SceneBracketJoined() { return hooks.BeginScene != D3D9ApiHooks{}.BeginScene ? 1 : 0; }

// The device goes before the object and the object before the module. The records are cleared only
// after that, since the release steps find what to free in them.
void ResetD3D9ApiForTest() {
  D3D9_ReleaseDeviceObject();
  D3D9_ReleaseObject();
  UnloadD3D9Dll();
  D3D9ApiState = D3D9ApiStateRecord{};
  D3D9SubBackBuffer = D3D9SubBackBufferRecord{};
  ResetD3D9ApiHooks();
}

// ---------------------------------------------------------------- the module

int LoadD3D9Dll() {
  // A module that is already loaded is kept, so repeated calls take one module reference and a
  // single unload balances them.
  if (D3D9ApiState.Module != nullptr) return 0;
  EnsureWinApiTable();
  // A missing LoadLibraryW entry leaves the module null and ends in the same failure as a DLL that
  // did not load.
  if (WinApiTable.LoadLibraryWFunc != nullptr) D3D9ApiState.Module = WinApiTable.LoadLibraryWFunc(u"d3d9.dll");
  if (D3D9ApiState.Module == nullptr) {
    WriteLogText(u"d3d9.dll の読み込みに失敗しました\n");
    return -1;
  }
  return 0;
}

// Does nothing without a module. All Direct3D 9 interfaces have to be released by now, because
// their code is unmapped with the DLL.
int UnloadD3D9Dll() {
  if (D3D9ApiState.Module == nullptr) return 0;
  WriteLogText(u"d3d9.dll の解放 1\n");
  if (WinApiTable.FreeLibraryFunc != nullptr) WinApiTable.FreeLibraryFunc(D3D9ApiState.Module);
  D3D9ApiState.Module = nullptr;
  return 0;
}

// ---------------------------------------------------------------- the object

int D3D9_CreateObject() {
  D3D9_ReleaseObject();
  D3D9ApiState.ObjectEx = nullptr;
  FARPROC (*lookup)(HMODULE, LPCSTR) = WinApiTable.GetProcAddressFunc;
  if (State().Direct3D9ExOffFlag == 0) {
    WriteLogText(u"IDirect3D9Ex オブジェクトを取得します.... ");
    // The entry point is looked up at run time because systems older than Vista have a d3d9.dll
    // without it. A missing one gives null and leads to the plain interface.
    auto createEx = lookup != nullptr && D3D9ApiState.Module != nullptr
                        ? reinterpret_cast<PFN_Direct3DCreate9Ex>(lookup(D3D9ApiState.Module, "Direct3DCreate9Ex"))
                        : nullptr;
    IDirect3D9Ex* made = nullptr;
    if (createEx != nullptr && createEx(D3D_SDK_VERSION, &made) == S_OK && made != nullptr) {
      // Both members point to the same object, and there is one reference between them.
      // D3D9_ReleaseObject therefore releases Object and only clears ObjectEx.
      D3D9ApiState.ObjectEx = made;
      D3D9ApiState.Object = made;
    }
  }
  // Reached with no object both when the extended interface is switched off and when its creation
  // failed.
  if (D3D9ApiState.Object == nullptr) {
    WriteLogText(u"IDirect3D9 オブジェクトを取得します.... ");
    auto create = lookup != nullptr && D3D9ApiState.Module != nullptr
                      ? reinterpret_cast<PFN_Direct3DCreate9>(lookup(D3D9ApiState.Module, "Direct3DCreate9"))
                      : nullptr;
    if (create == nullptr) {
      WriteLogText(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    // This entry point answers the interface itself instead of an HRESULT, so null is its only
    // sign of failure.
    D3D9ApiState.Object = create(D3D_SDK_VERSION);
    if (D3D9ApiState.Object == nullptr) {
      WriteLogText(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  WriteLogText(u"成功\n");
  return 0;
}

int D3D9_ReleaseObject() {
  ReleaseAndForget(D3D9ApiState.Object);
  D3D9ApiState.ObjectEx = nullptr;
  return 0;
}

int D3D9_ObjectExists() { return D3D9ApiState.Object != nullptr ? 1 : 0; }
int D3D9_IsEx() { return D3D9ApiState.ObjectEx != nullptr ? 1 : 0; }

// ---------------------------------------------------------------- the device

int D3D9_CreateDeviceObject() {
  // The parameters below query the object for display modes and formats, so D3D9_CreateObject has
  // to succeed first.
  if (D3D9ApiState.Object == nullptr) return -1;
  D3DPRESENT_PARAMETERS parameters;
  D3DDISPLAYMODEEX mode;
  bool fullscreenMode = false;
  if (FillPresentParameters(&parameters, &mode, &fullscreenMode) < 0) return -1;

  const UINT adapter = static_cast<UINT>(SelectedAdapter());
  D3DCAPS9 caps{};
  D3D9_GetDeviceCaps(adapter, &caps);
  // The low 16 bits of a shader version hold major and minor number, with 0x200 for 2.0. Pixel
  // shader 1.4 gives 0x104, which is below that, so the result is 0 even beside vertex shader 3.0.
  // The caps start zeroed, so a query that fills in nothing also ends at 0.
  D3D9ApiState.HardwareVertexProcessing =
      (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200 ? 1 : 0;
  D3D9ApiState.VertexShaderVersion = caps.VertexShaderVersion;
  // Without this flag Direct3D 9 sets the calling thread's x87 unit to single precision, which
  // changes the results of double arithmetic elsewhere in the program.
  const DWORD fpu = FpuPreserve() ? D3DCREATE_FPU_PRESERVE : 0;
  DWORD behaviour =
      (D3D9ApiState.HardwareVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING) |
      fpu;
  // Used for the second attempt, when the driver turns down the first set of flags.
  const DWORD software = D3DCREATE_SOFTWARE_VERTEXPROCESSING | fpu;
  HWND focus = MainWindow();

  if (D3D9ApiState.ObjectEx != nullptr) {
    WriteLogText(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
    IDirect3DDevice9Ex* device = nullptr;
    // CreateDeviceEx demands a null display mode for a windowed device and a filled one for full
    // screen.
    D3DDISPLAYMODEEX* fullscreen = parameters.Windowed ? nullptr : &mode;
    HRESULT result = D3D9ApiState.ObjectEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, behaviour, &parameters,
                                                           fullscreen, &device);
    if (result == S_OK && device != nullptr) {
      LogVertexProcessing(behaviour);
    } else {
      // Cleared before the retry, so the state tells later code that vertices are processed in
      // software.
      D3D9ApiState.HardwareVertexProcessing = 0;
      device = nullptr;
      result = D3D9ApiState.ObjectEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, software, &parameters, fullscreen,
                                                     &device);
      if (result != S_OK || device == nullptr) {
        // With this flag set, the next D3D9_CreateObject skips the extended interface. The answer
        // -2 differs from the -1 of the other failures, so a caller can tell that a new attempt
        // would take another path.
        State().Direct3D9ExOffFlag = 1;
        WriteLogText(u"Direct3DDevice9Ex の作成に失敗しました\n");
        return -2;
      }
      WriteLogText(u"ソフトウエア頂点演算を使用します\n");
    }
    // As with the object, the two members share one reference, and the release goes through Device
    // alone.
    D3D9ApiState.DeviceEx = device;
    D3D9ApiState.Device = device;
    // A new device starts with default texture stage states, so anything remembered from an
    // earlier device no longer holds.
    D3D9Dev_ForgetTextureStageStates();
    // Lets at most one frame wait in the driver's queue, which shortens the delay between drawing
    // and display.
    device->SetMaximumFrameLatency(1);
  } else {
    WriteLogText(u"IDirect3DDevice9 オブジェクトを取得します.... ");
    IDirect3DDevice9* device = nullptr;
    HRESULT result =
        D3D9ApiState.Object->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, behaviour, &parameters, &device);
    if (result == S_OK && device != nullptr) {
      LogVertexProcessing(behaviour);
    } else {
      D3D9ApiState.HardwareVertexProcessing = 0;
      device = nullptr;
      // The plain device gets the same second chance in software, but its failure answers -1, as
      // there is no further interface to fall back on.
      result = D3D9ApiState.Object->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, software, &parameters, &device);
      if (result != S_OK || device == nullptr) {
        WriteLogText(u"Direct3DDevice9 の作成に失敗しました\n");
        return -1;
      }
      WriteLogText(u"ソフトウエア頂点演算を使用します\n");
    }
    D3D9ApiState.Device = device;
    D3D9Dev_ForgetTextureStageStates();
  }

  DWORD colour = 0;
  // Black stays in place for a full screen with a changed mode, unless the resolution kind is 2.
  // Otherwise the colour is packed as red, green, blue: 255, 128, 0 becomes 0x00FF8000.
  int rgb[3] = {0, 0, 0};
  if ((parameters.Windowed || State().ActiveResolutionKind == 2) && hooks.GetBackgroundColour(rgb) >= 0)
    colour = static_cast<DWORD>((rgb[0] & 0xFF) << 16 | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF));
  IDirect3DDevice9* device = D3D9ApiState.Device;
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  for (int i = 0; i < 3; ++i) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    device->Present(nullptr, nullptr, OutputWindow(), nullptr);
  }
  // After a present with the discard effect the back buffer is undefined, so one more clear gives
  // the first frame a known background.
  device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  // GetSwapChain adds a reference, which D3D9_ReleaseDeviceObject gives back.
  device->GetSwapChain(0, &D3D9ApiState.SwapChain);
  hooks.SetGraphicsInterfaceName(u"DirectX 9");
  return 0;
}

int D3D9_ReleaseDeviceObject() {
  // The swap chain belongs to the device and goes first. Each step accepts a null pointer, so a
  // device that was never fully created can be released too.
  ReleaseAndForget(D3D9ApiState.SwapChain);
  if (D3D9ApiState.Device != nullptr) {
    WriteLogText(u"Direct3DDevice9 の解放 2\n");
    ReleaseAndForget(D3D9ApiState.Device);
  }
  D3D9ApiState.DeviceEx = nullptr;
  return 0;
}

int D3D9_DeviceExists() { return D3D9ApiState.Device != nullptr ? 1 : 0; }

// Answers 1 for a lost device and for one that is ready to be reset, so callers learn only that it
// cannot be drawn with. The test flag is looked at first and needs no device; otherwise a device
// must exist.
int D3D9Dev_TestCooperativeLevel() {
  if (D3D9ApiState.ForceDeviceLostForTest) return 1;
  return D3D9ApiState.Device->TestCooperativeLevel() != S_OK ? 1 : 0;
}

// Lowers the type one step at a time until the colour format and then a 16-bit depth format accept
// it; 0 means no multisampling. In strict mode the first refusal ends the search with -1 and
// leaves the type as requested.
int D3D9_FindMultiSampleType(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict) {
  // Full screen with resolution kind 0 counts as windowed here, which matches how the device is
  // created in that case.
  const BOOL windowed = Windowed() || State().ActiveResolutionKind == 0 ? TRUE : FALSE;
  DWORD colourLevels = 0, depthLevels = 0;
  while (D3D9_CheckDeviceMultiSampleType(format, windowed, *type, &colourLevels) != S_OK) {
    if (strict) {
      *quality = 0;
      return -1;
    }
    if (*type == 0) break;
    --*type;
  }
  if (*type != 0) {
    while (D3D9_CheckDeviceMultiSampleType(D3DFMT_D16, windowed, *type, &depthLevels) != S_OK) {
      if (strict) {
        *quality = 0;
        return -1;
      }
      if (*type == 0) break;
      --*type;
    }
  }
  if (*type == 0) {
    *quality = 0;
    return 0;
  }
  // Qualities run from 0 to one less than the number of levels, and colour and depth have to share
  // one. With 3 colour levels and 2 depth levels the highest is 1, so a request for 2 becomes 1.
  const DWORD levels = colourLevels < depthLevels ? colourLevels : depthLevels;
  const DWORD most = levels > 0 ? levels - 1 : 0;
  if (*quality > most) *quality = most;
  return 0;
}

// Falls back to adapter 0 for a negative number, a number past the last adapter or a missing
// object. With two adapters, display 1 stays 1 and display 2 becomes 0.
int D3D9_SelectedAdapter() {
  const int display = State().SelectedDisplay;
  if (display <= 0 || D3D9ApiState.Object == nullptr) return 0;
  return static_cast<UINT>(display) < D3D9ApiState.Object->GetAdapterCount() ? display : 0;
}

// ---------------------------------------------------------------- IDirect3D9 wrappers

HRESULT D3D9_GetAdapterIdentifier(D3DADAPTER_IDENTIFIER9* identifier) {
  return D3D9ApiState.Object->GetAdapterIdentifier(0, 0, identifier);
}
// Counts the modes of one format only, R5G6B5, so 0 does not mean that the adapter has no modes at
// all.
UINT D3D9_GetAdapterModeCount(UINT adapter) { return D3D9ApiState.Object->GetAdapterModeCount(adapter, D3DFMT_R5G6B5); }
HRESULT D3D9_GetAdapterDisplayMode(D3DDISPLAYMODE* mode) { return D3D9ApiState.Object->GetAdapterDisplayMode(0, mode); }
// Asks whether a resource of the given format and usage works while the display runs in
// adapterFormat. Only S_OK means yes.
HRESULT D3D9_CheckDeviceFormat(UINT adapter, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,
                               D3DFORMAT format) {
  return D3D9ApiState.Object->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, usage, type, format);
}
HRESULT D3D9_CheckDeviceMultiSampleType(D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE type, DWORD* quality) {
  return D3D9ApiState.Object->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, type, quality);
}
// Tells whether a depth format can be used with a render target format under the given display
// format; the two may each be supported and still not go together.
HRESULT D3D9_CheckDepthStencilMatch(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                    D3DFORMAT depthFormat) {
  return D3D9ApiState.Object->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, adapterFormat, targetFormat,
                                                     depthFormat);
}
HRESULT D3D9_GetDeviceCaps(UINT adapter, D3DCAPS9* caps) {
  return D3D9ApiState.Object->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, caps);
}
HMONITOR D3D9_GetAdapterMonitor(UINT adapter) { return D3D9ApiState.Object->GetAdapterMonitor(adapter); }

}  // namespace ZeDod
