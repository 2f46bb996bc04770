// The DirectInput 8 object: creation, Initialize, device creation and enumeration, and the
// notes by which the SDL event side reaches the live devices.
#include "platform/input/DirectInput8.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/input/DirectInputDevice.h"
#include "platform/input/PadRegistry.h"

// Hands out DirectInput objects and devices, and holds what the devices share: the list of live
// devices, the running mouse totals, the foreground flag and the rumble hook. An object has to
// pass Initialize before it creates or enumerates devices. A device joins the list through
// Register and leaves it through Unregister. The event side first updates the shared state and
// then signals the acquired devices of that kind, which fetch the state when they are read. Rumble
// travels the other way, from a device through SendRumble to SDL and then to the hook.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 0x2, 256, 256, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 16, 0x2, sizeof(DIMOUSESTATE2), 11, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 16, 0x1, sizeof(DIJOYSTATE), 44, nullptr};

namespace zd_dinput {

namespace {

bool g_available = true;
// Starts true, so a foreground device can be acquired before the first foreground note arrives.
bool g_foreground = true;
ZdRumbleHook g_rumbleHook = nullptr;
MouseTotals g_mouse;

// The pointers are not owned: a device adds itself at the end of its constructor and removes
// itself at the start of its destructor, so the notes below reach no half-built or dying device.
std::vector<Device*>& Live() {
  static std::vector<Device*> devices;
  return devices;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Cuts the name at 259 units so that the terminator still fits the 260-unit name fields of
// DIDEVICEINSTANCEW.
void CopyName(const std::u16string& name, WCHAR* out) {
  std::size_t n = std::min<std::size_t>(name.size(), 259);
  std::copy_n(name.begin(), n, out);
  out[n] = 0;
}

// Devices that are not acquired get no event; what changed meanwhile stays in the shared state.
void SignalKind(Kind kind) {
  for (Device* d : Live())
    if (d->kind() == kind && d->acquired()) d->Signal();
}

// The instance GUIDs of the game controllers carry SDL's instance id, so a device that is
// pulled out and put back is a new instance, as on Windows.
constexpr BYTE kPadGuidTail[8] = {0x80, 0x5A, 0x44, 0x50, 0x41, 0x44, 0x00, 0x01};

class DirectInput final : public D_IDirectInput8W {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Just one version passes: 0x0700 is refused as too old and 0x0900 as too new. A refused call
  // leaves the object as it was, so it can be tried again.
  HRESULT Initialize(HINSTANCE, DWORD version) override {
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    initialized_ = true;
    return DI_OK;
  }
  HRESULT CreateDevice(const GUID& instance, D_IDirectInputDevice8W** device, void* outer) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    // The out pointer is cleared before this check, so each failure from here on leaves the caller
    // with null.
    if (!initialized_) return DIERR_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (SameGuid(instance, GUID_SysKeyboard)) {
      *device = new Device(this, Kind::Keyboard, -1);
      return DI_OK;
    }
    if (SameGuid(instance, GUID_SysMouse)) {
      *device = new Device(this, Kind::Mouse, -1);
      return DI_OK;
    }
    SDL_JoystickID id = -1;
    if (!PadFromInstanceGuid(instance, &id)) return DIERR_DEVICENOTREG;
    // The pad list is synchronised before the lookup, because the GUID may come from an earlier
    // enumeration and its pad may have gone since.
    ZdPadsSync();
    if (PadDeviceIndex(id) < 0) return DIERR_DEVICENOTREG;
    *device = new Device(this, Kind::Pad, id);
    return DI_OK;
  }
  // Reports the mouse, then the keyboard, then the pads, as far as the class asks for them. A
  // callback that stops the enumeration still yields DI_OK.
  HRESULT EnumDevices(DWORD deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context, DWORD) override {
    if (!initialized_) return DIERR_NOTINITIALIZED;
    if (!callback) return DIERR_INVALIDPARAM;
    if (deviceClass != DI8DEVCLASS_ALL && deviceClass != DI8DEVCLASS_POINTER && deviceClass != DI8DEVCLASS_KEYBOARD &&
        deviceClass != DI8DEVCLASS_GAMECTRL)
      return DIERR_INVALIDPARAM;
    // Only attached devices exist here, so the attached-only flag changes nothing.
    DIDEVICEINSTANCEW info{};
    // The same info record is reused for each call, so a callback has to copy what it wants to
    // keep.
    auto system = [&](const GUID& guid, DWORD type, const char16_t* name) {
      std::memset(&info, 0, sizeof info);
      info.dwSize = sizeof info;
      info.guidInstance = guid;
      info.guidProduct = guid;
      info.dwDevType = type;
      CopyName(name, info.tszInstanceName);
      CopyName(name, info.tszProductName);
      return callback(&info, context) != DIENUM_STOP;
    };
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_POINTER)
      if (!system(GUID_SysMouse, DI8DEVTYPE_MOUSE | 0x100, u"Mouse")) return DI_OK;
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_KEYBOARD)
      if (!system(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD | 0x400, u"Keyboard")) return DI_OK;
    if (deviceClass == DI8DEVCLASS_ALL || deviceClass == DI8DEVCLASS_GAMECTRL) {
      ZdPadsSync();
      // The list is taken first: a callback may open devices, which must not shift it.
      std::vector<SDL_JoystickID> ids;
      int count = SDL_NumJoysticks();
      for (int i = 0; i < count; ++i) ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
      for (SDL_JoystickID id : ids) {
        // SDL's device indices shift when pads come and go, while instance ids stay put, so the
        // index is looked up afresh for each id.
        int index = PadDeviceIndex(id);
        if (index < 0) continue;  // gone in the meantime
        std::memset(&info, 0, sizeof info);
        PadInstance(index, &info);
        if (callback(&info, context) == DIENUM_STOP) break;
      }
    }
    return DI_OK;
  }

 private:
  ~DirectInput() override = default;
  ULONG refs_ = 1;
  bool initialized_ = false;
};

}  // namespace

void Register(Device* device) { Live().push_back(device); }

void Unregister(Device* device) {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), device), live.end());
}

const MouseTotals& Mouse() { return g_mouse; }

bool InForeground() { return g_foreground; }

void SendRumble(SDL_Joystick* joystick, WORD low, WORD high) {
  // The effects are refreshed at least once a second, so the longest duration SDL keeps
  // serves an endless effect.
  SDL_JoystickRumble(joystick, low, high, 0xFFFFFFFF);
  // The hook runs after SDL was called and whatever SDL returned, so it also sees rumble that the
  // pad did not take.
  if (g_rumbleHook) g_rumbleHook(SDL_JoystickInstanceID(joystick), low, high);
}

// The id goes into Data1 and the rest is fixed: pad 3 gets Data1 = 3. PadFromInstanceGuid reverses
// this, so the two must change together.
GUID PadInstanceGuid(SDL_JoystickID id) {
  GUID guid{static_cast<DWORD>(id), 0x5A44, 0x4A53, {}};
  std::memcpy(guid.Data4, kPadGuidTail, sizeof guid.Data4);
  return guid;
}

// Checks the form of the GUID and leaves *id alone on a mismatch. Success does not mean the pad is
// still attached; PadDeviceIndex tells that.
bool PadFromInstanceGuid(const GUID& guid, SDL_JoystickID* id) {
  if (guid.Data2 != 0x5A44 || guid.Data3 != 0x4A53 || std::memcmp(guid.Data4, kPadGuidTail, 8) != 0) return false;
  *id = static_cast<SDL_JoystickID>(guid.Data1);
  return true;
}

int PadDeviceIndex(SDL_JoystickID id) {
  // Without the joystick subsystem there are no indices to search, so each id counts as absent.
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return -1;
  int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
  return -1;
}

void PadInstance(int deviceIndex, DIDEVICEINSTANCEW* info) {
  info->dwSize = sizeof *info;
  info->guidInstance = PadInstanceGuid(SDL_JoystickGetDeviceInstanceID(deviceIndex));
  // The product GUID of a HID device: product and vendor id, then "PIDVID".
  DWORD vendor = SDL_JoystickGetDeviceVendor(deviceIndex);
  DWORD product = SDL_JoystickGetDeviceProduct(deviceIndex);
  // Product 0x5678 of vendor 0x1234 gives Data1 = 0x56781234.
  info->guidProduct = GUID{(product << 16) | vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
  std::u16string name;
  if (SDL_IsGameController(deviceIndex)) {
    // Windows lists the XInput controllers under this name; the input layer recognises by
    // it the pads it already serves through XInput.
    name = u"Controller (XBOX 360 For Windows)";
    info->dwDevType = DI8DEVTYPE_GAMEPAD | 0x100;
  } else {
    const char* utf8 = SDL_JoystickNameForIndex(deviceIndex);
    // SDL may have no name for a device and return null, which becomes an empty name here.
    name = ZdUtf8ToUtf16(utf8 ? utf8 : "");
    info->dwDevType = DI8DEVTYPE_JOYSTICK | 0x100;
  }
  CopyName(name, info->tszInstanceName);
  CopyName(name, info->tszProductName);
}

}  // namespace zd_dinput

using namespace zd_dinput;

HRESULT DirectInputCoCreateInstance(const GUID& classId, void* outer, DWORD, const GUID& interfaceId,
                                    void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // A switched-off class and an unknown class id give the same error, as both mean that nothing is
  // registered.
  if (!g_available || !SameGuid(classId, CLSID_DirectInput8)) return REGDB_E_CLASSNOTREG;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!SameGuid(interfaceId, IID_IDirectInput8W)) return E_NOINTERFACE;
  *object = static_cast<D_IDirectInput8W*>(new DirectInput());
  return S_OK;
}

HRESULT DirectInput8Create(HINSTANCE instance, DWORD version, const GUID* interfaceId, void** object, void* outer) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Availability is tested before the interface id, so a null id is reported as E_POINTER just
  // while the class is available.
  if (!g_available) return REGDB_E_CLASSNOTREG;
  if (!interfaceId) return E_POINTER;
  void* created = nullptr;
  HRESULT hr = DirectInputCoCreateInstance(CLSID_DirectInput8, outer, 1, *interfaceId, &created);
  if (FAILED(hr)) return hr;
  auto* di = static_cast<D_IDirectInput8W*>(created);
  hr = di->Initialize(instance, version);
  if (FAILED(hr)) {
    // Drops the sole reference, which deletes the object; *object is still null at this point.
    di->Release();
    return hr;
  }
  *object = di;
  return DI_OK;
}

void ZdDirectInputNoteKeyboardChange() { SignalKind(Kind::Keyboard); }

void ZdDirectInputNoteMouseMotion(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  // The totals are never set back. Each mouse device subtracts its own baseline, so several
  // devices can read the same motion independently.
  g_mouse.x += dx;
  g_mouse.y += dy;
  SignalKind(Kind::Mouse);
}

void ZdDirectInputNoteMouseWheel(int units) {
  if (units == 0) return;
  g_mouse.z += units;
  SignalKind(Kind::Mouse);
}

void ZdDirectInputNoteMouseButton(int button, bool down) {
  // Repeated reports of the same state are dropped. This also swallows the release of a button
  // that a foreground loss has already cleared.
  if (button < 0 || button >= 8 || g_mouse.buttons[button] == down) return;
  g_mouse.buttons[button] = down;
  SignalKind(Kind::Mouse);
}

void ZdDirectInputNoteForeground(bool foreground) {
  // A repeated note must not end acquisitions or clear buttons a second time.
  if (foreground == g_foreground) return;
  g_foreground = foreground;
  if (!foreground) {
    for (Device* d : Live()) d->ForegroundLost();
    // Buttons held while the window goes away are not reported as held when it returns.
    g_mouse.buttons.fill(false);
  }
}

void ZdDirectInputSetAvailable(bool available) { g_available = available; }

void ZdDirectInputSetRumbleHook(ZdRumbleHook hook) { g_rumbleHook = hook; }
