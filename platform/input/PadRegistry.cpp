/*
 * Keeps the open SDL devices in two lists: four fixed slots for game controllers, where the slot
 * number is the user index, and a vector for the rest, where the position is the joystick id.
 * ZdPadsSync drops detached devices and then opens new ones through OpenDevice, telling them apart
 * by SDL instance id. The lookups only read the lists, so a caller syncs first. ZdPadsCloseAll
 * empties both, and a later sync can fill them again.
 */
#include "platform/input/PadRegistry.h"
#include "platform/base/LibraryStateAllocations.h"
#include "platform/base/LoadedLibraries.h"

#include <array>
#include <vector>

namespace {

constexpr std::size_t kMaxJoysticks = 16;

struct Registry {
  std::array<ZdPadDevice, 4> xinput{};
  std::vector<ZdPadDevice> joysticks;
  bool subsystemOpened = false;
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

bool IsOpen(const ZdPadDevice& d) { return d.joystick != nullptr; }

void Close(ZdPadDevice& d) {
  // A controller's joystick belongs to the controller handle, so closing the controller is enough.
  if (d.controller) {
    SDL_GameControllerClose(d.controller);
  } else if (d.joystick) {
    SDL_JoystickClose(d.joystick);
  }
  // The reset marks the slot free and puts the packet number back to 0 for the next device.
  d = ZdPadDevice{};
}

bool IsKnown(SDL_JoystickID id) {
  for (auto& d : Reg().xinput)
    if (IsOpen(d) && d.instance == id) return true;
  for (auto& d : Reg().joysticks)
    if (d.instance == id) return true;
  return false;
}

void OpenDevice(int deviceIndex) {
  Registry& reg = Reg();
  if (SDL_IsGameController(deviceIndex)) {
    for (auto& slot : reg.xinput) {
      if (IsOpen(slot)) continue;
      SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
      // A controller that fails to open stays unknown, so the next sync tries it again.
      if (!c) return;
      slot.controller = c;
      slot.joystick = SDL_GameControllerGetJoystick(c);
      slot.instance = SDL_JoystickInstanceID(slot.joystick);
      return;
    }
    // More than four controllers: the rest are plain joysticks, as on Windows.
  }
  if (reg.joysticks.size() >= kMaxJoysticks) return;
  SDL_Joystick* j = SDL_JoystickOpen(deviceIndex);
  if (!j) return;
  ZdPadDevice d;
  d.joystick = j;
  d.instance = SDL_JoystickInstanceID(j);
  reg.joysticks.push_back(d);
}

}  // namespace

void ZdPadsSync() {
  Registry& reg = Reg();
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
    ZdLibraryStateAllocations libraryState;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
    reg.subsystemOpened = true;
  }
  SDL_JoystickUpdate();
  // Detached devices go before new ones are opened, so a freed slot is reused in the same sync: if
  // pad 0 leaves and another arrives, the newcomer gets index 0 and pad 1 keeps its own.
  for (auto& d : reg.xinput)
    if (IsOpen(d) && !SDL_JoystickGetAttached(d.joystick)) Close(d);
  for (auto it = reg.joysticks.begin(); it != reg.joysticks.end();) {
    if (!SDL_JoystickGetAttached(it->joystick)) {
      Close(*it);
      // Later joysticks move one id down, and pointers got earlier from ZdPadsJoystick must not be
      // used any more.
      it = reg.joysticks.erase(it);
    } else {
      ++it;
    }
  }
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id >= 0 && !IsKnown(id)) OpenDevice(i);
  }
}

ZdPadDevice* ZdPadsXInput(DWORD userIndex) {
  if (userIndex >= Reg().xinput.size()) return nullptr;
  ZdPadDevice& d = Reg().xinput[userIndex];
  return IsOpen(d) ? &d : nullptr;
}

ZdPadDevice* ZdPadsJoystick(UINT joystickId) {
  auto& list = Reg().joysticks;
  return joystickId < list.size() ? &list[joystickId] : nullptr;
}

UINT ZdPadsJoystickCount() { return static_cast<UINT>(Reg().joysticks.size()); }

DWORD ZdHatAngle(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFF;
  }
}

void ZdPadsCloseAll() {
  Registry& reg = Reg();
  for (auto& d : reg.xinput)
    if (IsOpen(d)) Close(d);
  for (auto& d : reg.joysticks) Close(d);
  reg.joysticks.clear();
  if (reg.subsystemOpened) {
    ZdKeepThreadLocalLibrariesLoaded();  // libudev unloads with the last pad user
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    reg.subsystemOpened = false;
  }
}
