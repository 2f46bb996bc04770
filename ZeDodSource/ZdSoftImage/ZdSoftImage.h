// Soft images: CPU copies of the game screen held in "SoftImage" handles. The engine keeps its
// screen captures in them so they outlive a graphics reset, and makes graphs from them again.
#pragma once

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

inline constexpr int MaxSoftImageHandles = 8192;

struct SoftImageRecord {
  HandleHeader Header;
  BaseImage Image;
};

// The handle type's registration (library start and end).
int InitializeSoftImageHandle();
int TerminateSoftImageHandle();
int IsSoftImageModuleStarted();
int DeleteAllSoftImages();

// A 32-bit XRGB soft image of the screen's current size; the new handle or -1.
HandleValue MakeScreenSizeSoftImage();
int ReleaseSoftImage(HandleValue handle);
// Copies the top-left screen-sized area of the draw screen into the soft image; -1 (nothing
// changed) when the soft image is smaller than the screen is now.
int CaptureScreenToSoftImage(HandleValue handle);
// A new graph holding the soft image's pixels; -1 for a bad handle.
HandleValue MakeGraphFromSoftImage(HandleValue handle);
// The soft image's pixels (null for a bad handle); the handle keeps ownership.
BaseImage* GetSoftImageBaseImage(HandleValue handle);

}  // namespace ZeDod
