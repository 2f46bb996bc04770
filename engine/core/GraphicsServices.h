// The graphics front end: draw targets, shapes and blits, blend and brightness, the mask
// screen, and the screen mode chosen at start. The base is a player without graphics:
// nothing is drawn, one display, colours packed as 0xRRGGBB.
#pragma once

#include "engine/core/SubsystemServices.h"

namespace engine {

// Calls that would draw or change a setting pass their own name to Note and drop their arguments,
// so a caller can run its whole sequence against this base. Calls that return something give fixed
// answers, except the colour packing, which is really computed. StartNewGame shows the order in
// use: it selects a draw target, deletes graphs and soft images, then allocates the mask screen
// and switches its use off.
class GraphicsServices : public SubsystemServices {
 public:
  virtual void PresentScreen() { Note("PresentScreen"); }
  virtual void SetDrawTarget(int target) { Note("SetDrawTarget"); }
  virtual void ClearDrawTarget() { Note("ClearDrawTarget"); }
  virtual void ClearDrawTargetAlias() { Note("ClearDrawTargetAlias"); }
  virtual void SetBrightnessRGB(int r, int g, int b) { Note("SetBrightnessRGB"); }
  virtual void SetBlendModeState(int mode, int parameter) { Note("SetBlendModeState"); }
  virtual void DrawBoxShape(int x1, int y1, int x2, int y2, unsigned colour, bool fill) {
    Note("DrawBoxShape");
  }
  virtual void BlitGraph(int x, int y, int graph, bool transparent) { Note("BlitGraph"); }
  virtual void SetTextureFilterMode(int mode) { Note("SetTextureFilterMode"); }
  virtual void SetMaskScreenUse(int flag) { Note("SetMaskScreenUse"); }
  // With false, StartNewGame skips both painting the mask screen and recording its clear.
  virtual bool GetMaskScreenUse() { return false; }
  // For 255, 128, 0 this gives 0xFF8000. Components must be 0 to 255, because nothing is masked: a
  // green of 256 would add 1 to red.
  virtual unsigned MakeScreenColor(int r, int g, int b) {
    return (static_cast<unsigned>(r) << 16) | (static_cast<unsigned>(g) << 8) | static_cast<unsigned>(b);
  }
  virtual void DeleteAllGraphs() { Note("DeleteAllGraphs"); }
  virtual void DeleteAllSoftImages() { Note("DeleteAllSoftImages"); }
  virtual void ReleaseMaskScreen() { Note("ReleaseMaskScreen"); }
  // StartNewGame calls this after DeleteAllGraphs and before SetMaskScreenUse(0).
  virtual void AllocateMaskScreen() { Note("AllocateMaskScreen"); }
  virtual void SetUseHardwareRendering(int flag) { Note("SetUseHardwareRendering"); }
  virtual void SetDirect3D11Allowed(int flag) { Note("SetDirect3D11Allowed"); }
  virtual void SetGraphCreateOptionA() { Note("SetGraphCreateOptionA"); }
  virtual void SetGraphCreateOptionB() { Note("SetGraphCreateOptionB"); }
  virtual void SelectDirect3D9NoEx() { Note("SelectDirect3D9NoEx"); }
  virtual void SetFullScreenResolutionKind() { Note("SetFullScreenResolutionKind"); }
  virtual void SetScreenSizeAndDepth(int width, int height, int bits, int rate) {
    Note("SetScreenSizeAndDepth");
  }
  virtual void SetScreenScalingFilter(int mode) { Note("SetScreenScalingFilter"); }
  virtual int GetDisplayCount() { return 1; }
  virtual void SelectDisplay(int index) { Note("SelectDisplay"); }
  virtual void SetGraphTransferWaitFlag() { Note("SetGraphTransferWaitFlag"); }
  virtual void SetGraphRestoreCallback(void (*callback)()) { Note("SetGraphRestoreCallback"); }
};

}  // namespace engine
