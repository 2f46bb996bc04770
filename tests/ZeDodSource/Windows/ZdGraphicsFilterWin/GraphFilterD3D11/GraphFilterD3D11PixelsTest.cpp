// Every filter kind with a software form, run with the built-in filter shaders on Direct3D 11,
// against the same filter run by the software forms on the same device graphs: equal within 2
// per channel. The scalers, which have no software form, against what their names promise.
#include <functional>
#include <random>

#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11/GraphFilterD3D11Fixture.h"
#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_d3d11_test;
using zd_filter_test::GraphOf;
using zd_filter_test::Pixels;
using zd_filter_test::RandomPixels;
using zd_filter_test::ReadGraph;

class GraphFilterD3D11Pixels : public FilterLibrarySuite {
 protected:
  static void SetUpTestSuite() {
    StartSuite("pixels", "");
    if (DeviceStarted()) joined_ = GetGraphFilterDevice();
  }
  void SetUp() override {
    FilterLibrarySuite::SetUp();
    if (Stopped()) return;
    GetGraphFilterDevice() = joined_;
  }
  void TearDown() override { GetGraphFilterDevice() = joined_; }

  // The filter run on a graph of the pixels by the device and by the software forms.
  struct Both {
    Pixels Device, Software;
    int DeviceResult, SoftwareResult;
  };
  static Both RunBoth(const Pixels& start, const std::function<int(HandleValue)>& filter) {
    Both both{};
    const HandleValue onDevice = GraphOf(start);
    both.DeviceResult = filter(onDevice);
    both.Device = ReadGraph(onDevice);
    DeleteGraph(onDevice);
    GetGraphFilterDevice().ShaderAvailable = [] { return 0; };
    const HandleValue inSoftware = GraphOf(start);
    both.SoftwareResult = filter(inSoftware);
    both.Software = ReadGraph(inSoftware);
    DeleteGraph(inSoftware);
    GetGraphFilterDevice() = joined_;
    return both;
  }
  static inline GraphFilterDevice joined_;
};

struct KindCase {
  const char* name;
  bool premultipliedInput;  // the pixels' colours at most their alpha
  std::function<int(HandleValue)> filter;
};

// Random pixels; premultiplied ones keep every colour at most the alpha.
Pixels TestPixels(bool premultiplied, unsigned seed) {
  Pixels p = RandomPixels(64, 64, seed);
  if (premultiplied) {
    for (auto& w : p.Words) {
      const std::uint32_t a = w >> 24;
      std::uint32_t out = a << 24;
      for (int ch = 0; ch < 3; ++ch) out |= (((w >> (8 * ch)) & 255) * a / 255) << (8 * ch);
      w = out;
    }
  }
  return p;
}

TEST_F(GraphFilterD3D11Pixels, EveryKindEqualsItsSoftwareForm) {
  const Pixels ramp = RandomPixels(256, 1, 99, true);
  const HandleValue gradient = GraphOf(ramp);
  const HandleValue uv = GraphOf(RandomPixels(32, 32, 98, true));
  // Gradients smaller than their textures: 100 wide, and 40 wide cut from the ramp at 150.
  const HandleValue narrow = GraphOf(RandomPixels(100, 3, 97, true));
  const HandleValue cut = CutGraph(150, 0, 40, 1, gradient);
  ASSERT_GE(narrow, 0);
  ASSERT_GE(cut, 0);
  const int colour1 = static_cast<int>(MakeScreenColor(250, 20, 90)), colour2 = static_cast<int>(MakeScreenColor(10, 200, 30));
  const std::vector<KindCase> cases = {
      {"mono", false, [](HandleValue g) { return ApplyGraphFilter(g, 0, 60, -40); }},
      {"gauss 8", false, [](HandleValue g) { return ApplyGraphFilter(g, 1, 8, 200); }},
      {"gauss 16", false, [](HandleValue g) { return ApplyGraphFilter(g, 1, 16, 500); }},
      {"gauss 32", false, [](HandleValue g) { return ApplyGraphFilter(g, 1, 32, 1400); }},
      {"shrink 2", false, [](HandleValue g) { return ApplyGraphFilter(g, 2, 2); }},
      {"shrink 4", false, [](HandleValue g) { return ApplyGraphFilter(g, 2, 4); }},
      {"shrink 8", false, [](HandleValue g) { return ApplyGraphFilter(g, 2, 8); }},
      {"bright clip less", false, [=](HandleValue g) { return ApplyGraphFilter(g, 3, 2, 128, 1, colour1, 200); }},
      {"bright clip greater", false, [](HandleValue g) { return ApplyGraphFilter(g, 3, 5, 90, 0, 0, 0); }},
      {"bright clip pma", true, [=](HandleValue g) { return ApplyGraphFilter(g, 21, 5, 100, 1, colour2, 128); }},
      {"brightness scale", false, [](HandleValue g) { return ApplyGraphFilter(g, 4, 40, 210); }},
      {"brightness scale pma", true, [](HandleValue g) { return ApplyGraphFilter(g, 22, 10, 100); }},
      {"hsb", false, [](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 90, 30, 20); }},
      {"hsb hue lock", false, [](HandleValue g) { return ApplyGraphFilter(g, 5, 1, 200, -50, -10); }},
      {"hsb pma", true, [](HandleValue g) { return ApplyGraphFilter(g, 23, 0, -120, 60, 0); }},
      {"invert", false, [](HandleValue g) { return ApplyGraphFilter(g, 6); }},
      {"invert pma", true, [](HandleValue g) { return ApplyGraphFilter(g, 24); }},
      {"level", false, [](HandleValue g) { return ApplyGraphFilter(g, 7, 20, 230, 150, 10, 240); }},
      {"level pma", true, [](HandleValue g) { return ApplyGraphFilter(g, 25, 0, 200, 60, 30, 255); }},
      {"two colour", false, [=](HandleValue g) { return ApplyGraphFilter(g, 8, 128, colour1, 255, colour2, 100); }},
      {"two colour pma", true, [=](HandleValue g) { return ApplyGraphFilter(g, 26, 90, colour1, 200, colour2, 50); }},
      {"gradient map", false, [=](HandleValue g) { return ApplyGraphFilter(g, 9, gradient, 0); }},
      {"gradient map reversed", false, [=](HandleValue g) { return ApplyGraphFilter(g, 9, gradient, 1); }},
      {"gradient map pma", true, [=](HandleValue g) { return ApplyGraphFilter(g, 27, gradient, 1); }},
      {"gradient map of a narrow graph", false, [=](HandleValue g) { return ApplyGraphFilter(g, 9, narrow, 0); }},
      {"gradient map of a cut graph", false, [=](HandleValue g) { return ApplyGraphFilter(g, 9, cut, 1); }},
      {"premultiply", false, [](HandleValue g) { return ApplyGraphFilter(g, 11); }},
      {"interpolated alpha", true, [](HandleValue g) { return ApplyGraphFilter(g, 12); }},
      {"yuv", false, [=](HandleValue g) { return ApplyGraphFilter(g, 14, uv); }},
      {"yuv rra", false, [=](HandleValue g) { return ApplyGraphFilterRect(g, g, 0, 0, 32, 64, 0, 0, 16, uv); }},
  };
  for (const KindCase& k : cases) {
    SCOPED_TRACE(k.name);
    const Both both = RunBoth(TestPixels(k.premultipliedInput, 17), k.filter);
    EXPECT_EQ(both.DeviceResult, 0);
    ASSERT_EQ(both.SoftwareResult, 0);
    EXPECT_LE(LargestDifference(both.Device, both.Software), 2);
  }
  DeleteGraph(cut);
  DeleteGraph(narrow);
  DeleteGraph(gradient);
  DeleteGraph(uv);
}

TEST_F(GraphFilterD3D11Pixels, ReplacementFindsExactlyTheColour) {
  Pixels start = RandomPixels(64, 64, 21);
  for (int i = 0; i < 64; ++i) start.At(i, i) = 0x80102030u;  // alpha 128, red 16, green 32, blue 48
  const Both both = RunBoth(start, [](HandleValue g) {
    return ApplyGraphFilter(g, 10, 16, 32, 48, 128, 200, 100, 50, 255);
  });
  EXPECT_EQ(both.DeviceResult, 0);
  EXPECT_EQ(both.Device.Words, both.Software.Words);
  EXPECT_EQ(both.Device.At(5, 5), 0xFFC86432u);
}

TEST_F(GraphFilterD3D11Pixels, TheYuvFilterGivesGreyForMidValuesAndRedFromV) {
  // Y on one 64 x 64 graph, U and V on a 32 x 32 one (blue byte U, green byte V as the movie
  // path lays its planes out); mid grey everywhere but a block of Y 0, V 255.
  Pixels y = RandomPixels(64, 64, 1, true), chroma = RandomPixels(32, 32, 2, true);
  for (auto& w : y.Words) w = 0xFF808080u;
  for (auto& w : chroma.Words) w = 0xFF808080u;
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      y.At(i, j) = 0xFF000000u;
      chroma.At(i / 2, j / 2) = 0xFF80FF80u;
    }
  const HandleValue uv = GraphOf(chroma);
  const Both both = RunBoth(y, [=](HandleValue g) { return ApplyGraphFilter(g, 14, uv); });
  EXPECT_EQ(both.DeviceResult, 0);
  EXPECT_LE(LargestDifference(both.Device, both.Software), 2);
  EXPECT_NEAR(static_cast<int>(both.Device.At(40, 40) & 255), 128, 1);
  EXPECT_NEAR(static_cast<int>(both.Device.At(40, 40) >> 16 & 255), 128, 1);
  EXPECT_NEAR(static_cast<int>(both.Device.At(2, 2) >> 16 & 255), 178, 2);
  DeleteGraph(uv);
}

// A movie frame's plane: a graph of one or two 8-bit channels holding the bytes.
HandleValue PlaneGraph(int width, int height, int channels, std::vector<std::uint8_t>& bytes) {
  GraphSetupSettings settings{};
  InitGraphSetupSettingsFixed(&settings, 32, 0, 0);
  settings.ChannelCount = channels;
  settings.ChannelBits = 8;
  const HandleValue graph = CreateGraphCore(settings, width, height, 0, 0, 0, 0);
  BaseImage image{};
  SetupPixelFormat(&image.Format, channels * 8, 0, 0, 0, 0, channels, 8, 0);
  image.Width = width;
  image.Height = height;
  image.Pitch = width * channels;
  image.Data = bytes.data();
  const RECT whole{0, 0, width, height};
  EXPECT_EQ(TransferBaseImageToGraph(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
  return graph;
}

TEST_F(GraphFilterD3D11Pixels, AMovieFramesPlanesConvertAsInSoftware) {
  // Random luma on a one-channel plane, random chroma on a two-channel plane of half the size,
  // with a block of Y 0, V 255; drawn into a drawable graph as the movie path draws them.
  std::vector<std::uint8_t> luma(64 * 64), chroma(32 * 32 * 2);
  std::mt19937 random(31);
  for (auto& b : luma) b = static_cast<std::uint8_t>(random());
  for (auto& b : chroma) b = static_cast<std::uint8_t>(random());
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      luma[static_cast<std::size_t>(j * 64 + i)] = 0;
      chroma[static_cast<std::size_t>((j / 2) * 64 + (i / 2) * 2 + 1)] = 255;
    }
  Pixels shown[2];
  for (int software = 0; software < 2; ++software) {
    if (software) GetGraphFilterDevice().ShaderAvailable = [] { return 0; };
    const HandleValue y = PlaneGraph(64, 64, 1, luma), uv = PlaneGraph(32, 32, 2, chroma);
    const HandleValue frame = CreateRenderTargetGraph(64, 64, 0);
    ASSERT_EQ(ApplyGraphFilterTo(y, frame, 14, uv), 0);
    shown[software] = ReadGraph(frame);
    DeleteGraph(y);
    DeleteGraph(uv);
    DeleteGraph(frame);
    GetGraphFilterDevice() = joined_;
  }
  EXPECT_LE(LargestDifference(shown[0], shown[1]), 2);
  // Y 0 with V 255 (U random) gives red 178 whatever U is.
  EXPECT_NEAR(static_cast<int>(shown[0].At(3, 3) >> 16 & 255), 178, 2);
}

TEST_F(GraphFilterD3D11Pixels, TheScalersFillTheDestinationRectangleAndNothingElse) {
  // A flat colour scales to the same colour, whichever kernel; outside 200 x 100 the
  // destination keeps its own pixels.
  Pixels flat = RandomPixels(128, 64, 3, true);
  for (auto& w : flat.Words) w = 0xFF3C78B4u;
  const HandleValue source = GraphOf(flat);
  for (int type : {17, 18}) {
    SCOPED_TRACE(type);
    const HandleValue dest = CreateRenderTargetGraph(256, 128, 1);
    ASSERT_GT(dest, 0);
    ASSERT_EQ(FillGraph(dest, 0, 0, 0, 255), 0);
    ASSERT_EQ(ApplyGraphFilterTo(source, dest, type, 200, 100), 0);
    const Pixels shown = ReadGraph(dest);
    int wrong = 0;
    for (int yy = 0; yy < 128; ++yy)
      for (int xx = 0; xx < 256; ++xx) {
        const bool inside = xx < 200 && yy < 100;
        const std::uint32_t p = shown.At(xx, yy);
        if (inside) {
          for (int ch = 0; ch < 3; ++ch) {
            const int d = static_cast<int>(p >> (8 * ch) & 255) - static_cast<int>(0x3C78B4u >> (8 * ch) & 255);
            wrong += d > 2 || d < -2;
          }
        } else {
          wrong += p != 0xFF000000u;
        }
      }
    EXPECT_EQ(wrong, 0);
    DeleteGraph(dest);
  }
  // The float colour scale of 1 and offset 0 keeps the pixels.
  const Pixels start = RandomPixels(64, 64, 4, true);
  const HandleValue graph = GraphOf(start);
  ASSERT_EQ(ApplyGraphFilter(graph, 20, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), 0);
  EXPECT_LE(LargestDifference(ReadGraph(graph), start), 1);
  DeleteGraph(graph);
  DeleteGraph(source);
}

}  // namespace
