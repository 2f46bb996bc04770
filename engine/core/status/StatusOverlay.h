// The status overlay, run once on every drawn frame as the last step of the draw: it keeps the
// window title (the game's title with the key hints, or after F8 the information title), shows
// a countdown in the title after the window scale changed, draws the replay clock, and in test
// play, while F8 is held, covers the screen with a page of debug data.
//
// Everything it reads or draws goes through StatusOverlayHost, so the overlay can be watched
// with a recording host; the base host answers from the engine services.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/fkeys/DebugLists.h"  // FormatUtf8

namespace engine {

// One running context of the main event chain, from the main context down through child 0.
struct StatusEventLink {
  int mapEventId = -1;
  int commonEventId = -1;
  int line = 0;
  bool hasChild = false;
};

// What the test-play debug page lists.
struct StatusDebugData {
  int pictureCount = 0;                      // pictures of the picture list
  std::vector<int> pictureIds;               // in list order
  std::vector<std::string> loadedPictureFiles;
  int soundsLoaded = 0;                      // database sounds with a loaded sound
  int currentMap = -1;
  std::vector<std::pair<int, int>> parallelCommons;  // (common event, line) of running ones
  std::vector<StatusEventLink> eventChain;           // empty when no event runs
  std::vector<std::string> loadedSoundNames;         // database sounds, then by file name
  std::vector<std::string> graphicCacheNames;
};

class StatusOverlayHost {
 public:
  virtual ~StatusOverlayHost() = default;
  virtual std::int32_t NowMs();
  virtual void WindowScaleFactors(double& x, double& y);
  virtual void SetWindowCaption(const std::string& text);
  virtual std::string LookupUiText(const std::string& japanese);
  virtual void MousePosition(int& x, int& y);
  virtual int GraphHandleCount() { return 0; }
  // The interpreter's count of commands run this frame.
  virtual int EventCommandCounter();
  // The internal rate (UpdateFrameStats(false)).
  virtual int InternalFps();
  virtual bool ReplayPlaying();
  virtual std::int32_t ReplayFramesPlayed();
  virtual bool F8Held();
  virtual bool MouseLockAvailable();
  virtual bool MouseLocked();
  virtual bool SoftMode();
  virtual StatusDebugData DebugData();
  // Drawing, with the library's default font for texts.
  virtual void DrawText(int x, int y, const std::string& text, int r, int g, int b);
  virtual void SetBlendMode(int mode, int parameter);
  virtual void SetBrightness(int r, int g, int b);
  virtual void FillBox(int x1, int y1, int x2, int y2, int r, int g, int b);
  virtual void SetDebugTextFont(double scale);
};

// One drawn frame's overlay.
void DrawStatusOverlay(StatusOverlayHost& host);
// The same through the base host.
void DrawStatusOverlay();
// The kept state back to its start (a fresh process).
void ResetStatusOverlay();

// "16.6ms|||..." of a microsecond duration, as the information title shows update times.
std::string UpdateTimeText(StatusOverlayHost& host, std::int64_t microseconds);

}  // namespace engine
