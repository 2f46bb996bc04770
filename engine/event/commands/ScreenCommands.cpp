#include "engine/event/commands/ScreenCommands.h"

#include "engine/event/EventCommandCodes.h"
#include "engine/event/EventCommandTable.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/EffectCommand.h"
#include "engine/event/commands/PictureCommand.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/SystemState.h"

namespace {

constexpr std::int32_t kFlashBit = 0x1000000;
constexpr std::int32_t kTransitionFlagBit = 0x10000;

// A component 0..200 (100 neutral) as a tone channel -255..255, truncating toward zero.
int ToneChannel(std::int32_t component) { return (component - 100) * 255 / 100; }

}  // namespace

void RegisterScreenCommands() {
  SetEventCommandHandler(cmd::kToneOrFlash, RunScreenToneCommand);
  SetEventCommandHandler(cmd::kTransitionSetUp, RunTransitionSetupCommand);
  SetEventCommandHandler(cmd::kScreenCapture, RunScreenCaptureCommand);
  SetEventCommandHandler(cmd::kTransition, RunTransitionCommand);
  SetEventCommandHandler(cmd::kPicture, RunPictureCommand);
  SetEventCommandHandler(cmd::kEffect, RunEffectCommand);
}

bool RunScreenToneCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  // args[0] is the code; argument n is args[n].
  const std::int32_t packed = datacmd::Arg(command, 1);
  const int frames = GetArgumentValue(context, datacmd::Arg(command, 2));
  std::int32_t red = packed & 0xFF, green = (packed >> 8) & 0xFF, blue = (packed >> 16) & 0xFF;
  if (command.args.size() >= 4) {
    red = GetArgumentValue(context, datacmd::Arg(command, 3));
    green = GetArgumentValue(context, datacmd::Arg(command, 4));
    blue = GetArgumentValue(context, datacmd::Arg(command, 5));
  }
  engine::ScreenState& screen = engine::TheScreenState();
  if (packed & kFlashBit) {
    screen.StartFlash(255 + ToneChannel(red), 255 + ToneChannel(green), 255 + ToneChannel(blue), frames);
  } else {
    screen.StartToneChange(ToneChannel(red), ToneChannel(green), ToneChannel(blue), frames);
  }
  return true;
}

bool RunTransitionSetupCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t image = datacmd::Arg(command, 1);
  const std::int32_t packed = datacmd::Arg(command, 2);
  std::int32_t time = packed & 0xFFFF;
  if (command.args.size() >= 4) time = GetArgumentValue(context, datacmd::Arg(command, 3));
  const std::int32_t flag = (packed & kTransitionFlagBit) ? 1 : 0;
  engine::ScreenState& screen = engine::TheScreenState();
  // The screen state keeps the choice so that a load applies it again.
  screen.applyWords = {image, time};
  screen.applyByte = static_cast<std::uint8_t>(flag);
  engine::TheSystemState().SetTransitionImage(image, time, flag);
  return true;
}

// The transition that this context's own transfer holds runs until the context ends: waiting
// for it here would never end. Its captured screen stays as it is, and it plays once the
// context's run is over, so the command has nothing left to do.
namespace {
bool OwnHeldTransitionRuns(const EventContext& context) {
  return TransitionHeldBy(context) && GetEventSystemState().transitionRunning != 0;
}
}  // namespace

bool RunScreenCaptureCommand(EventContext& context) {
  if (OwnHeldTransitionRuns(context)) return true;
  return engine::TheSystemState().CaptureForTransition();
}

bool RunTransitionCommand(EventContext& context) {
  if (OwnHeldTransitionRuns(context)) return true;
  return engine::TheSystemState().RunTransition();
}
