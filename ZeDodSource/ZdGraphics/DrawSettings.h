// The draw settings every draw entry draws under: blend mode and parameter, brightness,
// additive colour, sampling, alpha test, blend graph, depth, cull and fill modes, texture
// address modes, fog, and the draw area with its 2D viewport. Each setter stores its value,
// flags the settings as changed and forwards the value to the device back end or to the
// software renderer. Also the reset at graphics start, the draw-state snapshot, the switch to
// the 2D screen projection, the subtractive-blend emulation and the graphics work buffers.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

struct DrawSettings {
  int Depth2D[4];  // use test, write, compare function, bias
  int Depth3D[4];
  int DrawAreaEmpty;
  int FillMode;
  int CullMode;
  int AddressU[16], AddressV[16], AddressW[16];
  int FogEnable, FogMode, FogColour;
  float FogStart, FogEnd;
  float Depth2DValue;
  int SamplingMode;
  int MaxAnisotropy;
  int DrawTargetAlpha;
  int BlendMode, BlendParam;
  int BlendGraph, BlendGraphBorderParam, BlendGraphBorderRange;
  int AlphaTestMode, AlphaTestRef;
  std::uint32_t Brightness;  // 0x00RRGGBB
  float AdditiveF[3];
  int Additive[3];
  int DrawTarget, DrawTargetSurface, DrawTargetMipLevel;
  int RequestedClip[4];
  int DrawArea[4];  // left, top, right, bottom; right and bottom exclusive
  float DrawAreaF[4];
  int DrawTargetWidth, DrawTargetHeight;
  float ScreenCentreScale;
  int Projection2DCurrent;
  int Projection3DSent, TransformsSent;
  // Frame and bone matrices in doubles instead of floats (model code reads the double storage
  // and sums in doubles); no entry point turns it on, and the reset keeps it.
  int UseDoubleMatrices;
};

// Beside the record: the changed flag, the screen clear colour and the work buffers.
struct DrawStateExtras {
  int SettingsChanged;
  int ClearColour[4];
  int ClearColourGiven;
  void* WorkBuffers[3];
  int WorkBufferSizes[3];
  double Viewport[16], ViewportInverse[16];
};

struct DrawStateSnapshot {
  int HardwareRendering;
  int ClearColour[4];
  int BlendMode, BlendParam;
  int SamplingMode;
  int VSyncWait;
  int DrawTarget;
  // The 3D transforms and the camera projection: the draw-target change of a restore resets
  // the camera, so they are put back after it.
  MatrixD View, Projection, World;
  int ProjectionKind;  // 0 perspective, 1 orthographic, 2 user matrix
  double FieldOfView, OrthoSize, Near, Far, DotAspect;
  MatrixD UserProjection;
  int DrawArea[4];
  int AddressU[16], AddressV[16];
  int MaxAnisotropy;
  int CullMode;
};

DrawSettings& GetDrawSettings();
DrawStateExtras& GetDrawStateExtras();

int SetBlendModeState(int mode, int parameter);
int GetBlendModeState(int* mode, int* parameter);
int SetBrightnessRGB(int red, int green, int blue);
int GetBrightnessRGB(int* red, int* green, int* blue);
int SetAdditiveColourRGB(int red, int green, int blue);
int GetAdditiveColourRGB(int* red, int* green, int* blue);
int SetAlphaTestState(int mode, int reference);
int SetTextureFilterMode(int mode);
int SetSamplerAnisotropyLimit(int maximum);
int SetUseZBuffer3D(int flag);
int SetCullMode(int mode);
int SetTextureAddressModeUV(int modeU, int modeV, int stage);
int SelectBlendGraph(int graph, int borderParam, int borderRange);
int SelectBlendGraphVa(int graph, int type, ...);
int SelectBlendGraphCore(int graph, int type, const int* arguments);
int SetDrawClipRect(int x1, int y1, int x2, int y2);
int GetDrawArea(int* left, int* top, int* right, int* bottom);
int SetScreenClearColour(int red, int green, int blue, int alpha);
int ResetDrawSettings();
int ApplyScreenProjection();
int CaptureDrawStateSnapshot(DrawStateSnapshot* snapshot);
int RestoreDrawStateSnapshot(const DrawStateSnapshot* snapshot);
int BeginSubtractBlendEmulation(const RECT* rect);
int EndSubtractBlendEmulation(const RECT* rect);
int SyncRenderTargetAlphaFlag();
int EnsureWorkBufferSize(int index, int size);
void FreeWorkBuffers();
int InvalidateStateCache();

}  // namespace ZeDod
