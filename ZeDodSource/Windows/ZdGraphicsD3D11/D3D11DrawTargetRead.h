// Reading the draw target back on Direct3D 11: the lock of a graph's texture or of the screen
// (the sub back buffer, else the window's buffer) as a CPU image, and one pixel's colour.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

namespace ZeDod {

struct BaseImage;
struct GraphSharedImage;

// Locks the rectangle (null: all) of the graph's texture textureIndex at face and mip level,
// or of the screen when graph is null; the image stays readable until the unlock. 0 or -1.
int Graphics_D3D11_LockDrawTarget(const RECT* rect, BaseImage* image, const GraphSharedImage* graph, int face,
                                  int mipLevel, int textureIndex);
int Graphics_D3D11_UnlockDrawTarget();
// Copies the source rectangle of a graph's texture (null: the screen) to (destX, destY) of the
// destination graph's first texture: through the CPU when the destination is no render target,
// else as a simple transfer. 0 or -1.
int Graphics_D3D11_BltGraphToGraph(GraphSharedImage* destination, const GraphSharedImage* source, int face,
                                   int mipLevel, int textureIndex, const RECT& sourceRect, int destX, int destY);

// The screen's pixel as 0xFFRRGGBB, or -1 (as an unsigned value: 0xFFFFFFFF) when it cannot be read.
std::uint32_t Graphics_D3D11_GetPixel(int x, int y);

}  // namespace ZeDod
