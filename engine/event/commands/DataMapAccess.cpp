/*
 * Holds the stand-alone map state and the switch between it and an installed map object. Until
 * SetDataMapAccess receives a non-null pointer, GetDataMapAccess hands out the one plain state
 * that GetPlainDataMapState also returns, so values filled in there are what the commands see. The
 * installed object is not owned here.
 */
#include "engine/event/commands/DataMapAccess.h"

namespace {

DataMapAccess* installedMap = nullptr;

}  // namespace

void PlainDataMapState::MakeMap(std::int32_t w, std::int32_t h) {
  width = w;
  height = h;
  layers.assign(3, std::vector<std::vector<std::int32_t>>(
                       static_cast<std::size_t>(w), std::vector<std::int32_t>(static_cast<std::size_t>(h), 0)));
}

bool PlainDataMapState::FindMapEventIdByName(const std::string& name, std::int32_t& id) {
  const auto found = eventIdsByName.find(name);
  if (found == eventIdsByName.end()) return false;
  id = found->second;
  return true;
}

bool PlainDataMapState::MapEventName(std::int32_t id, std::string& name) {
  // A linear search in list order: with duplicate IDs the first event wins, here and in
  // MapEventGraphic.
  for (const Event& event : events) {
    if (event.id == id) {
      name = event.name;
      return true;
    }
  }
  return false;
}

bool PlainDataMapState::MapEventGraphic(std::int32_t id, CharacterGraphicInfo& out) {
  for (const Event& event : events) {
    if (event.id == id) {
      out = event.graphic;
      return true;
    }
  }
  return false;
}

bool PlainDataMapState::PartyGraphic(std::int32_t ref, CharacterGraphicInfo& out) {
  const auto found = party.find(ref);
  if (found == party.end()) return false;
  out = found->second;
  return true;
}

PlainDataMapState& GetPlainDataMapState() {
  static PlainDataMapState state;
  return state;
}

void SetDataMapAccess(DataMapAccess* access) { installedMap = access; }

DataMapAccess& GetDataMapAccess() {
  return installedMap ? *installedMap : static_cast<DataMapAccess&>(GetPlainDataMapState());
}
