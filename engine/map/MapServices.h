// The map manager: the map and its layers, panorama and fog, the player, followers and map
// events with their sprites, the tileset views, and the store of pending save writes. The
// base is a player without a map: nothing moves or is drawn.
#pragma once

#include <cstdint>

#include "engine/core/SubsystemServices.h"

namespace engine {

class MapServices : public SubsystemServices {
 public:
  virtual void UpdateMapManager() { Note("UpdateMapManager"); }
  virtual void UpdatePlayer(int first, int second) {
    Note(first && second ? "UpdatePlayer(1,1)" : first ? "UpdatePlayer(1,0)" : "UpdatePlayer(0,1)");
  }
  virtual void ScrollPanorama() { Note("ScrollPanorama"); }
  virtual void ScrollFog() { Note("ScrollFog"); }
  virtual void DrawPanorama() { Note("DrawPanorama"); }
  virtual void DrawFog() { Note("DrawFog"); }
  // The screen state's panorama or fog number was written: the scene's layer takes it now.
  virtual void ChangePanorama() { Note("ChangePanorama"); }
  virtual void ChangeFog() { Note("ChangeFog"); }
  virtual void DrawMapLayers(int mode, int row) {
    Note(mode == 0 ? "DrawMapLayers(lower)" : mode == 1 ? "DrawMapLayers(upper)" : "DrawMapLayers(top)");
  }
  // Item >= 0: a map event; -10 the player; -11 to -15 the followers.
  virtual void DrawCharacterSprite(int item) { Note("DrawCharacterSprite"); }
  virtual void LoadMap(int map) { Note("LoadMap"); }
  virtual void StartMapSound() { Note("StartMapSound"); }
  // The player's place and the view's centre for a transfer, in half tiles (64 bits: doubled
  // tiles may leave int32).
  virtual void SetCharacterPosition(std::int64_t x, std::int64_t y) { Note("SetCharacterPosition"); }
  virtual void SetMapScrollCenter(std::int64_t x, std::int64_t y) { Note("SetMapScrollCenter"); }
  virtual void ResetPlayerTransferState() { Note("ResetPlayerTransferState"); }
  virtual void GatherPartyFollowers() { Note("GatherPartyFollowers"); }
  virtual void RefreshTileFlags() { Note("RefreshTileFlags"); }
  virtual void LoadTilesetImages() { Note("LoadTilesetImages"); }
  // The map view's own images after the graphics were lost (mode 0: the device was made
  // again) or deleted (mode 1: the graphics module started again): part of the graphics restore.
  virtual void ReloadMapGraphics(int mode) { Note("ReloadMapGraphics"); }
  virtual void ReloadCurrentMapTiles(int map) { Note("ReloadCurrentMapTiles"); }
  // Test play: common events, databases, tilesets and the current map read again.
  virtual void ReloadTestPlayData() { Note("ReloadTestPlayData"); }
  virtual void LoadEventCharaChips() { Note("LoadEventCharaChips"); }
  virtual void FlushPendingSaveWrites() { Note("FlushPendingSaveWrites"); }
  // The sprites and views of the game scene: rebuilt for the current player, followers,
  // map events and tileset, each drawn once so that its chara chip is loaded.
  virtual void ResetCharacterSprites() { Note("ResetCharacterSprites"); }
  virtual void ResetTilesetView() { Note("ResetTilesetView"); }
  virtual void ReleaseSceneViews() { Note("ReleaseSceneViews"); }
  virtual void RenewPlayerAndMap() { Note("RenewPlayerAndMap"); }
  virtual void RenewSaveStateStore() { Note("RenewSaveStateStore"); }
  virtual void ApplyMovementSettings() { Note("ApplyMovementSettings"); }
};

}  // namespace engine
