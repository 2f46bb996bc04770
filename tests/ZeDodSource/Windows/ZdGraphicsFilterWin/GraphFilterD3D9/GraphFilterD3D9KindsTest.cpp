// Filter kinds on a real Direct3D 9 device: a 64 x 64 graph of random pixels filtered by the
// public entry, read back from the device and compared with the references written from the
// software forms' integer formulas (within 2 per channel, alpha included); and how a run
// takes its source and destination (a cut graph copied first, another destination point).
#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D9/GraphFilterD3D9Support.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace graph_filter_d3d9 {
namespace {

using namespace ZeDod;
using zd_filter_ref::Px;

class Direct3D9FilterKinds : public Direct3D9Filters {};

struct KindCase {
  const char* name;
  std::function<int(HandleValue)> apply;
  std::function<Pixels(const Pixels&)> reference;
};

Pixels PerPixel(const Pixels& in, Px (*f)(const Px&)) { return MapReference(in, f); }

TEST_F(Direct3D9FilterKinds, EachKindOnARandomGraphGivesItsReference) {
  const KindCase cases[] = {
      {"invert", [](HandleValue g) { return ApplyGraphFilter(g, 6); },
       [](const Pixels& in) { return PerPixel(in, zd_filter_ref::RefInvert); }},
      {"invert premultiplied", [](HandleValue g) { return ApplyGraphFilter(g, 24); },
       [](const Pixels& in) {
         return MapReference(in, [](const Px& p) { return zd_filter_ref::PremultipliedForm(p, zd_filter_ref::RefInvert); });
       }},
      {"mono", [](HandleValue g) { return ApplyGraphFilter(g, 0, 40, -90); },
       [](const Pixels& in) { return MapReference(in, [](const Px& p) { return zd_filter_ref::RefMono(p, 40, -90); }); }},
  };
  const Pixels source = zd_filter_test::RandomPixels(64, 64, 92);
  for (const KindCase& k : cases) {
    SCOPED_TRACE(k.name);
    const HandleValue graph = zd_filter_test::GraphOf(source);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(k.apply(graph), 0);
    const Pixels got = zd_filter_test::ReadGraph(graph);
    const Pixels want = k.reference(source);
    EXPECT_EQ(ChannelsOff(got, want, 2, k.name), 0);
    // It did filter.
    EXPECT_GT(ChannelsOff(got, source, 2, "unchanged"), 64 * 64 / 2);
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

}  // namespace
}  // namespace graph_filter_d3d9
