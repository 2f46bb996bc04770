// What the variable store needs of the map and character layer, the screen state and the
// engine's settings: the least set of operations its variable IDs read and write. The map
// layer, the screen and system state and the start-up implement these and register their
// objects; until then the store runs against the plain fallbacks below (tests use fakes).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// One character on the map: a map event, the player or a party follower.
class GameCharacterAccess {
 public:
  virtual ~GameCharacterAccess() = default;
  virtual std::int32_t PositionX() const = 0;  // half tiles
  virtual std::int32_t PositionY() const = 0;
  // Half tiles in 64 bits (doubled tiles may leave int32): the character holds a far place
  // near the map (MapCoordinates.h).
  virtual void SetPositionX(std::int64_t halfTiles) = 0;
  virtual void SetPositionY(std::int64_t halfTiles) = 0;
  virtual std::int32_t Height() const = 0;  // pixels
  virtual void SetHeight(std::int32_t pixels) = 0;
  // Entry 0 of the shadow list (0 when the list is empty); a write stores the low byte.
  virtual std::int32_t ShadowNumber() const = 0;
  virtual void SetShadowNumber(std::uint8_t shadow) = 0;
  virtual std::int16_t Direction() const = 0;
  virtual void SetDirection(std::int16_t direction) = 0;
  virtual bool EightDirections() const = 0;
  virtual std::int32_t PixelOffsetX() const = 0;
  virtual std::int32_t PixelOffsetY() const = 0;
  virtual std::string GraphicName() const = 0;
};

// The display and movement settings of one character that the effect command writes.
struct CharacterEffectSettings {
  std::int32_t tint[3] = {0, 1, 0};          // target colour value, length, ticks left
  std::int32_t flash[4] = {0, 0, 0, 0};      // colour value, length, counter, mode
  std::int32_t shake[5] = {0, 0, 0, 1, 0};   // amplitude x, y, swing count, period, phase
  std::int32_t opacityFade[4] = {0, 0, 0, 0};  // target, start, ticks left, length
  std::int32_t fixedPattern = 0;             // used from 1 within the chip's pattern count
  std::int32_t height = 0;                   // party-information field 4
  std::int32_t animateStanding = 0;
  std::int16_t direction = 2;
  std::uint8_t routeSwitches = 0;            // bits 0-4: the switches of move commands 32-41
  std::int16_t moveSpeed = 3, moveFrequency = 6, animationSpeed = 2;
  std::int32_t stepsPerMove = 1;
  std::uint8_t maskFlag = 0;                 // drawn through the mask screen while 1
};

// The current map's events and the party.
class MapCharacterAccess {
 public:
  virtual ~MapCharacterAccess() = default;
  virtual std::int32_t CurrentMapId() const = 0;
  // The map event of that ID on the current map; null when there is none.
  virtual GameCharacterAccess* FindMapEvent(std::int32_t eventId) = 0;
  // Member 0 the player, 1..FollowerCount() the followers; null for others.
  virtual GameCharacterAccess* PartyMember(std::int32_t member) = 0;
  virtual std::int32_t FollowerCount() const = 0;
  // SetupEventPage with argument 1: the event chooses its page again.
  virtual void SetupEventPage(GameCharacterAccess& event) = 0;
  virtual void SetCharacterGraphic(GameCharacterAccess& character, const std::string& name) = 0;
  virtual void ShiftCharacterPosition(GameCharacterAccess& character, std::int32_t dx,
                                      std::int32_t dy) = 0;
  // The flag that makes the map view reload character graphics.
  virtual void RaiseCharacterGraphicsChanged() = 0;

  // What the effect command reaches. A map layer without them keeps nothing.
  // The character's effect settings; false when the character keeps none.
  virtual bool ReadCharacterEffects(GameCharacterAccess& character, CharacterEffectSettings& out) { return false; }
  virtual void WriteCharacterEffects(GameCharacterAccess& character, const CharacterEffectSettings& settings) {}
  // The character's ID: -2 the player, -3..-7 the followers, 0 and above a map event.
  virtual std::int32_t CharacterIdOf(GameCharacterAccess& character) { return -2; }
  virtual void SetCharacterOverlayGraphic(GameCharacterAccess& character, const std::string& name,
                                          std::int32_t slot) {}
  // Loads the character's chara chip again when it has a sprite.
  virtual void ReloadCharaChip(GameCharacterAccess& character) {}
  // IDs of the current map's events.
  virtual std::vector<std::int32_t> MapEventIds() { return {}; }
  virtual void StartMapZoom(std::int32_t x, std::int32_t y, std::int32_t percent, std::int32_t frames) {}
  // The screen state's map-mask setting: 1 draws the map layers through the mask screen.
  virtual void SetMapLayersMasked(std::int32_t value) {}
};

// The system values kept in a game state's screen state (one store of 149 kinds; the
// variable store narrows 16-bit and byte kinds before it stores them).
class ScreenStateValues {
 public:
  virtual ~ScreenStateValues() = default;
  virtual std::int32_t GameStateValue(std::int32_t kind) const = 0;
  virtual void SetGameStateValue(std::int32_t kind, std::int32_t value) = 0;
};

// A screen state that only keeps the values (tests, and the game until the screen state of
// the picture layer registers itself; that screen state keeps here the kinds that have no
// field of their own, which no save holds).
class PlainScreenStateValues : public ScreenStateValues {
 public:
  std::array<std::int32_t, 149> values{};
  std::int32_t GameStateValue(std::int32_t kind) const override {
    return (kind >= 0 && kind < 149) ? values[static_cast<std::size_t>(kind)] : 0;
  }
  void SetGameStateValue(std::int32_t kind, std::int32_t value) override {
    if (kind >= 0 && kind < 149) values[static_cast<std::size_t>(kind)] = value;
  }
};

// The engine's settings and state outside the game state (sound, input, window, download,
// interpreter counters), and the effects that writes have on what is playing or shown.
class EngineSystemAccess {
 public:
  virtual ~EngineSystemAccess() = default;
  // Engine kinds of the system values; -1 for a kind the engine does not serve.
  virtual std::int32_t EngineValue(std::int32_t kind) { return kind == 119 ? 1 : 0; }
  virtual void SetEngineValue(std::int32_t kind, std::int32_t value) {}
  // Called after a write of a game-state kind of the running game (frame skip, fog,
  // panorama, mouse pointer, sound corrections, font thickness ...). oldValue as before.
  virtual void OnRunningStateValueWritten(std::int32_t kind, std::int32_t value,
                                          std::int32_t oldValue) {}
  // System strings served by the engine; empty for a kind it does not serve.
  virtual std::string EngineString(std::int32_t kind) { return std::string(); }
  virtual void SetEngineString(std::int32_t kind, const std::string& value) {}
  // The number of game pads and the kind of the first (-1 none).
  virtual std::int32_t JoypadCount() { return 0; }
  virtual std::int32_t JoypadKind() { return -1; }
  // Seconds since 1970 (UTC); tests replace it.
  virtual std::int64_t CurrentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }
};

// Registration of the objects above (null puts back the fallbacks).
void SetMapCharacterAccess(MapCharacterAccess* access);
MapCharacterAccess* GetMapCharacterAccess();
void SetEngineSystemAccess(EngineSystemAccess* access);
EngineSystemAccess& GetEngineSystemAccess();
// The running game's screen state (the owner of the global variable store).
void SetRunningScreenState(ScreenStateValues* state);
ScreenStateValues* GetRunningScreenState();
