// The drawable view of one character: its chara chip (a sheet of cells by direction and
// pattern, or a chip of the base tileset), up to five overlay chips drawn over it and a shadow
// chip under it, placed with the scroll, shake and zoom and drawn with the character's
// opacity, blend mode, bush cut and colour effects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Game_Character;

class CharacterSprite {
 public:
  // Links sprite and character both ways and draws once, which loads the chips.
  explicit CharacterSprite(Game_Character* character = nullptr);
  CharacterSprite(const CharacterSprite&) = delete;
  CharacterSprite& operator=(const CharacterSprite&) = delete;
  ~CharacterSprite();

  std::int32_t chipSlot = -1;
  std::int32_t chipIndex = 0;
  std::int32_t shadowIndex = 0;
  std::int32_t shadowSlot = -1;
  Game_Character* character = nullptr;
  std::int32_t screenX = 0, screenY = 0;
  std::int32_t baseY = 0;
  std::int32_t opacity = 0;
  std::int32_t blendKind = 0;
  std::int32_t loadedTileGraphic = -1;
  std::int32_t halfWidth = 0, height = 0;
  std::int32_t shadowHalfWidth = 0, shadowHeight = 0;
  std::string loadedName;
  std::uint8_t loadFailed = 0;
  // A chip was refused for want of room in the graphs' memory: the next load tries again (a
  // refusal for room is no broken file).
  std::uint8_t loadRefusedForRoom = 0;
  std::int32_t cellWidth = 0, cellHeight = 0;
  std::int32_t loadedKind = 0;
  std::int32_t columns = 6;
  std::int32_t shadowColumns = 0;
  std::vector<std::int32_t> overlaySlots;
  std::vector<std::string> overlayNames;
  std::vector<std::int32_t> overlayHalfWidths, overlayHeights;
  std::vector<std::int32_t> overlayCellWidths, overlayCellHeights;
  // The chip cell as last drawn, in game pixels after scroll, shake and zoom (right and bottom
  // exclusive; no shadow, no overlays), and the map draw pass that drew it (0: never drawn).
  std::int32_t drawnLeft = 0, drawnTop = 0, drawnRight = 0, drawnBottom = 0;
  std::uint32_t drawnPass = 0;
};

// Starts the characters' part of a drawn frame: cells drawn from now on belong to this pass.
void BeginCharacterDrawPass();
// The lowest ID of the map events whose chip cell, drawn in the latest pass, holds the point
// (game pixels); erased events and events not drawn in that pass never answer. -1 for none.
std::int32_t MapEventDrawnAt(std::int32_t x, std::int32_t y);

void LoadCharaChip(CharacterSprite& sprite);
void DrawCharacterSprite(CharacterSprite& sprite);

// The columns of a chara chip of a graphic kind (0 plain, 1 with a standing column, 2 with
// standing and moving states, -1 one whole image) for a pattern count.
std::int32_t CharaChipColumns(std::int32_t kind, std::int32_t patterns, bool eightDirections);

}  // namespace engine
