// Choosing what the Direct3D 11 device draws into: the draw target (a render-target graph or
// the screen), the depth buffer that goes with it, and clearing it.
#pragma once

namespace ZeDod {

struct GraphSharedImage;

// Binds the graph's view of (face x mip count + mip) as render target 0, or the screen (the sub
// back buffer, else the window's buffer) for a null graph, then its depth (below). Draw
// textures and resource views are unbound first. 0, or -1 without a device or for a graph
// that is no render target.
int Graphics_D3D11_SetDrawTarget(const GraphSharedImage* graph, int face, int mipLevel,
                                 const GraphSharedImage* depthGraph);

// The depth buffer for a draw target: for the screen the main depth buffer unless a depth graph
// of the screen's size is set; for a graph its own depth when the depth graph is missing or
// smaller than the target (else the main depth buffer when the sizes match, else none),
// otherwise the depth graph's.
int Graphics_D3D11_SetDepthForDrawTarget(const GraphSharedImage* graph, int mipLevel, const GraphSharedImage* depthGraph);

// Clears every bound render target (the draw target and the further slots in use) to the
// background colour (0..255 values) and the bound depth to 1.0.
int Graphics_D3D11_ClearDrawTarget(const int background[4]);

}  // namespace ZeDod
