/*
 * Answers XInput calls from SDL game controllers and gives out the functions through a small
 * module lookup. A caller gets the module value from ZdInputLoadLibraryW and passes it to
 * ZdInputGetProcAddress for the function addresses. Both XInput functions check their arguments,
 * run ZdPadsSync so that arrivals and removals are taken in, and then fetch the device at the user
 * index. The packet number and last signature are kept in that device's slot, so they start over
 * when it is closed.
 */
#include "platform/input/XInput.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/input/PadRegistry.h"
#include "platform/input/SdlInputEvents.h"

namespace {

// Read only when a library is looked up; a module value already given out keeps working after this
// turns false.
bool g_available = true;
// Any non-null value names the one XInput module.
HMODULE const kXInputModule = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x58494E50));

// SDL reports sticks with y growing downwards; XInput has it growing upwards.
SHORT FlipAxis(Sint16 v) { return static_cast<SHORT>(v == -32768 ? 32767 : -v); }

// Scales 0 to 32767 down to 0 to 255, dropping the fraction: 16384 gives 127 and 32767 gives 255.
// Negative readings are raised to 0 first, as they would wrap in a BYTE.
BYTE TriggerByte(Sint16 v) { return static_cast<BYTE>(std::max<int>(v, 0) * 255 / 32767); }

struct ButtonRow {
  SDL_GameControllerButton button;
  WORD bit;
};

constexpr ButtonRow kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
};

// An FNV-1a hash over the raw bytes. The fields of XINPUT_GAMEPAD leave no padding between them,
// so equal readings give equal signatures.
Uint32 Signature(const XINPUT_GAMEPAD& g) {
  Uint32 h = 2166136261u;
  const auto* p = reinterpret_cast<const unsigned char*>(&g);
  for (std::size_t i = 0; i < sizeof g; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

}  // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
  if (!state || userIndex >= XUSER_MAX_COUNT) return ERROR_INVALID_PARAMETER;
  ZdPadsSync();
  ZdPadDevice* d = ZdPadsXInput(userIndex);
  if (!d) return ERROR_DEVICE_NOT_CONNECTED;
  SDL_GameController* c = d->controller;
  XINPUT_GAMEPAD g{};
  for (const auto& row : kButtons)
    if (SDL_GameControllerGetButton(c, row.button)) g.wButtons |= row.bit;
  g.bLeftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  g.bRightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  g.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  g.sThumbLY = FlipAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  g.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  g.sThumbRY = FlipAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  // The packet number changes only when the reading does, as XInput's does.
  Uint32 sig = Signature(g);
  // Packet 0 marks a slot not read since it was opened, so its first reading becomes packet 1
  // whatever its signature. The same reading again stays at 1, and a changed one makes it 2.
  if (sig != d->lastSignature || d->packet == 0) {
    d->lastSignature = sig;
    ++d->packet;
  }
  state->dwPacketNumber = d->packet;
  state->Gamepad = g;
  return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD userIndex, XINPUT_VIBRATION* vibration) {
  if (!vibration || userIndex >= XUSER_MAX_COUNT) return ERROR_INVALID_PARAMETER;
  ZdPadsSync();
  ZdPadDevice* d = ZdPadsXInput(userIndex);
  if (!d) return ERROR_DEVICE_NOT_CONNECTED;
  // XInput motors run until told otherwise; the library refreshes them about once a
  // second, so a rumble of a little over two seconds never lapses between refreshes.
  SDL_GameControllerRumble(d->controller, vibration->wLeftMotorSpeed,
                           vibration->wRightMotorSpeed, 2500);
  return ERROR_SUCCESS;
}

HMODULE ZdInputLoadLibraryW(LPCWSTR name) {
  // The input layer's opening comes here first: from now on the stand-ins follow the
  // events of the user32 pump.
  ZdInputListenToPump();
  // The listener is requested before this test, so even a failed lookup has asked for it.
  if (!name || !g_available) return nullptr;
  std::string n = ZdUtf16ToUtf8(name);
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // The whole name must match, so a name with a folder or without the extension gives null.
  if (n == "xinput1_4.dll" || n == "xinput1_3.dll" || n == "xinput9_1_0.dll") return kXInputModule;
  return nullptr;
}

FARPROC ZdInputGetProcAddress(HMODULE module, LPCSTR name) {
  if (module != kXInputModule || !name) return nullptr;
  std::string n = name;
  // Function names are compared with their exact letter case, unlike the library names.
  if (n == "XInputGetState") return reinterpret_cast<FARPROC>(&XInputGetState);
  if (n == "XInputSetState") return reinterpret_cast<FARPROC>(&XInputSetState);
  return nullptr;
}

// No load count is kept: freeing changes nothing, and the function addresses stay valid.
BOOL ZdInputFreeLibrary(HMODULE module) { return module == kXInputModule ? TRUE : FALSE; }

void ZdXInputSetAvailable(bool available) { g_available = available; }
