// What the benchmarks of the event interpreter share: the calling thread's processor time (on a
// busy machine the time it waits for a processor is left out, from both sides of a ratio
// alike), and the game data an event needs to run without a game folder.
#pragma once

#include <time.h>

#include "engine/data/BasicData.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"

namespace zd_bench {

inline double ThreadCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double ThreadCpuSince(double from) { return ThreadCpuNow() - from; }

// The basic data's defaults, a System DB of 24 types whose type 14 sizes the normal variables
// (100), and a plain screen state as the running one.
inline void SetUpEventBenchData() {
  GetBasicData().ApplyDefaults();
  Database& system = GetSystemDatabase();
  system = Database();
  system.kind = kSystemDb;
  system.types.assign(24, InitDatabaseType());
  system.types[14].records.resize(100);
  static PlainScreenStateValues screen;
  SetRunningScreenState(&screen);
}

}  // namespace zd_bench
