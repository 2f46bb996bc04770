// What both devices' mask screens share: the rectangle kept inside the mask, the mask graph
// checked before use and the text of the masked twins of the 2D pixel shaders.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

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

// The GLSL of a 2D pixel shader's masked twin: the same text with the mask test switched on
// after its version line (the mask value in texel component `component`, 0 r .. 3 a); empty
// when the text has no version line.
inline std::string MaskedTwinText(const char* text, std::size_t size, int component, int reverse) {
  if (text == nullptr || size == 0) return {};
  std::string source(text, size);
  const std::size_t line = source.find('\n');
  if (source.rfind("#version", 0) != 0 || line == std::string::npos) return {};
  source.insert(line + 1, "#define ZD_MASKED 1\n#define ZD_MASK_COMPONENT " + std::to_string(component) +
                              "\n#define ZD_MASKED_REVERSE " + std::to_string(reverse != 0 ? 1 : 0) + "\n");
  return source;
}

}  // namespace ZeDod
