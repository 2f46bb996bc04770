// Draw targets, clears, clipping, read-back and the present of Direct3D 9 through the front
// end, read back from the real window: the same calls on a Direct3D 9, a Direct3D 11 and a
// software start (a clear, a PNG blitted into the back screen and into a render-target graph,
// that graph blitted back, a blit cut by the clip rectangle, the present) show the same
// window on both devices and within 2 of the software path; the back screen saved as PNG on
// Direct3D 9 equals its window; the screen read by locking it and by copying it gives the same
// pixels, and so do a whole screen or graph read without the copy and a part of it read
// through the copy; window scale 2 shows each pixel as 2 x 2.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/ScreenShot.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace d3d9_target_window {

using namespace ZeDod;

using d3d9_window_start::FixtureColour;
using d3d9_window_start::Name;
using d3d9_window_start::Path;
using d3d9_window_start::ShownWhen;
using Started = d3d9_window_start::StartedLibrary;

std::string WriteFixture() {
  return d3d9_window_start::WriteTestFile("d3d9-target", "fixture.png", d3d9_window_start::FixturePng());
}

int StartOn(Path path) { return d3d9_window_start::StartLibraryInWindow(path, "d3d9-target", 64, 128, 192); }

// The fixture loaded on a Direct3D 9 start, the back screen the draw target.
void StartDirect3D9WithFixture(const std::string& fixture, HandleValue* graph) {
  ASSERT_EQ(StartOn(Path::Direct3D9), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  *graph = LoadGraphFileDefault(fixture.c_str());
  ASSERT_GT(*graph, 0);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
}

// The scene of every start: the clear, the fixture into the back screen, into a render-target
// graph and from it, and a blit cut by the clip rectangle.
void DrawScene(int fixture) {
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  EXPECT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(BlitGraph(10, 10, fixture, 0), 0);
  const HandleValue target = CreateRenderTargetGraph(100, 60, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  EXPECT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(BlitGraph(0, 0, fixture, 0), 0);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  EXPECT_EQ(BlitGraph(150, 10, target, 0), 0);
  SetDrawClipRect(30, 100, 80, 130);
  EXPECT_EQ(BlitGraph(10, 90, fixture, 0), 0);
  SetDrawClipRect(0, 0, 640, 480);
}

// The colours of a rectangle of the screen (-1) or of a graph, read through a lock of it;
// none when the lock fails.
std::vector<std::uint32_t> LockedPixels(const RECT& rect, int from) {
  BaseImage image{};
  std::vector<std::uint32_t> pixels;
  if (LockDrawTargetPixels(&rect, &image, from, -1, -1) != 0) return pixels;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x)
      pixels.push_back(ReadBackPixelColour(&image.Format, image.Data + y * image.Pitch + x * image.Format.PixelBytes));
  UnlockDrawTargetPixels();
  return pixels;
}

// Decodes a PNG file into 0x00RRGGBB pixels.
std::vector<std::uint32_t> ReadPng(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint32_t> out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return out;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    out.push_back(static_cast<std::uint32_t>(rgb[i]) << 16 | static_cast<std::uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
  return out;
}

// The draw screen's pixel through the front end's switch.
std::uint32_t Pixel(int x, int y) { return static_cast<std::uint32_t>(Graphics_Backend_GetPixel(x, y)); }

class D3D9DrawTargetWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

TEST_F(D3D9DrawTargetWindow, SceneShowsAsOnDirect3D11AndNearlyAsOnTheSoftwarePath) {
  const std::string fixture = WriteFixture();
  std::vector<zd_test::WindowPixels> shown;
  for (Path path : {Path::Direct3D9, Path::Direct3D11, Path::Software}) {
    Started started;
    ASSERT_EQ(StartOn(path), 0) << Name(path);
    ASSERT_EQ(GetGraphicsApi(), path == Path::Direct3D9 ? 1 : path == Path::Direct3D11 ? 2 : 0);
    const HandleValue graph = LoadGraphFileDefault(fixture.c_str());
    ASSERT_GT(graph, 0) << Name(path);
    DrawScene(graph);
    EXPECT_EQ(PresentScreen(), 0) << Name(path);
    shown.push_back(ShownWhen(150, 10, FixtureColour(0, 0)));
    if (path == Path::Direct3D9) {
      zd_test::SaveShownPng(shown.back());
      // The back screen saved as PNG as the screenshot key saves it (copied into a render-target
      // graph, which the PNG saver writes) is what the window shows.
      const std::string saved = "/tmp/zd-d3d9-target-" + std::to_string(::getpid()) + "-saved.png";
      const HandleValue copy = CreateRenderTargetGraph(640, 480, 0);
      ASSERT_GT(copy, 0);
      ASSERT_EQ(CopyDrawScreenToGraph(640, 480, copy), 0);
      ASSERT_EQ(SaveScreenAsPngFile(copy, 640, 480, saved.c_str()), 0);
      int width = 0, height = 0;
      const std::vector<std::uint32_t> png = ReadPng(saved, &width, &height);
      ASSERT_EQ(width, 640);
      ASSERT_EQ(height, 480);
      ASSERT_EQ(shown.back().width, 640);
      int unlike = 0;
      for (int i = 0; i < 640 * 480; ++i) unlike += png[static_cast<std::size_t>(i)] != shown.back().pixels[static_cast<std::size_t>(i)];
      EXPECT_EQ(unlike, 0);
      std::remove(saved.c_str());
    }
  }
  ASSERT_EQ(shown[0].width, 640);
  ASSERT_EQ(shown[1].width, 640);
  ASSERT_EQ(shown[2].width, 640);
  // What the scene shows: the fixture twice, the clear colour around, and the cut blit only
  // inside the clip rectangle.
  EXPECT_EQ(shown[0].At(10 + 37, 10 + 21), FixtureColour(37, 21));
  EXPECT_EQ(shown[0].At(150 + 99, 10 + 59), FixtureColour(99, 59));
  EXPECT_EQ(shown[0].At(400, 300), 0x4080C0u);
  EXPECT_EQ(shown[0].At(30, 100), FixtureColour(20, 10));
  EXPECT_EQ(shown[0].At(29, 100), 0x4080C0u);
  EXPECT_EQ(shown[0].At(80, 129), 0x4080C0u);
  EXPECT_EQ(shown[0].At(79, 129), FixtureColour(69, 39));
  int unlikeD3D11 = 0, beyondSoftware = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      unlikeD3D11 += shown[0].At(x, y) != shown[1].At(x, y);
      for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>(shown[0].At(x, y) >> shift & 0xFF);
        const int b = static_cast<int>(shown[2].At(x, y) >> shift & 0xFF);
        if (std::abs(a - b) > 2) {
          ++beyondSoftware;
          break;
        }
      }
    }
  EXPECT_EQ(unlikeD3D11, 0);
  EXPECT_EQ(beyondSoftware, 0);
  std::remove(fixture.c_str());
}

TEST_F(D3D9DrawTargetWindow, ClearCoversTheScreenWhateverTheClipAndLockRoutesAgree) {
  const std::string fixture = WriteFixture();
  Started started;
  HandleValue graph = -1;
  ASSERT_NO_FATAL_FAILURE(StartDirect3D9WithFixture(fixture, &graph));
  BlitGraph(0, 0, graph, 0);
  // A clear under a small clip rectangle still clears the whole screen; drawing after it keeps
  // to the clip rectangle.
  SetDrawClipRect(200, 200, 220, 220);
  ClearDrawTarget();
  BlitGraph(190, 190, graph, 0);
  EXPECT_EQ(Pixel(5, 5), 0xFF4080C0u);
  EXPECT_EQ(Pixel(199, 199), 0xFF4080C0u);
  EXPECT_EQ(Pixel(200, 200), 0xFF000000u | FixtureColour(10, 10));
  EXPECT_EQ(Pixel(220, 220), 0xFF4080C0u);
  SetDrawClipRect(0, 0, 640, 480);
  // The screen read by a direct lock and through a copy: the same rows.
  std::vector<std::vector<std::uint32_t>> rows;
  for (int direct : {1, 0}) {
    D3D9Device.UseBackBufferLock = direct;
    rows.push_back(LockedPixels(RECT{180, 180, 240, 230}, -1));
    ASSERT_FALSE(rows.back().empty()) << direct;
  }
  ASSERT_EQ(rows[0].size(), 60u * 50u);
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(rows[0][static_cast<std::size_t>(20 * 60 + 20)], 0xFF000000u | FixtureColour(10, 10));
  std::remove(fixture.c_str());
}

// A lock of the whole screen or of a whole render-target graph reads the surface into system
// memory without the copy a part of it takes: every route and a part read through the copy
// show the same pixels.
TEST_F(D3D9DrawTargetWindow, WholeScreenAndWholeGraphReadTheSameByEveryRoute) {
  const std::string fixture = WriteFixture();
  Started started;
  HandleValue graph = -1;
  ASSERT_NO_FATAL_FAILURE(StartDirect3D9WithFixture(fixture, &graph));
  ClearDrawTarget();
  BlitGraph(10, 10, graph, 0);
  const HandleValue target = CreateRenderTargetGraph(100, 60, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  ClearDrawTarget();
  BlitGraph(0, 0, graph, 0);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  // The part of a whole read that a rectangle covers.
  const auto part = [](const std::vector<std::uint32_t>& all, int width, const RECT& rect) {
    std::vector<std::uint32_t> pixels;
    for (LONG y = rect.top; y < rect.bottom; ++y)
      for (LONG x = rect.left; x < rect.right; ++x) pixels.push_back(all[static_cast<std::size_t>(y * width + x)]);
    return pixels;
  };
  const RECT screen{0, 0, 640, 480}, screenPart{5, 7, 131, 77};
  std::vector<std::vector<std::uint32_t>> wholes;
  for (int direct : {1, 0}) {
    D3D9Device.UseBackBufferLock = direct;
    wholes.push_back(LockedPixels(screen, -1));
    ASSERT_EQ(wholes.back().size(), 640u * 480u) << direct;
  }
  EXPECT_TRUE(wholes[0] == wholes[1]);
  EXPECT_EQ(wholes[1][5 * 640 + 5], 0xFF4080C0u);
  EXPECT_EQ(wholes[1][(10 + 3) * 640 + 10 + 7], 0xFF000000u | FixtureColour(7, 3));
  EXPECT_TRUE(LockedPixels(screenPart, -1) == part(wholes[1], 640, screenPart));
  const RECT all{0, 0, 100, 60}, graphPart{20, 10, 71, 43};
  const std::vector<std::uint32_t> graphWhole = LockedPixels(all, target);
  ASSERT_EQ(graphWhole.size(), 100u * 60u);
  EXPECT_EQ(graphWhole[3 * 100 + 7], 0xFF000000u | FixtureColour(7, 3));
  EXPECT_TRUE(LockedPixels(graphPart, target) == part(graphWhole, 100, graphPart));
  std::remove(fixture.c_str());
}

TEST_F(D3D9DrawTargetWindow, WindowScaleTwoShowsEachPixelTwoByTwo) {
  const std::string fixture = WriteFixture();
  Started started;
  ASSERT_EQ(StartOn(Path::Direct3D9), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  SetScreenScalingFilter(1);  // nearest-point scaling: each pixel shown as a 2 x 2 block
  SetWindowScaleFactors(2.0, 2.0);
  const HandleValue graph = LoadGraphFileDefault(fixture.c_str());
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ClearDrawTarget();
  BlitGraph(10, 10, graph, 0);
  PresentScreen();
  const zd_test::WindowPixels shown = ShownWhen(2 * 10, 2 * 10, FixtureColour(0, 0));
  ASSERT_EQ(shown.width, 1280);
  ASSERT_EQ(shown.height, 960);
  int unlike = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) unlike += shown.At(2 * (10 + x) + dx, 2 * (10 + y) + dy) != FixtureColour(x, y);
  EXPECT_EQ(unlike, 0);
  EXPECT_EQ(shown.At(1000, 900), 0x4080C0u);
  std::remove(fixture.c_str());
}

// A ShadowMap handle of the front end with its device objects made on Direct3D 9: the texture
// binding finds its texture through the handle and binds it to the sampler of its slot; once
// the handle is deleted, nothing is found for it.
TEST_F(D3D9DrawTargetWindow, AShadowMapHandleIsFoundByTheBindingThroughItsSlot) {
  Started started;
  ASSERT_EQ(StartOn(Path::Direct3D9), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  const HandleValue map = NewHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapHandleRecord* record = GetShadowMapRecord(map);
  ASSERT_NE(record, nullptr);
  record->Width = record->Height = 64;
  record->BitDepth = 32;
  record->FloatFlag = 1;
  D3D9ShadowMapRecord* part = D3D9ShadowMapPartOf(record);
  ASSERT_EQ(Graphics_D3D9_ShadowMap_Create(part), 0);
  ASSERT_NE(part->Texture, nullptr);
  const auto find = GetD3D9TextureBindingHooks().ShadowMapTexture;
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(find(map), static_cast<IDirect3DBaseTexture9*>(part->Texture));
  EXPECT_EQ(find(BackScreenHandle), nullptr);
  // Slot 1 of the shadow maps is sampler 9.
  ASSERT_EQ(SetShadowMapSlot(1, map), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
  EXPECT_EQ(D3D9DeviceState.BlendStageCache.Stages[9].Texture, static_cast<IDirect3DBaseTexture9*>(part->Texture));
  EXPECT_EQ(D3D9DeviceState.BlendStageCache.Stages[8].Texture, nullptr);
  ASSERT_EQ(ReleaseHandle(map, 0, 0), 0);
  EXPECT_EQ(find(map), nullptr);
  EXPECT_EQ(GetDraw3DState().Shaders.ShadowMapSlots[1], 0);
}

}  // namespace d3d9_target_window
