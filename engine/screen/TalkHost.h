// What the game fonts, the message text renderer and the message and choice windows need of
// the rest of the player: the library's fonts and graphs, the System Database, the game's
// settings, the screen state's message settings, the frame's inputs, error reports and sound
// effects. The player fills it over the real library (app/PlayerTalk); tests use a recording
// fake. One host is current at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// The game's settings (Game.dat, Game.ini and the screen set-up) that text layout reads.
struct TalkGameSettings {
  std::array<std::string, 4> fontNames;  // the four game font faces of Game.dat
  std::int32_t language = 0;             // the Game.dat language byte
  std::int32_t fontSmoothing = 0;        // 0 anti-aliased, 1 plain, 2 doubled
  std::int32_t screenWidth = 640;
  std::int32_t screenHeight = 480;
  std::int32_t magnification = 1;  // the screen magnification m (1 or 2)
  std::int32_t tileSize = 16;
  std::int32_t editVersion = 300;
  std::int32_t frameStep = 1;  // 60-Hz ticks per game frame
  std::int32_t messageLineSpacing = 6;
  std::int32_t choiceLineSpacing = 6;
  std::int32_t charSpacing = 0;
  bool legacyData = false;        // data of edit version 202 and below
  bool softwareRenderer = false;  // Game.ini SoftModeFlag 1
  // False in a player whose graphics (and so fonts) did not start: texts are laid out and
  // the windows run, but no font is made and nothing is drawn or reported.
  bool graphicsReady = true;
  std::int32_t globalFilterMode = 1;
  std::string dataFolder;       // the data folder path, ending in a separator or empty
  std::string basicDataFolder;  // the folder Game.dat came from (backslashes allowed)
};

// The running game's screen state as far as text and the windows read it.
struct TalkScreenValues {
  std::int32_t messageFontSize = 24;
  std::int32_t fontThickness = 5;
  std::int32_t shadowDistance = 0;
  std::int32_t rubyFontSize = 12;
  std::int32_t textSpeed = 240;
  std::int32_t messageSpeed = 240;
  std::int32_t messageOpenDelay = 0;
  std::int32_t messageX = -1;
  std::int32_t messageY = -1;
  std::int32_t cursorX = 320;
  std::int32_t cursorYOffset = 0;
  std::int32_t advanceMode = 0;  // 1: the mouse
  std::int32_t frameCounter = 0;
  std::int32_t choiceX = -1;
  std::int32_t choiceY = -1;
  std::int32_t choiceFrameMode = 1;
  std::int32_t windowMarginX = 0;
  std::int32_t windowMarginY = 0;
  std::int32_t cursorMarginX = 0;
  std::int32_t cursorMarginY = 0;
  std::int32_t cursorBlendMode = 0;
  std::int32_t cursorSound = -1;
  std::int32_t decisionSound = -1;
  std::int32_t cancelSound = -1;
  // The text input of the string command: position and font setting.
  std::int32_t textInputX = 0;
  std::int32_t textInputY = 0;
  std::int32_t textInputFont = 0;
  std::int32_t displayScale = 1;
};

// The inputs of one frame that the windows react to.
struct TalkInput {
  bool advance = false;  // either message-advance flag (or the mouse confirm in mode 1)
  bool up = false;       // repeating directions
  bool down = false;
  bool left = false;
  bool right = false;
  bool decide = false;
  bool cancel = false;
  bool mouseDecide = false;
  bool mouseCancel = false;
  std::int32_t mouseX = -1;
  std::int32_t mouseY = -1;
};

// Blend kinds the windows set before drawing.
inline constexpr int kTalkBlendNone = 0;
inline constexpr int kTalkBlendAlpha = 1;

class TalkHost {
 public:
  virtual ~TalkHost() = default;
  TalkGameSettings settings;
  TalkScreenValues screen;
  TalkInput input;

  // Fonts.
  virtual bool FontNameExists(const std::string& face) = 0;
  virtual int CreateFontByName(const std::string& face, int size, int thickness, int type, int charSet,
                               int edge) = 0;
  virtual void ResetAllFonts() = 0;
  virtual void SetFontCacheCharCount(int count) = 0;
  virtual void SetDefaultFont(const std::string& face, int charSet, int size, int thickness) = 0;
  virtual void SetDefaultFontType(int type) = 0;
  virtual int StringWidth(const std::string& text, int font) = 0;
  virtual bool FontUsable(int font) = 0;  // a valid handle that keeps its glyphs in a texture cache
  virtual int DrawString(int x, int y, const std::string& text, unsigned colour, int font, unsigned edge) = 0;
  virtual int DrawStringScaled(double x, double y, double xs, double ys, const std::string& text, unsigned colour,
                               int font, unsigned edge) = 0;
  virtual int DrawStringRotated(double x, double y, double xs, double ys, double angle, const std::string& text,
                                unsigned colour, int font, unsigned edge) = 0;

  // Graphs. A divided load gives the whole image first, then (for more than one cell) the
  // cells row by row.
  virtual bool LoadDividedGraphic(const std::string& file, int nx, int ny, std::vector<int>& handles) = 0;
  virtual int LoadGraphic(const std::string& file) = 0;  // the cached handle, or -1 (missing file)
  virtual bool QueryGraphSize(int graph, int& width, int& height) = 0;
  virtual int CutGraph(int graph, int x, int y, int width, int height) = 0;
  virtual void DeleteGraph(int graph) = 0;
  virtual void BlitGraphStretched(int left, int top, int right, int bottom, int graph) = 0;
  virtual void BlitGraphTransformed(double x, double y, double xs, double ys, double angle, int graph) = 0;
  virtual void SetBlendMode(int kind, int parameter) = 0;
  virtual void SetTextureFilterMode(int mode) = 0;

  // Files (through the archive-aware layer).
  virtual bool ReadTextFile(const std::string& path, std::string& content) = 0;
  virtual std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern) = 0;

  // The System Database.
  virtual int DatabaseDataCount(int type) = 0;
  virtual int DatabaseNumber(int type, int data, int field) = 0;
  virtual std::string DatabaseString(int type, int data, int field) = 0;

  // Errors, texts and sound.
  virtual void ReportError(const std::string& message, const std::string& detail, const std::string& point) = 0;
  virtual std::string LookupUiText(const std::string& text) { return text; }
  virtual void PlaySoundEffect(int number) {}

  // The key-input string handles of the text input.
  virtual void SetKeyInputColors(const std::array<unsigned, 17>& colours, const std::array<bool, 17>& set) {}
  virtual void DrawKeyInputHandle(int x, int y, int handle) {}
};

// The host the windows and the renderer use; null until one is installed.
TalkHost* GetTalkHost();
void SetTalkHost(TalkHost* host);

inline unsigned MakeTalkColour(int r, int g, int b) {
  auto clamp = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

}  // namespace engine
