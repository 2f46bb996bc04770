// What the function keys call beyond the engine services: the window's position and system
// commands, the graph, font and PNG calls of the screenshot, the mouse lock, choice window and
// string pictures of the screen, and the test-play tools. The base class answers as a player
// without those parts (no window to move, graphs and fonts refused, no pictures); the running
// player derives from it (library/LibraryFunctionKeyServices.h) and tests use fakes.
#pragma once

#include <string>
#include <vector>

namespace engine {

// The window's system commands (WM_SYSCOMMAND).
inline constexpr int kSysCommandMaximize = 0xF030;
inline constexpr int kSysCommandRestore = 0xF120;

// One picture as the F2 copy sees it.
struct PictureTextView {
  bool underPointer = false;  // the pointer test of the picture (coordinate 8) gave 1 or more
  bool isString = false;
  int lastOpacity = 0;        // the opacity it was last drawn with
  std::string sourceText;
};

class FunctionKeyServices {
 public:
  virtual ~FunctionKeyServices() = default;

  // ---- Window.
  virtual void SendSystemCommand(int command) {}
  virtual void GetMainWindowPosition(int& x, int& y) {
    x = 0;
    y = 0;
  }
  virtual void PlaceMainWindow(int x) {}
  // Set while the window is maximised by its maximise command.
  virtual bool IsWindowMaximised() { return false; }

  // ---- Graphics front end: graph handles or -1; 0 success, -1 failure.
  virtual int CreateRenderTargetGraph(int width, int height, bool alpha) { return -1; }
  virtual int CopyDrawScreenToGraph(int width, int height, int graph) { return -1; }
  virtual int SaveScreenAsPng(const std::string& fileName, int graph) { return -1; }
  virtual void DeleteGraph(int graph) {}

  // ---- Fonts: a Font handle or -1.
  virtual int CreateFontByName(const std::string& face, int size, int thickness, int fontType, int charSet,
                               int edgeSize, bool italic) {
    return -1;
  }
  virtual int GetStringWidthWithFont(const std::string& text, int font) { return 0; }
  virtual void DrawStringWithFont(int x, int y, const std::string& text, unsigned colour, int font,
                                  unsigned edge) {}
  virtual void DeleteFontHandle(int font) {}

  // ---- Screen and system state.
  // 1 confines the pointer to the client area, 0 releases it, -1 applies the current mode again.
  virtual void ClipMouseCursor(int mode) {}
  virtual bool MouseLockAvailable() { return false; }
  virtual int MouseLocked() { return 0; }
  virtual void ReloadAllGraphics() {}
  virtual void ClearCharacterGraphicCache() {}
  // The highlighted line of the open choice window, -1 when none, and its texts.
  virtual int ChoiceCursorIndex() { return -1; }
  virtual std::string ChoiceText(int index) { return std::string(); }
  // The shown pictures in ID order.
  virtual std::vector<PictureTextView> PictureTextViews() { return {}; }

  // ---- Test-play tools.
  virtual void ShowDebugPictureList() {}
  virtual void ShowDebugVariableList() {}
  virtual void ReloadTestPlayData() {}
};

// The services in use: the base services until SetFunctionKeyServices installs others.
FunctionKeyServices& KeyServices();
void SetFunctionKeyServices(FunctionKeyServices* services);  // nullptr returns to the base

}  // namespace engine
