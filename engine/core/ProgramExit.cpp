#include "engine/core/ProgramExit.h"

#include <cstdlib>
#include <utility>

#include "platform/fileio/FileIo.h"

namespace engine {
namespace {
std::function<void(int)>& ExitHandler() {
  static std::function<void(int)> handler;
  return handler;
}
}  // namespace

void ExitProgram(int code) {
  // The game's files still being written land before the program ends.
  ZdFinishWritesBehind();
  if (ExitHandler()) ExitHandler()(code);
  std::exit(code);
}

void SetExitHandler(std::function<void(int)> handler) { ExitHandler() = std::move(handler); }

}  // namespace engine
