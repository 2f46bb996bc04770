// A map-view host for tests: images of given sizes enter a graphic cache of numbered graphs
// (graph = slot x 1000 + entry), and every draw is recorded with the blend state and
// brightness in force when it ran.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/map/MapViewHost.h"

// Record overwrites the blend and brightness fields, so a draw method fills just the members up to
// transparent. Those methods use positional initializers, so a field moved or inserted above
// transparent would silently shift their values. CutGraph records its cuts here too, with op
// "Cut".
struct RecordedDraw {
  std::string op;  // "Blit", "Rect", "Stretch", "StretchF"
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::int32_t sx = 0, sy = 0, w = 0, h = 0;
  std::int32_t graph = -1;
  bool transparent = false;
  std::int32_t blend = -1, blendParameter = -1;
  std::int32_t bright[3] = {255, 255, 255};
  // Graph 3004 is entry 4 of slot 3. The split holds while a slot has no entry above 999.
  std::int32_t Entry() const { return graph % 1000; }
  std::int32_t Slot() const { return graph / 1000; }
};

// The object registers its own address as the view host, which is why copying is deleted and why
// two of them should not be alive at once: the destructor of either would unregister the other.
class RecordingViewHost : public engine::MapViewHost {
 public:
  std::map<std::string, std::pair<std::int32_t, std::int32_t>> images;  // name -> size
  std::map<std::string, std::int32_t> slots;
  std::map<std::int32_t, engine::CachedGraphic> cache;
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> cellSizes;  // slot -> cell size
  std::vector<RecordedDraw> draws;
  std::vector<std::string> loads;  // "name a b mode"
  std::int32_t blend = 0, blendParameter = 255;
  std::int32_t bright[3] = {255, 255, 255};
  // Numbers from 900000 up divide to slot 900 and beyond, well clear of the few images a test
  // loads, so a cut graph cannot be mistaken for a cached one.
  std::int32_t nextCut = 900000;
  std::int32_t released = 0;
  std::int32_t toneApplied = 0;
  std::vector<std::int32_t> maskUses;

  RecordingViewHost() { engine::SetMapViewHost(this); }
  ~RecordingViewHost() override {
    engine::SetMapViewHost(nullptr);
    // Puts back settings such as mapMask, which would otherwise carry over into the next test.
    engine::ViewValues() = engine::MapViewValues();
  }
  RecordingViewHost(const RecordingViewHost&) = delete;
  RecordingViewHost& operator=(const RecordingViewHost&) = delete;

  // Names whose load is refused for want of room, as a full graphs' budget refuses it.
  std::set<std::string> roomShort;
  bool refusedForRoom = false;
  // The slots asked for to be drawn (Graphic), in order.
  mutable std::vector<std::int32_t> asked;

  // Logs the request first, so repeated and failed loads are counted too. A cached name then gives
  // its old slot before roomShort is looked at; a name refused for room and an unknown name both
  // give -1, and refusedForRoom tells them apart.
  std::int32_t LoadGraphic(const std::string& name, std::int32_t a, std::int32_t b, std::int32_t mode) override {
    loads.push_back(name + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(mode));
    refusedForRoom = false;
    if (auto it = slots.find(name); it != slots.end()) return it->second;
    if (roomShort.count(name) != 0) {
      refusedForRoom = true;
      return -1;
    }
    const auto image = images.find(name);
    if (image == images.end()) return -1;
    // Slots count from 1 and LoadGraphic removes none, so the size before insertion plus one is a
    // fresh number and 0 is not handed out.
    const std::int32_t slot = static_cast<std::int32_t>(slots.size()) + 1;
    slots[name] = slot;
    engine::CachedGraphic g;
    g.width = image->second.first;
    g.height = image->second.second;
    // In mode 0, a and b are the counts of columns and rows; in mode 1 they are the cell's width
    // and height, so 256 x 256 with 32 x 32 cells gives 64. Other modes leave one cell.
    std::int32_t cells = 1;
    if (mode == 0) cells = a * b;
    if (mode == 1 && a > 0 && b > 0) cells = (g.width / a) * (g.height / b);
    // The bound is inclusive because entry 0 stands for the whole image and the cells follow from
    // 1: 64 cells make 65 graphs, and chip n is entry n + 1.
    for (std::int32_t i = 0; i <= cells; ++i) g.graphs.push_back(slot * 1000 + i);
    if (mode == 0 && a > 0 && b > 0) cellSizes[slot] = {g.width / a, g.height / b};
    if (mode == 1) cellSizes[slot] = {a, b};
    cache[slot] = g;
    return slot;
  }
  const engine::CachedGraphic* Graphic(std::int32_t slot) const override {
    asked.push_back(slot);
    const auto it = cache.find(slot);
    // The pointer stays good across later loads, since std::map does not move its elements on
    // insertion.
    return it == cache.end() ? nullptr : &it->second;
  }
  // Answers from the same cache without adding to asked, so shape queries are not mistaken for
  // requests to draw. The graph count includes entry 0.
  bool GraphicShape(std::int32_t slot, std::int32_t& graphs, std::int32_t& width,
                    std::int32_t& height) const override {
    const auto it = cache.find(slot);
    if (it == cache.end()) return false;
    graphs = static_cast<std::int32_t>(it->second.graphs.size());
    width = it->second.width;
    height = it->second.height;
    return true;
  }
  bool LastLoadRefusedForRoom() const override { return refusedForRoom; }
  bool QueryGraphSize(std::int32_t graph, std::int32_t& width, std::int32_t& height) const override {
    const auto it = cache.find(graph / 1000);
    if (it == cache.end()) return false;
    const auto cell = cellSizes.find(graph / 1000);
    // Entry 0, or a slot with no recorded cell size, answers with the size of the whole image.
    const bool whole = graph % 1000 == 0 || cell == cellSizes.end();
    width = whole ? it->second.width : cell->second.first;
    height = whole ? it->second.height : cell->second.second;
    return true;
  }
  void BlitGraph(std::int32_t x, std::int32_t y, std::int32_t graph, bool transparent) override {
    Record({"Blit", x, y, 0, 0, 0, 0, 0, 0, graph, transparent});
  }
  void BlitGraphRect(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, std::int32_t w,
                     std::int32_t h, std::int32_t graph, bool transparent) override {
    Record({"Rect", x, y, 0, 0, sx, sy, w, h, graph, transparent});
  }
  void BlitGraphStretched(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t graph,
                          bool transparent) override {
    Record({"Stretch", x1, y1, x2, y2, 0, 0, 0, 0, graph, transparent});
  }
  void BlitGraphStretchedF(float x1, float y1, float x2, float y2, std::int32_t graph, bool transparent) override {
    // The casts drop the fraction toward zero, so -175.5 would be recorded as -175.
    Record({"StretchF", static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1), static_cast<std::int32_t>(x2),
            static_cast<std::int32_t>(y2), 0, 0, 0, 0, graph, transparent});
  }
  std::int32_t CutGraph(std::int32_t sx, std::int32_t sy, std::int32_t w, std::int32_t h, std::int32_t graph) override {
    Record({"Cut", 0, 0, 0, 0, sx, sy, w, h, graph, false});
    return nextCut++;
  }
  void ReleaseHandle(std::int32_t) override { ++released; }
  void SetBlendModeState(std::int32_t mode, std::int32_t parameter) override {
    blend = mode;
    blendParameter = parameter;
  }
  void SetBrightnessRGB(std::int32_t r, std::int32_t g, std::int32_t b) override {
    bright[0] = r;
    bright[1] = g;
    bright[2] = b;
  }
  void SetMaskScreenUse(std::int32_t flag) override { maskUses.push_back(flag); }
  void ApplyScreenTone() override { ++toneApplied; }

  // Returns copies, so the result outlives a later clearing of draws.
  std::vector<RecordedDraw> DrawsOf(const std::string& op) const {
    std::vector<RecordedDraw> out;
    for (const RecordedDraw& d : draws) {
      if (d.op == op) out.push_back(d);
    }
    return out;
  }

 private:
  // Takes the draw by value and stamps it with the current state, so later state changes do not
  // alter what was recorded.
  void Record(RecordedDraw d) {
    d.blend = blend;
    d.blendParameter = blendParameter;
    for (int i = 0; i < 3; ++i) d.bright[i] = bright[i];
    draws.push_back(d);
  }
};
