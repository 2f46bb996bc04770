// The device objects behind the DirectInput 8 stand-in (internal to platform/input): one
// class for the system keyboard, the system mouse and the game controllers, and the
// effects a game controller plays as rumble.
#pragma once

#include <SDL.h>

#include <array>
#include <vector>

#include "platform/input/DirectInput8.h"

namespace zd_dinput {

enum class Kind { Keyboard, Mouse, Pad };

// Per axis (X, Y, Z, Rx, Ry, Rz, slider 0, slider 1) of a game controller.
struct AxisSetting {
  LONG min = 0;
  LONG max = 65535;
  DWORD deadZone = 0;      // 0..10000
  DWORD saturation = 10000;
};

class Effect;

class Device final : public D_IDirectInputDevice8W {
 public:
  Device(D_IDirectInput8W* parent, Kind kind, SDL_JoystickID pad);
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCapabilities(DIDEVCAPS* caps) override;
  HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override;
  HRESULT Acquire() override;
  HRESULT Unacquire() override;
  HRESULT GetDeviceState(DWORD bytes, void* data) override;
  HRESULT SetDataFormat(const DIDATAFORMAT* format) override;
  HRESULT SetEventNotification(HANDLE event) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) override;
  HRESULT CreateEffect(const GUID& effectGuid, const DIEFFECT* effect, D_IDirectInputEffect** out,
                       void* outer) override;
  HRESULT Poll() override;

  Kind kind() const { return kind_; }
  bool acquired() const { return acquired_; }
  // A foreground device loses its acquisition with the foreground.
  void ForegroundLost();
  void Signal();
  // Mouse: the running totals at the last read.
  void MouseBaseline();
  // Pads: the rumble of the playing effects, sent whenever an effect changes.
  void UpdateRumble();
  void DetachEffect(Effect* effect);
  bool ExclusivelyAcquired() const { return acquired_ && (coop_ & DISCL_EXCLUSIVE); }

 private:
  ~Device() override;
  void ReadPad(DIJOYSTATE* state);
  bool PadAttached() const;
  bool HasAxis(int index) const;
  void StopEffects();

  ULONG refs_ = 1;
  D_IDirectInput8W* parent_;
  Kind kind_;
  SDL_JoystickID padId_;
  SDL_Joystick* joystick_ = nullptr;
  SDL_GameController* controller_ = nullptr;
  const DIDATAFORMAT* format_ = nullptr;
  DWORD coop_ = DISCL_BACKGROUND | DISCL_NONEXCLUSIVE;
  bool acquired_ = false;
  bool lost_ = false;
  HANDLE event_ = nullptr;
  DWORD bufferSize_ = 0;
  std::array<AxisSetting, 8> axes_{};
  DIJOYSTATE lastPad_{};
  bool havePad_ = false;
  // Mouse totals at the last read.
  long long mouseX_ = 0, mouseY_ = 0, mouseZ_ = 0;
  std::vector<Effect*> effects_;
  DIDEVICEINSTANCEW info_{};
  int padAxes_ = 0, padButtons_ = 0, padPovs_ = 0;
  WORD rumbleLow_ = 0, rumbleHigh_ = 0;
};

class Effect final : public D_IDirectInputEffect {
 public:
  Effect(Device* device, bool periodic, const DIEFFECT& params);
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override;
  HRESULT Start(DWORD iterations, DWORD flags) override;
  HRESULT Stop() override;
  HRESULT Unload() override;

  bool periodic() const { return periodic_; }
  bool playing() const { return playing_ && device_ != nullptr; }
  // 0..10000: the magnitude times the gain.
  DWORD Level() const;
  void DeviceGone() { device_ = nullptr; }
  // The type-specific block of a parameter set, checked against the effect's type.
  static HRESULT ReadMagnitude(bool periodic, const DIEFFECT& params, LONG* magnitude);

 private:
  ~Effect() override;
  ULONG refs_ = 1;
  Device* device_;
  bool periodic_;
  bool playing_ = false;
  LONG magnitude_ = 0;
  DWORD gain_ = DI_FFNOMINALMAX;
};

// The live devices, for the notes of the SDL event side.
void Register(Device* device);
void Unregister(Device* device);
// The mouse's running totals (wheel in 120 units a notch) and its eight buttons.
struct MouseTotals {
  long long x = 0, y = 0, z = 0;
  std::array<bool, 8> buttons{};
};
const MouseTotals& Mouse();
bool InForeground();
void SendRumble(SDL_Joystick* joystick, WORD low, WORD high);

// Game-controller enumeration helpers.
GUID PadInstanceGuid(SDL_JoystickID id);
bool PadFromInstanceGuid(const GUID& guid, SDL_JoystickID* id);
// Fills the instance record of the attached joystick at an SDL device index.
void PadInstance(int deviceIndex, DIDEVICEINSTANCEW* info);
int PadDeviceIndex(SDL_JoystickID id);

}  // namespace zd_dinput
