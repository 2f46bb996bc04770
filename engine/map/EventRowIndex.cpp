// The row index of the map events (see EventRowIndex in MapManager.h).
#include <cstddef>
#include <functional>

#include "engine/map/MapManager.h"

namespace engine {

namespace {

std::int32_t RowOf(std::int32_t y, std::int32_t rowCount) {
  return ((y % rowCount) + rowCount) % rowCount;
}

}  // namespace

const std::vector<std::int32_t>* MapManager::EventsInRow(std::int32_t row) {
  EventRowIndex& index = rowIndex;
  if (!index.active) return nullptr;
  const std::int32_t rowCount = 2 * GetMapHeight();
  if (rowCount <= 0) return nullptr;
  // A replaced or resized events vector or map is indexed again before use.
  if (index.stale || index.base != events.data() || index.count != events.size() ||
      index.rowCount != rowCount) {
    index.rows.assign(static_cast<std::size_t>(rowCount), {});
    index.rowOf.resize(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      const std::int32_t r = RowOf(events[i].y, rowCount);
      index.rows[static_cast<std::size_t>(r)].push_back(static_cast<std::int32_t>(i));
      index.rowOf[i] = r;
    }
    index.base = events.data();
    index.count = events.size();
    index.rowCount = rowCount;
    index.stale = false;
  }
  return &index.rows[static_cast<std::size_t>(RowOf(row, rowCount))];
}

void MapManager::NoteEventRowChanged(const Game_Event& event) {
  EventRowIndex& index = rowIndex;
  if (!index.active || index.stale) return;
  // Only events of the indexed vector have an entry; a copy elsewhere (a snapshot) has none.
  const Game_Event* first = index.base;
  if (first == nullptr || index.count == 0 || first != events.data() || index.count != events.size()) {
    index.stale = true;
    return;
  }
  if (std::less<const Game_Event*>()(&event, first) ||
      !std::less<const Game_Event*>()(&event, first + index.count)) {
    return;
  }
  const std::size_t i = static_cast<std::size_t>(&event - first);
  const std::int32_t row = RowOf(event.y, index.rowCount);
  const std::int32_t old = index.rowOf[i];
  if (row == old) return;
  std::vector<std::int32_t>& from = index.rows[static_cast<std::size_t>(old)];
  for (std::size_t k = 0; k < from.size(); ++k) {
    if (from[k] == static_cast<std::int32_t>(i)) {
      from[k] = from.back();
      from.pop_back();
      break;
    }
  }
  index.rows[static_cast<std::size_t>(row)].push_back(static_cast<std::int32_t>(i));
  index.rowOf[i] = row;
}

}  // namespace engine
