// Direct3D 11 device set-up, re-creation and teardown: the device limits by feature level,
// the DXGI format chosen for every texture-format slot and depth size, the fixed device
// objects in their order, and the release and restore of handle resources around a change.
#pragma once

#include "platform/d3d11/D3D11.h"

namespace ZeDod {

inline constexpr int kD3D11TextureFormatSlots = 51;

// The limits the set-up writes (the front end and both back ends read them).
struct D3D11DeviceLimits {
  int MaxTextureWidth, MaxTextureHeight, MaxTextureSize;
  int RenderTargetCount;
  int MaxPrimitiveCount;
  int MaxVertexIndex;
  int VertexColourBgr;  // 1: vertex colours are B8G8R8A8
  int PowerOfTwoRequired, NonPowerOfTwoAllowed, SquareRequired;
  int BlendOperations, SeparateAlphaBlend, NoHalfPixelOffset;
  int DeviceReady;
};
extern D3D11DeviceLimits D3D11Limits;

extern DXGI_FORMAT D3D11TextureFormatTable[kD3D11TextureFormatSlots];
// Rows 16, 24 and 32 bits: texture, resource view, depth-stencil view.
extern DXGI_FORMAT D3D11DepthFormatTable[3][3];
// The depth texture format of a row (16, 24, 32 bits): the set-up's choice, or D16_UNORM,
// D24_UNORM_S8_UINT and D32_FLOAT before any set-up.
DXGI_FORMAT D3D11DepthTextureFormat(int row);

// The maximum-brightness volume texture and its view. Its 8 MB of texels cost a noticeable
// part of the start, and most games never sample it: the set-up only marks it wanted, and the
// first read of the view makes it (Graphics_D3D11_MaxBrightnessTexture_Create, once per
// device). The view reads as the plain pointer does.
extern ID3D11Texture3D* D3D11MaxBrightnessTexture;
class D3D11MaxBrightnessViewOnDemand {
 public:
  ID3D11ShaderResourceView* Get() const;
  operator ID3D11ShaderResourceView*() const { return Get(); }
  // For the binding calls, which take an array of views.
  ID3D11ShaderResourceView* const* operator&() const {
    Get();
    return &view_;
  }

 private:
  friend int Graphics_D3D11_MaxBrightnessTexture_Create();
  friend int Graphics_D3D11_Device_Create();
  friend int Graphics_D3D11_Device_Destroy();
  ID3D11ShaderResourceView* view_ = nullptr;
  bool wanted_ = false;  // a device is ready and the volume not yet tried
};
extern D3D11MaxBrightnessViewOnDemand D3D11MaxBrightnessView;
// The texel value (R, G, B, A bytes) for the colour (2z, 2y, 2x) as red, green, blue.
void D3D11MaxBrightnessTexel(int red, int green, int blue, unsigned char out[4]);

// What the set-up asks of the swap-chain and drawing parts (filled by them). Every slot starts
// at the answer of a build without that part, so the set-up never tests a slot: the swap chain
// fails, the others succeed and do nothing.
struct D3D11SetupParts {
  int (*SwapChain_Add)(HWND window) = [](HWND) { return -1; };  // the slot, negative on failure
  int (*SwapChain_ReleaseAll)() = [] { return 0; };
  int (*GraphTextures_ReleaseAll)() = [] { return 0; };
  int (*GraphTextures_RestoreAll)() = [] { return 0; };
  // The mask screen's buffers go with the device and come back with the new one.
  int (*ReleaseMaskScreenBuffers)() = [] { return 0; };
  int (*RecreateMaskScreen)() = [] { return 0; };
  // Around a re-creation, from the window and input layers: whether the window system is
  // ending, whether a switch between window and full screen runs, and the input devices
  // closed and opened again (modes other than 1).
  int (*IsWindowSystemEnding)() = [] { return 0; };
  int (*IsWindowModeChanging)() = [] { return 0; };
  int (*ReopenInputDevices)() = [] { return 0; };
  // The front end's graph restore, run once the new device has its graph textures again: it
  // refills their contents (the registered restore callback) and re-creates the fonts.
  void (*RunGraphRestore)() = [] {};
};
D3D11SetupParts& GetD3D11SetupParts();

int Graphics_D3D11_Device_Setup();
int Graphics_D3D11_Device_Prepare();
int Graphics_D3D11_Device_SetDefaultStates();
int Graphics_D3D11_Device_Exists();
int Graphics_D3D11_Device_Recreate(int mode, int width, int height, int colourBits, int refreshRate);
int Graphics_D3D11_Device_Release();
int Graphics_D3D11_Terminate();
int Graphics_D3D11_Device_Create();
int Graphics_D3D11_Device_CreateAndLog();
int Graphics_D3D11_EnumerateAdapters();
int Graphics_D3D11_MaxBrightnessTexture_Create();
int Graphics_D3D11_Device_Destroy();
// Writes the limits of a feature level (unknown levels leave the size and target fields).
void Graphics_D3D11_SetLimitsForFeatureLevel(D3D_FEATURE_LEVEL level);
// Fills the texture and depth format tables from CheckFormatSupport, logging each choice.
void Graphics_D3D11_FillFormatTables(int screenColourBits);
const char* D3D11FormatName(DXGI_FORMAT format);

}  // namespace ZeDod
