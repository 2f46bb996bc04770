// Graphs loaded and drawn by the front end on a Direct3D 9 start, read back from the real
// window: a PNG, a 16-bit BMP and DXT1 / DXT5 DDS files show exactly what the same calls show on
// Direct3D 11 and within 2 of the software path; a hundred graphs of one texture go out in one
// draw; flat shading takes a quad's colour from its first vertices only; and the blend modes
// show as on Direct3D 11 and nearly as on the software path.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace d3d9_blit_window {

using namespace ZeDod;

using d3d9_window_start::FixtureColour;
using d3d9_window_start::FixturePng;
using d3d9_window_start::Name;
using d3d9_window_start::Path;
using d3d9_window_start::ShowFrame;
using d3d9_window_start::ShownWhen;
using d3d9_window_start::StartedLibrary;

using Bytes = std::vector<std::uint8_t>;
void Put16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32(Bytes& b, std::uint32_t v) {
  b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

// A bottom-up 16-bit BMP (X1R5G5B5) of 40 x 30 whose pixel (x, y) is red x, green y, blue x ^ y
// in five bits each.
Bytes Bmp16() {
  const int w = 40, h = 30, pitch = w * 2;
  Bytes b{'B', 'M'};
  Put32(b, static_cast<std::uint32_t>(54 + pitch * h));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, w);
  Put32(b, h);
  Put16(b, 1);
  Put16(b, 16);
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  for (int row = h - 1; row >= 0; --row)
    for (int x = 0; x < w; ++x) Put16(b, static_cast<std::uint32_t>((x & 31) << 10 | (row & 31) << 5 | ((x ^ row) & 31)));
  return b;
}

// A 32 x 32 DDS of DXT1 or DXT5 blocks, each block its own pair of colours (and alpha ramp).
Bytes Dds(bool dxt5) {
  Bytes b{'D', 'D', 'S', ' '};
  Bytes header(124, 0);
  const auto at = [&](std::size_t offset, std::uint32_t v) { std::memcpy(header.data() + offset, &v, 4); };
  at(0, 124);                                // header size
  at(4, 0x1007);                             // caps, height, width, pixel format given
  at(8, 32);                                 // height
  at(12, 32);                                // width
  at(72, 32);                                // pixel format size
  at(76, 0x4);                               // a four-character code
  at(80, dxt5 ? 0x35545844u : 0x31545844u);  // "DXT5" / "DXT1"
  at(104, 0x1000);                           // a texture
  b.insert(b.end(), header.begin(), header.end());
  for (int block = 0; block < 64; ++block) {
    if (dxt5) {
      b.insert(b.end(), {255, 255, 0, 0, 0, 0, 0, 0});  // alpha 255 throughout
    }
    Put16(b, static_cast<std::uint32_t>(0xF800 | block << 5));
    Put16(b, static_cast<std::uint32_t>(block * 997 & 0x07FF));
    Put32(b, static_cast<std::uint32_t>(0x1B1B1B1Bu * (block % 7 + 1)));
  }
  return b;
}

std::string WriteFile(const std::string& name, const Bytes& bytes) {
  return d3d9_window_start::WriteTestFile("d3d9-blit", name, bytes);
}

int StartLibraryInWindow(Path path) { return d3d9_window_start::StartLibraryInWindow(path, "d3d9-blit", 64, 128, 192); }

class D3D9BlitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

TEST_F(D3D9BlitWindow, LoadedGraphsShowAsOnDirect3D11AndNearlyAsOnTheSoftwarePath) {
  const std::string files[4] = {WriteFile("fixture.png", FixturePng()), WriteFile("sixteen.bmp", Bmp16()),
                                WriteFile("dxt1.dds", Dds(false)), WriteFile("dxt5.dds", Dds(true))};
  const int at[4][2] = {{10, 10}, {150, 10}, {10, 100}, {60, 100}};
  std::vector<zd_test::WindowPixels> shown;
  for (Path path : {Path::Direct3D9, Path::Direct3D11, Path::Software}) {
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path), 0) << Name(path);
    ASSERT_EQ(GetGraphicsApi(), path == Path::Direct3D9 ? 1 : path == Path::Direct3D11 ? 2 : 0);
    // The Direct3D 11 back end makes no texture of a DXT graph on this core: its DDS files are
    // compared with the software path only.
    const int loaded = path == Path::Direct3D11 ? 2 : 4;
    for (int i = 0; i < loaded; ++i) {
      const HandleValue graph = LoadGraphFileDefault(files[i].c_str());
      ASSERT_GT(graph, 0) << Name(path) << " " << files[i];
      EXPECT_EQ(BlitGraph(at[i][0], at[i][1], graph, 0), 0);
    }
    ShowFrame(path);
    shown.push_back(ShownWhen(10, 10, FixtureColour(0, 0)));
    if (path == Path::Direct3D9) zd_test::SaveShownPng(shown.back());
  }
  ASSERT_EQ(shown[0].width, 640);
  int unlikeD3D11 = 0, beyondSoftware = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 250; ++x) {
      if (y < 100) unlikeD3D11 += shown[0].At(x, y) != shown[1].At(x, y);
      for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>(shown[0].At(x, y) >> shift & 0xFF);
        const int b = static_cast<int>(shown[2].At(x, y) >> shift & 0xFF);
        // The software path widens 5-bit channels by a shift, the devices as normalised values
        // (14 gives 112 and 115, 3 gives 24 both ways): the 16-bit image is checked by hand below instead.
        const bool sixteenBit = x >= 150 && x < 190 && y >= 10 && y < 40;
        beyondSoftware += !sixteenBit && std::abs(a - b) > 2;
      }
    }
  EXPECT_EQ(unlikeD3D11, 0);
  EXPECT_EQ(beyondSoftware, 0);
  // The 16-bit image's 5-bit channels as normalised values, v x 255 / 31 within one step of 8
  // bits (GPUs round or truncate the widening).
  int unlikeSixteen = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const int want[3] = {x & 31, y & 31, (x ^ y) & 31};
      for (int c = 0; c < 3; ++c) {
        const int got = static_cast<int>(shown[0].At(150 + x, 10 + y) >> (16 - 8 * c) & 0xFF);
        unlikeSixteen += std::abs(got * 31 - want[c] * 255) > 31;
      }
    }
  EXPECT_EQ(unlikeSixteen, 0);
  // The fixture lands on whole pixels.
  EXPECT_EQ(shown[0].At(10, 10), FixtureColour(0, 0));
  EXPECT_EQ(shown[0].At(109, 69), FixtureColour(99, 59));
  for (const std::string& file : files) std::remove(file.c_str());
}

TEST_F(D3D9BlitWindow, AHundredGraphsOfOneTextureGoOutInOneDraw) {
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  const Bytes png = FixturePng();
  const HandleValue sheet = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(sheet, 0);
  std::vector<HandleValue> graphs;
  for (int i = 0; i < 100; ++i) graphs.push_back(CutGraph((i % 3) * 32, (i % 2) * 28, 32, 32, sheet));
  Graphics_Backend_VertexBatch_Flush(0);
  const int before = GetGraphicsState().FrameDrawCalls;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(BlitGraph((i % 10) * 40, (i / 10) * 40, graphs[i], 0), 0) << i;
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, before);
  Graphics_Backend_VertexBatch_Flush(0);
  EXPECT_EQ(GetGraphicsState().FrameDrawCalls, before + 1);
}

TEST_F(D3D9BlitWindow, FlatShadingTakesTheColourOfEachTrianglesFirstVertex) {
  StartedLibrary started;
  ASSERT_EQ(StartLibraryInWindow(Path::Direct3D9), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  Bytes white;
  for (int i = 0; i < 32 * 32; ++i) white.insert(white.end(), {255, 255, 255});
  const Bytes png = zd_test::EncodeRgbPng(32, 32, white);
  const HandleValue graph = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);
  // Stale red in every colour of the textured kind's buffer: a blit writes only vertices 0 and 3.
  Graphics_Backend_VertexBatch_Flush(0);
  const std::uint32_t red = 0xFFFF0000u;
  for (int i = 0; i < kD3D9VertexCapacity[1]; ++i) std::memcpy(D3D9VertexBatch.Buffers[1] + i * 28 + 16, &red, 4);
  SetBrightnessRGB(0, 255, 0);
  ASSERT_EQ(BlitGraph(200, 150, graph, 0), 0);
  ShowFrame(Path::Direct3D9);
  const zd_test::WindowPixels shown = ShownWhen(215, 165, 0x00FF00u);
  ASSERT_EQ(shown.width, 640);
  int notGreen = 0;
  for (int y = 150; y < 182; ++y)
    for (int x = 200; x < 232; ++x) notGreen += shown.At(x, y) != 0x00FF00u;
  EXPECT_EQ(notGreen, 0);
  zd_test::SaveShownPng(shown);
}

// Blend modes: a translucent and an opaque graph drawn by BlitGraph in every blend mode the device
// back ends share; Direct3D 9 shows what Direct3D 11 shows within 1, and the blend modes the
// software blitter has (0-4, 10, 11) within 2 of it (more for the subtracting mode).
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11, 12, 17, 20, 21};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];
constexpr int kParam = 192;
constexpr std::uint32_t kClear = 0x4080C0;

// Where mode number i of graph g (0 translucent, 1 opaque) is drawn: eight to a row, 40 pixels
// apart, the opaque graph's rows below the translucent one's.
int ModeX(int i) { return 10 + 40 * (i % 8); }
int ModeY(int i, int g = 0) { return 10 + 40 * (i / 8) + 100 * g; }

// A 32 x 32 RGBA PNG whose every channel varies: alpha from 3 to 251, or 255 throughout.
std::vector<std::uint8_t> GraphPng(bool opaque) {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      rgba.insert(rgba.end(), {std::uint8_t(x * 8), std::uint8_t(y * 8), std::uint8_t(200 - x * 4),
                               std::uint8_t(opaque ? 255 : (x + y) * 4 + 3)});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 32;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 32 * 4, nullptr);
  std::vector<std::uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 32 * 4, nullptr);
  png.resize(size);
  return png;
}

int Channel(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The largest channel difference of two windows inside the square of mode i and graph g.
int LargestDifference(const zd_test::WindowPixels& a, const zd_test::WindowPixels& b, int i, int g,
                      std::string* where) {
  int largest = 0;
  for (int y = ModeY(i, g); y < ModeY(i, g) + 32; ++y)
    for (int x = ModeX(i); x < ModeX(i) + 32; ++x)
      for (int shift : {0, 8, 16}) {
        const int d = std::abs(Channel(a.At(x, y), shift) - Channel(b.At(x, y), shift));
        if (d > largest) {
          largest = d;
          *where = std::to_string(x) + "," + std::to_string(y) + " shift " + std::to_string(shift);
        }
      }
  return largest;
}

TEST_F(D3D9BlitWindow, BlendModesShowAsOnDirect3D11AndNearlyAsOnTheSoftwarePath) {
  const std::vector<std::uint8_t> png[2] = {GraphPng(false), GraphPng(true)};
  std::vector<zd_test::WindowPixels> shown;
  for (Path path : {Path::Direct3D9, Path::Direct3D11, Path::Software}) {
    StartedLibrary started;
    ASSERT_EQ(StartLibraryInWindow(path), 0) << Name(path);
    ASSERT_EQ(GetGraphicsApi(), path == Path::Direct3D9 ? 1 : path == Path::Direct3D11 ? 2 : 0);
    for (int g = 0; g < 2; ++g) {
      const HandleValue graph = LoadGraphFromMemoryImage(png[g].data(), static_cast<int>(png[g].size()));
      ASSERT_GT(graph, 0) << Name(path);
      for (int i = 0; i < kModeCount; ++i) {
        // The software blitter has no premultiplied or x4 modes: it is compared on the others only.
        if (path == Path::Software && kModes[i] > 11) continue;
        SetBlendModeState(kModes[i], kParam);
        EXPECT_EQ(BlitGraph(ModeX(i), ModeY(i, g), graph, 1), 0) << Name(path) << " mode " << kModes[i];
      }
      SetBlendModeState(0, 255);
    }
    ShowFrame(path);
    shown.push_back(ShownWhen(630, 470, kClear));
    ASSERT_EQ(shown.back().width, 640) << Name(path);
    if (path == Path::Direct3D9) zd_test::SaveShownPng(shown.back());
  }
  for (int g = 0; g < 2; ++g)
    for (int i = 0; i < kModeCount; ++i) {
      SCOPED_TRACE(std::string(g == 0 ? "translucent" : "opaque") + " graph, mode " + std::to_string(kModes[i]));
      std::string where;
      EXPECT_LE(LargestDifference(shown[0], shown[1], i, g, &where), 1) << "against Direct3D 11 at " << where;
      // The draw changed the square: the mode really reached the device.
      EXPECT_NE(shown[0].At(ModeX(i) + 28, ModeY(i, g) + 28), kClear);
      if (kModes[i] > 11) continue;
      // The software multiply darkens a translucent texel by its alpha where the devices' (zero,
      // source colour) blend ignores it: the multiply is compared on the opaque graph.
      if (kModes[i] == 4 && g == 0) continue;
      // The subtracting mode over a translucent texel: the software path takes away
      // S x A x p / 65536, truncated, and its packed subtract then drops the lowest bit of that
      // from green and red and sets their lowest bit, which lands up to 3.6 above the exact
      // value (green 144 of alpha 199 at parameter 192 over 128: exact 43.4, software 47). So
      // even a device that rounded the exact value would be 4 apart there; the devices' blend
      // (source alpha, one, reverse subtract) has no way to follow those integer steps. llvmpipe
      // also takes the source alpha at 8 bits first (alpha 103 at 192 is 77.55, taken as 78:
      // red 192 over 64 shows 5 where the exact value is 5.6, the software path 9). So 4 there.
      const int tolerance = kModes[i] == 3 ? (g == 0 ? 4 : 3) : 2;
      EXPECT_LE(LargestDifference(shown[0], shown[2], i, g, &where), tolerance) << "against the software path at " << where;
    }
}

}  // namespace d3d9_blit_window
