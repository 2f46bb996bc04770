// The player's screen: the running screen state (the store of the game-state system values,
// with the input kinds and the pointer switch read from and written to the live settings),
// the system state, transitions, screen captures, the graphics cache and what the screen
// asks of the library's graphics (graphs, screen copies, the cursor clip).
#pragma once

#include <cstdint>

#include "engine/screen/ScreenGraphics.h"
#include "engine/screen/ScreenServices.h"
#include "engine/screen/ScreenState.h"

// The running game's screen state: every kind is kept as it is written, except the input
// kinds and the pointer switch, which read and write the values that the input polling and
// the window actually use.
class PlayerScreenState : public engine::ScreenState {
 public:
  std::int32_t GameStateValue(std::int32_t kind) const override;
  void SetGameStateValue(std::int32_t kind, std::int32_t value) override;
  // The fresh screen state of a new game: the screen record renewed, the key repeat, key
  // configuration and pad direction switches at their defaults, the pointer shown.
  void Renew();
};

// The library's graphics as the screen needs them: graphs loaded from files and memory, the
// screen copies, captures kept in soft images and the screen's graph filters.
class PlayerScreenGraphics : public engine::ScreenGraphics {
 public:
  int LoadGraphFromMemory(const std::string& bytes) override;
  int ReloadGraphFromMemory(const std::string& bytes, int graph) override;
  int LoadGraphFile(const std::string& path) override;
  int LoadGraphFileAlpha(const std::string& path) override;
  int LoadGraphFromBytes(const GameFileBytes& bytes) override;
  int ReloadGraphFromBytes(const GameFileBytes& bytes, int graph) override;
  std::string LoadMemoryRefusal() override;
  GameFileRead ReadGraphFile(const std::string& path, GameFileBytes& bytes) override;
  bool QueryGraphSize(int graph, int& width, int& height) override;
  int CutGraph(int x, int y, int width, int height, int graph) override;
  void DeleteGraph(int graph) override;
  int CreateBlankGraph(int width, int height) override;
  int CreateRenderTargetGraph(int width, int height) override;
  int CopyDrawScreenToGraph(int width, int height, int graph) override;
  void BlitGraphThroughBlendGraph(int graph, int blendGraph, int border) override;
  void ClientOrigin(int& x, int& y) override;
  void WindowScale(double& x, double& y) override;
  void ConfineCursor(int x, int y, int width, int height) override;
  void ReleaseCursor() override;
  bool ApplicationActive() override;
  // Captures kept in soft images and the screen's filters, through the library's soft images
  // and graph filters (the soft image always has the screen's size).
  int CreateSoftImage(int width, int height) override;
  void CopyDrawScreenToSoftImage(int softImage) override;
  int GraphFromSoftImage(int softImage) override;
  void DeleteSoftImage(int softImage) override;
  void FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness) override;
  void FilterGauss(int graph, int width, int parameter) override;
};

// The screen services that exist: the screen and system state of every new game, the tone,
// flash, filters, captures and transitions of the frame, and the graphics cache.
class PlayerScreen : public engine::ScreenServices {
 public:
  explicit PlayerScreen(PlayerScreenState& state) : state_(state) {}
  void RenewScreenState() override;
  void ResetScreenState() override;
  void RenewSystemState() override;
  void ApplyScreenFilters(int stage) override;
  void ApplyScreenTone(int mode, int& r, int& g, int& b) override;
  bool CaptureScreenImage() override;
  void DrawTransition() override;
  void UpdateTransitionTimer() override;
  void UpdateScreenEffects() override;
  void ClearGraphicCache() override;
  void CreateTransitionScreens(int width, int height) override;
  engine::ScreenFrameValues FrameValues() override;
  void SetMapShown(bool shown) override;
  void SetDrawIncrement(float increment) override;
  void CountDrawnFrame() override;

 private:
  PlayerScreenState& state_;
};
