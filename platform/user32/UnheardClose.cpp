// The look for a close of the program's window that the video thread has not read, made by the
// quit watch's thread while the video thread is at work.
#include "platform/user32/UnheardClose.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/base/QuitRequest.h"
#include "platform/user32/User32.h"
#include "platform/user32/User32Internal.h"
#include "platform/user32/WindowCloseX11.h"

namespace zd_user32 {
namespace {

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::atomic<std::int64_t> gVideoThreadLookMs{0};
std::atomic<bool> gVideoThreadWaits{false};

// The window whose close is looked for. Its lock is held across the look, so the window cannot
// go (and SDL close its connection) while another thread reads the connection.
struct WatchedClose {
  std::mutex mutex;
  SDL_Window* window = nullptr;
  WindowCloseSource source;
};

WatchedClose& Watched() {
  static WatchedClose* watched = new WatchedClose;  // the watch's thread may look during the exit
  return *watched;
}

}  // namespace

void NoteVideoThreadLook() { gVideoThreadLookMs.store(SteadyNowMs(), std::memory_order_relaxed); }

void NoteVideoThreadWait(bool waiting) {
  gVideoThreadWaits.store(waiting);
  NoteVideoThreadLook();
}

void WatchForUnheardClose(SDL_Window* window) {
  WatchedClose& watched = Watched();
  {
    std::lock_guard lock(watched.mutex);
    if (watched.window != nullptr) return;
  }
  WindowCloseSource source;
  if (!WindowCloseSourceOf(window, source)) return;
  std::lock_guard lock(watched.mutex);
  if (watched.window != nullptr) return;
  watched.window = window;
  watched.source = source;
}

void ForgetUnheardClose(SDL_Window* window) {
  WatchedClose& watched = Watched();
  std::lock_guard lock(watched.mutex);
  if (window == nullptr || watched.window != window) return;
  watched.window = nullptr;
  watched.source = {};
}

}  // namespace zd_user32

bool ZdLookForUnheardWindowClose(std::int64_t quietMs) {
  using namespace zd_user32;
  WatchedClose& watched = Watched();
  bool found = false;
  bool readIn = false;
  {
    std::lock_guard lock(watched.mutex);
    if (watched.window == nullptr || gVideoThreadWaits.load()) return false;
    if (SteadyNowMs() - gVideoThreadLookMs.load(std::memory_order_relaxed) < quietMs) return false;
    const int before = QueuedWindowEvents(watched.source);
    WindowCloseEvent event;
    found = TakeWindowClose(watched.source, event);
    if (found) PutBackWindowClose(watched.source, event);
    readIn = found || QueuedWindowEvents(watched.source) > before;
  }
  if (found) ZdNoteQuitRequest();
  // What the look read in from the connection waits in Xlib's queue, where a wait on the
  // connection that began meanwhile would not see it.
  if (readIn) WakeVideoThreadWait();
  return found;
}
