#include "app/PlayerMapView.h"

#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "app/PictureMemoryBudget.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/events/EventDataRead.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"

// The graphic cache ---------------------------------------------------------------------

namespace {

// The frame being drawn: a slot asked for in this frame or the one before is in use.
std::int32_t DrawnFrame() { return engine::TheScreenState().frameCounter; }

}  // namespace

PlayerGraphicCache::PlayerGraphicCache() {
  PlayerPictureBudget().AddReclaimer(this, [this](std::int64_t) { return FreeLeastRecentlyUsed(); });
}

PlayerGraphicCache::~PlayerGraphicCache() {
  PlayerPictureBudget().RemoveReclaimer(this);
  if (&engine::ViewHost() == this) engine::SetMapViewHost(nullptr);
}

bool PlayerGraphicCache::IsSafeName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

std::int32_t PlayerGraphicCache::LoadGraphic(const std::string& name, std::int32_t a, std::int32_t b,
                                             std::int32_t mode) {
  lastRefusedForRoom_ = false;
  // Asking for a slot is no draw: only Graphic counts a slot as in use.
  if (const auto it = names_.find(name); it != names_.end()) return it->second;
  if (name.empty() || failed_.count(name) != 0) return -1;
  const auto refused = roomRefused_.find(name);
  if (refused != roomRefused_.end() && !RoomFor(refused->second)) {
    lastRefusedForRoom_ = true;
    return -1;
  }
  GameFileBytes bytes;
  const GameFileRead read = IsSafeName(name) ? ReadGraphicFile(name, bytes) : GameFileRead::kMissing;
  if (read == GameFileRead::kMissing) {
    failed_.insert(name);
    engine::Outside().reportError(
        engine::MapUiText("■LoadGraphic error:以下のファイルが見つかりません"),
        FormatText(engine::MapUiText("■エラー:「%s」が見つかりません\n").c_str(), name.c_str()),
        engine::MapUiText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return -1;
  }
  engine::CachedGraphic g;
  if (read == GameFileRead::kRefused || !MakeGraphs(bytes, a, b, mode, g)) {
    // The file was read whole: what failed is its content, not the access to it, or the
    // memory for graphs had no room for it or its file (said as such, once in a visit of the
    // map, and tried again when it is asked for while there is room).
    PictureMemoryBudget::Refusal refusal;
    if (PlayerPictureBudget().LastLoadRefused(refusal)) {
      lastRefusedForRoom_ = true;
      const bool told = refused != roomRefused_.end();
      roomRefused_[name] = refusal.asked;
      if (told) return -1;
      engine::Outside().reportError(
          FormatText(engine::MapUiText("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。").c_str(),
                     name.c_str()),
          PictureMemoryBudget::RefusalDetail(refusal), "");
      return -1;
    }
    failed_.insert(name);
    engine::Outside().reportError(
        engine::MapUiText("■LoadGraphic error:画像ファイルが破損しているか、読み込めない形式です"), name, "");
    return -1;
  }
  if (refused != roomRefused_.end()) roomRefused_.erase(refused);
  const std::int32_t slot = static_cast<std::int32_t>(slots_.size());
  Grid grid{a, b, mode, name, DrawnFrame()};
  grid.graphs = static_cast<std::int32_t>(g.graphs.size());
  grid.width = g.width;
  grid.height = g.height;
  slots_.push_back(std::move(g));
  grids_.push_back(std::move(grid));
  names_[name] = slot;
  return slot;
}

GameFileRead PlayerGraphicCache::ReadGraphicFile(const std::string& name, GameFileBytes& bytes) {
  return ReadGameFileWithin(EventDataPath() + name, PlayerPictureBudget(), bytes, GraphFileRead());
}

bool PlayerGraphicCache::MakeGraphs(const GameFileBytes& bytes, std::int32_t a, std::int32_t b,
                                    std::int32_t mode, engine::CachedGraphic& g) {
  const int whole =
      PlayerPictureBudget().Load([&] { return ZeDod::LoadGraphFromMemoryImage(bytes.data(), GraphImageSize(bytes)); });
  if (whole == -1) return false;
  g = engine::CachedGraphic{};
  ZeDod::QueryGraphSize(whole, &g.width, &g.height);
  std::int32_t columns = a, rows = b;
  if (mode == 1) {
    columns = a > 0 ? g.width / a : 0;
    rows = b > 0 ? g.height / b : 0;
  }
  g.graphs.push_back(whole);
  if (columns > 0 && rows > 0) {
    const std::int32_t cw = g.width / columns, ch = g.height / rows;
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < columns; ++c) g.graphs.push_back(ZeDod::CutGraph(c * cw, r * ch, cw, ch, whole));
    }
  }
  return true;
}

bool PlayerGraphicCache::LoadSlot(std::size_t slot) const {
  const Grid& grid = grids_[slot];
  GameFileBytes bytes;
  engine::CachedGraphic made;
  if (ReadGraphicFile(grid.name, bytes) != GameFileRead::kRead || !MakeGraphs(bytes, grid.a, grid.b, grid.mode, made)) {
    PictureMemoryBudget::Refusal refusal;
    grid.roomAsked = PlayerPictureBudget().LastLoadRefused(refusal) ? refusal.asked : 0;
    return false;
  }
  slots_[slot] = std::move(made);
  grid.freed = false;
  grid.roomAsked = 0;
  return true;
}

bool PlayerGraphicCache::RoomFor(std::int64_t bytes) const {
  PictureMemoryBudget& budget = PlayerPictureBudget();
  while (budget.Limit() - budget.Held() < bytes) {
    if (!FreeLeastRecentlyUsed()) return false;
  }
  return true;
}

bool PlayerGraphicCache::FreeLeastRecentlyUsed() const {
  const std::int32_t now = DrawnFrame();
  std::size_t chosen = grids_.size();
  bool chosenDrawn = true;
  for (std::size_t i = 0; i < grids_.size(); ++i) {
    const Grid& grid = grids_[i];
    if (grid.freed || grid.kept || slots_[i].graphs.empty()) continue;
    // A sheet loaded and never drawn (an event's at the map's start, a character off the
    // screen) goes first, whenever it was loaded; a drawn one only once it was not drawn in
    // this frame or the one before. A stamp ahead of the frame is from before a new game
    // restarted the count.
    const bool recent = grid.lastUse <= now && now - grid.lastUse <= 1;
    if (grid.drawn && recent) continue;
    const bool better = chosen == grids_.size() || (chosenDrawn && !grid.drawn) ||
                        (chosenDrawn == grid.drawn && grid.lastUse < grids_[chosen].lastUse);
    if (better) {
      chosen = i;
      chosenDrawn = grid.drawn;
    }
  }
  if (chosen == grids_.size()) return false;
  engine::CachedGraphic& g = slots_[chosen];
  // The cells first: they are views of the whole image's pixels.
  for (auto it = g.graphs.rbegin(); it != g.graphs.rend(); ++it) ZeDod::DeleteGraph(*it);
  PlayerPictureBudget().Deleted(g.graphs[0]);
  g.graphs.clear();
  grids_[chosen].freed = true;
  return true;
}

void PlayerGraphicCache::KeepGraphicHandles(std::int32_t slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < grids_.size()) grids_[static_cast<std::size_t>(slot)].kept = true;
}

void PlayerGraphicCache::ReloadGraphics(std::int32_t mode) {
  for (const auto& [name, slot] : names_) {
    engine::CachedGraphic& g = slots_[static_cast<std::size_t>(slot)];
    Grid& grid = grids_[static_cast<std::size_t>(slot)];
    // A slot that gave its graphs back is loaded again when it is drawn next.
    if (grid.freed) continue;
    GameFileBytes bytes;
    if (ReadGraphicFile(name, bytes) != GameFileRead::kRead) continue;
    if (mode == 0) {
      // The cells share the whole image's pixels: refilling it refills them.
      if (!g.graphs.empty()) {
        const int whole = g.graphs[0];
        PlayerPictureBudget().Reload(
            whole, [&] { return ZeDod::ReloadGraphFromMemoryImage(bytes.data(), GraphImageSize(bytes), whole); });
      }
      continue;
    }
    // Made anew under the same slot, so the views that hold the slot draw the new graphs.
    for (std::int32_t graph : g.graphs) ZeDod::DeleteGraph(graph);
    if (!g.graphs.empty()) PlayerPictureBudget().Deleted(g.graphs[0]);
    engine::CachedGraphic made;
    if (MakeGraphs(bytes, grid.a, grid.b, grid.mode, made)) {
      g = std::move(made);
    } else {
      g.graphs.clear();
    }
  }
}

const engine::CachedGraphic* PlayerGraphicCache::Graphic(std::int32_t slot) const {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) return nullptr;
  const std::size_t index = static_cast<std::size_t>(slot);
  const Grid& grid = grids_[index];
  grid.lastUse = DrawnFrame();
  grid.drawn = true;
  // Given back to make room: loaded again now, or drawn without while there is no room (a
  // load refused for room is tried again once room can be made).
  if (grid.freed && ((grid.roomAsked > 0 && !RoomFor(grid.roomAsked)) || !LoadSlot(index))) return nullptr;
  return &slots_[index];
}

bool PlayerGraphicCache::GraphicShape(std::int32_t slot, std::int32_t& graphs, std::int32_t& width,
                                      std::int32_t& height) const {
  if (slot < 0 || static_cast<std::size_t>(slot) >= grids_.size()) return false;
  const Grid& grid = grids_[static_cast<std::size_t>(slot)];
  graphs = grid.graphs;
  width = grid.width;
  height = grid.height;
  return true;
}

bool PlayerGraphicCache::QueryGraphSize(std::int32_t graph, std::int32_t& width, std::int32_t& height) const {
  int w = 0, h = 0;
  if (ZeDod::QueryGraphSize(graph, &w, &h) != 0) return false;
  width = w;
  height = h;
  return true;
}

void PlayerGraphicCache::Clear() {
  names_.clear();
  slots_.clear();
  grids_.clear();
  failed_.clear();
  roomRefused_.clear();
}

void PlayerGraphicCache::BlitGraph(std::int32_t x, std::int32_t y, std::int32_t graph, bool transparent) {
  ZeDod::BlitGraph(x, y, graph, transparent ? 1 : 0);
}

void PlayerGraphicCache::BlitGraphRect(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy,
                                       std::int32_t w, std::int32_t h, std::int32_t graph, bool transparent) {
  ZeDod::BlitGraphRect(x, y, sx, sy, w, h, graph, transparent ? 1 : 0);
}

void PlayerGraphicCache::BlitGraphStretched(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                            std::int32_t graph, bool transparent) {
  ZeDod::BlitGraphStretched(x1, y1, x2, y2, graph, transparent ? 1 : 0);
}

void PlayerGraphicCache::BlitGraphStretchedF(float x1, float y1, float x2, float y2, std::int32_t graph,
                                             bool transparent) {
  ZeDod::BlitGraphStretchedF(x1, y1, x2, y2, graph, transparent ? 1 : 0);
}

std::int32_t PlayerGraphicCache::CutGraph(std::int32_t sx, std::int32_t sy, std::int32_t w, std::int32_t h,
                                          std::int32_t graph) {
  return ZeDod::CutGraph(sx, sy, w, h, graph);
}

void PlayerGraphicCache::ReleaseHandle(std::int32_t graph) { ZeDod::DeleteGraph(graph); }

void PlayerGraphicCache::SetBlendModeState(std::int32_t mode, std::int32_t parameter) {
  engine::Services().Graphics().SetBlendModeState(mode, parameter);
}

void PlayerGraphicCache::SetBrightnessRGB(std::int32_t r, std::int32_t g, std::int32_t b) {
  engine::Services().Graphics().SetBrightnessRGB(r, g, b);
}

void PlayerGraphicCache::SetMaskScreenUse(std::int32_t flag) { engine::Services().Graphics().SetMaskScreenUse(flag); }

void PlayerGraphicCache::ApplyScreenTone() {
  int r = 255, g = 255, b = 255;
  engine::Services().Screen().ApplyScreenTone(0, r, g, b);
  engine::Services().Graphics().SetBrightnessRGB(r, g, b);
}

// The map view ----------------------------------------------------------------------------

PlayerMapView::PlayerMapView() { engine::SetMapViewHost(&cache_); }

PlayerMapView::~PlayerMapView() {
  ForgetSprites();
  if (engine::CurrentTilesetView() == tiles_.get()) engine::SetCurrentTilesetView(nullptr);
}

engine::TilesetView& PlayerMapView::Tiles() {
  if (!tiles_) tiles_ = std::make_unique<engine::TilesetView>();
  return *tiles_;
}

void PlayerMapView::ScrollPanorama() {
  Note("ScrollPanorama");
  engine::ScrollPanorama(panorama_);
}

void PlayerMapView::ScrollFog() {
  Note("ScrollFog");
  engine::ScrollFog(fog_);
}

void PlayerMapView::DrawPanorama() {
  Note("DrawPanorama");
  engine::ViewValues().softModeFlag = engine::GameIni().SoftModeFlag == 1 ? 1 : 0;
  engine::DrawPanorama(panorama_);
}

void PlayerMapView::DrawFog() {
  Note("DrawFog");
  engine::DrawFog(fog_);
}

void PlayerMapView::ChangePanorama() {
  Note("ChangePanorama");
  engine::ChangePanorama(panorama_);
}

void PlayerMapView::ChangeFog() {
  Note("ChangeFog");
  engine::ChangeFog(fog_);
}

namespace {

// The view reads the screen state's image-map mode (the frame's tile mode) as its own.
void TakeImageMapMode() {
  engine::ViewValues().imageMapMode = engine::Services().Screen().FrameValues().tileMode;
}

// Game.dat's byte setting 5 switches the characters' shadow chips on (1); the sprites read it
// when they load their chips and again when they draw, so it is taken before either.
constexpr std::size_t kShadowSettingByte = 5;

void TakeShadowSetting() {
  const std::vector<std::int8_t>& bytes = GetBasicData().byteSettings;
  engine::ViewValues().shadowSetting =
      kShadowSettingByte < bytes.size() ? static_cast<std::uint8_t>(bytes[kShadowSettingByte]) : 1;
}

}  // namespace

void PlayerMapView::DrawMapLayers(int mode, int row) {
  engine::MapServices::DrawMapLayers(mode, row);  // the note
  TakeImageMapMode();
  engine::TilesetView& tiles = Tiles();
  if (mode == 0) {
    // The view's origin follows the map scroll each frame; the range is computed anew.
    const engine::MapManager& map = engine::TheMap();
    tiles.SetOrigin(map.scrollX / 4, map.scrollY / 4);
    engine::World().MapDrawRange[0] = engine::kDrawRangeUnset;
    PublishCharacterRows();
    engine::BeginCharacterDrawPass();
  }
  tiles.DrawMapLayers(static_cast<std::uint8_t>(mode), mode == 1 ? row : -1);
}

namespace {

// Where a character stands for the scene's depth order: the map-pixel row of its feet and
// the height of its cell.
engine::CharacterDrawInfo DrawInfoOf(const engine::Game_Character& c) {
  engine::CharacterDrawInfo info;
  const std::int32_t tile = engine::Rules().tileSize;
  info.screenBaseY = (c.fineY + 3) / 4 + tile;
  info.drawHeight = c.effects[1];
  return info;
}

}  // namespace

void PlayerMapView::PublishCharacterRows() {
  engine::EngineWorld& w = engine::World();
  engine::MapWorld& world = engine::GetMapWorld();
  w.events.clear();
  for (const engine::Game_Event& event : world.manager.events) w.events.push_back(DrawInfoOf(event));
  w.player = DrawInfoOf(world.player);
  for (std::size_t f = 0; f < 5; ++f) {
    w.followers[f] = f < world.followers.size() ? DrawInfoOf(world.followers[f]) : engine::CharacterDrawInfo();
  }
}

engine::CharacterSprite* PlayerMapView::SpriteFor(int item) {
  engine::MapWorld& world = engine::GetMapWorld();
  engine::Game_Character* character = nullptr;
  if (item >= 0 && static_cast<std::size_t>(item) < world.manager.events.size()) {
    character = &world.manager.events[static_cast<std::size_t>(item)];
  } else if (item == -10) {
    character = &world.player;
  } else if (item <= -11 && item >= -15 && static_cast<std::size_t>(-11 - item) < world.followers.size()) {
    character = &world.followers[static_cast<std::size_t>(-11 - item)];
  }
  if (!character) return nullptr;
  std::unique_ptr<engine::CharacterSprite>& sprite = sprites_[item];
  if (!sprite || sprite->character != character) {
    if (sprite && character->sprite == sprite.get()) character->sprite = nullptr;
    sprite.reset();
    sprite = std::make_unique<engine::CharacterSprite>(character);  // draws once
    return nullptr;
  }
  return sprite.get();
}

void PlayerMapView::DrawCharacterSprite(int item) {
  Note("DrawCharacterSprite");
  TakeShadowSetting();
  if (engine::CharacterSprite* sprite = SpriteFor(item)) engine::DrawCharacterSprite(*sprite);
}

void PlayerMapView::RefreshTileFlags() {
  Note("RefreshTileFlags");
  TakeImageMapMode();
  Tiles().RefreshTileFlags();
}

void PlayerMapView::LoadTilesetImages() {
  Note("LoadTilesetImages");
  TakeImageMapMode();
  Tiles().LoadTilesetImages();
}

void PlayerMapView::LoadEventCharaChips() {
  Note("LoadEventCharaChips");
  TakeShadowSetting();
  // Only sprites of the events living now: a sprite may outlive its event until the reset.
  std::vector<engine::Game_Event>& events = engine::TheMap().events;
  for (auto& [item, sprite] : sprites_) {
    if (item >= 0 && sprite && static_cast<std::size_t>(item) < events.size() &&
        sprite->character == &events[static_cast<std::size_t>(item)]) {
      engine::LoadCharaChip(*sprite);
    }
  }
}

void PlayerMapView::ResetCharacterSprites() {
  Note("ResetCharacterSprites");
  ForgetSprites();
}

void PlayerMapView::ForgetSprites() {
  engine::MapWorld& world = engine::GetMapWorld();
  auto unlink = [&](engine::Game_Character& c) {
    for (const auto& [item, sprite] : sprites_) {
      if (c.sprite == sprite.get()) c.sprite = nullptr;
    }
  };
  for (engine::Game_Event& event : world.manager.events) unlink(event);
  unlink(world.player);
  for (engine::Game_Character& follower : world.followers) unlink(follower);
  sprites_.clear();
}

void PlayerMapView::ResetTilesetView() {
  Note("ResetTilesetView");
  if (engine::CurrentTilesetView() == tiles_.get()) engine::SetCurrentTilesetView(nullptr);
  tiles_.reset();
  panorama_ = engine::Panorama();
  fog_ = engine::Fog();
}

void PlayerMapView::ReleaseSceneViews() {
  Note("ReleaseSceneViews");
  ForgetSprites();
  if (engine::CurrentTilesetView() == tiles_.get()) engine::SetCurrentTilesetView(nullptr);
  tiles_.reset();
}

void PlayerMapView::ReloadMapGraphics(int mode) {
  Note("ReloadMapGraphics");
  cache_.ReloadGraphics(mode);
}
