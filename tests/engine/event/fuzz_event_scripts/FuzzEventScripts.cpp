// Any bytes as a script: commands of the interpreter with arbitrary indents and operands,
// badly nested branches and loops, run uncompiled as a map event and compiled as a common
// event. Every run must end its frames without touching memory it does not own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "tests/engine/data/FuzzGameData.h"

namespace {

// The corpus picks codes by their place here: new codes go at the end.
constexpr std::int32_t kCodes[] = {
    cmd::kMessage, cmd::kChoice, cmd::kNumberBranch, cmd::kStringBranch, cmd::kVariableOperation,
    cmd::kLoop, cmd::kBreak, cmd::kContinue, cmd::kCountedLoop, cmd::kWait, cmd::kCall,
    cmd::kReserveCall, cmd::kLabel, cmd::kJumpToLabel, cmd::kCase, cmd::kOtherCase, cmd::kElseCase,
    cmd::kOtherElseCase, cmd::kLoopEnd, cmd::kBranchEnd, cmd::kEndOfPass, cmd::kComment,
    cmd::kDatabase, cmd::kCommentJump, cmd::kEndlessLoopEnd, cmd::FastOperation(1, 0)};

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int32_t Value() {
    // Small numbers, variable IDs and extremes, chosen by a selector byte.
    const std::uint8_t kind = Byte();
    const std::int32_t low = Byte();
    switch (kind % 8) {
      case 0: return low;
      case 1: return 2000000 + low % 30;
      case 2: return 1600000 + low % 12;
      case 3: return 500000 + low % 4;
      case 4: return -static_cast<std::int32_t>(low);
      case 5: return kind & 1 ? INT32_MIN : INT32_MAX;
      case 6: return 3000000 + low % 5;
      default: return static_cast<std::int32_t>(static_cast<std::uint32_t>((low << 8) | Byte()) * 65537u);
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  zd_fuzz::SetUpFuzzGameData(30);
}

EventCommandList ReadScript(Bytes& bytes) {
  EventCommandList list;
  while (!bytes.Empty() && list.size() < 200) {
    EventCommand command;
    command.args = {kCodes[bytes.Byte() % (sizeof(kCodes) / sizeof(kCodes[0]))]};
    command.indent = static_cast<std::int8_t>(bytes.Byte() % 6);
    const std::uint8_t count = bytes.Byte() % 8;
    for (std::uint8_t i = 0; i < count; ++i) command.args.push_back(bytes.Value());
    if (bytes.Byte() & 1) command.stringArgs = {"L\\v[1]", "x"};
    list.push_back(command);
  }
  EventCommand end;
  end.args = {-1};
  list.push_back(end);
  return list;
}

void RunFrames(EventContext& context) {
  for (int frame = 0; frame < 4 && !context.Idle(); ++frame) {
    engine::World().commandsThisFrame = kCommandLimit - 3000;
    RunEventContext(context);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetUpOnce();
  Bytes bytes(data, size);
  const EventCommandList script = ReadScript(bytes);
  CommonEvents().Resize(4);
  for (std::size_t i = 0; i < 4; ++i) CommonEvents()[i].commands = script;
  GetVariableStore().Init();
  GetVariableStore().Reset(4);
  engine::World().sceneIndex = 1;
  GetEventSystemState() = EventSystemState();

  EventContext mapEvent;
  EventCommandList own = script;
  StartEventContext(mapEvent, &own, -1, -1);
  RunFrames(mapEvent);

  CompileCommonEvents();
  EventContext common;
  StartEventContext(common, &CommonEvents()[1].commands, -1, 1);
  RunFrames(common);
  CommonEvents().Clear();
  return 0;
}
