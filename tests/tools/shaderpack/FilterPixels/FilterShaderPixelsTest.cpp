// Every graph-filter pixel shader of both built-in sets drawn on the real OpenGL devices
// (Direct3D 11 and Direct3D 9 facades, Xvfb and llvmpipe) with the constants the filter kinds
// write, compared with the software filter of the same kind run through the front end on the
// same 64 x 64 picture. The kinds without a software form (bicubic, Lanczos-3, ambient
// occlusion, float colour scale and the YUV forms without a UV graph) are checked against
// hand-computed pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/shaderpack/FilterPixels/FilterDevices.h"

namespace {

using namespace ZeDod;
using zd_filter_devices::Pass;
using zd_filter_test::Pixels;

constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};

int ChannelOf(std::uint32_t word, int ch) { return static_cast<int>(word >> (8 * ch) & 0xFF); }

// The largest channel difference inside the rectangle (-1 when a picture is missing).
int MaxDifference(const Pixels& a, const Pixels& b, int width = -1, int height = -1) {
  if (a.Words.empty() || b.Words.empty()) return -1;
  if (width < 0) width = std::min(a.Width, b.Width);
  if (height < 0) height = std::min(a.Height, b.Height);
  int worst = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int ch = 0; ch < 4; ++ch) worst = std::max(worst, std::abs(ChannelOf(a.At(x, y), ch) - ChannelOf(b.At(x, y), ch)));
  return worst;
}

std::uint32_t Argb(int a, int r, int g, int b) {
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b);
}

// With ZD_FILTER_PIXELS_DUMP set to a folder, a picture is written there as a PPM file (for a
// look at what the devices drew).
void Dump(const Pixels& p, const std::string& name) {
  const char* folder = std::getenv("ZD_FILTER_PIXELS_DUMP");
  if (folder == nullptr || p.Words.empty()) return;
  std::FILE* file = std::fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
  if (file == nullptr) return;
  std::fprintf(file, "P6\n%d %d\n255\n", p.Width, p.Height);
  for (std::uint32_t w : p.Words) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 8),
                                  static_cast<unsigned char>(w)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

// Registers as the filter kinds write them, four floats each.
std::vector<float> Registers(std::initializer_list<std::array<float, 4>> list) {
  std::vector<float> out;
  for (const auto& r : list) out.insert(out.end(), r.begin(), r.end());
  return out;
}

class FilterShaderPixels : public zd_filter_test::SoftwareFilterTest {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    SoftwareFilterTest::SetUp();
    ZdIgnoreDisplayFocus(true);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FilterShaderPixels";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    window = CreateWindowExW(0, u"FilterShaderPixels", u"filters", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(d3d11.Start());
    ASSERT_TRUE(d3d9.Start(window));
  }
  void TearDown() override {
    if (!ZdHasDisplay() || !ZdGpuAvailable()) return;
    d3d9.Stop();
    d3d11.Stop();
    if (window) DestroyWindow(window);
    UnregisterClassW(u"FilterShaderPixels", nullptr);
    EXPECT_EQ(ZdGpuLiveObjects(), 0);
    SoftwareFilterTest::TearDown();
  }

  // The software filter's result: a graph of the pixels filtered in place by the call.
  static Pixels Software(const Pixels& in, const std::function<int(HandleValue)>& call) {
    const HandleValue graph = zd_filter_test::GraphOf(in);
    EXPECT_EQ(call(graph), 0);
    Pixels out = zd_filter_test::ReadGraph(graph);
    DeleteGraph(graph);
    return out;
  }

  // The software filter from a graph of `in` into a graph of `initial`: the destination graph
  // afterwards.
  static Pixels SoftwareTo(const Pixels& in, const Pixels& initial, const std::function<int(HandleValue, HandleValue)>& call) {
    const HandleValue source = zd_filter_test::GraphOf(in);
    const HandleValue dest = zd_filter_test::GraphOf(initial);
    EXPECT_EQ(call(source, dest), 0);
    Pixels out = zd_filter_test::ReadGraph(dest);
    DeleteGraph(source);
    DeleteGraph(dest);
    return out;
  }

  // One member drawn on both devices over a copy of the picture; each compared with the
  // expected pixels within `tolerance` per channel, and with each other within 1.
  void ExpectBoth(const std::string& member, Pass pass, const Pixels& in, const Pixels& expected, int tolerance,
                  std::vector<float> d3d9Constants = {}, int width = -1, int height = -1,
                  const Pixels* initial = nullptr) {
    if (initial == nullptr) initial = &in;
    pass.pixelSource = zd_filter_devices::MemberText(member, false);
    ASSERT_FALSE(pass.pixelSource.empty()) << member;
    const Pixels on11 = d3d11.Draw(pass, in, *initial);
    pass.pixelSource = zd_filter_devices::MemberText(member, true);
    if (!d3d9Constants.empty()) pass.constants = d3d9Constants;
    const Pixels on9 = d3d9.Draw(pass, in, *initial);
    Dump(on11, member + "_11");
    Dump(on9, member + "_9");
    Dump(expected, member + "_software");
    const int d11 = MaxDifference(on11, expected, width, height), d9 = MaxDifference(on9, expected, width, height);
    EXPECT_GE(d11, 0) << member << ": Direct3D 11 drew nothing";
    EXPECT_GE(d9, 0) << member << ": Direct3D 9 drew nothing";
    EXPECT_LE(d11, tolerance) << member << " on Direct3D 11";
    EXPECT_LE(d9, tolerance) << member << " on Direct3D 9";
    EXPECT_LE(MaxDifference(on11, on9, width, height), 1) << member << ": the devices differ";
  }

  HWND window = nullptr;
  zd_filter_devices::D3D11Filters d3d11;
  zd_filter_devices::D3D9Filters d3d9;
};

// The per-pixel kinds: one case per member family, plain and premultiplied, on a random
// picture with random alpha; constants as the kinds write them from the call's parameters.
TEST_F(FilterShaderPixels, PerPixelKindsEqualTheSoftwareForms) {
  const Pixels random = zd_filter_test::RandomPixels(64, 64, 92);
  const Pixels other = zd_filter_test::RandomPixels(64, 64, 93);
  // The level curve graph for gamma 1.6 (texel i: the curve's level at i in every channel).
  const float gamma = 1.6f;
  Pixels curve{256, 1, std::vector<std::uint32_t>(256)};
  for (int i = 0; i < 256; ++i) {
    const int v = std::min(static_cast<int>(std::pow(i / 255.0f, 1.0f / gamma) * 255.0f), 255);
    curve.Words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(v) * 0x01010101u;
  }
  const Pixels gradient = zd_filter_test::RandomPixels(256, 1, 7);
  // Pixels of the colour to find (red 10, green 200, blue 30, opaque) among the random ones.
  Pixels withColour = random;
  for (int i = 0; i < 64 * 64; i += 5) withColour.Words[static_cast<std::size_t>(i)] = Argb(255, 10, 200, 30);

  const float cb = std::clamp(60 * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  const float cr = std::clamp(-90 * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  const float level = 120 / 255.0f;
  const float fill[4] = {40 / 255.0f, 80 / 255.0f, 160 / 255.0f, 200 / 255.0f};
  const std::uint32_t firstColour = MakeScreenColor(255, 128, 0), secondColour = MakeScreenColor(0, 20, 255);
  // The software's float colours of 128 and 20 are what the kinds receive.
  const float firstFloats[4] = {1.0f, 128 / 255.0f, 0.0f, 1.0f};

  struct Case {
    std::string member;
    std::function<int(HandleValue, HandleValue)> software;
    std::vector<float> constants;
    bool linear;
    const Pixels* second;
    const Pixels* input;
  };
  const HandleValue gradientGraph = zd_filter_test::GraphOf(gradient);
  const std::vector<Case> cases = {
      {"Mono.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 0, 60, -90); },
       Registers({{kLuma[0], kLuma[1], kLuma[2], 0},
                  {1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0}}),
       false, nullptr, &random},
      {"BrightClipLess.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 3, 2, 120, 0, 0, 0); },
       Registers({{level, level, level, level}, {kLuma[0], kLuma[1], kLuma[2], 0}}), false, nullptr, &random},
      {"BrightClipGreater_PMA.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 21, 5, 120, 0, 0, 0); },
       Registers({{level, level, level, level}, {kLuma[0], kLuma[1], kLuma[2], 0}}), false, nullptr, &random},
      {"BrightClipFillLess_PMA.pso",
       [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 21, 2, 120, 1, static_cast<int>(MakeScreenColor(40, 80, 160)), 200); },
       Registers({{level, level, level, level}, {kLuma[0], kLuma[1], kLuma[2], 0}, {fill[0], fill[1], fill[2], fill[3]}}),
       false, nullptr, &random},
      {"BrightClipFillGreater.pso",
       [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 3, 5, 120, 1, static_cast<int>(MakeScreenColor(40, 80, 160)), 200); },
       Registers({{level, level, level, level}, {kLuma[0], kLuma[1], kLuma[2], 0}, {fill[0], fill[1], fill[2], fill[3]}}),
       false, nullptr, &random},
      {"BrightnessScale.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 4, 30, 200); },
       Registers({{30 / 255.0f, 255.0f / 170.0f, 0, 0}}), false, nullptr, &random},
      {"BrightnessScale_PMA.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 22, 0, 101); },
       Registers({{0.0f, 255.0f / 101.0f, 0, 0}}), false, nullptr, &random},
      {"Invert.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 6); }, {}, false, nullptr, &random},
      {"Invert_PMA.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 24); }, {}, false, nullptr, &random},
      {"Level.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 7, 20, 220, 160, 10, 240); },
       Registers({{20 / 255.0f, 1.0f / (220 / 255.0f - 20 / 255.0f), 10 / 255.0f, 240 / 255.0f}}), true, &curve, &random},
      {"Level_PMA.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 25, 40, 180, 160, 30, 200); },
       Registers({{40 / 255.0f, 1.0f / (180 / 255.0f - 40 / 255.0f), 30 / 255.0f, 200 / 255.0f}}), true, &curve, &random},
      // An empty input range: a step at the minimum.
      {"Level.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 7, 100, 100, 160, 0, 255); },
       Registers({{100 / 255.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f}}), true, &curve, &random},
      {"TwoColor.pso",
       [&](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 8, 100, static_cast<int>(firstColour), 255, static_cast<int>(secondColour), 100); },
       Registers({{kLuma[0], kLuma[1], kLuma[2], 100 / 255.0f},
                  {firstFloats[0], firstFloats[1], firstFloats[2], firstFloats[3]},
                  {0.0f, 20 / 255.0f, 1.0f, 100 / 255.0f}}),
       false, nullptr, &random},
      {"TwoColor_PMA.pso",
       [&](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 26, 100, static_cast<int>(firstColour), 255, static_cast<int>(secondColour), 100); },
       Registers({{kLuma[0], kLuma[1], kLuma[2], 100 / 255.0f},
                  {firstFloats[0], firstFloats[1], firstFloats[2], firstFloats[3]},
                  {0.0f, 20 / 255.0f, 1.0f, 100 / 255.0f}}),
       false, nullptr, &random},
      // The gradient texture is the graph's own 256 pixels: width 256 from texel (0, 0).
      {"GradientMap.pso", [&](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 9, gradientGraph, 0); },
       Registers({{kLuma[0], kLuma[1], kLuma[2], 0}, {256, 0, 0, 0}}), false, &gradient, &random},
      {"GradientMapRev_PMA.pso", [&](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 27, gradientGraph, 1); },
       Registers({{kLuma[0], kLuma[1], kLuma[2], 0}, {256, 0, 0, 0}}), false, &gradient, &random},
      {"Replacement.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 10, 10, 200, 30, 255, 1, 2, 3, 4); },
       Registers({{10 / 255.0f, 200 / 255.0f, 30 / 255.0f, 1.0f}, {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f}}),
       false, nullptr, &withColour},
      {"Replacement_PMA.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 28, 10, 200, 30, 255, 90, 60, 30, 128); },
       Registers({{10 / 255.0f, 200 / 255.0f, 30 / 255.0f, 1.0f}, {90 / 255.0f, 60 / 255.0f, 30 / 255.0f, 128 / 255.0f}}),
       false, nullptr, &withColour},
      {"PremultipliedAlpha.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 11); }, {}, false, nullptr, &random},
      {"InterpolatedAlpha.pso", [](HandleValue a, HandleValue b) { return ApplyGraphFilterTo(a, b, 12); }, {}, false, nullptr, &random},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Into another picture, so that pixels a kind leaves alone show as that picture's.
    const Pixels expected = SoftwareTo(*c.input, other, c.software);
    Pass pass;
    pass.constants = c.constants;
    pass.linear = c.linear;
    pass.second = c.second;
    ExpectBoth(c.member, pass, *c.input, expected, 1, {}, -1, -1, &other);
  }
  DeleteGraph(gradientGraph);
}

// Hue, saturation and brightness: Direct3D 11 in one pass ("BASE"), Direct3D 9 in two (the
// colour to take the hue from, then the hue turned), and the locked hue in one on both.
TEST_F(FilterShaderPixels, HueSaturationBrightnessInOneAndInTwoPasses) {
  const Pixels random = zd_filter_test::RandomPixels(64, 64, 5);
  struct Case {
    int type, mode, hue, saturation, bright;
  };
  for (const Case& c : {Case{5, 0, 100, 60, -40}, Case{23, 0, -170, 255, 90}, Case{5, 1, 200, -120, 0},
                        Case{23, 1, 30, 0, 255}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
    const Pixels expected = Software(random, [&](HandleValue g) {
      return ApplyGraphFilter(g, c.type, c.mode, c.hue, c.saturation, c.bright);
    });
    // The kind's arguments: the hue / 360 clamped by the mode, times 6; saturation and
    // brightness / 100 of the front end's values (the call's x 100 / 255).
    const float h = c.mode == 0 ? std::clamp(c.hue / 360.0f, -0.5f, 0.5f) : std::clamp(c.hue / 360.0f, 0.0f, 1.0f);
    const float s = std::clamp(c.saturation * 100.0f / 255.0f / 100.0f, -1.0f, 1.0f);
    const float b = c.bright * 100.0f / 255.0f / 100.0f;
    Pass pass;
    pass.constants = Registers({{h * 6.0f, s > 0 ? s * 5.0f : s, b, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 1}});
    const std::string pma = c.type == 23 ? "_PMA" : "";
    if (c.mode == 1) {
      ExpectBoth("Hsb_HSB_HLOCK" + pma + ".pso", pass, random, expected, 1);
      continue;
    }
    pass.pixelSource = zd_filter_devices::MemberText("Hsb_HSB_BASE" + pma + ".pso", false);
    EXPECT_LE(MaxDifference(d3d11.Draw(pass, random, random), expected), 1);
    pass.pixelSource = zd_filter_devices::MemberText("Hsb_RGB_TO_HSB" + pma + ".pso", true);
    const Pixels between = d3d9.Draw(pass, random, random);
    pass.pixelSource = zd_filter_devices::MemberText("Hsb_HSB_TO_RGB" + pma + ".pso", true);
    EXPECT_LE(MaxDifference(d3d9.Draw(pass, between, random), expected), 1);
    // The Direct3D 11 set's two-pass members give the same pixels.
    pass.pixelSource = zd_filter_devices::MemberText("Hsb_RGB_TO_HSB" + pma + ".pso", false);
    const Pixels between11 = d3d11.Draw(pass, random, random);
    pass.pixelSource = zd_filter_devices::MemberText("Hsb_HSB_TO_RGB" + pma + ".pso", false);
    EXPECT_LE(MaxDifference(d3d11.Draw(pass, between11, random), expected), 1);
  }
}

// The Gauss weights and offsets as each device's kind writes them for one pass: Direct3D 11
// the 16 weights then 16 (x, y) offsets two per register; Direct3D 9 the texture size, the
// weights in c1..c4 and one offset per register from c5.
std::vector<float> GaussConstants(bool d3d9, const float* weights, int pass, int width, int height) {
  static const float offsets[16] = {0, 1.5f, 3.5f, 5.5f, 7.5f, 9.5f, 11.5f, 13.5f, 15.5f, 17.5f, 19.5f, 21.5f, 23.5f,
                                    25.5f, 27.5f, 29.5f};
  std::vector<float> c;
  if (d3d9) c = {static_cast<float>(width), static_cast<float>(height), 0, 0};
  c.insert(c.end(), weights, weights + 16);
  for (float o : offsets) {
    c.push_back(pass == 0 ? o / static_cast<float>(width) : 0.0f);
    c.push_back(pass == 0 ? 0.0f : o / static_cast<float>(height));
    if (d3d9) c.insert(c.end(), {0.0f, 0.0f});
  }
  return c;
}

TEST_F(FilterShaderPixels, GaussBlurInTwoPassesEqualsTheSoftwareBlur) {
  const Pixels random = zd_filter_test::RandomPixels(64, 64, 31);
  struct Case {
    int pixelWidth, strength;
    const char* member;
  };
  for (const Case& c : {Case{6, 300, "Gauss_08Pixel_PS.pso"}, Case{10, 1200, "Gauss_16Pixel_PS.pso"},
                        Case{40, 5000, "Gauss_32Pixel_PS.pso"}, Case{16, 0, "Gauss_16Pixel_PS.pso"}}) {
    SCOPED_TRACE(c.member);
    ResetGaussWeightCacheForTest();
    const Pixels expected = Software(random, [&](HandleValue g) { return ApplyGraphFilter(g, 1, c.pixelWidth, c.strength); });
    const float* weights = GetGaussWeightCache(nullptr, nullptr);
    for (bool onD3D9 : {false, true}) {
      Pass pass;
      pass.linear = true;
      pass.pixelSource = zd_filter_devices::MemberText(c.member, onD3D9);
      pass.constants = GaussConstants(onD3D9, weights, 0, 64, 64);
      const Pixels across = onD3D9 ? d3d9.Draw(pass, random, random) : d3d11.Draw(pass, random, random);
      pass.constants = GaussConstants(onD3D9, weights, 1, 64, 64);
      const Pixels both = onD3D9 ? d3d9.Draw(pass, across, random) : d3d11.Draw(pass, across, random);
      Dump(both, std::string(c.member) + (onD3D9 ? "_9" : "_11"));
      const int difference = MaxDifference(both, expected);
      EXPECT_GE(difference, 0);
      EXPECT_LE(difference, 1) << (onD3D9 ? "Direct3D 9" : "Direct3D 11");
    }
  }
}

TEST_F(FilterShaderPixels, DownScaleEqualsTheSoftwareBoxShrink) {
  const Pixels random = zd_filter_test::RandomPixels(64, 64, 17);
  struct Case {
    int factor;
    const char* member;
  };
  for (const Case& c : {Case{1, "DownScaleX2.pso"}, Case{2, "DownScaleX2.pso"}, Case{4, "DownScaleX4.pso"},
                        Case{8, "DownScaleX8.pso"}}) {
    SCOPED_TRACE(c.factor);
    // Into another graph: the shrunk picture at its top-left corner.
    const HandleValue source = zd_filter_test::GraphOf(random);
    const HandleValue dest = zd_filter_test::GraphOf(random);
    ASSERT_EQ(ApplyGraphFilterTo(source, dest, 2, c.factor), 0);
    const Pixels expected = zd_filter_test::ReadGraph(dest);
    DeleteGraph(source);
    DeleteGraph(dest);
    // Offsets in texels, divided by the source texture's size.
    std::vector<std::array<float, 2>> offsets;
    if (c.factor <= 2) offsets = {{0, 0}};
    if (c.factor == 4) offsets = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    if (c.factor == 8)
      for (float y : {-3.0f, -1.0f, 1.0f, 3.0f})
        for (float x : {-3.0f, -1.0f, 1.0f, 3.0f}) offsets.push_back({x, y});
    std::vector<float> packed, perRegister;
    for (const auto& o : offsets) {
      packed.insert(packed.end(), {o[0] / 64.0f, o[1] / 64.0f});
      perRegister.insert(perRegister.end(), {o[0] / 64.0f, o[1] / 64.0f, 0.0f, 0.0f});
    }
    Pass pass;
    pass.linear = true;
    pass.constants = packed;
    pass.destWidth = pass.destHeight = 64 / c.factor;
    ExpectBoth(c.member, pass, random, expected, 0, perRegister, 64 / c.factor, 64 / c.factor);
  }
}

// YUV to RGB with a half-size UV graph, and its alpha form over the left half of a Y graph
// twice as wide as the picture: the filter's own form (as the game's filter types run it) and
// the members of a movie frame's range and colour matrix, each against the software form of
// the same range and matrix.
TEST_F(FilterShaderPixels, YuvWithAUvGraphEqualsTheSoftwareConversion) {
  const Pixels luma = zd_filter_test::RandomPixels(64, 64, 3);
  const Pixels chroma = zd_filter_test::RandomPixels(32, 32, 4);
  const HandleValue uvGraph = zd_filter_test::GraphOf(chroma);
  const Pixels expected = Software(luma, [&](HandleValue g) { return ApplyGraphFilter(g, 14, uvGraph); });
  Pass pass;
  pass.second = &chroma;
  // Both graphs fill their textures: ratios (1, 1), halves 0.5.
  pass.constants = Registers({{1.0f, 1.0f, 0.5f, 0.5f}});
  ExpectBoth("Y2uv1ToRgb.pso", pass, luma, expected, 0);

  // The alpha form: the left 32 columns of the 64 x 64 Y graph into a 32 x 64 graph.
  const HandleValue y = zd_filter_test::GraphOf(luma);
  const HandleValue dest = zd_filter_test::GraphOf(zd_filter_test::RandomPixels(32, 64, 9));
  ASSERT_EQ(ApplyGraphFilterRect(y, dest, 0, 0, 32, 64, 0, 0, 16, uvGraph), 0);
  const Pixels expectedAlpha = zd_filter_test::ReadGraph(dest);
  DeleteGraph(y);
  DeleteGraph(dest);
  Pass alphaPass = pass;
  alphaPass.destWidth = 32;
  alphaPass.u1 = 0.5f;
  ExpectBoth("Y2uv1ToRgb_RRA.pso", alphaPass, luma, expectedAlpha, 0, {}, 32, 64);

  struct FormCase {
    int form;  // YuvFormFlags
    const char* member;
    const char* alphaMember;
  };
  const FormCase forms[] = {
      {YuvFormStudioRange, "Y2uv1ToRgb_Studio.pso", "Y2uv1ToRgb_RRA_Studio.pso"},
      {YuvFormBt709, "Y2uv1ToRgb_709.pso", "Y2uv1ToRgb_RRA_709.pso"},
      {YuvFormStudioRange | YuvFormBt709, "Y2uv1ToRgb_Studio709.pso", "Y2uv1ToRgb_RRA_Studio709.pso"},
  };
  for (const FormCase& c : forms) {
    const Pixels software = SoftwareTo(luma, luma, [&](HandleValue source, HandleValue to) {
      return ApplyYuvFilterWithForm(source, to, 14, nullptr, uvGraph, c.form);
    });
    ExpectBoth(c.member, pass, luma, software, 0);
    const RECT left{0, 0, 32, 64};
    const Pixels softwareAlpha =
        SoftwareTo(luma, zd_filter_test::RandomPixels(32, 64, 9), [&](HandleValue source, HandleValue to) {
          return ApplyYuvFilterWithForm(source, to, 16, &left, uvGraph, c.form);
        });
    ExpectBoth(c.alphaMember, alphaPass, luma, softwareAlpha, 0, {}, 32, 64);
  }
  DeleteGraph(uvGraph);
}

// Without a UV graph the source texel carries Y, U, V in its blue, green and red bytes: the
// conversion's own values for Y = U = V = 128 (grey 128) and Y = 0, V = 255 (red 178).
TEST_F(FilterShaderPixels, YuvWithoutAUvGraphReadsTheSourceTexel) {
  Pixels in{64, 64, std::vector<std::uint32_t>(64 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      in.At(x, y) = x < 32 ? Argb(0, 128, 128, 128) : Argb(0, 255, 128, 0);  // bytes B = Y, G = U, R = V
  Pixels grey{64, 64, std::vector<std::uint32_t>(64 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) grey.At(x, y) = x < 32 ? Argb(255, 128, 128, 128) : Argb(255, 178, 0, 0);
  ExpectBoth("Y2uv2ToRgb.pso", Pass{}, in, grey, 0);
  // The alpha form: the left half's alpha is the red formula of the texel 32 columns right
  // (Y 0, V 255: 178).
  Pass pass;
  pass.constants = Registers({{0, 0, 0.5f, 0}});
  pass.destWidth = 32;
  pass.u1 = 0.5f;
  Pixels alpha{32, 64, std::vector<std::uint32_t>(32 * 64, Argb(178, 128, 128, 128))};
  ExpectBoth("Y2uv2ToRgb_RRA.pso", pass, in, alpha, 0, {}, 32, 64);
}

// The eight coordinate pairs of a scaler's vertex block: bicubic (u + dx, v + dy) for
// dx = -1.5, -0.5 and dy = -1.5 .. 1.5 texels; Lanczos-3 (u - 0.5, v + dy) for dy = -2.5 .. 2.5.
void ScalerPairs(Pass& pass, bool lanczos, float w, float h) {
  for (int c = 0; c < 4; ++c) {
    const float u = c % 2 == 1 ? 1.0f : 0.0f, v = c >= 2 ? 1.0f : 0.0f;
    std::array<float, 16> p{};
    if (lanczos) {
      for (int i = 0; i < 6; ++i) {
        p[static_cast<std::size_t>(2 * i)] = u - 0.5f / w;
        p[static_cast<std::size_t>(2 * i + 1)] = v + (static_cast<float>(i) - 2.5f) / h;
      }
    } else {
      const float dx[2] = {-1.5f, -0.5f}, dy[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
      for (int i = 0; i < 8; ++i) {
        p[static_cast<std::size_t>(2 * i)] = u + dx[i / 4] / w;
        p[static_cast<std::size_t>(2 * i + 1)] = v + dy[i % 4] / h;
      }
    }
    pass.pairs[static_cast<std::size_t>(c)] = p;
  }
  pass.eightPairs = true;
}

// At scale 1 both scalers give the picture back; doubled, a smooth ramp stays the ramp
// (sampled at the destination pixels' centres in source texels).
TEST_F(FilterShaderPixels, BicubicAndLanczosKeepThePictureAndARamp) {
  const Pixels random = zd_filter_test::RandomPixels(64, 64, 8);
  // Red = 2x + 40, green = 3y + 20, blue 90, alpha 255.
  Pixels ramp{64, 64, std::vector<std::uint32_t>(64 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ramp.At(x, y) = Argb(255, 2 * x + 40, 3 * y + 20, 90);
  for (bool lanczos : {false, true}) {
    const std::string member = lanczos ? "Lanczos3.pso" : "Bicubic.pso";
    SCOPED_TRACE(member);
    Pass pass;
    ScalerPairs(pass, lanczos, 64, 64);
    const float step = lanczos ? 1.0f / 64 : 2.0f / 64;
    pass.constants = Registers({{64, 64, step, 0}});
    const std::vector<float> d3d9Constants = Registers({{64, 64, 0, 0}, {step, 0, 0, 0}});
    ExpectBoth(member, pass, random, random, 0, d3d9Constants);
    // Doubled into 128 x 128: the pixel (x, y) shows the source at ((x + 0.5) / 2 - 0.5, ...).
    const Pixels wide{128, 128, std::vector<std::uint32_t>(128 * 128)};
    Pass doubled = pass;
    doubled.destWidth = doubled.destHeight = 128;
    for (bool onD3D9 : {false, true}) {
      doubled.pixelSource = zd_filter_devices::MemberText(member, onD3D9);
      if (onD3D9) doubled.constants = d3d9Constants;
      const Pixels out = onD3D9 ? d3d9.Draw(doubled, ramp, wide) : d3d11.Draw(doubled, ramp, wide);
      ASSERT_FALSE(out.Words.empty());
      int worst = 0;
      for (int y = 8; y < 120; ++y)
        for (int x = 8; x < 120; ++x) {
          const double sx = (x + 0.5) / 2 - 0.5, sy = (y + 0.5) / 2 - 0.5;
          worst = std::max(worst, std::abs(ChannelOf(out.At(x, y), 2) - static_cast<int>(std::lround(2 * sx + 40))));
          worst = std::max(worst, std::abs(ChannelOf(out.At(x, y), 1) - static_cast<int>(std::lround(3 * sy + 20))));
          worst = std::max(worst, std::abs(ChannelOf(out.At(x, y), 0) - 90));
        }
      EXPECT_LE(worst, 1) << (onD3D9 ? "Direct3D 9" : "Direct3D 11");
    }
  }
}

TEST_F(FilterShaderPixels, FloatColorScaleScalesAndOffsetsEveryChannel) {
  const Pixels random = zd_filter_test::RandomPixels(64, 64, 11);
  const float scale[4] = {0.5f, 1.5f, -1.0f, 1.0f}, bias[4] = {0.1f, -0.2f, 1.0f, 0.0f};
  Pixels expected = random;
  for (std::uint32_t& w : expected.Words) {
    const std::uint32_t in = w;
    // Channels red, green, blue, alpha sit in bytes 2, 1, 0, 3.
    const int byteOf[4] = {2, 1, 0, 3};
    w = 0;
    for (int i = 0; i < 4; ++i) {
      const float v = std::clamp(ChannelOf(in, byteOf[i]) / 255.0f * scale[i] + bias[i], 0.0f, 1.0f);
      w |= static_cast<std::uint32_t>(std::lround(v * 255.0f)) << (8 * byteOf[i]);
    }
  }
  Pass pass;
  pass.constants = Registers({{scale[0], scale[1], scale[2], scale[3]}, {bias[0], bias[1], bias[2], bias[3]}});
  ExpectBoth("FloatColorScale.pso", pass, random, expected, 1);
}

// A 4 x 4 matrix inverse (Gauss-Jordan), rows of a row-vector matrix.
std::array<std::array<double, 4>, 4> Inverse(std::array<std::array<double, 4>, 4> m) {
  std::array<std::array<double, 4>, 4> r{};
  for (int i = 0; i < 4; ++i) r[i][i] = 1;
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int i = c + 1; i < 4; ++i)
      if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
    std::swap(m[c], m[pivot]);
    std::swap(r[c], r[pivot]);
    const double d = m[c][c];
    for (int j = 0; j < 4; ++j) {
      m[c][j] /= d;
      r[c][j] /= d;
    }
    for (int i = 0; i < 4; ++i) {
      if (i == c) continue;
      const double f = m[i][c];
      for (int j = 0; j < 4; ++j) {
        m[i][j] -= f * m[c][j];
        r[i][j] -= f * r[c][j];
      }
    }
  }
  return r;
}

// Ambient occlusion on Direct3D 11: a flat depth facing the camera is not occluded at all; a
// step from a near left half to a far right half darkens the far side next to the step only;
// the blur averages equal depths; the mix darkens the colour toward the shadow colour.
TEST_F(FilterShaderPixels, AmbientOcclusionPassesSeeTheDepthStep) {
  // A perspective projection (60 degrees, near 1, far 100) as Direct3D's row-vector matrix.
  const double ys = std::sqrt(3.0), q = 100.0 / 99.0;  // 1 / tan(30 degrees)
  const std::array<std::array<double, 4>, 4> projection = {
      {{ys, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, q, 1}, {0, 0, -q, 0}}};
  const auto inverse = Inverse(projection);
  // Radius 4, bias 0.05, full intensity, occluders up to 50 nearer; near 1, far 100, 64 x 64.
  std::vector<float> c = {4.0f, 0.05f, 1.0f, 50.0f, 1.0f, 100.0f, 64.0f, 64.0f};
  for (const auto* m : {&projection, &inverse})
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) c.push_back(static_cast<float>((*m)[row][col]));
  // A hemisphere kernel along +z of the lengths 0.1 + 0.9 (i / 64)^2.
  for (int i = 0; i < 64; ++i) {
    const double a = i * 2.39996, z = 0.2 + 0.8 * ((i * 37) % 64) / 64.0, r = std::sqrt(1 - z * z);
    const double length = 0.1 + 0.9 * (i / 64.0) * (i / 64.0);
    c.insert(c.end(), {static_cast<float>(r * std::cos(a) * length), static_cast<float>(r * std::sin(a) * length),
                       static_cast<float>(z * length), 1.0f});
  }
  Pixels noise{4, 4, std::vector<std::uint32_t>(16)};
  for (int i = 0; i < 16; ++i) noise.Words[static_cast<std::size_t>(i)] = Argb(255, 40 + 13 * i, 200 - 11 * i, 70);
  const auto depthOf = [](bool step) {
    Pixels depth{64, 64, std::vector<std::uint32_t>(64 * 64)};
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) depth.At(x, y) = Argb(255, step && x < 32 ? 230 : 250, 0, 0);  // red: the depth
    return depth;
  };
  const Pixels flat = depthOf(false), step = depthOf(true);
  const Pixels white{64, 64, std::vector<std::uint32_t>(64 * 64, 0xFFFFFFFFu)};
  Pass pass;
  pass.pixelSource = zd_filter_devices::MemberText("SSAO.pso", false);
  pass.constants = c;
  pass.third = &noise;
  pass.second = &flat;
  const Pixels open = d3d11.Draw(pass, white, white);
  ASSERT_FALSE(open.Words.empty());
  for (std::uint32_t w : open.Words) ASSERT_EQ(w & 0xFFFFFF, 0xFFFFFFu);
  pass.second = &step;
  const Pixels stepped = d3d11.Draw(pass, white, white);
  Dump(stepped, "SSAO_step");
  ASSERT_FALSE(stepped.Words.empty());
  EXPECT_LT(ChannelOf(stepped.At(33, 32), 2), 250);
  EXPECT_EQ(ChannelOf(stepped.At(62, 32), 2), 255);
  EXPECT_EQ(ChannelOf(stepped.At(8, 32), 2), 255);

  // The blur: within one depth the 4 x 4 mean of the occlusion.
  Pixels occlusion = zd_filter_test::RandomPixels(64, 64, 12, true);
  Pass blur;
  blur.pixelSource = zd_filter_devices::MemberText("SSAO_Blur.pso", false);
  blur.constants = Registers({{0.1f, 0, 0, 0}, {64, 64, 0, 0}});
  blur.second = &flat;
  const Pixels blurred = d3d11.Draw(blur, occlusion, occlusion);
  ASSERT_FALSE(blurred.Words.empty());
  int sum = 0;
  for (int y = 18; y < 22; ++y)
    for (int x = 8; x < 12; ++x) sum += ChannelOf(occlusion.At(x, y), 2);
  EXPECT_NEAR(ChannelOf(blurred.At(10, 20), 2), sum / 16.0, 1.0);

  // The mix: half occlusion (source red 128) with the full strength toward black.
  const Pixels colour = zd_filter_test::RandomPixels(64, 64, 13);
  const Pixels half{64, 64, std::vector<std::uint32_t>(64 * 64, Argb(255, 128, 128, 128))};
  Pass mix;
  mix.pixelSource = zd_filter_devices::MemberText("SSAO_MIX.pso", false);
  mix.constants = Registers({{0, 0, 0, 0}, {1.0f, 0, 0, 0}});
  mix.second = &colour;
  const Pixels mixed = d3d11.Draw(mix, half, half);
  ASSERT_FALSE(mixed.Words.empty());
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_NEAR(ChannelOf(mixed.At(20, 30), ch), ChannelOf(colour.At(20, 30), ch) * 128 / 255.0, 1.0);
  EXPECT_EQ(ChannelOf(mixed.At(20, 30), 3), ChannelOf(colour.At(20, 30), 3));
}

}  // namespace
