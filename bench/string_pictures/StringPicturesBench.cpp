// 200 string pictures of 20 characters with one colour code, drawn per frame through the
// band drawing (the picture renderer over the message text renderer, in the game font, on the
// library's software path in a real window; run under xvfb-run), beside the same 200 texts
// drawn with DrawStringWithFont in the renderer's own font at the same places (the draws
// only: no present). The ratio is the renderer's cost per text. Goal: within 2x of the plain
// drawing.
// No outside reference here: the figure is the picture renderer's own cost over the font
// module's line drawing, and no outside library lays out string pictures (their colour codes
// and layout); the font module's drawing is measured against FreeType with its own glyph cache
// in the font_draw benchmark, and the band's turned draws against plain turned copies in the
// pictures benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "app/PlayerTalk.h"
#include "engine/core/EngineGlobals.h"
#include "engine/event/TextCodes.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "platform/user32/User32.h"

namespace {

HWND gStringBenchWindow = nullptr;

constexpr int kCount = 200;
// "Score 00012345 HP 99" with "00012345 HP 99" in text colour 2: 20 characters.
const std::string kPlainText = "Score 00012345 HP 99";
std::string CodedText() { return "Score " + ::EncodeTextCode(2, 2) + "00012345 HP 99"; }

// Non-black pixels of the software screen: both loops must really draw their texts.
int InkedPixels() {
  const ZeDod::MEMIMG& screen = ZeDod::GetSoftwareScreens().Screen;
  int inked = 0;
  for (int y = 0; y < screen.Height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(screen.Pixels + static_cast<std::ptrdiff_t>(y) * screen.Base->Pitch);
    for (int x = 0; x < screen.Width; ++x) inked += (row[x] & 0xFFFFFF) != 0;
  }
  return inked;
}

int XOf(int i) { return (i * 53) % 440; }
int YOf(int i) { return (i * 29) % 450; }

// The player's talk host with the text colours the code names: 0 and 2 white (no System DB).
class BenchTalkHost : public LibraryTalkHost {
 public:
  int DatabaseDataCount(int type) override { return type == 12 ? 3 : 0; }
  int DatabaseNumber(int, int, int) override { return 255; }
};

struct StringBenchScreen {
  PlayerScreenGraphics graphics;
  PlayerPictureHost host;
  BenchTalkHost talk;
  bool ok = false;
  StringBenchScreen() {
    using namespace ZeDod;
    if (!ZdHasDisplay()) return;
    ZdIgnoreDisplayFocus(true);
    UseUtf8CharCode();
    // The fonts reach the software draw target through the library's connections.
    ConnectLibraryParts();
    EnsureWinApiTable();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"StringPicturesBench";
    RegisterClassExW(&wc);
    gStringBenchWindow = CreateWindowExW(0, u"StringPicturesBench", u"bench", WS_POPUP, 0, 0, 640, 480, nullptr,
                                         nullptr, nullptr, nullptr);
    ShowWindow(gStringBenchWindow, SW_SHOW);
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return gStringBenchWindow; };
    GetGraphicsModuleHost().IsLibraryInitialised = [] { return 0; };
    SetScreenSizeAndDepth(640, 480, 32, 0);
    GetGraphicsModuleHost().IsLibraryInitialised = GraphicsModuleHost{}.IsLibraryInitialised;
    if (StartGraphicsModule() != 0) return;
    engine::SetScreenGraphics(&graphics);
    engine::SetPictureHost(&host);
    engine::SetTalkHost(&talk);
    // The game's screen as the start-up sets it (the renderer culls glyphs against it), and
    // the per-frame step that types the texts.
    engine::StartUpState().ScreenWidth = 640;
    engine::StartUpState().ScreenHeight = 480;
    engine::StartUpState().ScreenScale = 1;
    engine::InstallPictureMoves();
    talk.Refresh();
    engine::SetupGameFonts();
    ok = true;
  }
  ~StringBenchScreen() {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::ThePictureStepHooks() = {};
    engine::SetTalkHost(nullptr);
    engine::SetPictureHost(nullptr);
    engine::SetScreenGraphics(nullptr);
    ZeDod::EndGraphicsModule();
    if (gStringBenchWindow) DestroyWindow(gStringBenchWindow);
    ZeDod::ResetLibraryParts();
  }
};

void BM_StringPictureBand(benchmark::State& state) {
  StringBenchScreen screen;
  if (!screen.ok) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  const std::string text = CodedText();
  for (int i = 0; i < kCount; ++i) {
    engine::PictureShowArgs a;
    a.x = XOf(i), a.y = YOf(i);
    engine::ShowTextPictureRange(i, i, text, a);
  }
  // Typed out before the frames are timed (a game that set no text speed types 8 units a frame).
  for (int frame = 0; frame < 4; ++frame) engine::UpdatePictures();
  ZeDod::ClearDrawTarget();
  engine::DrawPictureBand(0);
  if (InkedPixels() == 0) {
    state.SkipWithError("the string pictures drew nothing");
    return;
  }
  for (auto _ : state) {
    engine::DrawPictureBand(0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PlainStrings(benchmark::State& state) {
  StringBenchScreen screen;
  if (!screen.ok) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  // The renderer's font for the message size.
  const int font = engine::GetCachedFont(0, engine::TheScreenState().messageFontSize, engine::GetGameFontThickness(),
                                         0, 2);
  ZeDod::ClearDrawTarget();
  ZeDod::DrawStringWithFont(XOf(0), YOf(0), kPlainText.c_str(), 0xFFFFFF, font, 0);
  if (InkedPixels() == 0) {
    state.SkipWithError("the plain strings drew nothing");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i)
      ZeDod::DrawStringWithFont(XOf(i), YOf(i), kPlainText.c_str(), 0xFFFFFF, font, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_StringPictureBand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainStrings)->Unit(benchmark::kMillisecond);

}  // namespace
