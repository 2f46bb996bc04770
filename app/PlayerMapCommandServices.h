// What the map and variable commands ask of the player outside the map. The player answers
// the picture queries from its live picture list; every other question keeps the base answer
// of a player without that part.
#pragma once

#include <cstdint>

#include "engine/event/commands/MapCommandAccess.h"

class PlayerMapCommandServices : public MapCommandServices {
 public:
  // The current value of the shown picture with exactly that ID (the picture layer's query,
  // its coordinate numbers passed on unchanged); false when the list holds no such picture.
  bool PictureCoordinate(std::int32_t id, std::int32_t coordinate, std::int32_t& value) override;
};
