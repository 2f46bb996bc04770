/*
 * Holds the one live map world and the table of callbacks through which the map reaches sound,
 * variables, the system database, the random generator and error reports. The world is created at
 * the first request and afterwards emptied or renewed in place, so references to it stay valid.
 * The table is connected to the engine's services when it is first asked for; a piece replaced
 * later stays replaced until the table is connected again.
 */
#include "engine/map/MapWorld.h"

#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventRun.h"
#include "engine/sound/SoundServices.h"

namespace engine {

MapWorld& GetMapWorld() {
  // Never destroyed: its running contexts would otherwise outlive the services they report
  // to. The player releases it while the services still stand (ReleaseMapWorld).
  static MapWorld* const world = new MapWorld;
  return *world;
}

void ReleaseMapWorld() {
  MapWorld& w = GetMapWorld();
  w.manager.ResetMapManager();
  w.manager.map = MapData();
}

// The once-only follower speed warning is not among the renewed parts, so it is not armed again by
// a new game.
void RenewMapWorld() {
  MapWorld& w = GetMapWorld();
  w.manager = MapManager();
  w.player = Game_Player();
  MakePartyFollowers();
  w.screen = MapScreenValues();
}

namespace {

// Gives the table without connecting it. ConnectMapOutside writes through this, since going
// through Outside would enter the initialisation of its static a second time.
MapOutside& RawOutside() {
  static MapOutside outside;
  return outside;
}

}  // namespace

MapOutside& Outside() {
  static const bool connected = [] {
    ConnectMapOutside();
    return true;
  }();
  (void)connected;
  return RawOutside();
}

// The table is built whole and then assigned, so no replaced piece survives. The callbacks look up
// their service when called, not here.
void ConnectMapOutside() {
  MapOutside o;
  o.playSound = [](int kind, int number, int fade) {
    Services().Sound().PlayGameSound(kind, number, fade);
  };
  o.registerSoundByName = [](int kind, const std::string& name, std::int32_t& recordedVolume) {
    return Services().Sound().RegisterSoundByFileName(kind, 5, 0, 100, 100, 0, name, recordedVolume);
  };
  o.applyMapSoundVolume = [](int kind, std::int32_t percent) {
    Services().Sound().ApplyMapSoundVolume(kind, percent);
  };
  o.mainContextBusy = [] { return !MainEventContext().Idle(); };
  o.reportError = [](const std::string& m, const std::string& d, const std::string& p) {
    ReportError(true, m, d, p);
  };
  o.processingPoint = [] { return ProcessingPointText(); };
  o.getVariable = [](std::int32_t id) { return ::GetVariable(id); };
  o.setVariable = [](std::int32_t id, std::int32_t v) { ::SetVariable(id, v); };
  o.systemString = [](int t, int d, int f) { return GetSystemDatabase().ReadDatabaseString(t, d, f); };
  o.systemNumber = [](int t, int d, int f) { return GetSystemDatabase().ReadDatabaseNumber(t, d, f); };
  o.systemFieldCount = [](int t) { return GetSystemDatabase().GetDatabaseFieldCount(t); };
  o.random = [] { return static_cast<std::int32_t>(GameRandom(0)); };
  o.saveLoaded = [] { return SaveLoadedFlag != 0; };
  RawOutside() = o;
}

std::string MapUiText(const char* japanese) { return UiText(japanese); }

}  // namespace engine
