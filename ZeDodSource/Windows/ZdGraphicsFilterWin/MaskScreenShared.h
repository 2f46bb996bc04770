// What both devices' mask screens share: the rectangle kept inside the mask and the mask graph
// checked before use.
#pragma once

#include <algorithm>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

// Clips the rectangle to (0, 0)-(width, height); false when nothing is left.
inline bool ClipToMaskBytes(RECT* r, int width, int height) {
  r->left = std::clamp<LONG>(r->left, 0, width);
  r->right = std::clamp<LONG>(r->right, 0, width);
  r->top = std::clamp<LONG>(r->top, 0, height);
  r->bottom = std::clamp<LONG>(r->bottom, 0, height);
  return r->right > r->left && r->bottom > r->top;
}

// The mask graph's record; a handle that is no longer valid is cleared (null: none).
inline GraphRecord* ValidMaskGraph(MaskScreen* mask) {
  if (mask->MaskGraph <= 0) return nullptr;
  GraphRecord* graph = GetGraphRecord(mask->MaskGraph, 0);
  if (graph == nullptr || graph->Shared == nullptr || graph->Shared->PieceCount <= 0) {
    mask->MaskGraph = 0;
    return nullptr;
  }
  return graph;
}

}  // namespace ZeDod
