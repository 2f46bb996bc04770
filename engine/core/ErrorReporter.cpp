#include "engine/core/ErrorReporter.h"

#include <algorithm>
#include <cctype>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/text/TextHelpers.h"
#include "platform/base/LastError.h"
#include "platform/base/QuitRequest.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/fileio/WholeFile.h"

namespace engine {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Paths in error texts are shown relative to the game folder, named as it resolves or as the
// player was told it (through a link): the first of them in the text counts.
std::string StripGameFolder(const std::string& text) {
  const StartUpGlobals& g = StartUpState();
  const std::string upper = Upper(text);
  std::size_t at = std::string::npos, length = 0;
  for (const std::string* folder : {&g.GameFolder, &g.GameFolderAsGiven}) {
    if (folder->empty()) continue;
    const std::size_t found = upper.find(Upper(*folder));
    if (found == std::string::npos) continue;
    if (at == std::string::npos || found < at || (found == at && folder->size() > length)) {
      at = found;
      length = folder->size();
    }
  }
  if (at == std::string::npos) return text;
  return text.substr(at + length);
}

// The first part of a text that fits the given display columns (a character outside ASCII
// takes two), cut at a character boundary.
std::string FirstColumns(const std::string& text, int columns) {
  std::size_t i = 0;
  int used = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    int width = c < 0x80 ? 1 : 2;
    if (used + width > columns) break;
    used += width;
    i = std::min(text.size(), i + length);
  }
  return text.substr(0, i);
}

std::string Format(const std::string& japanese, int value) {
  return FillPlaceholders(Services().Window().LookupUiText(japanese), {std::to_string(value)});
}

void DrawReportLine(const std::string& text, int x, int y, int ySecond, bool mayBreak) {
  EngineServices& s = Services();
  const unsigned white = s.Graphics().MakeScreenColor(255, 255, 255);
  if (mayBreak && s.Fonts().GetStringWidthDefaultFont(text) >= StartUpState().ScreenWidth) {
    std::string first = FirstColumns(text, 100);
    s.Fonts().DrawStringDefaultFont(x, y, first, white, 0);
    s.Fonts().DrawStringDefaultFont(x, ySecond, text.substr(first.size()), white, 0);
    return;
  }
  s.Fonts().DrawStringDefaultFont(x, y, text, white, 0);
}

// The window is closed or closing: the running event stops and the game quits.
void EndByClosedWindow() {
  World().commandsThisFrame = 5000000;
  World().sceneIndex = -1;
}

// Waits until the player confirms; false when the window closed meanwhile.
bool WaitForConfirm() {
  EngineServices& s = Services();
  s.Library().LibraryProcessMessages();
  if (s.Library().LibraryProcessMessages() != 0) return false;
  int held = 0;
  for (;;) {
    s.Input().PollInput();
    ReportWaitKeys keys = s.Input().ReadReportWaitKeys();
    if (keys.f12Held || keys.f11Held) {
      s.Input().HandleFunctionKeys(0);
      return true;
    }
    if (keys.confirmPressed || keys.mouseLeftPressed) return true;
    if (keys.confirmHeld || keys.mouseLeftHeld) {
      if (++held > 10) return true;
    } else {
      held = 0;
    }
    s.Clock().WaitMilliseconds(16);
    s.Library().LibraryProcessMessages();
    if (s.Library().LibraryProcessMessages() != 0) return false;
  }
}

}  // namespace

bool ErrorReportsTaken() { return !LoopState().StateReloadFlag && World().sceneIndex > 0; }

void ReportError(bool flushSaves, std::string message, std::string detail, std::string point) {
  EngineServices& s = Services();
  EngineWorld& w = World();
  if (!ErrorReportsTaken()) return;
  // Once the player is asked to quit, the work still under way is cut short where it stands (a
  // decode, a folder's listing): what fails of it is no fault of the game's files, nobody
  // would confirm the report, and the game ends as the closed window ends it.
  if (ZdQuitRequested()) {
    EndByClosedWindow();
    return;
  }
  if (w.maskLog.maskScreen != 0) s.Graphics().SetMaskScreenUse(0);
  if (flushSaves) s.Map().FlushPendingSaveWrites();

  // A text the game made (a file name, a value) is quoted only so far: the log, the report
  // window, the debug text and the last error's text each keep a copy of every report. The
  // game folder is taken out first: the bytes quoted are the game's own.
  message = QuotedText(StripGameFolder(message));
  detail = QuotedText(StripGameFolder(detail));
  point = QuotedText(StripGameFolder(point));
  AppendErrorLog(message);
  AppendErrorLog(detail);
  AppendErrorLog(point);
  AppendErrorLog("--------------------");

  if (s.Window().IsWindowClosePosted() || w.sceneIndex == -1) {
    EndByClosedWindow();
    return;
  }

  const StartUpGlobals& g = StartUpState();
  double sx = 1.0, sy = 1.0;
  if (g.ScreenWidth > 1280) {
    double fx = 1.0, fy = 1.0;
    s.Window().GetWindowScaleFactors(fx, fy);
    const double most = g.ScreenWidth / 480;
    sx = std::min(std::max(1.0, fx > 0 ? 1.0 / fx : 1.0), most);
    sy = std::min(std::max(1.0, fy > 0 ? 1.0 / fy : 1.0), most);
  }
  SetDebugTextFont(sx);
  s.Graphics().SetBlendModeState(1, 240);
  const int scale = std::max(1, g.ScreenScale);
  const int width = g.ScreenWidth / scale * scale;
  s.Graphics().DrawBoxShape(0, static_cast<int>(192 * sy), static_cast<int>(width * sx), static_cast<int>(288 * sy),
                 s.Graphics().MakeScreenColor(0, 50, 0), true);
  s.Graphics().SetBlendModeState(0, 255);
  s.Graphics().SetBrightnessRGB(255, 255, 255);
  const int x = static_cast<int>(10 * sx);
  DrawReportLine(message, x, static_cast<int>(200 * sy), static_cast<int>(210 * sy), true);
  DrawReportLine(detail, x, static_cast<int>(234 * sy), static_cast<int>(244 * sy), true);
  DrawReportLine(point, x, static_cast<int>(260 * sy), 0, false);
  s.Graphics().PresentScreen();

  for (const std::string* text : {&message, &detail, &point}) {
    s.Tools().AppendDebugLogText(ToWide(s.Events().UnescapeBackslashes(*text)) + u"\r\n");
  }
  w.lastErrorText = message + "\n" + detail + "\n" + point;

  std::string trace = " -->[";
  if (w.pointMapEventId != -1) trace += "MapEv " + std::to_string(w.pointMapEventId) + "/";
  if (w.pointCommonEventId != -1) trace += Format("ｺﾓﾝ%d/", w.pointCommonEventId);
  trace += Format("%d行]", w.pointLine);
  s.Tools().AppendDebugLogText(ToWide(trace) + u"\r\n");
  s.Tools().RefreshDebugWindow();

  if (!WaitForConfirm()) {
    EndByClosedWindow();
    return;
  }
  s.Fonts().SetDefaultFontSize(0);
}

std::string ProcessingPointText() {
  const EngineWorld& w = World();
  std::string text = Services().Window().LookupUiText("処理地点:【");
  const EventContextInfo* context = w.runningContext;
  const int map = context != nullptr ? context->MapEventId() : w.pointMapEventId;
  const int common = context != nullptr ? context->CommonEventId() : w.pointCommonEventId;
  const int line = context != nullptr ? context->LineNumber() : w.pointLine;
  if (map != -1) text += Format("マップEv %d ", map);
  if (common != -1) text += Format("コモンEv %d ", common);
  text += Format("行 %d 】", line);
  if (context != nullptr && context->Parent() != nullptr) {
    text += "       <=[ " + ReplaceEvery(EventCallTrace(context->Parent(), true), "\r\n", "") + " ]";
  }
  return text;
}

ReportPointScope::ReportPointScope(int mapEvent, int commonEvent, int line) {
  EngineWorld& w = World();
  keptContext_ = w.runningContext;
  keptEvent_ = w.pointMapEventId;
  keptCommon_ = w.pointCommonEventId;
  keptLine_ = w.pointLine;
  const EventContextInfo* c = w.runningContext;
  if (c == nullptr || c->MapEventId() != mapEvent || c->CommonEventId() != commonEvent || c->LineNumber() != line) {
    w.runningContext = nullptr;
  }
  w.pointMapEventId = mapEvent;
  w.pointCommonEventId = commonEvent;
  w.pointLine = line;
}

ReportPointScope::~ReportPointScope() {
  EngineWorld& w = World();
  w.runningContext = keptContext_;
  w.pointMapEventId = keptEvent_;
  w.pointCommonEventId = keptCommon_;
  w.pointLine = keptLine_;
}

std::string EventCallTrace(const EventContextInfo* context, bool upward) {
  if (context == nullptr) return {};
  auto entry = [](const EventContextInfo* c) {
    const int map = c->MapEventId();
    const int common = c->CommonEventId();
    const int line = c->FirstChild() != nullptr ? c->LineNumber() - 1 : c->LineNumber();
    std::string e;
    if (map != -1) e += "Ev" + std::to_string(map) + " ";
    if (common != -1) e += "Common" + std::to_string(common);
    return e + " line" + std::to_string(line);
  };
  std::string text;
  // Call chains are bounded by the interpreter; the walk is bounded here as well so that a
  // broken chain cannot loop forever.
  constexpr int kMostEntries = 4096;
  if (upward) {
    int n = 0;
    for (const EventContextInfo* c = context; c != nullptr && n < kMostEntries; c = c->Parent(), ++n) {
      if (n > 0) text += " <- \r\n";
      text += entry(c);
    }
    return text;
  }
  const EventContextInfo* root = context;
  for (int n = 0; root->Parent() != nullptr && n < kMostEntries; ++n) root = root->Parent();
  int n = 0;
  for (const EventContextInfo* c = root; c != nullptr && n < kMostEntries; c = c->FirstChild(), ++n) {
    if (n > 0) text += " -> \r\n";
    text += entry(c);
  }
  return text;
}

bool DeleteErrorLog() {
  ZdRemovePlainFile(kErrorLogName);
  return true;
}

bool AppendErrorLog(const std::string& text) {
  // Written as a Windows text stream writes it: every LF as CR LF, each line ending in CR LF.
  // Every writer's line is quoted only so far (start-up reports and renamed data files too).
  std::string bytes;
  const std::string line = QuotedText(text);
  bytes.reserve(line.size() + 4);
  for (char c : line + "\r\n") {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A failed append leaves the log as it was, so trying again adds nothing twice.
    if (ZdAppendToFile(kErrorLogName, bytes) != ERROR_SUCCESS) continue;
    // A second attempt still reports the failure of the first, as the log lost its order.
    return attempt == 0;
  }
  return false;
}

void SetDebugTextFont(double scale) {
  EngineServices& s = Services();
  s.Fonts().SetDefaultFontName(s.Window().LookupUiText("Meiryo"), -1);
  s.Fonts().SetDefaultFontSize(static_cast<int>(11 * scale));
  s.Fonts().SetDefaultFontType(2);
  s.Fonts().SetDefaultFontThickness(scale == 1.0 ? 5 : 8);
}

}  // namespace engine
