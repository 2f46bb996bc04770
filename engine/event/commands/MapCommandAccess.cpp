/*
 * Keeps the two objects through which event commands reach the map and the outside services, and
 * gives the base services their screen and memory answers. Both pointers start at a built-in base
 * object and return to it when null is set, so the getters can hand out a reference without a
 * check. The pointers do not own what is plugged in, so it must stay alive until replaced.
 */
#include "engine/event/commands/MapCommandAccess.h"

#include "engine/core/EngineGlobals.h"
#include "platform/process/ProcessMemory.h"

namespace {

MapCommandAccess g_noMap;
MapCommandAccess* g_map = &g_noMap;
MapCommandServices g_baseServices;
MapCommandServices* g_services = &g_baseServices;

}  // namespace

void SetMapCommandAccess(MapCommandAccess* access) { g_map = access ? access : &g_noMap; }
MapCommandAccess& GetMapCommandAccess() { return *g_map; }

std::int32_t MapCommandServices::ScreenWidth() { return engine::StartUpState().ScreenWidth; }
std::int32_t MapCommandServices::ScreenHeight() { return engine::StartUpState().ScreenHeight; }

std::int64_t MapCommandServices::WorkingSetBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return static_cast<std::int64_t>(counters.WorkingSetSize);
}

std::int64_t MapCommandServices::PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in before the call.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<std::int64_t>(status.ullTotalPhys);
}

void SetMapCommandServices(MapCommandServices* services) {
  g_services = services ? services : &g_baseServices;
}
MapCommandServices& GetMapCommandServices() { return *g_services; }
