// Fakes of the map and character layer and of the engine settings for the variable tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/data/GameStateInterfaces.h"

// Keeps a character's state in public fields, so a test can set up a situation directly and read
// back what the code under test did through the interface.
class FakeCharacter : public GameCharacterAccess {
 public:
  std::int32_t x = 0, y = 0, height = 0, offsetX = 0, offsetY = 0;
  // The place last given in half tiles, whole (the character holds what it can of it).
  std::int64_t givenX = 0, givenY = 0;
  // Empty stands for shadow number 0. The setter adds the first entry when there is none, so a
  // test can tell from the size whether a shadow was ever written.
  std::vector<std::uint8_t> shadows;
  std::int16_t direction = 2;
  bool eightDirections = false;
  std::string graphic;

  std::int32_t PositionX() const override { return x; }
  std::int32_t PositionY() const override { return y; }
  // Stores the value twice: whole in givenX and cut to 32 bits in x. For 4294967301, which is 2^32
  // + 5, givenX keeps the full number while x becomes 5.
  void SetPositionX(std::int64_t v) override {
    givenX = v;
    x = static_cast<std::int32_t>(v);
  }
  void SetPositionY(std::int64_t v) override {
    givenY = v;
    y = static_cast<std::int32_t>(v);
  }
  std::int32_t Height() const override { return height; }
  void SetHeight(std::int32_t v) override { height = v; }
  std::int32_t ShadowNumber() const override { return shadows.empty() ? 0 : shadows[0]; }
  void SetShadowNumber(std::uint8_t v) override {
    if (shadows.empty()) shadows.push_back(0);
    shadows[0] = v;
  }
  std::int16_t Direction() const override { return direction; }
  void SetDirection(std::int16_t v) override { direction = v; }
  bool EightDirections() const override { return eightDirections; }
  std::int32_t PixelOffsetX() const override { return offsetX; }
  std::int32_t PixelOffsetY() const override { return offsetY; }
  std::string GraphicName() const override { return graphic; }
};

// Answers lookups from its own containers and notes the changing calls as short texts in one list,
// so tests can check both that they happened and in which order.
class FakeMap : public MapCharacterAccess {
 public:
  std::int32_t mapId = 3;
  std::map<std::int32_t, FakeCharacter> events;
  std::vector<FakeCharacter> party = std::vector<FakeCharacter>(6);  // player + 5 followers
  std::int32_t followers = 5;
  std::vector<std::string> calls;

  std::int32_t CurrentMapId() const override { return mapId; }
  // The pointer leads into the map itself. Adding other events leaves it valid; erasing this one
  // does not.
  GameCharacterAccess* FindMapEvent(std::int32_t id) override {
    auto it = events.find(id);
    return it == events.end() ? nullptr : &it->second;
  }
  // Member 0 is the player and 1 up to the follower count are the followers. The check goes by
  // that count and not by the vector's size, so party must hold at least followers + 1 entries
  // when a test changes either.
  GameCharacterAccess* PartyMember(std::int32_t member) override {
    if (member < 0 || member > followers) return nullptr;
    return &party[static_cast<std::size_t>(member)];
  }
  std::int32_t FollowerCount() const override { return followers; }
  void SetupEventPage(GameCharacterAccess&) override { calls.push_back("page"); }
  void SetCharacterGraphic(GameCharacterAccess& c, const std::string& name) override {
    // The downcast holds as long as the characters passed in are FakeCharacter objects, as those
    // handed out by this map are.
    static_cast<FakeCharacter&>(c).graphic = name;
    calls.push_back("graphic:" + name);
  }
  // Adds to the offsets already there, so two shifts of 4 leave 8. The log holds the single step,
  // for example "shift:4,-2".
  void ShiftCharacterPosition(GameCharacterAccess& c, std::int32_t dx, std::int32_t dy) override {
    auto& f = static_cast<FakeCharacter&>(c);
    f.offsetX += dx;
    f.offsetY += dy;
    calls.push_back("shift:" + std::to_string(dx) + "," + std::to_string(dy));
  }
  void RaiseCharacterGraphicsChanged() override { calls.push_back("reload"); }
};

class FakeEngine : public EngineSystemAccess {
 public:
  std::map<std::int32_t, std::int32_t> values{{119, 2}};
  std::map<std::int32_t, std::string> strings;
  std::vector<std::string> effects;
  std::int32_t pads = 0, padKind = -1;
  std::int64_t now = 0;

  // A kind that was not set reads as 0, and the lookup adds no entry to the map.
  std::int32_t EngineValue(std::int32_t kind) override {
    auto it = values.find(kind);
    return it == values.end() ? 0 : it->second;
  }
  void SetEngineValue(std::int32_t kind, std::int32_t value) override { values[kind] = value; }
  // Records the notice without storing the value; a change of kind 5 from 3 to 7 is noted as
  // "5=7<-3".
  void OnRunningStateValueWritten(std::int32_t kind, std::int32_t value,
                                  std::int32_t old) override {
    effects.push_back(std::to_string(kind) + "=" + std::to_string(value) + "<-" +
                      std::to_string(old));
  }
  // Unlike EngineValue, reading an unset kind here adds an empty entry to the map.
  std::string EngineString(std::int32_t kind) override { return strings[kind]; }
  void SetEngineString(std::int32_t kind, const std::string& value) override {
    strings[kind] = value;
  }
  std::int32_t JoypadCount() override { return pads; }
  std::int32_t JoypadKind() override { return padKind; }
  std::int64_t CurrentTime() override { return now; }
};
