/*
 * Gives the data commands two replaceable back ends: the map they read and change, and the outside
 * services such as text input, touch points, screen size and folders. Each getter returns the
 * installed object, or a built-in one that lives until the program ends. The setters keep a
 * borrowed pointer, so an installed object must outlive its use or be replaced with null, which
 * brings the built-in one back. The lookups report a miss by returning false and leave the output
 * argument as it was.
 */
#include "engine/event/commands/DataCommandNeighbours.h"

#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "engine/core/Paths.h"
#include "engine/data/BasicData.h"
#include "engine/event/EventNeighbours.h"

namespace {

DataMapAccess* installedMap = nullptr;
DataCommandServices* installedServices = nullptr;

}  // namespace

void PlainDataMapState::MakeMap(std::int32_t w, std::int32_t h) {
  width = w;
  height = h;
  // Indexed as layers[layer][x][y], so MakeMap(20, 15) builds 3 layers of 20 columns with 15 zeros
  // each. Both sizes must be 0 or above, because a negative one turns into a huge size_t.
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

std::int32_t DataCommandServices::OpenTextInput(std::int32_t limit, bool cancelAllowed) {
  ZeDod::SetKeyInputLimitInTextUnits();
  ZeDod::EnableImeInput();
  const int handle = ZeDod::CreateKeyInputHandle(limit, cancelAllowed ? 1 : 0);
  // The library's failure value -1 becomes 0, the value callers take as no field.
  if (handle == -1) return 0;
  ZeDod::ActivateKeyInputHandle(handle);
  return handle;
}

void DataCommandServices::SetTextInputText(std::int32_t handle, const std::string& text) {
  ZeDod::SetKeyInputHandleText(text.c_str(), handle);
}

std::int32_t DataCommandServices::TouchPointCount() { return ZeDod::GetTouchPointCount(); }

bool DataCommandServices::TouchPoint(std::int32_t index, std::int32_t& x, std::int32_t& y,
                                     std::int32_t& id) {
  // Locals take the result first, so a failed read leaves the caller's three values unchanged.
  int px = 0, py = 0, pid = 0;
  if (ZeDod::GetTouchPoint(index, &px, &py, &pid) < 0) return false;
  x = px;
  y = py;
  id = pid;
  return true;
}

std::int32_t DataCommandServices::ScreenWidth() {
  const BasicData& basic = GetBasicData();
  // The setting is read only when the list has at least 17 entries; a shorter list gives 640.
  return basic.shortSettings.size() > 16 ? basic.ScreenWidth() : 640;
}

std::int32_t DataCommandServices::ScreenHeight() {
  const BasicData& basic = GetBasicData();
  return basic.shortSettings.size() > 17 ? basic.ScreenHeight() : 480;
}

std::string DataCommandServices::PictureNameOrText(std::int32_t pictureId) {
  return PictureFileName(pictureId);
}

std::string DataCommandServices::GameFolder() {
  // Trailing separators of both kinds are cut, but one character stays, so a bare "/" survives.
  std::string folder = engine::GetExeFolder();
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

void SetDataCommandServices(DataCommandServices* services) { installedServices = services; }

DataCommandServices& GetDataCommandServices() {
  static DataCommandServices defaults;
  return installedServices ? *installedServices : defaults;
}
