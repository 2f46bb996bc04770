// The settings every map and character operation reads on each step: the Game.dat movement
// settings, the tile size and the frame length. They are gathered once (at every new game
// and map load) instead of being looked up per character per frame.
#pragma once

#include <array>
#include <cstdint>

namespace engine {

struct MapRules {
  std::int32_t tileSize = 32;
  std::int32_t tileSizeByte = 32;  // Game.dat's tile-size byte as stored (the shake reads it)
  std::int32_t frameTicks = 1;
  std::int32_t screenWidth = 640;  // game pixels
  std::int32_t screenHeight = 480;
  bool eightDirectionGraphics = true;  // graphic direction count 8
  std::int32_t moveDirectionMode = 8;  // 4 or 8
  std::int32_t patternCount = 3;       // 3 or 5
  std::int32_t moveUnit = 0;           // 1: whole-tile steps
  std::int32_t extendedHeight = 0;
  std::int32_t patternCycleMode = 0;
  std::int32_t editVersion = 10000;
  std::int32_t testPlay = 0;
  // Ticks between pattern changes, per animation speed.
  std::array<std::int32_t, 7> animationIntervals{2, 4, 6, 10, 14, 20, 30};
  // Quarter pixels per tick, per move speed.
  std::array<std::int32_t, 7> playerSpeeds{1, 2, 4, 8, 16, 32, 64};
  std::array<std::int32_t, 7> eventSpeeds{1, 2, 4, 8, 16, 32, 64};
  // The one adjustment of the interval table for five patterns has been made.
  bool intervalsAdjusted = false;

  std::int32_t AnimationInterval(std::int32_t speed) const {
    return animationIntervals[static_cast<std::size_t>(speed < 0 ? 0 : speed > 6 ? 6 : speed)];
  }
  std::int32_t Speed(bool player, std::int32_t speed) const {
    const std::size_t i = static_cast<std::size_t>(speed < 0 ? 0 : speed > 6 ? 6 : speed);
    return player ? playerSpeeds[i] : eventSpeeds[i];
  }
};

MapRules& Rules();
// Reads the settings again from Game.dat and the start-up values. The interval table's
// adjustment for five patterns is kept: it is made once per process.
void RefreshMapRules();

}  // namespace engine
