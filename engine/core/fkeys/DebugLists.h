// The two test-play screens for the game's author: the picture list (F7), a paged list of
// every picture with its position, size, opacity, angle, zoom, running move, the events that
// last touched it and a miniature of where it lies on the screen; and the variable list (F9),
// every variable and string with the name the System DB gives it, in columns.
//
// Both are modal: they copy the game screen, draw each page over it under a translucent box
// and poll input every 16 ms until left. Everything goes through DebugListHost, so the lists
// can be watched with a recording host; the base host answers from the engine services and
// lists no pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// Where an event last touched a picture; -1 means none.
struct PictureEventRecord {
  int mapId = -1, mapEventId = -1, commonEventId = -1, line = -1;
};

// One picture as the picture list reads it.
struct DebugPictureView {
  int id = 0;
  bool isString = false, isWindow = false, isFourCorner = false;
  int anchor = 0;  // 0 to 6
  std::string fileName, sourceText;
  int z = 0;
  int framesRemaining = 0, framesTotal = 1;
  double destX = 0, originX = 0, destY = 0, originY = 0;
  bool tiedToMap = false;
  int offsetX = 0, offsetY = 0;
  int width = 0, height = 0;              // pixels
  int windowWidth = 0, windowHeight = 0;  // window pictures
  int destOpacity = 255, originOpacity = 255;
  int destAngle = 0, originAngle = 0;
  double destZoomX = 100, originZoomX = 100, destZoomY = 100, originZoomY = 100;
  // Corners top-left, top-right, bottom-left, bottom-right: destination and origin x, y.
  int cornerDest[4][2] = {}, cornerOrigin[4][2] = {};
  double drawnLeft = 0, drawnRight = 0, drawnTop = 0, drawnBottom = 0;
  int queuedCommands = 0;
  int firstQueuedDelay = 0;  // remaining frames of the first waiting command
  PictureEventRecord lastShow, lastMove, lastEffect;
};

class DebugListHost {
 public:
  virtual ~DebugListHost() = default;
  // Non-zero once the library reports its end.
  virtual int ProcessMessages();
  virtual void PollInput();
  virtual void WaitFrame();  // 16 ms
  virtual void WindowScaleFactors(double& x, double& y);
  virtual std::string LookupUiText(const std::string& japanese);
  // Graphs: a handle or -1.
  virtual int CreateScreenCopy(int width, int height);
  virtual void DeleteGraph(int graph);
  virtual void BlitGraph(int x, int y, int graph);
  virtual void SetBlendMode(int mode, int parameter);
  virtual void SetBrightness(int r, int g, int b);
  virtual void DrawBox(int x1, int y1, int x2, int y2, int r, int g, int b, bool fill);
  virtual void DrawLine(int x1, int y1, int x2, int y2, int r, int g, int b) {}
  virtual void DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int r, int g, int b) {}
  virtual void DrawText(int x, int y, const std::string& text, int r, int g, int b);
  virtual void Present();
  virtual void SetDebugTextFont(double scale);
  virtual void ResetDefaultFontSize();
  // ---- Pictures (none in the base).
  virtual std::vector<DebugPictureView> Pictures() { return {}; }
  // The pointer test of a picture at a pointer position.
  virtual bool PictureUnderPointer(const DebugPictureView& picture, int x, int y) { return false; }
  // A string picture's text with its controls converted (and, when withoutCodes, the engine's
  // control codes decoded away).
  virtual std::string PictureText(const std::string& source, bool withoutCodes);
  // ---- Variables.
  // The main event context: map event, common event, line.
  virtual void MainEventContext(int& mapEventId, int& commonEventId, int& line);
  virtual int VariableSetCount() { return 1; }
  // -1 when the System DB type does not exist.
  virtual int SystemDataCount(int type) { return -1; }
  virtual std::string SystemDataName(int type, int index) { return {}; }
  virtual int Variable(int id) { return 0; }
  virtual std::string StringVariable(int id) { return {}; }
};

// A UTF-8 text through the library's printf-style engine, which (unlike glibc's printf)
// reads "%I64d" as a 64-bit integer.
std::string FormatUtf8(const char* format, ...);

// The page the picture list opens at (kept between openings).
int& DebugPicturePage();

void ShowDebugPictureList(DebugListHost& host);
void ShowDebugVariableList(DebugListHost& host);
void DrawDebugScrollBar(DebugListHost& host, int first, int end, int total);

}  // namespace engine
