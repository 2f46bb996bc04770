// Commands 123, 125 and 126: one input of the player stored as a number (at once, or waiting
// until the input gives a value), inputs pressed on the player's behalf for one poll, and
// inputs switched on and off.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/input/InputState.h"
#include "engine/core/input/KeyConfig.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommandServices.h"
#include "engine/event/commands/DataCommands.h"

using datacmd::Arg;

namespace {

// With this bit the command only starts a wait and stores nothing itself; RunKeyInputStep stores
// the value later.
constexpr std::int32_t kWait = 0x80;
constexpr std::int32_t kHasValue = 0x1000;

// Bits 8 to 11 carry the device. The value flag lies just above them and is masked off: 0x1281
// gives 0x12, then 2.
std::int32_t Device(std::int32_t option) { return (option >> 8) & 0xF; }

// Angle of a stick in tenths of a degree, 0 to the right and 900 downwards.
std::int32_t StickAngle(std::int32_t x, std::int32_t y) {
  // A centred stick is answered first, because atan2(0, 0) is 0 and would come out below as 2700,
  // the angle for up.
  if (x == 0 && y == 0) return 0;
  // With x and -y as arguments the angle counts from straight up, clockwise, between -1800 and
  // 1800. Adding 2700 moves the zero to the right and keeps the sum positive for the remainder: up
  // gives 0 and so 2700, left gives -900 and so 1800.
  const double angle = std::atan2(static_cast<double>(x), static_cast<double>(-y)) * 1800.0 / 3.14159265358979323846;
  return (2700 + static_cast<std::int32_t>(angle)) % 3600;
}

std::int32_t StickDistance(std::int32_t x, std::int32_t y) {
  // The factors become double before they are multiplied, so large axis values cannot overflow an
  // integer. The fraction is dropped: (300, 400) gives 500.
  return static_cast<std::int32_t>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

// Buttons are tried in the order left, right, middle, and the first one that is both asked for and
// down decides the result. A wait looks at new presses, an immediate read at held buttons.
// Position and wheel ignore that difference, so a wait on them ends at the first value other than
// 0.
std::int32_t MouseValue(const engine::InputState& s, std::int32_t option, bool waiting) {
  switch (option & 0xF) {
    case 0: {
      const std::uint8_t* buttons = waiting ? s.mousePressed : s.mouseHeld;
      if ((option & 0x10) && buttons[engine::kMouseLeft]) return 20;
      if ((option & 0x20) && buttons[engine::kMouseRight]) return 21;
      if ((option & 0x40) && buttons[engine::kMouseMiddle]) return 22;
      return 0;
    }
    case 1: return s.mouseX;
    case 2: return s.mouseY;
    case 3: return s.wheelSteps;
    default: return 0;
  }
}

std::int32_t AxisValue(const engine::InputState& s, std::int32_t sub) {
  switch (sub) {
    case 1: return s.leftStickY;
    case 2: return s.leftStickX;
    case 3: return StickAngle(s.leftStickX, s.leftStickY);
    case 4: return StickDistance(s.leftStickX, s.leftStickY);
    case 5: return s.rightStickY;
    case 6: return s.rightStickX;
    case 7: return StickAngle(s.rightStickX, s.rightStickY);
    case 8: return StickDistance(s.rightStickX, s.rightStickY);
    case 9: return s.leftTrigger;
    case 10: return s.rightTrigger;
    case 11: return s.rawAxes[0];
    case 12: return s.rawAxes[3];
    case 13: return s.rawAxes[4];
    case 14: return s.rawAxes[5];
    default: return 0;
  }
}

// Directions are answered as keypad digits: 8 up, 2 down, 4 left, 6 right. The angle runs
// clockwise from up in hundredths of a degree, and a negative one means the hat is at rest.
std::int32_t HatValue(const engine::InputState& s, std::int32_t sub) {
  const std::int32_t h = s.povAngle;
  if (h < 0) return 0;
  // The ranges share their end points so that a diagonal belongs to both of its directions: 4500
  // is up and right, and gives 8 for sub 3 and 6 for sub 6.
  const bool up = h <= 4500 || h >= 31500;
  const bool down = h >= 13500 && h <= 22500;
  const bool left = h >= 22500 && h <= 31500;
  const bool right = h >= 4500 && h <= 13500;
  switch (sub) {
    case 1:
      switch (s.povDirection) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
      }
    case 2: {
      static const std::int32_t kEight[] = {8, 9, 6, 3, 2, 1, 4, 7};
      // Only exact multiples of 4500 have an entry: 13500 / 4500 is 3, which gives 3, down and
      // right. The bound on the index keeps 36000 from reading past the eight entries.
      return (h % 4500 == 0 && h / 4500 < 8) ? kEight[h / 4500] : 0;
    }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : (up ? 8 : 0);
    case 8: return left ? 4 : (right ? 6 : 0);
    default: return 0;
  }
}

// A point that does not exist gives -1 and not 0, since 0 is a valid coordinate.
std::int32_t TouchValue(EventContext& context, const EventCommand& command, std::int32_t sub) {
  DataCommandServices& services = GetDataCommandServices();
  // The touch point number is the command's value argument; a command without one asks for
  // the first point.
  const std::int32_t n = command.args.size() >= 4 ? GetArgumentValue(context, command.args[3]) : 0;
  std::int32_t x = 0, y = 0, id = 0;
  if (n < 0 || n >= services.TouchPointCount() || !services.TouchPoint(n, x, y, id)) return -1;
  // A scale of zero or less is replaced by 1.0 before anything is divided by it.
  const double scale = services.WindowScale() > 0 ? services.WindowScale() : 1.0;
  switch (sub) {
    case 1: {
      const std::int32_t limit = static_cast<std::int32_t>(services.ScreenWidth() / scale);
      // The upper bound is raised to at least 0 because std::clamp requires that it is not below
      // the lower one.
      return std::clamp(static_cast<std::int32_t>(x / scale), 0, std::max(limit, 0));
    }
    case 2: {
      const std::int32_t limit = static_cast<std::int32_t>(services.ScreenHeight() / scale);
      return std::clamp(static_cast<std::int32_t>(y / scale), 0, std::max(limit, 0));
    }
    case 3: return std::abs(id);
    default: return -1;
  }
}

// Confirm (10), cancel (11) and sub (12) are tried in that order, each only when its option bit is
// set, and a direction is looked at only when none of them answered. An immediate read takes held
// keys; a wait takes new presses, and repeats where the service's setting is 1.
std::int32_t DecisionAndDirectionValue(const engine::InputState& s, std::int32_t option, bool waiting) {
  DataCommandServices& services = GetDataCommandServices();
  bool directionsAllowed = true;
  std::int32_t r = 0;
  if (option & 0x10) {
    const bool repeat = services.ConfirmRepeat() == 1;
    if (waiting ? (s.buttonPressed[engine::kConfirm] || (repeat && s.confirmRepeat))
                : s.buttonHeld[engine::kConfirm]) {
      r = 10;
    }
    // While a repeating confirm key is held, a wait takes no cancel repeats and no direction
    // repeats, so the confirm repeats are not mixed with those of another key. Immediate reads do
    // not look at this flag.
    if (s.buttonHeld[engine::kConfirm] && repeat) directionsAllowed = false;
  }
  if (r == 0 && (option & 0x20)) {
    const bool repeat = services.CancelRepeat() == 1;
    if (waiting ? (s.buttonPressed[engine::kCancel] || (repeat && s.cancelRepeat && directionsAllowed))
                : s.buttonHeld[engine::kCancel]) {
      r = 11;
    }
  }
  if (r == 0 && (option & 0x40)) {
    if (waiting ? s.buttonPressed[engine::kSub] : s.buttonHeld[engine::kSub]) r = 12;
  }
  if (r != 0) return r;
  const std::int32_t sub = option & 0xF;
  if (!waiting) {
    switch (sub) {
      case 1: return s.direction4;
      case 2: return s.direction8;
      case 3: return s.upHeld ? 8 : 0;
      case 4: return s.downHeld ? 2 : 0;
      case 5: return s.leftHeld ? 4 : 0;
      case 6: return s.rightHeld ? 6 : 0;
      case 7: return s.verticalDirection;
      case 8: return s.horizontalDirection;
      default: return 0;
    }
  }
  // Waiting: newly pressed single directions count even while the held confirm key repeats.
  const bool pulse = s.direction4Repeat != 0;
  switch (sub) {
    // A new press goes before a repeat, so the repeat value counts only while nothing was newly
    // pressed.
    case 1: return directionsAllowed ? (s.direction4Pressed ? s.direction4Pressed : s.direction4Repeat) : 0;
    case 2: return directionsAllowed ? (s.direction8Changed ? s.direction8Changed : s.direction8Repeat) : 0;
    // Single directions have no repeat value of their own here: the four-way repeat serves as the
    // pulse, and the held flag tells whether this direction takes part in it.
    case 3: return (s.upPressed || (directionsAllowed && pulse && s.upHeld)) ? 8 : 0;
    case 4: return (s.downPressed || (directionsAllowed && pulse && s.downHeld)) ? 2 : 0;
    case 5: return (s.leftPressed || (directionsAllowed && pulse && s.leftHeld)) ? 4 : 0;
    case 6: return (s.rightPressed || (directionsAllowed && pulse && s.rightHeld)) ? 6 : 0;
    case 7: return directionsAllowed ? (s.verticalPressed ? s.verticalPressed : s.verticalRepeat) : 0;
    case 8: return directionsAllowed ? (s.horizontalPressed ? s.horizontalPressed : s.horizontalRepeat) : 0;
    default: return 0;
  }
}

// One key-input step of the command at line.
void KeyInputStep(EventContext& context, const EventCommand& command) {
  // In these states the step is skipped whole: an immediate command leaves its variable as it was,
  // and a wait stays active for a later step.
  if (SaveLoadedFlag || engine::World().saveLoaded || GetEventTextInput().inputState == 1) return;
  const engine::InputState& s = engine::GetInputState();
  const std::int32_t option = Arg(command, 2);
  // Whether this is a wait is read from the context and not from the option bit, so the same step
  // serves the immediate command and the later looks of a wait.
  const bool waiting = context.keyWaitActive != 0;
  const std::int32_t wanted = context.keyWaitLimit;
  std::int32_t r = 0;
  switch (Device(option)) {
    case 0: r = DecisionAndDirectionValue(s, option, waiting); break;
    case 1: r = engine::ScanPressedKey(false, waiting, context.keyScanState, wanted); break;
    case 2: r = engine::ScanPressedPadButton(false, waiting, context.padScanState, wanted); break;
    case 3: r = MouseValue(s, option, waiting); break;
    case 4: r = AxisValue(s, option & 0xF); break;
    case 5: r = HatValue(s, option & 0xF); break;
    case 6: r = TouchValue(context, command, option & 0xF); break;
    default: break;
  }
  // An immediate read stores 0 too, meaning no input. A wait treats 0 as nothing yet: the variable
  // keeps its old value and the wait goes on until a step yields something else.
  if (!waiting) {
    SetVariableFromContext(context, Arg(command, 1), r);
  } else if (r != 0) {
    SetVariableFromContext(context, Arg(command, 1), r);
    context.keyWaitActive = 0;
  }
}

void Press(std::uint8_t* flags, std::int32_t index) { flags[index] = 1; }

// Key codes run from 100 to 355, one for each of 256 slots. Callers subtract 100 after clamping,
// so 400 becomes 355 and slot 255, and no code can index outside the tables.
std::int32_t ClampKeyCode(std::int32_t code) { return std::clamp(code, 100, 355); }

}  // namespace

bool RunKeyInputCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t option = Arg(command, 2);
  // The wanted key, pad button or touch point: only a command that carries the value has one.
  context.keyWaitLimit = ((option & kHasValue) && command.args.size() >= 4) ? GetArgumentValue(context, command.args[3]) : 0;
  // A waiting command only sets up the wait and returns; the input is first judged in
  // RunKeyInputStep.
  if (option & kWait) {
    context.keyWaitActive = 1;
    // A key or button already down when the wait starts is remembered, so the wait takes
    // only a new press.
    if (Device(option) == 1) engine::ScanPressedKey(true, false, context.keyScanState, 0);
    if (Device(option) == 2) engine::ScanPressedPadButton(true, false, context.padScanState, 0);
    return true;
  }
  KeyInputStep(context, command);
  return true;
}

// Continues a wait that RunKeyInputCommand began. The command is looked up anew through the
// context's line, and the wait is dropped when that line no longer holds a key-input command, so
// it cannot store into a variable named by some other command.
void RunKeyInputStep(EventContext& context) {
  if (!context.keyWaitActive || context.commandList == nullptr) return;
  // The context's line already points past the waiting command, which is therefore one line back.
  const std::int32_t line = context.line - 1;
  if (line < 0 || static_cast<std::size_t>(line) >= context.commandList->size()) {
    context.keyWaitActive = 0;
    return;
  }
  const EventCommand& command = (*context.commandList)[static_cast<std::size_t>(line)];
  if (command.code() != cmd::kKeyInput) {
    // The wait belongs to no key-input command any more.
    context.keyWaitActive = 0;
    return;
  }
  RunAtCommandPoint(context, line, [&] { KeyInputStep(context, command); });
}

// Sets the virtual input flags in the shared input state. Flags are only ever raised here, so
// several of these commands before one poll add up.
bool RunInputSimulationCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  engine::InputState& s = engine::GetInputState();
  const std::int32_t option = Arg(command, 1);
  s.virtualRequested = 1;
  // The top four bits choose the device. The cast to unsigned keeps a negative option from
  // shifting in sign bits: 0xF0000000 gives 15 and not -1.
  switch (static_cast<std::uint32_t>(option) >> 28) {
    case 0:
      if (option & 0x01) Press(s.virtualButtons, 0);
      if (option & 0x02) Press(s.virtualButtons, 1);
      if (option & 0x04) Press(s.virtualButtons, 2);
      // The bit order differs from the slot order: by the pairing in RunInputEnableCommand, 0x80
      // is up and 0x10, 0x20 and 0x40 are down, left and right, so slots 0 to 3 are up, down,
      // left, right.
      if (option & 0x80) Press(s.virtualDirections, 0);
      if (option & 0x10) Press(s.virtualDirections, 1);
      if (option & 0x20) Press(s.virtualDirections, 2);
      if (option & 0x40) Press(s.virtualDirections, 3);
      break;
    case 1:
      s.virtualKeys[ClampKeyCode(GetArgumentValue(context, Arg(command, 2))) - 100] = 1;
      break;
    case 2:
      // The virtual mouse buttons are kept in the order left, middle, right.
      if (option & 0x1) Press(s.virtualMouseButtons, 0);
      if (option & 0x2) Press(s.virtualMouseButtons, 2);
      if (option & 0x4) Press(s.virtualMouseButtons, 1);
      if (option & 0x8) {
        s.virtualMouseX = GetArgumentValue(context, Arg(command, 2));
        s.virtualMouseY = GetArgumentValue(context, Arg(command, 3));
      }
      if (option & 0x10) {
        s.virtualWheelSet = 1;
        s.virtualWheelSteps = GetArgumentValue(context, Arg(command, 2));
      }
      break;
    default:
      break;
  }
  return true;
}

bool RunInputEnableCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  engine::InputState& s = engine::GetInputState();
  const std::int32_t option = Arg(command, 1);
  switch (static_cast<std::uint32_t>(option) >> 28) {
    case 0: {
      // Two switches come from two bits. With neither set both are 1; 0x100 turns off only the
      // second, playerEnabled; 0x200 turns off both, since the mask 0x300 covers it too.
      const std::uint8_t first = (option & 0x200) ? 0 : 1;
      const std::uint8_t second = (option & 0x300) ? 0 : 1;
      struct Bit {
        std::int32_t bit;
        int slot;
      };
      static const Bit kBits[] = {{0x01, engine::kReadConfirm}, {0x02, engine::kReadCancel},
                                  {0x04, engine::kReadSub},     {0x80, engine::kReadUp},
                                  {0x10, engine::kReadDown},    {0x20, engine::kReadLeft},
                                  {0x40, engine::kReadRight}};
      for (const Bit& b : kBits) {
        // Keys whose bit is not set keep their present state, so one command can change a few
        // without touching the others.
        if (!(option & b.bit)) continue;
        s.readEnabled[b.slot] = first;
        s.playerEnabled[b.slot] = second;
      }
      break;
    }
    case 1: {
      const std::uint8_t on = (option & 0x100) ? 0 : 1;
      switch (option & 0xF) {
        case 0:
          // The argument is compared as it is written, before it is resolved, so only a literal -1
          // means every key; a variable that holds -1 is clamped to code 100.
          if (Arg(command, 2) == -1) {
            std::fill(std::begin(s.keyEnabled), std::end(s.keyEnabled), on);
          } else {
            s.keyEnabled[ClampKeyCode(GetArgumentValue(context, Arg(command, 2))) - 100] = on;
          }
          break;
        case 1: s.mouseEnabled = on; break;
        case 2: s.padEnabled = on; break;
        case 3:
          std::fill(std::begin(s.keyEnabled), std::end(s.keyEnabled), on);
          s.mouseEnabled = on;
          s.padEnabled = on;
          break;
        default: break;
      }
      break;
    }
    default:
      break;
  }
  return true;
}
