// Loading of d3d11.dll and dxgi.dll, the factory, the adapter choice, the device and its
// immediate context, the multisample search and the object-count dump.
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"

#include <algorithm>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Brings Direct3D 11 and DXGI up and down at run time: entry points are looked up by name, and the
// handles and interface pointers are kept in D3D11ApiState. The order is modules, factory, device;
// device creation answers -1 when d3d11.dll or the factory is not there yet. Adapter enumeration
// is a separate step that fills AdapterInfoTable, which device creation reads to match the output
// window to an adapter. Teardown goes the other way, because interface pointers must be released
// before the DLL that implements them is freed. The multisample search depends on the device, the
// dump just on the counters.
D3D11ApiStateRecord D3D11ApiState;
int D3D11LiveObjectCounts[D3D11_OBJECT_KIND_COUNT];
AdapterInfoTableRecord AdapterInfoTable;

namespace {

D3D11ApiHooks hooks;

void Log(const char16_t* text) { WriteLogText(text); }
// Ends a log line that an earlier message left open with "....", so each such message needs
// exactly one LogResult on every path, early returns included.
void LogResult(bool success) { Log(success ? u"成功\n" : u"失敗\n"); }

// Takes the pointer by reference so the stored field itself becomes null; a second release of the
// same field then does nothing.
template <typename Interface>
void ReleaseAndForget(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// A missing module, a missing GetProcAddress and a missing export all come back as null, so
// callers have one failure to test.
FARPROC Lookup(HMODULE module, const char* name) {
  EnsureWinApiTable();
  if (module == nullptr || WinApiTable.GetProcAddressFunc == nullptr) return nullptr;
  return WinApiTable.GetProcAddressFunc(module, name);
}

HMODULE LoadModule(const char16_t* name) {
  EnsureWinApiTable();
  return WinApiTable.LoadLibraryWFunc != nullptr ? WinApiTable.LoadLibraryWFunc(name) : nullptr;
}

// The handle is cleared even when FreeLibrary is not available, so the state never keeps a handle
// that was given up.
void FreeModule(HMODULE& module) {
  if (module != nullptr && WinApiTable.FreeLibraryFunc != nullptr) WinApiTable.FreeLibraryFunc(module);
  module = nullptr;
}

// Edges are inclusive: a window exactly as large as the output, as with a borderless full-screen
// one, counts as contained.
bool Contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// The intersection's area, 0 when the rectangles do not overlap.
long long OverlapArea(const RECT& a, const RECT& b) {
  // Widened before the subtraction so that extreme coordinates cannot overflow a 32-bit LONG. Both
  // sides are tested for being positive because two negative ones would multiply to a positive
  // area.
  const long long width = static_cast<long long>(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const long long height = static_cast<long long>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

bool AdapterContains(int index, const RECT& window) {
  const AdapterInfoRecord& adapter = AdapterInfoTable.Adapters[index];
  for (int output = 0; output < adapter.OutputCount; ++output)
    if (Contains(adapter.Outputs[output].DesktopCoordinates, window)) return true;
  return false;
}

// One creation function of dxgi.dll: its address, then the factory for the interface.
template <typename Function, typename... Args>
bool TryFactory(const char16_t* addressLine, const char16_t* createLine, const char* name, REFIID id,
                void** factory, Args... args) {
  // The extra arguments go before the interface id, which is how CreateDXGIFactory2 takes its
  // flags; the two older functions pass none. Each of the two steps logs its own line and result.
  Log(addressLine);
  auto create = reinterpret_cast<Function>(Lookup(D3D11ApiState.DXGIModule, name));
  if (create == nullptr) {
    LogResult(false);
    return false;
  }
  LogResult(true);
  Log(createLine);
  const HRESULT result = create(args..., id, factory);
  // On failure the out pointer is put back to null, so the caller can hand the same variable to
  // the next, older creation function.
  if (FAILED(result) || *factory == nullptr) {
    *factory = nullptr;
    LogResult(false);
    return false;
  }
  LogResult(true);
  return true;
}

}  // namespace

D3D11ApiHooks& GetD3D11ApiHooks() { return hooks; }

// Falls back to the library's own window when the host names no output window. The client corners
// are moved to the desktop one by one: a 640x480 client area whose origin lies at (100, 50)
// becomes (100, 50)-(740, 530).
int D3D11OutputWindowDesktopRect(RECT* rect) {
  const GraphicsBackendHost& host = GetGraphicsBackendHost();
  HWND window = host.GetOutputWindowHandle();
  if (window == nullptr) window = host.GetLibraryWindowHandle();
  if (window == nullptr || !GetClientRect(window, rect)) return -1;
  POINT topLeft{rect->left, rect->top};
  POINT bottomRight{rect->right, rect->bottom};
  ClientToScreen(window, &topLeft);
  ClientToScreen(window, &bottomRight);
  *rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  return 0;
}

int D3D11HostWindowedMode() { return GetGraphicsBackendHost().IsWindowedMode(); }

int D3D11ActiveResolutionKind() { return GetGraphicsBackendState().ActiveResolutionKind; }

// Assigning a fresh record runs its default member initialisers, which restores every slot at
// once.
void ResetD3D11ApiHooks() { hooks = D3D11ApiHooks{}; }

// ---------------------------------------------------------------- modules

int LoadD3D11Dll() {
  Log(u"d3d11.dll の読み込み.... ");
  D3D11ApiState.D3D11Module = LoadModule(u"d3d11.dll");
  LogResult(D3D11ApiState.D3D11Module != nullptr);
  return D3D11ApiState.D3D11Module != nullptr ? 0 : -1;
}

int LoadDXGIDll() {
  Log(u"dxgi.dll の読み込み.... ");
  D3D11ApiState.DXGIModule = LoadModule(u"dxgi.dll");
  // The two modules are kept as a pair: when dxgi.dll fails, the d3d11.dll loaded before it is
  // given back, and both handles are null afterwards.
  if (D3D11ApiState.DXGIModule == nullptr) {
    FreeModule(D3D11ApiState.D3D11Module);
    LogResult(false);
    return -1;
  }
  LogResult(true);
  return 0;
}

// Interface pointers from the factory and adapters run code in this DLL, so they have to be
// released before this call. Calling it again does nothing, as the handle is null by then.
int UnloadDXGIDll() {
  if (D3D11ApiState.DXGIModule != nullptr) {
    Log(u"dxgi.dll の解放 1\n");
    FreeModule(D3D11ApiState.DXGIModule);
  }
  return 0;
}

int UnloadD3D11Dll() {
  if (D3D11ApiState.D3D11Module != nullptr) {
    Log(u"d3d11.dll の解放 1\n");
    FreeModule(D3D11ApiState.D3D11Module);
  }
  return 0;
}

// ---------------------------------------------------------------- factory

int DXGI_CreateFactory() {
  // A factory from an earlier call is released first; otherwise its reference would be lost when
  // the fields are overwritten.
  if (D3D11ApiState.Factory != nullptr) DXGI_ReleaseFactory();
  void* made = nullptr;
  // The newest creation function is tried first and older ones only while Factory is still null.
  // Just one of Factory2 and Factory1 can be set here, and Factory holds the same object under its
  // base type.
  if (TryFactory<PFN_CreateDXGIFactory2>(u"API CreateDXGIFactory2 のアドレスを取得します.... ",
                                         u"IDXGIFactory2 を作成します.... ", "CreateDXGIFactory2", IID_IDXGIFactory2,
                                         &made, UINT{0})) {
    D3D11ApiState.Factory2 = static_cast<IDXGIFactory2*>(made);
    D3D11ApiState.Factory = D3D11ApiState.Factory2;
  }
  if (D3D11ApiState.Factory == nullptr &&
      TryFactory<PFN_CreateDXGIFactory1>(u"API CreateDXGIFactory1 のアドレスを取得します.... ",
                                         u"IDXGIFactory1 を作成します.... ", "CreateDXGIFactory1", IID_IDXGIFactory1,
                                         &made)) {
    D3D11ApiState.Factory1 = static_cast<IDXGIFactory1*>(made);
    D3D11ApiState.Factory = D3D11ApiState.Factory1;
  }
  if (D3D11ApiState.Factory == nullptr) {
    if (!TryFactory<PFN_CreateDXGIFactory>(u"API CreateDXGIFactory のアドレスを取得します.... ",
                                           u"IDXGIFactory を作成します.... ", "CreateDXGIFactory", IID_IDXGIFactory,
                                           &made))
      return -1;
    D3D11ApiState.Factory = static_cast<IDXGIFactory*>(made);
  }
  Log(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  void* factory6 = nullptr;
  // The version 6 interface is asked of the factory already made. Its absence is logged but is no
  // failure; device creation then uses plain EnumAdapters.
  if (SUCCEEDED(D3D11ApiState.Factory->QueryInterface(IID_IDXGIFactory6, &factory6)) && factory6 != nullptr) {
    D3D11ApiState.Factory6 = static_cast<IDXGIFactory6*>(factory6);
  }
  LogResult(D3D11ApiState.Factory6 != nullptr);
  return 0;
}

int DXGI_ReleaseFactory() {
  ReleaseAndForget(D3D11ApiState.Factory);
  // Factory1 and Factory2 share the single reference just released through Factory, so they are
  // only cleared; releasing them too would drop the object twice. Factory6 came from
  // QueryInterface and owns its own reference.
  D3D11ApiState.Factory1 = nullptr;
  D3D11ApiState.Factory2 = nullptr;
  ReleaseAndForget(D3D11ApiState.Factory6);
  return 0;
}

int DXGI_FactoryExists() { return D3D11ApiState.Factory != nullptr ? 1 : 0; }
int DXGI_Factory6Exists() { return D3D11ApiState.Factory6 != nullptr ? 1 : 0; }

// ---------------------------------------------------------------- adapters

int D3D11_EnumerateAdapters() {
  if (AdapterInfoTable.Filled) return 0;
  // These two flags record what this call had to create itself, so that the end gives back just
  // that and leaves a caller's factory or module alone.
  bool ownFactory = false;
  bool ownModule = false;
  if (D3D11ApiState.Factory == nullptr) {
    if (D3D11ApiState.DXGIModule == nullptr) {
      D3D11ApiState.DXGIModule = LoadModule(u"dxgi.dll");
      ownModule = D3D11ApiState.DXGIModule != nullptr;
    }
    // Filled stays 0 on this path, so a later call tries again.
    if (D3D11ApiState.DXGIModule == nullptr || DXGI_CreateFactory() < 0) {
      if (ownModule) FreeModule(D3D11ApiState.DXGIModule);
      return -1;
    }
    ownFactory = true;
  }
  Log(u"IDXGIAdapter を列挙\n");
  AdapterInfoTable.AdapterCount = 0;
  for (int index = 0; index < kAdapterInfoMaxAdapters; ++index) {
    IDXGIAdapter* adapter = nullptr;
    HRESULT result;
    // Factory1 is set only when the CreateDXGIFactory1 path succeeded; a factory from either of
    // the other functions enumerates through the base interface.
    if (D3D11ApiState.Factory1 != nullptr) {
      IDXGIAdapter1* adapter1 = nullptr;
      result = D3D11ApiState.Factory1->EnumAdapters1(static_cast<UINT>(index), &adapter1);
      adapter = adapter1;
    } else {
      result = D3D11ApiState.Factory->EnumAdapters(static_cast<UINT>(index), &adapter);
    }
    // An index past the last adapter makes the call fail, which is the normal end of the loop.
    if (FAILED(result) || adapter == nullptr) break;
    AdapterInfoRecord& record = AdapterInfoTable.Adapters[index];
    record = {};
    adapter->GetDesc(&record.Desc);
    // Shifting by 20 turns bytes into megabytes: 2147483648 bytes are logged as 2048.
    WriteLogFormat(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", index, record.Desc.Description,
                   static_cast<int>(record.Desc.DedicatedVideoMemory >> 20));
    for (int outputIndex = 0; outputIndex < kAdapterInfoMaxOutputs; ++outputIndex) {
      IDXGIOutput* output = nullptr;
      if (FAILED(adapter->EnumOutputs(static_cast<UINT>(outputIndex), &output)) || output == nullptr) break;
      DXGI_OUTPUT_DESC& desc = record.Outputs[outputIndex];
      output->GetDesc(&desc);
      output->Release();
      record.OutputCount = outputIndex + 1;
      const RECT& r = desc.DesktopCoordinates;
      WriteLogFormat(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", outputIndex, desc.DeviceName, r.left,
                     r.top, r.right, r.bottom);
    }
    adapter->Release();
    AdapterInfoTable.AdapterCount = index + 1;
  }
  // Set even when no adapter was found, so an empty result is also final until the table is reset.
  AdapterInfoTable.Filled = 1;
  if (ownFactory) {
    // The factory goes before the module, as its Release runs code inside dxgi.dll.
    DXGI_ReleaseFactory();
    if (ownModule) FreeModule(D3D11ApiState.DXGIModule);
  }
  return 0;
}

void ResetAdapterInfoTableForTest() { AdapterInfoTable = AdapterInfoTableRecord{}; }

// Staying put wins: the current adapter is kept if one of its outputs holds the whole window, then
// the first adapter that does so is taken, then the largest overlap. With outputs 0-1920 and
// 1920-3840 on two adapters, a window from x 1800 to 2200 and 100 high overlaps them by 12000 and
// 28000, so index 1 is chosen.
int D3D11_ChooseAdapterIndex(const RECT& window, int currentIndex) {
  const int count = AdapterInfoTable.AdapterCount;
  if (currentIndex >= 0 && currentIndex < count && AdapterContains(currentIndex, window)) return currentIndex;
  for (int index = 0; index < count; ++index)
    if (AdapterContains(index, window)) return index;
  long long bestArea = 0;
  // Without any overlap, or with an empty table, the caller's index comes back unchanged. The
  // comparison below is strict, so on a tie the lower index wins.
  int best = currentIndex;
  for (int index = 0; index < count; ++index) {
    const AdapterInfoRecord& adapter = AdapterInfoTable.Adapters[index];
    RECT last{};
    for (int output = 0; output < adapter.OutputCount; ++output)
      if (adapter.Outputs[output].AttachedToDesktop) last = adapter.Outputs[output].DesktopCoordinates;
    const long long area = OverlapArea(last, window);
    if (area > bestArea) {
      bestArea = area;
      best = index;
    }
  }
  return best;
}

// ---------------------------------------------------------------- device

namespace {

// Every field here owns a reference of its own, the numbered adapter interfaces included, so each
// is released. The factory, the modules and AdapterIndex are left as they are.
void ReleaseDeviceObjects() {
  ReleaseAndForget(D3D11ApiState.DeferredContext);
  ReleaseAndForget(D3D11ApiState.Context);
  ReleaseAndForget(D3D11ApiState.DXGIDevice1);
  ReleaseAndForget(D3D11ApiState.Device);
  ReleaseAndForget(D3D11ApiState.Adapter4);
  ReleaseAndForget(D3D11ApiState.Adapter3);
  ReleaseAndForget(D3D11ApiState.Adapter2);
  ReleaseAndForget(D3D11ApiState.Adapter1);
  ReleaseAndForget(D3D11ApiState.Adapter);
}

// For failures after a message was left open: it completes the log line, drops whatever was
// acquired so far and gives the caller its return value.
int CreationFailed() {
  LogResult(false);
  ReleaseDeviceObjects();
  return -1;
}

// A null source returns without logging, so in a chain of calls the first interface that is
// missing silently ends the rest.
template <typename Interface>
void QueryNext(IUnknown* from, const char16_t* line, REFIID id, Interface*& into) {
  if (from == nullptr) return;
  Log(line);
  void* got = nullptr;
  if (SUCCEEDED(from->QueryInterface(id, &got)) && got != nullptr) into = static_cast<Interface*>(got);
  LogResult(into != nullptr);
}

}  // namespace

int D3D11_CreateDeviceAndContext() {
  if (D3D11ApiState.D3D11Module == nullptr) return -1;
  const int windowed = hooks.IsWindowedMode();
  const int kind = hooks.GetResolutionKind();
  // The hook's answer is ignored, so a refusal to switch composition does not stop the device
  // creation.
  if (windowed || kind == 0) hooks.SetDwmCompositionEnabled(1);

  Log(u"API D3D11CreateDevice のアドレスを取得します.... ");
  auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(Lookup(D3D11ApiState.D3D11Module, "D3D11CreateDevice"));
  if (create == nullptr) {
    LogResult(false);
    return -1;
  }
  LogResult(true);
  Log(u"IDXGIAdapter を取得します.... ");

  RECT window{};
  const int haveWindow = hooks.GetWindowDesktopRect(&window);
  // The choice is stored, so the next creation starts from it and prefers the same adapter.
  // Without a window the previous index stays in use.
  if (haveWindow >= 0) D3D11ApiState.AdapterIndex = D3D11_ChooseAdapterIndex(window, D3D11ApiState.AdapterIndex);

  if (D3D11ApiState.Factory == nullptr) return CreationFailed();
  HRESULT result;
  if (D3D11ApiState.Factory6 != nullptr) {
    void* adapter = nullptr;
    result = D3D11ApiState.Factory6->EnumAdapterByGpuPreference(static_cast<UINT>(D3D11ApiState.AdapterIndex),
                                                                 DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                                 IID_IDXGIAdapter, &adapter);
    D3D11ApiState.Adapter = SUCCEEDED(result) ? static_cast<IDXGIAdapter*>(adapter) : nullptr;
  } else {
    result = D3D11ApiState.Factory->EnumAdapters(static_cast<UINT>(D3D11ApiState.AdapterIndex), &D3D11ApiState.Adapter);
  }
  if (FAILED(result) || D3D11ApiState.Adapter == nullptr) {
    D3D11ApiState.Adapter = nullptr;
    return CreationFailed();
  }
  LogResult(true);
  // Each version is asked of the one before it. None is required: the device is created from the
  // base Adapter.
  QueryNext(D3D11ApiState.Adapter, u"IDXGIAdapter1 を取得します.... ", IID_IDXGIAdapter1, D3D11ApiState.Adapter1);
  QueryNext(D3D11ApiState.Adapter1, u"IDXGIAdapter2 を取得します.... ", IID_IDXGIAdapter2, D3D11ApiState.Adapter2);
  QueryNext(D3D11ApiState.Adapter2, u"IDXGIAdapter3 を取得します.... ", IID_IDXGIAdapter3, D3D11ApiState.Adapter3);
  QueryNext(D3D11ApiState.Adapter3, u"IDXGIAdapter4 を取得します.... ", IID_IDXGIAdapter4, D3D11ApiState.Adapter4);

  Log(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  Log(u"ID3D11Device オブジェクトを取得します.... ");
  // Direct3D requires the UNKNOWN driver type when an explicit adapter is passed. The
  // SINGLETHREADED flag turns off the runtime's own locking, so device calls must not overlap
  // between threads.
  result = create(D3D11ApiState.Adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels,
                  2, D3D11_SDK_VERSION, &D3D11ApiState.Device, &D3D11ApiState.FeatureLevel, &D3D11ApiState.Context);
  // Only S_OK counts: a success code other than it still means the device is not usable.
  if (result != S_OK) return CreationFailed();
  LogResult(true);
  Log(u"IDXGIDevice1 を取得します.... ");
  void* dxgiDevice = nullptr;
  if (SUCCEEDED(D3D11ApiState.Device->QueryInterface(IID_IDXGIDevice1, &dxgiDevice)) && dxgiDevice != nullptr)
    D3D11ApiState.DXGIDevice1 = static_cast<IDXGIDevice1*>(dxgiDevice);
  LogResult(D3D11ApiState.DXGIDevice1 != nullptr);
  // A missing IDXGIDevice1 only skips this setting and the creation still succeeds. The value 1
  // lets at most one frame queue up for rendering.
  if (D3D11ApiState.DXGIDevice1 != nullptr) {
    D3D11ApiState.DXGIDevice1->SetMaximumFrameLatency(1);
    Log(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  }
  return 0;
}

int D3D11_ReleaseDeviceAndContext() {
  // Clearing the state unbinds the resources a context still references, and the flush lets their
  // pending destruction happen before the context goes. The contexts are null afterwards, so
  // ReleaseDeviceObjects passes over them.
  for (ID3D11DeviceContext** context : {&D3D11ApiState.DeferredContext, &D3D11ApiState.Context}) {
    if (*context == nullptr) continue;
    (*context)->ClearState();
    (*context)->Flush();
    ReleaseAndForget(*context);
  }
  ReleaseDeviceObjects();
  DXGI_ReleaseFactory();
  return 0;
}

int D3D11_DeviceExists() { return D3D11ApiState.Device != nullptr ? 1 : 0; }

// ---------------------------------------------------------------- multisampling

namespace {

// Lowers the count until the format has quality levels for it; the levels found, or -1 in
// strict mode when the asked count has none.
int SearchSampleCount(DXGI_FORMAT format, UINT* count, int strict) {
  // The count is changed in place, so the caller sees the one that was found. A count of 1 is
  // accepted without asking the device, and the test for 1 or less before the decrement keeps an
  // unsigned 0 from wrapping around.
  for (;;) {
    UINT levels = 0;
    const HRESULT result = D3D11Dev_CheckMultisampleQualityLevels(format, *count, &levels);
    if (SUCCEEDED(result) && levels > 0) return static_cast<int>(levels);
    if (strict) return -1;
    if (*count <= 1) return 0;
    --*count;
    if (*count == 1) return 1;
  }
}

}  // namespace

// Finds a sample count that both the colour format and a 16-bit depth buffer support, then limits
// the quality to what both offer. Asked for 8 samples and quality 5, with colour offering 3 levels
// at 4 samples but none from 8 to 5, and depth 2 levels at 4, it gives 4 samples and quality 1. In
// strict mode the count is never lowered: a lack of levels gives -1 and quality 0.
int D3D11Dev_FindMultisampleQuality(DXGI_FORMAT format, UINT* sampleCount, UINT* quality, int strict) {
  if (sampleCount == nullptr || quality == nullptr) return -1;
  if (*sampleCount <= 1) {
    *quality = 0;
    return 0;
  }
  const int colourLevels = SearchSampleCount(format, sampleCount, strict);
  if (colourLevels < 0) {
    *quality = 0;
    return -1;
  }
  int depthLevels = colourLevels;
  // The depth search starts from the count the colour search settled on. At 1 sample there is
  // nothing left to match.
  if (*sampleCount > 1) {
    depthLevels = SearchSampleCount(DXGI_FORMAT_D16_UNORM, sampleCount, strict);
    if (depthLevels < 0) {
      *quality = 0;
      return -1;
    }
  }
  if (*sampleCount <= 1) {
    *quality = 0;
    return 0;
  }
  // Quality values start at 0, so the highest valid one is the number of levels minus one.
  const UINT most = static_cast<UINT>(std::min(colourLevels, depthLevels)) - 1;
  *quality = std::min(*quality, most);
  return 0;
}

// ---------------------------------------------------------------- dump

int D3D11_DumpObjectCounts() {
  struct Row {
    D3D11ObjectKind kind;
    const char16_t* format;
  };
  // The geometry shaders are counted but not part of the dump.
  static const Row rows[] = {
      {D3D11_OBJECT_BUFFER, u"ID3D11Buffer : %d"},
      {D3D11_OBJECT_TEXTURE1D, u"ID3D11Texture1D : %d"},
      {D3D11_OBJECT_TEXTURE2D, u"ID3D11Texture2D : %d"},
      {D3D11_OBJECT_TEXTURE3D, u"ID3D11Texture3D : %d"},
      {D3D11_OBJECT_SHADER_RESOURCE_VIEW, u"ID3D11ShaderResourceView : %d"},
      {D3D11_OBJECT_RENDER_TARGET_VIEW, u"ID3D11RenderTargetView : %d"},
      {D3D11_OBJECT_DEPTH_STENCIL_VIEW, u"ID3D11DepthStencilView : %d"},
      {D3D11_OBJECT_INPUT_LAYOUT, u"ID3D11InputLayout : %d"},
      {D3D11_OBJECT_VERTEX_SHADER, u"ID3D11VertexShader : %d"},
      {D3D11_OBJECT_PIXEL_SHADER, u"ID3D11PixelShader : %d"},
      {D3D11_OBJECT_BLEND_STATE, u"ID3D11BlendState : %d"},
      {D3D11_OBJECT_DEPTH_STENCIL_STATE, u"ID3D11DepthStencilState : %d"},
      {D3D11_OBJECT_RASTERIZER_STATE, u"ID3D11RasterizerState : %d"},
      {D3D11_OBJECT_SAMPLER_STATE, u"ID3D11SamplerState : %d"},
  };
  Log(u"Direct3D11 のオブジェクト数を出力\n");
  int total = 0;
  for (const Row& row : rows) {
    const int count = D3D11LiveObjectCounts[row.kind];
    // Kinds with no live objects get no line. The total is still written when it is 0, and adds up
    // just the lines shown: 3 buffers and 2 textures give 5.
    if (count <= 0) continue;
    WriteLogFormat(row.format, count);
    total += count;
  }
  WriteLogFormat(u"Direct3D11 のオブジェクト合計数 : %d", total);
  return 0;
}

// Passes on the reference count that Release reports; a null object gives 0.
ULONG ComObject_Release(IUnknown* object) { return object != nullptr ? object->Release() : 0; }

}  // namespace ZeDod
