// Every way a running event stops ends the text input it holds, in real player runs on
// Direct3D 11 (the sample's back end). An event opens a text input whose prefix is "pre"; then
// its context is cut: a parallel common event's condition turns off, a parallel map event's
// page changes (the input held by the common event it called) or it is erased (read during its
// fade), the map changes, a load replaces the game, the player presses F12 (a reset to the
// title) or, in test play, F11 (the reload of the edited data). After the cut system value 39
// reads -1 and the target holds the prefix (where the game that reads it is still the one the
// input wrote); a key input that waits for confirm ends when a parallel event presses it with
// the input simulation command, and a text input the test types into with the X server's keys
// stores what was typed. A save made while a text input was open loads with 39 at -1, and a
// slot written by the variable-writing command alone loads into the game's own Variable DB
// (reported once) and the game goes on.
#include <string>
#include <vector>

#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "engine/event/EventSystemState.h"
#include "tests/app/pictures/PictureRunSupport.h"

// Last: the X headers' macros (CurrentTime, None ...) would break the project's headers.
#include <X11/extensions/XTest.h>

#include "tests/app/textinput/XKeyboard.h"

// Named: the program's sources are compiled as one unit.
namespace context_end_run {

using namespace picture_run;
using text_input_keys::Keyboard;

constexpr std::int32_t kInputState = 9000039;  // system value 39
// Normal variables (2000000 to 2000099 in the sample's data).
constexpr std::int32_t kPress = 2000010;       // the presser: 1 confirm, 2 Escape
constexpr std::int32_t kHold = 2000020;        // the holding common event runs while 1
constexpr std::int32_t kPage = 2000021;        // the map event's page: 0 the holder, 1 none
constexpr std::int32_t kTypeNow = 2000022;     // the test types into the field while 1
constexpr std::int32_t kAfterCut = 2000023;    // 39 after the cut
constexpr std::int32_t kKey = 2000024;         // what the waiting key input stored
constexpr std::int32_t kAfterTyped = 2000025;  // 39 after the typed input
constexpr std::int32_t kPhase = 2000026;       // 1 once the game before a load or reload cut
constexpr std::int32_t kMarker = 2000027;      // the marker file exists (a reset keeps no variable)
constexpr std::int32_t kAskKey = 2000028;      // the test presses F12 (1) or F11 (2)
constexpr std::int32_t kWritten = 2000030;     // written into a slot by command 222
constexpr std::int32_t kCell = 2000031;        // a cell of the Variable DB (type 0, data 1, field 0)
constexpr std::int32_t kVariableDbCell = 1100000100;
constexpr std::int32_t kHeld = 3000005;        // the held input's target; its prefix is "pre"
constexpr std::int32_t kTyped = 3000006;       // the input the test types into
constexpr std::int32_t kHolderEvent = 1;       // the map event that holds an input
constexpr std::int32_t kHolderCommon = 2;      // the common event that holds one
constexpr const char* kEndFile = "end.txt";
constexpr const char* kMarkerFile = "marker.txt";

// A text input of up to 20 bytes into the target with the control word's further bits.
EventCommand TextInput(std::int32_t target, std::int32_t bits, std::int8_t indent = 0) {
  return MakeCommand(cmd::kStringOperation, indent, {target, 0x003 | bits, 20});
}
EventCommand Save(std::int32_t operation, std::int8_t indent = 0) {
  return MakeCommand(cmd::kSaveLoad, indent, {operation, 1});  // 0 save, 1 load; slot 1
}
// Waits a frame at a time until system value 39 reads the value.
std::vector<EventCommand> WaitForInputState(std::int32_t value) {
  return {script::Loop(),     script::NumberBranch({{kInputState, value, 2, true}}, 1),
          script::Case(1, 1), script::Break(2),
          script::BranchEnd(1), script::Wait(1, 1),
          script::LoopEnd()};
}
std::vector<EventCommand> Forever() { return {script::Loop(), script::Wait(1, 1), script::LoopEnd()}; }
std::vector<EventCommand> Indented(std::vector<EventCommand> commands) {
  for (EventCommand& command : commands) command.indent = static_cast<std::int8_t>(command.indent + 1);
  return commands;
}
// Runs the commands (one indent deeper) when the variable holds the value.
std::vector<EventCommand> When(std::int32_t variable, std::int32_t value, std::vector<EventCommand> commands) {
  std::vector<EventCommand> c = {script::NumberBranch({{variable, value, 2, true}}), script::Case(1)};
  Append(c, Indented(std::move(commands)));
  c.push_back(script::BranchEnd());
  return c;
}
// The held input: "pre" in the target, an appending input (its prefix "pre"), then it stays.
std::vector<EventCommand> HoldAnInput() {
  std::vector<EventCommand> c = {MakeCommand(cmd::kStringOperation, 0, {kHeld, 0x000, 0}, {"pre"}),
                                 TextInput(kHeld, 0x100)};
  Append(c, Forever());
  return c;
}
// What every case does after its cut: notes system value 39, waits for the confirm key the
// presser presses, takes the input the test types "xyz" into, and writes what it saw.
std::vector<EventCommand> AfterTheCut(const std::string& name) {
  std::vector<EventCommand> c = {Set(kAfterCut, kInputState),
                                 Set(kAskKey, 0),
                                 Set(kPress, 1),
                                 MakeCommand(cmd::kKeyInput, 0, {kKey, 0x090}),
                                 Set(kPress, 0),
                                 Set(kTypeNow, 1),
                                 TextInput(kTyped, 0),
                                 Set(kTypeNow, 0),
                                 Set(kAfterTyped, kInputState),
                                 Set(kCell, kVariableDbCell)};
  Append(c, Report(kEndFile, name + " \\v[23] held [\\s[5]] key \\v[24] typed [\\s[6]] \\v[25] cell \\v[31]", 1));
  Append(c, Forever());
  return c;
}

// Every third frame presses what kPress asks for: 1 confirm, 2 Escape.
CommonEvent PresserEvent() {
  std::vector<EventCommand> pass = When(kPress, 1, {MakeCommand(cmd::kInputSimulation, 0, {0x01})});
  Append(pass, When(kPress, 2, {MakeCommand(cmd::kInputSimulation, 0, {0x10000000, 100 + 1})}));
  pass.push_back(script::Wait(2));
  std::vector<EventCommand> c = {script::Loop()};
  Append(c, Indented(pass));
  c.push_back(script::LoopEnd());
  CommonEvent event = script::MakeCommonEvent(c, -1, "presser");
  event.startByte = 0x03;  // parallel, always
  return event;
}
// A common event of the commands that runs in parallel while kHold is 1, or only when called.
CommonEvent Holding(std::vector<EventCommand> commands, bool parallel) {
  CommonEvent event = script::MakeCommonEvent(std::move(commands), -1, "holder");
  if (parallel) {
    event.startByte = 0x22;  // parallel while the variable equals the value
    event.conditionVariable = kHold;
    event.conditionValue = 1;
  }
  return event;
}

// The map event at (10, 3): page 0, while kPage is 0, runs the commands in parallel; page 1,
// while kPage is 1, has none.
MapEvent HolderMapEvent(std::vector<EventCommand> commands) {
  MapEvent event = MapBuilder::MakeEvent(kHolderEvent, 10, 3);
  event.pages.resize(2);
  event.pageCount = 2;
  for (std::size_t p = 0; p < 2; ++p) {
    EventPage& page = event.pages[p];
    page.conditionFlags[0] = 0x21;  // in use, equal
    page.conditionVariables[0] = kPage;
    page.conditionValues[0] = static_cast<std::int32_t>(p);
    page.startType = p == 0 ? 2 : 0;
    page.commandList = p == 0 ? commands : std::vector<EventCommand>{};
    page.commandList.push_back(script::End());
    page.commandCount = static_cast<std::int32_t>(page.commandList.size());
  }
  return event;
}

struct Case {
  const char* name;
  std::vector<EventCommand> script;  // the main event
  std::vector<CommonEvent> others;   // common events 1 (the presser) and 2
  std::vector<EventCommand> mapEvent;  // the map event's parallel page (none: no map event)
  std::string commandLine;
  std::string expected;  // the end file
  std::string reported;  // the start of the one report (none: no report)
  bool everyBackEnd = false;  // run on the software path and Direct3D 9 too (a scene of its own)
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Case c{"ParallelCommonEventConditionOff", {Set(kHold, 1)}, {PresserEvent(), Holding(HoldAnInput(), true)}};
    Append(c.script, WaitForInputState(1));
    c.script.push_back(Set(kHold, 0));
    c.script.push_back(script::Wait(2));
    Append(c.script, AfterTheCut("condition"));
    c.expected = "condition -1 held [pre] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    // The map event holds the input in the common event it called.
    Case c{"MapEventPageChange", WaitForInputState(1), {PresserEvent(), Holding(HoldAnInput(), false)}};
    c.mapEvent = {script::Call(500000 + kHolderCommon)};
    c.script.push_back(Set(kPage, 1));
    c.script.push_back(script::Wait(2));
    Append(c.script, AfterTheCut("page"));
    c.expected = "page -1 held [pre] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    // Read two frames into a fade of 60.
    Case c{"MapEventErased", WaitForInputState(1), {PresserEvent()}};
    c.mapEvent = HoldAnInput();
    c.script.push_back(MakeCommand(cmd::kEraseEvent, 0, {kHolderEvent, 60}));
    c.script.push_back(script::Wait(2));
    Append(c.script, AfterTheCut("erase"));
    c.expected = "erase -1 held [pre] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    Case c{"MapChange", WaitForInputState(1), {PresserEvent()}};
    c.mapEvent = HoldAnInput();
    c.script.push_back(MakeCommand(cmd::kTransfer, 0, {-1, 8, 10, 1, 0}));
    c.script.push_back(script::Wait(2));
    Append(c.script, AfterTheCut("map"));
    c.expected = "map -1 held [pre] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    // A parallel event saves while the main event's input is open, then presses Escape; the
    // main event loads that save. The loaded game starts its main event again (kPhase 1).
    std::vector<EventCommand> autosave = WaitForInputState(1);
    autosave.push_back(Save(0));
    autosave.push_back(Set(kPress, 2));
    Append(autosave, Forever());
    Case c{"LoadOfASaveMadeWhileAnInputWasOpen", When(kPhase, 1, {Set(kHold, 0)}),
           {PresserEvent(), Holding(autosave, true)}};
    Append(c.script, When(kPhase, 1, AfterTheCut("saved")));
    for (const EventCommand& command : {Set(kPhase, 1), Set(kHold, 1), TextInput(kHeld, 0x1000), Set(kPress, 0),
                                        Set(kPhase, 2), Save(1)}) {
      c.script.push_back(command);
    }
    Append(c.script, Forever());
    c.expected = "saved -1 held [] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    // The main event saves (no input open), lets a parallel event open one and loads.
    Case c{"LoadWhileAParallelEventHoldsAnInput", When(kPhase, 1, {Set(kHold, 0)}),
           {PresserEvent(), Holding(HoldAnInput(), true)}};
    Append(c.script, When(kPhase, 1, AfterTheCut("loaded")));
    c.script.push_back(Set(kPhase, 1));
    c.script.push_back(Save(0));
    c.script.push_back(Set(kHold, 1));
    Append(c.script, WaitForInputState(1));
    c.script.push_back(Save(1));
    Append(c.script, Forever());
    c.expected = "loaded 0 held [] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    // The main event's own input is open when the player presses F12; the new game finds the
    // marker file the game before wrote.
    Case c{"ResetToTheTitle",
           {MakeCommand(cmd::kStringOperation, 0, {kMarker, 0x500, 0}, {std::string("<<GET_FILE_EXIST>>") + kMarkerFile})},
           {PresserEvent()}};
    Append(c.script, When(kMarker, 1, AfterTheCut("reset")));
    Append(c.script, WriteFile(kMarkerFile, "1"));
    c.script.push_back(Set(kAskKey, 1));
    Append(c.script, HoldAnInput());
    c.expected = "reset -1 held [] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    // Test play: F11 reads the edited data again while a parallel event holds an input; the
    // variables stay, the main event starts again (kPhase 1), the holder opens no new input.
    Case c{"TestPlayReload", When(kPhase, 1, {Set(kHold, 0)}),
           {PresserEvent(), Holding(When(kPhase, 0, HoldAnInput()), true)}};
    Append(c.script, When(kPhase, 1, AfterTheCut("reload")));
    c.script.push_back(Set(kHold, 1));
    Append(c.script, WaitForInputState(1));
    c.script.push_back(Set(kPhase, 1));
    c.script.push_back(Set(kAskKey, 2));
    Append(c.script, Forever());
    c.commandLine = "Test_Of_Main";
    c.expected = "reload -1 held [pre] key 10 typed [xyz] 0 cell 1";
    cases.push_back(std::move(c));
  }
  {
    // A slot the variable-writing command made alone, loaded: the game keeps its Variable DB
    // (its cell reads 1), the missing data is reported once and the written variable is back.
    std::vector<EventCommand> after = {Set(kCell, kVariableDbCell)};
    Append(after, Report(kEndFile, "slot written \\v[30] cell \\v[31]", 1));
    Append(after, Forever());
    Case c{"LoadOfASlotOfWrittenVariables", When(kPhase, 1, after), {PresserEvent()}};
    for (const EventCommand& command :
         {Set(kWritten, 42), Set(kPhase, 1), MakeCommand(cmd::kWriteSaveVariable, 0, {kWritten, 1, kWritten}),
          MakeCommand(cmd::kWriteSaveVariable, 0, {kPhase, 1, kPhase}), Set(kWritten, 0), Set(kPhase, 0), Save(1)}) {
      c.script.push_back(command);
    }
    Append(c.script, Forever());
    c.expected = "slot written 42 cell 1";
    c.reported = "The save data holds no DB information!";
    c.everyBackEnd = true;  // the game goes on without a map
    cases.push_back(std::move(c));
  }
  return cases;
}

// Presses F12 or F11 while the game asks for it and an input is open (held over a few polls,
// which read the keys' state), and types "xyz" and Enter into the field while the game asks
// for that: a key that did not arrive is pressed again some frames later, a wrong letter
// taken back.
class Driver {
 public:
  explicit Driver(Keyboard& keys) : keys_(keys) {}
  void operator()(PictureRunPlayer& player) {
    const int frame = player.frames;
    if (held_ != nullptr && frame - lastTap_ >= 3) {
      keys_.Key(held_, false);
      held_ = nullptr;
    }
    if (frame - lastTap_ < 15) return;
    const std::int32_t ask = GetVariable(kAskKey);
    if (ask != 0 && GetEventTextInput().inputState == 1) {
      held_ = ask == 1 ? "F12" : "F11";
      keys_.Focus(player.Handle());
      keys_.Key(held_, true);
      lastTap_ = frame;
      return;
    }
    const int handle = ZeDod::GetTextInputState().ActiveHandle;
    if (GetVariable(kTypeNow) != 1 || handle <= 0) return;
    char buffer[64] = {};
    const std::string text = ZeDod::GetKeyInputHandleTextBounded(buffer, sizeof buffer, handle) == 0 ? buffer : "";
    const std::string wanted = "xyz";
    if (text == wanted) {
      Tap(player, "Return");
    } else if (text.size() < wanted.size() && wanted.compare(0, text.size(), text) == 0) {
      Tap(player, std::string(1, wanted[text.size()]).c_str());
    } else {
      Tap(player, "BackSpace");
    }
  }

 private:
  void Tap(PictureRunPlayer& player, const char* key) {
    keys_.Focus(player.Handle());
    keys_.Tap(key);
    lastTap_ = player.frames;
  }
  Keyboard& keys_;
  int lastTap_ = -1000;
  const char* held_ = nullptr;  // a function key down since lastTap_
};

class ContextEndRun : public PictureRunFixture {};

TEST_P(ContextEndRun, TheInputEndsAsCancelledAndNothingWaitsForIt) {
  Keyboard keys;
  if (!keys.Usable()) GTEST_SKIP() << "the X server has no XTest";
  enum BackEnd { kDirect3D11, kSoftware, kDirect3D9 };
  for (const Case& c : Cases()) {
    for (const BackEnd backEnd : {kDirect3D11, kSoftware, kDirect3D9}) {
      if (backEnd != kDirect3D11 && !c.everyBackEnd) continue;
      runOn_ = backEnd == kSoftware ? 1 : 0;
      direct3D9_ = backEnd == kDirect3D9;
      SCOPED_TRACE(std::string(c.name) + " on " + Tag());
      GameSetup setup;
      setup.script = c.script;
      setup.otherEvents = c.others;
      setup.commandLine = c.commandLine;
      if (direct3D9_) setup.extraIni = "Old_DirectX_Use=1\r\n";
      // Map 1 beside map 0, with the same settings.
      setup.editSystemDatabase = [](gamedata::DatabaseContents& system) {
        gamedata::DatabaseTypeContents& maps = system.types[0];
        maps.records.push_back(maps.records[0]);
        maps.records.back().strings[0] = "MapData/Map001.mps";
        maps.dataNames.push_back("map B");
      };
      setup.moreFiles = [&c](const fs::path& game) {
        MapBuilder first(20, 15);
        if (!c.mapEvent.empty()) first.Event(HolderMapEvent(c.mapEvent));
        ASSERT_TRUE(WriteBytesToFile((game / "Data/MapData/Map000.mps").string(), WriteMapFileImage(first.map)));
        ASSERT_TRUE(
            WriteBytesToFile((game / "Data/MapData/Map001.mps").string(), WriteMapFileImage(MapBuilder(20, 15).map)));
        fs::remove(game / kMarkerFile);
      };
      // The interpreter's input state outlives a run in this process; a fresh program starts at 0.
      GetEventTextInput().inputOpen = 0;
      GetEventTextInput().inputState = 0;
      FreshRun run;
      run.player.lastPoll = 2400;
      run.player.onPoll = Driver(keys);
      const std::vector<zd_test::WindowPixels> shown = RunAndRead(setup, run.player, {{kEndFile, c.name}});
      if (shown.size() != 1u) continue;  // the failure is told
      EXPECT_EQ(ReadGameFile(kEndFile), c.expected);
      const std::string log = ReadGameFile(engine::kErrorLogName);
      EXPECT_EQ(run.player.reports.size(), c.reported.empty() ? 0u : 1u) << log;
      if (!c.reported.empty()) {
        EXPECT_EQ(log.rfind(c.reported, 0), 0u) << log;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Direct3D11, ContextEndRun, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Direct3D11"); });

}  // namespace context_end_run
