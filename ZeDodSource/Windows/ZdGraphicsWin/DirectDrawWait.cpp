// The DirectDraw object kept only for vertical-blank waits: created through CoCreateInstance,
// it measures the display's refresh period once, and each wait then returns on a vertical
// blank that the previous wait has not already returned on. The measurement at a device's
// set-up runs on a thread of its own beside the rest of the start (it is some eleven blanks of
// waiting and nothing else); every other call here first waits for it to end, so callers find
// the period and the last blank as if it had run in place.
#include <system_error>
#include <thread>

#include "platform/ddraw/DirectDraw.h"
#include "platform/kernel32/Kernel32Time.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

IDirectDraw7* DirectDraw = nullptr;
constexpr std::uint64_t kUnknownPeriod = ~std::uint64_t{0};
std::uint64_t RefreshPeriodTicks = kUnknownPeriod;
std::uint64_t LastVSyncTime = 0;

std::uint64_t Counter() {
  LARGE_INTEGER value{};
  if (WinApiTable.QueryPerformanceCounterFunc != nullptr) WinApiTable.QueryPerformanceCounterFunc(&value);
  return static_cast<std::uint64_t>(value.QuadPart);
}

std::uint64_t MillisecondsInTicks(std::uint64_t milliseconds) {
  LARGE_INTEGER frequency{};
  if (WinApiTable.QueryPerformanceFrequencyFunc == nullptr || !WinApiTable.QueryPerformanceFrequencyFunc(&frequency))
    frequency.QuadPart = 1000;
  return milliseconds * static_cast<std::uint64_t>(frequency.QuadPart) / 1000;
}

void SleepMilliseconds(DWORD milliseconds) {
  if (WinApiTable.SleepFunc != nullptr) WinApiTable.SleepFunc(milliseconds);
}

void WaitForBlank() { DirectDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr); }

// How long after the last wait the next may wait again. A period of 3 ms or less (above
// about 333 Hz) would give a threshold below zero, and with it a wait that never ends; such
// a display waits at least 1 ms.
std::uint64_t WaitThreshold() {
  if (RefreshPeriodTicks == kUnknownPeriod) return MillisecondsInTicks(4);
  const std::uint64_t margin = MillisecondsInTicks(3), floor = MillisecondsInTicks(1);
  return RefreshPeriodTicks > margin + floor ? RefreshPeriodTicks - margin : floor;
}

// The measurement running beside the caller, if any. It is never destroyed while it runs: a
// process that ends meanwhile just ends.
std::thread* Measuring = nullptr;

void FinishMeasuring() {
  if (Measuring == nullptr) return;
  Measuring->join();
  delete Measuring;
  Measuring = nullptr;
}

void WaitForNextBlank() {
  if (DirectDraw == nullptr) return;
  const std::uint64_t threshold = WaitThreshold();
  if (Counter() - LastVSyncTime >= threshold) {
    WaitForBlank();
    LastVSyncTime = Counter();
    SleepMilliseconds(0);
    return;
  }
  SleepMilliseconds(0);
  while (Counter() - LastVSyncTime < threshold) SleepMilliseconds(1);
  WaitForBlank();
  LastVSyncTime = Counter();
}

void MeasureHere() {
  RefreshPeriodTicks = kUnknownPeriod;
  if (DirectDraw != nullptr) {
    const std::uint64_t tolerance = MillisecondsInTicks(1);
    WaitForBlank();
    std::uint64_t last = Counter();
    std::uint64_t previous = 0, sum = 0, run = 0;
    for (int waits = 0; waits < 60; ++waits) {
      WaitForBlank();
      const std::uint64_t now = Counter();
      const std::uint64_t interval = now - last;
      last = now;
      const std::uint64_t difference = interval > previous ? interval - previous : previous - interval;
      if (difference < tolerance) {
        sum += interval;
        if (++run == 10) {
          RefreshPeriodTicks = sum / run;
          SleepMilliseconds(5);
          break;
        }
      } else {
        sum = 0;
        run = 0;
      }
      previous = interval;
      SleepMilliseconds(5);
    }
  }
  WaitForNextBlank();
}

}  // namespace

int DDraw_Create() {
  DDraw_Release();
  EnsureWinApiTable();
  WriteLogText(u"DirectDraw オブジェクトの取得を行います....  ");
  void* object = nullptr;
  const HRESULT result = WinApi_CoCreateInstance(CLSID_DirectDraw7, nullptr, 23, IID_IDirectDraw7, &object, 0);
  if (result < 0 || object == nullptr) {
    WriteLogTextWithError(0x1020001, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  DirectDraw = static_cast<IDirectDraw7*>(object);
  WriteLogText(u"成功\n");
  WriteLogText(u"引き続き初期化処理... ");
  if (DirectDraw->Initialize(nullptr) < 0) {
    WriteLogTextWithError(0x1020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    DDraw_Release();
    return -1;
  }
  WriteLogText(u"初期化に成功しました\n");
  const GraphicsBackendHost& host = GetGraphicsBackendHost();
  HWND window = host.GetLibraryWindowHandle();
  const D3D9ApiHooks& hooks = GetD3D9ApiHooks();
  const bool fpu = hooks.FpuPreserve() != 0;
  DirectDraw->SetCooperativeLevel(window, fpu ? DDSCL_NORMAL | DDSCL_FPUPRESERVE : DDSCL_NORMAL);
  return 0;
}

int DDraw_Release() {
  FinishMeasuring();
  if (DirectDraw != nullptr) DirectDraw->Release();
  DirectDraw = nullptr;
  return 0;
}

void* DDraw_GetObject() { return DirectDraw; }

void DDraw_MeasureRefreshPeriod() {
  FinishMeasuring();
  MeasureHere();
}

void DDraw_BeginMeasuringRefreshPeriod() {
  FinishMeasuring();
  // Without the object nothing waits. A simulated clock moves only by its caller's own sleeps
  // and waits: measured beside the caller, it would move under it.
  if (DirectDraw == nullptr || ZdClockIsSimulated()) {
    MeasureHere();
    return;
  }
  try {
    Measuring = new std::thread(MeasureHere);
  } catch (const std::system_error&) {
    MeasureHere();
  }
}

void DDraw_WaitVSync() {
  FinishMeasuring();
  WaitForNextBlank();
}

std::uint64_t DDraw_RefreshPeriodTicks() {
  FinishMeasuring();
  return RefreshPeriodTicks;
}

std::uint64_t DDraw_LastVSyncTime() {
  FinishMeasuring();
  return LastVSyncTime;
}

}  // namespace ZeDod
