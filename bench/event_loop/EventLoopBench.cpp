// Commands per second of the interpreter over a loop of ten million additions on a normal
// variable, compiled and uncompiled, against the same loop in Lua 5.4 run in this process and
// in LuaJIT with its compiler switched off (its interpreter alone). "ratio_to_lua" and
// "ratio_to_luajit_interpreter" above 1 mean the interpreter ran the loop faster.
// The one-addition loop is the very shape the interpreter's fast path for a counted loop over
// one addition runs, so its ratios flatter: the two general loops beside it (nine additions
// on nine variables a pass, and an addition with a comparison whose taken branch adds to a
// second variable) run through the ordinary dispatch, and their ratios are the ones to quote
// for a game's scripts.
// The map-event case runs the one-addition loop as the parallel page of an event on a map,
// frame by frame through the event's update, as a game's map events run. Every side is timed in
// processor time of this thread, and the references run in turn with ours in every iteration,
// before and after it by turns, on one core (the fastest run of each counts), so a change of
// load on a shared machine reaches all alike;
// nine runs a side let a moment of contention (a busy sibling core) pass on either side.
//
// LuaJIT exports the same C names as Lua 5.4, so it is loaded at run time into a scope of its
// own (deep binding: its calls among its own names stay inside it) instead of being linked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include <sched.h>

#include "bench/support/EventBenchGame.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventRun.h"
#include "engine/map/GameEvent.h"
#include "engine/map/MapWorld.h"
#include "tools/mapbuilder/MapBuilder.h"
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

// The loop of both references: a table of a hundred values, as the variables are. The value
// added to is v[1], in the table's array part as a variable is in its array: v[0] would sit in
// Lua 5.4's hash part and make that reference do a hash lookup the interpreter never does.
constexpr const char* kLuaLoop =
    "local v = {} for i = 1, 100 do v[i] = 0 end "
    "for i = 1, 10000000 do v[1] = v[1] + 1 end "
    "assert(v[1] == 10000000)";

// The general loops' pass counts: about ten million additions each, as the fast loop.
constexpr std::int32_t kNinePasses = 1111111;
constexpr std::int32_t kBranchPasses = 5000000;

// Nine additions a pass, each on a variable of its own (v[1] .. v[9]).
constexpr const char* kLuaNineLoop =
    "local v = {} for i = 1, 100 do v[i] = 0 end "
    "for i = 1, 1111111 do "
    "v[1] = v[1] + 1 v[2] = v[2] + 1 v[3] = v[3] + 1 v[4] = v[4] + 1 v[5] = v[5] + 1 "
    "v[6] = v[6] + 1 v[7] = v[7] + 1 v[8] = v[8] + 1 v[9] = v[9] + 1 end "
    "assert(v[1] == 1111111 and v[9] == 1111111)";

// An addition and a comparison with a variable; the second half of the passes take the branch,
// which adds to a second variable. v[11] holds the half, as the variable the script compares with.
constexpr const char* kLuaBranchLoop =
    "local v = {} for i = 1, 100 do v[i] = 0 end v[11] = 2500000 "
    "for i = 1, 5000000 do v[1] = v[1] + 1 if v[1] > v[11] then v[2] = v[2] + 1 end end "
    "assert(v[1] == 5000000 and v[2] == 2500000)";

// What one benchmark runs: the script's commands, the same work as a Lua chunk, and the
// variable whose final value tells that the loop ran whole.
struct LoopShape {
  std::vector<EventCommand> commands;
  const char* lua;
  std::int32_t checkVariable;
  std::int32_t checkValue;
  // Commands the interpreter runs in one run of the loop, for the commands-per-second figure.
  double commands_per_run;
};

// The fast loop: a counted loop over one addition. Two commands per addition: the addition and
// the loop end.
LoopShape FastLoop() {
  using namespace script;
  return {{CountedLoop(2000011), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1), LoopEnd()},
          kLuaLoop, 2000000, kAdditions, 2.0 * kAdditions};
}

// Nine additions (variables 2000000 .. 2000008) and the loop end: ten commands a pass.
LoopShape NineAdditionLoop() {
  using namespace script;
  std::vector<EventCommand> commands{CountedLoop(2000011)};
  for (std::int32_t i = 0; i < 9; ++i) commands.push_back(Operation(2000000 + i, 1, 0, kAdd, kPlus, 0, 0, 1));
  commands.push_back(LoopEnd());
  return {commands, kLuaNineLoop, 2000008, kNinePasses, 10.0 * kNinePasses};
}

// The addition, the branch on variable 2000000 > variable 2000010, its case with the second
// addition (2000001) for half the passes, the branch end and the loop end.
LoopShape BranchLoop() {
  using namespace script;
  return {{CountedLoop(2000011), Operation(2000000, 1, 0, kAdd, kPlus, 0, 0, 1),
           NumberBranch({{2000000, 2000010, 0}}, 1), Case(1, 1),
           Operation(2000001, 1, 0, kAdd, kPlus, 0, 0, 2), BranchEnd(1), LoopEnd()},
          kLuaBranchLoop, 2000001, kBranchPasses / 2,
          // addition, branch, branch end, loop end every pass; the taken case's addition in half
          4.0 * kBranchPasses + 0.5 * kBranchPasses};
}

void SetUpGame(bool compile, const LoopShape& shape, std::int32_t passes) {
  DataServices& s = GetDataServices();
  s.reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  zd_bench::SetUpEventBenchData();
  using namespace script;
  const std::int32_t loaded = script::LoadCommonEvents({MakeCommonEvent(shape.commands)});
  if (loaded != 1) std::fprintf(stderr, "the loop script did not load\n");
  GetVariableStore().Init();
  GetVariableStore().Reset(1);
  // Counts of a million and more are read from a variable.
  SetVariable(2000011, passes);
  SetVariable(2000010, passes / 2);
  if (compile) CompileCommonEvents();
  engine::World().sceneIndex = 1;
}

// Sets the loop's working variables back to 0 (the pass count and the compared half stay).
void ClearLoopVariables() {
  for (std::int32_t i = 0; i < 9; ++i) SetVariable(2000000 + i, 0);
}

// Frames until the loop has ended (the per-frame command limit spreads it over frames). The
// context lives on the heap, as the player's contexts do (in their events).
void RunLoop() {
  const auto owned = std::make_unique<EventContext>();
  EventContext& context = *owned;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  while (!context.Idle()) {
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }
}

// One run of a chunk in Lua 5.4; 0 without it.
double LuaOnce(const char* chunk) {
#ifdef ZD_HAVE_LUA
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  const double start = zd_bench::ThreadCpuNow();
  if (luaL_dostring(lua, chunk) != LUA_OK)
    std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
  const double seconds = zd_bench::ThreadCpuSince(start);
  lua_close(lua);
  return seconds;
#else
  (void)chunk;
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
    const double start = zd_bench::ThreadCpuNow();
    const bool ok = loadString_(lua, chunk) == 0 && pcall_(lua, 0, -1, 0) == 0;
    const double seconds = zd_bench::ThreadCpuSince(start);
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

// One run of a chunk in LuaJIT's interpreter; 0 without it.
double LuaJitOnce(const char* chunk) {
#ifdef ZD_HAVE_LUAJIT
  if (!GetLuaJit().Ready()) return 0.0;
  const double seconds = GetLuaJit().RunInterpreted(chunk);
  return seconds < 0.0 ? 0.0 : seconds;
#else
  (void)chunk;
  return 0.0;
#endif
}

// Holds the thread on the core it is running on for the life of a benchmark, and then gives
// back the cores it was allowed before: given two or more cores, the scheduler could otherwise
// move it between our run and the references', and a busier neighbour of one core would
// then count against one side only.
class OneCore {
 public:
  OneCore() {
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof(allowed_), &allowed_) != 0) return;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    held_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~OneCore() {
    if (held_) sched_setaffinity(0, sizeof(allowed_), &allowed_);
  }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t allowed_;
  bool held_ = false;
};

// The fastest run of each side. The references run beside every run of ours, after it in one
// round and before it in the next, so neither side always follows the other.
struct Fastest {
  explicit Fastest(const LoopShape& shape) : shape(shape) {}
  const LoopShape& shape;
  OneCore core;
  double ours = 1e9, lua = 1e9, luaJit = 1e9;
  int rounds = 0;
  // One round: `runOurs` runs our loop once and gives its seconds.
  template <typename RunOurs>
  void Round(RunOurs&& runOurs) {
    const bool referencesFirst = rounds++ % 2 == 1;
    if (referencesFirst) RunReferences();
    ours = std::min(ours, runOurs());
    if (!referencesFirst) RunReferences();
  }
  void RunReferences() {
    lua = std::min(lua, LuaOnce(shape.lua));
    luaJit = std::min(luaJit, LuaJitOnce(shape.lua));
  }
  void Report(benchmark::State& state) const {
    state.counters["commands_per_second"] = shape.commands_per_run / ours;
    if (lua > 0.0) state.counters["ratio_to_lua"] = lua / ours;
    if (luaJit > 0.0) state.counters["ratio_to_luajit_interpreter"] = luaJit / ours;
  }
};

void InterpreterLoop(benchmark::State& state, bool compile, const LoopShape& shape, std::int32_t passes) {
  SetUpGame(compile, shape, passes);
  Fastest fastest(shape);
  for (auto _ : state) {
    fastest.Round([&] {
      const double start = zd_bench::ThreadCpuNow();
      RunLoop();
      const double seconds = zd_bench::ThreadCpuSince(start);
      benchmark::DoNotOptimize(GetVariable(shape.checkVariable));
      if (GetVariable(shape.checkVariable) != shape.checkValue) state.SkipWithError("the loop did not run whole");
      ClearLoopVariables();
      return seconds;
    });
  }
  fastest.Report(state);
}

// The loop as the parallel page of map event 0; the page is set up (and its commands
// compiled) as the map sets up every event's page.
void SetUpMapEvent() {
  engine::RenewMapWorld();
  MapEvent record = MapBuilder::MakeEvent(0, 3, 3);
  record.pages[0].startType = engine::kTriggerParallel;
  record.pages[0].commandList = FastLoop().commands;
  record.pages[0].commandList.emplace_back().args = {-1};
  MapBuilder(20, 15).Event(record).Install(engine::TheMap());
}

// Frames of the event's update until its loop has ended.
void RunMapEventLoop() {
  engine::Game_Event& event = engine::TheMap().events[0];
  while (GetVariable(2000000) < kAdditions) {
    engine::World().commandsThisFrame = 0;
    event.UpdateEvent();
  }
}

void BM_MapEventLoop(benchmark::State& state) {
  const LoopShape shape = FastLoop();
  SetUpGame(false, shape, kAdditions);
  SetUpMapEvent();
  Fastest fastest(shape);
  for (auto _ : state) {
    fastest.Round([&] {
      SetVariable(2000000, 0);
      const double start = zd_bench::ThreadCpuNow();
      RunMapEventLoop();
      const double seconds = zd_bench::ThreadCpuSince(start);
      state.counters["additions"] = GetVariable(2000000);
      return seconds;
    });
  }
  fastest.Report(state);
}

void BM_CompiledLoop(benchmark::State& state) { InterpreterLoop(state, true, FastLoop(), kAdditions); }
void BM_UncompiledLoop(benchmark::State& state) { InterpreterLoop(state, false, FastLoop(), kAdditions); }
void BM_CompiledNineAdditions(benchmark::State& state) {
  InterpreterLoop(state, true, NineAdditionLoop(), kNinePasses);
}
void BM_CompiledBranchLoop(benchmark::State& state) { InterpreterLoop(state, true, BranchLoop(), kBranchPasses); }

#ifdef ZD_HAVE_LUA
void BM_LuaLoop(benchmark::State& state) {
  for (auto _ : state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, kLuaLoop);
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

BENCHMARK(BM_CompiledLoop)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_UncompiledLoop)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MapEventLoop)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_CompiledNineAdditions)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_CompiledBranchLoop)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
