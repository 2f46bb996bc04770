// The function keys' services of the running player: the library's window position and the
// window's system commands, the mouse lock of the system state, the screenshot's graphs and
// fonts through the library, the choice window and string pictures of the screen, and the
// test-play tools.
#pragma once

#include "engine/core/fkeys/FunctionKeyServices.h"

namespace engine {

class LibraryFunctionKeyServices : public FunctionKeyServices {
 public:
  void SendSystemCommand(int command) override;
  void GetMainWindowPosition(int& x, int& y) override;
  void PlaceMainWindow(int x) override;
  bool IsWindowMaximised() override;
  // The mouse lock of the running system state.
  void ClipMouseCursor(int mode) override;
  bool MouseLockAvailable() override;
  int MouseLocked() override;
  // The screenshot notice's fonts, through the library's font module (texts in UTF-8).
  int CreateFontByName(const std::string& face, int size, int thickness, int fontType, int charSet, int edgeSize,
                       bool italic) override;
  int GetStringWidthWithFont(const std::string& text, int font) override;
  void DrawStringWithFont(int x, int y, const std::string& text, unsigned colour, int font, unsigned edge) override;
  void DeleteFontHandle(int font) override;
  // The screenshot's graphs, through the library's graphics module.
  int CreateRenderTargetGraph(int width, int height, bool alpha) override;
  int CopyDrawScreenToGraph(int width, int height, int graph) override;
  // The library's PNG saver at the game's screen size; the name is relative to the game folder.
  int SaveScreenAsPng(const std::string& fileName, int graph) override;
  void DeleteGraph(int graph) override;
  // The game font cache and the choice window.
  void ClearCharacterGraphicCache() override;
  // The engine's graphics made anew (the test-play reload key).
  void ReloadAllGraphics() override;
  // The pictures in ID order as the F2 copy sees them.
  std::vector<PictureTextView> PictureTextViews() override;
  int ChoiceCursorIndex() override;
  std::string ChoiceText(int index) override;
  // The test-play reload of the map manager (common events, databases, tilesets, the map).
  void ReloadTestPlayData() override;
  // The test-play picture and variable lists, drawn through the library.
  void ShowDebugPictureList() override;
  void ShowDebugVariableList() override;
};

// Installs one LibraryFunctionKeyServices (the start-up calls it once).
void UseLibraryFunctionKeyServices();

}  // namespace engine
