// The software renderer's scaled and turned blits: a whole source MEMIMG drawn into a
// destination MEMIMG stretched (and mirrored where the corners are reversed) into a
// rectangle, or turned and scaled about a centre point, clipped to the draw area, under the
// renderer's blend kind, blend parameter, draw-bright colour and blend image.
#pragma once

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// rect: {x1, y1, x2, y2}; x1 > x2 mirrors left to right, y1 > y2 top to bottom. transparent
// counts only when the source's colour-key flag is set. A source-size rectangle in normal
// order goes to the point blit. Draws nothing (and reports nothing) for an unsupported format
// or blend kind, a destination of another colour type or a palette or alpha destination, a
// blend image smaller than the source or a source of 65536 or more pixels on an axis. Any
// rectangle an int holds draws, its part inside the draw area walked.
void MemImg_BlitStretched(MEMIMG* destination, const MEMIMG* source, const RECT* rect, int transparent,
                          const MEMIMG* blendGraph);

// The source's centre (width / 2, height / 2) lands on (centreX, centreY); angle in radians,
// clockwise on the screen; the scales apply along the source's own axes before the turn. The
// three ints before the blend image are not read. The colour key follows the source's
// colour-key flag. Zero or non-finite scales and angles, and a source of 65536 or more
// pixels on an axis, draw nothing; centres and corners beyond the fixed point's 8191 pixels
// take a walk in double precision and 64 bits.
void MemImg_BlitRotated(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, float angle,
                        float scaleX, float scaleY, int unused1, int unused2, int unused3, const MEMIMG* blendGraph);

// The software present's scaling: the whole source stretched over the whole destination with
// transparency off and no blend image, under the renderer's current state. Returns 0.
int MemImg_StretchOverWhole(MEMIMG* destination, const MEMIMG* source);

}  // namespace ZeDod
