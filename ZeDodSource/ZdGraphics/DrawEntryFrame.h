// The frame every draw entry shares: the empty-draw-area test, the inactive wait, the 2D
// projection, the graph and blend-graph lookups, and the masked-draw and subtractive-blend
// brackets around the drawing operation.
#pragma once

#include <algorithm>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModuleInternal.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

inline bool DeviceRendering() { return GetGraphicsBackendState().HardwareRenderingFlag != 0; }

// The rectangle clamped to the draw area when it is not wholly inside it.
inline RECT ClampToDrawArea(RECT r) {
  const int* a = GetDrawSettings().DrawArea;
  if (r.left >= a[0] && r.top >= a[1] && r.right <= a[2] && r.bottom <= a[3]) return r;
  r.left = std::clamp<LONG>(r.left, a[0], a[2]);
  r.right = std::clamp<LONG>(r.right, a[0], a[2]);
  r.top = std::clamp<LONG>(r.top, a[1], a[3]);
  r.bottom = std::clamp<LONG>(r.bottom, a[1], a[3]);
  return r;
}

inline bool EmulationNeeded(bool device) {
  return device && GetDrawSettings().BlendMode == 3 && GetGraphicsBackendState().BlendOperationCapability == 0;
}

// Steps 7 to 11 of the frame: the operation alone, or inside the mask and emulation brackets.
// `maskRect` computes the entry's rectangle (only when a bracket needs it).
template <typename Rect, typename Draw>
int RunBracketed(bool device, bool clampRect, Rect maskRect, Draw draw) {
  ApplyScreenProjection();
  if (!device) EnsureSoftwareDrawTarget();
  const bool emulate = EmulationNeeded(device);
  const bool masked = IsMaskScreenActive() != 0;
  if (!emulate && !masked) return draw(device);
  RECT rect = maskRect();
  if (clampRect) rect = ClampToDrawArea(rect);
  if (masked) BeginMaskedDraw(rect);
  int result;
  if (emulate) {
    BeginSubtractBlendEmulation(&rect);
    result = draw(device);
    EndSubtractBlendEmulation(&rect);
  } else {
    result = draw(device);
  }
  if (masked) EndMaskedDraw(rect);
  return result;
}

// The shape frame; 0 when the draw area is empty.
template <typename Rect, typename Draw>
int RunShape(Rect maskRect, Draw draw) {
  if (GetDrawSettings().DrawAreaEmpty) return 0;
  const bool device = DeviceRendering();
  WaitWhileInactiveIfNeeded();
  return RunBracketed(device, true, maskRect, draw);
}

// The graph frame's lookups (steps 2 to 8): the graph record, or null with the entry's
// result in *result.
GraphRecord* LookUpGraphForDraw(HandleValue graph, bool checkLibrary, int* result);

template <typename Rect, typename Draw>
int RunGraph(HandleValue handle, bool checkLibrary, bool clampRect, Rect maskRect, Draw draw) {
  int result = 0;
  GraphRecord* graph = LookUpGraphForDraw(handle, checkLibrary, &result);
  if (graph == nullptr) return result;
  const bool device = graph->Shared->Request.DeviceTexture != 0;
  return RunBracketed(
      device, clampRect, [&] { return maskRect(*graph); }, [&](bool onDevice) { return draw(graph, onDevice); });
}

}  // namespace ZeDod
