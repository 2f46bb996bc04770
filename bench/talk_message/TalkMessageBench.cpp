// A full four-line message typed out and drawn every frame by the message text renderer,
// beside the same four lines drawn with DrawStringWithFont in the same font at the same
// places (one call per line). Both draw into a memory image through the library's font
// module. Goal: the renderer within 2 times the plain line drawing.
// No outside reference here: the figure is the renderer's own cost over the font module's
// line drawing, and no outside library lays out this message format (its codes, waits and
// typing). The font module's drawing itself is measured against FreeType with a cache of its
// own, drawing the same characters into the same image, in the font_draw benchmark.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/FontBenchScreen.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/FontGraphics.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/MessageText.h"
#include "engine/screen/TalkHost.h"

namespace {

std::vector<std::uint32_t>& screen = zd_bench::g_fontScreen;

const std::vector<std::string> kLines = {"冒険の始まりです。村の外れに古い塔が立っている。",
                                         "塔の上には誰も知らない宝物が眠っているという。",
                                         "勇者アレンは剣を手に、長い旅に出ることにした。",
                                         "Welcome, traveller! The road ahead is long."};

// The fonts of the library; graphs, files and the database answer as a game without them.
class BenchTalkHost : public engine::TalkHost {
 public:
  bool FontNameExists(const std::string&) override { return true; }
  int CreateFontByName(const std::string& face, int size, int thickness, int type, int charSet, int edge) override {
    return ZeDod::CreateFontByName(face.c_str(), size, thickness, type, charSet, edge);
  }
  void ResetAllFonts() override { ZeDod::ResetAllFonts(); }
  void SetFontCacheCharCount(int) override {}
  void SetDefaultFont(const std::string&, int, int, int) override {}
  void SetDefaultFontType(int) override {}
  int StringWidth(const std::string& text, int font) override {
    return ZeDod::GetStringWidthWithFont(text.c_str(), static_cast<int>(text.size()), font);
  }
  bool FontUsable(int) override { return true; }
  int DrawString(int x, int y, const std::string& text, unsigned colour, int font, unsigned edge) override {
    return ZeDod::DrawStringWithFont(x, y, text.c_str(), colour, font, edge);
  }
  int DrawStringScaled(double x, double y, double, double, const std::string& t, unsigned c, int f, unsigned e) override {
    return DrawString(static_cast<int>(x), static_cast<int>(y), t, c, f, e);
  }
  int DrawStringRotated(double x, double y, double, double, double, const std::string& t, unsigned c, int f,
                        unsigned e) override {
    return DrawString(static_cast<int>(x), static_cast<int>(y), t, c, f, e);
  }
  bool LoadDividedGraphic(const std::string&, int, int, std::vector<int>&) override { return false; }
  int LoadGraphic(const std::string&) override { return -1; }
  bool QueryGraphSize(int, int&, int&) override { return false; }
  int CutGraph(int, int, int, int, int) override { return -1; }
  void DeleteGraph(int) override {}
  void BlitGraphStretched(int, int, int, int, int) override {}
  void BlitGraphTransformed(double, double, double, double, double, int) override {}
  void SetBlendMode(int, int) override {}
  void SetTextureFilterMode(int) override {}
  bool ReadTextFile(const std::string&, std::string&) override { return false; }
  std::vector<std::string> ListFiles(const std::string&, const std::string&) override { return {}; }
  int DatabaseDataCount(int type) override { return type == 12 ? 1 : 0; }
  int DatabaseNumber(int, int, int) override { return 255; }
  std::string DatabaseString(int, int, int) override { return std::string(); }
  void ReportError(const std::string&, const std::string&, const std::string&) override {}
};

struct Fixture {
  BenchTalkHost host;
  engine::MessageText message;
  std::string text;
  Fixture() {
    zd_bench::StartFontsOnMemoryScreen();
    engine::SetTalkHost(&host);
    host.settings.fontNames = {"MS Gothic", "MS Gothic", "MS Gothic", "MS Gothic"};
    host.settings.fontSmoothing = 1;
    host.settings.softwareRenderer = true;
    engine::SetupGameFonts();
    for (const std::string& line : kLines) text += line + "\n";
    message.originX = 16, message.originY = 304;
  }
};

Fixture& Bench() {
  static Fixture fixture;
  return fixture;
}

void BM_MessageRenderer(benchmark::State& state) {
  Fixture& f = Bench();
  f.message.source = f.text;
  f.message.instant = true;
  engine::DrawMessageText(f.message, 0, 0.0, 1.0, 1.0);
  for (auto _ : state) {
    // The frame's typing step, then the whole shown text walked and drawn.
    engine::AdvanceMessageTyping(f.message);
    engine::DrawMessageText(f.message, 1, 0.0, 1.0, 1.0);
    benchmark::DoNotOptimize(screen.data());
  }
}

void BM_PlainLines(benchmark::State& state) {
  Fixture& f = Bench();
  f.message.source = f.text;
  f.message.instant = true;
  engine::DrawMessageText(f.message, 0, 0.0, 1.0, 1.0);
  // The renderer's own font for the message size, and its line tops.
  const int font = engine::GetCachedFont(0, f.message.fontSize, 5, 0, 2);
  for (auto _ : state) {
    for (std::size_t k = 0; k < kLines.size(); ++k)
      ZeDod::DrawStringWithFont(16, 304 + f.message.lineTops[k], kLines[k].c_str(), 0xFFFFFF, font, 0);
    benchmark::DoNotOptimize(screen.data());
  }
}

BENCHMARK(BM_MessageRenderer);
BENCHMARK(BM_PlainLines);

}  // namespace
