// The game the string-command benchmarks run their script in: the event benchmarks' data, UTF-8
// texts, the data commands registered, the script loaded as common event 0 (compiled when
// asked, as the player compiles every game's common events) and a fresh variable store; and
// the timed run of that script to its end.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/EventBenchGame.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventRun.h"
#include "engine/event/commands/DataCommands.h"
#include "tools/scripts/ScriptWriter.h"

namespace zd_bench {

inline void SetUpStringCommandGame(std::vector<EventCommand> script, bool compile) {
  GetDataServices().reportError = [](bool, const std::string& m, const std::string&, const std::string&) {
    std::fprintf(stderr, "%s\n", m.c_str());
  };
  SetUpEventBenchData();
  GetBasicData().textIsUtf8 = 1;
  RegisterDataCommands();
  if (script::LoadCommonEvents({script::MakeCommonEvent(std::move(script))}) != 1) {
    std::fprintf(stderr, "the script did not load\n");
  }
  GetVariableStore().Init();
  GetVariableStore().Reset(1);
  if (compile) CompileCommonEvents();
  engine::World().sceneIndex = 1;
}

// Runs common event 0 to its end, frame by frame; its thread's processor seconds.
inline double RunCommonEventZero() {
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  const auto start = ThreadCpuNow();
  while (!context.Idle()) {
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }
  return ThreadCpuSince(start);
}

}  // namespace zd_bench
