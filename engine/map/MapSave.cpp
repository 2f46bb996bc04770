// The map-state section of the save body. Every stored count is checked against the bytes
// left before anything is resized, so a damaged save cannot make the reader allocate or run
// past its buffer.
#include <algorithm>
#include <memory>

#include "engine/data/SaveBuffer.h"
#include "engine/data/maps/MapData.h"
#include "engine/map/MapManager.h"
#include "engine/map/MapWorld.h"

namespace engine {

void MapManager::WriteMapStateToSave(SaveBuffer& save) const {
  save.WriteInt32(currentMapId);
  save.WriteInt32(scrollX);
  save.WriteInt32(scrollY);
  const std::int32_t w = map.header.width, h = map.header.height;
  save.WriteInt32(w);
  save.WriteInt32(h);
  for (std::size_t l = 0; l < 3; ++l) {
    for (std::int32_t cx = 0; cx < w; ++cx) {
      // Whole columns go in one run; a layer or column shorter than the header's size is
      // padded with zeros so the section keeps its w x h shape.
      const TileColumn* column = nullptr;
      if (l < map.layers.size() && static_cast<std::size_t>(cx) < map.layers[l].size()) {
        column = &map.layers[l][static_cast<std::size_t>(cx)];
      }
      const std::int32_t stored =
          column ? static_cast<std::int32_t>(std::min<std::size_t>(column->size(),
                                                                   static_cast<std::size_t>(h)))
                 : 0;
      if (stored > 0) save.WriteInt32Run(column->data(), stored);
      for (std::int32_t cy = stored; cy < h; ++cy) save.WriteInt32(0);
    }
  }
  for (const std::string& name : tileImageNames) save.WriteString(name);
  save.WriteInt32(static_cast<std::int32_t>(tileFlags.size()));
  for (std::int32_t f : tileFlags) save.WriteInt32(f);
  save.WriteInt32(static_cast<std::int32_t>(events.size()));
  for (const Game_Event& e : events) e.WriteCharacterToSave(save);
  const ZoomState& z = zoom;
  for (std::int32_t v : {z.targetX, z.startX, z.targetY, z.startY, z.targetPercent, z.startPercent,
                         z.totalFrames, z.framesLeft, z.currentX, z.currentY, z.currentPercent}) {
    save.WriteInt32(v);
  }
  save.WriteInt32(0);
}

bool MapManager::ReadMapStateFromSave(SaveBuffer& save, bool loadMap, MapStateStorage* storage) {
  rowIndex.stale = true;
  const std::int32_t version = save.version;
  std::int32_t id = 0;
  if (!save.ReadInt32(id)) return false;
  currentMapId = id;
  // A save without a map (the variable-writing command made it from nothing) leaves the game
  // without one; a map file that cannot be read ends the game.
  if (loadMap) {
    if (id >= 0) {
      LoadMap(id);
    } else {
      LeaveWithoutMap();
    }
  }
  if (!save.ReadInt32(scrollX) || !save.ReadInt32(scrollY)) return false;
  if (version >= 105) {
    std::int32_t w = 0, h = 0;
    if (!save.ReadInt32(w) || !save.ReadInt32(h)) return false;
    // No map file can be larger than the map reader allows; a section beyond it is damage,
    // whatever the branch (the product is taken in 64 bits only after both sides are bounded).
    if (w < 0 || h < 0 || w > kMaxMapSide || h > kMaxMapSide ||
        static_cast<std::int64_t>(w) * h > kMaxMapCells) {
      save.overflow = 1;
      return false;
    }
    std::int32_t peek = 0;
    const std::int32_t at = save.position;
    if (!save.ReadInt32(peek)) return false;
    const bool noTiles = peek == -1;
    if (!noTiles) {
      save.position = at;
      // Three layers of w x h values must be there before the layers are made.
      if (!save.Bounds(3LL * w * h * 4)) return false;
    }
    map.header.width = w;
    map.header.height = h;
    // Stored columns replace the map's own (a fresh map's default ones go to the storage).
    if (storage != nullptr && !storage->layers.empty()) map.layers.swap(storage->layers);
    // The columns there are sized in place (their storage kept) and then either read whole or
    // zeroed: three layers of w columns of h values, as a fresh set would be.
    map.layers.resize(3);
    for (auto& layer : map.layers) {
      layer.resize(static_cast<std::size_t>(w));
      for (auto& column : layer) {
        if (noTiles) {
          column.assign(static_cast<std::size_t>(h), 0);
        } else {
          column.resize(static_cast<std::size_t>(h));
          save.ReadInt32Run(column.data(), h);
        }
      }
    }
    mapTilesPending = noTiles;
  }
  if (!save.ReadString(tileImageNames[0])) return false;
  const std::size_t names = version < 115 ? 7 : version < 138 ? 15 : 31;
  for (std::size_t k = 0; k < names; ++k) {
    if (!save.ReadString(tileImageNames[k + 1])) return false;
  }
  std::int32_t count = 0;
  if (!save.ReadInt32(count)) return false;
  const std::int64_t width = version < 100 ? 1 : 4;
  if (count < 0 || !save.Bounds(count * width)) {
    save.overflow = 1;
    return false;
  }
  tileFlags.assign(static_cast<std::size_t>(count), 0);
  if (version < 100) {
    for (std::int32_t& f : tileFlags) {
      std::uint8_t b = 0;
      save.ReadByte(b);
      f = b;
    }
  } else {
    save.ReadInt32Run(tileFlags.data(), count);
  }
  if (version < 138 && count > 16) tileFlags.insert(tileFlags.begin() + 16, 16, 0);
  std::int32_t eventCount = 0;
  if (!save.ReadInt32(eventCount)) return false;
  // Each record takes far more than one byte: a count beyond the bytes left is a broken save.
  if (eventCount < 0 || !save.Bounds(eventCount)) {
    save.overflow = 1;
    return false;
  }
  const std::size_t wanted = static_cast<std::size_t>(eventCount);
  // Stored records beyond the count go; those kept are made fresh one by one as their turn
  // comes (a copy of one fresh event keeps each record's own storage).
  std::size_t reused = 0;
  if (storage != nullptr && events.empty()) {
    events.swap(storage->events);
    if (events.size() > wanted) events.erase(events.begin() + static_cast<std::ptrdiff_t>(wanted), events.end());
    reused = events.size();
  }
  const std::unique_ptr<const Game_Event> fresh = reused > 0 ? std::make_unique<const Game_Event>() : nullptr;
  if (events.size() < wanted) {
    // The missing records are made one by one as their turn comes, so each is still in the
    // cache when its section fills it; none moves once reserved.
    events.reserve(wanted);
    if (loadMap) {
      Outside().reportError(
          MapUiText("【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！"),
          MapUiText("安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
          MapUiText("このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
  }
  for (std::size_t i = 0; i < wanted; ++i) {
    if (i == events.size()) events.emplace_back();
    else if (i < reused) events[i] = *fresh;
    if (!events[i].ReadCharacterFromSave(save)) {
      // A cut-short section leaves as many records as it counted, as a whole resize would,
      // the unread ones fresh.
      for (std::size_t j = i + 1; j < reused; ++j) events[j] = *fresh;
      if (events.size() < wanted) events.resize(wanted);
      return false;
    }
  }
  if (version >= 114) {
    ZoomState& z = zoom;
    for (std::int32_t* v : {&z.targetX, &z.startX, &z.targetY, &z.startY, &z.targetPercent,
                            &z.startPercent, &z.totalFrames, &z.framesLeft, &z.currentX, &z.currentY,
                            &z.currentPercent}) {
      if (!save.ReadInt32(*v)) return false;
    }
  }
  std::int32_t reservedCount = 0;
  if (!save.ReadInt32(reservedCount)) return false;
  if (reservedCount < 0 || !save.Bounds(static_cast<std::int64_t>(reservedCount) * 4)) {
    save.overflow = 1;
    return false;
  }
  reserved.assign(static_cast<std::size_t>(reservedCount), 0);
  for (std::int32_t& v : reserved) save.ReadInt32(v);
  if (version < 115) {
    const std::int32_t number = map.header.tilesetNumber;
    if (number >= 0 && static_cast<std::size_t>(number) < tilesets.size()) {
      tileset = tilesets[static_cast<std::size_t>(number)];
      tileFlags = tileset.chipFlags;
    }
  }
  return true;
}

}  // namespace engine
