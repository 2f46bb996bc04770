// Character sprites: loading the chips when the character's graphic changes and drawing the
// character for one frame.
#include "engine/map/CharacterSprite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/GameEvent.h"
#include "engine/map/MapManager.h"
#include "engine/map/MapRules.h"
#include "engine/data/DataServices.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"

namespace engine {

namespace {

constexpr std::int32_t kShadowListType = 9;
constexpr std::int32_t kNoShadow = 255;

// The number of the current draw pass. DrawCharacterSprite stamps it on the sprites it draws and
// MapEventDrawnAt compares the stamps; 0 means that no pass has begun.
std::uint32_t g_drawPass = 0;

// Any setting other than 5 counts as 3, so the column arithmetic meets only these two counts.
std::int32_t Patterns() { return Rules().patternCount == 5 ? 5 : 3; }
std::int32_t TileSizeNow() { return Rules().tileSize > 0 ? Rules().tileSize : 32; }

// Loads the shadow chip for the character's shadow number (step of LoadCharaChip).
void LoadShadow(CharacterSprite& s, Game_Character& c, bool reloaded) {
  if (c.tileGraphic >= 0) {
    s.shadowSlot = -1;
    c.appearanceOverride = -1;
    return;
  }
  const std::int32_t number = c.pageOptions.empty() ? 0 : c.pageOptions[0];
  // The shadow is looked up again when the chip was reloaded, or when the number differs from the
  // one last taken and the character has a graphic.
  if (!reloaded && !(c.appearanceOverride != number && !c.graphicFile.empty())) return;
  c.appearanceOverride = static_cast<std::int16_t>(number);
  s.shadowColumns = CharaChipColumns(0, Patterns(), c.eightDirections != 0);
  // The slot is emptied before the tests, so each early return below leaves the character without
  // a shadow. The number is already noted, so a failed shadow is not asked for on every frame; a
  // refusal for room sets the flag that makes the next LoadCharaChip reload.
  s.shadowSlot = -1;
  if (number == kNoShadow || ViewValues().shadowSetting != 1 || !Outside().systemString) return;
  const std::string name = Outside().systemString(kShadowListType, number, 0);
  if (name.empty()) return;
  const std::int32_t slot = ViewHost().LoadGraphic(name, s.shadowColumns, 4, 0);
  std::int32_t graphs = 0, width = 0, height = 0;
  if (!ViewHost().GraphicShape(slot, graphs, width, height)) {
    if (ViewHost().LastLoadRefusedForRoom()) s.loadRefusedForRoom = 1;
    return;
  }
  s.shadowSlot = slot;
  // A 192-pixel sheet with 6 columns has cells 32 wide, hence a half width of 16.
  s.shadowHalfWidth = (width / std::max(s.shadowColumns, 1)) / 2;
  s.shadowHeight = height / 4;
}

// Loads the overlays; false when one failed to load (the whole sprite fails).
bool LoadOverlays(CharacterSprite& s, Game_Character& c) {
  if (c.overlaysChanged == 0) return true;
  const std::size_t n = c.overlayNames.size();
  // When none of these holds, an overlay whose name is unchanged keeps its slot and sizes.
  // Otherwise all of them are loaded again, because their cells depend on the base chip.
  const bool changed = s.loadedKind != c.graphicKind || World().GraphicRefreshFlag || n != s.overlayNames.size();
  s.overlaySlots.resize(n, -1);
  s.overlayNames.resize(n);
  s.overlayHalfWidths.resize(n, 0);
  s.overlayHeights.resize(n, 0);
  s.overlayCellWidths.resize(n, 0);
  s.overlayCellHeights.resize(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!changed && c.overlayNames[i] == s.overlayNames[i]) continue;
    if (c.tileGraphic >= 0 && !c.overlayNames[i].empty()) {
      Outside().reportError(MapUiText("タイル画像には重ねキャラチップは使えません！"), "",
                            Outside().processingPoint ? Outside().processingPoint() : std::string());
      // The name is cleared in the character too, so the same error is not reported at the next
      // load.
      c.overlayNames[i].clear();
      s.overlayNames[i].clear();
      s.overlaySlots[i] = -1;
      continue;
    }
    s.overlayNames[i] = c.overlayNames[i];
    s.overlaySlots[i] = -1;
    if (s.overlayNames[i].empty()) continue;
    // An overlay is split by the same grid as the base, so one chipIndex picks the matching cell
    // in both. A base of one whole image takes overlays of one whole image.
    const bool sheet = s.loadedKind >= 0;
    const std::int32_t cols = sheet ? std::max(s.columns, 1) : 1;
    const std::int32_t slot = ViewHost().LoadGraphic(s.overlayNames[i], cols, sheet ? 4 : 1, 0);
    std::int32_t graphs = 0, width = 0, height = 0;
    if (!ViewHost().GraphicShape(slot, graphs, width, height)) {
      if (ViewHost().LastLoadRefusedForRoom()) {
        // Tried again at the next load: drawn without it meanwhile.
        s.overlayNames[i].clear();
        s.loadRefusedForRoom = 1;
        continue;
      }
      s.loadFailed = 1;
      return false;
    }
    // The whole picture is compared, not one cell: a base of 6 columns with cells of 32 by 48
    // needs an overlay of 192 by 192.
    const std::int32_t needW = sheet ? cols * s.cellWidth : s.cellWidth;
    const std::int32_t needH = sheet ? 4 * s.cellHeight : s.cellHeight;
    if (width != needW || height != needH) {
      Outside().reportError(
          FormatText(MapUiText("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)").c_str(),
                         width, height, needW, needH),
          s.overlayNames[i], Outside().processingPoint ? Outside().processingPoint() : std::string());
      c.overlayNames[i].clear();
      s.overlayNames[i].clear();
      continue;
    }
    s.overlaySlots[i] = slot;
    s.overlayCellWidths[i] = sheet ? width / cols : width;
    s.overlayCellHeights[i] = sheet ? height / 4 : height;
    s.overlayHalfWidths[i] = s.overlayCellWidths[i] / 2;
    s.overlayHeights[i] = s.overlayCellHeights[i];
  }
  // The change stays pending while anything was refused for room, the base's shadow included, so
  // the next load comes back to the overlays.
  if (!s.loadRefusedForRoom) c.overlaysChanged = 0;
  return true;
}

}  // namespace

void BeginCharacterDrawPass() {
  // 0 stays "never drawn", also after the counter wraps.
  if (++g_drawPass == 0) g_drawPass = 1;
}

std::int32_t MapEventDrawnAt(std::int32_t x, std::int32_t y) {
  std::int32_t found = -1;
  for (const Game_Event& event : TheMap().events) {
    const CharacterSprite* s = static_cast<const CharacterSprite*>(event.sprite);
    // The sprite must point back to this very event, as one linked to another character says
    // nothing about this one. Pass 0 is ruled out on its own, since sprites that were never drawn
    // carry 0 as well and would match.
    if (s == nullptr || s->character != &event || event.EraseOrdered() || g_drawPass == 0 ||
        s->drawnPass != g_drawPass) {
      continue;
    }
    if (x < s->drawnLeft || x >= s->drawnRight || y < s->drawnTop || y >= s->drawnBottom) continue;
    // The IDs are compared, so the answer does not depend on the order of the events in the
    // vector.
    if (found == -1 || event.characterId < found) found = event.characterId;
  }
  return found;
}

std::int32_t CharaChipColumns(std::int32_t kind, std::int32_t patterns, bool eightDirections) {
  if (kind < 0) return 1;
  // With 3 patterns, kinds 0, 1 and 2 have 6, 8 and 12 columns for eight directions, and half of
  // that, 3, 4 and 6, for four. The diagonal directions fill the right half of the sheet.
  const std::int32_t full = kind == 1 ? 2 * patterns + 2 : kind == 2 ? 4 * patterns : 2 * patterns;
  return eightDirections ? full : full / 2;
}

CharacterSprite::CharacterSprite(Game_Character* c) : character(c) {
  if (character) {
    character->sprite = this;
    // While no map is current the draw returns before loading, and the chips are then loaded by a
    // later draw.
    DrawCharacterSprite(*this);
  }
}

// The character may be gone already (a new game renews them before the scene is reset): its
// link back is cleared by the owner of the sprites, which knows which characters live.
CharacterSprite::~CharacterSprite() = default;

// Runs at every draw and compares what was loaded with what the character wants now, so an
// unchanged character costs only the comparisons. The base chip comes first because the overlays
// are checked against its cell size.
void LoadCharaChip(CharacterSprite& s) {
  if (!s.character) return;
  Game_Character& c = *s.character;
  MapViewHost& host = ViewHost();
  const bool refresh = World().GraphicRefreshFlag;
  // A chip refused for room is asked for again (the cache tries it once there is room).
  const bool retry = s.loadRefusedForRoom != 0;
  s.loadRefusedForRoom = 0;
  // A chip that did not load: drawn as nothing, or tried again when it was refused for room.
  const auto notLoaded = [&] {
    s.chipSlot = -1;
    if (host.LastLoadRefusedForRoom()) {
      s.loadRefusedForRoom = 1;
    } else {
      s.loadFailed = 1;
    }
  };
  std::int32_t graphs = 0, width = 0, height = 0;
  bool reloaded = false;
  if (refresh || retry || c.tileGraphic != s.loadedTileGraphic || c.graphicFile != s.loadedName ||
      c.graphicKind != s.loadedKind) {
    reloaded = true;
    // The wanted graphic is noted before loading, so a chara chip with a broken file is not asked
    // for again at each frame, only after a change or a refresh.
    s.loadedTileGraphic = c.tileGraphic;
    s.loadedName = c.graphicFile;
    if (c.tileGraphic >= 0) {
      const std::int32_t tile = TileSizeNow();
      const std::int32_t slot = host.LoadGraphic(TheMap().tileImageNames[0], tile, tile, 1);
      if (!host.GraphicShape(slot, graphs, width, height)) {
        notLoaded();
        return;
      }
      s.chipSlot = slot;
      // Graph 0 of a loaded chip is the whole picture and the cells start at 1, so tile 0 becomes
      // index 1.
      s.chipIndex = c.tileGraphic + 1;
      s.cellWidth = s.cellHeight = s.height = tile;
      s.halfWidth = tile / 2;
      // The base tileset is 8 tiles wide; DrawBushPart needs this to find a tile in the whole
      // picture.
      s.columns = 8;
    } else {
      s.loadedKind = 0;
      s.columns = 2 * Patterns();
      if (c.graphicFile.empty()) {
        s.chipSlot = -1;
        s.shadowSlot = -1;
      } else {
        s.loadedKind = c.graphicKind;
        s.columns = CharaChipColumns(c.graphicKind, Patterns(), c.eightDirections != 0);
        const bool single = s.loadedKind < 0;
        const std::int32_t slot = host.LoadGraphic(c.graphicFile, single ? 1 : s.columns, single ? 1 : 4, 0);
        if (!host.GraphicShape(slot, graphs, width, height)) {
          notLoaded();
          return;
        }
        s.chipSlot = slot;
        s.cellWidth = single ? width : width / s.columns;
        s.cellHeight = single ? height : height / 4;
        s.halfWidth = s.cellWidth / 2;
        s.height = s.cellHeight;
      }
    }
  }
  // The character gets the cell size at each call that reaches this point, changed or not. A base
  // chip that did not load returns earlier and leaves the old size.
  c.effects[0] = s.cellWidth;
  c.effects[1] = s.cellHeight;
  LoadShadow(s, c, reloaded);
  // The result can be dropped, as a failed overlay has set loadFailed, which DrawCharacterSprite
  // tests.
  LoadOverlays(s, c);
}

namespace {

// Computed once for each drawing and shared by the base chip and its overlays, so they land on the
// same spot. Positions are game pixels; the scale is applied only when a stretched graph is drawn.
struct Placement {
  std::int32_t x, y, baseY;  // zoomed screen position, y with the character offset
  std::int32_t z;
  bool stretched;
  std::int32_t scale;
};

// Moves a coordinate away from the zoom centre: 200 with centre 100 at 150 percent gives 200 + 100
// * 50 / 100 = 250. At 100 percent it stays as it is.
std::int32_t Zoomed(std::int32_t v, std::int32_t centre, std::int32_t z) { return v + (v - centre) * (z - 100) / 100; }

// Draws one chip (base or overlay) in full at the sprite's place.
void DrawWhole(const Placement& p, std::int32_t graph, std::int32_t half, std::int32_t height) {
  MapViewHost& host = ViewHost();
  if (!p.stretched) {
    // The position is the middle of the chip's bottom edge: x 100, y 200 with half width 16 and
    // height 48 puts the top left corner at 84, 152.
    host.BlitGraph(p.x - half, p.y - height, graph, true);
  } else {
    const std::int32_t S = p.scale;
    host.BlitGraphStretched(S * (p.x - half), S * (p.y - height), S * (p.x + half), S * p.y, graph, true);
  }
}

// One part of a chip cut at the bush line: the lower strip (lower set) or the rest.
void DrawBushPart(const Placement& p, const CachedGraphic& g, std::int32_t index, std::int32_t columns,
                  std::int32_t cellW, std::int32_t cellH, std::int32_t half, std::int32_t height, bool lower) {
  MapViewHost& host = ViewHost();
  if (g.graphs.empty() || columns <= 0) return;
  const std::int32_t t2 = TileSizeNow() / 2;
  // The cell is found in the whole picture from its index, which starts at 1: index 8 in 6 columns
  // is column 1 of row 1, so cells of 32 by 48 begin at 32, 48.
  const std::int32_t sx = ((index - 1) % columns) * cellW, sy = ((index - 1) / columns) * cellH;
  const std::int32_t cw = cellW * p.z / 100, ch = cellH * p.z / 100;
  // The half width and height come in unzoomed and are zoomed here, whereas DrawWhole expects them
  // zoomed already.
  const std::int32_t hw = half * p.z / 100, h = height * p.z / 100;
  const std::int32_t left = p.x - hw;
  if (!p.stretched) {
    if (lower) {
      host.BlitGraphRect(left, p.y + ch - h - t2, sx, sy + cellH - t2, cellW, t2, g.graphs[0], true);
    } else {
      host.BlitGraphRect(left, p.y - h, sx, sy, cellW, cellH - t2, g.graphs[0], true);
    }
    return;
  }
  const std::int32_t S = p.scale;
  // Half a tile after the zoom: 32-pixel tiles at 150 percent give 24. Both parts use it for their
  // shared edge, so they meet without a gap.
  const std::int32_t zt2 = p.z * TileSizeNow() / 200;
  const std::int32_t cut = lower ? host.CutGraph(sx, sy + cellH - t2, cellW, t2, g.graphs[0])
                                 : host.CutGraph(sx, sy, cellW, cellH - t2, g.graphs[0]);
  if (cut == -1) return;
  if (lower) {
    host.BlitGraphStretched(S * left, S * (p.y + ch - h - zt2), S * (left + cw), S * (p.y + ch - h), cut, true);
  } else {
    host.BlitGraphStretched(S * left, S * (p.y - h), S * (left + cw), S * (p.y + ch - h - zt2), cut, true);
  }
  // The cut piece is a graph of its own, made anew for each part drawn, and has to be released
  // once it is on the screen.
  host.ReleaseHandle(cut);
}

}  // namespace

void DrawCharacterSprite(CharacterSprite& s) {
  if (!s.character || TheMap().currentMapId == -1) return;
  Game_Character& c = *s.character;
  LoadCharaChip(s);
  c.sprite = &s;
  if (s.loadFailed) return;
  MapViewHost& host = ViewHost();
  const MapManager& map = TheMap();
  if (World().maskLog.maskScreen != 0) {
    // Other effect values leave the mask state as the previous drawing set it.
    if (c.effectByte == 0 || c.effectByte == 0xFF) host.SetMaskScreenUse(0);
    if (c.effectByte == 1) host.SetMaskScreenUse(1);
  }

  // The cell for the direction and pattern.
  const std::int32_t P = Patterns();
  if (c.tileGraphic < 0 && s.loadedKind >= 0 && !c.graphicFile.empty()) {
    const std::int32_t d = c.direction, p = c.pattern, M = s.columns, MS = s.shadowColumns;
    const bool eight = c.eightDirections != 0;
    const bool moving = c.IsCharacterBusy() || c.animateStanding == 1;
    // Directions 2, 4, 6 and 8 are rows 0 to 3. For eight directions, 1, 3, 7 and 9 also map to
    // rows 0 to 3, but in the right half of the sheet.
    std::int32_t row = (d - 2) / 2, h = 0, hs = 0;
    bool diagonalHalf = false;
    if (eight && d % 2 != 0) {
      row = d < 5 ? (d - 1) / 2 : (d - 3) / 2;
      h = M / 2;
      hs = MS / 2;
      diagonalHalf = true;
    }
    s.shadowIndex = row * MS + hs + p + 1;
    std::int32_t k = p + 1;
    // Column 1 of this kind is the standing picture, so the walking patterns begin one column
    // later: pattern 0 is cell 1 of the row at rest and cell 2 when moving.
    if (s.loadedKind == 1) k = moving ? p + 2 : 1;
    // The moving cells follow the standing ones, and each of the three cases steps over one set of
    // patterns: with 3 patterns, M / 4 of 12 columns and M / 2 of 6 are both 3.
    if (s.loadedKind == 2 && moving) k += eight ? (diagonalHalf ? M / 4 : P) : M / 2;
    // Kind 2, eight directions and 3 patterns, moving in direction 3 with pattern 1: row 1 * 12 +
    // 6 + 5 = cell 23.
    s.chipIndex = row * M + h + k;
  } else if (c.tileGraphic < 0 && s.loadedKind == -1) {
    s.chipIndex = 1;
  }
  // The chip's cell count without loading it or counting it as drawn: a character off the
  // screen leaves its sheet free to give way to other loads.
  std::int32_t chipGraphs = 0, chipWidth = 0, chipHeight = 0;
  const bool chipKnown = host.GraphicShape(s.chipSlot, chipGraphs, chipWidth, chipHeight);
  // A fixed cell replaces the one computed from direction and pattern, but only if the chip has
  // it. Zero, negative and too large numbers change nothing.
  if (c.overlayEffect >= 1 && chipKnown && c.overlayEffect < chipGraphs) s.chipIndex = c.overlayEffect;

  // The screen position is renewed before the returns below, so it is current even for a character
  // that is invisible or off the screen.
  s.screenX = c.GetCharacterScreenX(true);
  s.screenY = c.GetCharacterScreenY(true);
  s.baseY = c.GetCharacterScreenBaseY();

  // Opacity and blend.
  const MapViewValues& values = ViewValues();
  // The fade runs from effects2[0] to effects2[1] as effects2[2] grows to effects2[3]: from 0 to
  // -100, at 5 of 10, it is -50. A length of zero is divided as 1.
  const std::int64_t fade = c.effects2[0] - static_cast<std::int64_t>(c.effects2[0] - c.effects2[1]) *
                                                c.effects2[2] / std::max(c.effects2[3], 1);
  // A softModeFlag of 1 caps the opacity at 254, so an unfaded sprite takes the alpha blend below
  // and not the one without blending.
  const std::int64_t opacity64 = std::min<std::int64_t>(255 - values.softModeFlag, c.opacity) + fade;
  s.opacity = static_cast<std::int32_t>(std::clamp<std::int64_t>(opacity64, INT32_MIN, INT32_MAX));
  // An invisible sprite leaves before it is stamped with the pass, so MapEventDrawnAt does not
  // find it.
  if (s.opacity == 0) return;
  const std::int32_t opacity = std::max(s.opacity, 0);
  const bool bush = map.IsBushTileAt(c.x, c.y) && c.jumpTicksLeft == 0 && c.height < 1;
  // In a bush the lower strip is drawn first, at a third of the opacity: 255 becomes 85. The full
  // value is set again before the upper part.
  const std::int32_t div = bush ? 3 : 1;
  s.blendKind = c.blendMode;
  switch (c.blendMode) {
    case 0:
      if (s.opacity == 255 && !bush) {
        host.SetBlendModeState(kBlendNone, 255);
      } else {
        host.SetBlendModeState(kBlendAlpha, opacity / div);
      }
      break;
    case 1: host.SetBlendModeState(kBlendAdd, opacity / div); break;
    case 2: host.SetBlendModeState(kBlendSubtract, opacity / div); break;
    case 3: host.SetBlendModeState(kBlendMultiplyFaded, opacity / div); break;
    default: break;
  }
  if (s.chipSlot == -1 || !chipKnown || s.chipIndex < 0 || s.chipIndex >= chipGraphs) return;

  // Zoom and culling.
  const std::int32_t z = map.zoom.currentPercent;
  Placement pl{};
  pl.z = z;
  pl.scale = StartUpState().ScreenScale > 0 ? StartUpState().ScreenScale : 1;
  pl.stretched = pl.scale != 1 || z != 100;
  pl.x = Zoomed(s.screenX, map.zoom.currentX, z);
  const std::int32_t y = Zoomed(s.screenY, map.zoom.currentY, z);
  pl.baseY = Zoomed(s.baseY, map.zoom.currentY, z);
  const std::int32_t hw = s.halfWidth * z / 100, h = s.height * z / 100;
  const std::int32_t shw = s.shadowHalfWidth * z / 100, sh = s.shadowHeight * z / 100;
  const std::int32_t cw = s.cellWidth * z / 100, ch = s.cellHeight * z / 100;
  const std::int32_t T = TileSizeNow();
  // The screen size is brought to game pixels, the unit of the placement it is compared with.
  const std::int32_t W = StartUpState().ScreenWidth / pl.scale, H = StartUpState().ScreenHeight / pl.scale;
  if (pl.x + cw < -T || pl.x - cw > W + T || pl.baseY < -4 * T || y - ch > H + T) return;
  // On the screen: the sheet is drawn now (a sheet given back to make room loads again).
  const CachedGraphic* chip = host.Graphic(s.chipSlot);
  // The index is tested again, now against the graphs really at hand, because the earlier test
  // used only the reported count.
  if (!chip || s.chipIndex >= static_cast<std::int32_t>(chip->graphs.size())) return;
  pl.y = y + values.characterOffsetY;
  pl.baseY += values.characterOffsetY;

  // Shadow.
  if (const CachedGraphic* shadow = s.shadowSlot != -1 ? host.Graphic(s.shadowSlot) : nullptr) {
    const std::int32_t length = static_cast<std::int32_t>(shadow->graphs.size());
    // Keeps the index on a cell and off graph 0, the whole picture. With no graphs at all it
    // becomes -1 and the next test skips the drawing.
    s.shadowIndex = std::min(std::max(s.shadowIndex, 1), length - 1);
    if (values.shadowSetting == 1 && s.shadowIndex >= 0) {
      // The shadow shrinks towards its middle as the character rises. At height 40 with a half
      // width of 16, dx is min(12, 10) = 10, so 32 pixels become 12. The caps keep the edges from
      // crossing.
      const std::int32_t L = std::max(c.height, 0);
      const std::int32_t dx = std::min(4 * shw / 5, L / 4), dy = std::min(shw / 2, L / 8);
      const std::int32_t S = pl.scale;
      host.BlitGraphStretched(S * (pl.x - shw + dx), S * (pl.baseY - sh + dy), S * (pl.x + shw - dx),
                              S * (pl.baseY - dy), shadow->graphs[static_cast<std::size_t>(s.shadowIndex)], true);
    }
  }

  // Colour effects: a flash and a colour cycle tint the sprite.
  const std::int32_t flashLeft = c.effects[4], period = c.cycle[1];
  const bool tinted = flashLeft > 0 || period > 0;
  std::int32_t totals[3] = {0, 0, 0};
  if (tinted) {
    // Strengths are in thousandths: a flash with 5 of 10 ticks left gives 500.
    const std::int32_t f = static_cast<std::int32_t>(static_cast<std::int64_t>(flashLeft) * 1000 / std::max(c.effects[3], 1));
    std::int32_t g = f;
    // Kind 0 falls from 1000 to 0 while the counter reaches the period and rises again beyond it;
    // kind 1 only falls. In any other kind the cycle keeps the flash's strength.
    if (period > 0 && c.cycle[3] == 0) g = std::abs(c.cycle[2] - period) * 1000 / std::max(period, 1);
    if (period > 0 && c.cycle[3] == 1) g = (period - c.cycle[2]) * 1000 / std::max(period, 1);
    for (int i = 0; i < 3; ++i) {
      const std::int32_t shift = 16 - 8 * i;
      const std::int32_t flashC = (c.effects[2] >> shift) & 0xFF, cycleC = (c.cycle[0] >> shift) & 0xFF;
      // A colour part of 100 is neutral. A part of 200 at strength 500 gives 50, times 2.55 and
      // truncated 127; parts below 100 give negative values that darken.
      const std::int32_t delta = flashLeft > 0 ? static_cast<std::int32_t>(std::trunc(((flashC - 100) * f / 1000) * 2.55)) : 0;
      totals[i] = period > 0 ? static_cast<std::int32_t>(std::trunc(((cycleC - 100) * g / 1000) * 2.55 + delta)) : delta;
    }
    // Brightness can only darken here: a total of -100 gives 155, while positive totals stop at
    // 255 and are left to the second, additive drawing.
    host.SetBrightnessRGB(std::max(0, std::min(totals[0] + 255, 255)), std::max(0, std::min(totals[1] + 255, 255)),
                          std::max(0, std::min(totals[2] + 255, 255)));
  }

  auto drawAll = [&]() {
    DrawWhole(pl, chip->graphs[static_cast<std::size_t>(s.chipIndex)], hw, h);
    for (std::size_t i = 0; i < s.overlaySlots.size(); ++i) {
      const CachedGraphic* o = s.overlaySlots[i] != -1 ? host.Graphic(s.overlaySlots[i]) : nullptr;
      // An overlay without this cell is passed over and the others are still drawn.
      if (!o || s.chipIndex >= static_cast<std::int32_t>(o->graphs.size())) continue;
      DrawWhole(pl, o->graphs[static_cast<std::size_t>(s.chipIndex)], s.overlayHalfWidths[i] * z / 100,
                s.overlayHeights[i] * z / 100);
    }
  };
  auto drawBush = [&](bool lower) {
    DrawBushPart(pl, *chip, s.chipIndex, s.columns, s.cellWidth, s.cellHeight, s.halfWidth, s.height, lower);
    for (std::size_t i = 0; i < s.overlaySlots.size(); ++i) {
      const CachedGraphic* o = s.overlaySlots[i] != -1 ? host.Graphic(s.overlaySlots[i]) : nullptr;
      if (!o) continue;
      DrawBushPart(pl, *o, s.chipIndex, s.columns, s.overlayCellWidths[i], s.overlayCellHeights[i],
                   s.overlayHalfWidths[i], s.overlayHeights[i], lower);
    }
  };
  // Where the chip cell lands, for the pointer's question which event it is over.
  s.drawnLeft = pl.x - hw;
  s.drawnTop = pl.y - h;
  // Unstretched chips are drawn at their own width, so the cell width is added: a cell 33 wide has
  // a half width of 16, and doubling that would lose a column.
  s.drawnRight = pl.stretched ? pl.x + hw : s.drawnLeft + s.cellWidth;
  s.drawnBottom = pl.stretched ? pl.y : s.drawnTop + s.cellHeight;
  s.drawnPass = g_drawPass;

  // Apart from mode 3, the host's blend number is taken as the character's mode plus one, so the
  // order of the host's blend constants matters.
  const std::int32_t upperMode = c.blendMode == 3 ? kBlendMultiply : c.blendMode + 1;
  if (!bush) {
    drawAll();
  } else {
    drawBush(true);
    host.SetBlendModeState(upperMode, opacity);
    drawBush(false);
  }
  if (tinted) {
    // The second drawing adds the positive part of the tint over the first. Negative totals become
    // 0 and add nothing, as the first drawing has already darkened for them.
    host.SetBlendModeState(kBlendAdd, 255);
    host.SetBrightnessRGB(std::max(0, std::min(totals[0], 255)), std::max(0, std::min(totals[1], 255)),
                          std::max(0, std::min(totals[2], 255)));
    if (!bush) {
      drawAll();
    } else {
      drawBush(true);
      host.SetBlendModeState(kBlendAdd, opacity);
      drawBush(false);
    }
    // Only the tinted path changes the brightness, so only this path has to set the screen's tone
    // again for what is drawn next.
    host.ApplyScreenTone();
  }
}

}  // namespace engine
