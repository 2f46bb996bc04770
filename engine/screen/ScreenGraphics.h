// What the screen needs outside itself: of the graphics front end beyond the skeleton's drawing calls: graph
// creation from files and memory, cut graphs, render targets, screen copies, capture images
// and the graph filters, the cursor confinement of the window, whole files and error reports. The base answers as a player
// without graphs: every creation fails with -1 and nothing is drawn or confined. The player
// installs the library's (app/PlayerScreen); tests install a recording fake.
#pragma once

#include <string>

#include "engine/data/GameFileBytes.h"

namespace engine {

class ScreenGraphics {
 public:
  virtual ~ScreenGraphics() = default;

  // Graphs (handles of the front end; -1 on failure).
  virtual int LoadGraphFromMemory(const std::string& bytes) { return -1; }
  virtual int ReloadGraphFromMemory(const std::string& bytes, int graph) { return -1; }
  virtual int LoadGraphFile(const std::string& path) { return -1; }
  virtual int LoadGraphFileAlpha(const std::string& path) { return -1; }
  // The same from a graph file's bytes as ReadGraphFile gives them (by default through the
  // memory loads above).
  virtual int LoadGraphFromBytes(const GameFileBytes& bytes) { return LoadGraphFromMemory(std::string(bytes.View())); }
  virtual int ReloadGraphFromBytes(const GameFileBytes& bytes, int graph) {
    return ReloadGraphFromMemory(std::string(bytes.View()), graph);
  }
  // The detail line of the last graph load or read refused for memory; empty when it was not.
  virtual std::string LoadMemoryRefusal() { return std::string(); }
  virtual bool QueryGraphSize(int graph, int& width, int& height) { return false; }
  virtual int CutGraph(int x, int y, int width, int height, int graph) { return -1; }
  virtual void DeleteGraph(int graph) {}
  virtual int CreateBlankGraph(int width, int height) { return -1; }
  virtual int CreateRenderTargetGraph(int width, int height) { return -1; }
  // The top-left width x height of the current draw screen into the graph; -1 on a size
  // mismatch.
  virtual int CopyDrawScreenToGraph(int width, int height, int graph) { return -1; }
  // The graph drawn at (0, 0) through the blend graph (the border decides what shows).
  virtual void BlitGraphThroughBlendGraph(int graph, int blendGraph, int border) {}

  // Capture images in memory (soft images; -1 on failure).
  virtual int CreateSoftImage(int width, int height) { return -1; }
  virtual void CopyDrawScreenToSoftImage(int softImage) {}
  virtual int GraphFromSoftImage(int softImage) { return -1; }
  virtual void DeleteSoftImage(int softImage) {}

  // Graph filters on a graph: hue-saturation-brightness (kind 5) and gauss (kind 1).
  virtual void FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness) {}
  virtual void FilterGauss(int graph, int width, int parameter) {}

  // The mouse clip: the client area's top-left in screen coordinates, the window's scale,
  // and the confinement (a rectangle, or none to release it).
  virtual void ClientOrigin(int& x, int& y) { x = y = 0; }
  virtual void WindowScale(double& x, double& y) { x = y = 1.0; }
  virtual void ConfineCursor(int x, int y, int width, int height) {}
  virtual void ReleaseCursor() {}
  virtual bool ApplicationActive() { return true; }

  // Outside the graphics: whole files through the file layer (archives included), the error
  // reporter and the UI texts (the skeleton's by default).
  virtual bool ReadWholeFile(const std::string& path, std::string& bytes);
  // A graph file's bytes within the memory for graphs (a loose file may be mapped); by default
  // ReadWholeFile's.
  virtual GameFileRead ReadGraphFile(const std::string& path, GameFileBytes& bytes);
  virtual void ReportError(const std::string& message, const std::string& detail, const std::string& point);
  virtual std::string LookupUiText(const std::string& japanese);
};

// The installed graphics (null restores the base).
void SetScreenGraphics(ScreenGraphics* graphics);
ScreenGraphics& GetScreenGraphics();

}  // namespace engine
