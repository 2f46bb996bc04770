// The monitor the start-up remembers for placing windows beside the game: the one under the
// mouse cursor, when no display number is configured.
#pragma once

#include <cstdint>

#include "platform/user32/User32.h"

namespace engine {

// The list record CollectMonitorRect fills: rectangles (left, top, right, bottom).
struct MonitorRectList {
  std::int32_t (*rects)[4] = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
};
// Monitor-enumeration callback; data is a MonitorRectList*. Always 1 (go on).
BOOL CollectMonitorRect(HMONITOR monitor, HDC dc, RECT* monitorRect, LPARAM data);

// `MonitorRect` of the start-up state becomes the rectangle of the monitor nearest to the
// cursor, when that rectangle is one of the (at most 32) monitors the system enumerates;
// otherwise it is left as it is.
void ChooseMonitorUnderCursor();

}  // namespace engine
