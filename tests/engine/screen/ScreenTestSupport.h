// The screen's tests: a recording stand-in for what the screen asks of the graphics front end
// (graphs, captures, filters, the cursor, files and reports) and a recording of the skeleton's
// drawing calls with their arguments, installed together for one test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/screen/GraphicCache.h"
#include "engine/screen/ScreenGraphics.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/SystemState.h"
#include "engine/screen/MessageWindows.h"
#include "tests/support/EngineStateScope.h"

namespace screentest {

// Only dimensions are modelled. Tests can check sizes, handles and recorded calls, but no pixel
// content.
struct FakeImage {
  int width = 0;
  int height = 0;
};

// Graphs are numbered from 100; files are a map from path to bytes ("WxH" decodes to an
// image of that size, anything else fails to decode).
class FakeScreenGraphics : public engine::ScreenGraphics {
 public:
  std::map<std::string, std::string> files;
  // Gains an entry for each ReadWholeFile call, found or not. LoadGraphFile looks in `files`
  // directly and leaves no trace here.
  std::vector<std::string> filesRead;
  // Entries stay after DeleteGraph, so QueryGraphSize still answers for a deleted handle. A test
  // that cares about deletion has to look at `deleted`.
  std::map<int, FakeImage> graphs;
  std::vector<int> deleted;
  std::vector<std::string> calls;  // creation, copy, filter and cursor calls with arguments
  struct Report {
    std::string message, detail, point;
  };
  std::vector<Report> reports;
  int nextGraph = 100;
  // Soft images take numbers from their own counter and are not entered in `graphs`, so making one
  // does not shift the graph numbers a test expects.
  int nextSoftImage = 500;
  int clientX = 0, clientY = 0;
  double scaleX = 1.0, scaleY = 1.0;
  bool active = true;

  // Succeeds when both numbers are read: "640x480" gives 640 and 480, while "640" matches one
  // number and fails with the width already written. Text after the second number is ignored, and
  // empty bytes fail.
  static bool Decode(const std::string& bytes, FakeImage& image) {
    return std::sscanf(bytes.c_str(), "%dx%d", &image.width, &image.height) == 2;
  }
  int NewGraph(int w, int h) {
    graphs[nextGraph] = {w, h};
    // The post-increment returns the handle just stored: the first call stores and returns 100 and
    // leaves 101 for the next.
    return nextGraph++;
  }
  int LoadGraphFromMemory(const std::string& bytes) override {
    FakeImage image;
    if (!Decode(bytes, image)) return -1;
    return NewGraph(image.width, image.height);
  }
  // The bytes are neither decoded nor checked and the stored size is kept, so a reload reports
  // success even with bytes that LoadGraphFromMemory would refuse.
  int ReloadGraphFromMemory(const std::string& bytes, int graph) override {
    calls.push_back("Reload(" + std::to_string(graph) + ")");
    return 0;
  }
  int LoadGraphFile(const std::string& path) override {
    const auto it = files.find(path);
    FakeImage image;
    // The end test has to come first, as Decode reads through the iterator. A missing path and
    // undecodable bytes give the same -1, so a test can't tell them apart by the result.
    if (it == files.end() || !Decode(it->second, image)) return -1;
    return NewGraph(image.width, image.height);
  }
  int LoadGraphFileAlpha(const std::string& path) override { return LoadGraphFile(path); }
  bool QueryGraphSize(int graph, int& width, int& height) override {
    const auto it = graphs.find(graph);
    if (it == graphs.end()) return false;
    width = it->second.width;
    height = it->second.height;
    return true;
  }
  // The source handle is neither checked nor recorded; the new graph gets the size of the cut,
  // even when the rectangle lies outside the source.
  int CutGraph(int x, int y, int width, int height, int graph) override {
    calls.push_back("Cut(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                    std::to_string(height) + ")");
    return NewGraph(width, height);
  }
  void DeleteGraph(int graph) override { deleted.push_back(graph); }
  int CreateBlankGraph(int width, int height) override { return NewGraph(width, height); }
  int CreateRenderTargetGraph(int width, int height) override { return NewGraph(width, height); }
  // Notes just the target graph. The width and height passed in are dropped, so a wrong capture
  // size would not show in `calls`.
  int CopyDrawScreenToGraph(int width, int height, int graph) override {
    calls.push_back("CopyScreen(" + std::to_string(graph) + ")");
    return 0;
  }
  void BlitGraphThroughBlendGraph(int graph, int blendGraph, int border) override {
    calls.push_back("BlendBlit(" + std::to_string(graph) + "," + std::to_string(blendGraph) + "," +
                    std::to_string(border) + ")");
  }
  int CreateSoftImage(int width, int height) override {
    calls.push_back("CreateSoftImage");
    return nextSoftImage++;
  }
  void CopyDrawScreenToSoftImage(int softImage) override { calls.push_back("CopyToSoftImage"); }
  int GraphFromSoftImage(int softImage) override {
    calls.push_back("GraphFromSoftImage");
    // The size is fixed to match the 640 x 480 screen that ScreenTest sets up, whatever size
    // CreateSoftImage was given.
    return NewGraph(640, 480);
  }
  void DeleteSoftImage(int softImage) override { calls.push_back("DeleteSoftImage"); }
  void FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness) override {
    calls.push_back("Hsb(" + std::to_string(hueMode) + "," + std::to_string(hue) + "," + std::to_string(saturation) +
                    "," + std::to_string(brightness) + ")");
  }
  void FilterGauss(int graph, int width, int parameter) override {
    calls.push_back("Gauss(" + std::to_string(width) + "," + std::to_string(parameter) + ")");
  }
  void ClientOrigin(int& x, int& y) override {
    x = clientX;
    y = clientY;
  }
  void WindowScale(double& x, double& y) override {
    x = scaleX;
    y = scaleY;
  }
  void ConfineCursor(int x, int y, int width, int height) override {
    calls.push_back("Confine(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                    std::to_string(height) + ")");
  }
  void ReleaseCursor() override { calls.push_back("Release"); }
  bool ApplicationActive() override { return active; }
  bool ReadWholeFile(const std::string& path, std::string& bytes) override {
    // Recorded before the lookup so that failed reads count too. On failure `bytes` keeps whatever
    // the caller had in it.
    filesRead.push_back(path);
    const auto it = files.find(path);
    if (it == files.end()) return false;
    bytes = it->second;
    return true;
  }
  void ReportError(const std::string& message, const std::string& detail, const std::string& point) override {
    reports.push_back({message, detail, point});
  }
  // Returning the key unchanged lets tests compare reported texts with the Japanese source
  // strings.
  std::string LookupUiText(const std::string& japanese) override { return japanese; }

  // The recorded calls that begin with the prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "Cut" finds "Cut(0,0,32,32)" but not a call that has the word further in.
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
};

// The skeleton's drawing calls with their arguments.
class DrawRecorder : public engine::GraphicsServices {
 public:
  // State changes and draws share one list, so a test can check their order, such as a blend mode
  // set before the blit it applies to. The `fill` and `transparent` arguments are not written to
  // it.
  std::vector<std::string> draws;
  void SetDrawTarget(int target) override { draws.push_back("Target(" + std::to_string(target) + ")"); }
  void SetBrightnessRGB(int r, int g, int b) override {
    draws.push_back("Bright(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")");
  }
  void SetBlendModeState(int mode, int parameter) override {
    draws.push_back("Blend(" + std::to_string(mode) + "," + std::to_string(parameter) + ")");
  }
  void DrawBoxShape(int x1, int y1, int x2, int y2, unsigned colour, bool fill) override {
    draws.push_back("Box(" + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
                    std::to_string(y2) + "," + std::to_string(colour) + ")");
  }
  void BlitGraph(int x, int y, int graph, bool transparent) override {
    draws.push_back("Blit(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(graph) + ")");
  }
  unsigned MakeScreenColor(int r, int g, int b) override {
    // Packs the channels as 0xRRGGBB: (255, 128, 0) becomes 0xFF8000. Nothing is masked, so a
    // value above 255 would run into the next channel.
    return static_cast<unsigned>((r << 16) | (g << 8) | b);
  }
};

// One test's screen: the fake graphics and draw recording installed, the engine's globals,
// Game.ini and the graphic cache reset, a 640 x 480 screen with 32-pixel tiles.
class ScreenTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the fakes below and destroyed after them.
  engine::testing::CoreStateScope core;
  FakeScreenGraphics gfx;
  DrawRecorder draw;
  engine::EngineServices services;

  // A derived fixture that overrides this must call it before using anything that draws or loads,
  // since the fakes are installed here and not in the constructor.
  void SetUp() override {
    engine::World() = engine::EngineWorld();
    engine::GameIni() = engine::GameIniSettings();
    engine::StartUpState().ScreenWidth = 640;
    engine::StartUpState().ScreenHeight = 480;
    engine::StartUpState().TileSize = 32;
    engine::StartUpState().GameFolder = "game/";
    engine::StartUpState().DataFolder = "Data/";
    services.SetGraphics(&draw);
    engine::SetEngineServices(&services);
    engine::SetScreenGraphics(&gfx);
    // Graph numbers restart at 100 in each test, so a cached handle from an earlier test could be
    // mistaken for a new graph if the cache were kept.
    engine::TheGraphicCache() = engine::GraphicCache();
    engine::GetTalkWindowState() = engine::TalkWindowState();
  }
  // The fakes are members of the fixture and die with it, so the global pointers to them must be
  // cleared here. The window state and the cache are reset first, while the fakes are still
  // installed.
  void TearDown() override {
    engine::GetTalkWindowState() = engine::TalkWindowState();
    engine::TheGraphicCache() = engine::GraphicCache();
    engine::SetScreenGraphics(nullptr);
    engine::SetEngineServices(nullptr);
  }
};

}  // namespace screentest
