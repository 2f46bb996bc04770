// The player's graphics: every operation of the engine's graphics front end goes to the
// library's graphics module (draw screens, shapes and blits, blend and brightness, the mask
// screen, the screen mode and device choice made at start). Each call is still reported to
// the services holder, so a recording holder sees the same order as without graphics.
#pragma once

#include <cstdint>

#include "engine/core/GraphicsServices.h"

class PlayerGraphics : public engine::GraphicsServices {
 public:
  void PresentScreen() override;
  void SetDrawTarget(int target) override;
  void ClearDrawTarget() override;
  void ClearDrawTargetAlias() override;
  void SetBrightnessRGB(int r, int g, int b) override;
  void SetBlendModeState(int mode, int parameter) override;
  void DrawBoxShape(int x1, int y1, int x2, int y2, unsigned colour, bool fill) override;
  void BlitGraph(int x, int y, int graph, bool transparent) override;
  void SetTextureFilterMode(int mode) override;
  void SetMaskScreenUse(int flag) override;
  bool GetMaskScreenUse() override;
  unsigned MakeScreenColor(int r, int g, int b) override;
  void DeleteAllGraphs() override;
  void DeleteAllSoftImages() override;
  void ReleaseMaskScreen() override;
  void AllocateMaskScreen() override;
  void SetUseHardwareRendering(int flag) override;
  void SetDirect3D11Allowed(int flag) override;
  void SetGraphCreateOptionA() override;
  void SetGraphCreateOptionB() override;
  void SelectDirect3D9NoEx() override;
  void SetFullScreenResolutionKind() override;
  void SetScreenSizeAndDepth(int width, int height, int bits, int rate) override;
  void SetScreenScalingFilter(int mode) override;
  int GetDisplayCount() override;
  void SelectDisplay(int index) override;
  void SetGraphTransferWaitFlag() override;
  void SetGraphRestoreCallback(void (*callback)()) override;
};

// The system values of the screen (draw mode, drawing surface size, window scale and screen
// mode): true when the kind is one of them.
bool GraphicsEngineValue(std::int32_t kind, std::int32_t baseScale, std::int32_t* value);
bool SetGraphicsEngineValue(std::int32_t kind, std::int32_t baseScale, std::int32_t value);
