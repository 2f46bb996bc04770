// The Direct3D 9 back end's device: its creation chain with every fallback, the capability
// and format log, the Z buffer, the sub back buffer, the maximum-brightness volume texture,
// loss, re-creation with the restore of every device resource, and teardown. The device
// objects themselves live in the layer (D3D9Api.h); everything else of the device lives in
// `D3D9Device`. It calls the state cache, the shaders, the pools and the graph textures
// directly; the few front-end parts a device test replaces, and the input and model modules,
// come through `D3D9DeviceParts`, whose empty slots do nothing and answer 0.
//
// Results: 0 success, -1 failure (-2: the Ex device cannot be made) unless noted.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

struct D3D9DeviceRecord {
  IDirect3DVolumeTexture9* MaxBrightnessVolumeTexture;
  int ExDisabled;  // mirrors GraphicsBackendState::Direct3D9ExOffFlag
  int SoftwareVertexProcessingOnly;
  int ZBufferSizeSet, ZBufferDepthSet;
  D3DCAPS9 Caps;
  int HardwareVertexProcessing;
  int TextureBlendStages;
  int StageTempRegister;
  int BlendOpSupported;
  int UseBackBufferLock;
  float PixelCentreOffset[2];
  int FilterInPlace;
  D3DFORMAT ScreenFormat;
  D3DFORMAT D3D9TextureFormatTable[51];
  D3DFORMAT D3D9DepthFormats[3];
  // Called with their parameters at the end and at the start of a re-creation; nothing sets
  // them, so they start at a body that does nothing.
  void (*AfterRestoreCallback)(int) = [](int) {};
  int AfterRestoreParam;
  void (*BeforeReleaseCallback)(int) = [](int) {};
  int BeforeReleaseParam;
  IDirect3DSurface9* BackBufferSurface;
  int SubBackBufferWidth, SubBackBufferHeight;
  IDirect3DTexture9* SubBackBufferTexture;
  IDirect3DSurface9* SubBackBufferSurface;
  D3DFORMAT SubBackBufferFormat;
  IDirect3DSurface9* ZBufferSurface;
  int ZBufferWidth, ZBufferHeight;
  int ZBufferBitDepth;
  int AdapterVertexShaderVersion;
  int VS20, PS20, VS30, PS30;
};
extern D3D9DeviceRecord D3D9Device;

// What the device reads and sets beside itself where a test replaces the front end, and where
// the input and model modules, which stand on this back end, plug in. Every slot starts at the
// answer of a device without them (nothing done, 0; a read finds nothing), so callers never
// test a slot. Everything else of the back end and of the front end it calls directly.
struct D3D9DeviceParts {
  // The front end's draw targets, graph restore, draw area and matrices.
  int (*SetRenderTargetSlot)(int slot, int graph, int surface, int mipLevel) = [](int, int, int, int) { return 0; };
  int (*GetRenderTargetSlot)(int slot, int* graph, int* surface) = [](int, int*, int*) { return -1; };  // -1: none
  int (*RunGraphRestore)() = [] { return 0; };
  int (*SetDrawClipRect)(int x1, int y1, int x2, int y2) = [](int, int, int, int) { return 0; };
  // The draw area (handed in holding the answer without a front end: the whole screen).
  int (*GetDrawArea)(int area[4]) = [](int*) { return 0; };
  // The draw settings' matrices (kind 0 world, 1 view, 2 camera projection, 3 projection):
  // read (-1: none), and sent again through the state cache's setters.
  int (*GetMatrix)(int kind, double matrix[16]) = [](int, double*) { return -1; };
  int (*ResendMatrix)(int kind, const double matrix[16]) = [](int, const double*) { return 0; };
  // The pixel-centre probe's draw and read: whether the circle's left and right ends are lit
  // at an offset (at the start: as a rasteriser that needs half a pixel, so the offset stays
  // (-0.5, -0.5)).
  int (*ProbeCircle)(float offsetX, int* leftLit, int* rightLit) = [](float, int* leftLit, int* rightLit) {
    *leftLit = 0;
    *rightLit = 1;
    return 0;
  };
  // The input devices, closed and opened again around a re-creation.
  int (*CloseInputDevices)() = [] { return 0; };
  int (*OpenInputDevices)() = [] { return 0; };
  // Models (no such handles exist yet).
  int (*ReleaseModelDeviceResources)() = [] { return 0; };
  int (*RestoreModelVertexBuffers)() = [] { return 0; };
};
D3D9DeviceParts& GetD3D9DeviceParts();

// ---- entries of the front-end switch
int Graphics_D3D9_Device_Setup();
int Graphics_D3D9_Device_Prepare();
int Graphics_D3D9_Device_SetDefaultStates();
int Graphics_D3D9_Terminate();
int Graphics_D3D9_Device_Recreate(int mode, int width, int height, int colourBits, int refreshRate);
int Graphics_D3D9_Device_Exists();
int Graphics_D3D9_Device_Release();
int Graphics_D3D9_Device_CheckLost();
int Graphics_D3D9_SetDialogBoxMode(int flag);

// ---- the chain and its steps
// Set by a re-creation with the same settings for its creation: the display has not changed,
// so the refresh period measured before still holds and the blanks are not timed again (a
// measure takes a dozen blanks and more on a busy machine).
extern int D3D9KeepMeasuredRefreshPeriod;
int Graphics_D3D9_Device_Create();
int Graphics_D3D9_Device_CreateAndLog();
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat);
int Graphics_D3D9_DepthBuffer_Create();
int Graphics_D3D9_SubBackBuffer_Create();
int Graphics_D3D9_MaxBrightnessTexture_Create();
// The maximum-brightness volume texture of the device, made at this first read after the chain
// marked it wanted (a device with the programmable shaders); null when there is none.
// `D3D9Device.MaxBrightnessVolumeTexture` holds it once made.
IDirect3DVolumeTexture9* D3D9MaxBrightnessVolume();
int Graphics_D3D9_Device_Destroy();
int Graphics_D3D9_GraphTextures_ReleaseAll();
int Graphics_D3D9_Device_RestoreResources();
void Graphics_D3D9_ResetFilterInPlaceFlag();
// The texel of the maximum-brightness volume texture for the colour (red, green, blue), as
// bytes blue, green, red, alpha.
void D3D9MaxBrightnessTexel(int red, int green, int blue, unsigned char out[4]);
// The name the log gives a format ("D3DFMT_X8R8G8B8"); empty for one it does not name.
const char16_t* D3D9FormatName(D3DFORMAT format);

// ---- buffer handles (no VertexBuffer or IndexBuffer handle exists yet: tests drive these)
struct D3D9BufferHandleRecord {
  int Type;  // vertex: 0 FVF XYZ|NORMAL|DIFFUSE|SPECULAR|TEX2, 1 declaration; index: 0 16-bit, 1 32-bit
  int ElementSize;
  int Count;
  const void* SystemCopy;
  IDirect3DVertexBuffer9* VertexBuffer;
  IDirect3DIndexBuffer9* IndexBuffer;
};
int Graphics_D3D9_VertexBufferHandle_CreateBuffer(D3D9BufferHandleRecord* record, int refill);
int Graphics_D3D9_IndexBufferHandle_CreateBuffer(D3D9BufferHandleRecord* record, int refill);
int Graphics_D3D9_BufferHandle_ReleaseBuffer(D3D9BufferHandleRecord* record);

// ---- Shader handles' device shaders: released before a teardown, made again from the kept code
int Graphics_D3D9_ShaderHandles_ReleaseAll();
int Graphics_D3D9_ShaderHandles_RestoreAll();

// Back to a fresh process: the record and the parts (tests).
void ResetD3D9DeviceForTest();

}  // namespace ZeDod
