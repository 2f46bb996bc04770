// A recording stand-in for the device state and vertex batch the Direct3D 11 drawing entries
// use: batch vertices land in a list of draws (one per flush), vertex lists drawn at once are
// kept as they came, and every state call is counted.
#pragma once

#include <cstdint>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawDevice.h"

namespace zd_test {

// Lets a test run drawing code against plain public fields: the test sets the state the getters
// report, then reads back what was recorded. Appended vertices wait in `pending` until a flush
// moves them into `draws`, while user vertex draws enter `draws` at once. `draws` therefore holds
// both in the order they were issued only if the batch is flushed before a user draw.
struct RecordedDraw {
  int kind;
  int topology;
  std::vector<ZeDod::D3D11ShapeVertex> vertices;
};

class FakeDrawDevice : public ZeDod::D3D11DrawDevice {
 public:
  FakeDrawDevice() { ZeDod::SetD3D11DrawDevice(this); }
  // Leaves no device installed rather than restoring an earlier one, so lifetimes of two fakes
  // must not overlap.
  ~FakeDrawDevice() override { ZeDod::SetD3D11DrawDevice(nullptr); }

  bool HasDevice() override { return hasDevice; }
  void SetDrawTexture(const void* texture) override {
    drawTexture = texture;
    ++textureSets;
  }
  void PrepareIfNeeded(std::uint32_t flags) override { preparedFlags.push_back(flags); }
  std::uint32_t BatchColour() override { return batchColour; }
  bool SwapsRedBlue() override { return swapsRedBlue; }
  float Depth2D() override { return depth; }
  void DrawArea(int out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = area[i];
  }
  void DrawAreaF(float out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(area[i]);
  }
  bool NoClip() override { return noClip; }
  int CullMode() override { return cullMode; }
  bool BatchIs3D() override { return batchIs3D; }
  int BatchTopology() override { return topology; }
  int BatchPending() override { return static_cast<int>(pending.size()); }
  int BatchCapacity(int) override { return capacity; }
  // Pending vertices take the topology in force when they are flushed, so a caller has to flush
  // before changing it.
  void SetBatchTopology(int value) override { topology = value; }
  void FlushBatch() override {
    ++flushes;
    // Cleared ahead of the empty check, so a flush with nothing pending still counts and still
    // ends 3D mode.
    batchIs3D = false;
    if (pending.empty()) return;
    draws.push_back({0, topology, pending});
    pending.clear();
  }
  ZeDod::D3D11ShapeVertex* AppendShapeVertices(int count) override {
    pending.resize(pending.size() + static_cast<std::size_t>(count));
    // Points at the first new vertex: with 4 pending and a count of 6, the size becomes 10 and the
    // result is element 4. A later append may reallocate and invalidate it.
    return pending.data() + pending.size() - static_cast<std::size_t>(count);
  }
  int DrawUserVertices(int kind, int topology_, const void* vertices, int count) override {
    RecordedDraw draw{kind, topology_, {}};
    // Only kind 0 is read as shape vertices; other kinds keep an empty list, and their count is
    // found in `userVertexCounts`.
    if (kind == 0) {
      const auto* v = static_cast<const ZeDod::D3D11ShapeVertex*>(vertices);
      draw.vertices.assign(v, v + count);
    }
    userVertexCounts.push_back(count);
    draws.push_back(std::move(draw));
    return 0;
  }

  // Everything drawn so far, pending batch vertices included.
  std::vector<RecordedDraw> AllDraws() {
    std::vector<RecordedDraw> all = draws;
    // Works on a copy, so looking does not flush or change the counters.
    if (!pending.empty()) all.push_back({0, topology, pending});
    return all;
  }

  bool hasDevice = true;
  // A non-null marker that is never dereferenced here, so setting a null texture shows up as a
  // change.
  const void* drawTexture = reinterpret_cast<const void*>(1);
  int textureSets = 0;
  std::vector<std::uint32_t> preparedFlags;
  std::uint32_t batchColour = 0xFFFFFFFFu;
  bool swapsRedBlue = false;
  float depth = 0.2f;
  int area[4] = {0, 0, 640, 480};
  bool noClip = false;
  int cullMode = 0;
  bool batchIs3D = false;
  int topology = ZeDod::D3D11TopologyTriangleList;
  // Only reported to the caller; appending does not enforce it.
  int capacity = 1000;
  int flushes = 0;
  std::vector<ZeDod::D3D11ShapeVertex> pending;
  std::vector<RecordedDraw> draws;
  std::vector<int> userVertexCounts;
};

}  // namespace zd_test
