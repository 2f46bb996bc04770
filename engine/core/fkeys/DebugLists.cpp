#include "engine/core/fkeys/DebugLists.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/fkeys/FunctionKeyServices.h"
#include "engine/core/input/InputState.h"
#include "engine/text/TextUtil.h"

namespace engine {

// ---------------------------------------------------------------- base host

int DebugListHost::ProcessMessages() { return Services().Library().LibraryProcessMessages(); }
void DebugListHost::PollInput() { engine::PollInput(); }
void DebugListHost::WaitFrame() { Services().Clock().WaitMilliseconds(16); }
void DebugListHost::WindowScaleFactors(double& x, double& y) { Services().Window().GetWindowScaleFactors(x, y); }
std::string DebugListHost::LookupUiText(const std::string& japanese) {
  return Services().Window().LookupUiText(japanese);
}
int DebugListHost::CreateScreenCopy(int width, int height) {
  const int graph = KeyServices().CreateRenderTargetGraph(width, height, false);
  if (graph != -1) KeyServices().CopyDrawScreenToGraph(width, height, graph);
  return graph;
}
void DebugListHost::DeleteGraph(int graph) {
  if (graph != -1) KeyServices().DeleteGraph(graph);
}
void DebugListHost::BlitGraph(int x, int y, int graph) {
  if (graph != -1) Services().Graphics().BlitGraph(x, y, graph, false);
}
void DebugListHost::SetBlendMode(int mode, int parameter) { Services().Graphics().SetBlendModeState(mode, parameter); }
void DebugListHost::SetBrightness(int r, int g, int b) { Services().Graphics().SetBrightnessRGB(r, g, b); }
void DebugListHost::DrawBox(int x1, int y1, int x2, int y2, int r, int g, int b, bool fill) {
  GraphicsServices& graphics = Services().Graphics();
  graphics.DrawBoxShape(x1, y1, x2, y2, graphics.MakeScreenColor(r, g, b), fill);
}
void DebugListHost::DrawText(int x, int y, const std::string& text, int r, int g, int b) {
  EngineServices& s = Services();
  s.Fonts().DrawStringDefaultFont(x, y, text, s.Graphics().MakeScreenColor(r, g, b), 0);
}
void DebugListHost::Present() { Services().Graphics().PresentScreen(); }
void DebugListHost::SetDebugTextFont(double scale) { engine::SetDebugTextFont(scale); }
void DebugListHost::ResetDefaultFontSize() { Services().Fonts().SetDefaultFontSize(0); }
std::string DebugListHost::PictureText(const std::string& source, bool withoutCodes) {
  return withoutCodes ? DecodeEscapeBytes(source) : source;
}
void DebugListHost::MainEventContext(int& mapEventId, int& commonEventId, int& line) {
  mapEventId = -1;
  commonEventId = -1;
  line = 0;
}

int& DebugPicturePage() {
  static int page = 0;
  return page;
}

std::string FormatUtf8(const char* format, ...) {
  char buffer[4096];
  va_list arguments;
  va_start(arguments, format);
  ZeDod::CharCodeFormat(ZeDod::CHARCODE_UTF8, 0, ZeDod::CHARCODE_UTF8, ZeDod::CHARCODE_UTF16LE, buffer,
                        sizeof buffer, format, arguments);
  va_end(arguments);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

namespace {

constexpr auto Format = FormatUtf8;

// The list's display scale: 1.0 unless the screen is wider than 1280, then the inverse of the
// window scale, at least 1 and at most the cap.
void ListScale(DebugListHost& host, int cap, double& sx, double& sy) {
  sx = sy = 1.0;
  if (StartUpState().ScreenWidth <= 1280) return;
  double fx = 1.0, fy = 1.0;
  host.WindowScaleFactors(fx, fy);
  sx = std::min(std::max(1.0, 1.0 / fx), static_cast<double>(cap));
  sy = std::min(std::max(1.0, 1.0 / fy), static_cast<double>(cap));
}

void TranslucentBlackScreen(DebugListHost& host) {
  const StartUpGlobals& g = StartUpState();
  host.SetBlendMode(1, 190);
  host.DrawBox(0, 0, g.ScreenWidth, g.ScreenHeight, 0, 0, 0, true);
  host.SetBlendMode(0, 255);
}

// A list left because the library ends: the game ends with it.
void QuitGame() { World().sceneIndex = -1; }

constexpr int kYellow[3] = {255, 255, 111};

// ---------------------------------------------------------------- picture list

struct PictureListPage {
  DebugListHost& host;
  std::vector<DebugPictureView> listed;
  double sx = 1.0, sy = 1.0;
  int h = 10;
  int perPage = 1;
  int lastPage = 0;
  int copy = -1;
  bool drawnWithCtrl = false;

  int X(double x) const { return static_cast<int>(x * sx); }
  int Y(double y) const { return static_cast<int>(y * sy); }
  void Text(double x, double y, const std::string& text, int grey) {
    host.DrawText(X(x), Y(y), text, grey, grey, grey);
  }
  std::string Ui(const char* text) { return host.LookupUiText(text); }

  std::string Location(const PictureEventRecord& e, const char* eventLabel) {
    const bool onMap = e.mapEventId != -1;
    return Format("%s%s%s%s%s%s%s%s%s", onMap ? " Map" : "", onMap ? IntToTextRing(e.mapId) : "",
                  onMap ? eventLabel : "", onMap ? IntToTextRing(e.mapEventId) : "",
                  e.commonEventId != -1 ? Ui(" コモン").c_str() : "",
                  e.commonEventId != -1 ? IntToTextRing(e.commonEventId) : "", e.line != -1 ? " / " : "",
                  e.line != -1 ? IntToTextRing(e.line) : "", e.line != -1 ? Ui("行 ").c_str() : "");
  }

  void Entry(const DebugPictureView& p, int y) {
    const StartUpGlobals& g = StartUpState();
    const int r = std::max(p.framesRemaining, 0), t = std::max(p.framesTotal, 1);
    auto now = [&](int dest, int origin) {
      return dest + static_cast<int>(static_cast<std::int64_t>(origin - dest) * r / t);
    };
    auto nowD = [&](double dest, double origin) { return dest + (origin - dest) * r / t; };
    std::string kind, detail;
    if (p.isFourCorner) {
      kind = Ui("自由変形:"), detail = p.fileName;
    } else if (p.isString) {
      kind = Ui("文字列:");
      detail = host.PictureText(p.sourceText, drawnWithCtrl).substr(0, 150);
      for (int at = FindTextSkippingCodes(detail, "\n", 0); at >= 0; at = FindTextSkippingCodes(detail, "\n", at))
        detail.replace(static_cast<std::size_t>(at), 1, "\\n");
    } else if (p.isWindow) {
      kind = Ui("ウィンドウ:"), detail = p.fileName;
    } else {
      kind = Ui("ファイル:"), detail = p.fileName;
    }
    const int v = std::max(1, (g.ScreenHeight / 30) / std::max(1, g.ScreenScale));
    int corner[4][2];
    for (int c = 0; c < 4; ++c)
      for (int a = 0; a < 2; ++a) corner[c][a] = now(p.cornerDest[c][a], p.cornerOrigin[c][a]);
    if (!p.isFourCorner) {
      static const char* const kAnchorOrder[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
      const std::string anchor = p.anchor >= 0 && p.anchor <= 6 ? Ui(kAnchorOrder[p.anchor]) : std::string();
      const int scrollX = p.tiedToMap ? World().scrollX / 4 : 0, scrollY = p.tiedToMap ? World().scrollY / 4 : 0;
      const int cx = static_cast<int>(nowD(p.destX, p.originX) - scrollX + p.offsetX);
      const int cy = static_cast<int>(nowD(p.destY, p.originY) - scrollY + p.offsetY);
      const int w = p.isWindow ? static_cast<int>(p.windowWidth * p.destZoomX / 100) : p.width;
      const int hh = p.isWindow ? static_cast<int>(p.windowHeight * p.destZoomY / 100) : p.height;
      const std::string z = p.z != 0 ? Format(" Z:%d ", p.z) : std::string();
      Text(0, y,
           Format(Ui("■ID: %d %s/ X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s").c_str(), p.id, z.c_str(), cx, cy,
                  anchor.c_str(), w, hh, kind.c_str(), detail.c_str()),
           255);
      // The screen miniature with the rectangle the picture was last drawn in.
      const int px = g.ScreenWidth > 800 ? 630 : 500;
      const int right = px + 1 + 30 * g.ScreenWidth / std::max(1, g.ScreenHeight);
      host.DrawBox(X(px - 1), Y(y - 1), X(right), Y(y + 31), 155, 155, 155, false);
      if (sx != 1.0) host.DrawBox(X(px - 1) + 1, Y(y - 1) + 1, X(right) - 1, Y(y + 31) - 1, 155, 155, 155, false);
      const double x1 = std::min(p.drawnLeft, p.drawnRight) / v, x2 = std::max(p.drawnLeft, p.drawnRight) / v;
      const double y1 = std::min(p.drawnTop, p.drawnBottom) / v, y2 = std::max(p.drawnTop, p.drawnBottom) / v;
      host.SetBlendMode(1, 120);
      host.DrawBox(X(px + x1), Y(y + y1), X(px + 1 + x2), Y(y + 1 + y2), 205, 105, 105, true);
      host.SetBlendMode(0, 255);
      host.DrawBox(X(px + x1), Y(y + y1), X(px + 1 + x2), Y(y + 1 + y2), 255, 105, 105, false);
    } else {
      Text(0, y,
           Format(Ui("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s").c_str(), p.id, corner[0][0],
                  corner[0][1], corner[1][0], corner[1][1], corner[2][0], corner[2][1], corner[3][0], corner[3][1],
                  kind.c_str(), detail.c_str()),
           255);
      host.DrawBox(X(549), Y(y - 1), X(591), Y(y + 31), 155, 155, 155, false);
      int m[4][2];
      for (int c = 0; c < 4; ++c) m[c][0] = 550 + corner[c][0] / v, m[c][1] = y + corner[c][1] / v;
      host.SetBlendMode(1, 255);
      host.DrawTriangle(X(m[0][0]), Y(m[0][1]), X(m[1][0]), Y(m[1][1]), X(m[2][0]), Y(m[2][1]), 105, 55, 55);
      host.DrawTriangle(X(m[3][0]), Y(m[3][1]), X(m[1][0]), Y(m[1][1]), X(m[2][0]), Y(m[2][1]), 105, 55, 55);
      host.SetBlendMode(0, 255);
      const int order[5] = {0, 1, 3, 2, 0};
      for (int i = 0; i < 4; ++i) {
        const int* a = m[order[i]];
        const int* b = m[order[i + 1]];
        host.DrawLine(X(a[0]), Y(a[1]), X(b[0]), Y(b[1]), 255, 105, 105);
      }
    }
    const int delay = p.queuedCommands >= 2 ? p.firstQueuedDelay : 0;
    Text(0, y + h,
         Format(Ui("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)").c_str(),
                now(p.destOpacity, p.originOpacity), now(p.destAngle, p.originAngle),
                static_cast<int>(nowD(p.destZoomX, p.originZoomX)), static_cast<int>(nowD(p.destZoomY, p.originZoomY)),
                r, delay),
         220);
    const std::string shown = Location(p.lastShow, " Ev"), moved = Location(p.lastMove, " MapEv");
    const std::string effect = Location(p.lastEffect, " MapEv");
    Text(0, y + 2 * h, Format(Ui("　最終[表示]Ev 【%s】 / 最終[移動]Ev 【%s】").c_str(), shown.c_str(), moved.c_str()),
         220);
    Text(0, y + 3 * h, Format(Ui("　最終[ｴﾌｪｸﾄ]Ev 【%s】").c_str(), effect.c_str()), 220);
    const int lineY = y + 4 * h + 4, lineEnd = std::min(g.ScreenWidth - 30, 770);
    host.DrawLine(X(0), Y(lineY), X(lineEnd), Y(lineY), 127, 127, 255);
    if (sx > 1.0) host.DrawLine(X(0), Y(lineY) + 1, X(lineEnd), Y(lineY) + 1, 127, 127, 255);
  }

  // Draws page p (clamped to the last page) and returns it.
  int Draw(int p) {
    const StartUpGlobals& g = StartUpState();
    const int n = static_cast<int>(listed.size());
    p = std::max(0, std::min(p, lastPage));
    host.BlitGraph(0, 0, copy);
    TranslucentBlackScreen(host);
    host.DrawText(0, 0,
                  Ui("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセルで抜ける / Ctrl:特殊文字消去）"),
                  kYellow[0], kYellow[1], kYellow[2]);
    drawnWithCtrl = GetInputState().ctrlHeld != 0;
    int y = 2 * h, drawn = 0;
    for (int i = p * perPage; i < n && drawn < perPage; ++i, ++drawn, y += 5 * h) Entry(listed[static_cast<std::size_t>(i)], y);
    host.DrawText(0, static_cast<int>(std::min(g.ScreenHeight - h * sy, y * sy)),
                  Format("■■■■  %d / %d ■■■■", std::min((p + 1) * perPage, n), n), kYellow[0], kYellow[1],
                  kYellow[2]);
    host.SetBlendMode(1, 190);
    const std::int64_t c = std::max(n, 1), a = static_cast<std::int64_t>(p) * perPage, b = a + drawn;
    if (g.ScreenWidth <= 640) {
      host.DrawBox(620, 5, 636, 475, 225, 225, 255, false);
      host.DrawBox(620, static_cast<int>(5 + 470 * a / c), 636, static_cast<int>(5 + 470 * b / c), 125, 125, 255, true);
    } else if (g.ScreenWidth >= 800) {
      const int x1 = X(g.ScreenWidth - 20), x2 = X(g.ScreenWidth - 4);
      host.DrawBox(x1, Y(5), x2, g.ScreenHeight - 5, 225, 225, 255, false);
      host.DrawBox(x1, static_cast<int>(5 + (g.ScreenHeight - 10) * a / c), x2,
                   static_cast<int>(5 + (g.ScreenHeight - 10) * b / c), 125, 125, 255, true);
    }
    host.SetBlendMode(0, 255);
    host.Present();
    return p;
  }
};

// ---------------------------------------------------------------- variable list

struct VariableListPages {
  DebugListHost& host;
  double sx = 1.0, sy = 1.0;
  int limit = 320;
  int copy = -1;
  int total = 0, drawnCount = 0, pageStart = 0, holdCounter = 0;
  int x = 0, y = 10;
  bool quit = false;

  // Waits for confirm or a click (or a long hold); false when the library ended.
  bool WaitForNextPage() {
    if (host.ProcessMessages() != 0) return false;
    for (;;) {
      host.PollInput();
      const InputState& in = GetInputState();
      if (in.buttonPressed[kConfirm] || in.mousePressed[kMouseLeft]) return true;
      if (in.buttonHeld[kConfirm] || in.mouseHeld[kMouseLeft]) {
        if (++holdCounter > 30) return true;
      } else {
        holdCounter = 0;
      }
      host.WaitFrame();
      if (host.ProcessMessages() != 0) return false;
    }
  }

  bool EndPage() {
    host.SetBlendMode(1, 190);
    DrawDebugScrollBar(host, pageStart, drawnCount, total);
    host.SetBlendMode(0, 255);
    host.Present();
    return WaitForNextPage();
  }

  void Header(const char* text) {
    if (quit) return;
    if (StartUpState().ScreenHeight - 8 <= y * sy) x += 320, y = 0;
    host.DrawText(static_cast<int>(x * sx), static_cast<int>(y * sy), host.LookupUiText(text), kYellow[0],
                  kYellow[1], kYellow[2]);
    y += 10;
  }

  void Entry(const std::string& text) {
    if (quit) return;
    if (StartUpState().ScreenHeight - 28 <= y * sy) x += 320, y = 0;
    if (limit <= x * sx) {
      if (!EndPage()) {
        quit = true;
        return;
      }
      x = 0;
      pageStart = drawnCount;
      host.BlitGraph(0, 0, copy);
      TranslucentBlackScreen(host);
    }
    host.DrawText(static_cast<int>(x * sx), static_cast<int>(y * sy), text, 255, 255, 255);
    y += 10;
    ++drawnCount;
  }
};

int DataCount(DebugListHost& host, int type) { return std::max(0, host.SystemDataCount(type)); }

// Visits every entry of the four sections: section (0 to 3) and the entry's text, or only
// counts them when count is set.
template <class Visit>
void VisitVariableSections(DebugListHost& host, bool count, Visit visit) {
  auto name36 = [&](int type, int i) { return TruncateToDisplayWidth(host.SystemDataName(type, i), 36, true); };
  auto stringEntry = [&](int id, int type, int i) {
    return TruncateToDisplayWidth(host.StringVariable(id).substr(0, 32) + "(" + host.SystemDataName(type, i) + ")",
                                  40, true);
  };
  const int sets = host.VariableSetCount();
  for (int g = 0; g < sets; ++g)
    for (int i = 0, n = DataCount(host, 14 + g); i < n; ++i)
      visit(0, count ? std::string()
                     : Format(host.LookupUiText("■V%d-%.2i:%5d(%s)").c_str(), g, i,
                              host.Variable(2000000 + 100000 * g + i), name36(14 + g, i).c_str()));
  for (int i = 0, n = DataCount(host, 4); i < n; ++i)
    visit(1, count ? std::string()
                   : Format(host.LookupUiText("●S%.2i:%s").c_str(), i, stringEntry(3000000 + i, 4, i).c_str()));
  for (int i = 0, n = DataCount(host, 6); i < n; ++i)
    visit(2, count ? std::string()
                   : Format(host.LookupUiText("★Sys%.2i:%5d(%s)").c_str(), i, host.Variable(9000000 + i),
                            name36(6, i).c_str()));
  for (int i = 0, n = DataCount(host, 5); i < n; ++i)
    visit(3, count ? std::string()
                   : Format(host.LookupUiText("※SysS%.2i:%s").c_str(), i, stringEntry(9900000 + i, 5, i).c_str()));
}

}  // namespace

void DrawDebugScrollBar(DebugListHost& host, int first, int end, int total) {
  const StartUpGlobals& g = StartUpState();
  // An empty list still draws a bar instead of dividing by zero.
  const std::int64_t t = std::max(total, 1), span = g.ScreenWidth - 10;
  host.DrawBox(5, g.ScreenHeight - 10, g.ScreenWidth - 5, g.ScreenHeight, 225, 225, 255, false);
  host.DrawBox(static_cast<int>(5 + span * first / t), g.ScreenHeight - 10, static_cast<int>(5 + span * end / t),
               g.ScreenHeight, 125, 125, 255, true);
}

void ShowDebugPictureList(DebugListHost& host) {
  const StartUpGlobals& g = StartUpState();
  if (g.TestPlayFlag == 0) return;
  const InputState& in = GetInputState();
  const int pointerX = in.mouseX, pointerY = in.mouseY;
  const bool filtered = in.shiftHeld != 0 || in.mouseHeld[kMouseMiddle] != 0;
  PictureListPage page{host};
  for (DebugPictureView& p : host.Pictures())
    if (!filtered || host.PictureUnderPointer(p, pointerX, pointerY)) page.listed.push_back(std::move(p));
  page.copy = host.CreateScreenCopy(g.ScreenWidth, g.ScreenHeight);
  ListScale(host, g.ScreenWidth / 800, page.sx, page.sy);
  host.SetBrightness(255, 255, 255);
  page.h = g.TileSize == 16 && g.ScreenScale == 1 ? 9 : 10;
  host.SetDebugTextFont(page.sx);
  const int n = static_cast<int>(page.listed.size());
  // A screen too small for one entry still shows one a page rather than dividing by zero.
  page.perPage = std::max(1, static_cast<int>((g.ScreenHeight - 2 * page.h * page.sx) / (5 * page.h * page.sx)));
  page.lastPage = std::max(0, (n - 1) / page.perPage);
  int p = DebugPicturePage();
  auto leave = [&](int keptPage) {
    DebugPicturePage() = keptPage;
    host.DeleteGraph(page.copy);
    host.ResetDefaultFontSize();
  };
  for (;;) {
    p = page.Draw(p);
    int forwardHold = 0, backHold = 0;
    int next = -1;
    while (next < 0) {
      if (host.ProcessMessages() != 0) {
        QuitGame();
        return;
      }
      host.PollInput();
      const bool more = n > (p + 1) * page.perPage;
      const bool downOrWheel = in.direction4Pressed == 2 || in.wheelSteps <= -1;
      if (in.buttonPressed[kConfirm] || in.mousePressed[kMouseLeft] || downOrWheel) {
        if (more) {
          next = p + 1;
          break;
        }
        if (!downOrWheel) return leave(0);
      }
      if (in.buttonHeld[kConfirm] || in.mouseHeld[kMouseLeft] || in.direction4 == 2) {
        if (++forwardHold > 12) {
          if (more) {
            next = p + 1;
            break;
          }
          if (in.direction4 != 2) return leave(0);
        }
      } else {
        forwardHold = 0;
      }
      if (in.direction4Pressed == 8 || in.wheelSteps >= 1) {
        next = std::max(p - 1, 0);
        break;
      }
      if (in.direction4 == 8) {
        if (++backHold > 12) {
          next = std::max(p - 1, 0);
          break;
        }
      } else {
        backHold = 0;
      }
      if (in.buttonHeld[kCancel] || in.mouseHeld[kMouseRight]) return leave(p);
      if (page.drawnWithCtrl ? in.ctrlPressed == 0 : in.ctrlPressed != 0) {
        next = p;
        break;
      }
      host.WaitFrame();
    }
    p = next;
  }
}

void ShowDebugVariableList(DebugListHost& host) {
  const StartUpGlobals& g = StartUpState();
  if (g.TestPlayFlag == 0) return;
  VariableListPages pages{host};
  pages.copy = host.CreateScreenCopy(g.ScreenWidth, g.ScreenHeight);
  host.SetBrightness(255, 255, 255);
  ListScale(host, g.ScreenWidth / 640, pages.sx, pages.sy);
  host.SetDebugTextFont(pages.sx);
  const int scale = std::max(1, g.ScreenScale);
  pages.limit = std::max(320, ((g.ScreenWidth / scale) * scale + 20) / 320 * 320);
  TranslucentBlackScreen(host);
  int mapEvent = -1, commonEvent = -1, line = 0;
  host.MainEventContext(mapEvent, commonEvent, line);
  host.DrawText(0, 0, Format(host.LookupUiText("Ev%d CommonEv%d %d行").c_str(), mapEvent, commonEvent, line), 255,
                255, 255);
  VisitVariableSections(host, true, [&](int, const std::string&) { ++pages.total; });
  static const char* const kHeaders[] = {"■通常変数-----", "■文字列変数---", "■ｼｽﾃﾑ変数-----",
                                         "■ｼｽﾃﾑ文字列(読み取り専用)---"};
  int section = -1;
  auto headersUpTo = [&](int s) {
    while (section < s) pages.Header(kHeaders[++section]);
  };
  VisitVariableSections(host, false, [&](int s, const std::string& text) {
    headersUpTo(s);
    pages.Entry(text);
  });
  headersUpTo(3);
  if (pages.quit || !pages.EndPage()) {
    QuitGame();
    return;
  }
  host.DeleteGraph(pages.copy);
  host.ResetDefaultFontSize();
}

}  // namespace engine
