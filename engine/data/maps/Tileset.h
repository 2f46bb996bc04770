// Tilesets: the images that draw a map and the tag byte and flag word of every chip.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DataFileCursor;

struct Tileset {
  std::string tilesetName;
  // 0: the base tileset image; 1..31: the autotile images (empty: none).
  std::array<std::string, 32> imageFiles;
  std::u16string wideTilesetName;
  std::array<std::u16string, 32> wideImageFiles;
  // Per chip index: 0..31 the autotile slots (0: no autotile), 32 on the base image's chips.
  std::vector<std::uint8_t> chipTags;
  std::vector<std::int32_t> chipFlags = std::vector<std::int32_t>(32);

  Tileset();
};

using TilesetList = std::vector<Tileset>;

void InitTileset(Tileset& tileset);
void DestroyTileset(Tileset& tileset);
// A new list holds one default tileset.
void InitTilesetList(TilesetList& list);

// Format level of the last file read: 1 to 4.
std::int32_t TilesetFormatLevel();

// Largest name or image-file text the reader takes, terminating zero included (stored count
// and converted text alike).
constexpr std::size_t kTilesetTextLimit = 1023;

// Reads TileSetData.dat at the data path + name into list: 1 on success, 0 on failure. A
// missing file or an unknown format byte leave the list as it was; a damaged file (counts or
// texts it cannot hold, or a level-1/2 tileset with fewer than 8 tags or flags, a level-3 one
// with fewer than 16) leaves it as it was too, after a message.
std::int32_t ReadTilesetFile(TilesetList& list, const std::string& name);
std::int32_t ReadTilesetImage(TilesetList& list, std::vector<std::uint8_t> image,
                              const std::string& path);

// Reads one tileset at the cursor for the given format level. False when it is damaged.
bool ReadTileset(DataFileCursor& cursor, Tileset& tileset, std::int32_t level,
                 const std::string& path = std::string());

// Chip index of an event command's chip number: 0..7 as they are, 8 and above + 24,
// -11..-34 give 8..31; any other number is reported and gives 0.
std::int32_t ConvertChipNumber(std::int32_t number);
