#include "engine/core/ProgramExit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "engine/core/GameIni.h"
#include "engine/core/QuitWatch.h"
#include "platform/base/ExitSteps.h"
#include "platform/base/LibraryLoads.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/WholeFile.h"

namespace engine {
namespace {
std::function<void(int)>& ExitHandler() {
  // Never destroyed: the quit watch may end the process while static destructors run.
  static auto* handler = new std::function<void(int)>;
  return *handler;
}

enum class EndWay { kOrderly, kAtOnce };

// Every end passes here.
[[noreturn]] void EndProcess(const QuitWatchEnd& end, EndWay way) {
  // A durable end holds Game.ini's lock until the process has ended: the main thread writes it
  // no more, and another durable end waits here for this one.
  std::unique_lock gameIni(GameIniWriteLock(), std::defer_lock);
  if (way == EndWay::kAtOnce) {
    gameIni.lock();
    if (end.writeGameIni) static_cast<void>(ZdWriteWholeFile(end.gameIniPath, end.gameIniBytes));
    // Every write handed over so far lands (those the main thread hands over meanwhile need
    // not), the syncs of replaced files are done, and the temporaries still written go.
    ZdRunExitSteps();
  } else {
    // The game's files still being written land before the program ends.
    ZdFinishWritesBehind();
  }
  if (ExitHandler()) ExitHandler()(end.exitCode);
  if (way == EndWay::kAtOnce) {
    std::fflush(nullptr);
    std::_Exit(end.exitCode);
  }
  // The syncs, and temporaries left open (none after an orderly end, unless a handle was never
  // closed).
  ZdRunExitSteps();
  // No exit while another thread is inside the dynamic loader (LibraryLoads.h).
  ZdWaitForLibraryLoads();
  std::exit(end.exitCode);
}

}  // namespace

void ExitProgram(int code) {
  // Whatever Game.ini the end writes has been written by now (Shutdown's, the restart's); an
  // end straight from here writes none.
  NoteOrderlyEndBegun(code);
  NoteOrderlyEndDoneWithGameIni();
  QuitWatchEnd end;
  end.exitCode = code;
  EndProcess(end, EndWay::kOrderly);
}

void ExitProgramAtOnce(int code) {
  // The player's watch knows Game.ini's end state and whether an orderly end is under way.
  EndThroughQuitWatch(code);
  QuitWatchEnd end;
  end.exitCode = code;
  EndProcess(end, EndWay::kAtOnce);
}

void EndProgramAtOnce(const QuitWatchEnd& end) { EndProcess(end, EndWay::kAtOnce); }

void SetExitHandler(std::function<void(int)> handler) { ExitHandler() = std::move(handler); }

}  // namespace engine
