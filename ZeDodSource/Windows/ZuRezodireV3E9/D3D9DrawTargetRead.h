// Reading the Direct3D 9 draw target back: the lock of a graph's surface or of the screen as a
// CPU image (screenshots, pixel reads, captures) and one pixel's colour. The screen is read by
// locking it directly when that was measured faster at device creation (`UseBackBufferLock`),
// else through a render target and a pooled system-memory surface. The render target of the
// copy is kept for the next lock of the same size and format, so repeated screenshots and pixel
// reads make no device surface each time. One lock at a time.
#pragma once

#include <cstdint>

#include "platform/d3d9/D3D9.h"

namespace ZeDod {

struct BaseImage;
struct GraphRecord;

// Locks the rectangle of the graph's texture piece textureIndex at its surface (surface index),
// or of the screen for a null graph; the image views the locked rows until the unlock. 0 or -1.
int Graphics_D3D9_LockDrawTarget(const RECT& rect, BaseImage* image, const GraphRecord* graph, int surface,
                                 int readOnly, int textureIndex);
int Graphics_D3D9_UnlockDrawTarget();
// The draw screen's pixel as 0xFFRRGGBB (through the front end's draw-target read), or -1
// (0xFFFFFFFF) when it cannot be read.
std::uint32_t Graphics_D3D9_GetPixel(int x, int y);

// What the pixel read asks of the front end: its draw-target read (at the start: -1, nothing
// locked, so nothing to unlock).
struct D3D9ReadParts {
  int (*LockDrawTargetPixels)(const RECT* rect, BaseImage* image, int target, int surface,
                              int mipLevel) = [](const RECT*, BaseImage*, int, int, int) { return -1; };
  int (*UnlockDrawTargetPixels)() = [] { return 0; };
};
D3D9ReadParts& GetD3D9ReadParts();

// Releases the kept copy target (before the device goes).
void Graphics_D3D9_DrawTargetRead_Release();

// Back to no lock (tests).
void ResetD3D9DrawTargetReadForTest();

}  // namespace ZeDod
