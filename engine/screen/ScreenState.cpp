#include "engine/screen/ScreenState.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/screen/ScreenGraphics.h"

namespace engine {
namespace {

int WrapHue(int hue, int mode) {
  if (mode == 1) {
    while (hue < 0) hue += 360;
    while (hue > 360) hue -= 360;
  } else {
    while (hue < -180) hue += 360;
    while (hue > 180) hue -= 360;
  }
  return hue;
}

// The value of a running change: value + (start - value) x counter / total.
int Interpolate(int value, int start, int counter, int total) {
  const long long t = total > 0 ? total : 1;
  return static_cast<int>(value + (static_cast<long long>(start) - value) * counter / t);
}

void ApplyStage(ScreenState& s, const ScreenFilterStage& f) {
  ScreenGraphics& gfx = GetScreenGraphics();
  // Colour filter.
  if (f.colourCounter == f.colourTotal) {
    if (f.hueMode == 1 || (f.colourCounter <= 0 && (f.hue != 0 || f.saturation != 0 || f.brightness != 0))) {
      gfx.FilterHsb(s.effectGraph, f.hueMode, WrapHue(f.hue, f.hueMode), f.saturation, f.brightness);
    }
  } else {
    const int hue = Interpolate(f.hue, f.hueStart, f.colourCounter, f.colourTotal);
    gfx.FilterHsb(s.effectGraph, f.hueMode, WrapHue(hue, f.hueMode),
                  Interpolate(f.saturation, f.saturationStart, f.colourCounter, f.colourTotal),
                  Interpolate(f.brightness, f.brightnessStart, f.colourCounter, f.colourTotal));
  }
  // Blur.
  if (f.blurCounter == f.blurTotal) {
    if (f.blurCounter <= 0 && f.blur != 0) gfx.FilterGauss(s.effectGraph, f.blur < 9 ? 8 : 16, f.blur * 100);
  } else {
    const long long total = f.blurTotal > 0 ? f.blurTotal : 1;
    const long long p = std::min<long long>(
        static_cast<long long>(f.blur) * 100 + (static_cast<long long>(f.blurStart) - f.blur) * f.blurCounter * 100 / total, 1600);
    gfx.FilterGauss(s.effectGraph, p <= 800 ? 8 : 16, static_cast<int>(p));
  }
}

std::int16_t ClampFrames(int frames) { return static_cast<std::int16_t>(std::clamp(frames, 0, kMaxEffectFrames) + 1); }

// A capture of kind 1 (map) or 2 (screen) into the soft image and a graph made from it.
bool TakeCapture(std::int32_t& image, std::int32_t& graph, std::int32_t& request, std::int32_t& taken) {
  if (!(graph == -1 || (request == 1 && taken == 0))) return false;
  ScreenGraphics& gfx = GetScreenGraphics();
  const StartUpGlobals& g = StartUpState();
  if (image == -1) image = gfx.CreateSoftImage(g.ScreenWidth, g.ScreenHeight);
  // Without its image nothing can be taken (and nothing is to be reloaded).
  if (image == -1) return false;
  gfx.CopyDrawScreenToSoftImage(image);
  if (graph != -1) gfx.DeleteGraph(graph);
  graph = gfx.GraphFromSoftImage(image);
  request = 0;
  taken = 1;
  return true;
}

}  // namespace

ScreenState::ScreenState() { ResetScreenState(); }

void ScreenState::ResetScreenState() {
  const StartUpGlobals& g = StartUpState();
  const int m = std::max(g.ScreenScale, 1);
  const int w = g.ScreenWidth / m;
  const int t = g.TileSize;
  messageFontSize = w >= 800 ? 28 : w >= 640 ? 22 : 12;
  rubyFontSize = w >= 640 ? 10 : 5;
  frameIncrement = 1.0f;
  frameCounter = 0;
  sound = SoundScreenState();
  pictureWord = 100;
  fontThickness = 5;
  effectsOn = 0;
  stages[0] = ScreenFilterStage();
  stages[1] = ScreenFilterStage();
  cursorX = static_cast<std::int16_t>(10 * t);
  cursorYOffset = static_cast<std::int16_t>(t * 4.3);
  textInputLayout = {static_cast<std::int16_t>(t * 4.7), static_cast<std::int16_t>(t * 12.5)};
  // The frame-skip level is the installation's (Game.ini), never the game's.
  frameSkipLevel = std::clamp(GameIni().FrameSkip, 0, 2);
  SetFrameSkipLevel(frameSkipLevel);
  // This record's own increment (the level's setter reaches the running record).
  frameIncrement = frameSkipLevel == 0 ? 1.0f : frameSkipLevel == 1 ? 0.5f : 0.25f;
  const bool margins = World().basic.EditVersion() >= 230;
  choiceMarginX = choiceMarginY = margins ? 14 / m : -999;
  marginString.clear();
  minusOneWord = -1;
  fontRequests.assign(5, std::string());
  fontRequestStates.assign(5, 0);
  displayFlags.fill(1);
  keyFlags.fill(1);
  twoFlags.fill(1);
  flagWord = 1;
  screenWidth = w;
  clipboardMessages = GameIni().ClipBoard_Use != 0 && GameIni().MainText_to_ClipBoard != 0;
}

void ScreenState::ReleaseCaptures() {
  ScreenGraphics& gfx = GetScreenGraphics();
  for (std::int32_t* image : {&mapShotImage, &screenShotImage}) {
    if (*image != -1) gfx.DeleteSoftImage(*image);
    *image = -1;
  }
  for (std::int32_t* graph : {&mapShotGraph, &screenShotGraph, &effectGraph}) {
    if (*graph != -1) gfx.DeleteGraph(*graph);
    *graph = -1;
  }
}

void ScreenState::Renew() {
  ReleaseCaptures();
  static_cast<ScreenState&>(*this) = ScreenState();
}

void ScreenState::StartToneChange(int r, int g, int b, int frames) {
  // The total is an int16 that divides: frames + 1 must stay positive.
  toneCounter = toneTotal = ClampFrames(frames);
  toneStartR = toneR;
  toneStartG = toneG;
  toneStartB = toneB;
  toneTargetR = static_cast<std::int16_t>(std::clamp(r, -255, 255));
  toneTargetG = static_cast<std::int16_t>(std::clamp(g, -255, 255));
  toneTargetB = static_cast<std::int16_t>(std::clamp(b, -255, 255));
}

void ScreenState::StartFlash(int r, int g, int b, int frames) {
  flashR = static_cast<std::int16_t>(r);
  flashG = static_cast<std::int16_t>(g);
  flashB = static_cast<std::int16_t>(b);
  flashCounter = flashTotal = ClampFrames(frames);
}

void ScreenState::UpdateScreenEffects(int step) {
  if (toneCounter >= 0) {
    // A record that never started a change has a total of 0: it counts as 1.
    const int total = toneTotal > 0 ? toneTotal : 1;
    auto channel = [&](int target, int start) {
      return static_cast<std::int16_t>(target + (start - target) * toneCounter / total);
    };
    toneR = channel(toneTargetR, toneStartR);
    toneG = channel(toneTargetG, toneStartG);
    toneB = channel(toneTargetB, toneStartB);
    toneCounter = toneCounter == 0 ? -1 : static_cast<std::int16_t>(std::max(toneCounter - step, 0));
  }
  if (flashCounter > 0) flashCounter = static_cast<std::int16_t>(flashCounter - step);
  if (effectsOn == 1) {
    for (ScreenFilterStage& f : stages) {
      f.colourCounter = std::max(f.colourCounter - 1, 0);
      f.blurCounter = std::max(f.blurCounter - 1, 0);
    }
  }
  screenShotTaken = mapShotTaken = 0;
}

void ScreenState::ApplyScreenTone(int mode, bool reset, int* out) {
  GraphicsServices& g = Services().Graphics();
  if (reset) {
    g.SetBrightnessRGB(255, 255, 255);
    return;
  }
  if (mode == 0) {
    if (toneR > 0 && toneG > 0 && toneB > 0) return;
    auto channel = [](int c) { return 255 + std::min(c, 0); };
    const int r = channel(toneR), gr = channel(toneG), b = channel(toneB);
    g.SetBrightnessRGB(r, gr, b);
    if (out != nullptr) {
      out[0] = r;
      out[1] = gr;
      out[2] = b;
    }
    return;
  }
  g.SetBlendModeState(kBlendAdd, 255);
  g.SetBrightnessRGB(255, 255, 255);
  if (toneR > 0 || toneG > 0 || toneB > 0) {
    const StartUpGlobals& s = StartUpState();
    auto channel = [](int c) { return std::clamp(c, 0, 255); };
    g.DrawBoxShape(0, 0, s.ScreenWidth, s.ScreenHeight, g.MakeScreenColor(channel(toneR), channel(toneG), channel(toneB)),
                   true);
  }
}

void ScreenState::ApplyScreenFilters(int stage) {
  GraphicsServices& g = Services().Graphics();
  if (stage == 0) {
    g.SetDrawTarget(effectsOn != 0 ? effectGraph : kBackScreenTarget);
    return;
  }
  if (effectsOn != 1) return;
  ApplyStage(*this, stages[stage == 1 ? 0 : 1]);
  if (stage == 2) {
    g.SetDrawTarget(kBackScreenTarget);
    g.SetBlendModeState(kBlendNone, 255);
    g.BlitGraph(0, 0, effectGraph, false);
  }
}

void ScreenState::EnsureEffectGraph() {
  if (effectGraph != -1) return;
  const StartUpGlobals& s = StartUpState();
  effectGraph = GetScreenGraphics().CreateRenderTargetGraph(s.ScreenWidth, s.ScreenHeight);
}

int ScreenState::CaptureScreenImage(int kind) {
  if (kind == 1) return TakeCapture(mapShotImage, mapShotGraph, mapShotRequest, mapShotTaken) ? 1 : 0;
  if (kind == 2) return TakeCapture(screenShotImage, screenShotGraph, screenShotRequest, screenShotTaken) ? 1 : 0;
  if (kind == 99) {
    ScreenGraphics& gfx = GetScreenGraphics();
    if (mapShotImage != -1) mapShotGraph = gfx.GraphFromSoftImage(mapShotImage);
    if (screenShotImage != -1) screenShotGraph = gfx.GraphFromSoftImage(screenShotImage);
  }
  return 0;
}

namespace {

ScreenState* g_runningScreen = nullptr;

// The field behind a system value kind, at its width; all null for a kind kept in the array.
struct KindField {
  std::int32_t* wide = nullptr;
  std::int16_t* narrow = nullptr;
  std::uint8_t* byte = nullptr;
};

KindField FieldOfKind(ScreenState& s, std::int32_t kind) {
  switch (kind) {
    case 1: return {&s.messageX};
    case 2: return {&s.messageY};
    case 3: return {&s.choiceX};
    case 4: return {&s.choiceY};
    case 5: return {nullptr, &s.cursorX};
    case 6: return {nullptr, &s.cursorYOffset};
    case 7: return {&s.initialCursor};
    case 8: return {&s.messageFontSize};
    case 9: return {&s.messageSpeed};
    case 10: return {&s.messageOpenDelay};
    case 11: return {&s.textSpeed};
    case 15:
    case 16: return {&s.inputWords[static_cast<std::size_t>(kind - 15)]};
    case 17: return {&s.decisionSound};
    case 18: return {&s.cursorSound};
    case 19: return {&s.cancelSound};
    case 24: return {&s.savePresent};
    case 25: return {&s.lastSlot};
    case 26: return {&s.frameCounter};
    case 33: return {&s.frameSkipLevel};
    case 36: return {nullptr, &s.playerShort};
    case 40:
    case 41: return {nullptr, &s.textInputLayout[static_cast<std::size_t>(kind - 40)]};
    case 74: return {nullptr, nullptr, &s.mouseCursorVisible};
    case 100: return {&s.sound.bgmMasterVolume};
    case 101: return {&s.sound.bgsMasterVolume};
    case 102: return {&s.sound.seMasterVolume};
    case 122: return {&s.mapFilterSetting};
    case 125: return {&s.fontThickness};
    case 134:
    case 135: return {nullptr, nullptr, &s.inputBytes[static_cast<std::size_t>(kind - 134)]};
    default:
      // Fog (61-65) and panorama (66-68): the eight panorama and fog words in kind order.
      if (kind >= 61 && kind <= 68) return {&s.panoramaFogWords[static_cast<std::size_t>(kind - 61)]};
      return {};
  }
}

}  // namespace

bool ScreenState::KindHasField(std::int32_t kind) {
  // Which field a kind names does not depend on the record asked.
  const KindField field = FieldOfKind(TheScreenState(), kind);
  return field.wide != nullptr || field.narrow != nullptr || field.byte != nullptr;
}

namespace {

// The play time (27) and the measured and drawn frame rates (31, 32) of the running game are
// the frame loop's own counters; a stored record keeps only what was written into it.
std::int32_t* LiveFrameCounter(const ScreenState& s, std::int32_t kind) {
  if (&s != &TheScreenState()) return nullptr;
  LoopGlobals& loop = LoopState();
  switch (kind) {
    case 27: return &loop.PlaySeconds;
    case 31: return &loop.MeasuredFps;
    case 32: return &loop.DrawnFps;
    default: return nullptr;
  }
}

// The running game's text input (system value 39): 1 while one is open, 0 after Enter, -1
// after a cancel. The string command and the interpreter keep it where the key-input step
// reads it too; a stored record keeps only what was written into it. A load writes the saved
// state there (games have no write), an open one as cancelled.
std::int32_t* LiveTextInputState(const ScreenState& s, std::int32_t kind) {
  if (kind != 39 || &s != &TheScreenState()) return nullptr;
  return &GetEventTextInput().inputState;
}

}  // namespace

std::int32_t ScreenState::GameStateValue(std::int32_t kind) const {
  if (const std::int32_t* live = LiveFrameCounter(*this, kind)) return *live;
  if (const std::int32_t* live = LiveTextInputState(*this, kind)) return *live;
  const KindField field = FieldOfKind(const_cast<ScreenState&>(*this), kind);
  if (field.wide != nullptr) return *field.wide;
  if (field.narrow != nullptr) return *field.narrow;
  if (field.byte != nullptr) return *field.byte;
  return PlainScreenStateValues::GameStateValue(kind);
}

void ScreenState::SetGameStateValue(std::int32_t kind, std::int32_t value) {
  // Only the play time is written (the rates have no write).
  if (kind == 27) {
    if (std::int32_t* live = LiveFrameCounter(*this, kind)) {
      *live = value;
      return;
    }
  }
  if (std::int32_t* live = LiveTextInputState(*this, kind)) {
    // No input survives a load: a state saved while one was open reads as that input ended
    // by a cancel, or every key input would wait for an input no context holds.
    *live = value == 1 && !GetEventTextInput().inputOpen ? -1 : value;
    return;
  }
  const KindField field = FieldOfKind(*this, kind);
  if (field.wide != nullptr) {
    *field.wide = value;
  } else if (field.narrow != nullptr) {
    *field.narrow = static_cast<std::int16_t>(value);
  } else if (field.byte != nullptr) {
    *field.byte = static_cast<std::uint8_t>(value);
  } else {
    PlainScreenStateValues::SetGameStateValue(kind, value);
  }
}

ScreenState& TheScreenState() {
  static ScreenState plain;
  return g_runningScreen != nullptr ? *g_runningScreen : plain;
}
void SetTheScreenState(ScreenState* state) {
  g_runningScreen = state;
  SetEventScreenSettingsObject(state);
}

}  // namespace engine
