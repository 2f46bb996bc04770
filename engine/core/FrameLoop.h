// The frame loop (scene function 1) with its pacing, and one frame's update and drawing.
#pragma once

#include "engine/core/GameScene.h"

namespace engine {

// Runs game frames until the scene index leaves 1 or the library asks to quit.
void FrameLoop(GameScene& scene);

// One game frame: the first map, the rebuild after a replaced state, the update in the order
// of the data's edit version, and the draw part on frames marked for drawing.
void UpdateAndDrawFrame(GameScene& scene);
void TransferMap(GameScene& scene);
void DrawMapScene(GameScene& scene);

}  // namespace engine
