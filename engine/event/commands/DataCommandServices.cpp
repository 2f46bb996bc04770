/*
 * Supplies the default answers of the services object that the data commands call, by passing
 * requests on to the input library, the basic data, the event services and the path helper.
 * GetDataCommandServices returns the installed object when there is one, otherwise a shared
 * default built on the first call. The installed pointer is borrowed and can be changed at run
 * time, so callers should fetch the object anew instead of keeping the reference.
 */
#include "engine/event/commands/DataCommandServices.h"

#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "engine/core/Paths.h"
#include "engine/data/BasicData.h"
#include "engine/event/EventOutsideServices.h"

namespace {

DataCommandServices* installedServices = nullptr;

}  // namespace

std::int32_t DataCommandServices::OpenTextInput(std::int32_t limit, bool cancelAllowed) {
  // The unit of the limit is chosen before the field is created with it, and activation comes last
  // because it needs a valid handle.
  ZeDod::SetKeyInputLimitInTextUnits();
  ZeDod::EnableImeInput();
  const int handle = ZeDod::CreateKeyInputHandle(limit, cancelAllowed ? 1 : 0);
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
  int px = 0, py = 0, pid = 0;
  if (ZeDod::GetTouchPoint(index, &px, &py, &pid) < 0) return false;
  x = px;
  y = py;
  id = pid;
  return true;
}

std::int32_t DataCommandServices::ScreenWidth() {
  const BasicData& basic = GetBasicData();
  return basic.shortSettings.size() > 16 ? basic.ScreenWidth() : 640;
}

std::int32_t DataCommandServices::ScreenHeight() {
  const BasicData& basic = GetBasicData();
  // Needs at least 18 entries, one more than the width, so a list of 17 gives the stored width
  // with a height of 480.
  return basic.shortSettings.size() > 17 ? basic.ScreenHeight() : 480;
}

std::string DataCommandServices::PictureNameOrText(std::int32_t pictureId) {
  return GetEventOutsideServices().PictureFileName(pictureId);
}

std::string DataCommandServices::GameFolder() {
  std::string folder = engine::GetExeFolder();
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

void SetDataCommandServices(DataCommandServices* services) { installedServices = services; }

DataCommandServices& GetDataCommandServices() {
  static DataCommandServices defaults;
  return installedServices ? *installedServices : defaults;
}
