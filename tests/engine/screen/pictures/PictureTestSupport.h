// A recording picture host: image files by name and size, graphs numbered from 100, every
// draw call and setting recorded in order, reports kept.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/data/SaveBuffer.h"
#include "engine/screen/Picture.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureList.h"

namespace picture_test {

// Stands in for the drawing, file and map services that the engine's picture code asks for, so a
// test can read back what was requested. A test fills public fields such as the file table, map
// size and scale; the overrides answer from them and append to the logs. Drawing requests pass
// through one private recorder into a single list, which keeps their order across kinds. The
// fixture installs a new host and empties the engine's shared picture state around each test.
// Separately, a helper turns a picture into the bytes of its save section.
struct DrawCall {
  std::string name;
  std::vector<double> values;
  int graph = 0;
};

class RecordingPictureHost : public engine::PictureHost {
 public:
  // A loaded image keeps parent, x and y at 0; a piece cut from another graph holds that graph's
  // handle and its offset there.
  struct Graph {
    int width = 0, height = 0, parent = 0, x = 0, y = 0;
  };
  std::map<std::string, std::pair<int, int>> files;  // name -> size
  std::map<std::string, std::string> expansions;
  std::map<int, Graph> graphs;
  std::vector<std::string> loads;
  std::vector<std::string> reports;
  std::vector<DrawCall> calls;
  // Loads, cuts and render targets share this counter and it never goes back, so a deleted graph's
  // number is not given out again by it.
  int nextGraph = 100;
  int mapScroll[2] = {0, 0};
  bool loop[2] = {false, false};
  int mapSize[2] = {0, 0};
  int handlesInUse = 0;
  int screenShot = 0;
  int captures = 0;
  int scale = 1;
  int step = 1;
  int editVersion = 312;
  // Copied out whole by ProcessingPoint; all four stay -1 until a test sets them.
  int point[4] = {-1, -1, -1, -1};
  bool software = true;  // the processing point {map, map event, common event, line}

  // Rows of a UI-text table: while any are given, a key that is none of them gives the
  // table's missing-key text; without rows every key passes through.
  std::map<std::string, std::string> uiRows;
  std::string dataPath;
  // A name must also stand in files for the file to exist; listing it here makes just the load
  // fail.
  std::set<std::string> undecodable;  // files that exist but give no graph

  bool testPlay = false;

  bool PictureFileExists(const std::string& name) override { return files.count(name) != 0; }
  bool IsTestPlay() override { return testPlay; }
  std::string DataPath() override { return dataPath; }
  std::string LookupUiText(const std::string& key) override {
    if (uiRows.empty()) return key;
    auto it = uiRows.find(key);
    return it == uiRows.end() ? "<ERROR STRING>" : it->second;
  }
  // Matches the whole text, not parts of it: a text that merely contains a key comes back
  // unchanged.
  std::string ExpandTextValues(const std::string& text) override {
    auto it = expansions.find(text);
    return it == expansions.end() ? text : it->second;
  }
  // The name is logged before the checks, so failed attempts count in loads too. An unknown or
  // undecodable file gives -1 and uses up no number. Nothing is cached: loading one 64 x 32 file
  // twice on a new host gives 100 and then 101, each with its own entry.
  int LoadGraphFile(const std::string& name) override {
    loads.push_back(name);
    auto it = files.find(name);
    if (it == files.end() || undecodable.count(name) != 0) return -1;
    graphs[nextGraph] = {it->second.first, it->second.second};
    return nextGraph++;
  }
  // Neither the parent's existence nor the rectangle is checked; the piece takes the size asked
  // for. Cuts show in graphs, not in calls or loads.
  int CutGraph(int x, int y, int w, int h, int graph) override {
    graphs[nextGraph] = {w, h, graph, x, y};
    return nextGraph++;
  }
  // For an unknown handle w and h keep what the caller had in them.
  bool QueryGraphSize(int graph, int& w, int& h) override {
    auto it = graphs.find(graph);
    if (it == graphs.end()) return false;
    w = it->second.width, h = it->second.height;
    return true;
  }
  // Erasing an unknown handle does nothing, and pieces cut from the graph keep their entries.
  // GraphHandleCount does not follow either: it gives the number the test set.
  void DeleteGraph(int graph) override { graphs.erase(graph); }
  int GraphHandleCount() override { return handlesInUse; }
  int ScreenShotGraph() override { return screenShot; }
  // Attempts are counted even when they fail, which they do while screenShot is 0. A success sets
  // the entry under that fixed handle to 640 x 480 and leaves nextGraph alone.
  bool CaptureScreenShot() override {
    ++captures;
    if (screenShot == 0) return false;
    graphs[screenShot] = {640, 480};
    return true;
  }
  void SetBlendModeState(int mode, int parameter) override { Record("Blend", {double(mode), double(parameter)}); }
  void SetBrightnessRGB(int r, int g, int b) override { Record("Bright", {double(r), double(g), double(b)}); }
  // The unnamed flag is not recorded, so a test cannot tell its two values apart; the same holds
  // for other unnamed parameters below, such as the colour of lines, ovals and triangles.
  void BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, bool) override {
    Record("Stretched", {double(x1), double(y1), double(x2), double(y2)}, graph);
  }
  void BlitGraphRotated(float x, float y, int graph, double scale, double angle) override {
    Record("Rotated", {x, y, scale, angle}, graph);
  }
  // The floats are widened to double as they are: 0.1f is recorded as double(0.1f), which does not
  // equal 0.1.
  void BlitGraphTransformedAt(int x, int y, int ox, int oy, float sx, float sy, float angle, int graph) override {
    Record("Transformed", {double(x), double(y), double(ox), double(oy), sx, sy, angle}, graph);
  }
  void BlitGraphDeformedAt(const float* c, int graph) override {
    Record("Deformed", {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}, graph);
  }
  void TileGraphInRect(int x1, int y1, int x2, int y2, int ox, int oy, int graph, double, double angle) override {
    Record("Tile", {double(x1), double(y1), double(x2), double(y2), double(ox), double(oy), angle}, graph);
  }
  void DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour, bool fill) override {
    Record("Box", {double(x1), double(y1), double(x2), double(y2), double(colour), double(fill)});
  }
  void DrawLineShape(int x1, int y1, int x2, int y2, std::uint32_t, int width) override {
    Record("Line", {double(x1), double(y1), double(x2), double(y2), double(width)});
  }
  void DrawOvalShape(int x, int y, int rx, int ry, std::uint32_t, bool fill) override {
    Record("Oval", {double(x), double(y), double(rx), double(ry), double(fill)});
  }
  void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t, bool fill) override {
    Record("Triangle", {double(x1), double(y1), double(x2), double(y2), double(x3), double(y3), double(fill)});
  }
  // Eight pixels per unit of the source's length and a fixed height of 16: a source of length 3
  // measures 24 x 16, and line breaks add no height.
  void MeasureText(engine::PictureText& text) override {
    text.width = static_cast<int>(text.source.size()) * 8;
    text.height = 16;
  }
  void DrawText(engine::PictureText& text, double angle, double sx, double sy) override {
    Record("Text", {text.originX, text.originY, angle, sx, sy});
  }
  // The filter number comes first, its parameters after it: filter 2 with {5, 6} is recorded as
  // {2, 5, 6}.
  void ApplyGraphFilter(int graph, int filter, const std::vector<int>& parameters) override {
    std::vector<double> values = {double(filter)};
    values.insert(values.end(), parameters.begin(), parameters.end());
    Record("Filter", values, graph);
  }
  int DisplayScale() override { return scale; }
  int FrameStep() override { return step; }
  int EditVersion() override { return editVersion; }
  void MapScroll(int& x, int& y) override { x = mapScroll[0], y = mapScroll[1]; }
  void MapLoop(bool& h, bool& v) override { h = loop[0], v = loop[1]; }
  void MapPixelSize(int& w, int& h) override { w = mapSize[0], h = mapSize[1]; }
  bool SoftwareMode() override { return software; }
  // Recorded before the counter moves on, so the call's graph is the very handle returned.
  int CreateRenderTargetGraph(int w, int h, bool alpha) override {
    Record("Target", {double(w), double(h), double(alpha)}, nextGraph);
    graphs[nextGraph] = {w, h};
    return nextGraph++;
  }
  // Here the call's graph is the target drawn into; the source handle is the single value.
  void DrawGraphInto(int target, int graph) override { Record("DrawInto", {double(graph)}, target); }
  void ProcessingPoint(int out[4]) override { std::copy(point, point + 4, out); }
  // The running command as the reports name it, and the third line of each report.
  std::string pointText = "at common event 3, line 7";
  std::vector<std::string> points;
  std::string ProcessingPointText() override { return pointText; }
  // Both lists grow together, so points[i] belongs to reports[i].
  void ReportError(const std::string& message, const std::string& detail, const std::string& point) override {
    reports.push_back(message + " | " + detail);
    points.push_back(point);
  }
  // The most pictures the list may hold (far more than any test makes unless it sets less).
  std::size_t recordLimit = 1000000;
  std::size_t PictureRecordLimit() override { return recordLimit; }

  // Returns copies in call order, which stay valid when calls is cleared or grows.
  std::vector<DrawCall> Named(const std::string& name) const {
    std::vector<DrawCall> out;
    for (const auto& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }

 private:
  // Calls that concern no graph, such as boxes and blend settings, keep graph 0.
  void Record(const char* name, std::vector<double> values, int graph = 0) {
    calls.push_back({name, std::move(values), graph});
  }
};

// Installs a fresh host and empties the engine's list and loaded files around each test.
class PictureFixture : public ::testing::Test {
 protected:
  // The host goes in first, so one is installed while the list is emptied. The list, file
  // references and layer-key flag belong to the engine and outlive a test, hence the reset here as
  // well as afterwards.
  void SetUp() override {
    engine::SetPictureHost(&host);
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::PictureLayerKeysInUse() = false;
  }
  // The host is taken out last, after the clearing, but before this fixture and its host member
  // are destroyed; otherwise the engine would keep a pointer to a dead object.
  void TearDown() override {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::SetPictureHost(nullptr);
  }
  RecordingPictureHost host;
};

// Runs the same writer twice, first to measure and then to write, so both passes must see the
// picture unchanged. The result is cut at the final write position, whatever the buffer's own
// size.
inline std::vector<std::uint8_t> WriteSection(const engine::Picture& picture) {
  SaveBuffer save;
  save.BeginMeasuring();
  engine::WritePictureToSave(save, picture);
  save.BeginWriting();
  save.quiet = 1;  // as the save store's second pass: the first one told the problems
  engine::WritePictureToSave(save, picture);
  return std::vector<std::uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
}

}  // namespace picture_test
