// The player's map view: the engine's graphic cache over the library's graphs (each file
// loaded once and cut into its cells), and the map services that draw the game scene with it:
// panorama, the three tile-layer passes, the character sprites and the fog.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/GameFileBytes.h"
#include "engine/map/CharacterSprite.h"
#include "engine/map/MapAccess.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/PanoramaFog.h"
#include "engine/map/TilesetView.h"

// Names are read through the game's file layer (archives included) inside the data folder,
// as the map files are; absolute names and names that climb out of it are refused as missing.
// Its graphs count against the player's budget for graphs; when a load finds no room there,
// the slots least recently drawn (not drawn in the last two frames, nor holding handles a view
// keeps) give their graphs back first, and are loaded again when they are drawn next.
class PlayerGraphicCache : public engine::MapViewHost {
 public:
  PlayerGraphicCache();
  ~PlayerGraphicCache() override;
  PlayerGraphicCache(const PlayerGraphicCache&) = delete;
  PlayerGraphicCache& operator=(const PlayerGraphicCache&) = delete;
  std::int32_t LoadGraphic(const std::string& name, std::int32_t a, std::int32_t b, std::int32_t mode) override;
  const engine::CachedGraphic* Graphic(std::int32_t slot) const override;
  bool GraphicShape(std::int32_t slot, std::int32_t& graphs, std::int32_t& width, std::int32_t& height) const override;
  bool LastLoadRefusedForRoom() const override { return lastRefusedForRoom_; }
  bool QueryGraphSize(std::int32_t graph, std::int32_t& width, std::int32_t& height) const override;
  void BlitGraph(std::int32_t x, std::int32_t y, std::int32_t graph, bool transparent) override;
  void BlitGraphRect(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, std::int32_t w,
                     std::int32_t h, std::int32_t graph, bool transparent) override;
  void BlitGraphStretched(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t graph,
                          bool transparent) override;
  void BlitGraphStretchedF(float x1, float y1, float x2, float y2, std::int32_t graph, bool transparent) override;
  std::int32_t CutGraph(std::int32_t sx, std::int32_t sy, std::int32_t w, std::int32_t h, std::int32_t graph) override;
  void ReleaseHandle(std::int32_t graph) override;
  void SetBlendModeState(std::int32_t mode, std::int32_t parameter) override;
  void SetBrightnessRGB(std::int32_t r, std::int32_t g, std::int32_t b) override;
  void SetMaskScreenUse(std::int32_t flag) override;
  void ApplyScreenTone() override;
  void KeepGraphicHandles(std::int32_t slot) override;

  // Forgets every entry (the graphs go with the graphics module's own deletion).
  void Clear();
  void ForgetDeletedGraphs() override { Clear(); }
  // The graphs lost with the device (mode 0: each file back into its graphs) or deleted with
  // the graphics module (mode 1: made anew under the same slots).
  void ReloadGraphics(std::int32_t mode);
  // Whether a name may be read: relative, inside the data folder.
  static bool IsSafeName(const std::string& name);
  // Gives back the graphs of a slot that may give them: one loaded and never drawn first (a
  // map's start loads every event's sheet), else the least recently drawn; false when none
  // may.
  bool FreeLeastRecentlyUsed() const;

 private:
  std::map<std::string, std::int32_t> names_;
  // Mutable: a slot whose graphs were given back is loaded again when it is asked for.
  mutable std::vector<engine::CachedGraphic> slots_;
  // How each slot's file was cut, to cut it again; its name, the frame it was last drawn in
  // (or loaded, before its first draw), whether it was ever drawn, whether its graphs were
  // given back and whether a view keeps its handles; its graph count and image size as made;
  // the room a load of it again was refused for (0: none).
  struct Grid {
    std::int32_t a, b, mode;
    std::string name;
    mutable std::int32_t lastUse = 0;
    mutable bool drawn = false;
    mutable bool freed = false;
    bool kept = false;
    std::int32_t graphs = 0, width = 0, height = 0;
    mutable std::int64_t roomAsked = 0;
  };
  std::vector<Grid> grids_;
  // The graphic's file, read within the memory for graphs (mapped when loose).
  static GameFileRead ReadGraphicFile(const std::string& name, GameFileBytes& bytes);
  // The whole image of the file's bytes and its cells; false when the bytes are no image.
  static bool MakeGraphs(const GameFileBytes& bytes, std::int32_t a, std::int32_t b, std::int32_t mode,
                         engine::CachedGraphic& g);
  bool LoadSlot(std::size_t slot) const;
  // Whether `bytes` more fit the graphs' budget, after giving back what may give way; a load
  // refused for room before is tried again only then (not read again every frame).
  bool RoomFor(std::int64_t bytes) const;
  // Names that failed to load (missing or broken): reported once, then drawn without (a sprite
  // asks every frame).
  std::set<std::string> failed_;
  // Names refused for room in this visit of a map, with the room they asked for: reported
  // once, tried again when asked for while there is room.
  std::map<std::string, std::int64_t> roomRefused_;
  bool lastRefusedForRoom_ = false;
};

class PlayerMapView : public engine::LiveMapServices {
 public:
  PlayerMapView();
  ~PlayerMapView() override;
  PlayerMapView(const PlayerMapView&) = delete;
  PlayerMapView& operator=(const PlayerMapView&) = delete;

  void ScrollPanorama() override;
  void ScrollFog() override;
  void DrawPanorama() override;
  void DrawFog() override;
  void ChangePanorama() override;
  void ChangeFog() override;
  void DrawMapLayers(int mode, int row) override;
  void DrawCharacterSprite(int item) override;
  void RefreshTileFlags() override;
  void LoadTilesetImages() override;
  void LoadEventCharaChips() override;
  void ResetCharacterSprites() override;
  void ResetTilesetView() override;
  void ReleaseSceneViews() override;
  void ReloadMapGraphics(int mode) override;

  PlayerGraphicCache& Cache() { return cache_; }

 private:
  engine::TilesetView& Tiles();
  // The sprite of a draw item (a map event index, -10 the player, -11..-15 the followers),
  // made again when its character is another object than the one it was made for.
  engine::CharacterSprite* SpriteFor(int item);
  // The feet rows and heights of every character, which the scene sorts its draws by.
  void PublishCharacterRows();
  // Drops every sprite, clearing the links of the live characters that point at them.
  void ForgetSprites();

  PlayerGraphicCache cache_;
  std::unique_ptr<engine::TilesetView> tiles_;
  engine::Panorama panorama_;
  engine::Fog fog_;
  std::map<int, std::unique_ptr<engine::CharacterSprite>> sprites_;
};
