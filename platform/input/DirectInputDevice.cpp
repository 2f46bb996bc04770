// The keyboard, mouse and game-controller devices of the DirectInput 8 stand-in, and the
// effects a game controller plays as rumble.
#include "platform/input/DirectInputDevice.h"
#include "platform/base/LibraryStateAllocations.h"
#include "platform/base/LoadedLibraries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/input/KeyboardState.h"
#include "platform/input/PadRegistry.h"
#include "platform/input/SdlInputEvents.h"
#include "platform/kernel32/Kernel32Thread.h"

namespace zd_dinput {

namespace {

// A raw SDL axis value (-32768..32767) through the dead zone and saturation onto the range,
// the way DirectInput does it: the deflection from the centre inside the dead zone reads as
// the centre, beyond the saturation as the range end, and in between it is spread linearly.
LONG ScaleAxis(int value, const AxisSetting& a) {
  // Zero maps to 1, not 0, so both ends have the same magnitude: -32768 gives -65535 and 32767
  // gives 65535.
  long long deflection = 2LL * value + 1;  // -65535..65535, symmetric around the centre
  long long magnitude = std::llabs(deflection);
  long long dead = static_cast<long long>(a.deadZone) * 65535 / 10000;
  // Saturation is raised to at least the dead zone. When the two are equal, one of the first two
  // branches takes each value and the division below never sees a zero divisor.
  long long saturation = static_cast<long long>(std::max(a.saturation, a.deadZone)) * 65535 / 10000;
  long long scaled;
  if (magnitude <= dead) {
    scaled = 0;
  } else if (magnitude >= saturation) {
    scaled = 65535;
  } else {
    // With dead zone 2000 and saturation 10000, value 16384 has magnitude 32769 and dead is 13107,
    // so scaled is 19662 * 65535 / 52428 = 24577. On a range of -1000..1000 the result is then
    // 375.
    scaled = (magnitude - dead) * 65535 / (saturation - dead);
  }
  // The range ends exactly at full deflection; in between, symmetric around the centre.
  if (scaled == 65535) return deflection < 0 ? a.min : a.max;
  long long span = static_cast<long long>(a.max) - a.min;
  // For a range of 0..65535 the centre and the largest offset both round down to 32767, which
  // would end at 65534; the return above is what makes the upper end exact. The 64-bit types keep
  // span * scaled from overflowing on wide ranges.
  long long centre = (static_cast<long long>(a.min) + a.max) / 2;
  long long offset = span * scaled / 131070;
  return static_cast<LONG>(deflection < 0 ? centre - offset : centre + offset);
}

// The XInput controllers' buttons in the order Windows lists them.
constexpr SDL_GameControllerButton kControllerButtons[10] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK};

// Copies the names without a terminator, so info has to arrive zeroed. The type and GUIDs must
// match what EnumDevices reports for the same device.
void FillSystemInfo(Kind kind, DIDEVICEINSTANCEW* info) {
  info->dwSize = sizeof *info;
  const char16_t* name = kind == Kind::Keyboard ? u"Keyboard" : u"Mouse";
  info->guidInstance = info->guidProduct = kind == Kind::Keyboard ? GUID_SysKeyboard : GUID_SysMouse;
  info->dwDevType = kind == Kind::Keyboard ? (DI8DEVTYPE_KEYBOARD | 0x400) : (DI8DEVTYPE_MOUSE | 0x100);
  std::size_t n = std::char_traits<char16_t>::length(name);
  std::copy_n(name, n, info->tszInstanceName);
  std::copy_n(name, n, info->tszProductName);
}

}  // namespace

// ---------------------------------------------------------------- device

Device::Device(D_IDirectInput8W* parent, Kind kind, SDL_JoystickID pad) : parent_(parent), kind_(kind), padId_(pad) {
  // Keeps the creating object alive until the destructor releases it, even if the caller lets go
  // of it first.
  parent_->AddRef();
  if (kind_ == Kind::Pad) {
    // The subsystem stays up while the device lives, whoever else closes it.
    {
      ZdLibraryStateAllocations libraryState;
      SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Looked up again here because device indices can change. If the pad has gone, joystick_ stays
    // null, PadAttached is false and Acquire reports the device as unplugged.
    int index = PadDeviceIndex(pad);
    if (index >= 0) {
      PadInstance(index, &info_);
      if (SDL_IsGameController(index)) {
        controller_ = SDL_GameControllerOpen(index);
        // This joystick belongs to the controller handle, which is why the destructor closes one
        // or the other and not both.
        if (controller_) joystick_ = SDL_GameControllerGetJoystick(controller_);
      }
      if (!joystick_) joystick_ = SDL_JoystickOpen(index);
    }
    if (controller_) {
      // Matches what ReadPad fills for a controller: two sticks with two axes each and one axis
      // shared by the triggers, ten listed buttons and the directional pad as one hat.
      padAxes_ = 5;
      padButtons_ = 10;
      padPovs_ = 1;
    } else if (joystick_) {
      // The limits are the array sizes of DIJOYSTATE: six axes plus two sliders, 32 buttons and
      // four hats. A stick with 12 axes reports its first eight, and a negative error result from
      // SDL becomes 0.
      padAxes_ = std::clamp(SDL_JoystickNumAxes(joystick_), 0, 8);
      padButtons_ = std::clamp(SDL_JoystickNumButtons(joystick_), 0, 32);
      padPovs_ = std::clamp(SDL_JoystickNumHats(joystick_), 0, 4);
    }
  } else {
    FillSystemInfo(kind_, &info_);
    // Keys, motion and buttons arrive through the window's event pump.
    ZdInputListenToPump();
  }
  Register(this);
}

Device::~Device() {
  // Comes first, so that no event or foreground note reaches the device while it is being taken
  // apart.
  Unregister(this);
  for (Effect* e : effects_) e->DeviceGone();
  if (controller_) {
    SDL_GameControllerClose(controller_);
  } else if (joystick_) {
    SDL_JoystickClose(joystick_);
  }
  if (kind_ == Kind::Pad) {
    ZdKeepThreadLocalLibrariesLoaded();  // libudev unloads with the last pad user
    // Balances the SDL_InitSubSystem of the constructor. SDL counts these calls, so the handles
    // are closed first and other users keep the subsystem running.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  // Comes last, as it may delete the parent.
  parent_->Release();
}

ULONG Device::AddRef() { return ++refs_; }

ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

bool Device::PadAttached() const { return joystick_ && SDL_JoystickGetAttached(joystick_); }

bool Device::HasAxis(int index) const { return index >= 0 && index < padAxes_; }

// The caller must set dwSize beforehand. The record is then cleared, so fields not set below read
// as zero.
HRESULT Device::GetCapabilities(DIDEVCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
  std::memset(caps, 0, sizeof *caps);
  caps->dwSize = sizeof *caps;
  caps->dwDevType = info_.dwDevType;
  switch (kind_) {
    case Kind::Keyboard:
      caps->dwFlags = DIDC_ATTACHED;
      caps->dwButtons = 128;
      break;
    case Kind::Mouse:
      caps->dwFlags = DIDC_ATTACHED;
      caps->dwAxes = 3;
      caps->dwButtons = 8;
      break;
    case Kind::Pad:
      // Attachment is asked for at each call, whereas the axis, button and hat counts stay as they
      // were when the device was opened.
      caps->dwFlags = (PadAttached() ? DIDC_ATTACHED : 0) | DIDC_POLLEDDEVICE;
      if (joystick_ && SDL_JoystickHasRumble(joystick_)) caps->dwFlags |= DIDC_FORCEFEEDBACK;
      caps->dwAxes = static_cast<DWORD>(padAxes_);
      caps->dwButtons = static_cast<DWORD>(padButtons_);
      caps->dwPOVs = static_cast<DWORD>(padPovs_);
      break;
  }
  return DI_OK;
}

// The sizes in the header are checked before it is cast to the larger property types. Buffer size
// and range are refused while the device is acquired; dead zone and saturation may change at any
// time and act on the next pad read.
HRESULT Device::SetProperty(DIPROPID property, const DIPROPHEADER* header) {
  if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
  if (property == DIPROP_BUFFERSIZE) {
    if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
      return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    return DI_OK;
  }
  if (property != DIPROP_RANGE && property != DIPROP_DEADZONE && property != DIPROP_SATURATION)
    return DIERR_UNSUPPORTED;
  if (kind_ != Kind::Pad) return DIERR_UNSUPPORTED;
  bool range = property == DIPROP_RANGE;
  if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD))) return DIERR_INVALIDPARAM;
  // A whole-device setting covers all eight slots, including axes the pad does not have.
  int first = 0, last = 7;
  if (header->dwHow == DIPH_BYOFFSET) {
    // Offsets count in 4-byte fields: DIJOFS_RX, 12, is axis 3, while 14 lies between two fields
    // and is refused.
    if (header->dwObj % 4 != 0 || header->dwObj / 4 > 7 || !HasAxis(static_cast<int>(header->dwObj / 4)))
      return DIERR_OBJECTNOTFOUND;
    first = last = static_cast<int>(header->dwObj / 4);
  } else if (header->dwHow != DIPH_DEVICE || header->dwObj != 0) {
    return DIERR_INVALIDPARAM;
  }
  if (range) {
    const auto* r = reinterpret_cast<const DIPROPRANGE*>(header);
    // An empty or reversed range is refused, so min is below max in each range stored here.
    if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
    if (acquired_) return DIERR_ACQUIRED;
    for (int i = first; i <= last; ++i) {
      axes_[i].min = r->lMin;
      axes_[i].max = r->lMax;
    }
    return DI_OK;
  }
  DWORD value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
  // The unit is a ten-thousandth of full deflection, so 2500 is a quarter of the way out.
  if (value > 10000) return DIERR_INVALIDPARAM;
  for (int i = first; i <= last; ++i) {
    if (property == DIPROP_DEADZONE) {
      axes_[i].deadZone = value;
    } else {
      axes_[i].saturation = value;
    }
  }
  return DI_OK;
}

// Needs a data format first. A second call returns S_FALSE and leaves the mouse baseline and the
// pad snapshot alone, so no pending motion is lost.
HRESULT Device::Acquire() {
  if (!format_) return DIERR_INVALIDPARAM;
  if (acquired_) return S_FALSE;
  if (kind_ == Kind::Pad && !PadAttached()) return DIERR_UNPLUGGED;
  if ((coop_ & DISCL_FOREGROUND) && !InForeground()) return DIERR_OTHERAPPHASPRIO;
  acquired_ = true;
  lost_ = false;
  // Motion from before the acquisition must not show up in the first read.
  if (kind_ == Kind::Mouse) MouseBaseline();
  // Throws away the snapshot of an earlier acquisition, so that the next read or Poll takes a new
  // one.
  havePad_ = false;
  return DI_OK;
}

// Leaves lost_ as it is: after a foreground loss this returns DI_NOEFFECT and the next read still
// gives DIERR_INPUTLOST.
HRESULT Device::Unacquire() {
  if (!acquired_) return DI_NOEFFECT;
  acquired_ = false;
  StopEffects();
  return DI_OK;
}

// Devices set to work in the background keep their acquisition. For the others lost_ makes the
// next GetDeviceState report the loss once.
void Device::ForegroundLost() {
  if (!acquired_ || !(coop_ & DISCL_FOREGROUND)) return;
  acquired_ = false;
  lost_ = true;
  StopEffects();
}

void Device::Signal() {
  if (event_) SetEvent(event_);
}

void Device::MouseBaseline() {
  mouseX_ = Mouse().x;
  mouseY_ = Mouse().y;
  mouseZ_ = Mouse().z;
}

HRESULT Device::GetDeviceState(DWORD bytes, void* data) {
  if (!data) return DIERR_INVALIDPARAM;
  // Acquire fails without a format, so a device without one cannot be acquired.
  if (!format_) return DIERR_NOTACQUIRED;
  // The byte count must equal the format's size, since the copies below write that many bytes
  // without a further check.
  if (bytes != format_->dwDataSize) return DIERR_INVALIDPARAM;
  if (acquired_ && kind_ == Kind::Pad && !PadAttached()) {
    // Pulled out: the acquisition ends with this read.
    acquired_ = false;
    StopEffects();
    return DIERR_INPUTLOST;
  }
  if (!acquired_) {
    if (lost_) {
      lost_ = false;
      return DIERR_INPUTLOST;
    }
    return DIERR_NOTACQUIRED;
  }
  switch (kind_) {
    case Kind::Keyboard:
      ZdKeyboardGetDikState(static_cast<BYTE*>(data));
      break;
    case Kind::Mouse: {
      DIMOUSESTATE2 m{};
      const MouseTotals& t = Mouse();
      // Motion is relative to the previous read: a total of 150 against a baseline of 100 gives
      // 50, and reading again at once gives 0. Buttons are reported as they stand.
      m.lX = static_cast<LONG>(t.x - mouseX_);
      m.lY = static_cast<LONG>(t.y - mouseY_);
      m.lZ = static_cast<LONG>(t.z - mouseZ_);
      for (int b = 0; b < 8; ++b) m.rgbButtons[b] = t.buttons[b] ? 0x80 : 0;
      MouseBaseline();
      std::memcpy(data, &m, sizeof m);
      break;
    }
    case Kind::Pad:
      // A polled device reports the state of its last Poll.
      if (!havePad_) {
        // ReadPad writes just the controls the pad has, so the rest must be zero beforehand.
        std::memset(&lastPad_, 0, sizeof lastPad_);
        ReadPad(&lastPad_);
        // Without a Poll, later reads repeat this snapshot until the device is acquired anew.
        havePad_ = true;
      }
      std::memcpy(data, &lastPad_, sizeof lastPad_);
      break;
  }
  return DI_OK;
}

// Expects a zeroed state and an open handle; the callers check PadAttached first.
void Device::ReadPad(DIJOYSTATE* s) {
  int raw[8] = {};
  if (controller_) {
    auto axis = [&](SDL_GameControllerAxis a) { return static_cast<int>(SDL_GameControllerGetAxis(controller_, a)); };
    // The raw index is the position of the field in DIJOYSTATE. The triggers share index 2, so the
    // right stick lands on 3 and 4, that is lRx and lRy. Pulling both triggers equally cancels out
    // to 0.
    raw[0] = axis(SDL_CONTROLLER_AXIS_LEFTX);
    raw[1] = axis(SDL_CONTROLLER_AXIS_LEFTY);
    // Both triggers share the Z axis, the left one towards its positive end.
    raw[2] = std::clamp(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) - axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), -32768, 32767);
    raw[3] = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    raw[4] = axis(SDL_CONTROLLER_AXIS_RIGHTY);
    for (int b = 0; b < 10; ++b)
      s->rgbButtons[b] = SDL_GameControllerGetButton(controller_, kControllerButtons[b]) ? 0x80 : 0;
    // The four direction buttons are combined into an SDL hat value, so diagonals take the same
    // conversion as the hats of a plain joystick.
    Uint8 hat = SDL_HAT_CENTERED;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    s->rgdwPOV[0] = ZdHatAngle(hat);
  } else {
    for (int a = 0; a < padAxes_; ++a) raw[a] = SDL_JoystickGetAxis(joystick_, a);
    for (int b = 0; b < padButtons_; ++b) s->rgbButtons[b] = SDL_JoystickGetButton(joystick_, b) ? 0x80 : 0;
    for (int h = 0; h < padPovs_; ++h) s->rgdwPOV[h] = ZdHatAngle(SDL_JoystickGetHat(joystick_, h));
  }
  // All bits set means a centred hat. Zero would read as pushed straight up, so absent hats cannot
  // be left zeroed.
  for (int h = padPovs_; h < 4; ++h) s->rgdwPOV[h] = 0xFFFFFFFF;
  // The order has to agree with the offsets SetProperty accepts, since axes_ is indexed by offset
  // / 4.
  LONG* out[8] = {&s->lX, &s->lY, &s->lZ, &s->lRx, &s->lRy, &s->lRz, &s->rglSlider[0], &s->rglSlider[1]};
  for (int a = 0; a < padAxes_; ++a) *out[a] = ScaleAxis(raw[a], axes_[a]);
}

HRESULT Device::SetDataFormat(const DIDATAFORMAT* format) {
  if (!format) return DIERR_INVALIDPARAM;
  if (acquired_) return DIERR_ACQUIRED;
  const DIDATAFORMAT* own = kind_ == Kind::Keyboard ? &c_dfDIKeyboard : kind_ == Kind::Mouse ? &c_dfDIMouse2
                                                                                             : &c_dfDIJoystick;
  // Compares addresses, not contents: a caller's own copy of a format is refused even if its
  // fields are equal.
  if (format != own) return DIERR_INVALIDPARAM;
  format_ = format;
  return DI_OK;
}

// The handle is kept but never closed here, and null turns signalling off. A pad returns
// DI_POLLEDDEVICE, a success code, because its event is set from within Poll.
HRESULT Device::SetEventNotification(HANDLE event) {
  if (acquired_) return DIERR_ACQUIRED;
  event_ = event;
  return kind_ == Kind::Pad ? DI_POLLEDDEVICE : DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND window, DWORD flags) {
  if (acquired_) return DIERR_ACQUIRED;
  bool exclusive = flags & DISCL_EXCLUSIVE, nonExclusive = flags & DISCL_NONEXCLUSIVE;
  bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
  // Exactly one flag of each pair must be given; neither or both is an error.
  if (exclusive == nonExclusive || foreground == background) return DIERR_INVALIDPARAM;
  if (flags & ~(DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NOWINKEY))
    return DIERR_INVALIDPARAM;
  // The system keyboard and mouse cannot be had exclusively in the background.
  if (kind_ != Kind::Pad && exclusive && background) return DIERR_UNSUPPORTED;
  // Just a non-exclusive background device may do without a window. The window is checked but not
  // stored.
  if ((foreground || exclusive) && !window) return E_HANDLE;
  coop_ = flags;
  return DI_OK;
}

HRESULT Device::GetDeviceInfo(DIDEVICEINSTANCEW* info) {
  if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
  *info = info_;
  return DI_OK;
}

// Works for pads that can rumble. The caller owns the returned effect, while effects_ holds a
// plain pointer that the effect's destructor removes.
HRESULT Device::CreateEffect(const GUID& effectGuid, const DIEFFECT* params, D_IDirectInputEffect** out, void* outer) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (kind_ != Kind::Pad || !joystick_ || !SDL_JoystickHasRumble(joystick_)) return DIERR_UNSUPPORTED;
  bool periodic;
  if (std::memcmp(&effectGuid, &GUID_Sine, sizeof(GUID)) == 0) {
    periodic = true;
  } else if (std::memcmp(&effectGuid, &GUID_ConstantForce, sizeof(GUID)) == 0) {
    periodic = false;
  } else {
    return DIERR_DEVICENOTREG;
  }
  DIEFFECT settings{};
  // Without parameters the effect gets full gain, so a later SetParameters with just a magnitude
  // is enough to make it felt.
  settings.dwGain = DI_FFNOMINALMAX;
  if (params) {
    if (params->dwSize != sizeof(DIEFFECT) || params->dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
    LONG magnitude = 0;
    // Checked here because the Effect constructor ignores the result of ReadMagnitude. A parameter
    // size of 0 is allowed and leaves the magnitude to be set later.
    if (params->cbTypeSpecificParams != 0 && FAILED(Effect::ReadMagnitude(periodic, *params, &magnitude)))
      return DIERR_INVALIDPARAM;
    settings = *params;
  }
  auto* effect = new Effect(this, periodic, settings);
  effects_.push_back(effect);
  *out = effect;
  return DI_OK;
}

HRESULT Device::Poll() {
  if (!acquired_) return DIERR_NOTACQUIRED;
  if (kind_ != Kind::Pad) return DI_NOEFFECT;
  if (!PadAttached()) {
    // lost_ is not set, since this call reports the loss itself; the next read or Poll gives
    // DIERR_NOTACQUIRED.
    acquired_ = false;
    StopEffects();
    return DIERR_INPUTLOST;
  }
  SDL_JoystickUpdate();
  DIJOYSTATE now{};
  ReadPad(&now);
  // Sets the event on the first snapshot after Acquire and then just on a change. DIJOYSTATE has
  // no padding, so comparing bytes compares the fields.
  if (!havePad_ || std::memcmp(&now, &lastPad_, sizeof now) != 0) Signal();
  lastPad_ = now;
  havePad_ = true;
  return DI_OK;
}

// Each Stop recomputes the mix. With two effects playing, the first Stop sends what the second
// still contributes and the last one sends zero. Stop does not alter effects_, so the loop stays
// valid.
void Device::StopEffects() {
  for (Effect* e : effects_)
    if (e->playing()) e->Stop();
}

// Adds up the playing effects: constant forces drive the low-frequency motor and periodic ones the
// high-frequency motor.
void Device::UpdateRumble() {
  DWORD strong = 0, weak = 0;
  for (Effect* e : effects_) {
    if (!e->playing()) continue;
    (e->periodic() ? weak : strong) += e->Level();
  }
  // The sum is capped before scaling: levels 7000 and 5000 together count as 10000 and give 65535,
  // while 5000 alone gives 32767.
  auto speed = [](DWORD level) { return static_cast<WORD>(std::min<DWORD>(level, 10000) * 65535 / 10000); };
  WORD low = speed(strong), high = speed(weak);
  // Sent again while something plays, so that SDL's own time limit never runs out.
  if (low == rumbleLow_ && high == rumbleHigh_ && low == 0 && high == 0) return;
  rumbleLow_ = low;
  rumbleHigh_ = high;
  if (PadAttached()) SendRumble(joystick_, low, high);
}

void Device::DetachEffect(Effect* effect) {
  // The effect leaves the list before the mix is recomputed, as it is already being destroyed when
  // this is called.
  effects_.erase(std::remove(effects_.begin(), effects_.end(), effect), effects_.end());
  UpdateRumble();
}

// ---------------------------------------------------------------- effect

Effect::Effect(Device* device, bool periodic, const DIEFFECT& params) : device_(device), periodic_(periodic) {
  // The effect holds a reference, so a device outlives the caller's last Release of it while an
  // effect still exists.
  device_->AddRef();
  gain_ = params.dwGain;
  if (params.cbTypeSpecificParams != 0) ReadMagnitude(periodic, params, &magnitude_);
}

Effect::~Effect() {
  if (device_) {
    Device* device = device_;
    playing_ = false;
    // Detaching must come before Release, which may delete the device. Clearing playing_ first
    // marks the effect as silent.
    device->DetachEffect(this);
    device->Release();
  }
}

ULONG Effect::AddRef() { return ++refs_; }

ULONG Effect::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Takes just the strength out of the type-specific block. *magnitude is written on success alone,
// so callers keep their old value on failure.
HRESULT Effect::ReadMagnitude(bool periodic, const DIEFFECT& params, LONG* magnitude) {
  if (!params.lpvTypeSpecificParams) return DIERR_INVALIDPARAM;
  if (periodic) {
    if (params.cbTypeSpecificParams != sizeof(DIPERIODIC)) return DIERR_INVALIDPARAM;
    DIPERIODIC p;
    std::memcpy(&p, params.lpvTypeSpecificParams, sizeof p);
    if (p.dwMagnitude > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
    *magnitude = static_cast<LONG>(p.dwMagnitude);
  } else {
    if (params.cbTypeSpecificParams != sizeof(DICONSTANTFORCE)) return DIERR_INVALIDPARAM;
    DICONSTANTFORCE c;
    std::memcpy(&c, params.lpvTypeSpecificParams, sizeof c);
    // A constant force may be negative, down to -10000, to show its direction; a periodic
    // magnitude is unsigned.
    if (c.lMagnitude > 10000 || c.lMagnitude < -10000) return DIERR_INVALIDPARAM;
    *magnitude = c.lMagnitude;
  }
  return DI_OK;
}

DWORD Effect::Level() const {
  // Rumble has no direction, so the sign is dropped: magnitude -8000 at gain 5000 gives 4000. The
  // largest product, 10000 * 10000, fits a DWORD.
  return static_cast<DWORD>(std::abs(magnitude_)) * std::min<DWORD>(gain_, DI_FFNOMINALMAX) / DI_FFNOMINALMAX;
}

// Takes over the magnitude and the gain when their flags are set and ignores the other flags. Both
// are checked before either is stored, so a failed call changes nothing.
HRESULT Effect::SetParameters(const DIEFFECT* params, DWORD flags) {
  if (!device_) return DIERR_NOTINITIALIZED;
  if (!params || params->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
  LONG magnitude = magnitude_;
  if ((flags & DIEP_TYPESPECIFICPARAMS) && FAILED(ReadMagnitude(periodic_, *params, &magnitude)))
    return DIERR_INVALIDPARAM;
  if ((flags & DIEP_GAIN) && params->dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
  magnitude_ = magnitude;
  if (flags & DIEP_GAIN) gain_ = params->dwGain;
  if (playing_) device_->UpdateRumble();
  return DI_OK;
}

// The iteration count and flags are ignored and no duration is timed here: the effect plays until
// it is stopped or released, or the device loses its acquisition. Starting it again while it plays
// sends the rumble anew.
HRESULT Effect::Start(DWORD, DWORD) {
  if (!device_) return DIERR_NOTINITIALIZED;
  if (!device_->ExclusivelyAcquired()) return DIERR_NOTEXCLUSIVEACQUIRED;
  playing_ = true;
  device_->UpdateRumble();
  return DI_OK;
}

HRESULT Effect::Stop() {
  if (!device_) return DIERR_NOTINITIALIZED;
  bool was = playing_;
  playing_ = false;
  // Stopping an idle effect leaves the rumble untouched.
  if (was) device_->UpdateRumble();
  return DI_OK;
}

// Keeps the magnitude and gain, so Start can play the effect again afterwards.
HRESULT Effect::Unload() { return Stop(); }

}  // namespace zd_dinput
