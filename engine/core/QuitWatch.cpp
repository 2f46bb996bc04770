#include "engine/core/QuitWatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/ProgramExit.h"
#include "engine/text/Language.h"
#include "platform/base/ProcessEnd.h"
#include "platform/base/QuitRequest.h"
#include "platform/user32/User32.h"

namespace engine {

QuitWatch::QuitWatch(QuitWatchHooks hooks) : hooks_(std::move(hooks)) {}

void QuitWatch::SetEndSettings(const std::string& gameIniPath, const std::string& gameIniBytes, int exitCode) {
  std::lock_guard lock(mutex_);
  haveSettings_ = true;
  settings_.gameIniPath = gameIniPath;
  settings_.gameIniBytes = gameIniBytes;
  settings_.exitCode = exitCode;
}

void QuitWatch::NoteEndBegun(int exitCode) {
  const std::int64_t now = hooks_.nowMs();
  std::unique_lock lock(mutex_);
  // The watch is ending the program: the orderly end would only meet it.
  endDone_.wait(lock, [this] { return !ending_; });
  if (endBegun_) return;
  endBegun_ = true;
  endBegunAtMs_ = now;
  endExitCode_ = exitCode;
}

void QuitWatch::NoteEndDoneWithGameIni() {
  std::lock_guard lock(mutex_);
  endDoneWithGameIni_ = true;
}

bool QuitWatch::Look() {
  const std::int64_t now = hooks_.nowMs();
  if (!quitSeen_) {
    if (!hooks_.quitRequested()) return false;
    quitSeen_ = true;
    quitSeenAtMs_ = now;
  }
  if (hooks_.boxShown && hooks_.boxShown()) {
    quitSeenAtMs_ = now;
    return false;
  }
  QuitWatchEnd end;
  {
    std::lock_guard lock(mutex_);
    // Another thread ends the program now.
    if (ending_) return false;
    std::int64_t due = quitSeenAtMs_ + kOrderlyEndWaitMs;
    // An orderly end that began in time is given its own time to finish.
    if (endBegun_ && endBegunAtMs_ <= due) due = std::max(due, endBegunAtMs_ + kEndingLimitMs);
    if (now < due) return false;
    end = BeginEnd(settings_.exitCode);
  }
  CarryOut(end);
  return true;
}

void QuitWatch::EndNow(int exitCode) {
  QuitWatchEnd end;
  {
    std::unique_lock lock(mutex_);
    endDone_.wait(lock, [this] { return !ending_; });
    end = BeginEnd(exitCode);
  }
  CarryOut(end);
}

QuitWatchEnd QuitWatch::BeginEnd(int exitCode) {
  ending_ = true;
  QuitWatchEnd end;
  end.exitCode = endBegun_ ? endExitCode_ : exitCode;
  // The end's own Game.ini is newer than what the watch was given (and an end that writes
  // none leaves it as it is); a watch given nothing ends a start that has not written Game.ini
  // yet.
  end.writeGameIni = haveSettings_ && !endDoneWithGameIni_;
  if (end.writeGameIni) {
    end.gameIniPath = settings_.gameIniPath;
    end.gameIniBytes = settings_.gameIniBytes;
  }
  return end;
}

void QuitWatch::CarryOut(const QuitWatchEnd& end) {
  hooks_.end(end);
  {
    std::lock_guard lock(mutex_);
    ending_ = false;
  }
  endDone_.notify_all();
}

namespace {

// How often the player's watch looks, and how long the video thread must have left the window
// system unread before the watch looks there for the window's close.
constexpr auto kLookEvery = std::chrono::milliseconds(50);
constexpr std::int64_t kUnreadWindowMs = 100;

std::atomic<QuitWatch*> gPlayerWatch{nullptr};
std::atomic<bool> gOrderlyEndBegun{false};

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QuitWatchHooks PlayerWatchHooks() {
  QuitWatchHooks hooks;
  hooks.nowMs = SteadyMilliseconds;
  // The window's close is looked for on a thread of its own (StartQuitWatch): a look meets
  // the display's lock, which a main thread waiting on a display that stopped answering holds
  // for as long as it waits, and the watch must go on to the end then.
  hooks.quitRequested = [] { return ZdQuitRequested(); };
  hooks.boxShown = ZdMessageBoxShown;
  hooks.end = [](const QuitWatchEnd& end) { EndProgramAtOnce(end); };
  return hooks;
}

// What the end's Game.ini is made of: when none of it changed, the bytes are those made before.
struct EndSettingsKey {
  GameIniSettings settings;
  std::int32_t frameSkip = 0;
  std::int32_t language = 0;
  int exitCode = 0;

  bool operator==(const EndSettingsKey&) const = default;
};

// Shutdown's code after a request to quit: a game that ended on a data file it could not read
// did not end normally.
int CodeOfOrderlyEnd() { return Services().GameData().DataReadFailed() ? 1 : 0; }

}  // namespace

void StartQuitWatch() {
  if (gPlayerWatch.load() != nullptr) return;
  // Never destroyed: the watch may end the process while static destructors run.
  auto* watch = new QuitWatch(PlayerWatchHooks());
  ZdListenForQuitRequests(true);
  // What must end the process below the engine (a display lost, a library that cannot go on)
  // ends it as the watch's end does.
  ZdSetProgramEnd([](int code) { ExitProgramAtOnce(code); });
  try {
    std::thread([watch] {
      for (;;) {
        watch->Look();
        std::this_thread::sleep_for(kLookEvery);
      }
    }).detach();
    // A close found notes the request, which the watch's next look sees.
    std::thread([] {
      for (;;) {
        ZdLookForUnheardWindowClose(kUnreadWindowMs);
        std::this_thread::sleep_for(kLookEvery);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the player ends only in its own order, as before the watch.
    return;
  }
  gPlayerWatch.store(watch);
}

void UpdateQuitWatchSettings() {
  QuitWatch* watch = gPlayerWatch.load();
  if (watch == nullptr) return;
  static bool made = false;
  static EndSettingsKey madeFrom;
  EndSettingsKey now{GameIni(), LoopState().FrameSkipLevel, ::UiLanguage.load(), CodeOfOrderlyEnd()};
  if (made && now == madeFrom) return;
  watch->SetEndSettings(GameIniPath(), FormatGameIni(0, now.frameSkip), now.exitCode);
  made = true;
  madeFrom = std::move(now);
}

void NoteOrderlyEndBegun(int exitCode) {
  gOrderlyEndBegun.store(true);
  if (QuitWatch* watch = gPlayerWatch.load()) watch->NoteEndBegun(exitCode);
}

bool OrderlyEndBegun() { return gOrderlyEndBegun.load(); }

void NoteOrderlyEndDoneWithGameIni() {
  if (QuitWatch* watch = gPlayerWatch.load()) watch->NoteEndDoneWithGameIni();
}

void EndThroughQuitWatch(int exitCode) {
  if (QuitWatch* watch = gPlayerWatch.load()) watch->EndNow(exitCode);
}

}  // namespace engine
