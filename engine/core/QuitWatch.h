// The quit watch: a thread beside the main thread that makes a request to quit end the player
// whatever the main thread does then. A request (SIGINT, SIGTERM, the close of the window) is
// noted at once by whatever sees it (platform/base/QuitRequest.h). The main thread hears it at
// its next look at its messages and ends in its own order (Shutdown). Work that does not look
// for a long time - a command that runs long, a loop of them, a wait that reads no window
// input - would keep the player alive, and counting the work of every command (now and later)
// is no way to be sure of it. So if the orderly end has not begun 1.5 s after the request, the
// watch carries out the end's durable part itself: the game's files already handed over to be
// written land, Game.ini is written with Start=0 and the settings the end would write, and the
// process ends at once with the code the end would give. Saves are written to a new file that
// replaces the old one only once complete, so one cut short leaves its slot as it was.
//
// The watch never reads the main thread's state: the main thread hands it what the end would
// write at safe points (the start, each frame, the end itself), and it keeps its own copy.
//
// An orderly end under way after a request gets 10 s before the watch ends the process the same
// way (an exit must never hang: it once waited for ever on a thread inside the dynamic loader);
// the watch then writes Game.ini only if the end would and has not.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace engine {

// What the watch's end does: Game.ini's bytes (when `writeGameIni`) and the exit code.
struct QuitWatchEnd {
  bool writeGameIni = false;
  std::string gameIniPath;
  std::string gameIniBytes;
  int exitCode = 0;
};

// What the watch calls; the player's are the real ones, a test gives its own.
struct QuitWatchHooks {
  // A steady clock in milliseconds.
  std::function<std::int64_t()> nowMs;
  // Whether a request to quit has come (and the look for one the main thread has not read).
  std::function<bool()> quitRequested;
  // Whether a message box waits for its answer: the request ends the box by itself and the
  // program goes on to its own end (a start-up that failed with its failure code), so the
  // watch's time runs from the box's end. May be empty.
  std::function<bool()> boxShown;
  // The durable end: the player's ends the process and never returns.
  std::function<void(const QuitWatchEnd&)> end;
};

class QuitWatch {
 public:
  // The orderly end's start awaited after a request, and the time an orderly end under way is
  // given before the watch ends the process itself.
  static constexpr std::int64_t kOrderlyEndWaitMs = 1500;
  static constexpr std::int64_t kEndingLimitMs = 10000;

  explicit QuitWatch(QuitWatchHooks hooks);

  // Main thread, at safe points: the Game.ini the orderly end would write now, and its code.
  void SetEndSettings(const std::string& gameIniPath, const std::string& gameIniBytes, int exitCode);
  // Main thread: the orderly end has begun and will exit with the code; it has written
  // Game.ini, or will write none (the watch then writes none either). A call while the watch
  // ends the program waits for that end.
  void NoteEndBegun(int exitCode);
  void NoteEndDoneWithGameIni();

  // The watch's thread: one look; true when it carried out the end (the player's never returns
  // from that).
  bool Look();
  // Any thread: the end now, with the code unless an orderly end under way has its own (a
  // display connection lost, a part that cannot go on). Game.ini as the watch's own end would
  // write it. An end of the watch's under way is waited for.
  void EndNow(int exitCode);

 private:
  // With the lock held and no end under way: the end with the code, from now on under way.
  QuitWatchEnd BeginEnd(int exitCode);
  void CarryOut(const QuitWatchEnd& end);

  QuitWatchHooks hooks_;
  // The watch's thread's own.
  bool quitSeen_ = false;
  std::int64_t quitSeenAtMs_ = 0;
  // Shared with the main thread.
  std::mutex mutex_;
  std::condition_variable endDone_;
  bool haveSettings_ = false;
  QuitWatchEnd settings_;
  bool endBegun_ = false;
  std::int64_t endBegunAtMs_ = 0;
  int endExitCode_ = 0;
  bool endDoneWithGameIni_ = false;
  bool ending_ = false;
};

// The player's watch. Started once, at the player's start; from then on the player listens for
// requests to quit, and the watch's thread looks every 50 ms; a thread beside it looks for the
// window's close the video thread has not read (its look may wait on the display's lock while
// the display does not answer: the watch never waits with it). Without a start (test programs)
// the calls below do nothing.
void StartQuitWatch();
// Main thread, at a safe point (the start, each frame): the Game.ini the orderly end would
// write with the current settings, and the end's code. Cheap while nothing changed.
void UpdateQuitWatchSettings();
// Main thread: the orderly end has begun, to exit with the code; it has written Game.ini or
// will write none.
void NoteOrderlyEndBegun(int exitCode);
void NoteOrderlyEndDoneWithGameIni();
// Whether the orderly end has begun (with or without a watch): from then on the end lands what
// the game handed over, a request to quit no longer cuts that work short, and the watch bounds it.
bool OrderlyEndBegun();
// Any thread: the player's watch ends the process now (QuitWatch::EndNow); without a watch
// (test programs) it returns and the caller ends the process itself.
void EndThroughQuitWatch(int exitCode);

}  // namespace engine
