// The input layer as the library's start, end, message pump and window reach it: devices,
// pads, the keyboard state, mouse clicks and touch frames. A fresh table answers as a library
// without input (devices open without error, no pads, nothing noted); ConnectInputParts joins
// the real layer.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

namespace ZeDod {

// One touch point and one frame of them, in draw-screen pixels.
struct TouchPoint {
  DWORD Device;
  DWORD Id;
  int X, Y;
};
struct TouchFrame {
  std::int64_t Time;
  int PointCount;
  TouchPoint Points[16];
};

struct InputParts {
  int (*OpenInputDevices)() = [] { return 0; };
  int (*CloseInputDevices)() = [] { return 0; };
  int (*IsInputOpen)() = [] { return 0; };
  int (*ReacquireInputDevices)() = [] { return 0; };
  int (*ApplyJoypadVibration)() = [] { return 0; };
  int (*SetupJoypads)() = [] { return 0; };
  int (*UpdateKeyboardState)(int processMessages) = [](int) { return 0; };
  int (*UpdateJoypadVibrationTimers)() = [] { return 0; };
  int (*AppendMouseClick)(int button, int x, int y) = [](int, int, int) { return 0; };
  int (*AppendMouseButtonEvent)(int button, int x, int y, int kind) = [](int, int, int, int) { return 0; };
  int (*OnTouchFrame)(const TouchFrame* frame) = [](const TouchFrame*) { return 0; };
  void (*SetInputMessageFlag)(int which, int value) = [](int, int) {};  // which 0: 0x46F, 1: 0x470
};

void ConnectInputParts(InputParts& parts);

}  // namespace ZeDod
