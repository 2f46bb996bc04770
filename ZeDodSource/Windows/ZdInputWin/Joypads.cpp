// Joypads: registration of the XInput pads and WinMM joysticks, their readings in one state
// form, the engine's input bits, the dead zone and the vibration motors.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdInputWin/InputDirectInput.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "platform/input/Joystick.h"
#include "platform/input/XInput.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/KernelObject.h"

namespace ZeDod {

namespace {

// Keeps the pads in one table: SetupJoypads empties it and registers XInput controllers first,
// then either WinMM joysticks or the devices DirectInput enumerates. UpdateJoypadState picks the
// reader for a pad by its XInputIndex and Device, and the reader fills the common State that the
// query functions return, mostly for pad 0. Vibration works the other way: the motor records hold
// what is wanted and what was last sent, and ApplyJoypadVibration sends the difference. All of it
// shares the one InputDeviceState. Pad indices stay valid only until the next setup or release,
// which window messages can trigger.
InputDeviceState& S() { return GetInputDeviceState(); }

constexpr WCHAR kXInputName[] = u"Controller (XBOX 360 For Windows)";

void CentrePovs(JoypadRecord& pad) {
  // A zeroed POV would mean "up" (angle 0), so each clearing of a state has to be followed by
  // this.
  for (auto& pov : pad.State.POV) pov = -1;
}

void RegisterXInputPad(int userIndex) {
  JoypadRecord& pad = S().Pads[S().PadCount];
  // Zeroing comes first: it leaves Device, Event and both effects null and the motors off, which
  // the release and vibration code rely on. The caller must make sure that a slot is free.
  std::memset(&pad, 0, sizeof pad);
  pad.XInputIndex = userIndex;
  pad.DeadZone = S().DefaultDeadZone;
  pad.DeadZoneValue = S().DefaultDeadZoneValue;
  pad.ButtonCount = 16;
  CentrePovs(pad);
  std::copy(std::begin(kXInputName), std::end(kXInputName), pad.InstanceName);
  std::copy(std::begin(kXInputName), std::end(kXInputName), pad.ProductName);
  InputLogFormat("XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", userIndex, S().PadCount);
  // Raised only after the record is filled, so the number logged above is the index of this pad.
  ++S().PadCount;
}

void RegisterWinmmPad(const JOYCAPSW& caps) {
  JoypadRecord& pad = S().Pads[S().PadCount];
  std::memset(&pad, 0, sizeof pad);
  // Must be set by hand, because the 0 left by memset would mean XInput controller 0.
  pad.XInputIndex = -1;
  pad.WinmmCaps = caps.wCaps;
  pad.DeadZone = S().DefaultDeadZone;
  pad.DeadZoneValue = S().DefaultDeadZoneValue;
  pad.ButtonCount = static_cast<int>(caps.wNumButtons);
  CentrePovs(pad);
  ++S().PadCount;
}

// The WinMM joysticks after the XInput pads, ids 0, 1, ... until one fails or 16 pads are
// registered.
void AddWinmmJoysticks() {
  for (UINT id = 0; id < 16 && S().PadCount < kMaxJoypads; ++id) {
    JOYCAPSW caps{};
    // Stopping at the first failure instead of skipping it keeps the ids without gaps, so
    // UpdateWinmmPad can work out the id from the pad index.
    if (joyGetDevCapsW(id, &caps, sizeof caps) != JOYERR_NOERROR) break;
    RegisterWinmmPad(caps);
  }
}

// XInput stick: dz from the dead zone; flip for the vertical axes (XInput up is positive,
// the pad state's down is positive).
int StickAxis(int v, int dz, bool flip) {
  // The two end values are answered before any division. With a full dead zone dz is 32767 and the
  // divisor below would be 0, but then only these two values lie outside the zone, so the division
  // is never reached.
  if (v == -32768) return flip ? 1000 : -1000;
  if (v == 32767) return flip ? -1000 : 1000;
  if (v < -dz) return flip ? (v + dz) * -1000 / (32767 - dz) : (v + dz) * 1000 / (32767 - dz);
  // The range outside the dead zone is stretched to the whole 0..1000, so there is no jump at its
  // edge. With the default zone dz is 11468, and v = 20000 gives 8532 * 1000 / 21299 = 400, or
  // -400 when flipped.
  if (v > dz) return flip ? (dz - v) * 1000 / (32767 - dz) : (v - dz) * 1000 / (32767 - dz);
  return 0;
}

int WinmmAxis(DWORD v, int deadZone) {
  // The axis runs 0..65535 with its centre at 32768, and half the dead zone lies on each side. The
  // default 22937 gives half = 11468 and low = 21300, so 54886 reads as 10650 * 1000 / 21300 =
  // 500.
  std::uint32_t half = static_cast<std::uint32_t>(deadZone) / 2;
  std::uint32_t low = 32768 - half;
  if (v == 65535) return 1000;
  // A full dead zone makes low 0. Returning here avoids dividing by it, and everything but the top
  // value 65535 then reads as centred.
  if (low == 0) return 0;
  if (v < low) return -static_cast<int>((low - v) * 1000 / low);
  if (v <= 32768 + half) return 0;
  return static_cast<int>((v - half - 32768) * 1000 / low);
}

int DpadPov(WORD b) {
  // The bits are 1 up, 2 down, 4 left, 8 right, and each mask names the bits that matter for its
  // test. Opposite directions pressed together still give an answer: up with down is 3, and 3 & 13
  // is 1, so up; left with right is 12, and 12 & 11 is 8, so right.
  if ((b & 13) == 1) return 0;
  if ((b & 9) == 9) return 4500;
  if ((b & 11) == 8) return 9000;
  if ((b & 10) == 10) return 13500;
  if ((b & 14) == 2) return 18000;
  if ((b & 6) == 6) return 22500;
  if ((b & 7) == 4) return 27000;
  if ((b & 5) == 5) return 31500;
  return -1;
}

void UpdateXInputPad(JoypadRecord& pad) {
  XINPUT_STATE reading{};
  if (S().XInputGetState(static_cast<DWORD>(pad.XInputIndex), &reading) != 0) {
    // A controller that cannot be read (pulled out, before the device change renumbers the
    // pads) reads as released: its last direction and buttons must not stay held.
    std::memset(&pad.XInput, 0, sizeof pad.XInput);
    std::memset(&pad.State, 0, sizeof pad.State);
    CentrePovs(pad);
    return;
  }
  const XINPUT_GAMEPAD& g = reading.Gamepad;
  // This copy keeps all 16 bits in XInput order for GetXInputState. The State buttons below use an
  // order of their own and leave out the D-pad, which goes into POV[0].
  for (int i = 0; i < 16; ++i) pad.XInput.Buttons[i] = (g.wButtons >> i) & 1;
  pad.XInput.LeftTrigger = g.bLeftTrigger;
  pad.XInput.RightTrigger = g.bRightTrigger;
  pad.XInput.ThumbLX = g.sThumbLX;
  pad.XInput.ThumbLY = g.sThumbLY;
  pad.XInput.ThumbRX = g.sThumbRX;
  pad.XInput.ThumbRY = g.sThumbRY;

  // Scales the dead zone from 65536ths to stick units. The product is formed in 64 bits because
  // 65536 * 32767 is close to the int limit; the result is at most 32767 and fits the 16-bit cast.
  int dz = static_cast<std::int16_t>((static_cast<std::int64_t>(pad.DeadZone) * 32767) >> 16);
  pad.State.X = StickAxis(g.sThumbLX, dz, false);
  pad.State.Rx = StickAxis(g.sThumbRX, dz, false);
  pad.State.Y = StickAxis(g.sThumbLY, dz, true);
  pad.State.Ry = StickAxis(g.sThumbRY, dz, true);

  int dzT = static_cast<int>((static_cast<std::int64_t>(pad.DeadZone) * 255) >> 16);
  int z = 0;
  // Both triggers share the Z axis, left positive and right negative, so two fully pressed
  // triggers cancel to 0. The default dead zone gives dzT = 89, and a left trigger of 172 reads 83
  // * 1000 / 166 = 500. A full dead zone gives 255, which would make the divisor 0, so Z stays 0.
  if (dzT < 255) {
    if (g.bLeftTrigger > dzT) z = (g.bLeftTrigger - dzT) * 1000 / (255 - dzT);
    if (g.bRightTrigger > dzT) z += (dzT - g.bRightTrigger) * 1000 / (255 - dzT);
  }
  pad.State.Z = z;

  static constexpr WORD kButtonBits[10] = {
      XINPUT_GAMEPAD_A,         XINPUT_GAMEPAD_B,          XINPUT_GAMEPAD_X,          XINPUT_GAMEPAD_Y,
      XINPUT_GAMEPAD_LEFT_SHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_BACK, XINPUT_GAMEPAD_START,
      XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB};
  for (int i = 0; i < 10; ++i) pad.State.Buttons[i] = (g.wButtons & kButtonBits[i]) ? 0x80 : 0;

  pad.State.POV[0] = DpadPov(g.wButtons);
  pad.State.POV[1] = pad.State.POV[2] = pad.State.POV[3] = -1;
}

void UpdateWinmmPad(JoypadRecord& pad, int padIndex) {
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  // WinMM ids start after the XInput pads: with two of those, pad 3 is joystick id 1.
  // XInputPadCount therefore has to belong to the same setup as the pad table.
  UINT id = static_cast<UINT>(padIndex - S().XInputPadCount);
  if (joyGetPosEx(id, &info) != JOYERR_NOERROR) {
    std::memset(&pad.State, 0, sizeof pad.State);
    CentrePovs(pad);
    return;
  }
  UINT caps = pad.WinmmCaps;
  pad.State.X = WinmmAxis(info.dwXpos, pad.DeadZone);
  pad.State.Y = WinmmAxis(info.dwYpos, pad.DeadZone);
  // An axis the device lacks is set to 0 outright, since a raw reading of 0 would convert to full
  // deflection. R, U and V land in Rz, Rx and Ry.
  pad.State.Z = (caps & JOYCAPS_HASZ) ? WinmmAxis(info.dwZpos, pad.DeadZone) : 0;
  pad.State.Rz = (caps & JOYCAPS_HASR) ? WinmmAxis(info.dwRpos, pad.DeadZone) : 0;
  pad.State.Rx = (caps & JOYCAPS_HASU) ? WinmmAxis(info.dwUpos, pad.DeadZone) : 0;
  pad.State.Ry = (caps & JOYCAPS_HASV) ? WinmmAxis(info.dwVpos, pad.DeadZone) : 0;
  for (int b = 0; b < 24; ++b) pad.State.Buttons[b] = ((info.dwButtons >> b) & 1) ? 0x80 : 0;
  // WinMM reports a centred hat as 65535; other values are already hundredths of a degree and pass
  // unchanged.
  pad.State.POV[0] = (caps & JOYCAPS_HASPOV) ? (info.dwPOV == 65535 ? -1 : static_cast<int>(info.dwPOV)) : -1;
  pad.State.POV[1] = pad.State.POV[2] = pad.State.POV[3] = -1;
}

bool MotorUsable(const JoypadRecord& pad, int motor) {
  // An XInput pad has both motors; a DirectInput pad has only those for which an effect exists. A
  // WinMM joystick has no Device, so it never counts.
  return pad.XInputIndex >= 0 || (pad.Device && pad.Motors[motor].Effect);
}

// True in the joystick-only mode as well, because the slot then holds the non-null marker
// kJoystickOnlyMode.
bool DirectInputOrJoystickMode() { return S().DirectInput != nullptr; }

// A DirectInput pad: Poll and read; a failed read tries to get the device back once (the
// window messages run in between may renumber or drop the pads).
void UpdateDirectInputPad(int padIndex) {
  InputDeviceState& s = S();
  // Has to be asked after every message run, before the record is used again: the pad may have
  // gone or its device may have been released.
  auto stillThere = [&] {
    return DirectInputObject() != nullptr && padIndex < s.PadCount && s.Pads[padIndex].Device != nullptr;
  };
  D_IDirectInputDevice8W* device = AsDevice(s.Pads[padIndex].Device);
  device->Poll();
  DIJOYSTATE reading{};
  HRESULT hr = device->GetDeviceState(sizeof reading, &reading);
  if (FAILED(hr)) {
    if (InputProcessWindowMessages() != 0 || !stillThere()) return;
    device = AsDevice(s.Pads[padIndex].Device);
    if (FAILED(device->Acquire())) {
      device->SetCooperativeLevel(InputMainWindow(), kPadBackgroundLevel);
      device->Acquire();
    }
    if (InputProcessWindowMessages() != 0 || !stillThere()) return;
    // Fetched anew, since a device change handled during the messages may have put another device
    // in this slot.
    device = AsDevice(s.Pads[padIndex].Device);
    hr = device->GetDeviceState(sizeof reading, &reading);
  }
  JoypadRecord& pad = s.Pads[padIndex];
  // The reading is copied over as raw bytes, so JoypadRawState has to keep the size and field
  // order of DIJOYSTATE.
  static_assert(sizeof(JoypadRawState) == sizeof(DIJOYSTATE));
  if (SUCCEEDED(hr)) std::memcpy(&pad.State, &reading, sizeof reading);
  if (InputEventSignalled(pad.Event)) ResetEvent(pad.Event);
}

// The magnitude block of an effect: the constant force takes a bare magnitude, the sine
// its periodic block (a bare magnitude is not a valid block for it).
void SetEffectMagnitude(D_IDirectInputEffect* effect, int motor, int magnitude, DWORD flags) {
  DICONSTANTFORCE constant{magnitude};
  DIPERIODIC periodic{static_cast<DWORD>(std::max(magnitude, 0)), 0, 0, 1500000};
  DIEFFECT params{};
  params.dwSize = sizeof params;
  params.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  if (motor == 0) {
    params.cbTypeSpecificParams = sizeof constant;
    params.lpvTypeSpecificParams = &constant;
  } else {
    params.cbTypeSpecificParams = sizeof periodic;
    params.lpvTypeSpecificParams = &periodic;
  }
  // The flags passed in name only the type-specific block, so the zero fields of params do not
  // touch the effect's other settings. The blocks are locals and have to live until this call
  // returns.
  effect->SetParameters(&params, flags);
}

void ApplyDirectInputVibration(JoypadRecord& pad, bool active, int now) {
  for (int k = 0; k < 2; ++k) {
    JoypadMotor& m = pad.Motors[k];
    auto* effect = AsEffect(m.Effect);
    if (!effect) continue;
    // After more than a second without an update the state is sent again even if nothing changed.
    bool secondPassed = ElapsedMilliseconds(now, m.AppliedTime) > 1000;
    if (active) {
      int target = m.On ? m.Power : 0;
      if (m.AppliedPower == target && m.AppliedOn == (target > 0 ? 1 : 0) && !secondPassed) continue;
      bool refresh = target != m.AppliedPower || secondPassed;
      if (target > 0) {
        if (m.AppliedOn == 1) {
          // The effect is already playing, so its magnitude is changed in place without restarting
          // it.
          if (refresh) SetEffectMagnitude(effect, k, target, DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART);
        } else {
          if (refresh) SetEffectMagnitude(effect, k, target, DIEP_TYPESPECIFICPARAMS);
          effect->Start(INFINITE_DURATION, 0);
        }
      } else {
        if (m.AppliedOn != 0 || secondPassed) effect->Stop();
        if (refresh) SetEffectMagnitude(effect, k, target, DIEP_TYPESPECIFICPARAMS);
      }
      m.AppliedPower = target;
      m.AppliedOn = m.On;
      m.AppliedTime = now;
    } else {
      if (m.AppliedPower == 0 && m.AppliedOn == 0 && !secondPassed) continue;
      if (m.AppliedOn != 0 || secondPassed) effect->Stop();
      if (m.AppliedPower != 0 || secondPassed) SetEffectMagnitude(effect, k, 0, DIEP_TYPESPECIFICPARAMS);
      // Recording zero while inactive makes the wanted power differ again on return, so a motor
      // that is still on gets restarted. On and Power themselves are left alone.
      m.AppliedPower = m.AppliedOn = 0;
      m.AppliedTime = now;
    }
  }
}

}  // namespace

void ReleaseDirectInputPadRecord(JoypadRecord& pad) {
  if (auto* device = AsDevice(pad.Device)) {
    // The order matters: DirectInput refuses to change the event notification of an acquired
    // device, and the effects have to go before the device that made them. The event handle is
    // closed last, when the device no longer signals it. Records of other pads have null Device
    // and Event and pass through untouched.
    device->Unacquire();
    device->SetEventNotification(nullptr);
    for (auto& motor : pad.Motors) {
      if (auto* effect = AsEffect(motor.Effect)) {
        effect->Stop();
        effect->Unload();
        effect->Release();
      }
      motor.Effect = nullptr;
    }
    device->Release();
    pad.Device = nullptr;
  }
  if (pad.Event) CloseHandle(pad.Event);
  pad.Event = nullptr;
}

namespace {

}  // namespace

int SetupJoypads() {
  InputDeviceState& s = S();
  // When DirectInput is in use its object has to exist already. The call then fails before the
  // present pads are released.
  if (!s.NoDirectInput && (s.DirectInput == nullptr || s.DirectInput == kJoystickOnlyMode)) return -1;
  ReleaseJoypads();
  InputLog("ジョイパッドの初期化... \n");
  InputLogIndent();
  s.PadCount = 0;
  s.XInputPadCount = 0;
  InputLog("XInput 対応コントローラーのチェックを開始します");
  InputLogIndent();
  if (s.XInputLoaded) {
    // Controller slots may have gaps while pad indices do not: controllers in slots 0 and 2 become
    // pads 0 and 1, with XInputIndex 0 and 2.
    for (int index = 0; index < 4; ++index) {
      InputLogFormat("XInput 対応コントローラー No.%d をチェック", index);
      XINPUT_STATE reading{};
      if (s.XInputGetState(static_cast<DWORD>(index), &reading) != 0) {
        InputLogFormat("XInput 対応コントローラー No.%d の接続は確認できませんでした", index);
        continue;
      }
      InputLogFormat("XInput 対応コントローラー No.%d の接続を確認しました", index);
      RegisterXInputPad(index);
    }
    // Marks where the XInput pads end, which UpdateWinmmPad needs to find its ids. It stays 0 when
    // XInput is not loaded.
    s.XInputPadCount = s.PadCount;
  }
  InputLogUnindent();
  InputLog("XInput 対応コントローラーのチェック完了");
  if (s.NoDirectInput) {
    InputLogUnindent();
    // Without DirectInput the WinMM joysticks follow the XInput pads, also when a device
    // change renumbers the pads (otherwise every plain joystick would vanish until restart).
    AddWinmmJoysticks();
    return 0;
  }
  InputLog("DirectInput 対応ジョイパッドの列挙を開始します");
  InputLogIndent();
  DirectInputObject()->EnumDevices(DI8DEVCLASS_GAMECTRL, RegisterDirectInputJoypad, nullptr, DIEDFL_ATTACHEDONLY);
  InputLogUnindent();
  InputLog("DirectInput 対応ジョイパッドの列挙終了");
  InputLogUnindent();
  return 0;
}

int ReleaseJoypads() {
  InputDeviceState& s = S();
  for (int i = 0; i < s.PadCount && i < kMaxJoypads; ++i) {
    ReleaseDirectInputPadRecord(s.Pads[i]);
    std::memset(&s.Pads[i], 0, sizeof s.Pads[i]);
  }
  s.PadCount = 0;
  return 0;
}

int UpdateJoypadState(int padIndex) {
  InputDeviceState& s = S();
  if (padIndex < 0 || padIndex >= s.PadCount) return -1;
  JoypadRecord& pad = s.Pads[padIndex];
  DWORD now = InputTimeGetTime();
  // A pad is read at most once per clock value, so several queries in the same millisecond share
  // one reading. The exception is a DirectInput pad whose event has been signalled: it has new
  // data and is read again at once.
  if (now == pad.UpdateTime && (pad.XInputIndex >= 0 || !pad.Device || !InputEventSignalled(pad.Event))) return 0;
  pad.UpdateTime = now;
  if (pad.XInputIndex >= 0) {
    UpdateXInputPad(pad);
  } else if (pad.Device) {
    // Gets the index and not the record, because the messages it runs may change the table.
    UpdateDirectInputPad(padIndex);
  } else {
    UpdateWinmmPad(pad, padIndex);
  }
  return 0;
}

int GetJoypadCount() {
  if (!EnsureInputOpen()) return 0;
  return S().PadCount;
}

int GetJoypadInputBits() {
  if (!EnsureInputOpen()) return 0;
  if (S().PadCount == 0) return 0;
  UpdateJoypadState(0);
  const JoypadRawState& st = S().Pads[0].State;
  int bits = 0;
  // Direction bits are 1 down, 2 left, 4 right, 8 up. The dead zone is already taken out of the
  // axes, so any value other than 0 counts as a direction.
  if (st.X < 0) bits |= 2;
  if (st.X > 0) bits |= 4;
  if (st.Y < 0) bits |= 8;
  if (st.Y > 0) bits |= 1;
  // The hat is merged with the stick: stick right and hat up give 4 | 8 = 12. An angle other than
  // the eight listed adds nothing.
  switch (st.POV[0]) {
    case 0: bits |= 8; break;
    case 4500: bits |= 8 | 4; break;
    case 9000: bits |= 4; break;
    case 13500: bits |= 4 | 1; break;
    case 18000: bits |= 1; break;
    case 22500: bits |= 1 | 2; break;
    case 27000: bits |= 2; break;
    case 31500: bits |= 2 | 8; break;
    default: break;
  }
  // Buttons follow the four direction bits: button 0 is 16 and button 23 is bit 27, which keeps
  // the result clear of the sign bit.
  for (int b = 0; b < 24; ++b)
    if (st.Buttons[b] & 0x80) bits |= 1 << (b + 4);
  return bits;
}

int GetJoypadRawState(JoypadRawState* state) {
  // When the layer may not read, the result is 0 and the caller's buffer is left unwritten.
  // Without a pad the result is -1 and the buffer gets a released state with centred POVs.
  if (!EnsureInputOpen()) return 0;
  if (S().PadCount == 0) {
    if (state) {
      std::memset(state, 0, sizeof *state);
      for (auto& pov : state->POV) pov = -1;
    }
    return -1;
  }
  UpdateJoypadState(0);
  if (state) *state = S().Pads[0].State;
  return 0;
}

int GetXInputState(XInputPadState* state) {
  if (!EnsureInputOpen()) return 0;
  // Only pad 0 is looked at, so an XInput reading is available only when the first pad is an
  // XInput one.
  if (S().PadCount == 0 || S().Pads[0].XInputIndex < 0) {
    if (state) std::memset(state, 0, sizeof *state);
    return -1;
  }
  UpdateJoypadState(0);
  if (state) *state = S().Pads[0].XInput;
  return 0;
}

int IsJoypadXInput(int padNumber) {
  if (!EnsureInputOpen()) return 0;
  // Pad numbers count from 1 and may carry the 0x1000 flag, which is dropped: both 1 and 0x1001
  // mean index 0. Number 0 becomes -1 and is rejected by the next check.
  int index = (padNumber & ~0x1000) - 1;
  if (index < 0 || index >= S().PadCount) return -1;
  return S().Pads[index].XInputIndex >= 0 ? 1 : 0;
}

int QueryJoypadKind() {
  if (!EnsureInputOpen()) return 0;
  if (S().PadCount == 0) return -1;
  const JoypadRecord& pad = S().Pads[0];
  // An XInput pad is answered without asking a device. A WinMM joystick has no device to ask and
  // gives -1, while a DirectInput device not in the table gives 0.
  if (pad.XInputIndex >= 0) return 2;
  auto* device = AsDevice(pad.Device);
  if (!device) return -1;
  DIDEVICEINSTANCEW info{};
  info.dwSize = sizeof info;
  if (FAILED(device->GetDeviceInfo(&info))) return 0;
  struct Kind {
    int kind;
    WORD vendor, product;
  };
  static constexpr Kind kKinds[] = {{1, 0x045E, 0x028E}, {2, 0x045E, 0x02FF}, {3, 0x054C, 0x0268},
                                    {4, 0x054C, 0x05C4}, {4, 0x054C, 0x09CC}, {5, 0x054C, 0x0CE6},
                                    {6, 0x057E, 0x2006}, {7, 0x057E, 0x2007}, {8, 0x057E, 0x2009},
                                    {9, 0x0F0D, 0x00C1}};
  for (const Kind& k : kKinds) {
    // DirectInput builds the product GUID of a HID device from its ids: product in the high word,
    // vendor in the low word, then the letters PIDVID. The first table row thus gives 0x028E045E
    // as the first field.
    GUID product{(static_cast<DWORD>(k.product) << 16) | k.vendor, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    if (std::memcmp(&product, &info.guidProduct, sizeof product) == 0) return k.kind;
  }
  return 0;
}

int ReadJoypadNames(char* instanceName, char* productName) {
  if (!EnsureInputOpen()) return 0;
  if (S().PadCount == 0) return -1;
  const JoypadRecord& pad = S().Pads[0];
  if (!pad.Device && pad.XInputIndex < 0) return -1;
  auto copy = [](const WCHAR* name, char* out) {
    if (!out) return;
    int units = 0;
    while (units < 260 && name[units]) ++units;
    // The size passed on comes from the name, three bytes per unit and the terminator, so 10 units
    // allow 31 bytes. It does not tell how large the caller's buffer is; that has to hold the
    // longest case, 781 bytes.
    InputWideToText(name, units, out, units * 3 + 1);
  };
  copy(pad.InstanceName, instanceName);
  copy(pad.ProductName, productName);
  return 0;
}

int ChangeJoypadDeadZone(double zone) {
  if (!EnsureInputOpen()) return 0;
  // The upper limit matters to the readers: it keeps DeadZone at 65536 or less, so their divisors
  // cannot turn negative.
  zone = std::clamp(zone, 0.0, 1.0);
  if (S().PadCount == 0) return 0;
  JoypadRecord& pad = S().Pads[0];
  pad.DeadZoneValue = zone;
  // Truncated to 65536ths: 0.35 gives 22937. Two close values can give the same number, and then
  // the device is not set again.
  int n = static_cast<int>(zone * 65536);
  if (n != pad.DeadZone) {
    pad.DeadZone = n;
    ApplyJoypadDeadZone(0);
  }
  return 0;
}

int ApplyJoypadDeadZone(int padIndex) {
  // Only DirectInput devices take the dead zone as a property; the others apply it when read.
  InputDeviceState& s = S();
  if (padIndex < 0 || padIndex >= s.PadCount) return 0;
  auto* device = AsDevice(s.Pads[padIndex].Device);
  if (!device) return 0;
  // The DirectInput property runs 0..10000, so the default 22937 becomes 3499.
  DWORD value = static_cast<DWORD>((static_cast<std::int64_t>(s.Pads[padIndex].DeadZone) * 10000) >> 16);
  // Steps through the six axes X to Rz, each a 4-byte field of the joystick data.
  for (DWORD offset = DIJOFS_X; offset <= DIJOFS_RZ; offset += 4) {
    DIPROPDWORD zone{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, value};
    device->SetProperty(DIPROP_DEADZONE, &zone.diph);
  }
  return 0;
}

int StopJoypadVibration(int padNumber, int motor) {
  if (!EnsureInputOpen()) return 0;
  int index = (padNumber & ~0x1000) - 1;
  if (index < 0 || index >= S().PadCount || motor >= 2) return 0;
  JoypadRecord& pad = S().Pads[index];
  bool changed = false;
  for (int m = 0; m < 2; ++m) {
    // A negative motor number stops both motors.
    if (motor >= 0 && m != motor) continue;
    if (!MotorUsable(pad, m) || !pad.Motors[m].On) continue;
    pad.Motors[m].On = 0;
    // Power returns to full while On is 0, so the wanted power is 0 until the motor is switched on
    // again.
    pad.Motors[m].Power = 10000;
    changed = true;
  }
  if (changed) ApplyJoypadVibration();
  return 0;
}

int UpdateJoypadVibrationTimers() {
  InputDeviceState& s = S();
  // A closed layer is left closed here, unlike in the queries, which open it on demand.
  if (!s.Open) return 0;
  int now = InputTimeMilliseconds();
  for (int i = 0; i < s.PadCount; ++i) {
    JoypadRecord& pad = s.Pads[i];
    for (int m = 0; m < 2; ++m) {
      JoypadMotor& motor = pad.Motors[m];
      if (!MotorUsable(pad, m) || !motor.On || motor.PlayTime < 0) continue;
      if (now != motor.LastTick) {
        // Play time is summed from the steps between calls, so a motor stops at the first call at
        // or past its limit: 500 ms with calls 16 ms apart ends at 512.
        motor.Elapsed += ElapsedMilliseconds(now, motor.LastTick);
        motor.LastTick = now;
      }
      if (motor.Elapsed >= motor.PlayTime) StopJoypadVibration(i + 1, m);
    }
  }
  // Runs even when no motor ran out, because activity changes and the resend after a second are
  // noticed only in there.
  ApplyJoypadVibration();
  return 0;
}

int ApplyJoypadVibration() {
  InputDeviceState& s = S();
  if (!DirectInputOrJoystickMode()) return 0;
  int now = InputTimeMilliseconds();
  InputHost& host = GetInputHost();
  bool runInactive = host.IsRunWhileInactive() != 0;
  bool active = InputIsAppActive() || runInactive;
  for (int i = 0; i < s.PadCount; ++i) {
    JoypadRecord& pad = s.Pads[i];
    if (pad.XInputIndex < 0) {
      // DirectInput pads follow the window's activity alone; running while inactive keeps only the
      // XInput motors going.
      if (pad.Device) ApplyDirectInputVibration(pad, InputIsAppActive() != 0, now);
      continue;
    }
    JoypadMotor* m = pad.Motors;
    // One XInput call carries both motors, so motor 0's AppliedTime stands for the pair and both
    // targets are always sent together.
    bool secondPassed = ElapsedMilliseconds(now, m[0].AppliedTime) > 1000;
    int target[2] = {0, 0};
    bool changed = false;
    if (active) {
      for (int k = 0; k < 2; ++k) {
        target[k] = m[k].On ? m[k].Power : 0;
        if (m[k].AppliedPower != target[k] || secondPassed) changed = true;
        m[k].AppliedPower = target[k];
        m[k].AppliedOn = m[k].On;
      }
      // While the program may run inactive, the values are sent on every call.
      if (runInactive) changed = true;
    } else {
      changed = m[0].AppliedPower != 0 || m[1].AppliedPower != 0 || secondPassed;
      for (int k = 0; k < 2; ++k) m[k].AppliedPower = m[k].AppliedOn = 0;
    }
    if (!changed) continue;
    // Scales 0..10000 to the 16-bit motor speed: 5000 gives 32767 and 10000 gives 65535.
    XINPUT_VIBRATION v{static_cast<WORD>(target[0] * 65535 / 10000), static_cast<WORD>(target[1] * 65535 / 10000)};
    s.XInputSetState(static_cast<DWORD>(pad.XInputIndex), &v);
    m[0].AppliedTime = now;
  }
  return 0;
}

}  // namespace ZeDod
