// The system values whose home is one of the engine's services rather than a stored number:
// the key repeat, the pad switches and the key configuration live in the live input settings
// that every input poll reads, the pointer switch is the engine's mouse-cursor flag, and the
// random seed is the game's random generator (reached through the data layer's services).
#pragma once

#include <cstdint>
#include <string>

#include "app/PlayerScreen.h"
#include "engine/data/GameStateInterfaces.h"

// The engine's own kinds that the player serves: the key configuration (through the key
// configuration's setter with its swap rule) and the pad trigger switch. The pointer switch
// of the running game is applied to the window as soon as it is written. Every other kind
// keeps the base answer of a player without that subsystem. Value 30 reads the frame
// statistics: the milliseconds of the current second; values 104 and 105 are the map's
// scroll in game pixels; 13 tells whether an event runs in the main context, 35 whether the
// player is moving between cells, 120 why the game last returned to the title. The sound
// kinds (95-98 the playing music's volume and tempo, 100-102 the volume corrections, strings
// 33 and 34 the playing names) are the sound manager's. Kinds 43-48 are the download's
// progress (writing -1 to 48 aborts it); strings 20 and 21 are Game.ini's Proxy and ProxyPort.
// 108 counts the commands of this frame, 111 tells whether the window is active, 112 test
// play, 119 the screen scale (through which 116, 117 and the choice window's default place
// are in game pixels); 71 and 72 are the pointer of the last input poll (a write moves it);
// 75 and 83, the clock of the date values, and 148, the start-up's window scale, are held.
// A write of 33 applies the frame-skip level (and so Game.ini's). The strings the player holds
// for the game are read here too: the key names (1-6), the shown message (25) and its wrap
// texts (26, 27, also written), the choice texts (40-49), the data and basic-data folders (52,
// 73), the last error (54), the running event's call chain (55), the first pad's name (70), the
// command line (75) and the system's language (76).
class PlayerEngineValues : public EngineSystemAccess {
 public:
  std::int32_t EngineValue(std::int32_t kind) override;
  void SetEngineValue(std::int32_t kind, std::int32_t value) override;
  void OnRunningStateValueWritten(std::int32_t kind, std::int32_t value, std::int32_t oldValue) override;
  std::string EngineString(std::int32_t kind) override;
  void SetEngineString(std::int32_t kind, const std::string& value) override;
  // The pads the input layer found and the product kind of the first.
  std::int32_t JoypadCount() override;
  std::int32_t JoypadKind() override;
};

// The running game's screen state and the engine's system values, registered with the
// variable store (and the store moved over to this screen state); the disconnection undoes
// what is still registered, leaving the store on the plain screen state, not on freed memory.
void ConnectSystemValues(PlayerScreenState& screen, PlayerEngineValues& engineValues);
void DisconnectSystemValues(PlayerScreenState& screen, PlayerEngineValues& engineValues);
