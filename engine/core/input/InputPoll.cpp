// PollInput: the per-frame reading of the devices into the InputState.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/input/InputState.h"
#include "engine/core/replay/ReplayStream.h"

namespace engine {
namespace {

// Values of the previous poll, kept beside the record: a new game does not reset them.
struct PollMemory {
  // Lets the dead zone be set on the first poll only; ResetPollMemory makes it happen again.
  bool firstPollDone = false;
  bool activeHistory[2] = {false, false};  // [0] the last poll, [1] the one before
  std::uint8_t directionHeld[4] = {};        // up, down, left, right
  std::uint8_t buttonHeld[4] = {};
  // Kept apart from buttonHeld because in a replay buttonHeld comes from the recorded byte while
  // these still follow the real devices.
  std::uint8_t liveButtonHeld[4] = {};
  std::uint8_t ctrl = 0, shift = 0, systemKey = 0, enter = 0, windowsKey = 0, escape = 0;
  std::uint8_t functionHeld[13] = {};
  std::int32_t direction8 = 0;
  // Polls for which the same direction has been held, 0 on the poll where it begins.
  std::int32_t directionHoldCount = 0;
};

PollMemory& Memory() {
  static PollMemory memory;
  return memory;
}

// A configured keyboard KeyCode (key number + 100) that is down in the effective key table.
bool ConfiguredKeyDown(const InputState& s, std::int32_t code) {
  // The limits keep the index inside the 256-entry table: code 100 reads entry 0, code 355 entry
  // 255, and other codes count as not down.
  return code >= 100 && code <= 355 && s.keys[code - 100] != 0;
}

// 1 only on the poll where something goes from up to down, so a held key gives a single press.
std::uint8_t Edge(std::uint8_t now, std::uint8_t before) { return now && !before ? 1 : 0; }

// Both ends belong to the range, so the table's unused ranges of -1 to -1 match the value -1 and
// nothing else.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// With a delay of 20 and an interval of 5 the pulses fall on counts 20, 25, 30 and so on. The
// interval must be at least 1 for the remainder, which ApplyKeyRepeat ensures.
bool RepeatPulse(std::int32_t count, std::int32_t delay, std::int32_t interval) {
  return count == delay || (count > delay && (count - delay) % interval == 0);
}

void ReadPad(InputState& s, bool active, bool& xinputAnswered) {
  InputDevices& d = Devices();
  s.padBits = 0;
  xinputAnswered = false;
  if (active && s.padEnabled) {
    s.padBits = d.GetJoypadInputBits();
    d.GetJoypadRawState(s.padRaw);
    xinputAnswered = d.GetXInputState(s.padXInput) == 0;
    if (xinputAnswered) {
      // Triggers pressed to 10 or more of 255 also count as pad buttons, on bits 14 and 15, so
      // they can match the configured masks; ReadLiveButtons takes bit 14 as the fourth button.
      if (s.padXInput.LeftTrigger >= 10) s.padBits |= 0x4000;
      if (s.padXInput.RightTrigger >= 10) s.padBits |= 0x8000;
    }
    d.GetJoypadRawState(s.padRaw);
    // ReadDirections ignores the hat until it has once been seen centred. Otherwise a hat value
    // that rests at 0 would be read as up held all the time.
    if (s.padRaw.POV[0] == -1) s.povTrusted = 1;
  } else {
    std::memset(&s.padRaw, 0, sizeof s.padRaw);
    // The zeroed record alone would say that the hat points up, so it is set to centred.
    s.padRaw.POV[0] = -1;
  }
}

void ReadKeys(InputState& s, bool active) {
  EngineServices& services = Services();
  LoopGlobals& loop = LoopState();
  // Has to come before the refill: s.keys still holds the last poll's table, with the simulated
  // keys already merged in.
  std::memcpy(s.previousKeys, s.keys, sizeof s.keys);
  if (!services.Window().IsMainWindowForeground()) {
    loop.InBackground = 1;
    loop.BackgroundSinceMs = services.Clock().GetTimeMilliseconds();
  }
  // rawKeys is filled even while the window is inactive and is never merged or masked;
  // ReadModifiers finds the Windows keys in it.
  Devices().GetAllKeyStates(s.rawKeys);
  if (active) {
    std::memcpy(s.keys, s.rawKeys, sizeof s.keys);
  } else {
    std::memset(s.keys, 0, sizeof s.keys);
  }
  if (active && loop.InBackground) {
    // The result is dropped on purpose: reading empties the wheel counter, so steps gathered in
    // the background do not scroll the game.
    Devices().GetMouseWheelSteps();
    loop.BackgroundTotalMs += ClockDiffMs(services.Clock().GetTimeMilliseconds(), loop.BackgroundSinceMs);
  }
  loop.InBackground = 0;
}

// Triggers end up on a scale of 0 to 1000, with -1 for no reading. Needs the padRaw and padXInput
// that ReadPad has just filled.
void ReadAnalog(InputState& s, bool active, bool xinputAnswered) {
  if (!active || !s.padEnabled) {
    s.leftStickX = s.leftStickY = s.rightStickX = s.rightStickY = 0;
    s.rawAxes[0] = 0;
    s.leftTrigger = s.rightTrigger = -1;
    return;
  }
  JoypadRawState fresh;
  Devices().GetJoypadRawState(fresh);
  s.leftStickX = fresh.X;
  s.leftStickY = fresh.Y;
  s.rightStickX = fresh.Rx;
  s.rightStickY = fresh.Ry;
  // Z comes first here, ahead of X and Y, so rawAxes does not follow the usual axis order.
  const std::int32_t axes[6] = {fresh.Z, fresh.X, fresh.Y, fresh.Rx, fresh.Ry, fresh.Rz};
  std::copy(std::begin(axes), std::end(axes), s.rawAxes);
  if (xinputAnswered) {
    // Scales 0 to 255 up to 0 to 1000 in whole numbers: 128 becomes 501 and 255 becomes 1000.
    s.leftTrigger = s.padXInput.LeftTrigger * 1000 / 255;
    s.rightTrigger = s.padXInput.RightTrigger * 1000 / 255;
    return;
  }
  s.leftTrigger = s.rightTrigger = -1;
  if (LiveInputSettings().directInputTriggers < 1) return;
  // Pad buttons 7 and 8 are the triggers of the pads that report them as buttons.
  const bool leftDown = (s.padRaw.Buttons[6] & 0x80) != 0;
  const bool rightDown = (s.padRaw.Buttons[7] & 0x80) != 0;
  const int kind = Devices().QueryJoypadKind();
  // These kinds give triggers only as buttons, so the value is either 0 or 1000, and the right
  // stick stays on Rx and Ry.
  if (kind >= 6 && kind <= 9) {
    s.leftTrigger = leftDown ? 1000 : 0;
    s.rightTrigger = rightDown ? 1000 : 0;
    return;
  }
  // For the remaining kinds Rx and Ry are read as the triggers, so the right stick is taken from Z
  // and Rz instead.
  s.rightStickX = fresh.Z;
  s.rightStickY = fresh.Rz;
  if (kind >= 3 && kind <= 5) {
    // Maps an axis of -1000 to 1000 onto 0 to 1000: -1000 gives 0, 0 gives 500.
    s.leftTrigger = (fresh.Rx + 1000) / 2;
    s.rightTrigger = (fresh.Ry + 1000) / 2;
  } else {
    // An axis value of exactly 0 is taken as fully pressed, so a trigger whose button is down
    // never reads as released.
    s.leftTrigger = fresh.Rx != 0 ? fresh.Rx : 1000;
    s.rightTrigger = fresh.Ry != 0 ? fresh.Ry : 1000;
  }
  // The button has the last word: an axis resting at 0 would come out as 500 or 1000 above, and is
  // forced to 0 while its button is up.
  if (!leftDown) s.leftTrigger = 0;
  if (!rightDown) s.rightTrigger = 0;
}

// The hat reduced to one of four directions: a diagonal takes the pure direction just added.
void ReducePov(InputState& s, bool active) {
  if (!active || !s.padEnabled) {
    s.povAngle = s.povLastAxis = s.povDirection = -1;
    s.padRaw.POV[0] = -1;
    return;
  }
  const int angle = s.padRaw.POV[0];
  s.povAngle = angle;
  // Centring leaves povDirection and povLastAxis at their old values, so povDirection alone does
  // not tell whether the hat is pushed; povAngle does.
  if (angle < 0) return;
  // Angles are in hundredths of a degree, clockwise from up, so multiples of 9000 are the pure
  // directions.
  if (angle % 9000 == 0) {
    s.povLastAxis = s.povDirection = angle;
    return;
  }
  int first = 0, second = 0, fallback = 0;
  switch (angle) {
    case 4500: first = 0; second = 9000; fallback = 0; break;
    case 13500: first = 9000; second = 18000; fallback = 18000; break;
    case 22500: first = 18000; second = 27000; fallback = 18000; break;
    case 31500: first = 27000; second = 0; fallback = 0; break;
    default: return;
  }
  // After up (0), the diagonal 4500 gives right (9000); after right it gives up. povLastAxis is
  // not changed by a diagonal, so the answer stays the same while it is held. If the last pure
  // direction was neither neighbour, the vertical one is taken.
  if (s.povLastAxis == first) {
    s.povDirection = second;
  } else if (s.povLastAxis == second) {
    s.povDirection = first;
  } else {
    s.povDirection = fallback;
  }
}

void MergeSimulatedKeys(InputState& s) {
  for (int k = 0; k < 256; ++k) {
    // keyEnabled holds back real keys only; a simulated key gets through regardless. This must
    // follow ReadKeys, which refills the table, and precede the steps that read directions,
    // modifiers and buttons from it.
    s.keys[k] = ((s.keys[k] && s.keyEnabled[k]) || s.virtualKeys[k]) ? 1 : 0;
  }
  const int arrows[4] = {key::Up, key::Down, key::Left, key::Right};
  // The order up, down, left, right is shared with kRules and the held array in ReadDirections.
  // Simulated arrows enter here because that step ignores plain keys while the window is inactive.
  for (int d = 0; d < 4; ++d) s.virtualDirections[d] = (s.virtualDirections[d] || s.virtualKeys[arrows[d]]) ? 1 : 0;
  s.virtualEnter = s.virtualKeys[key::Enter];
}

void ReadDirections(InputState& s, bool active) {
  const InputSettings& settings = LiveInputSettings();
  const double x = s.leftStickX;
  const double y = s.leftStickY;
  // Gives tenths of a degree, clockwise from right: right 0, down 900, left 1800, up 2700. For up
  // (x 0, y negative) atan2 is 0, which leaves 2700.
  int angle = 2700 - static_cast<int>(std::trunc(std::atan2(x, -y) / -3.1415926535 * 1800.0));
  angle = ((angle % 3600) + 3600) % 3600;
  const int magnitude = static_cast<int>(std::trunc(std::sqrt(x * x + y * y)));
  // The length test is needed because a stick at rest also yields an angle: 0, 0 comes out as 900,
  // which is down. An offset of 30, 40 has length 50 and counts; 30, 30 has 42 and does not.
  const bool stick = settings.stickDirections != 0 && magnitude >= 50;
  const int pov = s.padRaw.POV[0];
  // Without pov >= 0 a centred hat, -1, would match the unused ranges in the table.
  const bool hat = s.povTrusted && settings.povDirections != 0 && pov >= 0;

  struct Rule {
    int keyA, keyB;
    int sectorLow, sectorHigh, sectorLow2, sectorHigh2;
    int povLow, povHigh, povLow2, povHigh2;
  };
  // Each direction covers 135 degrees, so neighbours overlap by 45 and a diagonal holds both: 3150
  // lies in up and in right, 3400 only in right. Right on the stick and up on the hat need two
  // ranges because they cross the zero angle.
  static constexpr Rule kRules[4] = {
      {key::Up, key::Pad8, 2025, 3375, -1, -1, 0, 4500, 31500, 36000},
      {key::Down, key::Pad2, 225, 1575, -1, -1, 13500, 22500, -1, -1},
      {key::Left, key::Pad4, 1125, 2475, -1, -1, 22500, 31500, -1, -1},
      {key::Right, key::Pad6, 0, 675, 2925, 3599, 4500, 13500, -1, -1},
  };
  std::uint8_t* held[4] = {&s.upHeld, &s.downHeld, &s.leftHeld, &s.rightHeld};
  for (int d = 0; d < 4; ++d) {
    const Rule& r = kRules[d];
    const bool inSector = InRange(angle, r.sectorLow, r.sectorHigh) || InRange(angle, r.sectorLow2, r.sectorHigh2);
    const bool keyDown = s.keys[r.keyA] || s.keys[r.keyB];
    const bool inPov = InRange(pov, r.povLow, r.povHigh) || InRange(pov, r.povLow2, r.povHigh2);
    // Only the stick and the keys obey readEnabled. The hat needs no test of active, since its
    // angle is already -1 then.
    const bool device = active && s.readEnabled[kReadUp + d] && ((stick && inSector) || keyDown);
    *held[d] = (s.virtualDirections[d] || device || (hat && inPov)) ? 1 : 0;
  }
}

void ReadMouse(InputState& s, bool active) {
  EngineServices& services = Services();
  const StartUpGlobals& g = StartUpState();
  PollMemory& m = Memory();
  std::memset(s.mouseHeld, 0, sizeof s.mouseHeld);
  std::memset(s.mousePressed, 0, sizeof s.mousePressed);
  const bool readMouse = active && s.mouseEnabled;
  // Starts from the last known position, so that the inside test has a point to judge when neither
  // the device nor a simulation supplies one.
  int x = s.mouseRawX, y = s.mouseRawY;
  bool haveX = false, haveY = false;
  if (readMouse) {
    Devices().GetMousePosition(x, y);
    haveX = haveY = true;
  }
  // Each simulated coordinate replaces the device's on its own, so one axis can be simulated while
  // the other follows the real mouse.
  if (s.virtualMouseX != kNoVirtualMouse) {
    x = s.virtualMouseX;
    haveX = true;
  }
  if (s.virtualMouseY != kNoVirtualMouse) {
    y = s.virtualMouseY;
    haveY = true;
  }
  const bool inside = x >= 0 && x <= g.ScreenWidth && y >= 0 && y <= g.ScreenHeight;
  const int buttons = readMouse ? Devices().GetMouseButtons() : 0;
  // Mouse slots left, right, middle; the simulated buttons come as left, middle, right.
  const int bits[3] = {1, 2, 4};
  const int virtualSlot[3] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) {
    // A press counts only with the pointer on the screen, but a button already held stays held
    // outside it, so a drag can leave the window without being broken off.
    const bool device = readMouse && (buttons & bits[i]) && (inside || s.mouseHeldLast[i]);
    s.mouseHeld[i] = (s.virtualMouseButtons[virtualSlot[i]] || device) ? 1 : 0;
    s.mousePressed[i] = Edge(s.mouseHeld[i], s.mouseHeldLast[i]);
  }
  std::memcpy(s.mouseHeldLast, s.mouseHeld, sizeof s.mouseHeld);

  if (s.virtualWheelSet) {
    s.wheelSteps = s.virtualWheelSteps;
  } else if (readMouse) {
    const int steps = Devices().GetMouseWheelSteps();
    // The steps are always fetched, which empties the counter, but count only if the two polls
    // before were active too; wheel movement from around the switch to the window is thrown away.
    s.wheelSteps = m.activeHistory[0] && m.activeHistory[1] ? steps : 0;
  }

  if (haveX) s.mouseRawX = x;
  if (haveY) s.mouseRawY = y;
  // While the game hides the cursor it is still shown for an inactive window or from two pixels
  // above the client area, and hidden again from 0 on. At -1 nothing changes, which keeps it from
  // flickering at the edge.
  if (World().mouseCursorVisible == 0) {
    if (!active) {
      services.Window().SetMouseCursorVisible(1);
    } else if (s.mouseRawY <= -2) {
      if (Devices().GetMouseCursorVisibleFlag() == 0) services.Window().SetMouseCursorVisible(1);
    } else if (s.mouseRawY >= 0) {
      if (Devices().GetMouseCursorVisibleFlag() != 0) services.Window().SetMouseCursorVisible(0);
    }
  }

  const int scale = g.ScreenScale;
  // Clamps first, then divides: at scale 2 and a width of 640, 700 becomes 640 and then 320. The
  // max keeps the upper bound from falling below the lower one, which std::clamp does not allow.
  auto toGame = [scale](int v, int limit) {
    v = std::clamp(v, 0, std::max(0, limit));
    return scale >= 2 ? v / scale : v;
  };
  if (haveX) s.mouseX = toGame(x, g.ScreenWidth);
  if (haveY) s.mouseY = toGame(y, g.ScreenHeight);
  s.mouseMoveX = s.mouseX - s.mousePrevX;
  s.mouseMoveY = s.mouseY - s.mousePrevY;
  s.mousePrevX = s.mouseX;
  s.mousePrevY = s.mouseY;
}

void ReadModifiers(InputState& s, bool active) {
  PollMemory& m = Memory();
  if (active) {
    s.ctrlHeld = (s.keys[key::LeftCtrl] || s.keys[key::RightCtrl]) ? 1 : 0;
    s.shiftHeld = (s.keys[key::LeftShift] || s.keys[key::RightShift]) ? 1 : 0;
    s.systemKeyHeld = (s.keys[key::PrintScreen] || s.keys[key::ScrollLock] || s.keys[key::Pause]) ? 1 : 0;
    s.altHeld = (s.keys[key::LeftAlt] || s.keys[key::RightAlt]) ? 1 : 0;
  } else {
    s.ctrlHeld = s.shiftHeld = s.systemKeyHeld = s.altHeld = 0;
  }
  s.ctrlPressed = Edge(s.ctrlHeld, m.ctrl);
  s.shiftPressed = Edge(s.shiftHeld, m.shift);
  s.systemKeyPressed = Edge(s.systemKeyHeld, m.systemKey);
  // Needs no test of active: for an inactive window the table holds only simulated keys, so a
  // simulated Enter still works.
  s.enterHeld = s.keys[key::Enter] ? 1 : 0;
  s.enterPressed = Edge(s.enterHeld, m.enter);
  // Read from rawKeys because pressing a Windows key tends to take the focus away, and s.keys is
  // empty for an inactive window.
  s.windowsKeyHeld = (s.rawKeys[key::LeftWindows] || s.rawKeys[key::RightWindows]) ? 1 : 0;
  s.windowsKeyPressed = Edge(s.windowsKeyHeld, m.windowsKey);
}

// In playback the simulated buttons and readEnabled are left out and the key lists differ
// slightly. The result goes only into the live fields; the buttons the game follows then come from
// the replay byte.
void ReadLiveButtons(InputState& s, bool active, bool playback) {
  const KeyConfigWords& keys = LiveKeyConfig();
  const std::uint8_t* k = s.keys;
  // A mask may hold several bits, and one of them is enough.
  auto pad = [&](int slot) { return (s.padBits & keys.padMasks[slot]) != 0; };
  auto configured = [&](int slot) { return ConfiguredKeyDown(s, keys.keyboardKeys[slot]); };
  bool confirm, cancel, sub, fourth;
  if (playback) {
    confirm = pad(kConfirm) || configured(kConfirm) || k[key::Enter] || k[key::Space];
    cancel = pad(kCancel) || configured(kCancel) || k[key::Pad0] || k[key::Insert] || k[key::Kanji] ||
             k[key::Escape] || k[key::Backspace];
    sub = pad(kSub) || k[key::LeftShift] || k[key::RightShift] || configured(kSub);
    fourth = false;
  } else {
    confirm = s.virtualButtons[kConfirm] ||
              (s.readEnabled[kReadConfirm] && (pad(kConfirm) || configured(kConfirm) || k[key::Enter] ||
                                               k[key::Space] || k[key::PadEnter]));
    cancel = s.virtualButtons[kCancel] ||
             (s.readEnabled[kReadCancel] && (pad(kCancel) || configured(kCancel) || k[key::Pad0] ||
                                             k[key::Insert] || k[key::Escape] || k[key::Backspace]));
    sub = s.virtualButtons[kSub] ||
          (s.readEnabled[kReadSub] && (pad(kSub) || k[key::LeftShift] || k[key::RightShift] || configured(kSub)));
    // Bit 14 is set by the pad's own button or by ReadPad for the left trigger; readEnabled has no
    // say here.
    fourth = active && (s.padBits & 0x4000) != 0;
  }
  const bool held[4] = {confirm, cancel, sub, fourth};
  for (int i = 0; i < 4; ++i) {
    s.liveButtonHeld[i] = held[i] ? 1 : 0;
    s.liveButtonPressed[i] = Edge(s.liveButtonHeld[i], Memory().liveButtonHeld[i]);
  }
}

// One poll's directions and buttons in a byte: right with confirm is 8 + 16 = 24. ApplyReplayByte
// unpacks the same layout, so both must change together, and recordings made with another order
// would play back wrongly.
std::uint8_t InputByte(const InputState& s) {
  return static_cast<std::uint8_t>(s.upHeld | (s.downHeld << 1) | (s.leftHeld << 2) | (s.rightHeld << 3) |
                                   (s.liveButtonHeld[0] << 4) | (s.liveButtonHeld[1] << 5) |
                                   (s.liveButtonHeld[2] << 6) | (s.liveButtonHeld[3] << 7));
}

void ApplyReplayByte(InputState& s, std::uint8_t b) {
  s.upHeld = b & 1;
  s.downHeld = (b >> 1) & 1;
  s.leftHeld = (b >> 2) & 1;
  s.rightHeld = (b >> 3) & 1;
  for (int i = 0; i < 4; ++i) s.buttonHeld[i] = (b >> (4 + i)) & 1;
}

// The last-pressed rule: of two opposite directions the one pressed last wins; the 4-way flag
// follows the newest direction and falls back to another held one on release.
void ResolveAxes(InputState& s) {
  const PollMemory& m = Memory();
  const std::uint8_t held[4] = {s.upHeld, s.downHeld, s.leftHeld, s.rightHeld};
  std::uint8_t* axis[4] = {&s.axisUp, &s.axisDown, &s.axisLeft, &s.axisRight};
  for (int d = 0; d < 4; ++d) {
    // Flipping the lowest bit pairs 0 with 1 (up, down) and 2 with 3 (left, right).
    const int opposite = d ^ 1;
    // With left held, pressing right sets right and clears left; releasing right brings left back.
    // If both begin on one poll the later index wins, so down beats up and right beats left.
    if (held[d] && !m.directionHeld[d]) {
      *axis[d] = 1;
      *axis[opposite] = 0;
    } else if (!held[d]) {
      *axis[d] = 0;
      if (held[opposite]) *axis[opposite] = 1;
    }
  }
  std::uint8_t* four[4] = {&s.fourWayUp, &s.fourWayDown, &s.fourWayLeft, &s.fourWayRight};
  // On release the opposite direction is tried first, then the other axis: for left that is right,
  // up, down.
  static constexpr int kFallback[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
  for (int d = 0; d < 4; ++d) {
    if (held[d] && !m.directionHeld[d]) {
      for (int o = 0; o < 4; ++o) *four[o] = o == d ? 1 : 0;
    } else if (!held[d]) {
      *four[d] = 0;
      bool otherSet = false;
      for (int o = 0; o < 4; ++o) otherSet = otherSet || (o != d && *four[o]);
      // A held direction takes over only when no other flag is set. With up held and then left,
      // left has the flag; letting go of left gives it back to up.
      if (!otherSet) {
        for (int o : kFallback[d]) {
          if (held[o]) {
            *four[o] = 1;
            break;
          }
        }
      }
    }
  }
}

// Directions are numbered as on the numeric keypad: 8 up, 2 down, 4 left, 6 right, the odd numbers
// 7, 9, 1, 3 for diagonals, 0 for none.
void DeriveDirections(InputState& s) {
  PollMemory& m = Memory();
  const int horizontal = s.axisLeft ? 4 : s.axisRight ? 6 : 0;
  if (s.axisUp) {
    s.direction8 = s.axisLeft ? 7 : s.axisRight ? 9 : 8;
  } else if (s.axisDown) {
    s.direction8 = s.axisLeft ? 1 : s.axisRight ? 3 : 2;
  } else {
    s.direction8 = horizontal;
  }
  s.direction4 = s.fourWayUp ? 8 : s.fourWayDown ? 2 : s.fourWayLeft ? 4 : s.fourWayRight ? 6 : 0;
  s.verticalDirection = s.axisUp ? 8 : s.axisDown ? 2 : 0;
  s.horizontalDirection = horizontal;

  s.upPressed = Edge(s.upHeld, m.directionHeld[0]);
  s.downPressed = Edge(s.downHeld, m.directionHeld[1]);
  s.leftPressed = Edge(s.leftHeld, m.directionHeld[2]);
  s.rightPressed = Edge(s.rightHeld, m.directionHeld[3]);
  // When several directions begin on the same poll, right goes before left, then down, then up.
  s.direction4Pressed = s.rightPressed ? 6 : s.leftPressed ? 4 : s.downPressed ? 2 : s.upPressed ? 8 : 0;
  // Moving from 9 to 8 reports 8; letting go reports 0, the same as no change.
  s.direction8Changed = s.direction8 != m.direction8 ? s.direction8 : 0;
  s.verticalPressed = (s.verticalDirection == 8 && s.upPressed) ? 8 : (s.verticalDirection == 2 && s.downPressed) ? 2 : 0;
  s.horizontalPressed =
      (s.horizontalDirection == 4 && s.leftPressed) ? 4 : (s.horizontalDirection == 6 && s.rightPressed) ? 6 : 0;
  // The repeat fields begin as the first press; ApplyKeyRepeat, which must run afterwards,
  // replaces them on its pulses.
  s.direction4Repeat = s.direction4Pressed;
  s.direction8Repeat = s.direction8Changed;
  s.verticalRepeat = s.verticalPressed;
  s.horizontalRepeat = s.horizontalPressed;
}

void ApplyKeyRepeat(InputState& s) {
  PollMemory& m = Memory();
  const InputSettings& settings = LiveInputSettings();
  // The settings are in the unit of FrameTicks and are turned into polls: a delay of 320 at 16
  // ticks is 20 polls. The lower limits of 1 prevent a division by zero here and in RepeatPulse.
  const int ticks = std::max(1, StartUpState().FrameTicks);
  const std::int32_t delay = std::max(1, settings.repeatDelay / ticks);
  const std::int32_t interval = std::max(1, settings.repeatInterval / ticks);
  // m.direction8 is still the previous poll's value, as Remember has not run yet.
  if (s.direction8 == 0 || s.direction8 != m.direction8) {
    m.directionHoldCount = 0;
  } else {
    ++m.directionHoldCount;
  }
  if (RepeatPulse(m.directionHoldCount, delay, interval)) {
    s.direction4Repeat = s.direction4;
    s.direction8Repeat = s.direction8;
    s.verticalRepeat = s.verticalDirection;
    s.horizontalRepeat = s.horizontalDirection;
  }
  // These counts begin at 1 on the first held poll while the direction count begins at 0, so with
  // a delay of 20 a button repeats on its 20th poll and a direction on its 21st.
  s.confirmRepeat = RepeatPulse(s.confirmHoldFrames, delay, interval) ? 1 : 0;
  s.cancelRepeat = RepeatPulse(s.cancelHoldFrames, delay, interval) ? 1 : 0;
}

void ReadFunctionKeys(InputState& s) {
  PollMemory& m = Memory();
  for (int n = 2; n <= 12; ++n) {
    // The array index is the number of the key. F2 to F10 have consecutive key numbers, F11 and
    // F12 lie apart from them.
    const int number = n <= 10 ? key::F2 + (n - 2) : n == 11 ? key::F11 : key::F12;
    s.functionHeld[n] = s.keys[number] ? 1 : 0;
    s.functionPressed[n] = Edge(s.functionHeld[n], m.functionHeld[n]);
  }
  s.f10Released = m.functionHeld[10] && !s.functionHeld[10] ? 1 : 0;
}

// What the next poll compares against.
void Remember(const InputState& s, bool active) {
  PollMemory& m = Memory();
  // The older entry is moved before the newer one is overwritten.
  m.activeHistory[1] = m.activeHistory[0];
  m.activeHistory[0] = active;
  m.directionHeld[0] = s.upHeld;
  m.directionHeld[1] = s.downHeld;
  m.directionHeld[2] = s.leftHeld;
  m.directionHeld[3] = s.rightHeld;
  std::memcpy(m.buttonHeld, s.buttonHeld, sizeof m.buttonHeld);
  std::memcpy(m.liveButtonHeld, s.liveButtonHeld, sizeof m.liveButtonHeld);
  m.ctrl = s.ctrlHeld;
  m.shift = s.shiftHeld;
  m.systemKey = s.systemKeyHeld;
  m.enter = s.enterHeld;
  m.windowsKey = s.windowsKeyHeld;
  m.escape = s.escapeHeld;
  std::memcpy(m.functionHeld, s.functionHeld, sizeof m.functionHeld);
  m.direction8 = s.direction8;
}

}  // namespace

// Afterwards a key that is still down counts as newly pressed. The last mouse buttons are kept in
// the InputState and are not affected.
void ResetPollMemory() { Memory() = PollMemory(); }

void PollInput() {
  EngineWorld& w = World();
  // Once a replay has ended the whole state stays as the last step left it.
  if (w.replayPlaying && w.replayEnded) return;
  InputState& s = GetInputState();
  PollMemory& m = Memory();

  s.upHeld = s.downHeld = s.leftHeld = s.rightHeld = 0;
  // Playback skips ReadModifiers and the Escape reading, so Ctrl, Shift and Escape remain 0 there.
  s.ctrlHeld = s.shiftHeld = 0;
  s.escapeHeld = 0;
  const bool active = Services().Window().IsAppActive();
  if (!m.firstPollDone) {
    m.firstPollDone = true;
    Devices().ChangeJoypadDeadZone(0.15);
  }

  bool xinputAnswered = false;
  // The order matters: ReadPad fills the pad records for ReadAnalog and ReducePov, and the key
  // merge needs the fresh table and must be done before the directions are read.
  ReadPad(s, active, xinputAnswered);
  ReadKeys(s, active);
  ReadAnalog(s, active, xinputAnswered);
  ReducePov(s, active);
  MergeSimulatedKeys(s);
  ReadDirections(s, active);

  if (!w.replayPlaying) {
    ReadMouse(s, active);
    ReadModifiers(s, active);
    ReadLiveButtons(s, active, false);
    s.escapeHeld = s.keys[key::Escape] ? 1 : 0;
    s.escapePressed = Edge(s.escapeHeld, m.escape);
    std::memcpy(s.buttonHeld, s.liveButtonHeld, sizeof s.buttonHeld);
    RecordReplayInput(InputByte(s));
  } else {
    // The mouse, modifier, Enter, Windows and Escape fields keep their values.
    ReadLiveButtons(s, active, true);
    // Overwrites the directions that ReadDirections took from the real devices, so the player's
    // keys do not disturb the replay.
    ApplyReplayByte(s, PlayReplayStep());
  }

  for (int i = 0; i < 4; ++i) s.buttonPressed[i] = Edge(s.buttonHeld[i], m.buttonHeld[i]);
  s.confirmHoldFrames = s.buttonHeld[kConfirm] ? s.confirmHoldFrames + 1 : 0;
  s.cancelHoldFrames = s.buttonHeld[kCancel] ? s.cancelHoldFrames + 1 : 0;

  // Each step builds on the one before: axis flags, then direction numbers, then repeats. Remember
  // has to follow them all, since they compare against the previous poll.
  ResolveAxes(s);
  DeriveDirections(s);
  ApplyKeyRepeat(s);
  ReadFunctionKeys(s);
  Remember(s, active);
  // Simulated input counts for one poll, and is cleared only here because the keys, directions,
  // mouse and buttons above still needed it.
  ClearVirtualInput();
}

}  // namespace engine
