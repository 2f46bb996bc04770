// Commands per second of the interpreter over a loop of ten million additions on a normal
// variable, compiled and uncompiled, against the same loop in Lua 5.4 run in this process and
// in LuaJIT with its compiler switched off (its interpreter alone). "ratio_to_lua" and
// "ratio_to_luajit_interpreter" above 1 mean the interpreter ran the additions faster.
//
// LuaJIT exports the same C names as Lua 5.4, so it is loaded at run time into a scope of its
// own (deep binding: its calls among its own names stay inside it) instead of being linked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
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

#if defined(ZD_LUAJIT_LIBRARY) && !defined(__SANITIZE_ADDRESS__)
#define ZD_HAVE_LUAJIT 1
#include <dlfcn.h>
#endif

namespace {

constexpr std::int32_t kAdditions = 10000000;

// The loop of both references: a table of a hundred values, as the variables are.
constexpr const char* kLuaLoop =
    "local v = {} for i = 0, 99 do v[i] = 0 end "
    "for i = 1, 10000000 do v[0] = v[0] + 1 end "
    "assert(v[0] == 10000000)";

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
      const auto start = std::chrono::steady_clock::now();
      if (luaL_dostring(lua, kLuaLoop) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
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

#ifdef ZD_HAVE_LUAJIT
// LuaJIT's entry points, looked up by name in its library.
class LuaJit {
 public:
  LuaJit() {
    library_ = dlopen(ZD_LUAJIT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!library_) {
      std::fprintf(stderr, "luajit: %s\n", dlerror());
      return;
    }
    Find(newState_, "luaL_newstate");
    Find(openLibs_, "luaL_openlibs");
    Find(loadString_, "luaL_loadstring");
    Find(pcall_, "lua_pcall");
    Find(setMode_, "luaJIT_setmode");
    Find(close_, "lua_close");
    Find(toString_, "lua_tolstring");
  }
  ~LuaJit() {
    if (library_) dlclose(library_);
  }
  bool Ready() const { return newState_ && openLibs_ && loadString_ && pcall_ && setMode_ && close_ && toString_; }

  // Seconds of one run of the chunk with the compiler off; a negative value if it failed.
  double RunInterpreted(const char* chunk) {
    void* lua = newState_();
    openLibs_(lua);
    // Engine mode off: every function runs in the interpreter, nothing is compiled.
    constexpr int kModeEngine = 0;
    constexpr int kModeOff = 0x0000;
    setMode_(lua, 0, kModeEngine | kModeOff);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = loadString_(lua, chunk) == 0 && pcall_(lua, 0, -1, 0) == 0;
    const double seconds = Seconds(start);
    if (!ok) std::fprintf(stderr, "luajit: %s\n", toString_(lua, -1, nullptr));
    close_(lua);
    return ok ? seconds : -1.0;
  }

 private:
  template <typename F>
  void Find(F*& to, const char* name) {
    to = reinterpret_cast<F*>(dlsym(library_, name));
  }

  void* library_ = nullptr;
  void* (*newState_)() = nullptr;
  void (*openLibs_)(void*) = nullptr;
  int (*loadString_)(void*, const char*) = nullptr;
  int (*pcall_)(void*, int, int, int) = nullptr;
  int (*setMode_)(void*, int, int) = nullptr;
  void (*close_)(void*) = nullptr;
  const char* (*toString_)(void*, int, std::size_t*) = nullptr;
};

LuaJit& GetLuaJit() {
  static LuaJit luaJit;
  return luaJit;
}
#endif

double LuaJitInterpreterSeconds() {
#ifdef ZD_HAVE_LUAJIT
  static double best = [] {
    if (!GetLuaJit().Ready()) return 0.0;
    double fastest = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double seconds = GetLuaJit().RunInterpreted(kLuaLoop);
      if (seconds < 0.0) return 0.0;
      fastest = std::min(fastest, seconds);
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
  const double luaJit = LuaJitInterpreterSeconds();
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
  if (luaJit > 0.0) state.counters["ratio_to_luajit_interpreter"] = luaJit / fastest;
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

#ifdef ZD_HAVE_LUAJIT
void BM_LuaJitInterpreterLoop(benchmark::State& state) {
  if (!GetLuaJit().Ready()) {
    state.SkipWithError("LuaJIT did not load");
    return;
  }
  for (auto _ : state) {
    if (GetLuaJit().RunInterpreted(kLuaLoop) < 0.0) state.SkipWithError("the LuaJIT loop failed");
  }
  state.counters["additions_per_second"] =
      benchmark::Counter(static_cast<double>(kAdditions) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LuaJitInterpreterLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

BENCHMARK(BM_CompiledLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UncompiledLoop)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
