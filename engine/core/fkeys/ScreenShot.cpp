// The screenshot key: the draw screen saved as a PNG file in the game folder, a notice over
// the frozen screen, and a wait until the player dismisses it.
#include <cmath>
#include <cstdio>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/fkeys/FunctionKeyServices.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/core/input/InputState.h"
#include "platform/kernel32/Kernel32Time.h"

namespace engine {
namespace {

constexpr int kAllowScreenShot = 27;

// Set while the notice waits: the function keys it lets through (F11, F12) take no further
// screenshot from inside it, so a held screenshot key cannot nest notices without end.
bool g_inNotice = false;

// Saves the draw screen; false when any step fails.
bool SaveDrawScreen(const std::string& fileName) {
  FunctionKeyServices& k = KeyServices();
  const StartUpGlobals& g = StartUpState();
  const int graph = k.CreateRenderTargetGraph(g.ScreenWidth, g.ScreenHeight, false);
  if (graph == -1) return false;
  bool saved = k.CopyDrawScreenToGraph(g.ScreenWidth, g.ScreenHeight, graph) == 0 &&
               k.SaveScreenAsPng(fileName, graph) == 0;
  k.DeleteGraph(graph);
  return saved;
}

void ShowNotice(const std::string& headline, const std::string& fileName) {
  EngineServices& s = Services();
  FunctionKeyServices& k = KeyServices();
  const StartUpGlobals& g = StartUpState();
  const int font = k.CreateFontByName(std::string(), 12, -1, 0, -1, -1, false);
  const int widthA = k.GetStringWidthWithFont(headline, font);
  const int widthB = k.GetStringWidthWithFont(fileName, font);
  const int scale = g.ScreenScale > 0 ? g.ScreenScale : 1;
  const int height = g.ScreenHeight / scale;
  s.Graphics().SetBlendModeState(1, 180);
  s.Graphics().DrawBoxShape(0, static_cast<int>(std::trunc(height * 0.4 * scale)), g.ScreenWidth - g.ScreenWidth % scale,
                 static_cast<int>(std::trunc(height * 0.6 * scale)), s.Graphics().MakeScreenColor(0, 90, 0), true);
  s.Graphics().SetBlendModeState(0, 255);
  int offset = 0;
  if (g.TileSize == 16 && scale == 1) offset = -10;
  if (g.TileSize == 16 && scale == 2) offset = -20;
  const int centre = ((g.ScreenWidth / scale) / 2) * scale;
  const unsigned white = s.Graphics().MakeScreenColor(255, 255, 255);
  k.DrawStringWithFont(centre - widthA / 2, offset + static_cast<int>(std::trunc(height / 2.1)) * scale, headline,
                       white, font, 0);
  k.DrawStringWithFont(centre - widthB / 2, offset + static_cast<int>(std::trunc(height / 1.9)) * scale, fileName,
                       white, font, 0);
  k.DeleteFontHandle(font);
  s.Graphics().PresentScreen();
}

// The window was closed during the notice: the running event stops and the game quits.
void EndByClosedWindow() {
  World().commandsThisFrame = 5000000;
  World().sceneIndex = -1;
}

void WaitForDismissal() {
  EngineServices& s = Services();
  s.Library().LibraryProcessMessages();
  if (s.Library().LibraryProcessMessages() != 0) {
    EndByClosedWindow();
    return;
  }
  for (;;) {
    PollInput();
    const InputState& input = GetInputState();
    if (input.functionHeld[12] || input.functionHeld[11]) {
      HandleFunctionKeys();
      return;
    }
    if (input.buttonPressed[kConfirm] || input.escapePressed || input.mousePressed[kMouseLeft] ||
        input.mousePressed[kMouseRight]) {
      World().statusOverlayMode = StartUpState().TestPlayFlag ? -11 : -10;
      return;
    }
    s.Clock().WaitMilliseconds(16);
    s.Library().LibraryProcessMessages();
    if (s.Library().LibraryProcessMessages() != 0) {
      EndByClosedWindow();
      return;
    }
  }
}

}  // namespace

bool ScreenShotNoticeOpen() { return g_inNotice; }

std::string ScreenShotFileName(const SYSTEMTIME& t) {
  char name[96];
  std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return name;
}

std::string ChooseScreenShotFileName(const SYSTEMTIME& time) {
  const std::string name = ScreenShotFileName(time);
  if (!Services().Archives().FileExists(name)) return name;
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 2; n < 10000; ++n) {
    const std::string candidate = stem + "_" + std::to_string(n) + ".png";
    if (!Services().Archives().FileExists(candidate)) return candidate;
  }
  return name;
}

void TakeScreenShotWithNotice() {
  EngineServices& s = Services();
  if (g_inNotice || !s.Window().IsAppActive() || GameIni().ScreenShotFlag == 0 ||
      World().basic.Byte(kAllowScreenShot) == 0 || !GetInputState().systemKeyHeld) {
    return;
  }
  // Cleared however the notice ends, also when the window's close unwinds through it.
  struct NoticeScope {
    NoticeScope() { g_inNotice = true; }
    ~NoticeScope() { g_inNotice = false; }
  } notice;
  s.Window().SetWindowCaption(s.Window().LookupUiText("スクリーンショット撮影中です、しばらくお待ち下さい"));
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string fileName = ChooseScreenShotFileName(now);
  // A failed save says so instead of announcing a file that is not there. (That text is no key
  // of the UI text table: it stands as written in either language.)
  const std::string headline = SaveDrawScreen(fileName)
                                   ? s.Window().LookupUiText("スクリーンショットを撮影しました")
                                   : std::string("スクリーンショットの保存に失敗しました");
  ShowNotice(headline, fileName);
  WaitForDismissal();
}

}  // namespace engine
