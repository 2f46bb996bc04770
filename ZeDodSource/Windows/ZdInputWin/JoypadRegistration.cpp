// Registration of the DirectInput game controllers as pads, in the enumeration of the pad
// set-up.
#include <algorithm>
#include <cstring>
#include <string>

#include "ZeDodSource/Windows/ZdInputWin/InputDirectInput.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "platform/base/Utf16.h"
#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/KernelObject.h"

namespace ZeDod {

namespace {

InputDeviceState& S() { return GetInputDeviceState(); }

// In the order of the axis offsets in the joystick data format, since the loops below use one
// index for both the name and the offset axis * 4.
constexpr const char* kAxisNames[6] = {"X軸", "Y軸", "Z軸", "Rx軸", "Ry軸", "Rz軸"};

void LogGuid(const char* label, const GUID& g) {
  InputLogFormat("%s%08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", label, g.Data1, g.Data2, g.Data3,
                 g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

void LogResult(HRESULT hr) {
  if (SUCCEEDED(hr)) {
    InputLog("成功\n");
  } else {
    InputLogFormat("失敗 Error Code :0x%08x", static_cast<unsigned>(hr));
  }
}

std::u16string Name(const WCHAR* units) {
  // Stops at 260 units, so a name filling its whole array without a terminator is not read past
  // the end.
  std::size_t n = 0;
  while (n < 260 && units[n]) ++n;
  return std::u16string(units, n);
}

bool AnyXInputPad() {
  // Looks only at counted pads; the record being filled lies beyond PadCount and does not take
  // part.
  for (int i = 0; i < S().PadCount; ++i)
    if (S().Pads[i].XInputIndex >= 0) return true;
  return false;
}

// The XInput-duplicate test on the instance name (and, on Windows 10, the device list).
bool ServedThroughXInput(const std::u16string& instanceName, const GUID& productGuid) {
  // Folds ASCII letters only, which is enough because the names searched for are plain ASCII.
  std::u16string upper = instanceName;
  for (auto& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  bool match = false;
  InputLog("検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
  if (upper.find(u"XBOX 360 FOR WINDOWS") != std::u16string::npos) {
    match = true;
  } else {
    InputLog("不一致\n");
    InputLog("検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
    if (upper.find(u"XBOX ONE FOR WINDOWS") != std::u16string::npos) {
      match = true;
    } else {
      InputLog("不一致\n");
      // The device list is asked last, after both name tests have failed, and only from version
      // code 0x10C (Windows 10) on.
      if (InputWindowsVersion() >= 0x10C) {
        InputLog("検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
        match = IsXInputDeviceByWmi(productGuid) != 0;
        if (!match) InputLog("不一致\n");
      }
    }
  }
  if (match) InputLog("一致\n");
  return match;
}

// Builds both effects from one DIEFFECT. A failed creation leaves that motor's Effect null and
// does not stop the registration.
void CreateMotorEffects(D_IDirectInputDevice8W* device, JoypadRecord& pad) {
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG directions[2] = {0, 0};
  // Times are in microseconds: the sine rises from 0 over 0.5 s, has a fade time of 1 s and a
  // period of 1.5 s. 10000 is DirectInput's full strength.
  DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
  DIPERIODIC periodic{10000, 0, 0, 1500000};
  DICONSTANTFORCE constant{10000};
  DIEFFECT effect{};
  effect.dwSize = sizeof effect;
  effect.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
  effect.dwDuration = INFINITE_DURATION;
  effect.dwGain = 10000;
  effect.dwTriggerButton = DIEB_NOTRIGGER;
  effect.cAxes = 2;
  effect.rgdwAxes = axes;
  effect.rglDirection = directions;
  effect.lpEnvelope = &envelope;
  effect.cbTypeSpecificParams = sizeof periodic;
  effect.lpvTypeSpecificParams = &periodic;
  InputLog("DirectInputDevice の DirectInputEffect No.0 を作成... ");
  D_IDirectInputEffect* sine = nullptr;
  HRESULT hr = device->CreateEffect(GUID_Sine, &effect, &sine, nullptr);
  LogResult(hr);
  // The indices run opposite to the logged numbers: effect No.0, the sine, belongs to Motors[1],
  // and No.1, the constant force, to Motors[0].
  pad.Motors[1].Effect = SUCCEEDED(hr) ? sine : nullptr;

  effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
  // The structure still points at the sine's envelope and parameters; both must be replaced, or
  // the constant force would get the wrong type-specific data.
  effect.lpEnvelope = nullptr;
  effect.cbTypeSpecificParams = sizeof constant;
  effect.lpvTypeSpecificParams = &constant;
  InputLog("DirectInputDevice の DirectInputEffect No.1 を作成... ");
  D_IDirectInputEffect* force = nullptr;
  hr = device->CreateEffect(GUID_ConstantForce, &effect, &force, nullptr);
  LogResult(hr);
  pad.Motors[0].Effect = SUCCEEDED(hr) ? force : nullptr;
}

}  // namespace

int IsXInputDeviceByWmi(const GUID&) {
  // The device list needs the WMI locator; where it cannot be created nothing matches.
  static constexpr GUID kWbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
  static constexpr GUID kIWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
  void* locator = nullptr;
  // Both paths return 0, so in ServedThroughXInput the two name tests alone can find a match.
  if (FAILED(WinApi_CoCreateInstance(kWbemLocator, nullptr, 1, kIWbemLocator, &locator, 0)) || !locator) return 0;
  // No locator class is registered on this platform, so this is not reached.
  return 0;
}

// Builds the pad in place in the first free record and raises PadCount only at the very end. A
// controller that fails part-way is wiped and the enumeration goes on, so the next one reuses the
// same index and the pad numbers stay without gaps.
BOOL RegisterDirectInputJoypad(const DIDEVICEINSTANCEW* instance, void*) {
  InputDeviceState& s = S();
  D_IDirectInput8W* di = DirectInputObject();
  if (!instance || !di || s.PadCount >= kMaxJoypads) return DIENUM_STOP;
  InputLog("DirectInput 対応入力装置を検出しました");
  InputLogIndent();
  LogGuid("Device Product GUID  : ", instance->guidProduct);
  LogGuid("Device Instance GUID : ", instance->guidInstance);

  JoypadRecord& pad = s.Pads[s.PadCount];
  std::memset(&pad, 0, sizeof pad);
  // Needed after the memset: 0 would count as a valid XInput index in AnyXInputPad.
  pad.XInputIndex = -1;
  D_IDirectInputDevice8W* device = nullptr;
  // The common way out for a controller that is not registered. A null failureLine means it is
  // skipped on purpose, so no error code is logged.
  auto abort = [&](const char* failureLine, HRESULT hr) {
    if (failureLine) InputLogFormat(failureLine, static_cast<unsigned>(hr));
    InputLogUnindent();
    InputLog("検出した DirectInput 対応入力装置の初期化を中断します");
    // The device is held only by the local variable until success; it must be put into the record
    // so that the release call gives it back along with the effects and event.
    if (device) pad.Device = device;
    ReleaseDirectInputPadRecord(pad);
    std::memset(&pad, 0, sizeof pad);
    return DIENUM_CONTINUE;
  };
  constexpr const char* kFailed = "失敗 Error Code :0x%08x";

  InputLog("DirectInputDevice8 の作成... ");
  HRESULT hr = di->CreateDevice(instance->guidInstance, &device, nullptr);
  if (FAILED(hr)) return abort(kFailed, hr);
  InputLog("成功\n");
  std::memcpy(pad.InstanceGuid, &instance->guidInstance, 16);
  std::memcpy(pad.ProductGuid, &instance->guidProduct, 16);

  InputLog("DirectInputDevice の情報を取得します... ");
  DIDEVICEINSTANCEW info{};
  // DirectInput reads dwSize to learn the structure's version and refuses the call if it is not
  // set.
  info.dwSize = sizeof info;
  hr = device->GetDeviceInfo(&info);
  if (FAILED(hr)) return abort("失敗 ErrorCode :%08x", hr);
  std::u16string instanceName = Name(info.tszInstanceName), productName = Name(info.tszProductName);
  // Copies no terminator; the zeros from the memset end a name shorter than its field.
  std::copy(instanceName.begin(), instanceName.end(), pad.InstanceName);
  std::copy(productName.begin(), productName.end(), pad.ProductName);
  InputLogFormat("Device Product Name  : %s", ZdUtf16ToUtf8(productName).c_str());
  InputLogFormat("Device Instance Name : %s", ZdUtf16ToUtf8(instanceName).c_str());

  // Skips the controller only if some XInput pad is already counted, so XInput pads have to be
  // registered before this enumeration. With none there, an Xbox controller still becomes a
  // DirectInput pad.
  if (!s.NoXInputDuplicateCheck && ServedThroughXInput(instanceName, info.guidProduct) && AnyXInputPad())
    return abort(nullptr, S_OK);  // already a pad through XInput

  InputLog("DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
  // Has to come before the axis properties and Acquire: the offsets used below refer to this
  // format, and a device without a format cannot be acquired.
  hr = device->SetDataFormat(&c_dfDIJoystick);
  if (FAILED(hr)) return abort(kFailed, hr);
  InputLog("成功\n");

  HWND window = InputMainWindow();
  // Starting from a failure sends the background setting straight to the second block, which also
  // serves as the fallback when the foreground level is refused.
  hr = E_FAIL;
  if (!s.BackgroundPads) {
    InputLog("DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
    hr = device->SetCooperativeLevel(window, kPadForegroundLevel);
    LogResult(hr);
  }
  if (FAILED(hr)) {
    InputLog("DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
    hr = device->SetCooperativeLevel(window, kPadBackgroundLevel);
    if (FAILED(hr)) return abort(kFailed, hr);
    InputLog("成功\n");
  }

  for (int axis = 0; axis < 6; ++axis) {
    InputLogFormat("DirectInputDevice から取得する %s の値の範囲を設定... ", kAxisNames[axis]);
    // The offset picks the axis, for example 5 * 4 = 20 for Rz. A failure is only logged, so a
    // controller lacking an axis is still registered.
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), static_cast<DWORD>(axis * 4), DIPH_BYOFFSET},
                      -1000, 1000};
    LogResult(device->SetProperty(DIPROP_RANGE, &range.diph));
  }

  // Fills in the default once, when none has been set before; later pads copy whatever stands
  // there.
  if (!s.DefaultDeadZoneSet) {
    s.DefaultDeadZoneSet = 1;
    s.DefaultDeadZone = kDefaultDeadZone;
    s.DefaultDeadZoneValue = 0.35;
  }
  pad.DeadZone = s.DefaultDeadZone;
  pad.DeadZoneValue = s.DefaultDeadZoneValue;
  InputLog("DirectInputDevice のボタンの数を取得... ");
  DIDEVCAPS caps{};
  caps.dwSize = sizeof caps;
  hr = device->GetCapabilities(&caps);
  if (FAILED(hr)) return abort(kFailed, hr);
  pad.ButtonCount = static_cast<int>(caps.dwButtons);
  InputLogFormat("成功　ボタンの数は %d 個です", pad.ButtonCount);

  // Scales a 65536-based fraction to DirectInput's 0 to 10000: 32768 gives 5000 and 65536 gives
  // 10000. The 64-bit product keeps larger values from overflowing before the shift.
  DWORD zone = static_cast<DWORD>((static_cast<std::int64_t>(pad.DeadZone) * 10000) >> 16);
  for (int axis = 0; axis < 6; ++axis) {
    InputLogFormat("DirectInputDevice の %s のデッドゾーンを設定... ", kAxisNames[axis]);
    DIPROPDWORD dead{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), static_cast<DWORD>(axis * 4), DIPH_BYOFFSET}, zone};
    LogResult(device->SetProperty(DIPROP_DEADZONE, &dead.diph));
  }

  // Force feedback needs exclusive access, which background pads do not ask for; their Effect
  // pointers stay null from the memset.
  if (!s.BackgroundPads) CreateMotorEffects(device, pad);
  for (auto& motor : pad.Motors) {
    motor.On = 0;
    motor.Power = 10000;
    motor.AppliedOn = 0;
    motor.AppliedPower = 0;
  }

  InputLog("DirectInputDevice の通知処理用の Event を作成... ");
  // Manual-reset and initially unsignalled, so testing it with a zero wait does not clear it.
  pad.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!pad.Event) return abort(kFailed, E_FAIL);
  InputLog("成功\n");
  InputLog("DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
  hr = device->SetEventNotification(pad.Event);
  // DI_POLLEDDEVICE is a success code: the device works but has to be polled, as it does not
  // signal the event by itself. The notification must be set while the device is not acquired,
  // hence before Acquire.
  if (hr != DI_OK && hr != DI_POLLEDDEVICE) return abort(kFailed, hr);
  InputLog("成功\n");

  InputLog("DirectInputDevice のアクセス権を取得... ");
  hr = device->Acquire();
  if (FAILED(hr)) {
    LogResult(hr);
    InputLog("DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
    // Allowed because the failed Acquire left the device unacquired. This result is only logged;
    // the second Acquire decides whether the pad is kept.
    LogResult(device->SetCooperativeLevel(window, kPadBackgroundLevel));
    InputLog("DirectInputDevice のアクセス権を取得... ");
    hr = device->Acquire();
    if (FAILED(hr)) return abort(kFailed, hr);
  }
  InputLog("成功\n");

  // From here the record owns the device. Counting the pad comes last, so code that goes by
  // PadCount does not meet a half-built record.
  pad.Device = device;
  std::memset(&pad.State, 0, sizeof pad.State);
  InputLogFormat("検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", s.PadCount);
  ++s.PadCount;
  InputLogUnindent();
  InputLog("検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  // Ends the enumeration as soon as the last record is taken, instead of waiting for the next
  // controller to hit the check at the top.
  return s.PadCount >= kMaxJoypads ? DIENUM_STOP : DIENUM_CONTINUE;
}

}  // namespace ZeDod
