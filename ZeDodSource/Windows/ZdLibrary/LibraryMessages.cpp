// One message-processing call: the window's messages, the deferred activations, and the
// per-frame work of the other parts (sound streaming, deferred deletes, main-thread requests,
// input, pads, key-input editing). While the application is inactive and may not run in the
// background, the loop keeps pumping in 1 ms steps until it becomes active again. Between pumps
// the caller may wait for the next message instead of polling.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

namespace ZeDod {

namespace {

int gReentryGuard = 0;
int gProcessing = 0;

LibraryParts& P() { return GetLibraryParts(); }

void Sleep1() { P().Core.SleepMilliseconds(1); }

bool SingleProcessor() { return GetLogicalProcessorCount() <= 1; }

void StreamSounds() {
  P().Sound.UpdateStreamSounds();
  P().Sound.UpdateSoftSoundPlayers();
  P().Sound.PrunePlaying3DSounds();
  P().Sound.PruneStoppedSoundsFromPlayingList();
}

bool Idle() {
  return (!IsAppActive() || IsAppMinimized()) && !GetRunWhileInactiveFlag();
}

// Takes one message: any of the thread's, else a thread message, else the main window's. The
// first look already covers the other two (the thread's messages include its thread messages
// and its window's), so when it finds nothing they are not asked again: each look reads the
// window system anew, the costliest part of an idle pump.
bool TakeMessage(MSG* msg) {
  if (Win().PeekMessageWFunc(msg, nullptr, 0, 0, PM_NOREMOVE)) return Win().PeekMessageWFunc(msg, nullptr, 0, 0, PM_REMOVE) != 0;
  return false;
}

}  // namespace

int ProcessWindowMessages() {
  if (gReentryGuard) return 0;
  gProcessing = 1;
  auto& pump = GetWindowPumpState();
  HWND window = GetLibraryWindowHandle();
  if (window && Win().IsWindowFunc(window)) {
    if (pump.WindowModeToggleRequested && IsWindowThread()) {
      pump.WindowModeToggleRequested = 0;
      bool fullScreen = !IsWindowedMode() && P().Graphics.GetFullScreenResolutionKind() != 0;
      ChangeWindowMode(fullScreen ? 1 : 0);
    }
    int passes = 0;
    bool handled = true;
    bool firstIdle = true;
    for (bool first = true;; first = false) {
      bool idle = Idle();
      if (!first && !(idle && !pump.DisplayChangedFlag && GetDeferredActivationCount() == 0)) {
        if (!handled || pump.QuitFlag) break;
      }
      handled = false;
      if (idle) {
        if (firstIdle) {
          MarkInactiveWaitStart();
          firstIdle = false;
        }
        Sleep1();
        ServePendingPartialRepaint();
      }
      pump.DeferActivations = 1;
      MSG msg;
      bool leave = false;
      while (TakeMessage(&msg)) {
        HWND dialog = GetModelessDialogWindow();
        if (dialog && Win().IsDialogMessageWFunc(dialog, &msg)) {
          handled = true;
          continue;
        }
        if (msg.message == WM_ACTIVATEAPP && (IsWindowedMode() || P().Graphics.GetFullScreenResolutionKind() == 0)) {
          SetAppActiveFlag(LOWORD(msg.wParam) != 0 ? 1 : 0);
        }
        if (pump.QuitFlag) {
          leave = true;
          break;
        }
        if (msg.message == WM_QUIT) {
          pump.QuitFlag = 1;
          P().Core.MarkWindowDestroyed();
        }
        if (!Win().TranslateAcceleratorWFunc(msg.hwnd, nullptr, &msg)) {
          Win().TranslateMessageFunc(&msg);
          Win().DispatchMessageWFunc(&msg);
        }
        handled = true;
      }
      pump.DeferActivations = 0;
      if (leave) break;
      if (idle) {
        P().Core.MemoryTick();
        P().Network.NetworkProcess();
        if (SingleProcessor()) StreamSounds();
        P().Sound.DeleteStoppedAutoDeleteSounds();
        P().Graphics.Graphics_Backend_SysMemTexturePool_Trim();
        P().Core.RunDeferredHandleDeletes(0);
        ServeMainThreadRequests();
        Sleep1();
      }
      if (pump.QuitFlag || !IsWindowThread()) break;
      ++passes;
      if (pump.EndingFlag && passes >= 10) break;
    }
    if (!pump.DisplayChangedFlag && !IsWindowClosePosted()) ApplyDeferredActivations();
  } else if (window && !pump.QuitFlag && pump.DestroyReceived) {
    // The window is gone: the quit it posted ends the system.
    MSG msg;
    while (Win().PeekMessageWFunc(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        pump.QuitFlag = 1;
        P().Core.MarkWindowDestroyed();
        break;
      }
    }
  }

  if (SingleProcessor()) StreamSounds();
  P().Sound.DeleteStoppedAutoDeleteSounds();
  P().Graphics.Graphics_Backend_SysMemTexturePool_Trim();
  if (!pump.QuitFlag) {
    P().Core.RunDeferredHandleDeletes(0);
    ServeMainThreadRequests();
  }
  P().Sound.UpdateMusicPlayState();
  if (pump.DeviceChangeFlag) {
    pump.DeviceChangeFlag = 0;
    if (!pump.QuitFlag) P().Input.SetupJoypads();
  }
  P().Input.UpdateKeyboardState(0);
  P().Input.UpdateJoypadVibrationTimers();
  P().Network.NetworkProcess();
  P().Core.MemoryTick();
  P().Sound.CheckSoundDeviceChange();
  gReentryGuard = 1;
  P().TextInput.ProcessActiveKeyInput();
  gReentryGuard = 0;
  gProcessing = 0;
  return pump.QuitFlag ? -1 : 0;
}

int WaitForWindowMessage(int milliseconds) {
  if (milliseconds <= 0) return 0;
  return WaitForWindowMessageMicroseconds(static_cast<std::int64_t>(milliseconds) * 1000);
}

int WaitForWindowMessageMicroseconds(std::int64_t microseconds) {
  if (microseconds <= 0) return 0;
  HWND window = GetLibraryWindowHandle();
  if (window == nullptr || !Win().IsWindowFunc(window) || !IsWindowThread() ||
      Win().MsgWaitForMultipleObjectsFunc == nullptr) {
    P().Core.SleepMilliseconds(static_cast<int>(std::min<std::int64_t>(microseconds / 1000, 1 << 30)));
    if (microseconds % 1000 != 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds % 1000));
    return 0;
  }
  if (SingleProcessor() || CountQueuedASyncLoads() > 0 || CountRunningASyncLoadThreads() > 0) {
    microseconds = std::min<std::int64_t>(microseconds, 1000);
  }
  // The window system's message wait for no handles, to the microsecond.
  return ZdMsgWaitMicroseconds(microseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

}  // namespace ZeDod
