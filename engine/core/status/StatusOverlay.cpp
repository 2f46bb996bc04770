/*
 * Shows the running game's status: frame rates and key hints in the window title, a clock during
 * replays, a timed notice after a change of window scale, and a debug page in test play.
 * DrawStatusOverlay is meant to run once per drawn frame, since it counts its own calls to get the
 * drawing rate, and it then picks a title by World().statusOverlayMode. What must last between
 * calls sits in one OverlayState, where a modeSeenLast of -1 forces the title to be written again.
 * Engine data and output go through StatusOverlayHost, whose methods here mostly forward to the
 * engine's services.
 */
#include "engine/core/status/StatusOverlay.h"

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/core/fkeys/FunctionKeyServices.h"
#include "engine/core/input/InputDevices.h"
#include "engine/core/input/InputState.h"
#include "engine/core/replay/ReplayStream.h"

namespace engine {

// ---------------------------------------------------------------- base host

std::int32_t StatusOverlayHost::NowMs() { return Services().Clock().GetTimeMilliseconds(); }
void StatusOverlayHost::WindowScaleFactors(double& x, double& y) { Services().Window().GetWindowScaleFactors(x, y); }
void StatusOverlayHost::SetWindowCaption(const std::string& text) { Services().Window().SetWindowCaption(text); }
std::string StatusOverlayHost::LookupUiText(const std::string& japanese) {
  return Services().Window().LookupUiText(japanese);
}
void StatusOverlayHost::MousePosition(int& x, int& y) { Devices().GetMousePosition(x, y); }
int StatusOverlayHost::EventCommandCounter() { return World().commandsThisFrame; }
int StatusOverlayHost::InternalFps() { return UpdateFrameStats(false); }
bool StatusOverlayHost::ReplayPlaying() { return World().replayPlaying; }
std::int32_t StatusOverlayHost::ReplayFramesPlayed() { return LiveReplayStream().framesPlayed; }
bool StatusOverlayHost::F8Held() { return GetInputState().functionHeld[8] != 0; }
bool StatusOverlayHost::MouseLockAvailable() { return KeyServices().MouseLockAvailable(); }
bool StatusOverlayHost::MouseLocked() { return KeyServices().MouseLocked() == 1; }
bool StatusOverlayHost::SoftMode() { return GameIni().SoftModeFlag >= 1; }
// Only the current map is filled in here; the other fields keep their defaults.
StatusDebugData StatusOverlayHost::DebugData() {
  StatusDebugData d;
  d.currentMap = World().currentMap;
  return d;
}
void StatusOverlayHost::DrawText(int x, int y, const std::string& text, int r, int g, int b) {
  EngineServices& s = Services();
  s.Fonts().DrawStringDefaultFont(x, y, text, s.Graphics().MakeScreenColor(r, g, b), 0);
}
void StatusOverlayHost::SetBlendMode(int mode, int parameter) { Services().Graphics().SetBlendModeState(mode, parameter); }
void StatusOverlayHost::SetBrightness(int r, int g, int b) { Services().Graphics().SetBrightnessRGB(r, g, b); }
void StatusOverlayHost::FillBox(int x1, int y1, int x2, int y2, int r, int g, int b) {
  EngineServices& s = Services();
  s.Graphics().DrawBoxShape(x1, y1, x2, y2, s.Graphics().MakeScreenColor(r, g, b), true);
}
void StatusOverlayHost::SetDebugTextFont(double scale) { engine::SetDebugTextFont(scale); }

// ---------------------------------------------------------------- texts

std::string UpdateTimeText(StatusOverlayHost& host, std::int64_t u) {
  // The value is in microseconds and shown with one decimal, cut and not rounded: 12345 gives
  // 12.3ms.
  std::string text = FormatUtf8("%I64d.%I64d", u / 1000, (u - (u / 1000) * 1000) / 100) + "ms";
  int added = 0;
  // The bar grows more slowly the longer the time: one stroke for each of the first 10 ms, then a
  // square at every third and from 30 on a star at every fifth. 20 ms gives ten strokes and three
  // squares; the limit of 21 marks is reached at 56 ms.
  for (std::int64_t i = 0; i < u / 1000 && added < 21; ++i) {
    if (i < 10) {
      text += "|";
      ++added;
    } else if (i <= 25) {
      if (i % 3 == 0) text += host.LookupUiText("■"), ++added;
    } else if (i % 5 == 0) {
      text += host.LookupUiText("★"), ++added;
    }
  }
  return text;
}

namespace {

// Holds the values last shown as well as the running counts, so that a title is rewritten only
// when something in it differs.
struct OverlayState {
  int modeSeenLast = -1;
  int shownDrawFps = 60, shownInternalFps = 60, shownSkipLevel = -1;
  double lastScaleX = 1.0;
  std::int32_t noticeEndMs = 0;
  int noticeShownSeconds = 0;
  bool noticeRunning = false;
  int calls = 0;
  bool secondStarted = false;
  std::int32_t secondStartMs = 0;
  int drawnFps = 0;
  int counterRing[5] = {0, 0, 0, 0, 0};
  int counterIndex = 0;
};

OverlayState& Kept() {
  static OverlayState state;
  return state;
}

const char* OnOff(StatusOverlayHost& host) { return host.MouseLocked() ? "ON" : "OFF"; }

void WriteNormalTitle(StatusOverlayHost& host) {
  const BasicDataValues& basic = World().basic;
  const std::string title = basic.String(0), addition = basic.String(8);
  const std::string soft = host.SoftMode() ? host.LookupUiText("【ソフトウェアモード】") : std::string();
  // The F9 hint with its ON or OFF state appears only where the mouse can be locked.
  if (host.MouseLockAvailable()) {
    host.SetWindowCaption(FormatUtf8(
        host.LookupUiText("%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]").c_str(), title.c_str(),
        addition.c_str(), soft.c_str(), OnOff(host)));
  } else {
    host.SetWindowCaption(FormatUtf8(host.LookupUiText("%s%s 　%s　 F4:画面変更 / F8:情報変更").c_str(),
                                     title.c_str(), addition.c_str(), soft.c_str()));
  }
}

void WriteTestPlayTitle(StatusOverlayHost& host, OverlayState& k) {
  const LoopGlobals& loop = LoopState();
  // The title shows the largest of the five kept values, so a single slow frame stays visible for
  // a while instead of vanishing with the next one.
  std::int64_t u = std::max<std::int64_t>(loop.FrameStartStamps[0], 0);
  for (int i = 1; i < 5; ++i) u = std::max(u, loop.FrameStartStamps[i]);
  const std::string bar = UpdateTimeText(host, u);
  // The ring takes one command count per title written, and a title is written on every fifth
  // call. Its maximum therefore covers the last five titles, not the last five frames.
  k.counterRing[k.counterIndex] = host.EventCommandCounter();
  k.counterIndex = (k.counterIndex + 1) % 5;
  int c = std::max(k.counterRing[0], 0);
  for (int i = 1; i < 5; ++i) c = std::max(c, k.counterRing[i]);
  static const char* const kSkip[] = {"NoSkip", "Skipx2", "Skipx3"};
  const int level = loop.FrameSkipLevel;
  // A level outside 0 to 2 gives an empty text instead of reading past the table.
  const char* skip = level >= 0 && level <= 2 ? kSkip[level] : "";
  int mx = 0, my = 0;
  host.MousePosition(mx, my);
  // The mouse position is divided by the screen scale, at least 1, to give game coordinates: 640
  // at scale 2 is shown as 320.
  const int scale = StartUpState().ScreenScale < 2 ? 1 : StartUpState().ScreenScale;
  const std::int64_t d = loop.DrawDurationUs;
  host.SetWindowCaption(FormatUtf8(
      host.LookupUiText("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s").c_str(),
      k.drawnFps, d / 1000, (d - (d / 1000) * 1000) / 100, skip, host.InternalFps(), mx / scale, my / scale,
      host.GraphHandleCount(), c / 1000, (c % 1000) / 100, bar.c_str()));
}

void WritePlayerInfoTitle(StatusOverlayHost& host, OverlayState& k, int mode) {
  const int f = host.InternalFps();
  const int level = LoopState().FrameSkipLevel;
  // The title is left alone while mode, both rates and the skip level are unchanged. A
  // modeSeenLast of -1 matches no mode in use and so gets past this check.
  if (mode == k.modeSeenLast && k.drawnFps == k.shownDrawFps && f == k.shownInternalFps &&
      level == k.shownSkipLevel)
    return;
  static const char* const kLevels[] = {"高スペック用/なめらか", "中スペック用/ノーマル", "低スペック用/ガクガク"};
  const std::string levelText = level >= 0 && level <= 2 ? host.LookupUiText(kLevels[level]) : std::string();
  const std::string f5 = World().basic.Byte(23) >= 1 ? host.LookupUiText("(F5で変更)") : std::string();
  if (host.MouseLockAvailable()) {
    host.SetWindowCaption(
        FormatUtf8(host.LookupUiText("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]").c_str(),
                   k.drawnFps, f, levelText.c_str(), f5.c_str(), OnOff(host)));
  } else {
    host.SetWindowCaption(FormatUtf8(host.LookupUiText("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更").c_str(),
                                     k.drawnFps, f, levelText.c_str(), f5.c_str()));
  }
  k.shownDrawFps = k.drawnFps;
  k.shownInternalFps = f;
  k.shownSkipLevel = level;
}

// Draws a text at a position in page units, scaled.
struct PagePen {
  StatusOverlayHost& host;
  double sx, sy;
  void Text(int x, int y, const std::string& text, bool heading) {
    // Headings are drawn in light red, other text in white.
    host.DrawText(static_cast<int>(x * sx), static_cast<int>(y * sy), text, 255, heading ? 120 : 255,
                  heading ? 120 : 255);
  }
};

void DrawDebugPage(StatusOverlayHost& host) {
  const StartUpGlobals& g = StartUpState();
  // Brightness is set to full first, so a darkening left over from the game's own drawing does not
  // carry into the page.
  host.SetBrightness(255, 255, 255);
  host.SetBlendMode(1, 180);
  host.FillBox(0, 0, g.ScreenWidth, g.ScreenHeight, 0, 0, 0);
  // Blending is switched back before any text is drawn, so only the black backing box is
  // translucent.
  host.SetBlendMode(0, 255);
  double sx = 1.0, sy = 1.0;
  // On screens wider than 1280 the page grows when the window is shown smaller than the screen, to
  // keep the text legible. The factor stays between 1 and the width divided by 640 in whole
  // numbers: at 1920 wide, a window factor of 0.5 gives 2, and 0.25 gives 3 instead of 4.
  if (g.ScreenWidth > 1280) {
    double fx = 1.0, fy = 1.0;
    host.WindowScaleFactors(fx, fy);
    const double m = g.ScreenWidth / 640;
    sx = std::min(std::max(1.0, 1.0 / fx), m);
    sy = std::min(std::max(1.0, 1.0 / fy), m);
  }
  host.SetDebugTextFont(sx);
  PagePen pen{host, sx, sy};
  const StatusDebugData d = host.DebugData();
  host.DrawText(0, 0,
                FormatUtf8(host.LookupUiText("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]/ 現在マップ %d").c_str(),
                           d.pictureCount, static_cast<int>(d.loadedPictureFiles.size()), host.GraphHandleCount(),
                           d.soundsLoaded, d.currentMap),
                255, 255, 255);
  int y = 22;
  pen.Text(0, y, host.LookupUiText("[実行中並列コモン]"), true);
  int x = g.UiLanguage != 0 ? 160 : 120;
  for (const auto& [number, line] : d.parallelCommons) {
    pen.Text(x, y, FormatUtf8("%d(%d),", number, line), false);
    x += 60;
    if (x > g.ScreenWidth - 50) y += 12, x = 0;
  }
  y += 15;
  pen.Text(0, y, host.LookupUiText("[実行中イベント]"), true);
  x = 120;
  std::string line;
  int joiners = 0;
  for (std::size_t i = 0; i < d.eventChain.size(); ++i) {
    const StatusEventLink& e = d.eventChain[i];
    if (i > 0) {
      line += " -> ";
      // After every fourth arrow the line is printed and a new one begins, so four links stand on
      // a line and the arrow at its end points to the next.
      if (++joiners % 4 == 0) {
        pen.Text(x, y, line, false);
        x = 10, y += 12;
        line.clear();
      }
    }
    // An id of -1 means that the link has no such event, and its part of the text is left empty.
    const std::string ev = e.mapEventId != -1 ? FormatUtf8("%d", e.mapEventId) : std::string();
    const std::string common = e.commonEventId != -1 ? FormatUtf8("%d", e.commonEventId) : std::string();
    line += FormatUtf8(host.LookupUiText("<%s%s%s%s %d行>").c_str(), e.mapEventId != -1 ? "Ev" : "", ev.c_str(),
                       e.commonEventId != -1 ? host.LookupUiText(" ｺﾓﾝ").c_str() : "", common.c_str(),
                       e.hasChild ? e.line - 1 : e.line);
  }
  // Prints the last line, which did not reach its fourth arrow.
  if (!line.empty()) pen.Text(x, y, line, false);
  pen.Text(0, y + 22, host.LookupUiText("[読込ピクチャ]"), true);
  y += 34;
  for (const std::string& name : d.loadedPictureFiles) pen.Text(0, y, name, false), y += 12;
  pen.Text(0, y + 12, host.LookupUiText("[読込サウンド]"), true);
  y += 24;
  for (const std::string& name : d.loadedSoundNames) pen.Text(0, y, name, false), y += 12;
  pen.Text(320, 62, host.LookupUiText("[読込スプライト]"), true);
  y = 76;
  for (const std::string& name : d.graphicCacheNames) pen.Text(320, y, name, false), y += 12;
  host.SetBlendMode(1, 120);
  // The lower part is darkened a second time, after the lists above, so that names running down
  // that far do not hide the picture numbers drawn next.
  host.FillBox(0, static_cast<int>(300 * sy), g.ScreenWidth, g.ScreenHeight, 0, 0, 0);
  host.SetBlendMode(0, 255);
  x = 0, y = 322;
  for (std::size_t i = 0; i < d.pictureIds.size(); ++i) {
    pen.Text(x, y, FormatUtf8("%d,", d.pictureIds[i]), false);
    x += 60;
    if (i != 0 && i % 10 == 0) y += 12, x = 0;
  }
}

}  // namespace

// The kept scale goes back to 1.0 as well, so a window with another factor brings up the notice
// again on the next call.
void ResetStatusOverlay() { Kept() = OverlayState(); }

void DrawStatusOverlay(StatusOverlayHost& host) {
  OverlayState& k = Kept();
  int& mode = World().statusOverlayMode;
  const std::int32_t now = host.NowMs();
  ++k.calls;
  double fx = 1.0, fy = 1.0;
  host.WindowScaleFactors(fx, fy);
  // Any change of the horizontal factor starts the notice for 3.5 seconds, but the check below
  // ends it at once when the new factor is 1.0.
  if (fx != k.lastScaleX) {
    // The sum is made unsigned and cut to 31 bits, because signed overflow would be undefined. A
    // clock at 2147483000 gives an end of 2852.
    k.noticeEndMs = static_cast<std::int32_t>((static_cast<std::uint32_t>(now) + 3500u) & 0x7FFFFFFFu);
    k.noticeRunning = true;
    k.lastScaleX = fx;
  }
  // The notice's end is compared through the wrap-safe difference, so it ends on time even
  // when the millisecond clock wraps meanwhile.
  if (k.noticeRunning && ClockDiffMs(k.noticeEndMs, now) > 0 && fx != 1.0) {
    // Changing the display mode ends the notice early, so the chosen title appears in this same
    // call. The -1 makes the next call rebuild the title once more.
    if (mode != k.modeSeenLast) {
      k.noticeEndMs = now;
      k.noticeRunning = false;
      k.noticeShownSeconds = -1;
    } else {
      const int r = ClockDiffMs(k.noticeEndMs, now) / 1000;
      // The caption is rewritten only when the whole seconds left change: 3500 ms shows 3, and
      // anything under 1000 shows 0.
      if (r != k.noticeShownSeconds) {
        k.noticeShownSeconds = r;
        if (r == 0) k.modeSeenLast = -1;  // the title is rebuilt below
        host.SetWindowCaption(FormatUtf8(
            host.LookupUiText("画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]")
                .c_str(),
            r));
      }
      // While at least a second is left, the call ends here, so no other title can replace the
      // notice. modeSeenLast is not updated either, which is how a mode change is noticed above.
      if (k.noticeShownSeconds >= 1) return;
    }
  } else {
    k.noticeRunning = false;
    // Runs once after the notice has ended and forces the regular title back.
    if (k.noticeShownSeconds != 0) {
      k.noticeShownSeconds = 0;
      k.modeSeenLast = -1;
    }
  }
  if (!k.secondStarted) {
    k.secondStarted = true;
    k.secondStartMs = now;
  }
  // The drawing rate is the number of calls since the last reading, taken once at least a second
  // has passed.
  if (ClockDiffMs(now, k.secondStartMs) >= 1000) {
    k.drawnFps = k.calls;
    LoopState().DrawnFps = k.drawnFps;
    k.calls = 0;
    k.secondStartMs = now;
  }
  if (host.ReplayPlaying()) {
    const std::int32_t f = host.ReplayFramesPlayed();
    // The clock counts 60 frames to a second: 3725 frames are shown as 00:01:02.
    host.DrawText(530, 460, FormatUtf8("%.2i:%.2i:%.2i", f / 216000, (f % 216000) / 3600, (f % 3600) / 60), 235, 235,
                  255);
  }
  const bool testPlay = StartUpState().TestPlayFlag != 0;
  // Mode 0 writes its title only on entry or after a forced rebuild. A mode of -10 asks for a
  // rewrite and is turned into 0; since mode refers to the World field, the change lasts.
  if ((mode == 0 && k.modeSeenLast != 0) || mode == -10) {
    WriteNormalTitle(host);
    mode = 0;
  } else if (mode == 1 || mode == -11) {
    if (testPlay) {
      mode = 1;
      // calls starts again at 0 with each new reading of the rate, so a title is also due in the
      // call that measured it.
      if (k.calls % 5 == 0) WriteTestPlayTitle(host, k);
    } else {
      WritePlayerInfoTitle(host, k, mode);
    }
  }
  // The page is drawn last and only while F8 is held in test play, so it lies over the replay
  // clock.
  if (testPlay && host.F8Held()) DrawDebugPage(host);
  k.modeSeenLast = mode;
}

void DrawStatusOverlay() {
  static StatusOverlayHost host;
  DrawStatusOverlay(host);
}

}  // namespace engine
