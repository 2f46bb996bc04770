// Commands per second of the interpreter over a loop of ten million additions on a normal
// variable, compiled and uncompiled, against the same loop in Lua 5.4 run in this process.
// "ratio_to_lua" above 1 means the interpreter ran the additions faster than Lua.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventRun.h"
#include "tools/scripts/ScriptWriter.h"

#ifdef ZD_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

constexpr std::int32_t kAdditions = 10000000;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

PlainScreenStateValues g_screen;

void SetUpGame(bool compile) {
  DataServices& s = GetDataServices();
  s.reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  GetBasicData().ApplyDefaults();
  Database& system = GetSystemDatabase();
  system = Database();
  system.kind = kSystemDb;
  system.types.assign(24, InitDatabaseType());
  system.types[14].records.resize(100);
  SetRunningScreenState(&g_screen);
  using namespace script;
  const std::int32_t loaded = script::LoadCommonEvents({MakeCommonEvent({CountedLoop(2000001), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1),
                                             LoopEnd()})});
  if (loaded != 1) std::fprintf(stderr, "the loop script did not load\n");
  GetVariableStore().Init();
  GetVariableStore().Reset(1);
  SetVariable(2000001, kAdditions);  // counts of a million and more are read from a variable
  if (compile) CompileCommonEvents();
  engine::World().sceneIndex = 1;
}

// Frames until the loop has ended (the per-frame command limit spreads it over frames).
void RunLoop() {
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  while (!context.Idle()) {
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }
}

double LuaSeconds() {
#ifdef ZD_HAVE_LUA
  static double best = [] {
    double fastest = 1e9;
    for (int run = 0; run < 3; ++run) {
      lua_State* lua = luaL_newstate();
      luaL_openlibs(lua);
      const char* chunk =
          "local v = {} for i = 0, 99 do v[i] = 0 end "
          "for i = 1, 10000000 do v[0] = v[0] + 1 end "
          "assert(v[0] == 10000000)";
      const auto start = std::chrono::steady_clock::now();
      if (luaL_dostring(lua, chunk) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
      fastest = std::min(fastest, Seconds(start));
      lua_close(lua);
    }
    return fastest;
  }();
  return best;
#else
  return 0.0;
#endif
}

void InterpreterLoop(benchmark::State& state, bool compile) {
  SetUpGame(compile);
  const double lua = LuaSeconds();
  double fastest = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RunLoop();
    fastest = std::min(fastest, Seconds(start));
    benchmark::DoNotOptimize(GetVariable(2000000));
    state.counters["additions"] = GetVariable(2000000);
    SetVariable(2000000, 0);
  }
  // Two commands per addition: the addition and the loop end.
  state.counters["commands_per_second"] =
      benchmark::Counter(2.0 * kAdditions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (lua > 0.0) state.counters["ratio_to_lua"] = lua / fastest;
}

void BM_CompiledLoop(benchmark::State& state) { InterpreterLoop(state, true); }
void BM_UncompiledLoop(benchmark::State& state) { InterpreterLoop(state, false); }

#ifdef ZD_HAVE_LUA
void BM_LuaLoop(benchmark::State& state) {
  for (auto _ : state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, "local v = {} for i = 0, 99 do v[i] = 0 end for i = 1, 10000000 do v[0] = v[0] + 1 end");
    lua_close(lua);
  }
  state.counters["additions_per_second"] =
      benchmark::Counter(static_cast<double>(kAdditions) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

BENCHMARK(BM_CompiledLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UncompiledLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
