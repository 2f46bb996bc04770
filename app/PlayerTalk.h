// The player's game fonts, message and choice windows and text-input drawing: the talk host
// over the library (fonts, graphs through the engine's graphics cache, the System DB, the
// game's settings, the screen state and the frame's inputs), and the services that run the
// windows in the frame loop's update and draw parts.
#pragma once

#include <string>

#include "app/PlayerEvents.h"
#include "app/PlayerFonts.h"
#include "app/PlayerPictures.h"
#include "app/PlayerSystemValues.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/TalkHost.h"

class LibraryTalkHost : public engine::TalkHost {
 public:
  // Copies the game's settings, the running screen state and this frame's inputs.
  void Refresh();

  bool FontNameExists(const std::string& face) override;
  int CreateFontByName(const std::string& face, int size, int thickness, int type, int charSet, int edge) override;
  void ResetAllFonts() override;
  void SetFontCacheCharCount(int count) override;
  void SetDefaultFont(const std::string& face, int charSet, int size, int thickness) override;
  void SetDefaultFontType(int type) override;
  int StringWidth(const std::string& text, int font) override;
  bool FontUsable(int font) override;
  int DrawString(int x, int y, const std::string& text, unsigned colour, int font, unsigned edge) override;
  int DrawStringScaled(double x, double y, double xs, double ys, const std::string& text, unsigned colour, int font,
                       unsigned edge) override;
  int DrawStringRotated(double x, double y, double xs, double ys, double angle, const std::string& text,
                        unsigned colour, int font, unsigned edge) override;
  bool LoadDividedGraphic(const std::string& file, int nx, int ny, std::vector<int>& handles) override;
  int LoadGraphic(const std::string& file) override;
  bool QueryGraphSize(int graph, int& width, int& height) override;
  int CutGraph(int graph, int x, int y, int width, int height) override;
  void DeleteGraph(int graph) override;
  void BlitGraphStretched(int left, int top, int right, int bottom, int graph) override;
  void BlitGraphTransformed(double x, double y, double xs, double ys, double angle, int graph) override;
  void SetBlendMode(int kind, int parameter) override;
  void SetTextureFilterMode(int mode) override;
  bool ReadTextFile(const std::string& path, std::string& content) override;
  std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern) override;
  int DatabaseDataCount(int type) override;
  int DatabaseNumber(int type, int data, int field) override;
  std::string DatabaseString(int type, int data, int field) override;
  void ReportError(const std::string& message, const std::string& detail, const std::string& point) override;
  std::string LookupUiText(const std::string& text) override;
  void PlaySoundEffect(int number) override;
  void SetKeyInputColors(const std::array<unsigned, 17>& colours, const std::array<bool, 17>& set) override;
  void DrawKeyInputHandle(int x, int y, int handle) override;
};

// The running game's two windows.
engine::TalkWindows& PlayerTalkWindows();

// The screen services with the pictures, the message and choice windows and the icons.
class PlayerTalkScreen : public PlayerPicturesScreen {
 public:
  PlayerTalkScreen(PlayerScreenState& state, LibraryTalkHost& host) : PlayerPicturesScreen(state), host_(host) {}
  void UpdateChoiceWindow() override;
  void UpdateMessageWindow() override;
  void DrawMessageWindow() override;
  void DrawChoiceWindow() override;
  void CloseMessageWindow() override;
  void CloseChoiceWindow() override;
  void LoadMessageWindowGraphic() override;
  void LoadChoiceWindowGraphics() override;
  void BuildMessageAndChoiceWindows() override;
  void DestroyMessageWindow() override;
  void DestroyChoiceWindow() override;
  void LoadIconImages() override;

 private:
  LibraryTalkHost& host_;
};

// The fonts with the game font set-up.
class PlayerTalkFonts : public PlayerFonts {
 public:
  explicit PlayerTalkFonts(LibraryTalkHost& host) : host_(host) {}
  void SetupGameFonts() override;

 private:
  LibraryTalkHost& host_;
};

// The interpreter with the drawing of open text inputs.
class PlayerTalkEvents : public PlayerEvents {
 public:
  explicit PlayerTalkEvents(LibraryTalkHost& host) : host_(host) {}
  void DrawEventTextInputs() override;

 private:
  LibraryTalkHost& host_;
};
