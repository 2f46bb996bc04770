// The Direct3D 9 device's lifecycle: the set-up chain, the Z buffer, the sub back buffer, the
// maximum-brightness volume texture, re-creation with the restore of every device resource,
// the loss check, the buffer handles and the teardown.
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"

#include <cstring>
#include <utility>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTargetRead.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// Builds, rebuilds and tears down the Direct3D 9 device, with the device's working state held in
// one shared record. Creation loads the library, makes the Direct3D object and the device, then
// the depth buffer and the shader-dependent extras, and raises the hardware flag only at the end;
// a failed required step unwinds through one clean-up path. Re-creation releases the old device,
// runs that same creation, then restores resources, render targets, matrices and states in a fixed
// order. Work that belongs to other modules is reached through the table of functions in parts.
// Surfaces must be released before the device, and the device before the DLL is unloaded.
D3D9DeviceRecord D3D9Device;

namespace {

// Calls for matrices, draw area, render target slots, input devices and model buffers go through
// this table, so its entries must suit the current device whenever creation, re-creation or
// teardown runs.
D3D9DeviceParts parts;
// The maximum-brightness volume is 8 MB filled texel by texel on the CPU and uploaded, the
// slowest part of the device's set-up, and nothing a game draws before it asks for it needs
// it: the chain only marks it wanted and its first read makes it (once per device).
bool maxBrightnessWanted = false;

GraphicsBackendState& State() { return GetGraphicsBackendState(); }

// Nulling the pointer makes a second release of the same field harmless, so the failure path and
// the teardown can both run over fields that were never filled.
template <typename Interface>
void ReleaseAndForget(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Doubles from 1 until the size is reached: 640 gives 1024, 480 gives 512, 512 stays 512, and zero
// or a negative size gives 1.
int SmallestPowerOfTwo(int size) {
  int side = 1;
  while (side < size) side <<= 1;
  return side;
}

bool Windowed() { return D3D9_IsWindowed() != 0; }

// The layer's transfer reads the sub back buffer from its own record.
void PublishSubBackBuffer() {
  // This record is a copy, not a view, so it must be published again whenever one of the surfaces
  // is made or released. The back buffer size starts as the screen size and is replaced below by
  // the surface's real size when GetDesc succeeds.
  D3D9SubBackBuffer = {D3D9Device.SubBackBufferSurface,
                       D3D9Device.SubBackBufferTexture,
                       D3D9Device.SubBackBufferWidth,
                       D3D9Device.SubBackBufferHeight,
                       D3D9Device.SubBackBufferFormat,
                       D3D9Device.BackBufferSurface,
                       State().ScreenWidth,
                       State().ScreenHeight,
                       D3D9Device.Caps.StretchRectFilterCaps};
  if (D3D9Device.BackBufferSurface != nullptr) {
    D3DSURFACE_DESC desc{};
    if (D3D9Device.BackBufferSurface->GetDesc(&desc) == S_OK) {
      D3D9SubBackBuffer.BackBufferWidth = static_cast<int>(desc.Width);
      D3D9SubBackBuffer.BackBufferHeight = static_cast<int>(desc.Height);
    }
  }
}

// The screen settings a failed chain gives back: a windowed device takes the desktop's colour
// depth and the ladder changes depth and size, but the software path that follows runs as the
// program chose.
struct ScreenSettings {
  int width, height, colourBits, colourType;
};
ScreenSettings keptSettings{};

// Runs at the start of each creation. During a re-creation with mode 1 the new colour depth is
// already written by then, so a failure gives back the newly requested depth, not the one before
// the change.
void KeepScreenSettings() {
  const GraphicsBackendState& s = State();
  keptSettings = {s.ScreenWidth, s.ScreenHeight, s.ScreenColourBits, MemImgDefaultColorType};
}

void RestoreScreenSettings() {
  GraphicsBackendState& s = State();
  // The size goes through SetScreenSizeValues only when it really changed; the colour depth and
  // image colour type are plain values and are written back every time.
  if (s.ScreenWidth != keptSettings.width || s.ScreenHeight != keptSettings.height) {
    SetScreenSizeValues(keptSettings.width, keptSettings.height);
    s.ScreenWidth = keptSettings.width;
    s.ScreenHeight = keptSettings.height;
  }
  s.ScreenColourBits = keptSettings.colourBits;
  SetMemImgDefaultColorType(keptSettings.colourType);
}

// The clean-up of a failed chain: everything the chain made goes again.
int CreateFailed() {
  // Surfaces go before the device that made them, and the DLL is unloaded only after the last
  // Direct3D object is gone, because the Release code lives in it. Publishing afterwards clears
  // the released back buffer pointer from the transfer's record. Returns -1 so that callers can
  // return the call directly.
  ReleaseAndForget(D3D9Device.ZBufferSurface);
  ReleaseAndForget(D3D9Device.BackBufferSurface);
  D3D9_ReleaseDeviceObject();
  D3D9_ReleaseObject();
  UnloadD3D9Dll();
  DDraw_Release();
  PublishSubBackBuffer();
  RestoreScreenSettings();
  return -1;
}

}  // namespace

// Hands out a reference, so a change made by the caller takes effect at the next call through the
// table.
D3D9DeviceParts& GetD3D9DeviceParts() { return parts; }

// Destroy has to come first: it still needs the pointers in the record and the functions in the
// table, and both are overwritten with defaults right after.
void ResetD3D9DeviceForTest() {
  Graphics_D3D9_Device_Destroy();
  D3D9Device = D3D9DeviceRecord{};
  parts = D3D9DeviceParts{};
}

// ---------------------------------------------------------------- entries

int Graphics_D3D9_Device_Setup() {
  // The shader constants are set up only once a device exists, since applying them sends them to
  // it.
  if (Graphics_D3D9_Device_Create() < 0) return -1;
  Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants);
  Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants, 1);
  return 0;
}

// Tries up to three horizontal offsets, -0.5, -0.1 and 0.0, and keeps the first for which the
// probe reports the left end clear and the right end set. If none fits, the offset returns to
// -0.5. Example: -0.5 reports both ends set, then -0.1 reports left 0 and right 1, so -0.1 is
// stored. Only the X offset is ever changed; Y stays at -0.5.
int Graphics_D3D9_Device_Prepare() {
  Graphics_D3D9_DeviceState_Resend();
  Graphics_D3D9_ResetFilterInPlaceFlag();
  // The pixel-centre probe: a circle whose left and right ends tell which offset this device's
  // rasteriser needs; without the probe's draw and read the offset stays half a pixel.
  D3D9Device.PixelCentreOffset[0] = -0.5f;
  D3D9Device.PixelCentreOffset[1] = -0.5f;
  int left = 0, right = 0;
  parts.ProbeCircle(-0.5f, &left, &right);
  // Both offsets already hold -0.5 here, so a match needs no further write.
  if (!left && right) return 0;
  float x = -0.1f;
  parts.ProbeCircle(x, &left, &right);
  if (left || !right) {
    x = 0.0f;
    parts.ProbeCircle(x, &left, &right);
    if (left || !right) x = -0.5f;
  }
  D3D9Device.PixelCentreOffset[0] = x;
  return 0;
}

int Graphics_D3D9_Device_SetDefaultStates() { return Graphics_D3D9_DeviceState_SetDefaults(); }

int Graphics_D3D9_Terminate() {
  Graphics_D3D9_Device_Destroy();
  // The decoded shader text goes too: the library's heap ends with the back end, and a later
  // start in the same process decodes the text again.
  Graphics_D3D9_ShaderPack_ReleaseDecoded();
  // A later start chooses its path anew.
  State().HardwareRenderingFlag = 0;
  return 0;
}

int Graphics_D3D9_Device_Exists() { return D3D9_DeviceExists(); }

// The mask buffers and the device objects of the handles are dropped while the device is still
// there; Destroy then takes the device itself. Re-creation relies on the handles surviving this,
// since the restore fills them again.
int Graphics_D3D9_Device_Release() {
  ReleaseMaskScreenBuffers();
  Graphics_D3D9_GraphTextures_ReleaseAll();
  return Graphics_D3D9_Device_Destroy();
}

// Any result other than D3D_OK leads to a full re-creation, not to a device Reset. Mode 0 means
// that size and colour depth stay as they are, so the zero arguments are not used as a size.
// Without a device there is nothing to lose and the result is 0.
int Graphics_D3D9_Device_CheckLost() {
  if (!D3D9_DeviceExists()) return 0;
  Graphics_D3D9_EndScene();
  if (D3D9Dev_TestCooperativeLevel() != 0) return Graphics_Backend_Device_Recreate(0, 0, 0, 0, 0);
  return 0;
}

int Graphics_D3D9_SetDialogBoxMode(int flag) {
  if (!D3D9_DeviceExists()) return 0;
  // The open scene is closed before the dialog box mode changes, and any non-zero flag counts as
  // on.
  Graphics_D3D9_EndScene();
  D3D9Dev_SetDialogBoxMode(flag ? TRUE : FALSE);
  return 0;
}

void Graphics_D3D9_ResetFilterInPlaceFlag() { D3D9Device.FilterInPlace = 0; }

// ---------------------------------------------------------------- the chain

int Graphics_D3D9_Device_Create() {
  GraphicsBackendState& s = State();
  // The flag stays 0 until the whole chain has succeeded, so a failure part-way leaves the
  // hardware path off.
  s.HardwareRenderingFlag = 0;
  // Must run before the steps below, which may change screen size and colour depth; CreateFailed
  // gives back what is kept here.
  KeepScreenSettings();
  if (LoadD3D9Dll() < 0) return CreateFailed();
  if (DDraw_Create() < 0) return CreateFailed();
  // Goes round again only for -2, making a new Direct3D object for the second attempt; any other
  // negative result ends the chain.
  for (;;) {
    if (D3D9_CreateObject() < 0) return CreateFailed();
    const int made = Graphics_D3D9_Device_CreateAndLog();
    if (made == -2) continue;  // the Ex device failed: ExDisabled is set, a plain object follows
    if (made < 0) return CreateFailed();
    break;
  }
  // Puts the program's own setting back over the value a fallback left, so a fallback in this pass
  // does not decide the next creation.
  D3D9Device.ExDisabled = s.Direct3D9ExOffFlag;
  if (Graphics_D3D9_DepthBuffer_Create() < 0) return CreateFailed();
  // Without the programmable shaders none of the three is made.
  Graphics_D3D9_Shader_CreateBase();
  if (D3D9Shaders.ShaderUsable != 0) {
    Graphics_D3D9_VertexDeclarations_Create();
    // A texture left from an earlier device cannot be used with this one, so it is dropped and the
    // mark makes the next read build a new one.
    ReleaseAndForget(D3D9Device.MaxBrightnessVolumeTexture);
    maxBrightnessWanted = true;
    // Made only for full screen with a non-zero resolution kind. Its result is not checked: the
    // device also runs without a sub back buffer, drawing to the back buffer.
    if (!Windowed() && s.ActiveResolutionKind != 0) Graphics_D3D9_SubBackBuffer_Create();
  }
  // The sub back buffer's creation publishes only when it succeeds, so this call covers the paths
  // where it was skipped or failed.
  PublishSubBackBuffer();
  s.HardwareRenderingFlag = 1;
  return 0;
}

int Graphics_D3D9_DepthBuffer_Create() {
  if (!D3D9_DeviceExists()) return -1;
  ReleaseAndForget(D3D9Device.ZBufferSurface);
  WriteLogText(u"Ｚバッファを作成します.... ");
  GraphicsBackendState& s = State();
  // A size counts as chosen only when the flag is set and both sides are non-zero. Otherwise each
  // side is rounded up to a power of two, so a 640x480 screen gets a 1024x512 buffer, never
  // smaller than the screen.
  if (!(D3D9Device.ZBufferSizeSet && D3D9Device.ZBufferWidth != 0 && D3D9Device.ZBufferHeight != 0)) {
    D3D9Device.ZBufferWidth = SmallestPowerOfTwo(s.ScreenWidth);
    D3D9Device.ZBufferHeight = SmallestPowerOfTwo(s.ScreenHeight);
  }
  // Entry 0 is the default format, entry 1 serves 24 bits and entry 2 serves 32. A requested depth
  // of 24 or 32 counts only with its flag set; without the flag the recorded depth is reset to 16.
  D3DFORMAT format = D3D9Device.D3D9DepthFormats[0];
  if (D3D9Device.ZBufferDepthSet && (D3D9Device.ZBufferBitDepth == 24 || D3D9Device.ZBufferBitDepth == 32)) {
    format = D3D9Device.D3D9DepthFormats[D3D9Device.ZBufferBitDepth == 24 ? 1 : 2];
  } else if (D3D9Device.ZBufferBitDepth == 0 || !D3D9Device.ZBufferDepthSet) {
    D3D9Device.ZBufferBitDepth = 16;
  }
  // An empty table entry falls back to the 16-bit format, so an unknown format is not passed to
  // the device.
  if (format == 0) format = D3DFMT_D16;
  // Direct3D 9 needs the depth surface to have the same multi-sampling as the render target it is
  // used with, so both values come from the shared API state.
  if (D3D9Dev_CreateDepthStencilSurface(static_cast<UINT>(D3D9Device.ZBufferWidth),
                                        static_cast<UINT>(D3D9Device.ZBufferHeight), format,
                                        static_cast<D3DMULTISAMPLE_TYPE>(D3D9ApiState.MultiSampleType),
                                        static_cast<DWORD>(D3D9ApiState.MultiSampleQuality), TRUE,
                                        &D3D9Device.ZBufferSurface, nullptr) != S_OK ||
      D3D9Device.ZBufferSurface == nullptr) {
    D3D9Device.ZBufferSurface = nullptr;
    WriteLogText(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  D3D9Dev_SetDepthStencilSurface(D3D9Device.ZBufferSurface);
  // Clears depth alone, to the far value 1.0; the colour target is untouched.
  D3D9Dev_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f);
  WriteLogText(u"成功\n");
  return 0;
}

int Graphics_D3D9_SubBackBuffer_Create() {
  // An existing surface is kept and counts as success, so a repeated call changes nothing.
  if (D3D9Device.SubBackBufferSurface != nullptr) return 0;
  if (!D3D9_DeviceExists()) return -1;
  // Vertices still queued belong to the current target, so they are drawn and the scene closed
  // before render target 0 is switched below.
  Graphics_Backend_VertexBatch_Flush(0);
  Graphics_D3D9_EndScene();
  GraphicsBackendState& s = State();
  D3D9Device.SubBackBufferTexture = nullptr;
  // Direct3D 9 textures cannot be multi-sampled, so the texture form is tried only without
  // multi-sampling. If the texture cannot be made, the code falls through to a plain render
  // target.
  if (D3D9ApiState.MultiSampleType == 0) {
    int width = s.ScreenWidth, height = s.ScreenHeight;
    // A device limited to power-of-two textures gets a larger one: 640x480 becomes 1024x512, and
    // the recorded size is that of the texture, not of the screen.
    if ((D3D9Device.Caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0) {
      width = SmallestPowerOfTwo(width);
      height = SmallestPowerOfTwo(height);
    }
    if (D3D9Dev_CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                              D3D9Device.ScreenFormat, D3DPOOL_DEFAULT, &D3D9Device.SubBackBufferTexture,
                              nullptr) != S_OK ||
        D3D9Device.SubBackBufferTexture == nullptr) {
      D3D9Device.SubBackBufferTexture = nullptr;
      WriteLogFormat(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                     static_cast<int>(D3D9Device.ScreenFormat), width, height);
    } else {
      D3D9Device.SubBackBufferWidth = width;
      D3D9Device.SubBackBufferHeight = height;
      // GetSurfaceLevel adds a reference of its own, so texture and surface are held and released
      // separately. A failure here ends the call instead of trying the plain render target.
      if (D3D9Tex_GetSurfaceLevel(D3D9Device.SubBackBufferTexture, 0, &D3D9Device.SubBackBufferSurface) != S_OK ||
          D3D9Device.SubBackBufferSurface == nullptr) {
        D3D9Device.SubBackBufferSurface = nullptr;
        ReleaseAndForget(D3D9Device.SubBackBufferTexture);
        WriteLogText(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
  }
  if (D3D9Device.SubBackBufferSurface == nullptr) {
    if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(s.ScreenWidth), static_cast<UINT>(s.ScreenHeight),
                                   D3D9Device.ScreenFormat,
                                   static_cast<D3DMULTISAMPLE_TYPE>(D3D9ApiState.MultiSampleType),
                                   static_cast<DWORD>(D3D9ApiState.MultiSampleQuality), FALSE,
                                   &D3D9Device.SubBackBufferSurface, nullptr) != S_OK ||
        D3D9Device.SubBackBufferSurface == nullptr) {
      D3D9Device.SubBackBufferSurface = nullptr;
      WriteLogText(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
    D3D9Device.SubBackBufferWidth = s.ScreenWidth;
    D3D9Device.SubBackBufferHeight = s.ScreenHeight;
  }
  D3D9Device.SubBackBufferFormat = D3D9Device.ScreenFormat;
  // The picture drawn so far is carried over to the new surface before the back buffer is filled
  // with 0; in the other order it would be lost.
  D3D9Dev_StretchRect(D3D9Device.BackBufferSurface, nullptr, D3D9Device.SubBackBufferSurface, nullptr, D3DTEXF_NONE);
  D3D9Dev_ColorFill(D3D9Device.BackBufferSurface, nullptr, 0);
  // The sub back buffer becomes render target 0 whatever the state cache holds.
  const int keptResend = D3D9DeviceState.ResendAll;
  D3D9DeviceState.ResendAll = 1;
  Graphics_D3D9_DeviceState_SetRenderTarget(D3D9Device.SubBackBufferSurface, 0);
  D3D9DeviceState.ResendAll = keptResend;
  PublishSubBackBuffer();
  return 0;
}

// Scales a colour so that its largest part becomes 255 while the proportions stay about the same;
// input parts are 0 to 255. Example: red 200, green 100, blue 50 gives t = 150 * 255 / 200 = 191,
// so red is 255, blue is 255 - 191 = 64 and green is 255 - 170 * 191 / 255 = 128. Output bytes run
// blue, green, red, alpha.
void D3D9MaxBrightnessTexel(int red, int green, int blue, unsigned char out[4]) {
  out[3] = 255;
  const int c[3] = {red, green, blue};
  // Colours with every part below 16 become white. This also guarantees that the largest part is
  // at least 16 below, so the division by it cannot be by zero.
  if ((red == 0 && green == 0 && blue == 0) || (red < 16 && green < 16 && blue < 16)) {
    out[0] = out[1] = out[2] = 255;
    return;
  }
  // Largest M, smallest n, the middle m (ties in any order give the same colour).
  int order[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (c[order[j]] > c[order[i]]) std::swap(order[i], order[j]);
  const int big = c[order[0]], middle = c[order[1]], small = c[order[2]];
  int result[3];
  // Greys are split off because the formula for the middle part divides by the difference between
  // largest and smallest.
  if (big == small) {
    result[0] = result[1] = result[2] = 255;
  } else {
    const int t = (big - small) * 255 / big;
    // The order array leads each result back to its own channel, so the sort does not mix up red,
    // green and blue.
    result[order[0]] = 255;
    result[order[2]] = 255 - t;
    result[order[1]] = 255 - ((small - middle) * 255 / (big - small) + 255) * t / 255;
  }
  out[0] = static_cast<unsigned char>(result[2]);
  out[1] = static_cast<unsigned char>(result[1]);
  out[2] = static_cast<unsigned char>(result[0]);
}

// Callers should read the texture through here, since the field stays null until the first read.
// The result can be null when creation failed or the shaders are not usable.
IDirect3DVolumeTexture9* D3D9MaxBrightnessVolume() {
  if (maxBrightnessWanted) Graphics_D3D9_MaxBrightnessTexture_Create();
  return D3D9Device.MaxBrightnessVolumeTexture;
}

int Graphics_D3D9_MaxBrightnessTexture_Create() {
  // Cleared before anything can fail, so a failed creation is not repeated at every read; only a
  // new device marks the texture wanted again.
  maxBrightnessWanted = false;
  if (!D3D9_DeviceExists()) return -1;
  constexpr int kSide = 128;
  ReleaseAndForget(D3D9Device.MaxBrightnessVolumeTexture);
  if (D3D9Dev_CreateVolumeTexture(D3DPOOL_DEFAULT, &D3D9Device.MaxBrightnessVolumeTexture) != S_OK ||
      D3D9Device.MaxBrightnessVolumeTexture == nullptr) {
    D3D9Device.MaxBrightnessVolumeTexture = nullptr;
    WriteLogText(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    return -1;
  }
  // A default-pool volume cannot be locked for writing here, so the texels are written to a
  // system-memory twin and copied over with UpdateTexture.
  IDirect3DVolumeTexture9* source = nullptr;
  if (D3D9Dev_CreateVolumeTexture(D3DPOOL_SYSTEMMEM, &source) != S_OK || source == nullptr) {
    ReleaseAndForget(D3D9Device.MaxBrightnessVolumeTexture);
    WriteLogText(
        u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
    return -1;
  }
  D3DLOCKED_BOX locked{};
  // The box covers the whole cube; its fields run left, top, right, bottom, front, back.
  const D3DBOX box{0, 0, kSide, kSide, 0, kSide};
  if (source->LockBox(0, &locked, &box, 0) != S_OK || locked.pBits == nullptr) {
    source->Release();
    ReleaseAndForget(D3D9Device.MaxBrightnessVolumeTexture);
    WriteLogText(
        u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(locked.pBits);
  // x stands for red, y for green and z for blue, each index doubled, so 0 to 127 covers 0 to 254.
  // Rows and slices are stepped by the pitches the lock returned, which may be larger than the 512
  // bytes a row of texels fills.
  for (int z = 0; z < kSide; ++z)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        D3D9MaxBrightnessTexel(2 * x, 2 * y, 2 * z,
                               bytes + static_cast<std::size_t>(z) * static_cast<std::size_t>(locked.SlicePitch) +
                                   static_cast<std::size_t>(y) * static_cast<std::size_t>(locked.RowPitch) +
                                   static_cast<std::size_t>(x) * 4);
  // The copy must be unlocked before UpdateTexture reads it, and can be released once that call
  // has been made.
  source->UnlockBox(0);
  D3D9Dev_UpdateTexture(source, D3D9Device.MaxBrightnessVolumeTexture);
  source->Release();
  return 0;
}

// ---------------------------------------------------------------- teardown and re-creation

int Graphics_D3D9_Device_Destroy() {
  // Everything that depends on the device goes first, then the device, the Direct3D object and
  // finally the DLL.
  parts.ReleaseModelDeviceResources();
  Graphics_D3D9_VertexDeclarations_Release();
  Graphics_D3D9_Shader_ReleaseBase();
  ReleaseAndForget(D3D9Device.ZBufferSurface);
  ReleaseAndForget(D3D9Device.SubBackBufferSurface);
  ReleaseAndForget(D3D9Device.SubBackBufferTexture);
  ReleaseAndForget(D3D9Device.BackBufferSurface);
  ReleaseAndForget(D3D9Device.MaxBrightnessVolumeTexture);
  // Without this, a read after the teardown would still try to build the texture.
  maxBrightnessWanted = false;
  Graphics_D3D9_DrawTargetRead_Release();
  // The transfer's record holds plain copies of the surface pointers just released, so it is
  // emptied as well.
  D3D9SubBackBuffer = D3D9SubBackBufferRecord{};
  D3D9_ReleaseDeviceObject();
  D3D9_ReleaseObject();
  DDraw_Release();
  UnloadD3D9Dll();
  FreeDisplayList();
  return 0;
}

// The device objects of every handle (no VertexBuffer or IndexBuffer handle exists yet) and of
// the pools.
int Graphics_D3D9_GraphTextures_ReleaseAll() {
  // Releases device objects only. The pool goes last here and comes back first in
  // Graphics_D3D9_Device_RestoreResources.
  Graphics_D3D9_GraphTextures_ReleaseAllGraphs();
  Graphics_D3D9_ShadowMaps_ReleaseAll();
  Graphics_D3D9_ShaderHandles_ReleaseAll();
  Graphics_D3D9_SysMemTexturePool_ReleaseObjects();
  return 0;
}

int Graphics_D3D9_Device_RestoreResources() {
  Graphics_D3D9_SysMemTexturePool_RecreateObjects();
  Graphics_D3D9_GraphTextures_RestoreAllGraphs();
  Graphics_D3D9_ShadowMaps_RestoreAll();
  Graphics_D3D9_ShaderHandles_RestoreAll();
  return 0;
}

// Mode 1 takes the given size, colour depth and refresh rate; other modes ignore them and reopen
// the input devices instead. Mode 0 also carries the matrices and the draw area over to the new
// device. Returns -1 when the new device cannot be made, and then neither the restore nor the
// after-restore callback runs.
int Graphics_D3D9_Device_Recreate(int mode, int width, int height, int colourBits, int refreshRate) {
  D3D9DeviceRecord& d = D3D9Device;
  // Called while the old device still exists, so the program can let go of its own resources.
  d.BeforeReleaseCallback(d.BeforeReleaseParam);
  GraphicsBackendState& s = State();
  Graphics_Backend_Device_Release();
  if (mode == 1) {
    SetScreenSizeValues(width, height);
    s.ScreenColourBits = colourBits;
    s.ScreenRefreshRate = refreshRate;
    // Only 32 bits selects colour type 1; any other depth gives type 0.
    SetMemImgDefaultColorType(colourBits == 32 ? 1 : 0);
  } else {
    parts.CloseInputDevices();
    parts.OpenInputDevices();
  }
  s.ActiveResolutionKind = s.RequestedResolutionKind;
  // A device that cannot be made again is reported, and nothing is restored onto no device.
  D3D9KeepMeasuredRefreshPeriod = mode == 0 ? 1 : 0;
  const int created = Graphics_D3D9_Device_Create();
  // Lowered at once, before the result is checked, so the setting applies to this creation alone
  // even when it fails.
  D3D9KeepMeasuredRefreshPeriod = 0;
  if (created < 0) return -1;
  Graphics_D3D9_Device_RestoreResources();
  RecreateMaskScreen();
  // Kinds 1 to 3 are stored at index kind - 1. They and the draw area are read before the target
  // and state restore below, and written back after it; until it is read, the area is the whole
  // screen.
  double kept[3][16] = {};
  int area[4] = {0, 0, s.ScreenWidth, s.ScreenHeight};
  if (mode == 0) {
    for (int kind = 1; kind <= 3; ++kind)
      parts.GetMatrix(kind, kept[kind - 1]);
    parts.GetDrawArea(area);
  }
  int graph = 0, surface = 0;
  // Slot 0 is bound before the states are restored; a negative result means the slot has nothing
  // to bind.
  if (parts.GetRenderTargetSlot(0, &graph, &surface) >= 0) parts.SetRenderTargetSlot(0, graph, surface, 0);
  Graphics_D3D9_DeviceState_Restore();
  DeleteGraphsMarkedForDeviceLoss();
  parts.RunGraphRestore();
  d.AfterRestoreCallback(d.AfterRestoreParam);
  Graphics_D3D9_DeviceState_Resend();
  parts.RestoreModelVertexBuffers();
  // The lights go to the new device before the next 3D draw.
  GetLightTable().ForceResend = 1;
  if (mode == 0) {
    parts.SetDrawClipRect(area[0], area[1], area[2], area[3]);
    double world[16] = {};
    // Matrix 0 decides for all four: if it cannot be read, none is sent again.
    if (parts.GetMatrix(0, world) >= 0) {
      parts.ResendMatrix(0, world);
      for (int kind = 1; kind <= 3; ++kind) parts.ResendMatrix(kind, kept[kind - 1]);
    }
  }
  // The device's limit is capped at 8 slots. Slot 0 is already bound, so a device with four
  // targets goes through slots 1, 2 and 3.
  const int targets = d.Caps.NumSimultaneousRTs > 8 ? 8 : static_cast<int>(d.Caps.NumSimultaneousRTs);
  for (int slot = 1; slot < targets; ++slot) {
    if (parts.GetRenderTargetSlot(slot, &graph, &surface) >= 0) parts.SetRenderTargetSlot(slot, graph, surface, 0);
  }
  return 0;
}

// ---------------------------------------------------------------- buffer handles

namespace {

// A new buffer gets the handle's system copy again.
template <typename Buffer>
void Refill(Buffer* buffer, UINT bytes, const void* copy) {
  // With no system copy, or when the lock fails, the buffer stays unfilled and the caller is not
  // told.
  void* data = nullptr;
  if (copy == nullptr || D3D9Buf_Lock(buffer, 0, bytes, &data, 0) != S_OK || data == nullptr) return;
  std::memcpy(data, copy, bytes);
  D3D9Buf_Unlock(buffer);
}

}  // namespace

// On a device with neither hardware vertex processing nor VS20 this returns 0 without making a
// buffer, so success does not mean that VertexBuffer is set; callers must still check the pointer.
int Graphics_D3D9_VertexBufferHandle_CreateBuffer(D3D9BufferHandleRecord* record, int refill) {
  if (record == nullptr) return -1;
  if (!D3D9Device.HardwareVertexProcessing && !D3D9Device.VS20) return 0;
  DWORD fvf = 0;
  // Type 0 has a fixed vertex layout described by flags. Type 1 keeps fvf at 0, which makes a
  // buffer without a fixed-function format, and other types are refused.
  if (record->Type == 0) {
    fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
  } else if (record->Type != 1) {
    return -1;
  }
  const UINT bytes = static_cast<UINT>(record->ElementSize) * static_cast<UINT>(record->Count);
  if (D3D9Dev_CreateVertexBuffer_ASync(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &record->VertexBuffer, 0) <
          0 ||
      record->VertexBuffer == nullptr) {
    record->VertexBuffer = nullptr;
    WriteLogText(u"頂点バッファの作成に失敗しました\n");
    return -1;
  }
  // The buffer is write-only and in the default pool, so its contents come from the handle's
  // system copy when a refill is asked for.
  if (refill) Refill(record->VertexBuffer, bytes, record->SystemCopy);
  return 0;
}

int Graphics_D3D9_IndexBufferHandle_CreateBuffer(D3D9BufferHandleRecord* record, int refill) {
  if (record == nullptr) return -1;
  if (!D3D9Device.HardwareVertexProcessing && !D3D9Device.VS20) return 0;
  // Type 1 means 32-bit indices; every other value gives 16-bit ones, with no refusal as for
  // vertex buffers. ElementSize has to match, because the byte count is taken from it.
  const D3DFORMAT format = record->Type == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
  const UINT bytes = static_cast<UINT>(record->ElementSize) * static_cast<UINT>(record->Count);
  if (D3D9Dev_CreateIndexBuffer_ASync(bytes, D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT, &record->IndexBuffer, 0) <
          0 ||
      record->IndexBuffer == nullptr) {
    record->IndexBuffer = nullptr;
    WriteLogText(u"インデックスバッファの作成に失敗しました\n");
    return -1;
  }
  if (refill) Refill(record->IndexBuffer, bytes, record->SystemCopy);
  return 0;
}

// Handles either kind of record, as a null pointer is skipped. The system copy is left alone, so a
// later creation with refill can bring the contents back.
int Graphics_D3D9_BufferHandle_ReleaseBuffer(D3D9BufferHandleRecord* record) {
  if (record == nullptr) return -1;
  ReleaseAndForget(record->VertexBuffer);
  ReleaseAndForget(record->IndexBuffer);
  return 0;
}

}  // namespace ZeDod
