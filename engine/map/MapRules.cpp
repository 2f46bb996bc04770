/*
 * Keeps one process-wide set of movement rules, created on the first Rules() call, and refills it
 * in place, so references obtained earlier see the new values. Settings absent from the basic data
 * take fallbacks, and a tile size, frame length or screen scale that is not positive is replaced
 * by a usable one.
 */
#include "engine/map/MapRules.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/data/BasicData.h"

namespace engine {

MapRules& Rules() {
  static MapRules rules;
  return rules;
}

void RefreshMapRules() {
  MapRules& r = Rules();
  const StartUpGlobals& g = StartUpState();
  const BasicData& basic = GetBasicData();
  auto byteAt = [&](std::size_t n, int fallback) {
    return n < basic.byteSettings.size() ? static_cast<int>(basic.byteSettings[n]) : fallback;
  };
  auto shortAt = [&](std::size_t n, int fallback) {
    return n < basic.shortSettings.size() ? static_cast<int>(basic.shortSettings[n]) : fallback;
  };
  r.tileSize = g.TileSize > 0 ? g.TileSize : 32;
  r.tileSizeByte = byteAt(0, 32);
  r.frameTicks = g.FrameTicks > 0 ? g.FrameTicks : 1;
  const int scale = g.ScreenScale > 0 ? g.ScreenScale : 1;
  r.screenWidth = g.ScreenWidth / scale;
  r.screenHeight = g.ScreenHeight / scale;
  r.eightDirectionGraphics = byteAt(1, 8) == 8;
  r.moveDirectionMode = byteAt(2, 8);
  r.patternCount = byteAt(7, 3);
  r.moveUnit = byteAt(8, 0);
  r.extendedHeight = byteAt(9, 0);
  r.patternCycleMode = byteAt(34, 0);
  r.editVersion = shortAt(15, 10000);
  r.testPlay = g.TestPlayFlag;
  // Player and event speeds alternate in the short settings: k = 3 reads entry 7 for the player
  // and 8 for events, each falling back to 1 << 3 = 8.
  for (int k = 0; k < 7; ++k) {
    // A speed below 1 would leave a character standing on its way for ever.
    r.playerSpeeds[static_cast<std::size_t>(k)] = std::max(1, shortAt(static_cast<std::size_t>(1 + 2 * k), 1 << k));
    r.eventSpeeds[static_cast<std::size_t>(k)] = std::max(1, shortAt(static_cast<std::size_t>(2 + 2 * k), 1 << k));
  }
}

}  // namespace engine
