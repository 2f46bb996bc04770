// The player's pictures: the picture host over the library (files of the game folder, graphs,
// draw entry points and settings, the default font for string pictures) and the screen
// services with the picture seams (band drawing, the per-frame update, clearing).
#pragma once

#include <string>

#include "app/PlayerScreen.h"
#include "engine/data/GameFileBytes.h"
#include "engine/screen/MaskLog.h"
#include "engine/screen/PictureHost.h"

// Mostly a thin layer that forwards to the library or reads engine state; the exception is file
// loading, where a lookup and the load after it share the last three fields.
class PlayerPictureHost : public engine::PictureHost {
 public:
  // True also for a file whose read was refused for memory: the load then returns -1 and
  // LoadMemoryRefusal can tell why, instead of the file being reported as missing. Names that fail
  // the path check count as missing.
  bool PictureFileExists(const std::string& name) override;
  std::string DataPath() override;
  std::string ExpandTextValues(const std::string& text) override;
  bool IsTestPlay() override;
  // Looks the file up itself when the name differs from the one held, and empties the held state
  // afterwards, so a second load of the same name reads the file again.
  int LoadGraphFile(const std::string& name) override;
  // Refills the given graph under its existing handle; when the file is missing or refused, the
  // graph is left as it was.
  void ReloadGraphFile(const std::string& name, int graph) override;
  void RemakeCaptureGraphs() override;
  int CutGraph(int x, int y, int width, int height, int graph) override;
  bool QueryGraphSize(int graph, int& width, int& height) override;
  void DeleteGraph(int graph) override;
  bool IsMovieFileName(const std::string& name) override;
  // Empty unless the budget's last load was refused. The answer comes from the budget because
  // LoadGraphFile has already reset its own refusal flag.
  std::string LoadMemoryRefusal() override;
  int ScreenShotGraph() override;
  int MapShotGraph() override;
  bool CaptureScreenShot() override;

  void SetBlendModeState(int mode, int parameter) override;
  void SetBrightnessRGB(int r, int g, int b) override;
  void SetTextureFilterMode(int mode) override;
  void SetMaskScreenUse(int flag) override;
  void BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, bool transparent) override;
  void BlitGraphRotated(float x, float y, int graph, double scale, double angle) override;
  void BlitGraphTransformedAt(int x, int y, int originX, int originY, float scaleX, float scaleY, float angle,
                              int graph) override;
  void BlitGraphDeformedAt(const float* corners, int graph) override;
  void TileGraphInRect(int x1, int y1, int x2, int y2, int offsetX, int offsetY, int graph, double scale,
                       double angle) override;
  void DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour, bool fill) override;
  void DrawLineShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int width) override;
  void DrawOvalShape(int x, int y, int rx, int ry, std::uint32_t colour, bool fill) override;
  void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, bool fill) override;
  std::uint32_t MakeScreenColor(int r, int g, int b) override;
  int GraphHandleCount() override;
  // Without a talk host the size stays 0 by 0.
  void MeasureText(engine::PictureText& text) override;
  void DrawText(engine::PictureText& text, double angle, double scaleX, double scaleY) override;
  void AdvanceTextTyping(engine::PictureText& text) override;
  // A text whose layout was never made counts as typed out, so waiting on it cannot hang.
  bool TextTypedOut(const engine::PictureText& text) override;
  int TextSpeed() override;
  bool SoftwareMode() override;
  int CreateRenderTargetGraph(int width, int height, bool alpha) override;
  // Puts the previous draw target back, but leaves blend mode 0 with 255 and full brightness set;
  // a caller that needs other settings must set them again.
  void DrawGraphInto(int target, int graph) override;
  // Parameters missing from the list read as 0, and unlisted kinds do nothing: kind 7 with {10,
  // 200} passes 10, 200, 0, 0, 0.
  void ApplyGraphFilter(int graph, int filter, const std::vector<int>& parameters) override;
  void SetMoviePlaySpeed(int graph, double speed) override;
  void PlayMovie(int graph, bool loop) override;
  void PauseMovie(int graph) override;
  void SeekMovie(int graph, int milliseconds) override;
  void SetMovieVolume(int graph, int volume) override;
  int SoundVolumePercent() override;
  // While playing, the raw time is returned. Stopped with a length of 1000, a time of 980 gives
  // 1000, but 975 stays 975 because the gap must be under 25.
  int MovieTime(const engine::Picture& picture) override;
  // Frame count times frame time, divided by 1000 to give milliseconds: 300 frames of 33333 give
  // 9999. No frames gives 0.
  int MovieLength(const engine::Picture& picture) override;
  int MovieState(const engine::Picture& picture) override;
  bool TakeMovieCutShort(const engine::Picture& picture) override;

  void MousePosition(int& x, int& y) override;
  int DisplayScale() override;
  int ScreenWidth() override;
  int ScreenHeight() override;
  // Raised to at least 1, so a tick setting of 0 still moves time forward.
  int FrameStep() override;
  int EditVersion() override;
  bool MaskActive() override;
  int DefaultFilterMode() override;
  int PictureFilterSetting() override;
  void ScreenTone(int tone[3]) override;
  void MapScroll(int& x, int& y) override;
  void MapLoop(bool& horizontal, bool& vertical) override;
  // Map size in tiles times the rules' tile size: 20 by 15 tiles of 32 give 640 by 480.
  void MapPixelSize(int& width, int& height) override;
  // Filled in the order map, map event, common event, line; the caller supplies room for all four.
  void ProcessingPoint(int point[4]) override;
  std::string LookupUiText(const std::string& key) override;
  std::string ProcessingPointText() override;
  void ReportError(const std::string& message, const std::string& detail,
                   const std::string& point) override;
  // The line is dropped while the debug window is closed.
  void AppendWatchLine(const std::string& line) override;
  std::size_t PictureRecordLimit() override;

 private:
  // The file PictureFileExists read last, which the load that follows takes, and whether its
  // read was refused for memory.
  std::string lastName_;
  // Belongs to lastName_ and must change with it; a load compares that name before using these
  // bytes.
  GameFileBytes lastBytes_;
  bool lastRefused_ = false;
};

// The mask log's host over the library's mask screen and the game folder.
class PlayerMaskHost : public engine::MaskHost {
 public:
  int LoadMaskFile(const std::string& path) override;
  void DeleteMask(int handle) override;
  void DeleteAllMasks() override;
  // The library answers 0 for success, which becomes true here.
  bool GetMaskSize(int handle, int& width, int& height) override;
  void DrawMaskData(int x, int y, int handle, int mode) override;
  void PaintMaskScreen(int value) override;
  void AllocateMaskScreen() override;
  void ReleaseMaskScreen() override;
  void SetMaskScreenUse(int flag) override;
  int DrawScale() override;
  std::string GameFolder() override;
  std::string DataFolder() override;
  void CheckPathLength(const std::string& path) override;
  void ReportMissingMask(const std::string& name) override;
};

// The screen services with the pictures in them.
class PlayerPicturesScreen : public PlayerScreen {
 public:
  using PlayerScreen::PlayerScreen;
  void DrawPictureBand(int band) override;
  void DrawPicturesInRange(int low, int high) override;
  void UpdatePictures() override;
  void ClearPictures() override;
  // Unlike ClearPictures, passes false to the list's clear and also resets the flag for layer keys
  // in use.
  void RenewPictureList() override;
  void ClearMaskImages() override;
  void RecordMaskClear() override;
  void PaintMaskScreen(int value) override;
  void ReloadPicturesShowingFile(const std::string& name) override;
  // The library's graph-restore callback: every engine graphic again into its graph.
  void RestoreAfterDeviceLoss() override;
};
