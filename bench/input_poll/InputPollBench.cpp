// One frame of input reading as the engine's poll does it - the whole key table, the mouse
// buttons and wheel, and two pads - through DirectInput, with its ratio to the same frame
// through the fallback (the Windows key state and the WinMM joysticks) in the same process,
// and its ratio to a plain SDL2 program reading the same frame from SDL itself, which both
// layers stand on (the keyboard state table copied, the mouse state, SDL_JoystickUpdate and
// every axis, button and hat of the same two sticks): ratio_to_sdl, the outside reference.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/PadRegistry.h"
#include "platform/input/SdlInputEvents.h"

namespace {

DWORD g_now = 1000;

void AttachStick() {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  d.naxes = 4;
  d.nbuttons = 12;
  d.nhats = 1;
  d.name = "Bench Stick";
  SDL_JoystickAttachVirtualEx(&d);
}

void OpenLayer(bool directInput) {
  ZeDod::CloseInputDevices();
  std::memset(&ZeDod::GetInputDeviceState(), 0, sizeof(ZeDod::InputDeviceState));
  ZeDod::InputHost& host = ZeDod::GetInputHost();
  host = ZeDod::InputHost{};
  host.TimeGetTime = [] { return g_now; };
  host.GetTimeMilliseconds = [] { return static_cast<int>(g_now); };
  host.GetMainWindow = [] { return reinterpret_cast<HWND>(0x3000); };
  ZdDirectInputSetAvailable(directInput);
  ZeDod::ForceDirectInputUse();
  ZeDod::OpenInputDevices();
}

// One frame: a key changes every seventh frame, as a player's keys do.
void Frame(int frame) {
  ++g_now;
  if (frame % 7 == 0) {
    SDL_Event e{};
    e.type = (frame / 7) % 2 ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_Z;
    ZdInputNoteSdlEvent(e);
  }
  std::uint8_t keys[256];
  ZeDod::GetAllKeyStates(keys);
  benchmark::DoNotOptimize(keys);
  benchmark::DoNotOptimize(ZeDod::GetMouseButtons());
  benchmark::DoNotOptimize(ZeDod::GetMouseWheelSteps());
  benchmark::DoNotOptimize(ZeDod::GetJoypadInputBits());
  ZeDod::UpdateJoypadState(1);
  benchmark::DoNotOptimize(ZeDod::GetInputDeviceState().Pads[1].State.X);
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double FramesSeconds(int frames) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) Frame(i);
  return Seconds(start);
}

// The plain SDL2 reading of the frames, on the sticks attached.
double PlainSdlSeconds(int frames) {
  SDL_Joystick* sticks[2] = {SDL_JoystickOpen(0), SDL_JoystickOpen(1)};
  if (sticks[0] == nullptr || sticks[1] == nullptr) return 0.0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    ++g_now;
    SDL_JoystickUpdate();
    std::uint8_t keys[256];
    std::memcpy(keys, SDL_GetKeyboardState(nullptr), sizeof keys);
    benchmark::DoNotOptimize(keys);
    int x = 0, y = 0;
    benchmark::DoNotOptimize(SDL_GetMouseState(&x, &y));
    for (SDL_Joystick* stick : sticks) {
      std::uint32_t bits = SDL_JoystickGetHat(stick, 0);
      for (int a = 0; a < 4; ++a) bits += static_cast<std::uint32_t>(SDL_JoystickGetAxis(stick, a));
      for (int b = 0; b < 12; ++b) bits |= static_cast<std::uint32_t>(SDL_JoystickGetButton(stick, b)) << (b + 8);
      benchmark::DoNotOptimize(bits);
    }
  }
  const double took = Seconds(start);
  for (SDL_Joystick* stick : sticks) SDL_JoystickClose(stick);
  return took;
}

void BM_PollFrameThroughDirectInput(benchmark::State& state) {
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  AttachStick();
  AttachStick();
  OpenLayer(false);
  if (ZeDod::GetJoypadCount() != 2) state.SkipWithError("the fallback did not find both sticks");
  const int warm = 1000;
  FramesSeconds(warm);
  OpenLayer(true);
  if (ZeDod::GetJoypadCount() != 2 || ZeDod::GetInputDeviceState().KeyboardDevice == nullptr)
    state.SkipWithError("DirectInput did not open the devices");
  int frame = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) Frame(frame++);
  const double measured = Seconds(start);
  OpenLayer(false);
  const double reference = FramesSeconds(static_cast<int>(state.iterations()));
  if (reference > 0.0) state.counters["ratio_to_fallback"] = measured / reference;
  ZeDod::CloseInputDevices();
  const double plain = PlainSdlSeconds(static_cast<int>(state.iterations()));
  if (plain > 0.0) state.counters["ratio_to_sdl"] = measured / plain;
  ZdDirectInputSetAvailable(true);
  ZdPadsCloseAll();
  while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
BENCHMARK(BM_PollFrameThroughDirectInput);

}  // namespace
