// What the pictures ask of the rest of the player: the graph front end (loading, cutting,
// drawing and draw settings), the game folder's files, the map and screen values they read,
// the text renderer for string pictures and the error report. The base answers as a player
// without graphics: nothing loads and nothing is drawn. app/PlayerPictures fills it over the
// library; tests install recording fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct PictureText;
struct Picture;

class PictureHost {
 public:
  virtual ~PictureHost() = default;

  // Files, relative to the data folder. Exists is false for names outside the game folder.
  virtual bool PictureFileExists(const std::string& name) { return false; }
  // The data folder as the reports name it (the start of a picture file's path).
  virtual std::string DataPath() { return std::string(); }
  // The value references of a text expanded in the running event's context.
  virtual std::string ExpandTextValues(const std::string& text) { return text; }
  virtual bool IsTestPlay() { return false; }

  // Graphs: a loaded file (-1 on failure), a derived cell, sizes, deletion, handles in use.
  virtual int LoadGraphFile(const std::string& name) { return -1; }
  // The file's pixels loaded again into an existing graph (after a device loss).
  virtual void ReloadGraphFile(const std::string& name, int graph) {}
  // The two capture graphs made again from their saved soft images, where they exist.
  virtual void RemakeCaptureGraphs() {}
  virtual int CutGraph(int x, int y, int width, int height, int graph) { return -1; }
  virtual bool QueryGraphSize(int graph, int& width, int& height) { return false; }
  virtual void DeleteGraph(int graph) {}
  virtual int GraphHandleCount() { return 0; }
  virtual int ScreenShotGraph() { return 0; }
  // Takes the whole-screen capture a "<SCREENSHOT>" show asks for; true when a new one was made.
  virtual bool CaptureScreenShot() { return false; }
  virtual int MapShotGraph() { return 0; }
  virtual bool IsMovieFileName(const std::string& name) { return false; }
  // When the last graph load was refused because the memory budget for graphs had no room
  // for it: the report's line naming the memory held and the budget; empty otherwise.
  virtual std::string LoadMemoryRefusal() { return std::string(); }

  // Draw settings and draw entry points (screen pixels).
  virtual void SetBlendModeState(int mode, int parameter) {}
  virtual void SetBrightnessRGB(int r, int g, int b) {}
  virtual void SetTextureFilterMode(int mode) {}
  virtual void SetMaskScreenUse(int flag) {}
  virtual void BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, bool transparent) {}
  virtual void BlitGraphRotated(float x, float y, int graph, double scale, double angle) {}
  virtual void BlitGraphTransformedAt(int x, int y, int originX, int originY, float scaleX,
                                      float scaleY, float angle, int graph) {}
  virtual void BlitGraphDeformedAt(const float* corners, int graph) {}
  virtual void TileGraphInRect(int x1, int y1, int x2, int y2, int offsetX, int offsetY, int graph, double scale,
                               double angle) {}
  virtual void DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour, bool fill) {}
  virtual void DrawLineShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int width) {}
  virtual void DrawOvalShape(int x, int y, int rx, int ry, std::uint32_t colour, bool fill) {}
  virtual void DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3,
                                 std::uint32_t colour, bool fill) {}
  virtual std::uint32_t MakeScreenColor(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r & 255) << 16) | ((g & 255) << 8) | (b & 255);
  }
  // String pictures: measure the text (width and height) and draw it at its origin.
  virtual void MeasureText(PictureText& text) {}
  virtual void DrawText(PictureText& text, double angle, double scaleX, double scaleY) {}
  // Typing of a string picture's text: one frame's advance, and whether it reached its end.
  virtual void AdvanceTextTyping(PictureText& text) {}
  virtual bool TextTypedOut(const PictureText& text) { return true; }
  // Movie time and length in milliseconds (0 without a movie player).
  virtual int MovieTime(const Picture& picture) { return 0; }
  virtual int MovieLength(const Picture& picture) { return 0; }
  // 1 while the picture's movie plays, 0 once it is paused or has stopped.
  virtual int MovieState(const Picture& picture) { return 0; }
  // True once after the picture's movie found its data ending before its declared length (a
  // file cut short: it ends at its last whole frame and its length reads the real one).
  virtual bool TakeMovieCutShort(const Picture& picture) { return false; }
  // A picture's private filter copy: a render-target graph of that size (with or without
  // alpha; -1 on failure) and the graph drawn into it at (0, 0) unblended at full brightness,
  // the draw target put back afterwards.
  virtual int CreateRenderTargetGraph(int width, int height, bool alpha) { return -1; }
  virtual void DrawGraphInto(int target, int graph) {}
  // Graph filters on a picture's image (filter kind and its parameters); movie controls.
  virtual void ApplyGraphFilter(int graph, int filter, const std::vector<int>& parameters) {}
  virtual void SetMoviePlaySpeed(int graph, double speed) {}
  // loop: a "_loop" movie, played so that it wraps by itself (picture and sound without a gap).
  virtual void PlayMovie(int graph, bool loop) {}
  virtual void PauseMovie(int graph) {}
  virtual void SeekMovie(int graph, int milliseconds) {}
  virtual void SetMovieVolume(int graph, int volume) {}
  virtual int SoundVolumePercent() { return 100; }
  // The mouse in screen pixels.
  virtual void MousePosition(int& x, int& y) { x = y = 0; }
  // Test play: a picture-watch line of a queued command that came due (backslash codes kept).
  virtual void AppendWatchLine(const std::string& line) {}

  // Values read per frame.
  virtual int DisplayScale() { return 1; }
  virtual int ScreenWidth() { return 640; }
  virtual int ScreenHeight() { return 480; }
  virtual int FrameStep() { return 1; }
  virtual int EditVersion() { return 312; }
  virtual bool SoftwareMode() { return true; }
  virtual bool MaskActive() { return false; }
  virtual int DefaultFilterMode() { return 1; }
  virtual int PictureFilterSetting() { return 0; }
  virtual int TextSpeed() { return 0; }
  virtual void ScreenTone(int tone[3]) { tone[0] = tone[1] = tone[2] = 0; }
  // The map: scroll in quarter pixels, loop flags, size in pixels.
  virtual void MapScroll(int& x, int& y) { x = y = 0; }
  virtual void MapLoop(bool& horizontal, bool& vertical) { horizontal = vertical = false; }
  virtual void MapPixelSize(int& width, int& height) { width = height = 0; }
  // The interpreter's processing point {map ID, map event ID, common event ID, line}.
  virtual void ProcessingPoint(int point[4]) { point[0] = point[1] = point[2] = point[3] = -1; }

  // The UI-text table's row of a key in the UI language (the base keeps the key). Messages
  // are looked up before their values are put in.
  virtual std::string LookupUiText(const std::string& key) { return key; }
  // The text that names the running command (event and line, and the events that called it)
  // for the third line of a report; empty where no event runs.
  virtual std::string ProcessingPointText() { return std::string(); }
  // Game-side error: the message (already looked up and formatted), its detail and the
  // processing point, shown as they are.
  virtual void ReportError(const std::string& message, const std::string& detail,
                           const std::string& point) {}

  // The most pictures the list may hold: their records take memory as their graphs do, and
  // a show over a wide range makes one per ID. The base sets no bound.
  virtual std::size_t PictureRecordLimit() { return static_cast<std::size_t>(-1); }
};

// The host in use (the base until one is installed; nullptr returns to the base).
PictureHost& ThePictureHost();
void SetPictureHost(PictureHost* host);

}  // namespace engine
