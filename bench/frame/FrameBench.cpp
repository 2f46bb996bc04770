// A whole frame of the player on each back end, the library started as the player starts it
// (a 640 x 480 window, 32-bit screen): a map of three 20 x 15 tile layers blitted from one
// tile sheet, then N pictures of a 64 x 32 image moving over it (every third half
// transparent), the picture step and the present. Run under xvfb-run; the frame time is
// printed beside the 60 fps budget (16.7 ms) for 0, 100 and 1000 pictures on Direct3D 11
// and on the software path. Where there is no OpenGL 3.3 the Direct3D 11 rows are skipped.
// Beside them the software present alone (the screen shown in the window, nothing drawn)
// against a plain SDL program showing a 640 x 480 frame through a streaming texture of SDL's
// software renderer (goal: at most 1.5x). Both run in this process after the library has
// asked SDL for plain X images behind window surfaces (SDL's own default on X11 puts an
// OpenGL renderer behind them, about ten times the cost of either present under Mesa's
// software GL), so the two presents go the same way to the X server.
// Last, a frame with two picture ovals of 999999 x 2 at zoom 10000 % (outlined and filled),
// their centres some 50 million pixels right of the screen, on the software path, Direct3D 11
// and Direct3D 9: the frame rate is printed beside the 60 fps the game runs at (goal: 58 or
// more on each). And the map frame with one huge shape picture (triangles a million and a
// hundred million pixels across, a diagonal line of a million one and five pixels thick,
// circles of radius 50 million centred far above and below, gradients a million columns
// long) against the same frame without it, on the three back ends (goal: at most 1.2 times
// its cost, 58 fps or more); the same for pictures past a float's or the software triangles'
// reach (an image on corners far left of the screen, 5 px lines 10 and 100 million pixels
// long, a mirrored gradient, a triangle one pixel tall and a million wide);
// and the same for circles whose centres lie off the screen's corner, 45 and 30 degrees from
// its rows, of radius 500,000, 5 million and 50 million; and for images zoomed to 32,000 (a size
// the software path always drew), 33,280 and 66,000 pixels a side from past 16,000 pixels off
// the screen (mirrored and turned too) and text at zoom 5200 % and 20000 % (turned too), their
// shown glyph far from its origin: the game runs at 60 frames a second, and the rate it shows
// with them, min(60, their frame rate), is to be at least 0.9 times the rate without them; their
// unpaced cost over the frame without is printed beside it (each covers the whole screen, a
// screen of pixels more than the map frame's).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "app/PlayerTalk.h"
#include "engine/core/EngineGlobals.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"

namespace {

class FrameImageHost : public PlayerPictureHost {
 public:
  int image = -1;
  bool PictureFileExists(const std::string& name) override { return name == "frame.png"; }
  int LoadGraphFile(const std::string&) override { return image; }
};

// The player's talk host with white text colours (no System DB): the string pictures' fonts.
class FrameTalkHost : public LibraryTalkHost {
 public:
  int DatabaseDataCount(int type) override { return type == 12 ? 3 : 0; }
  int DatabaseNumber(int, int, int) override { return 255; }
};

constexpr int kTile = 32, kColumns = 20, kRows = 15, kLayers = 3;
constexpr int kLongMove = 1000000000;

// The library, started as the player starts it, on the asked back end; `ok` when it is there.
struct WholeFrame {
  PlayerScreenGraphics graphics;
  FrameImageHost host;
  FrameTalkHost talk;
  int tiles = -1;
  bool ok = false;
  explicit WholeFrame(bool direct3D11) : WholeFrame(direct3D11 ? 2 : 0) {}
  // On the graphics interface `api` (0 the software path, 1 Direct3D 9, 2 Direct3D 11).
  explicit WholeFrame(int api) {
    using namespace ZeDod;
    if (!ZdHasDisplay()) return;
    zd_test::JoinLibraryWindowed("/tmp/zd-frame-bench-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
    if (api == 0) {
      SetUseHardwareRendering(0);
      SetDirect3D11Allowed(0);
    }
    if (api == 1) SelectDirect3D9NoEx();
    SetScreenSizeAndDepth(640, 480, 32, 0);
    if (LibraryStartUp() != 0) return;
    if (GetGraphicsApi() != api) return;
    host.image = CreateBlankGraph(64, 32);
    tiles = CreateBlankGraph(8 * kTile, 8 * kTile);
    engine::SetScreenGraphics(&graphics);
    engine::SetPictureHost(&host);
    engine::SetTalkHost(&talk);
    // The game's screen as the start-up sets it (the text renderer culls glyphs against it).
    engine::StartUpState().ScreenWidth = 640;
    engine::StartUpState().ScreenHeight = 480;
    engine::StartUpState().ScreenScale = 1;
    engine::InstallPictureMoves();
    talk.Refresh();
    engine::SetupGameFonts();
    // A blank graph holds no image yet: filled with an opaque colour, every picture and tile
    // writes its pixels as a loaded image's would, on both back ends.
    ok = host.image != -1 && tiles != -1 && FillGraph(host.image, 200, 120, 60, 255) == 0 &&
         FillGraph(tiles, 40, 90, 30, 255) == 0;
  }
  ~WholeFrame() {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::ThePictureStepHooks() = {};
    engine::SetTalkHost(nullptr);
    engine::SetPictureHost(nullptr);
    engine::SetScreenGraphics(nullptr);
    ZeDod::LibraryShutDown();
    ZeDod::ResetLibraryParts();
  }
  void ShowPictures(int count) {
    for (int i = 0; i < count; ++i) {
      engine::PictureShowArgs a;
      a.x = (i * 53) % 600, a.y = (i * 29) % 440;
      a.opacity = i % 3 == 0 ? 128 : 255;
      engine::ShowPictureRange(i + 1, i + 1, "frame.png", a);
    }
    for (engine::Picture& p : engine::ThePictureList().pictures)
      engine::MovePicture(p, (p.id * 71) % 600, (p.id * 37) % 440, engine::kPictureKeep, -1, -1, kLongMove, 100, 100,
                          0, 0x1000000, 0, 0);
  }
  // One frame of the map and its pictures (only the map without them), presented.
  void Frame(bool pictures = true) {
    using namespace ZeDod;
    SetDrawTarget(BackScreenHandle);
    ClearDrawTarget();
    SetBlendModeState(0, 255);
    for (int layer = 0; layer < kLayers; ++layer)
      for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
          const int chip = (row * 7 + column * 3 + layer * 11) % 64;
          BlitGraphRect(column * kTile, row * kTile, chip % 8 * kTile, chip / 8 * kTile, kTile, kTile, tiles,
                        layer > 0 ? 1 : 0);
        }
    engine::UpdatePictures();
    if (pictures) engine::DrawPictureBand(0);
    PresentScreen();
  }
};

void RunFrames(benchmark::State& state, bool direct3D11) {
  WholeFrame frame(direct3D11);
  if (!frame.ok) {
    state.SkipWithError(direct3D11 ? "no Direct3D 11 device here (run under xvfb-run)"
                                   : "no display (run under xvfb-run)");
    return;
  }
  const int pictures = static_cast<int>(state.range(0));
  frame.ShowPictures(pictures);
  for (int i = 0; i < 5; ++i) frame.Frame();  // first uploads and programs out of the way
  for (auto _ : state) frame.Frame();
  state.counters["budget_ms"] = 16.7;
  // The draw calls the back end sent for the last frame: the batch should hold many pictures.
  state.counters["draws"] = ZeDod::GetGraphicsState().LastFrameDrawCalls;
}

void BM_FrameDirect3D11(benchmark::State& state) { RunFrames(state, true); }
void BM_FrameSoftware(benchmark::State& state) { RunFrames(state, false); }

// Two oval pictures in size mode, 999999 x 2 divisions at zoom 10000 %, top-left at (0, 40)
// and (0, 240): each is 99,999,900 pixels wide, its centre 49,999,950 pixels right of the
// screen's left edge; the first outlined, the second filled.
void BM_FarOvalPictures(benchmark::State& state) {
  const int api = static_cast<int>(state.range(0));
  WholeFrame frame(api);
  if (!frame.ok) {
    state.SkipWithError("no such back end here (run under xvfb-run)");
    return;
  }
  for (int id : {1, 2}) {
    engine::PictureShowArgs a;
    a.kind = 4;
    a.divisionsX = 999999;
    a.divisionsY = 2;
    a.zoomX = a.zoomY = 10000;
    a.x = 0, a.y = id == 1 ? 40 : 240;
    engine::ShowPictureRange(id, id, id == 1 ? "<CIRCLE>FRAME" : "<CIRCLE>", a);
  }
  auto draw = [] {
    using namespace ZeDod;
    SetDrawTarget(BackScreenHandle);
    ClearDrawTarget();
    SetBlendModeState(0, 255);
    engine::UpdatePictures();
    engine::DrawPictureBand(0);
    PresentScreen();
  };
  for (int i = 0; i < 5; ++i) draw();
  for (auto _ : state) draw();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["goal_fps"] = 58;
}

// The shape pictures a game zooms, slides or animates far past the screen: each the one
// picture of the map frame above (picture 1, white, top-left anchored).
struct HugeShape {
  const char* name;
  const char* source;
  int width, height, x, y, zoom;
};
constexpr int kFar = 50000000;
const HugeShape kHugeShapes[] = {
    {"triangle 1M", "<TRI-UP>", 1000000, 1000000, 320 - 500000, 1000 - 1000000, 100},
    {"triangle 100M", "<TRI-UP>", 100000000, 100000000, 320 - kFar, 1000 - 2 * kFar, 100},
    {"line 1M", "<LINE>", 999999, 999999, -499999, -499999, 100},
    {"line-5 1M", "<LINE-5>", 999999, 999999, -499999, -499999, 100},
    {"circle 50M below", "<CIRCLE>", 2 * kFar, 2 * kFar, 320 - kFar, 240, 100},
    {"circle 50M below, outline", "<CIRCLE>FRAME", 2 * kFar, 2 * kFar, 320 - kFar, 240, 100},
    {"circle 50M above", "<CIRCLE>", 2 * kFar, 2 * kFar, 320 - kFar, 240 - 2 * kFar, 100},
    {"circle 50M above, outline", "<CIRCLE>FRAME", 2 * kFar, 2 * kFar, 320 - kFar, 240 - 2 * kFar, 100},
    {"gradient 999999 x 200", "<GRADX-999-000>", 999999, 200, 0, 100, 100},
    {"gradient 999999 x 2 at 10000 %", "<GRADX-999-000>", 999999, 2, 0, 100, 10000},
};

// A shape picture (size mode, top-left anchored) as picture 1.
void ShowSizedPicture(const char* source, int width, int height, int x, int y, int zoomX, int zoomY) {
  engine::PictureShowArgs a;
  a.kind = 4;
  a.divisionsX = width;
  a.divisionsY = height;
  a.x = x, a.y = y;
  a.zoomX = zoomX;
  a.zoomY = zoomY;
  engine::ShowPictureRange(1, 1, source, a);
}

// The map frame with picture 1 against the same frame without it, in alternate runs of frames:
// the time is a frame with it; "ratio_to_without" its cost over the frame without (goal: at
// most 1.2), "fps" its rate (goal: 58 or more). Paced (the zoomed pictures): "paced_rate_ratio"
// the rate the game shows with it at 60 frames a second, min(60, fps), over the rate without
// (goal: 0.9 or more), its cost ratio printed beside it.
void TimeWithAndWithout(benchmark::State& state, WholeFrame& frame, bool paced = false) {
  // A run of frames one way, then as many the other: a device still busy with the frames before
  // it slows the first frame of a run, which each run pays alike.
  constexpr int kRun = 4;
  const auto timed = [&](bool withShape) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRun; ++i) frame.Frame(withShape);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRun;
  };
  for (int i = 0; i < 4; ++i) timed(i % 2 == 0);
  double with = 0, without = 0;
  for (auto _ : state) {
    const double t = timed(true);
    with += t;
    without += timed(false);
    state.SetIterationTime(t);
  }
  state.counters["ratio_to_without"] = without > 0 ? with / without : 0;
  const double rate = with > 0 ? static_cast<double>(state.iterations()) / with : 0;
  state.counters["fps"] = rate;
  if (!paced) {
    state.counters["goal_ratio"] = 1.2;
    state.counters["goal_fps"] = 58;
    return;
  }
  const double rateWithout = without > 0 ? static_cast<double>(state.iterations()) / without : 0;
  const double shown = std::min(rate, 60.0), shownWithout = std::min(rateWithout, 60.0);
  state.counters["paced_rate_ratio"] = shownWithout > 0 ? shown / shownWithout : 0;
  state.counters["goal_paced_rate_ratio"] = 0.9;
}

// Pictures placed or sized past what a float or the software triangles' fixed point holds: the
// frame's image on four corners, the left ones 9000 and 100000 pixels left of the screen, 5 px
// diagonal lines 10 and 100 million pixels long through it, a mirrored gradient and a triangle a
// pixel tall and a million wide (each picture 1 of the map frame).
struct FarPicture {
  const char* name;
  void (*show)();
  bool paced = false;
};
template <int Left>
void ShowOnFarCorners() {
  const int corners[8] = {Left, 50, 600, 50, Left, 400, 600, 400};
  engine::ShowPictureRangeFourCorner(1, 1, "frame.png", engine::PictureShowArgs{}, corners);
}
template <int Length>
void ShowLongLine() {
  ShowSizedPicture("<LINE-5>", Length - 1, Length - 1, 1 - Length / 2, 1 - Length / 2, 100, 100);
}
// The frame's 64 x 32 image zoomed to `Side` pixels a side (negative: mirrored), its anchor
// point `Offset` pixels up and left of the screen's corner (anchor 1, its centre, when turned
// by `Angle` tenths of a degree).
template <int Side, int Offset, int Angle = 0>
void ShowZoomedImage() {
  engine::PictureShowArgs a;
  a.x = -Offset, a.y = -Offset;
  a.zoomX = Side * 100 / 64;
  a.zoomY = Side * 100 / 32;
  a.angle = Angle;
  a.anchor = Angle != 0 ? 1 : 0;
  engine::ShowPictureRange(1, 1, "frame.png", a);
}
// A line of text zoomed by `Zoom` per cent, its last glyph on the screen, `Offset` pixels right
// of its origin (turned by `Angle` tenths of a degree about it).
template <int Zoom, int Offset, int Angle = 0>
void ShowZoomedText() {
  engine::PictureShowArgs a;
  a.x = -Offset, a.y = -Offset / 20;
  a.zoomX = a.zoomY = Zoom;
  a.angle = Angle;
  engine::ShowTextPictureRange(1, 1, "Start Game Start Game Start Game", a);
}

const FarPicture kFarPictures[] = {
    {"four corners from -9000", ShowOnFarCorners<-9000>},
    {"four corners from -100000", ShowOnFarCorners<-100000>},
    {"line-5 10M", ShowLongLine<10000000>},
    {"line-5 100M", ShowLongLine<100000000>},
    {"gradient mirrored", [] { ShowSizedPicture("<GRADX-999-000>", 300, 200, 400, 100, -100, 100); }},
    {"triangle 1M x 1", [] { ShowSizedPicture("<TRI-UP>", 1000000, 1, 320 - 500000, 240, 100, 100); }},
    {"image 32000 from -16480", ShowZoomedImage<32000, 16480>, true},
    {"image 33280 from -16320", ShowZoomedImage<33280, 16320>, true},
    {"image 66000 from -16180", ShowZoomedImage<66000, 16180>, true},
    {"image 66000 mirrored", ShowZoomedImage<-66000, -18470>, true},
    {"image 66000 turned 60 degrees", ShowZoomedImage<66000, 17000, 600>, true},
    {"text 5200 %", ShowZoomedText<5200, 16400>, true},
    {"text 20000 %", ShowZoomedText<20000, 20500>, true},
    {"text 5200 % turned 30 degrees", ShowZoomedText<5200, 14000, 300>, true},
};

void BM_FarPictures(benchmark::State& state) {
  const int api = static_cast<int>(state.range(0));
  const FarPicture& picture = kFarPictures[state.range(1)];
  state.SetLabel(picture.name);
  WholeFrame frame(api);
  if (!frame.ok) {
    state.SkipWithError("no such back end here (run under xvfb-run)");
    return;
  }
  picture.show();
  TimeWithAndWithout(state, frame, picture.paced);
}

// The map frame with one huge shape picture against the same frame without it, on one back end.
void TimeShapePicture(benchmark::State& state, const HugeShape& shape) {
  const int api = static_cast<int>(state.range(0));
  state.SetLabel(shape.name);
  WholeFrame frame(api);
  if (!frame.ok) {
    state.SkipWithError("no such back end here (run under xvfb-run)");
    return;
  }
  ShowSizedPicture(shape.source, shape.width, shape.height, shape.x, shape.y, shape.zoom, shape.zoom);
  TimeWithAndWithout(state, frame);
}

void BM_HugeShapePictures(benchmark::State& state) { TimeShapePicture(state, kHugeShapes[state.range(1)]); }

// Circles whose centres lie off the screen's upper left corner, 45 and 30 degrees from its rows,
// the arc through the screen's centre (at 30 degrees and radius 50M the centre lies 43.3M to the
// left and 25M up), filled and outlined.
// A circle of `radius` whose centre lies dx left of and dy above the screen's centre; the radius
// of 49,999,950 is a 999999 circle at 10000 %.
constexpr HugeShape CornerCircle(const char* name, const char* source, int radius, int dx, int dy) {
  const bool zoomed = radius == 49999950;
  const int size = zoomed ? 999999 : 2 * radius;
  return {name, source, size, size, 320 - dx - radius, 240 - dy - radius, zoomed ? 10000 : 100};
}
const HugeShape kCornerCircles[] = {
    CornerCircle("circle 500k at 45 degrees", "<CIRCLE>", 500000, 353553, 353553),
    CornerCircle("circle 500k at 45 degrees, outline", "<CIRCLE>FRAME", 500000, 353553, 353553),
    CornerCircle("circle 5M at 45 degrees", "<CIRCLE>", 5000000, 3535534, 3535534),
    CornerCircle("circle 5M at 45 degrees, outline", "<CIRCLE>FRAME", 5000000, 3535534, 3535534),
    CornerCircle("circle 50M at 45 degrees", "<CIRCLE>", 49999950, 35355304, 35355304),
    CornerCircle("circle 50M at 45 degrees, outline", "<CIRCLE>FRAME", 49999950, 35355304, 35355304),
    CornerCircle("circle 500k at 30 degrees", "<CIRCLE>", 500000, 433013, 250000),
    CornerCircle("circle 500k at 30 degrees, outline", "<CIRCLE>FRAME", 500000, 433013, 250000),
    CornerCircle("circle 5M at 30 degrees", "<CIRCLE>", 5000000, 4330127, 2500000),
    CornerCircle("circle 5M at 30 degrees, outline", "<CIRCLE>FRAME", 5000000, 4330127, 2500000),
    CornerCircle("circle 50M at 30 degrees", "<CIRCLE>", 49999950, 43301227, 24999975),
    CornerCircle("circle 50M at 30 degrees, outline", "<CIRCLE>FRAME", 49999950, 43301227, 24999975),
};

void BM_CornerCirclePictures(benchmark::State& state) { TimeShapePicture(state, kCornerCircles[state.range(1)]); }

void BM_SoftwarePresent(benchmark::State& state) {
  WholeFrame frame(false);
  if (!frame.ok) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  for (int i = 0; i < 5; ++i) ZeDod::PresentScreen();
  for (auto _ : state) ZeDod::PresentScreen();
}

void BM_SdlStreamingPresent(benchmark::State& state) {
  if (!ZdHasDisplay() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("present", 0, 0, 640, 480, 0);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                                 SDL_TEXTUREACCESS_STREAMING, 640, 480)
                                             : nullptr;
  if (texture == nullptr) {
    state.SkipWithError("no SDL renderer");
  } else {
    std::vector<Uint32> pixels(640 * 480, 0x00406080);
    for (auto _ : state) {
      SDL_UpdateTexture(texture, nullptr, pixels.data(), 640 * 4);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
    }
  }
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
}

BENCHMARK(BM_SoftwarePresent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SdlStreamingPresent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameDirect3D11)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameSoftware)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: 0 the software path, 1 Direct3D 9, 2 Direct3D 11.
BENCHMARK(BM_FarOvalPictures)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arguments: the back end as above, the shape (its index in kHugeShapes).
BENCHMARK(BM_HugeShapePictures)
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, static_cast<int>(std::size(kHugeShapes)) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_FarPictures)
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, static_cast<int>(std::size(kFarPictures)) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
// Arguments: the back end as above, the circle (its index in kCornerCircles).
BENCHMARK(BM_CornerCirclePictures)
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(0, static_cast<int>(std::size(kCornerCircles)) - 1, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
