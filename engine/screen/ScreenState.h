// The running game's saved screen record: message and choice settings, the screen tone and
// flash, the screen filters and their effect graph, the screen captures that pictures show,
// panorama and fog, sound names and volumes, key settings, font requests and the flag bytes.
// It is also the store of the game-state system values (the variable store's owner). One
// global object, renewed at every new game and overwritten by a loaded save.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BlendModes.h"
#include "engine/core/input/KeyConfigWords.h"
#include "engine/core/sound/SoundState.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/event/EventSystemState.h"

namespace engine {

// One of the two filter stages: the colour filter (hue, saturation, brightness) and the blur,
// each with start values and a counter running down to 0 over its total.
struct ScreenFilterStage {
  std::int32_t hueMode = 0;  // 0 relative hue -180..180, 1 absolute hue 0..360
  std::int32_t hue = 0, saturation = 0, brightness = 0, blur = 0;
  std::int32_t hueStart = 0, saturationStart = 0, brightnessStart = 0, blurStart = 0;
  std::int32_t colourCounter = 0, colourTotal = 0;
  std::int32_t blurCounter = 0, blurTotal = 0;
};

// The draw target that names the back screen (the skeleton's SetDrawTarget takes graphs).
inline constexpr int kBackScreenTarget = -2;

// The longest tone or flash change: its total (frames + 1) must stay a positive int16.
inline constexpr std::int32_t kMaxEffectFrames = 32766;

// The settings inside ScreenState::panoramaFogWords, in the order of system values 61 to 68.
// A number is -1 for none, -2 for the image named by the setting string (panoramaFile,
// fogFile), 0 and above a row of the System DB's image list; the speeds count 1/8 pixel.
enum PanoramaFogWord : std::size_t {
  kFogNumber = 0,
  kFogSpeedX,
  kFogSpeedY,
  kFogBlend,  // 0 alpha, 1 add, 2 subtract, 3 multiply
  kFogOpacity,
  kPanoramaNumber,
  kPanoramaSpeedX,
  kPanoramaSpeedY,
};

// The base EventScreenSettings is what the message command and the text expansion read: the
// message wrap texts (head and tail), the message setting, the screen width in game pixels
// and the clipboard switch.
class ScreenState : public PlainScreenStateValues, public EventScreenSettings {
 public:
  ScreenState();

  // The defaults that depend on the screen, the tile size, the edit version and Game.ini.
  void ResetScreenState();
  // A fresh record of a new game: the capture images are released first.
  void Renew();
  // Releases the capture images and graphs and the effect graph.
  void ReleaseCaptures();

  // Tone change to (r, g, b) over frames (limited to 0..kMaxEffectFrames).
  void StartToneChange(int r, int g, int b, int frames);
  // Flash in (r, g, b) (0..510 each, 255 neutral) over frames (limited likewise).
  void StartFlash(int r, int g, int b, int frames);
  // The per-frame step with the frame step s.
  void UpdateScreenEffects(int step);
  // Mode 0 (while the map is drawn): the brightness of the tone's negative part, also into
  // out (three values) when given; mode 1 (after the map): its positive part as an additive
  // box over the screen. reset: brightness (255, 255, 255) only.
  void ApplyScreenTone(int mode, bool reset, int* out);
  // Stage 0 before the scene, 1 after the map scene and tone, 2 at the end of the frame.
  void ApplyScreenFilters(int stage);
  void EnsureEffectGraph();
  // Kind 1 map capture, 2 screen capture, 99 graphs again after a device restore; 1 when a
  // capture was taken.
  int CaptureScreenImage(int kind);

  // The system values of the game state: the kinds that name a field of this record read and
  // write that field (narrowed to its width), so that they travel with the saved section;
  // the other kinds stay in the value array, which no save holds.
  std::int32_t GameStateValue(std::int32_t kind) const override;
  void SetGameStateValue(std::int32_t kind, std::int32_t value) override;
  // True when the kind is kept in a named field of this record.
  static bool KindHasField(std::int32_t kind);

  // Fixed part of the saved section.
  float frameIncrement = 1.0f;
  std::uint8_t commandBytes[2] = {0, 0};
  std::int32_t downloadWord = 0;
  std::int32_t commandWord = 0;
  std::int32_t reservedWord = 0;
  std::int32_t messageX = -1, messageY = -1;
  std::int32_t choiceX = -1, choiceY = -1;
  std::int32_t decisionSound = 0, cursorSound = 0, cancelSound = 0;
  std::int32_t initialCursor = 0;
  std::int16_t toneR = 0, toneG = 0, toneB = 0;
  std::int16_t toneTargetR = 0, toneTargetG = 0, toneTargetB = 0;
  std::int16_t toneStartR = 0, toneStartG = 0, toneStartB = 0;
  std::int16_t toneCounter = 0;  // -1: no change running
  std::int16_t toneTotal = 0;
  std::int16_t flashR = 0, flashG = 0, flashB = 0;
  std::int16_t flashCounter = 0, flashTotal = 0;
  std::int32_t frameSkipLevel = 0;
  std::int32_t messageFontSize = 22;
  // Neither layer shows in a fresh game; a fog shows at full opacity unless a game says less.
  std::array<std::int32_t, 8> panoramaFogWords{-1, 0, 0, 0, 255, -1, 0, 0};
  std::uint8_t playerByte = 0;
  std::int16_t playerShort = 0;
  std::array<std::int32_t, 2> inputWords{16, 5};  // key-repeat delay and interval
  std::int16_t cursorX = 0, cursorYOffset = 0;
  std::array<std::int16_t, 2> textInputLayout{};
  std::int32_t messageSpeed = 0, textSpeed = 0;  // the open delay is the base record's
  std::uint8_t choiceFrameMode = 0;
  std::int32_t playerWord = 0;
  std::int32_t shadowDistance = 0;
  std::int32_t advanceMode = 0;
  // The transition chosen by the transition command, applied again by a load: the System DB
  // image row (-1: a plain fade) and the time in frames, then the parameter byte.
  std::array<std::int32_t, 2> applyWords{-1, 20};
  std::uint8_t applyByte = 0;

  // Variable part.
  std::vector<std::string> firstStrings;
  // A list without the tag of the saved system values, kept as it was read.
  std::vector<std::int32_t> integerList;
  std::int32_t cursorBlendMode = 0;
  std::int32_t panoramaWord = 0, fogWord = 0;  // the parallax divisors (0: fixed on the screen)
  std::array<std::int32_t, 2> interpreterWords{};
  KeyConfigWords keyConfig;  // the input reads the running record's words
  std::int16_t interpreterShort = 0;
  std::int32_t frameCounter = 0;
  // What plays (System DB numbers, names, volumes, tempos, loops) and the three master
  // volumes: the sound manager's record (SoundScreen() answers the running one).
  SoundScreenState sound;
  std::string panoramaFile, fogFile;  // the setting strings
  std::uint8_t mouseCursorVisible = 1;
  std::uint8_t spriteByte = 0;
  std::array<std::string, 3> commandStrings;
  std::int32_t spriteWord = 0, textInputWord = 0, moveRouteWord = 0;
  std::int32_t rubyFontSize = 10;
  std::int32_t tileAnimationWord = 0;
  std::int32_t pictureWord = 100;
  std::int32_t fontThickness = 5;
  std::array<std::int32_t, 6> mapWords{};
  std::array<std::uint8_t, 2> inputBytes{1, 1};  // directions by the POV hat, by the stick
  std::int32_t mapWord = 0;
  std::int32_t effectsOn = 0;
  ScreenFilterStage stages[2];
  std::int32_t mapLayerWord = 0;
  std::int32_t choiceMarginX = -999, choiceMarginY = -999;
  std::int32_t savedUiLanguage = -1;
  std::string marginString;
  std::vector<std::string> fontRequests = std::vector<std::string>(5);
  std::string slot4Face;
  std::vector<std::int32_t> fontRequestStates = std::vector<std::int32_t>(5);
  std::int32_t minusOneWord = -1;
  std::array<std::uint8_t, 14> displayFlags{};
  std::array<std::uint8_t, 256> keyFlags{};
  std::array<std::uint8_t, 2> twoFlags{};
  std::int32_t flagWord = 1;
  std::vector<std::vector<std::string>> stringLists;

  // Not saved: what the save-state store keeps in a snapshot's record (system values 24, the
  // snapshot holds a save's content, and 25, the slot last saved or loaded).
  std::int32_t savePresent = 0;
  std::int32_t lastSlot = 0;

  // Not saved: the effect graph and the captures.
  std::int32_t effectGraph = -1;
  std::int32_t mapShotImage = -1, screenShotImage = -1;
  std::int32_t mapShotGraph = -1, screenShotGraph = -1;
  std::int32_t mapShotRequest = 0, screenShotRequest = 0;
  std::int32_t screenShotTaken = 0, mapShotTaken = 0;

  // Fields the commands and the frame read: the map drawn live (0 draws the frozen screen in
  // its place), the tile mode and the map's texture filter setting (system value 122, smooth
  // map zoom: 1 filters the tiles and draws zoomed chips at float precision).
  bool mapShown = true;
  std::int32_t tileMode = 0;
  std::int32_t mapFilterSetting = 0;
};

// The running game's screen state (installed by the player; a plain one until then). The one
// installed is also what GetEventScreenSettings() answers.
ScreenState& TheScreenState();
void SetTheScreenState(ScreenState* state);

}  // namespace engine
