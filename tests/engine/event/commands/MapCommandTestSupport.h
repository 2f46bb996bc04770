// The map side of the commands that move characters, the party and the view: a recording
// map behind both the variable store's character access and the commands' map access, and
// outside services that answer from fields.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/event/EventMapAccess.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "tests/engine/data/FakeGameState.h"
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {

// Actions on placement, routes, scrolling and party switches go to log as one line of text each,
// in call order, so a test can compare the whole sequence. Overlays and opacity are kept as state
// and leave no line; most other answers come from fields a test sets first. Both maps are keyed by
// the character's address, so their values belong to a place in the party and stay there when only
// the graphic changes.
class RecordingCommandMap : public FakeMap, public MapCommandAccess, public EventMapAccess {
 public:
  std::int32_t width = 20, height = 15;
  bool loopsX = false, loopsY = false;
  std::int32_t tileSize = 32;
  std::int32_t frameValue = 0;
  // Index 0 is the horizontal axis and 1 the vertical, here and in centre.
  std::int32_t scroll[2] = {0, 0};
  std::int32_t centre[2] = {0, 0};
  std::map<const GameCharacterAccess*, std::vector<std::string>> overlays;
  std::map<const GameCharacterAccess*, std::int32_t> opacity;
  // A query without an entry answers 0; the call is logged either way.
  std::map<std::int32_t, std::int32_t> positionAnswers;  // query -> value
  std::vector<std::string> log;

  // EventMapAccess.
  std::int32_t CurrentMapId() override { return mapId; }
  std::int32_t EventCount() override { return static_cast<std::int32_t>(events.size()); }

  // MapCommandAccess.
  std::int32_t Width() override { return width; }
  std::int32_t Height() override { return height; }
  bool Loops(bool vertical) override { return vertical ? loopsY : loopsX; }
  std::int32_t TileSize() override { return tileSize; }
  std::int32_t FrameValue() override { return frameValue; }
  // Finds the number commands use for a character by comparing addresses, so a copy is not
  // recognised and gives -1000. An event gives its key in events; party[0] gives -2, party[2]
  // gives -4.
  std::int32_t CharacterId(GameCharacterAccess& c) override {
    for (auto& [id, e] : events) {
      if (&e == &c) return id;
    }
    for (std::size_t i = 0; i < party.size(); ++i) {
      if (&party[i] == &c) return -2 - static_cast<std::int32_t>(i);
    }
    return -1000;
  }
  void PlaceCharacter(GameCharacterAccess& c, std::int32_t x, std::int32_t y, bool halfTiles) override {
    log.push_back("place " + std::to_string(CharacterId(c)) + " " + std::to_string(x) + "," +
                  std::to_string(y) + (halfTiles ? " half" : " tiles"));
  }
  // Joins the arguments of all the route's commands into one list. The commands' own codes and the
  // route flags are left out, so routes that differ only there log the same line.
  void GiveMoveRoute(GameCharacterAccess& c, const MoveRouteRecord& route, bool stepNow) override {
    std::string args;
    for (const MoveCommand& m : route.commands) {
      for (std::int32_t a : m.args) args += " " + std::to_string(a);
    }
    log.push_back("route " + std::to_string(CharacterId(c)) + args + (stepNow ? " now" : ""));
  }
  // Queries 4 and 5 read the character itself. Another number echoes back as 1000 + query, so 7
  // gives 1007 and the test can tell which query arrived.
  std::int32_t CharacterQuery(GameCharacterAccess& c, std::int32_t query) override {
    return query == 4 ? c.Height() : query == 5 ? c.Direction() : 1000 + query;
  }
  std::int32_t PositionQuery(std::int32_t query, std::int32_t x, std::int32_t y, bool inTiles) override {
    log.push_back("position " + std::to_string(query) + " " + std::to_string(x) + "," +
                  std::to_string(y) + (inTiles ? " tiles" : ""));
    auto it = positionAnswers.find(query);
    return it == positionAnswers.end() ? 0 : it->second;
  }
  std::vector<std::string> OverlayNames(GameCharacterAccess& c) override { return overlays[&c]; }
  // Slots count from 1 to 5. A negative slot drops the whole list; 0 and anything above 5 change
  // nothing.
  void SetOverlayName(GameCharacterAccess& c, const std::string& name, std::int32_t slot) override {
    std::vector<std::string>& list = overlays[&c];
    if (slot < 0) {
      list.clear();
      return;
    }
    if (slot < 1 || slot > 5) return;
    if (list.size() < static_cast<std::size_t>(slot)) list.resize(static_cast<std::size_t>(slot));
    // Blanks at the end are dropped afterwards, but a blank before a name stays because it holds
    // the later slot in place: {"x", "y", "x"} with slots 1 and 3 emptied ends as {"", "y"}.
    list[static_cast<std::size_t>(slot - 1)] = name;
    while (!list.empty() && list.back().empty()) list.pop_back();
  }
  void SetOpacity(GameCharacterAccess& c, std::int32_t value) override { opacity[&c] = value; }
  void RefreshFollowerShadows() override { log.push_back("shadows"); }
  void GatherPartyFollowers() override { log.push_back("gather"); }
  void SetTrailPause(bool on) override { log.push_back(on ? "pause on" : "pause off"); }
  void SetPartyFollowing(bool on) override { log.push_back(on ? "follow on" : "follow off"); }
  void StartScreenShake(std::int32_t a, std::int32_t b, std::int32_t axis, std::int32_t frames) override {
    log.push_back("shake " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(axis) +
                  " " + std::to_string(frames));
  }
  void StopScreenShake() override { log.push_back("stop shake"); }
  void ScrollMap(std::int32_t dx, std::int32_t dy, std::int32_t speed) override {
    log.push_back("scroll " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(speed));
  }
  std::int32_t Scroll(bool vertical) override { return scroll[vertical ? 1 : 0]; }
  void SetViewLock(bool on) override { log.push_back(on ? "lock" : "unlock"); }
  std::int32_t CentreOffset(bool vertical) override { return centre[vertical ? 1 : 0]; }
};

class FieldServices : public MapCommandServices {
 public:
  std::int32_t languageRow = 0;
  std::int32_t bgm = -1;
  std::map<std::int32_t, std::int32_t> pictureX;  // id -> coordinate 0
  double scale = 1.0;
  std::int32_t LanguageRow() override { return languageRow; }
  std::int32_t MusicNumber(bool bgs) override { return bgs ? -1 : bgm; }
  // Without an entry it answers false and leaves value as it was. With 100 stored, coordinate 0
  // gives 100 and coordinate 2 gives 102.
  bool PictureCoordinate(std::int32_t id, std::int32_t coordinate, std::int32_t& value) override {
    auto it = pictureX.find(id);
    if (it == pictureX.end()) return false;
    value = it->second + coordinate;
    return true;
  }
  double WindowScale() override { return scale; }
};

// A data command test with the recording map plugged in everywhere.
class MapCommandTest : public DataCommandTest {
 protected:
  RecordingCommandMap map;
  FieldServices outside;

  // One object goes in under all three map interfaces, so a value read through a variable and an
  // action of a command meet the same characters.
  void SetUp() override {
    DataCommandTest::SetUp();
    SetMapCharacterAccess(&map);
    SetMapCommandAccess(&map);
    SetEventMapAccess(&map);
    SetMapCommandServices(&outside);
  }
  // Runs the commands as common event 0 for a few frames, ended or not.
  void RunFrames(std::vector<EventCommand> commands, int frames = 3) {
    // The 1 is not the number of events, as a load of three is also expected to give it. A failed
    // assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(script::LoadCommonEvents({script::MakeCommonEvent(std::move(commands))}), 1);
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    // The frame limit ends the loop for a context that is still waiting and would not become idle
    // by itself.
    for (int i = 0; i < frames && !context.Idle(); ++i) {
      engine::World().commandsThisFrame = 0;
      RunEventContext(context);
    }
  }
  // The pointers are cleared while map and outside still exist, since both are members and die
  // with the fixture.
  void TearDown() override {
    SetMapCharacterAccess(nullptr);
    SetMapCommandAccess(nullptr);
    SetEventMapAccess(nullptr);
    SetMapCommandServices(nullptr);
    DataCommandTest::TearDown();
  }
};

}  // namespace datacmdtest
