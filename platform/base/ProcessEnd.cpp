/*
 * Ends the process through the installed callback, or directly when there is none.
 */
#include "platform/base/ProcessEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/base/ExitSteps.h"

namespace {

std::atomic<ZdProgramEnd> gProgramEnd{nullptr};

}  // namespace

void ZdSetProgramEnd(ZdProgramEnd end) { gProgramEnd.store(end); }

void ZdEndProcess(int code) {
  if (const ZdProgramEnd end = gProgramEnd.load()) end(code);
  ZdRunExitSteps();
  // _Exit does not flush stdio buffers, so they are written out here.
  std::fflush(nullptr);
  std::_Exit(code);
}
