/*
 * Runs the screen transition, confines the mouse cursor and owns the one global record.
 * SetTransitionImage prepares the look and the time. StartTransition, or CaptureForTransition
 * followed by RunTransition, copies the old screen and turns the prepared values into a run.
 * UpdateTransitionTimer then counts the run down, while DrawTransition lays the old copy over the
 * new picture and ends the run once the count is below zero.
 */
#include "engine/screen/SystemState.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/Paths.h"
#include "engine/data/Database.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/ScreenGraphics.h"
#include "engine/screen/ScreenState.h"

namespace engine {
namespace {

constexpr int kTransitionImageType = 11;

// The message or the choice window shows: a capture now would take the window into the
// transition.
bool WindowShowing() { return GetTalkWindowState().messageShowing; }

// The run of a captured transition: the prepared mode, image and time.
void BeginRun(SystemState& s) {
  s.transitionRunning = 1;
  s.transitionTimer = s.transitionTime;
  s.transitionMode = s.transitionFade;
  // The previous run's image is freed here unless the new run uses the same graph; handles below 1
  // hold no graph.
  if (s.transitionActiveImage != s.transitionImage && s.transitionActiveImage >= 1) {
    GetScreenGraphics().DeleteGraph(s.transitionActiveImage);
  }
  s.transitionActiveImage = s.transitionImage;
  s.transitionTotal = s.transitionLeft = s.transitionTime;
}

void CaptureOldScreen(SystemState& s) {
  const StartUpGlobals& g = StartUpState();
  GetScreenGraphics().CopyDrawScreenToGraph(g.ScreenWidth, g.ScreenHeight, s.transitionScreen);
}

}  // namespace

SystemState::SystemState() {
  // GetVersionExA needs the structure's size filled in beforehand, otherwise it fails.
  versionInfo.dwOSVersionInfoSize = sizeof(versionInfo);
  GetVersionExA(&versionInfo);
  legacyData = World().basic.EditVersion() <= 202 ? 1 : 0;
  legacyWord = legacyData ? -1 : 0;
}

void SystemState::CreateTransitionScreens() {
  ScreenGraphics& gfx = GetScreenGraphics();
  const StartUpGlobals& g = StartUpState();
  // At least 1, because the scale divides below: width 641 at scale 2 becomes 640, a whole
  // multiple.
  const int m = std::max(g.ScreenScale, 1);
  const int w = (g.ScreenWidth / m) * m;
  const int h = (g.ScreenHeight / m) * m;
  // -1 means no graph has been made yet; an existing one is freed before its handle is
  // overwritten.
  if (transitionScreen != -1) gfx.DeleteGraph(transitionScreen);
  if (transferScreen != -1) gfx.DeleteGraph(transferScreen);
  transitionScreen = gfx.CreateBlankGraph(w, h);
  transferScreen = gfx.CreateBlankGraph(w, h);
  transferWord = -1;
}

void SystemState::SetTransitionImage(int id, int time, int parameter) {
  ScreenGraphics& gfx = GetScreenGraphics();
  // An image shared with the active run must survive: BeginRun or the end of DrawTransition frees
  // it later.
  if (transitionImage >= 1 && transitionImage != transitionActiveImage) gfx.DeleteGraph(transitionImage);
  transitionImage = 0;
  if (id == -2) {
    if (!transitionPath.empty()) transitionImage = gfx.LoadGraphFileAlpha(transitionPath);
    // A reload keeps the prepared fade kind, time and parameter byte.
    return;
  }
  if (id >= 0) {
    const std::string file = GetSystemDatabase().ReadDatabaseString(kTransitionImageType, id, 0);
    // Game data names a file below the data folder, never one outside the game.
    transitionPath = IsSafeFilePath(file, 0) ? StartUpState().DataFolder + file : std::string();
    if (!transitionPath.empty()) transitionImage = gfx.LoadGraphFileAlpha(transitionPath);
    transitionFade = 0;
  } else {
    transitionPath.clear();
    transitionFade = 1;
  }
  transitionTime = time;
  transitionFlag = static_cast<std::uint8_t>(parameter);
}

void SystemState::StartTransition() {
  // The request is set first and withdrawn only if the capture happens here; DrawTransition looks
  // at it when a running transition has run out.
  pendingCapture = 1;
  if (WindowShowing() || transitionRunning) return;
  pendingCapture = 0;
  CaptureOldScreen(*this);
  BeginRun(*this);
}

bool SystemState::CaptureForTransition() {
  if (WindowShowing() || transitionRunning) return false;
  transitionCaptured = 1;
  CaptureOldScreen(*this);
  return true;
}

bool SystemState::RunTransition() {
  // A capture made earlier by CaptureForTransition is kept, so the screen of that moment is the
  // one that fades.
  if (!transitionCaptured) CaptureForTransition();
  if (transitionRunning) return false;
  transitionCaptured = 0;
  BeginRun(*this);
  return true;
}

void SystemState::DrawTransition() {
  if (!transitionRunning) return;
  GraphicsServices& g = Services().Graphics();
  g.SetBrightnessRGB(255, 255, 255);
  // A total of 0 skips the drawing, which also avoids the division by zero, and ends the run on
  // its first drawn frame.
  if (transitionLeft >= 0 && transitionTotal > 0) {
    // Remaining share of the old screen: 10 of 20 left gives 127. The fade uses it as opacity, the
    // wipe passes the reverse, 128, as its progress through the image.
    const int fraction = 255 * transitionLeft / transitionTotal;
    if (transitionMode != 0) {
      g.SetBlendModeState(kBlendAlpha, fraction);
      g.BlitGraph(0, 0, transitionScreen, false);
    } else {
      g.SetBlendModeState(kBlendAlpha, 255);
      GetScreenGraphics().BlitGraphThroughBlendGraph(transitionScreen, transitionActiveImage, 255 - fraction);
    }
    return;
  }
  // A start requested during the run: the current screen is captured and the count returns to the
  // full length, with the run's mode and image unchanged.
  if (pendingCapture) {
    pendingCapture = 0;
    CaptureOldScreen(*this);
    transitionCaptured = 0;
    transitionTimer = transitionLeft = transitionTotal;
    return;
  }
  transitionRunning = 0;
  transitionMode = -1;
  // When both handles are equal the graph stays loaded, since the prepared transition still refers
  // to it.
  if (transitionActiveImage != transitionImage) {
    if (transitionActiveImage >= 1) GetScreenGraphics().DeleteGraph(transitionActiveImage);
    transitionActiveImage = -1;
  }
}

void SystemState::UpdateTransitionTimer(int step) {
  if (transitionHold != 0) {
    // Held by a transfer: the old screen stays whole, and the frames play from the start once
    // the transfer's event has ended.
    if (transitionRunning && transitionTotal >= 0) transitionTimer = transitionLeft = transitionTotal;
  } else {
    transitionTimer = std::max(transitionTimer - step, -10);
    // Runs one step ahead of the timer: from 20 with step 1, the first update gives 19 and 18, the
    // twentieth 0 and -1, which ends the run. The floor of -10 stops the idle count from falling
    // on.
    transitionLeft = std::max(transitionTimer - step, -10);
  }
  if (GetScreenGraphics().ApplicationActive()) ClipMouseCursor(-1);
}

void SystemState::ClipMouseCursor(int mode) {
  // Other values are clamped, so 5 sets the flag and -2 clears it.
  if (mode != -1) mouseClipOn = std::clamp(mode, 0, 1);
  ScreenGraphics& gfx = GetScreenGraphics();
  if (GameIni().WindowModeFlag != 0 && mouseClipOn != 0 && mouseClipAvailable != 0) {
    int x = 0, y = 0;
    double sx = 1.0, sy = 1.0;
    gfx.ClientOrigin(x, y);
    gfx.WindowScale(sx, sy);
    const StartUpGlobals& g = StartUpState();
    // The confined area follows the window's scaling: a 640 wide screen at scale 1.5 gives 960.
    gfx.ConfineCursor(x, y, static_cast<int>(g.ScreenWidth * sx), static_cast<int>(g.ScreenHeight * sy));
  } else {
    gfx.ReleaseCursor();
  }
}

SystemState& TheSystemState() {
  static SystemState state;
  // The static initialiser runs once, so the base's pointer is registered on the first call only.
  static const bool registered = (SetEventSystemStateObject(&state), true);
  (void)registered;
  return state;
}

void RenewSystemState() {
  SystemState& state = TheSystemState();
  // Assigned in place, so the registered address and references held elsewhere stay valid.
  state = SystemState();
}

}  // namespace engine
