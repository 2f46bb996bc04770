// Filter kinds on a real Direct3D 9 device: a 64 x 64 graph of random pixels filtered by the
// public entry, read back from the device and compared (within 2 per channel, alpha included)
// with the software form's result on the same graph (the front end's own software filter,
// with the device's filters switched off for that run) and, for the kinds that have them,
// with the references written from the software forms' integer formulas. Also how a run takes
// its source and destination (a cut graph copied first, another destination point).
#include <cmath>
#include <cstdarg>
#include <string>

#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D9/GraphFilterD3D9Support.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace graph_filter_d3d9 {
namespace {

using namespace ZeDod;
using zd_filter_ref::Px;

class Direct3D9FilterKinds : public Direct3D9Filters {
 protected:
  // The filter applied once with the device's filters and once in software, each on a fresh
  // graph of `source` (into a second fresh graph of `base` when the filter writes elsewhere).
  struct Both {
    Pixels device, software;
  };
  Both RunBoth(const Pixels& source, const Pixels* base, const std::function<int(HandleValue, HandleValue)>& apply) {
    Both out;
    for (int pass = 0; pass < 2; ++pass) {
      const HandleValue graph = zd_filter_test::GraphOf(source);
      const HandleValue dest = base != nullptr ? zd_filter_test::GraphOf(*base) : graph;
      EXPECT_GE(graph, 0);
      EXPECT_GE(dest, 0);
      GraphFilterDevice& device = GetGraphFilterDevice();
      int (*const available)() = device.ShaderAvailable;
      if (pass == 1) device.ShaderAvailable = GraphFilterDevice{}.ShaderAvailable;
      EXPECT_EQ(apply(graph, dest), 0) << (pass == 0 ? "device" : "software");
      device.ShaderAvailable = available;
      (pass == 0 ? out.device : out.software) = zd_filter_test::ReadGraph(dest);
      if (dest != graph) DeleteGraph(dest);
      DeleteGraph(graph);
    }
    return out;
  }
};

struct KindCase {
  const char* name;
  std::function<int(HandleValue, HandleValue)> apply;
  bool intoOther;  // the filter writes into a second graph
  bool changes = true;
};

// A gradient of 64 x 4: hue round the width, alpha down it.
HandleValue MakeGradientGraph() {
  Pixels p{64, 4, std::vector<std::uint32_t>(64 * 4)};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x)
      p.At(x, y) = static_cast<std::uint32_t>(255 - y * 40) << 24 | static_cast<std::uint32_t>(x * 4) << 16 |
                   static_cast<std::uint32_t>(255 - x * 3) << 8 | static_cast<std::uint32_t>((x * 7) & 255);
  return zd_filter_test::GraphOf(p);
}

TEST_F(Direct3D9FilterKinds, EachKindGivesTheSoftwareFormsResult) {
  const std::uint32_t fill = MakeScreenColor(10, 200, 30), first = MakeScreenColor(250, 20, 90),
                      second = MakeScreenColor(5, 60, 200);
  const HandleValue gradient = MakeGradientGraph();
  ASSERT_GE(gradient, 0);
  // Gradients smaller than their textures: 40 wide cut from the 64 at (10, 1), and 100 wide.
  const HandleValue cut = CutGraph(10, 1, 40, 2, gradient);
  ASSERT_GE(cut, 0);
  const HandleValue narrow = zd_filter_test::GraphOf(zd_filter_test::RandomPixels(100, 3, 94, true));
  ASSERT_GE(narrow, 0);
  const KindCase cases[] = {
      {"mono", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 0, 40, -90); }, false},
      {"gauss 8", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 1, 8, 300); }, false},
      {"gauss width 10", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 1, 10, 500); }, false},
      {"gauss width 40", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 1, 40, 900); }, false},
      {"down-scale 1", [](HandleValue g, HandleValue d) { return ApplyGraphFilterTo(g, d, 2, 1); }, true},
      {"down-scale 2", [](HandleValue g, HandleValue d) { return ApplyGraphFilterTo(g, d, 2, 2); }, true},
      {"down-scale 4", [](HandleValue g, HandleValue d) { return ApplyGraphFilterTo(g, d, 2, 4); }, true},
      {"down-scale 8", [](HandleValue g, HandleValue d) { return ApplyGraphFilterTo(g, d, 2, 8); }, true},
      // In place the rest of the rectangle turns transparent black.
      {"down-scale 4 in place", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 2, 4); }, false},
      {"bright clip less, fill", [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 3, 2, 128, 1, fill, 200); },
       false},
      // Without a fill the pixels that fail the test keep the destination's own.
      {"bright clip greater", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 3, 5, 100, 0, 0, 0); }, false,
       false},
      {"bright clip greater, fill, premultiplied",
       [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 21, 5, 90, 1, fill, 120); }, false},
      {"brightness scale", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 4, 30, 200); }, false},
      {"brightness scale premultiplied", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 22, 10, 90); },
       false},
      {"hsb", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 5, 0, 90, 40, -30); }, false},
      {"hsb locked hue", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 5, 1, 200, 0, 20); }, false},
      {"hsb premultiplied", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 23, 0, -120, 60, 10); },
       false},
      {"invert", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 6); }, false},
      {"invert premultiplied", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 24); }, false},
      {"level", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 7, 20, 230, 150, 10, 240); }, false},
      {"level premultiplied", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 25, 200, 40, 80, 255, 0); },
       false},
      {"two colour", [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 8, 100, first, 255, second, 128); },
       false},
      {"two colour premultiplied",
       [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 26, 160, first, 90, second, 255); }, false},
      {"gradient map", [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 9, gradient, 0); }, false},
      {"gradient map reversed, premultiplied",
       [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 27, gradient, 1); }, false},
      {"gradient map of a cut graph", [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 9, cut, 0); }, false},
      {"gradient map of a narrow graph", [=](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 9, narrow, 1); },
       false},
      {"premultiplied alpha", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 11); }, false},
      {"interpolated alpha", [](HandleValue g, HandleValue) { return ApplyGraphFilter(g, 12); }, false},
  };
  const Pixels source = zd_filter_test::RandomPixels(64, 64, 92);
  const Pixels base = zd_filter_test::RandomPixels(64, 64, 93);
  for (const KindCase& k : cases) {
    SCOPED_TRACE(k.name);
    const Both both = RunBoth(source, k.intoOther ? &base : nullptr, k.apply);
    EXPECT_EQ(ChannelsOff(both.device, both.software, 2, k.name), 0);
    // It did filter.
    if (k.changes) {
      EXPECT_GT(ChannelsOff(both.device, k.intoOther ? base : source, 2, "unchanged"), 64 / 2);
    }
  }
  DeleteGraph(narrow);
  DeleteGraph(cut);
  DeleteGraph(gradient);
}

// The replacement finds whole colours: a source with a few of them.
TEST_F(Direct3D9FilterKinds, TheReplacementPutsTheColourWhereItFindsIt) {
  Pixels source = zd_filter_test::RandomPixels(64, 64, 5);
  for (int i = 0; i < 64 * 64; i += 7) source.Words[static_cast<std::size_t>(i)] = 0x80102030u;
  for (const int type : {10, 28}) {
    SCOPED_TRACE(type);
    const Both both = RunBoth(source, nullptr, [type](HandleValue g, HandleValue) {
      return ApplyGraphFilter(g, type, 0x10, 0x20, 0x30, 0x80, 200, 100, 50, 255);
    });
    EXPECT_EQ(ChannelsOff(both.device, both.software, 2, "replacement"), 0);
    // The premultiplied form compares the colour without its alpha: these pixels do not match.
    if (type == 10) {
      EXPECT_EQ(both.device.Words[7], 0xFFC86432u);
    }
  }
}

// The references written from the formulas agree with the device, for the kinds that have one.
TEST_F(Direct3D9FilterKinds, TheDeviceMatchesTheFormulasReferences) {
  const Pixels source = zd_filter_test::RandomPixels(64, 64, 17);
  struct Reference {
    const char* name;
    std::function<int(HandleValue)> apply;
    std::function<Pixels(const Pixels&)> expected;
  };
  const Reference references[] = {
      {"invert", [](HandleValue g) { return ApplyGraphFilter(g, 6); },
       [](const Pixels& in) { return MapReference(in, zd_filter_ref::RefInvert); }},
      {"mono", [](HandleValue g) { return ApplyGraphFilter(g, 0, 40, -90); },
       [](const Pixels& in) { return MapReference(in, [](const Px& p) { return zd_filter_ref::RefMono(p, 40, -90); }); }},
      {"gauss", [](HandleValue g) { return ApplyGraphFilter(g, 1, 16, 500); },
       [](const Pixels& in) { return zd_filter_test::ReferenceGauss(in, 16, 5.0f); }},
      {"hsb", [](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 90, 0, 0); },
       [](const Pixels& in) { return MapReference(in, [](const Px& p) { return zd_filter_ref::RefHsb(p, 0, 90, 0, 0); }); }},
  };
  for (const Reference& r : references) {
    SCOPED_TRACE(r.name);
    const HandleValue graph = zd_filter_test::GraphOf(source);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(r.apply(graph), 0);
    EXPECT_EQ(ChannelsOff(zd_filter_test::ReadGraph(graph), r.expected(source), 2, r.name), 0);
    DeleteGraph(graph);
  }
}

// A graph cut out of a larger one lies off its texture's corner: the run copies it into a work
// texture of its own size first. Filtered into another graph at another point, the rest of
// that graph keeps its pixels.
TEST_F(Direct3D9FilterKinds, ACutSourceIsCopiedFirstAndAnotherDestinationPointIsKept) {
  const Pixels big = zd_filter_test::RandomPixels(96, 80, 7);
  const HandleValue whole = zd_filter_test::GraphOf(big);
  ASSERT_GE(whole, 0);
  const HandleValue cut = CutGraph(8, 12, 48, 40, whole);
  ASSERT_GE(cut, 0);
  const Pixels base = zd_filter_test::RandomPixels(64, 64, 11);
  const HandleValue dest = zd_filter_test::GraphOf(base);
  ASSERT_GE(dest, 0);
  // The cut's (4, 6)-(36, 30) into dest at (20, 30).
  ASSERT_EQ(ApplyGraphFilterRect(cut, dest, 4, 6, 36, 30, 20, 30, 6), 0);
  const Pixels got = zd_filter_test::ReadGraph(dest);
  Pixels want = base;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) want.At(20 + x, 30 + y) = big.At(8 + 4 + x, 12 + 6 + y) ^ 0x00FFFFFFu;
  EXPECT_EQ(ChannelsOff(got, want, 2, "cut"), 0);
  // The source is untouched.
  EXPECT_EQ(ChannelsOff(zd_filter_test::ReadGraph(whole), big, 0, "source"), 0);
  DeleteGraph(dest);
  DeleteGraph(cut);
  DeleteGraph(whole);
}

// YUV to RGB: a luma graph with a half-size chroma graph, plain and with the alpha picture in
// the right half, as the software form gives them; Y = U = V = 128 gives grey 128, and Y = 0,
// V = 255 red 178.
TEST_F(Direct3D9FilterKinds, YuvToRgbGivesTheSoftwareFormsColoursAndAlpha) {
  const Pixels luma = zd_filter_test::RandomPixels(64, 32, 3);
  const Pixels chroma = zd_filter_test::RandomPixels(32, 16, 4);
  const HandleValue uv = zd_filter_test::GraphOf(chroma);
  ASSERT_GE(uv, 0);
  const Pixels base = zd_filter_test::RandomPixels(64, 32, 6);
  const Both plain = RunBoth(luma, &base, [uv](HandleValue g, HandleValue d) { return ApplyGraphFilterTo(g, d, 14, uv); });
  EXPECT_EQ(ChannelsOff(plain.device, plain.software, 2, "plain"), 0);
  const Both alpha = RunBoth(luma, &base, [uv](HandleValue g, HandleValue d) {
    return ApplyGraphFilterRect(g, d, 0, 0, 32, 32, 0, 0, 16, uv);
  });
  EXPECT_EQ(ChannelsOff(alpha.device, alpha.software, 2, "right-half alpha"), 0);
  DeleteGraph(uv);

  // Fixed values through the device: luma in blue, U in blue and V in green of the chroma.
  Pixels y{2, 2, {0xFF000080u, 0xFF000000u, 0xFF000080u, 0xFF000000u}};
  Pixels c{2, 2, {0xFF008080u, 0xFF00FF80u, 0xFF008080u, 0xFF00FF80u}};
  const HandleValue yGraph = zd_filter_test::GraphOf(y), cGraph = zd_filter_test::GraphOf(c);
  ASSERT_EQ(ApplyGraphFilter(yGraph, 14, cGraph), 0);
  const Pixels got = zd_filter_test::ReadGraph(yGraph);
  EXPECT_EQ(got.At(0, 0) & 0xFFFFFFu, 0x808080u);
  EXPECT_EQ(got.At(1, 0) >> 16 & 0xFF, 178u);
  DeleteGraph(yGraph);
  DeleteGraph(cGraph);
}


// The scalers draw the whole source texture stretched over (0, 0)-(width, height) of the
// destination: a 128 x 64 ramp (red 2 per column, green 4 per row, at the texel centres)
// drawn to 200 x 100 gives the ramp's values at each pixel centre's place in the source,
// which both cubic convolution and Lanczos-3 reproduce away from the edges.
TEST_F(Direct3D9FilterKinds, TheScalersStretchTheWholeTextureOverTheDestination) {
  Pixels ramp{128, 64, std::vector<std::uint32_t>(128 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      ramp.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(2 * x) << 16 | static_cast<std::uint32_t>(4 * y) << 8 | 0x40u;
  const HandleValue source = zd_filter_test::GraphOf(ramp);
  ASSERT_GE(source, 0);
  for (const int type : {17, 18}) {
    SCOPED_TRACE(type);
    const HandleValue dest = CreateRenderTargetGraph(200, 100, 1);
    ASSERT_GE(dest, 0);
    ASSERT_EQ(ApplyGraphFilterTo(source, dest, type, 200, 100), 0);
    const Pixels got = zd_filter_test::ReadGraph(dest);
    ASSERT_EQ(got.Width, 200);
    int off = 0;
    for (int y = 6; y < 94; ++y) {
      for (int x = 6; x < 194; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) * 128.0f / 200.0f - 0.5f;
        const float v = (static_cast<float>(y) + 0.5f) * 64.0f / 100.0f - 0.5f;
        const int red = static_cast<int>(got.At(x, y) >> 16 & 255), green = static_cast<int>(got.At(x, y) >> 8 & 255);
        off += std::abs(red - 2.0f * u) > 2.0f || std::abs(green - 4.0f * v) > 2.0f ||
               (got.At(x, y) & 0xFF0000FFu) != 0xFF000040u;
      }
    }
    EXPECT_EQ(off, 0);
    DeleteGraph(dest);
  }
  DeleteGraph(source);
}

}  // namespace
}  // namespace graph_filter_d3d9
