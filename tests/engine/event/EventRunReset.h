// What the interpreter tests set afresh for each case: the event run's state (no common events,
// the variables fresh, the world at the map scene with no reload or load pending, the event
// system's state fresh) and the System DB.
#pragma once

#include "engine/core/EngineGlobals.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"

inline void ResetEventRunState() {
  CommonEvents().Clear();
  GetVariableStore().Init();
  GetVariableStore().Reset(0);
  engine::World() = engine::EngineWorld();
  engine::World().sceneIndex = 1;
  engine::LoopState().StateReloadFlag = false;
  SaveLoadedFlag = 0;
  GetEventSystemState() = EventSystemState();
}

// A fresh System DB of 24 types with their settings, type 14 sizing 200 normal variables.
inline void ResetSystemDatabase() {
  Database& system = GetSystemDatabase();
  system = Database();
  system.kind = kSystemDb;
  system.types.assign(24, InitDatabaseType());
  system.types[14].records.resize(200);
  system.settings.assign(24, InitDatabaseTypeSettings());
}
