#include "platform/ddraw/DirectDraw.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/com/ComClasses.h"
#include "platform/d3d11/ComObject.h"
#include "platform/kernel32/Kernel32Time.h"

namespace {

std::atomic<int> fixedRate{0};

class DirectDraw : public ZdComObject<IDirectDraw7> {
 public:
  HRESULT Initialize(GUID*) override {
    initialised_ = true;
    return S_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return initialised_ ? S_OK : E_FAIL; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    // Blanks fall on whole multiples of the period from a phase, counted in nanoseconds on the
    // process clock. There is no display beam behind them: a caller that comes a whole period
    // or more after the last blank it was given (it paced its frame itself) has its blank at
    // once, and the blanks follow from there, as a display that refreshes when the frame comes.
    // A fixed grid would make such a frame wait for up to one more period on top of its pacing.
    const std::uint64_t period = 1000000000ull / static_cast<std::uint64_t>(ZdDirectDrawRefreshRate());
    const std::uint64_t now = ZdClockMicroseconds() * 1000ull;
    if (given_ && now >= lastBlank_ + period) {
      phase_ = now % period;
      lastBlank_ = now;
      return S_OK;
    }
    const std::uint64_t shifted = now + (period - phase_ % period);  // now on a grid of phase 0
    const std::uint64_t blank = (shifted / period + 1) * period - (period - phase_ % period);
    given_ = true;
    lastBlank_ = blank;
    const std::uint64_t target = (blank + 999) / 1000;  // the first microsecond at or after it
    if (ZdClockIsSimulated()) {
      ZdClockSet(target);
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
  bool given_ = false;           // a blank was given since the object was made
  std::uint64_t lastBlank_ = 0;  // the last blank given (ns)
  std::uint64_t phase_ = 0;      // where in the period the blanks fall (ns)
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
