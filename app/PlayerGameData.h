// The player's game data: Game.dat, the databases and their name maps, the variable store,
// the common-event file and the tilesets, read through the file layer (so from archives as
// well), and the game-data layer's own services pointed at the engine's.
#pragma once

#include <string>

#include "engine/data/GameDataServices.h"
#include "engine/data/maps/Tileset.h"

class PlayerGameData : public engine::GameDataServices {
 public:
  // The tileset list that every new game reads again.
  explicit PlayerGameData(TilesetList& tilesets) : tilesets_(tilesets) {}

  int ReadGameDatFile(const std::string& path, bool showErrors) override;
  void SetUpDatabases() override;
  bool DataReadFailed() override;
  void BuildDatabaseNameMaps() override;
  void RenewVariableDatabase() override;
  void RenewVariableStore() override;
  void StoreRegisteredSoundSlots() override;
  void ResetSystemValues() override;
  int ReadDatabaseNumber(int type, int data, int field) override;
  int ReadCommonEventFile(const std::string& name) override;
  void ReadTilesetFile(const std::string& name) override;
  void CheckPathLength(const std::string& path) override;

 private:
  TilesetList& tilesets_;
};

// The game-data layer's services (reports, UI texts, message boxes, randomness, the debug
// window, the running event, the end of the program), pointed at the engine's; its files are
// read through the library's file layer.
void ConnectPlayerDataServices();
