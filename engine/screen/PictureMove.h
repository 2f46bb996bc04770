// Moving, erasing and stepping one picture: the move commands (one position or four corners),
// the current-value query, the erase command and the per-frame step with its delayed queue.
#pragma once

#include <cstdint>

#include "engine/screen/Picture.h"

namespace engine {

// x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay, relative.
// Pattern, opacity, zoom (both together) and angle keep at -1000000, blend at 15, colour with
// bit 24; a delay of 1 or more queues the move.
void MovePicture(Picture& picture, int x, int y, int pattern, int opacity, int blend, int frames, int zoomX,
                 int zoomY, int angle, int colour, int delay, int relative);
// The four corners (top-left, top-right, bottom-left, bottom-right; x then y), then as above.
void MovePictureEx(Picture& picture, const int corners[8], int pattern, int opacity, int blend, int frames,
                   int zoomX, int zoomY, int angle, int colour, int delay, int relative);
// What the picture shows at this frame (position, size, opacity, zoom, corners, anchor, ...);
// -1 for indices above 24 and those that do not apply.
std::int32_t GetPictureCurrentCoordinate(Picture& picture, int index);

void ErasePicture(Picture& picture, int frames, int delay, int colour);
void ErasePictureNow(Picture& picture);
// The per-frame step: due queued commands, effect counters, the transition countdown.
void UpdatePictureQueue(Picture& picture);
// The same with the frame step already read (the list's update reads it once per frame).
void UpdatePictureQueue(Picture& picture, int frameStep);

// Plugs the step above into the picture list's per-frame hooks.
void InstallPictureMoves();

}  // namespace engine
