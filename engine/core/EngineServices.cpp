/*
 * Chooses the services holder in use and lets the screen services' base answer from that holder's
 * World().
 */
#include "engine/core/EngineServices.h"

#include <algorithm>
#include <iterator>

namespace engine {
namespace {

EngineServices*& Installed() {
  static EngineServices* installed = nullptr;
  return installed;
}

}  // namespace

EngineServices& Services() {
  static EngineServices base;
  return Installed() != nullptr ? *Installed() : base;
}

// Only the pointer is kept, so the holder must outlive its use. World() switches with it; values
// in the previous holder are not carried over.
void SetEngineServices(EngineServices* services) { Installed() = services; }

// A player without a screen state keeps the frame's screen values in World().
ScreenFrameValues ScreenServices::FrameValues() {
  const EngineWorld& w = World();
  ScreenFrameValues v;
  v.drawIncrement = w.drawIncrement;
  std::copy(std::begin(w.tone), std::end(w.tone), v.tone);
  v.flash = w.flash;
  v.mapShown = w.mapShown;
  v.frameCounter = w.frameCounter;
  v.tileMode = w.tilesetDrawMode;
  v.mapFilterSetting = w.mapFilterSetting;
  return v;
}

void ScreenServices::SetMapShown(bool shown) { World().mapShown = shown; }

void ScreenServices::SetDrawIncrement(float increment) { World().drawIncrement = increment; }

// The count wraps within 0 to 9999999: after 9999999 comes 0, so it cannot overflow.
void ScreenServices::CountDrawnFrame() { World().frameCounter = (World().frameCounter + 1) % 10000000; }

}  // namespace engine
