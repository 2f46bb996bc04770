#include "engine/core/fkeys/FunctionKeys.h"

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/core/fkeys/FunctionKeyServices.h"
#include "engine/core/input/InputState.h"

namespace engine {

// The screenshot with its notice (ScreenShot.cpp).
void TakeScreenShotWithNotice();

namespace {

// Function-key permissions of the basic data: a key is allowed while its byte is not 0.
constexpr int kAllowF4 = 22, kAllowF5 = 23, kAllowF8 = 24, kAllowF11 = 25, kAllowF12 = 26;

bool Allowed(int byte) { return World().basic.Byte(static_cast<std::size_t>(byte)) != 0; }

bool Pressed(int functionKey) { return GetInputState().functionPressed[functionKey] != 0; }

bool TestPlay() { return StartUpState().TestPlayFlag != 0; }

void SetScale(double scale) { Services().Window().SetWindowScaleFactors(scale, -1.0); }

// A window whose top lies above the screen is moved back down.
void KeepWindowTopOnScreen() {
  int left = 0, top = 0;
  KeyServices().GetMainWindowPosition(left, top);
  if (top < 0) KeyServices().PlaceMainWindow(left);
}

// The restore from a maximised window (or a re-fit of the style) that the window size and full
// screen keys share: the style is applied around a scale just off the target so it is redone.
void ReapplyWindowStyle(double scale) {
  EngineServices& s = Services();
  s.Window().SelectWindowStyle(7);
  SetScale(scale);
  s.Window().SelectWindowStyle(7);
}

// F4: 1, 2, 3 ... times the screen size while the next size fits the work area, then the
// maximised window, then back to 1 (0.5 when the work area is not larger than the screen).
void StepWindowSize() {
  EngineServices& s = Services();
  FunctionKeyServices& k = KeyServices();
  const StartUpGlobals& g = StartUpState();
  if (GameIni().WindowModeFlag != 1) {
    SetScale(1.0);
    KeepWindowTopOnScreen();
  } else {
    int cx = 0, cy = 0;
    s.Window().GetFullScreenArea(cx, cy);
    double sx = 1.0, sy = 1.0;
    s.Window().GetWindowScaleFactors(sx, sy);
    const int n = static_cast<int>(sx + 0.01);
    bool haveScale = true;
    double f = 1.0;
    if (k.IsWindowMaximised()) {
      k.SendSystemCommand(kSysCommandRestore);
      ReapplyWindowStyle(1.001);
      f = (cx > g.ScreenWidth || cy > g.ScreenHeight) ? 1.0 : 0.5;
    } else if (cx >= g.ScreenWidth * (n + 1.01) && cy >= g.ScreenHeight * (n + 1.01)) {
      k.SendSystemCommand(kSysCommandRestore);
      ReapplyWindowStyle(n + 1.001);
      f = n + 1;
    } else {
      s.Window().SelectWindowStyle(2);
      k.SendSystemCommand(kSysCommandMaximize);
      haveScale = false;
    }
    if (haveScale) {
      SetScale(f);
      s.Window().ApplyWindowIconResource();
      KeepWindowTopOnScreen();
    }
    s.Window().SetMouseCursorVisible(World().mouseCursorVisible);
  }
  k.ClipMouseCursor(-1);
}

void ToggleFullScreen() {
  EngineServices& s = Services();
  FunctionKeyServices& k = KeyServices();
  GameIniSettings& ini = GameIni();
  if (ini.WindowModeFlag <= 0) {
    s.Window().ChangeWindowMode(true);
    s.Graphics().SetDrawTarget(-2);
    // The mode change deleted the fonts with the graphs: the game's fonts are made again as a
    // load makes them, before the graphics that draw with them.
    s.Fonts().SetupGameFonts();
    k.ReloadAllGraphics();
    s.Window().SetMouseCursorVisible(World().mouseCursorVisible);
  } else if (ini.WindowModeFlag == 1 && k.IsWindowMaximised()) {
    k.SendSystemCommand(kSysCommandRestore);
  } else {
    s.Window().SelectWindowStyle(2);
    k.SendSystemCommand(kSysCommandMaximize);
    ini.WindowModeFlag = 1;
    return;
  }
  ReapplyWindowStyle(1.001);
  SetScale(1.0);
  ini.WindowModeFlag = 1;
  s.Window().ApplyWindowIconResource();
}

// The screen size rounded down to whole multiples of the screen scale.
void DrawBlackScreenBox() {
  EngineServices& s = Services();
  const StartUpGlobals& g = StartUpState();
  const int scale = g.ScreenScale > 0 ? g.ScreenScale : 1;
  s.Graphics().DrawBoxShape(0, 0, g.ScreenWidth - g.ScreenWidth % scale, g.ScreenHeight - g.ScreenHeight % scale,
                 s.Graphics().MakeScreenColor(0, 0, 0), true);
}

// Test play, F11 without Shift: the edited data files are read again.
void ReloadEditedData() {
  EngineServices& s = Services();
  s.Graphics().SetBlendModeState(1, 180);
  s.Fonts().SetDefaultFontSize(10);
  DrawBlackScreenBox();
  s.Graphics().SetBlendModeState(1, 255);
  struct Line {
    int y;
    const char* text;
  };
  static constexpr Line kLines[] = {
      {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
      {168, "・マップファイル"},
      {186, "・タイルセット設定"},
      {204, "・ユーザデータベース・システムデータベース"},
      {222, "・コモンイベント"},
      {249, "以上のファイルを最新版に更新しています。"},
      {294, "※可変データベースは更新されませんのでご注意下さい。"},
  };
  const unsigned colour = s.Graphics().MakeScreenColor(200, 200, 255);
  for (const Line& line : kLines) {
    s.Fonts().DrawStringDefaultFont(50, line.y, s.Window().LookupUiText(line.text), colour, 0);
  }
  s.Graphics().PresentScreen();
  KeyServices().ReloadTestPlayData();
  LoopState().StateReloadFlag = true;
  World().clearScreenAfterReload = true;
  s.Fonts().SetDefaultFontSize(0);
}

void ResetToTitle() {
  EngineServices& s = Services();
  TitleReturnReason() = 1;
  DrawBlackScreenBox();
  s.Graphics().PresentScreen();
  s.Tools().AbortDownload();
  s.Screen().ClearGraphicCache();
  KeyServices().ClearCharacterGraphicCache();
  s.Screen().ClearPictures();
  s.Screen().LoadIconImages();
  World().sceneIndex = 0;
  LoopState().StateReloadFlag = true;
}

struct KeyFlags {
  std::int32_t titleReturnReason = 0;
  std::int32_t pendingWindowsKeyReload = 0;
};

KeyFlags& Flags() {
  static KeyFlags flags;
  return flags;
}

}  // namespace

std::int32_t& TitleReturnReason() { return Flags().titleReturnReason; }
std::int32_t& PendingWindowsKeyReload() { return Flags().pendingWindowsKeyReload; }

void ResetFunctionKeyState() { Flags() = KeyFlags(); }

void HandleFunctionKeys() {
  EngineServices& s = Services();
  FunctionKeyServices& k = KeyServices();
  const InputState& input = GetInputState();
  GameIniSettings& ini = GameIni();
  EngineWorld& w = World();

  if (Pressed(2) && ini.SelectedText_to_ClipBoard_F2 == 1) CopySelectedTextToClipboard();
  if (Pressed(3) && TestPlay()) {
    if (!s.Tools().DebugWindowOpen()) {
      s.Tools().OpenDebugWindow();
    } else {
      s.Tools().CloseDebugWindow();
    }
  }
  if (Pressed(4) && Allowed(kAllowF4)) StepWindowSize();
  if (Pressed(5) && Allowed(kAllowF5)) SetFrameSkipLevel((LoopState().FrameSkipLevel + 1) % 3);
  if (Pressed(8) && Allowed(kAllowF8)) w.statusOverlayMode = (w.statusOverlayMode + 1) % 2;
  if (Pressed(7) && TestPlay()) k.ShowDebugPictureList();
  if (Pressed(9)) {
    if (k.MouseLockAvailable()) {
      k.ClipMouseCursor(1 - k.MouseLocked());
      w.statusOverlayMode = -10;
    }
    if (TestPlay()) k.ShowDebugVariableList();
  }
  if (Pressed(11)) {
    const bool toggle = TestPlay() ? input.shiftHeld != 0 : Allowed(kAllowF11);
    if (toggle) {
      ToggleFullScreen();
    } else if (TestPlay()) {
      ReloadEditedData();
    }
  }
  if (Pressed(12) && ini.F12_Reset != 0 && Allowed(kAllowF12)) ResetToTitle();
  if (PendingWindowsKeyReload() == 1 && s.Window().IsAppActive() && ini.WindowModeFlag == 0) {
    SetScale(1.0);
    k.ReloadAllGraphics();
    s.Window().SetMouseCursorVisible(w.mouseCursorVisible);
    PendingWindowsKeyReload() = 0;
  }
  if (input.windowsKeyPressed) PendingWindowsKeyReload() = 1;
  TakeScreenShotWithNotice();
}

}  // namespace engine
