/*
 * Finds the monitor nearest the mouse cursor and keeps its rectangle in the start-up state.
 * ChooseMonitorUnderCursor has EnumDisplayMonitors fill a list through CollectMonitorRect, and
 * stores the rectangle only when the list holds an equal one.
 */
#include "engine/core/MonitorChoice.h"

#include "engine/core/EngineGlobals.h"

namespace engine {

BOOL CollectMonitorRect(HMONITOR, HDC, RECT* monitorRect, LPARAM data) {
  auto* list = reinterpret_cast<MonitorRectList*>(data);
  // Monitors beyond the capacity are passed over, so the write stays inside rects.
  if (list && monitorRect && list->rects && list->count < list->capacity) {
    std::int32_t* entry = list->rects[list->count];
    entry[0] = monitorRect->left;
    entry[1] = monitorRect->top;
    entry[2] = monitorRect->right;
    entry[3] = monitorRect->bottom;
    ++list->count;
  }
  return 1;
}

void ChooseMonitorUnderCursor() {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  MONITORINFOEXW info{};
  // GetMonitorInfoW needs cbSize set to tell which structure it fills.
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info)) return;
  std::int32_t rects[32][4] = {};
  MonitorRectList list{rects, 0, 32};
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitorRect, reinterpret_cast<LPARAM>(&list));
  const RECT& r = info.rcMonitor;
  for (std::int32_t i = 0; i < list.count; ++i) {
    if (rects[i][0] == r.left && rects[i][1] == r.top && rects[i][2] == r.right && rects[i][3] == r.bottom) {
      std::int32_t* out = StartUpState().MonitorRect;
      out[0] = r.left;
      out[1] = r.top;
      out[2] = r.right;
      out[3] = r.bottom;
      return;
    }
  }
}

}  // namespace engine
