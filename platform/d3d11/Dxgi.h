// DXGI as the Direct3D 11 layer calls it: our own declarations of the shapes (interfaces as
// abstract classes in the COM layout, descriptions as plain structs), no platform header.
// Only the methods the layer calls are declared.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

// Enumeration by index ends with this code, so a loop should take it as the end of the list and
// not as a fault.
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
// After this the device and what was created from it are lost; going on means creating them anew.
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
// The error every call answers when it is made off the thread that owns the device.
inline constexpr HRESULT DXGI_ERROR_ACCESS_DENIED = static_cast<HRESULT>(0x887A002Bu);

using DXGI_FORMAT = UINT;
// The numbers are DXGI's own and the list is not in numeric order. Channels are named from the
// lowest bits up, so R8G8B8A8 has red in its first byte and B8G8R8A8 has blue there.
inline constexpr DXGI_FORMAT DXGI_FORMAT_UNKNOWN = 0;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32B32_FLOAT = 6;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16B16A16_UNORM = 11;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32G32_FLOAT = 16;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8B8A8_UINT = 30;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_FLOAT = 34;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16G16_UNORM = 35;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32_FLOAT = 41;
inline constexpr DXGI_FORMAT DXGI_FORMAT_D32_FLOAT = 40;
inline constexpr DXGI_FORMAT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8G8_UNORM = 49;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16_FLOAT = 54;
inline constexpr DXGI_FORMAT DXGI_FORMAT_D16_UNORM = 55;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16_UNORM = 56;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R16_UINT = 57;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R32_UINT = 42;
inline constexpr DXGI_FORMAT DXGI_FORMAT_R8_UNORM = 61;
// The BC formats store blocks of 4x4 texels, 8 bytes each for BC1 and 16 for BC2, BC3 and BC7.
// Sizes round up to whole blocks: a BC1 row 10 texels wide takes 3 blocks, 24 bytes.
inline constexpr DXGI_FORMAT DXGI_FORMAT_BC1_UNORM = 71;
inline constexpr DXGI_FORMAT DXGI_FORMAT_BC2_UNORM = 74;
inline constexpr DXGI_FORMAT DXGI_FORMAT_BC3_UNORM = 77;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B5G6R5_UNORM = 85;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B5G5R5A1_UNORM = 86;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8A8_UNORM = 87;
// Same layout as B8G8R8A8, but the fourth byte carries no alpha.
inline constexpr DXGI_FORMAT DXGI_FORMAT_B8G8R8X8_UNORM = 88;
inline constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM = 98;
inline constexpr DXGI_FORMAT DXGI_FORMAT_BC7_UNORM_SRGB = 99;
inline constexpr DXGI_FORMAT DXGI_FORMAT_B4G4R4A4_UNORM = 115;

inline constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
// These two are separate bits for MakeWindowAssociation and can be joined with OR.
inline constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1;
inline constexpr UINT DXGI_MWA_NO_ALT_ENTER = 2;
inline constexpr int DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2;

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};

// A fraction keeps rates exact that are not whole numbers: 60000 / 1001 is about 59.94 Hz.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

// No multisampling is Count 1 and Quality 0; a zero-filled description has Count 0, which is not
// valid.
struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  UINT ScanlineOrdering;
  UINT Scaling;
};

// ZdSwapChainDescOf builds one of these from the newer description, the window and the fullscreen
// description; the fields it does not copy, such as RefreshRate and SwapEffect, stay zero.
struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  UINT SwapEffect;
  UINT Flags;
};

// Neither the window nor the windowed state is here; CreateSwapChainForHwnd takes them as separate
// arguments.
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  UINT Scaling;
  UINT SwapEffect;
  UINT AlphaMode;
  UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  UINT ScanlineOrdering;
  UINT Scaling;
  // ZdSwapChainDescOf reads this only when a fullscreen description is given; a null one counts as
  // windowed.
  BOOL Windowed;
};

struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  // The memory sizes are SIZE_T, 64 bits wide here, so 4 GB and more fit; storing them in a UINT
  // would cut them off.
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};

struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  // These are positions on the whole desktop, so a monitor to the left of the primary one has
  // negative coordinates.
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  UINT Rotation;
  HMONITOR Monitor;
};

// The COM base: every interface below derives from it.
struct IUnknown {
  // Success adds a reference that the caller must release. ZdComObject and ZdComDevice set the
  // result to null before checking the id, so a refused query leaves null behind.
  virtual HRESULT QueryInterface(REFIID id, void** object) = 0;
  virtual ULONG AddRef() = 0;
  // The returned count is what is left; in ZdComReleaseReference reaching 0 deletes the object, so
  // the pointer must not be used afterwards.
  virtual ULONG Release() = 0;

 protected:
  // Kept out of the public part so that callers cannot delete an object past its reference count.
  ~IUnknown() = default;
};

struct IDXGIOutput : IUnknown {
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  // Blocks the calling thread until the next vertical blank.
  virtual HRESULT WaitForVBlank() = 0;

 protected:
  ~IDXGIOutput() = default;
};

struct IDXGIAdapter : IUnknown {
  // Call with index 0, 1, 2 and so on until it fails; each output obtained has to be released.
  virtual HRESULT EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;

 protected:
  ~IDXGIAdapter() = default;
};
// The later adapter versions add nothing the layer calls.
struct IDXGIAdapter1 : IDXGIAdapter {};
// Single inheritance all the way down lets ZdComObject answer every id of the chain with one and
// the same pointer.
struct IDXGIAdapter2 : IDXGIAdapter1 {};
struct IDXGIAdapter3 : IDXGIAdapter2 {};
struct IDXGIAdapter4 : IDXGIAdapter3 {};

struct IDXGISwapChain : IUnknown {
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  // The surface comes with its own reference. DXGI refuses ResizeBuffers while references to the
  // buffers are held, so release them, and views on them, first.
  virtual HRESULT GetBuffer(UINT buffer, REFIID id, void** surface) = 0;
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // In DXGI a count of 0 and DXGI_FORMAT_UNKNOWN keep the present values, and a width or height of
  // 0 takes the window's client size.
  virtual HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;

 protected:
  ~IDXGISwapChain() = default;
};
struct IDXGISwapChain1 : IDXGISwapChain {};

struct IDXGIFactory : IUnknown {
  virtual HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  // The device is passed as a plain IUnknown, so an implementation has to find out for itself
  // which kind of device it was given.
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) = 0;

 protected:
  ~IDXGIFactory() = default;
};

struct IDXGIFactory1 : IDXGIFactory {
  virtual HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;

 protected:
  ~IDXGIFactory1() = default;
};

struct IDXGIFactory2 : IDXGIFactory1 {
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                         IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) = 0;

 protected:
  ~IDXGIFactory2() = default;
};

// Declared for the layer's query only; the platform never offers it.
struct IDXGIFactory6 : IDXGIFactory2 {
  // The result is untyped, so the pointer passed in has to match the interface that id names.
  virtual HRESULT EnumAdapterByGpuPreference(UINT index, int preference, REFIID id, void** adapter) = 0;

 protected:
  ~IDXGIFactory6() = default;
};

// ZdComDevice has this as its second base, at another address than its ID3D11Device part, so get
// it through QueryInterface and never by reinterpreting the device pointer.
struct IDXGIDevice1 : IUnknown {
  virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;

 protected:
  ~IDXGIDevice1() = default;
};

// Interface identifiers.
// The IUnknown id (named apart from the audio stand-in's IID_IUnknown, defined out of line).
inline constexpr IID IID_ComUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// QueryInterface compares all 16 bytes, so one wrong digit here makes an interface look
// unsupported instead of failing the build.
inline constexpr IID IID_IDXGIFactory = {0x7B7166EC, 0x21C7, 0x44AE, {0xB2, 0x1A, 0xC9, 0xAE, 0x32, 0x1A, 0xE3, 0x69}};
inline constexpr IID IID_IDXGIFactory1 = {0x770AAE78, 0xF26F, 0x4DBA, {0xA8, 0x29, 0x25, 0x3C, 0x83, 0xD1, 0xB3, 0x87}};
inline constexpr IID IID_IDXGIFactory2 = {0x50C83A1C, 0xE072, 0x4C48, {0x87, 0xB0, 0x36, 0x30, 0xFA, 0x36, 0xA6, 0xD0}};
inline constexpr IID IID_IDXGIFactory6 = {0xC1B6694F, 0xFF09, 0x44A9, {0xB0, 0x3C, 0x77, 0x90, 0x0A, 0x0A, 0x1D, 0x17}};
inline constexpr IID IID_IDXGIAdapter = {0x2411E7E1, 0x12AC, 0x4CCF, {0xBD, 0x14, 0x97, 0x98, 0xE8, 0x53, 0x4D, 0xC0}};
inline constexpr IID IID_IDXGIAdapter1 = {0x29038F61, 0x3839, 0x4626, {0x91, 0xFD, 0x08, 0x68, 0x79, 0x01, 0x1A, 0x05}};
inline constexpr IID IID_IDXGIAdapter2 = {0x0AA1AE0A, 0xFA0E, 0x4B84, {0x86, 0x44, 0xE0, 0x5F, 0xF8, 0xE5, 0xAC, 0xB5}};
inline constexpr IID IID_IDXGIAdapter3 = {0x645967A4, 0x1392, 0x4310, {0xA7, 0x98, 0x80, 0x53, 0xCE, 0x3E, 0x93, 0xFD}};
inline constexpr IID IID_IDXGIAdapter4 = {0x3C8D99D1, 0x4FBF, 0x4181, {0xA8, 0x2C, 0xAF, 0x66, 0xBF, 0x7B, 0xD2, 0x4E}};
inline constexpr IID IID_IDXGIDevice1 = {0x77DB970F, 0x6276, 0x48BA, {0xBA, 0x28, 0x07, 0x01, 0x43, 0xB4, 0x39, 0x2C}};

// Compares field by field and returns at the first difference. IID_IDXGIFactory and
// IID_IDXGIFactory1 already part at Data1, while equal ids go through all eight bytes of Data4.
inline bool ZdSameIid(REFIID a, REFIID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// The creation functions dxgi.dll exports.
using PFN_CreateDXGIFactory = HRESULT (*)(REFIID id, void** factory);
using PFN_CreateDXGIFactory1 = HRESULT (*)(REFIID id, void** factory);
using PFN_CreateDXGIFactory2 = HRESULT (*)(UINT flags, REFIID id, void** factory);
