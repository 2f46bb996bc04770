// The game data as the skeleton loads it at start and at every new game: Game.dat, the
// databases and their name maps, the variable store, the common events and the tilesets. The
// base is a player without game data: Game.dat cannot be read, every number reads 0.
#pragma once

#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

class GameDataServices : public SubsystemServices {
 public:
  virtual void CheckPathLength(const std::string& path) {}
  // 1 on success, 0 after the reader's own message (when showErrors).
  virtual int ReadGameDatFile(const std::string& path, bool showErrors) { Note("ReadGameDatFile"); return 0; }
  virtual void SetUpDatabases() { Note("SetUpDatabases"); }
  virtual void BuildDatabaseNameMaps() { Note("BuildDatabaseNameMaps"); }
  virtual void RenewVariableDatabase() { Note("RenewVariableDatabase"); }
  virtual void RenewVariableStore() { Note("RenewVariableStore"); }
  virtual void LinkDatabases() { Note("LinkDatabases"); }
  virtual void StoreRegisteredSoundSlots() { Note("StoreRegisteredSoundSlots"); }
  virtual void ResetSystemValues() { Note("ResetSystemValues"); }
  virtual int ReadCommonEventFile(const std::string& name) { Note("ReadCommonEventFile"); return 1; }
  virtual void ReadTilesetFile(const std::string& name) { Note("ReadTilesetFile"); }
  // True once a data file could not be read (damaged or missing) and the reader told the
  // player: the game cannot go on and the program ends with a failure code.
  virtual bool DataReadFailed() { return false; }
  // A number cell of the System DB (the start position: type 7, data 0, fields 0 to 2).
  virtual int ReadDatabaseNumber(int type, int data, int field) { return 0; }
};

}  // namespace engine
