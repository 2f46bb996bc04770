// The live map objects: the map manager, the player and its followers, and the screen-state
// values the map and the characters read, until the screen state keeps them itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/map/GameCharacter.h"
#include "engine/map/GamePlayer.h"
#include "engine/map/MapManager.h"

namespace engine {

// The map's part of the screen state (the panorama and fog settings are in the screen state
// itself).
struct MapScreenValues {
  std::uint8_t keepMovingDuringEvents = 0;
  std::int32_t scrollLock = 0;
  std::int32_t centreOffsetX = 0, centreOffsetY = 0;
  std::int32_t diagonalPercentX = 100, diagonalPercentY = 100;
  std::uint8_t partyLine = 0;
  std::int32_t bgmVolumePercent = 100, bgsVolumePercent = 100;
};

// What the map does outside itself (sounds, messages, the main context); tests replace the
// pieces they watch.
struct MapOutside {
  // PlayGameSound (kind, number, fade).
  std::function<void(int kind, int number, int fade)> playSound;
  // RegisterSoundByFileName (kind, name) -> number, -10 when nothing new was registered;
  // the volume the registration recorded goes to `recordedVolume`.
  std::function<int(int kind, const std::string& name, std::int32_t& recordedVolume)>
      registerSoundByName;
  // The kind's volume restarts toward the map's level (percent).
  std::function<void(int kind, std::int32_t percent)> applyMapSoundVolume;
  // Whether the main event context runs commands.
  std::function<bool()> mainContextBusy;
  // ReportError with the flush flag and the three texts.
  std::function<void(const std::string&, const std::string&, const std::string&)> reportError;
  // The processing point of the running event.
  std::function<std::string()> processingPoint;
  // The variable store (GetVariable / SetVariable).
  std::function<std::int32_t(std::int32_t)> getVariable;
  std::function<void(std::int32_t, std::int32_t)> setVariable;
  // The string of a database cell (type, data, field), the field count of a System DB type.
  std::function<std::string(int, int, int)> systemString;
  std::function<std::int32_t(int, int, int)> systemNumber;
  std::function<std::int32_t(int)> systemFieldCount;
  // GameRandom with mode 0: the next number of the game's generator.
  std::function<std::int32_t()> random;
  // SaveLoadedFlag: a load succeeded during this frame's update.
  std::function<bool()> saveLoaded;
};

struct MapWorld {
  MapManager manager;
  Game_Player player;
  std::vector<Game_Character> followers;
  MapScreenValues screen;
  bool followerSpeedWarningPending = true;
};

MapWorld& GetMapWorld();
// A fresh map manager, player and followers (every new game).
void RenewMapWorld();
// Destroys the events and the running contexts (the end of the program).
void ReleaseMapWorld();
inline MapManager& TheMap() { return GetMapWorld().manager; }
inline Game_Player& ThePlayer() { return GetMapWorld().player; }

MapOutside& Outside();
// Back to the services of the running engine (data layer, interpreter, error reporter).
void ConnectMapOutside();

// LookupUiText of a Japanese UI text.
std::string MapUiText(const char* japanese);

}  // namespace engine
