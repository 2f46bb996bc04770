// Commands 230, 231, 240, 241 and 242: the route switch, the chip setting of one tile chip,
// the change of the map's tileset, and the painting of a rectangle of one map layer with the
// reshaping of the autotiles around it.
#include <algorithm>

#include "engine/data/maps/Tileset.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/DataMapAccess.h"

using datacmd::Arg;

namespace {

// The handlers take their operands from the current event command, edit the live map state behind
// DataMapAccess in place and return true even when an operand is refused. Changes to chip flags or
// the tileset are announced through the Raise calls, and painting writes the layer cells directly.
// A painted cell takes one of two forms: a plain chip number, or an autotile kind times 100000
// plus four corner digits. The two shape functions work out those digits from the neighbouring
// cells.
constexpr std::int32_t kUndoChipSettings = -1000000;

// A chip operand: a literal in the engine's numbering (converted from the tileset's), a
// variable's value converted only for older data.
std::int32_t ChipOperand(EventContext& context, std::int32_t operand) {
  if (operand < 1000000) return ConvertChipNumber(operand);
  return ConvertVariableChipNumber(GetArgumentValue(context, operand), 1);
}

}  // namespace

std::int32_t ConvertVariableChipNumber(std::int32_t number, std::int32_t direction) {
  if (EventEditVersion() >= 230 && DataIsUtf8()) return number;
  // The older numbering has no room for 16 to 31, so direction 1 opens that gap (15 stays 15, 16
  // becomes 32) and direction -1 closes it (32 becomes 16). A number inside the gap has no older
  // counterpart and gives -1.
  if (direction == 1) return number >= 16 ? number + 16 : number;
  if (direction == -1) {
    if (number >= 16 && number <= 31) return -1;
    return number >= 32 ? number - 16 : number;
  }
  return number;
}

// The diagonal counts only when both sides match, so a lone diagonal neighbour leaves the corner
// at 0.
std::int32_t AutotileCornerCode(bool vertical, bool horizontal, bool diagonal) {
  if (vertical && horizontal) return diagonal ? 4 : 3;
  if (vertical) return 1;
  if (horizontal) return 2;
  return 0;
}

// Each decimal digit describes one quarter of the cell. If only the cells above and to the left
// match, the corners are 3, 1, 2 and 0, which gives 3120; a cell surrounded by its own kind gives
// 4444.
std::int32_t AutotileShapeCode(const bool same[3][3]) {
  // same[row][column], the cell itself at [1][1].
  const std::int32_t topLeft = AutotileCornerCode(same[0][1], same[1][0], same[0][0]);
  const std::int32_t topRight = AutotileCornerCode(same[0][1], same[1][2], same[0][2]);
  const std::int32_t bottomLeft = AutotileCornerCode(same[2][1], same[1][0], same[2][0]);
  const std::int32_t bottomRight = AutotileCornerCode(same[2][1], same[1][2], same[2][2]);
  return topLeft * 1000 + topRight * 100 + bottomLeft * 10 + bottomRight;
}

bool RunRouteSwitchOnCommand(EventContext&) {
  GetDataMapAccess().SetRouteSwitch(true);
  return true;
}

bool RunRouteSwitchOffCommand(EventContext&) {
  GetDataMapAccess().SetRouteSwitch(false);
  return true;
}

bool RunChipSettingCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  DataMapAccess& map = GetDataMapAccess();
  // The raw operand is compared before any conversion. This form puts back the whole flag table
  // saved by the last tileset change, not a single chip.
  if (Arg(command, 1) == kUndoChipSettings) {
    map.ChipFlags() = map.SavedChipFlags();
    map.RaiseTileFlagsChanged();
    return true;
  }
  std::int32_t chip = ChipOperand(context, Arg(command, 1));
  // In tile mode 1 the flag entry lies one past the chip number. The shift comes before the range
  // check, so the check covers the index really written.
  if (map.TileMode() == 1) ++chip;
  std::vector<std::int32_t>& flags = map.ChipFlags();
  if (chip >= 0 && static_cast<std::size_t>(chip) < flags.size()) {
    flags[static_cast<std::size_t>(chip)] = Arg(command, 2);
  }
  map.RaiseTileFlagsChanged();
  return true;
}

bool RunTilesetChangeCommand(EventContext& context) {
  DataMapAccess& map = GetDataMapAccess();
  const std::int32_t n = GetArgumentValue(context, Arg(datacmd::Current(context), 1));
  const TilesetList& list = map.Tilesets();
  if (n < 0 || static_cast<std::size_t>(n) >= list.size()) return true;
  const Tileset tileset = list[static_cast<std::size_t>(n)];
  map.CurrentTileset() = tileset;
  map.TileImageNames() = tileset.imageFiles;
  map.ChipFlags() = tileset.chipFlags;
  // The saved copy moves along with the live flags, so a later undo returns to this tileset's
  // flags and not to those of the previous one.
  map.SavedChipFlags() = tileset.chipFlags;
  map.TileTags() = tileset.chipTags;
  map.RaiseEventGraphicsChanged();
  map.RaiseTileFlagsChanged();
  if (map.TileMode() == 1) map.RaiseMapLayerCacheInvalid();
  return true;
}

bool RunTilePaintCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  DataMapAccess& map = GetDataMapAccess();
  const std::int32_t layerIndex = GetArgumentValue(context, Arg(command, 1)) - 1;
  const std::int32_t x = GetArgumentValue(context, Arg(command, 2));
  const std::int32_t y = GetArgumentValue(context, Arg(command, 3));
  std::int32_t w = GetArgumentValue(context, Arg(command, 4));
  std::int32_t h = GetArgumentValue(context, Arg(command, 5));
  const std::int32_t chip = ChipOperand(context, Arg(command, 6));
  const std::int32_t width = map.MapWidth();
  const std::int32_t height = map.MapHeight();
  auto& layers = map.Layers();
  // A rectangle that starts outside the map is refused whole, while one that only runs past the
  // right or bottom edge is clipped below.
  if (layerIndex < 0 || layerIndex > 2 || chip < 0 ||
      static_cast<std::size_t>(chip) >= map.ChipFlags().size() || x < 0 || x >= width || y < 0 || y >= height) {
    return true;
  }
  // The layer must really hold the map's cells (a map being replaced may not yet).
  if (static_cast<std::size_t>(layerIndex) >= layers.size()) return true;
  auto& layer = layers[static_cast<std::size_t>(layerIndex)];
  if (layer.size() < static_cast<std::size_t>(width)) return true;
  // Cells are addressed by column, then row. Every column is checked before the first write, so a
  // layer of the wrong size is never painted in part.
  for (const auto& column : layer) {
    if (column.size() < static_cast<std::size_t>(height)) return true;
  }
  // On a map 20 wide, x 18 and w 5 leave w at 2. A zero or negative size makes the fill loop
  // empty.
  w = std::min(w, width - x);
  h = std::min(h, height - y);
  // Chip 40 is stored as 8, and chip 16 as 1704444: kind 17 with all corners joined, a shape the
  // pass below corrects along the border.
  const std::int32_t value = chip >= 32 ? chip - 32 : (chip + 1) * 100000 + 4444;
  for (std::int32_t c = x; c < x + w; ++c) {
    for (std::int32_t r = y; r < y + h; ++r) layer[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] = value;
  }

  auto cell = [&](std::int32_t c, std::int32_t r) -> std::int32_t& {
    return layer[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
  };
  // The bounds are inclusive and reach one cell beyond the rectangle, because existing autotiles
  // next to it may now join or part.
  const std::int32_t lastColumn = std::min(x + w, width - 1);
  const std::int32_t lastRow = std::min(y + h, height - 1);
  for (std::int32_t c = std::max(x - 1, 0); c <= lastColumn; ++c) {
    for (std::int32_t r = std::max(y - 1, 0); r <= lastRow; ++r) {
      // Cells strictly inside have eight freshly painted neighbours, so what the fill stored
      // already fits them.
      if (x < c && c < x + w - 1 && y < r && r < y + h - 1) continue;
      const std::int32_t kind = cell(c, r) / 100000;
      if (kind < 2) continue;
      bool same[3][3];
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const std::int32_t nc = c + dc, nr = r + dr;
          if (nc < 0 || nc >= width || nr < 0 || nr >= height) {
            // Beyond the map counts as the same kind, so an autotile runs on to the map's edge
            // without a border.
            same[dr + 1][dc + 1] = true;
          } else {
            const std::int32_t v = cell(nc, nr);
            // Only the kind is compared, not the corner digits, so cells already reshaped in this
            // pass do not disturb the ones that follow.
            same[dr + 1][dc + 1] = v >= kind * 100000 && v <= kind * 100000 + 99999;
          }
        }
      }
      cell(c, r) = kind * 100000 + AutotileShapeCode(same);
    }
  }
  if (map.TileMode() == 1) map.RaiseMapLayerCacheInvalid();
  return true;
}
