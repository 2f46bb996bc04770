#include "app/PlayerGraphics.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/core/ProgramExit.h"
#include "engine/map/MapViewHost.h"

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphRestore.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"
#include "engine/core/DebugWindowState.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/fkeys/FunctionKeyServices.h"
#include "engine/screen/GraphicsRestore.h"

namespace {

// ZD_FIRST_PRESENT_STAMP=<file> is for the start-up benchmark: at the first frame the game
// presents, the player writes the process clock (CLOCK_MONOTONIC, in nanoseconds) and the
// graphics API it ended on (0 software, 1 Direct3D 9, 2 Direct3D 11), one line of two decimal
// numbers, into that file and ends at once with exit code 0, so that a fresh process measures
// from its exec to its first shown frame and pays little for its end (that of the quit watch).
// Unset, nothing changes.
void StampFirstPresentIfAsked() {
  static bool stamped = false;
  if (stamped) return;
  stamped = true;
  const char* path = std::getenv("ZD_FIRST_PRESENT_STAMP");
  if (path == nullptr || path[0] == '\0') return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string line =
      std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + " " +
      std::to_string(ZeDod::GetGraphicsApi()) + "\n";
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  engine::ExitProgramAtOnce(written ? 0 : 1);
}

}  // namespace

void PlayerGraphics::PresentScreen() {
  Note("PresentScreen");
  ZeDod::PresentScreen();
  StampFirstPresentIfAsked();
}

void PlayerGraphics::SetDrawTarget(int target) {
  Note("SetDrawTarget");
  ZeDod::SetDrawTarget(target);
}

void PlayerGraphics::ClearDrawTarget() {
  Note("ClearDrawTarget");
  ZeDod::ClearDrawTarget();
}

void PlayerGraphics::ClearDrawTargetAlias() {
  Note("ClearDrawTargetAlias");
  ZeDod::ClearDrawTarget();
}

void PlayerGraphics::SetBrightnessRGB(int r, int g, int b) {
  Note("SetBrightnessRGB");
  ZeDod::SetBrightnessRGB(r, g, b);
}

void PlayerGraphics::SetBlendModeState(int mode, int parameter) {
  Note("SetBlendModeState");
  ZeDod::SetBlendModeState(mode, parameter);
}

void PlayerGraphics::DrawBoxShape(int x1, int y1, int x2, int y2, unsigned colour, bool fill) {
  Note("DrawBoxShape");
  ZeDod::DrawBoxShape(x1, y1, x2, y2, colour, fill ? 1 : 0);
}

void PlayerGraphics::BlitGraph(int x, int y, int graph, bool transparent) {
  Note("BlitGraph");
  ZeDod::BlitGraph(x, y, graph, transparent ? 1 : 0);
}

void PlayerGraphics::SetTextureFilterMode(int mode) {
  Note("SetTextureFilterMode");
  ZeDod::SetTextureFilterMode(mode);
}

void PlayerGraphics::SetMaskScreenUse(int flag) {
  Note("SetMaskScreenUse");
  ZeDod::SetMaskScreenUse(flag);
}

bool PlayerGraphics::GetMaskScreenUse() { return ZeDod::GetMaskScreenUse() != 0; }

unsigned PlayerGraphics::MakeScreenColor(int r, int g, int b) { return ZeDod::MakeScreenColor(r, g, b); }

void PlayerGraphics::DeleteAllGraphs() {
  Note("DeleteAllGraphs");
  ZeDod::DeleteAllGraphs();
  // The map's image cache held handles among them.
  engine::ViewHost().ForgetDeletedGraphs();
}

void PlayerGraphics::DeleteAllSoftImages() {
  Note("DeleteAllSoftImages");
  ZeDod::DeleteAllSoftImages();
}

void PlayerGraphics::ReleaseMaskScreen() {
  Note("ReleaseMaskScreen");
  ZeDod::ReleaseMaskScreen();
}

void PlayerGraphics::AllocateMaskScreen() {
  Note("AllocateMaskScreen");
  ZeDod::AllocateMaskScreen();
}

void PlayerGraphics::SetUseHardwareRendering(int flag) {
  Note("SetUseHardwareRendering");
  ZeDod::SetUseHardwareRendering(flag);
}

void PlayerGraphics::SetDirect3D11Allowed(int flag) {
  Note("SetDirect3D11Allowed");
  ZeDod::SetDirect3D11Allowed(flag);
}

void PlayerGraphics::SetGraphCreateOptionA() {
  Note("SetGraphCreateOptionA");
  ZeDod::SetGraphCreateOptionA();
}

void PlayerGraphics::SetGraphCreateOptionB() {
  Note("SetGraphCreateOptionB");
  ZeDod::SetGraphCreateOptionB();
}

void PlayerGraphics::SelectDirect3D9NoEx() {
  Note("SelectDirect3D9NoEx");
  ZeDod::SelectDirect3D9NoEx();
}

void PlayerGraphics::SetFullScreenResolutionKind() {
  Note("SetFullScreenResolutionKind");
  ZeDod::SetFullScreenResolutionKind();
}

void PlayerGraphics::SetScreenSizeAndDepth(int width, int height, int bits, int rate) {
  Note("SetScreenSizeAndDepth");
  ZeDod::SetScreenSizeAndDepth(width, height, bits, rate);
}

void PlayerGraphics::SetScreenScalingFilter(int mode) {
  Note("SetScreenScalingFilter");
  ZeDod::SetScreenScalingFilter(mode);
}

int PlayerGraphics::GetDisplayCount() {
  const int count = ZeDod::GetDisplayCount();
  return count > 0 ? count : 1;
}

void PlayerGraphics::SelectDisplay(int index) {
  Note("SelectDisplay");
  ZeDod::SelectDisplay(index);
}

void PlayerGraphics::SetGraphTransferWaitFlag() {
  Note("SetGraphTransferWaitFlag");
  ZeDod::SetGraphTransferWaitFlag();
}

void PlayerGraphics::SetGraphRestoreCallback(void (*callback)()) {
  Note("SetGraphRestoreCallback");
  ZeDod::SetGraphRestoreCallback(callback);
}

namespace {

constexpr std::int32_t kDrawMode = 85;
constexpr std::int32_t kSurfaceWidth = 116;
constexpr std::int32_t kSurfaceHeight = 117;
constexpr std::int32_t kWindowScalePerMille = 136;
constexpr std::int32_t kWindowScalePercent = 137;
constexpr std::int32_t kScreenMode = 138;

double WindowScale() {
  double x = 1.0, y = 1.0;
  ZeDod::GetWindowScaleFactors(&x, &y);
  return x;
}

}  // namespace

bool GraphicsEngineValue(std::int32_t kind, std::int32_t baseScale, std::int32_t* value) {
  const std::int32_t scale = baseScale > 0 ? baseScale : 1;
  switch (kind) {
    case kDrawMode:
      *value = ZeDod::IsSoftwareRendering();
      return true;
    case kSurfaceWidth:
    case kSurfaceHeight: {
      int w = 0, h = 0;
      ZeDod::GetScreenSizeOrDefault(&w, &h);
      *value = (kind == kSurfaceWidth ? w : h) / scale;
      return true;
    }
    case kWindowScalePerMille:
      *value = static_cast<std::int32_t>((WindowScale() + 0.0001) * 1000);
      return true;
    case kWindowScalePercent:
      *value = static_cast<std::int32_t>((WindowScale() + 0.001) * 100);
      return true;
    case kScreenMode:
      *value = ZeDod::IsWindowedMode() ? 0 : 2;
      return true;
    default:
      return false;
  }
}

namespace {

// A window scale the game writes: a maximised window is restored first, as the window-size key
// restores it, and the scale is capped where the scaled screen would outgrow the work area.
void SetWindowScaleFromGame(double factor) {
  engine::EngineServices& s = engine::Services();
  if (engine::DebugWindowState().WindowMaximised == 1) {
    engine::KeyServices().SendSystemCommand(engine::kSysCommandRestore);
    s.Window().SelectWindowStyle(7);
    s.Window().SetWindowScaleFactors(1.001, -1.0);
    s.Window().SelectWindowStyle(7);
  }
  int cx = 0, cy = 0;
  s.Window().GetFullScreenArea(cx, cy);
  const engine::StartUpGlobals& g = engine::StartUpState();
  if (g.ScreenWidth > 0) factor = std::min(factor, static_cast<double>(cx) / g.ScreenWidth);
  if (g.ScreenHeight > 0) factor = std::min(factor, static_cast<double>(cy) / g.ScreenHeight);
  s.Window().SetWindowScaleFactors(factor, factor);
}

}  // namespace

bool SetGraphicsEngineValue(std::int32_t kind, std::int32_t baseScale, std::int32_t value) {
  switch (kind) {
    case kWindowScalePerMille:
    case kWindowScalePercent: {
      const double factor = kind == kWindowScalePerMille ? std::max(value, 100) / 1000.0 : std::max(value, 25) / 100.0;
      SetWindowScaleFromGame(factor);
      return true;
    }
    case kScreenMode: {
      const int windowed = value == 2 ? 0 : 1;
      const bool changes = ZeDod::IsLibraryInitialized() && (ZeDod::IsWindowedMode() != 0 ? 1 : 0) != windowed;
      ZeDod::ChangeWindowMode(windowed);
      // Game.ini's window mode follows, as the full-screen key's does: the key decides by it,
      // and the file keeps the mode the player ends in. A full screen of the start-up's other
      // resolution (-1) stays as it is while the game asks for full screen again.
      engine::GameIniSettings& ini = engine::GameIni();
      if (windowed == 1) {
        ini.WindowModeFlag = 1;
      } else if (ini.WindowModeFlag == 1) {
        ini.WindowModeFlag = 0;
      }
      // The switch ended and restarted the graphics module: nothing the game showed is left.
      if (changes) engine::RestoreAfterScreenModeChange();
      return true;
    }
    default:
      return false;
  }
}
