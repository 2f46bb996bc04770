// Every text operation of the string command over any text: the first byte chooses the
// operation, the rest splits at its first zero byte into the destination's text and the
// source text (internal codes with any length byte, bytes that begin no character). Each
// run must end, within the texts, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/DataServices.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/DataCommands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static PlainScreenStateValues screen;
  static bool ready = [] {
    GetDataServices().reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
    SetRunningScreenState(&screen);
    GetVariableStore().Init();
    GetVariableStore().Reset(0);
    engine::World().sceneIndex = 1;
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  static const std::int32_t kOperations[] = {0x000, 0x100, 0x200, 0x300, 0x400, 0x800,
                                             0x900, 0xA00, 0xB00, 0x40000, 0x40100, 0xF00};
  const std::int32_t operation = kOperations[data[0] % (sizeof(kOperations) / sizeof(kOperations[0]))];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  SetStringVariable(3000000, nullptr, rest.substr(0, split));
  SetStringVariable(3000001, nullptr, split == std::string::npos ? std::string() : rest.substr(split + 1));
  EventCommand command;
  command.args = {122, 3000000, operation | 1, 3000001};
  command.stringArgs = {"", "r"};
  EventContext context;
  context.currentCommand = &command;
  RunStringCommand(context);
  return 0;
}
