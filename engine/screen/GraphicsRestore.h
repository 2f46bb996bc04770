// The engine's graphics rebuilt in a fixed order: after the device was lost or re-created
// (the library's graph-restore callback, mode 0: files into their existing graphs) and when
// the engine asks for fresh graphs itself (the test-play reload key, mode 1).
#pragma once

namespace engine {

// The game folder as current folder, the choice and message window graphics, the graphics
// cache, the icons, the pictures and the mask screen, the transition screens and image;
// the next update reloads the map's tileset images.
void RestoreEngineGraphics(int mode);

// After the screen mode changed (the library's graphics module ended and started again, with
// every graph and font gone): the back screen as draw target, the game fonts made again as a
// load makes them, and every engine graphic made anew.
void RestoreAfterScreenModeChange();

}  // namespace engine
