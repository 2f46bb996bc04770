#include "platform/ddraw/DirectDraw.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/com/ComClasses.h"
#include "platform/d3d11/ComObject.h"
#include "platform/kernel32/Kernel32Time.h"

namespace {

std::atomic<int> fixedRate{0};

// The display's blanks, one for the process whatever object waits for them (a device made
// again keeps the display it had). Blanks fall on whole multiples of the period from a phase,
// counted in nanoseconds on the process clock. There is no display beam behind them: a caller
// that comes a whole period or more after the last blank it was given (it paced its frame
// itself) has its blank at once, and the blanks follow from there, as a display that refreshes
// when the frame comes. A fixed grid would make such a frame wait for up to one more period on
// top of its pacing. A clock set back before the last blank starts the grid again at phase 0.
class Display {
 public:
  // The first microsecond at or after the blank a wait that starts now returns on.
  std::uint64_t NextBlankMicroseconds(int hertz) {
    const std::uint64_t period = 1000000000ull / static_cast<std::uint64_t>(hertz);
    const std::uint64_t now = ZdClockMicroseconds() * 1000ull;
    std::lock_guard lock(mutex_);
    if (given_ && now + period < lastBlank_) {
      given_ = false;
      phase_ = 0;
    }
    if (given_ && now >= lastBlank_ + period) {
      phase_ = now % period;
      lastBlank_ = now;
      return (now + 999) / 1000;
    }
    const std::uint64_t off = period - phase_ % period;  // now + off lies on a grid of phase 0
    const std::uint64_t blank = ((now + off) / period + 1) * period - off;
    given_ = true;
    lastBlank_ = blank;
    return (blank + 999) / 1000;
  }

 private:
  std::mutex mutex_;
  bool given_ = false;           // a blank was given
  std::uint64_t lastBlank_ = 0;  // the last blank given (ns)
  std::uint64_t phase_ = 0;      // where in the period the blanks fall (ns)
};

Display& TheDisplay() {
  static Display* display = new Display;  // outlives every static destructor
  return *display;
}

// SDL's display list belongs to the thread that made the object (the window's): that thread
// reads the rate at each of its waits, and a wait on another thread (the library measures the
// period beside its start) takes the rate read there last.
class DirectDraw : public ZdComObject<IDirectDraw7> {
 public:
  HRESULT Initialize(GUID*) override {
    initialised_ = true;
    return S_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return initialised_ ? S_OK : E_FAIL; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    if (std::this_thread::get_id() == owner_) rate_ = ZdDirectDrawRefreshRate();
    const std::uint64_t target = TheDisplay().NextBlankMicroseconds(rate_);
    if (ZdClockIsSimulated()) {
      if (ZdClockMicroseconds() < target) ZdClockSet(target);
    } else {
      while (ZdClockMicroseconds() < target)
        std::this_thread::sleep_for(std::chrono::microseconds(target - ZdClockMicroseconds()));
    }
    return S_OK;
  }

 protected:
  bool Answers(REFIID id) const override { return ZdSameIid(id, IID_ComUnknown) || ZdSameIid(id, IID_IDirectDraw7); }

 private:
  bool initialised_ = false;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<int> rate_{ZdDirectDrawRefreshRate()};
};

HRESULT Create(REFIID id, void** object) {
  auto* made = new DirectDraw();
  const HRESULT result = made->QueryInterface(id, object);
  made->Release();
  return result;
}

}  // namespace

void ZdDirectDrawRegisterClass() { ZdComRegisterClass(CLSID_DirectDraw7, &Create); }

void ZdDirectDrawSetRefreshRateForTest(int hertz) { fixedRate = hertz; }

int ZdDirectDrawRefreshRate() {
  if (fixedRate > 0) return fixedRate;
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
    return mode.refresh_rate;
  return 60;
}
