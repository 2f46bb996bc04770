// Screenshots: the top-left part of the draw screen saved as a JPEG file, or of a graph as a
// PNG file. Paths in the text char code or UTF-16; each saver answers 0, or -1 when the size or
// handle is refused, the pixels cannot be locked, or the writer could not write the file.
#pragma once

#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

int SaveScreenAsJpegFile(int width, int height, const char* path);
int SaveScreenAsJpegFileCore(int width, int height, const char16_t* path);
// With the game's screen size (SetScreenShotSizeSource).
int SaveScreenAsJpeg(const char* path);

int SaveScreenAsPngFile(HandleValue graph, int width, int height, const char* path);
int SaveScreenAsPngFileCore(HandleValue graph, int width, int height, const char16_t* path);
// With the game's screen size (SetScreenShotSizeSource).
int SaveScreenAsPng(HandleValue graph, const char* path);

// Where the two short savers take the game's screen size from: the engine installs its own;
// without one (or after nullptr) they use the graphics module's screen size.
using ScreenShotSizeSource = void (*)(int* width, int* height);
void SetScreenShotSizeSource(ScreenShotSizeSource source);

}  // namespace ZeDod
