// What the map view (tile layers, character sprites, panorama and fog) needs outside the map:
// the engine's graphic cache, the draw entries with their blend and brightness settings, and
// the values it reads that the screen state does not keep (panorama, fog and the smooth-map
// setting are the screen state's own). The player installs the library-backed host; tests
// install a recording one. The base host has no graphics: every load fails, nothing is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BlendModes.h"

namespace engine {

// One image of the graphic cache: graphs[0] the whole image, graphs[1..] its cells row by row.
struct CachedGraphic {
  std::vector<std::int32_t> graphs;
  std::int32_t width = 0, height = 0;
};

class MapViewHost {
 public:
  virtual ~MapViewHost() = default;
  // Loads an image once per name; mode 0: a columns, b rows; mode 1: a x b pixel cells. The
  // slot, or -1 when the file is missing or unreadable (the cache reports it itself).
  virtual std::int32_t LoadGraphic(const std::string& name, std::int32_t a, std::int32_t b,
                                   std::int32_t mode) {
    return -1;
  }
  // The graph list of a slot to draw with now, null for a slot outside the cache.
  virtual const CachedGraphic* Graphic(std::int32_t slot) const { return nullptr; }
  // How many graphs a slot holds (the whole image and its cells) and the image's size, as it
  // was loaded, without loading it again or counting it as drawn: what a loader measuring a
  // sheet and a character off the screen ask. False for a slot outside the cache.
  virtual bool GraphicShape(std::int32_t slot, std::int32_t& graphs, std::int32_t& width,
                            std::int32_t& height) const {
    const CachedGraphic* g = Graphic(slot);
    if (g == nullptr) return false;
    graphs = static_cast<std::int32_t>(g->graphs.size());
    width = g->width;
    height = g->height;
    return true;
  }
  // Whether the last LoadGraphic failed for want of room in the graphs' memory (not for a
  // missing or broken file): the same name is tried again when it is next asked for.
  virtual bool LastLoadRefusedForRoom() const { return false; }
  // The size of a graph; false (sizes untouched) for a bad handle.
  virtual bool QueryGraphSize(std::int32_t graph, std::int32_t& width, std::int32_t& height) const { return false; }

  virtual void BlitGraph(std::int32_t x, std::int32_t y, std::int32_t graph, bool transparent) {}
  virtual void BlitGraphRect(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy,
                             std::int32_t w, std::int32_t h, std::int32_t graph, bool transparent) {}
  virtual void BlitGraphStretched(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                  std::int32_t graph, bool transparent) {}
  virtual void BlitGraphStretchedF(float x1, float y1, float x2, float y2, std::int32_t graph,
                                   bool transparent) {}
  // A graph over part of another (-1 on failure); released with ReleaseHandle.
  virtual std::int32_t CutGraph(std::int32_t sx, std::int32_t sy, std::int32_t w, std::int32_t h,
                                std::int32_t graph) {
    return -1;
  }
  virtual void ReleaseHandle(std::int32_t graph) {}
  virtual void SetBlendModeState(std::int32_t mode, std::int32_t parameter) {}
  virtual void SetBrightnessRGB(std::int32_t r, std::int32_t g, std::int32_t b) {}
  virtual void SetMaskScreenUse(std::int32_t flag) {}
  // The draw brightness back to the screen tone.
  virtual void ApplyScreenTone() {}
  // The caller keeps the slot's graph handles past this frame: the cache must not give them
  // back to make room for other loads (until every graph goes).
  virtual void KeepGraphicHandles(std::int32_t slot) {}
  // Every graph was deleted (a load, a new game): the cache forgets its names and slots, so
  // that the next load of a name reads the file again instead of answering a dead handle.
  virtual void ForgetDeletedGraphs() {}
};

// The screen-state, Game.ini and Game.dat values the view reads that no other state object
// keeps yet.
struct MapViewValues {
  std::int32_t mapMask = 0;
  std::int32_t characterOffsetY = 0;
  std::int32_t upwardExtension = 0;
  std::int32_t imageMapMode = 0;
  std::int32_t softModeFlag = 0;   // Game.ini: nothing drawn fully opaque
  std::int32_t shadowSetting = 0;  // Game.dat: 1 draws character shadows
};

MapViewHost& ViewHost();
// nullptr restores the base host.
void SetMapViewHost(MapViewHost* host);
MapViewValues& ViewValues();

}  // namespace engine
