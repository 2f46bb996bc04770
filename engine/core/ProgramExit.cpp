#include "engine/core/ProgramExit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/core/QuitWatch.h"
#include "platform/base/ExitSteps.h"
#include "platform/base/LibraryLoads.h"
#include "platform/fileio/FileIo.h"

namespace engine {
namespace {
std::function<void(int)>& ExitHandler() {
  // Never destroyed: the quit watch may end the process while static destructors run.
  static auto* handler = new std::function<void(int)>;
  return *handler;
}
}  // namespace

void ExitProgram(int code) {
  // Whatever Game.ini the end writes has been written by now (Shutdown's, the restart's); an
  // end straight from here writes none.
  NoteOrderlyEndBegun(code);
  NoteOrderlyEndDoneWithGameIni();
  // The game's files still being written land before the program ends.
  ZdFinishWritesBehind();
  if (ExitHandler()) ExitHandler()(code);
  // No exit while another thread is inside the dynamic loader (LibraryLoads.h).
  ZdWaitForLibraryLoads();
  std::exit(code);
}

void ExitProgramAtOnce(int code) {
  // Every write handed over so far lands (those the main thread hands over meanwhile need
  // not), and the syncs of replaced files are done.
  ZdRunExitSteps();
  if (ExitHandler()) ExitHandler()(code);
  std::fflush(nullptr);
  std::_Exit(code);
}

void SetExitHandler(std::function<void(int)> handler) { ExitHandler() = std::move(handler); }

}  // namespace engine
