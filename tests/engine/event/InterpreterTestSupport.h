// A running game for the interpreter tests: the data services recorded, a variable store
// with 200 normal variables and a small user database, common events loaded from a written
// CommonEvent.dat, a fake map with events, and a fake message and choice window.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventOutsideServices.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "tests/engine/event/EventRunReset.h"
#include "tests/support/DataServicesFake.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

using Report = ReportedError;

// Map event whose state is plain public fields, set by a test before the run and read back
// afterwards. Page setup and turning are just counted, so they change neither currentPage nor
// turned.
class FakeMapEvent : public MapEventAccess {
 public:
  std::int32_t id = 0;
  bool startRequest = false;
  bool erased = false;
  std::int32_t trigger = 0;
  std::vector<EventCommandList> pages;
  std::int32_t currentPage = 0;
  bool turned = false;
  int turns = 0;
  int restores = 0;
  int setups = 0;

  std::int32_t Id() const override { return id; }
  bool StartRequest() const override { return startRequest; }
  void SetStartRequest(bool on) override { startRequest = on; }
  bool Erased() const override { return erased; }
  std::int32_t PageTrigger() const override { return trigger; }
  // Needs at least one page and a currentPage within range; the index is not checked, and pages
  // starts out empty.
  const EventCommandList& Commands() const override { return pages[static_cast<std::size_t>(currentPage)]; }
  std::int32_t PageCount() const override { return static_cast<std::int32_t>(pages.size()); }
  const EventCommandList& PageCommands(std::int32_t page) const override {
    return pages[static_cast<std::size_t>(page)];
  }
  void SetupEventPage() override { ++setups; }
  bool TurnedToPlayer() const override { return turned; }
  void SetTurnedToPlayer(bool on) override { turned = on; }
  void SaveDirectionAndTurnTowardPlayer() override { ++turns; }
  void RestoreSavedDirection() override { ++restores; }
};

// Hands out pointers into its events vector, so adding or removing events while the interpreter
// holds one can leave that pointer dangling.
class FakeEventMap : public EventMapAccess {
 public:
  std::int32_t mapId = 3;
  std::vector<FakeMapEvent> events;
  std::int32_t CurrentMapId() override { return mapId; }
  std::int32_t EventCount() override { return static_cast<std::int32_t>(events.size()); }
  MapEventAccess* EventAt(std::int32_t index) override { return &events[static_cast<std::size_t>(index)]; }
  // With duplicate ids the first event in the vector wins; an unknown id gives null, unlike
  // EventAt, which expects a valid index.
  MapEventAccess* FindEvent(std::int32_t id) override {
    for (FakeMapEvent& event : events) {
      if (event.id == id) return &event;
    }
    return nullptr;
  }
};

// Fixture that puts the engine's global state into a known condition before each test and detaches
// its own fakes afterwards. A test calls Load, sets its inputs, then runs an event with RunCommon
// or steps a context itself with Frame.
class InterpreterTest : public ::testing::Test, protected DataServicesFake {
 protected:
  PlainScreenStateValues screen;
  FakeEventMap map;

  void SetUp() override {
    GetBasicData() = BasicData();
    GetBasicData().ApplyDefaults();
    GetBasicData().shortSettings[15] = 350;
    DatabaseErrorFlag = 0;
    ResetSystemDatabase();
    Database& user = GetUserDatabase();
    user = Database();
    user.kind = kUserDb;
    DatabaseType type;
    // Two codes in the 1000s and one in the 2000s match the records below, which hold two numbers
    // and one string each.
    type.fieldCodes = {1000, 1001, 2000};
    // The second string carries a reference to variable 1, so a test can tell stored text from
    // expanded text.
    type.records = {{{11, 12}, {"first"}, {}}, {{21, 22}, {"second \\v[1]"}, {}}};
    user.types = {type};
    DatabaseTypeSettings settings = InitDatabaseTypeSettings();
    settings.name = "Items";
    // Names follow the order of the records: "Sword" belongs to {11, 12} and "Shield" to {21, 22}.
    settings.dataNames = {"Sword", "Shield"};
    user.settings = {settings};
    GetVariableDatabase() = Database();
    GetVariableDatabase().kind = kVariableDb;
    // The engine receives pointers to members of this fixture, which is why TearDown sets them
    // back to null before the members are destroyed.
    SetRunningScreenState(&screen);
    SetEventMapAccess(&map);
    ResetEventRunState();
    GetEventScreenSettings() = EventScreenSettings();
  }

  void TearDown() override {
    SetRunningScreenState(nullptr);
    SetEventMapAccess(nullptr);
    // SetUp installs no outside services; this covers a test that installed its own.
    SetEventOutsideServices(nullptr);
    CommonEvents().Clear();
  }

  // Loads the events through CommonEvent.dat and sizes the self variables for them.
  void Load(const std::vector<CommonEvent>& events) {
    // A failed ASSERT leaves just this helper, not the calling test, so the test goes on without
    // the store having been reset.
    ASSERT_EQ(script::LoadCommonEvents(events), 1);
    // The store is sized by the number of events and its variables start over, so values set
    // before Load are lost.
    GetVariableStore().Reset(static_cast<std::int32_t>(events.size()));
  }

  static std::int32_t V(std::int32_t n) { return GetVariable(2000000 + n); }
  static void SetV(std::int32_t n, std::int32_t value) { SetVariable(2000000 + n, value); }

  // One frame of a context.
  void Frame(EventContext& context) {
    // The command count lives in the global world state and not in the context, so without this
    // reset the commands of earlier frames would count against this one.
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }

  // Runs common event index in a top-level context until it ends (at most frames frames).
  void RunCommon(std::int32_t index, int frames = 10) {
    EventContext context;
    // The context is given the address of the loaded command list, so the common events must not
    // be reloaded or cleared while it runs.
    StartEventContext(context, &CommonEvents()[static_cast<std::size_t>(index)].commands, -1, index);
    // Stops as soon as the context is idle. The frame limit keeps a script that never ends from
    // hanging the test; the check below then reports it.
    for (int i = 0; i < frames && !context.Idle(); ++i) Frame(context);
    EXPECT_TRUE(context.Idle()) << "event " << index << " did not end";
  }
};
