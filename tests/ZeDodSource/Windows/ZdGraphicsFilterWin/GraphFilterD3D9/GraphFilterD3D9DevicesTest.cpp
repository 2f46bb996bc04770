// The two devices agree: the same filters on the same random graph, run once on Direct3D 9
// and once on Direct3D 11 (the library started again on it), read back within 1 per channel.
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D9/GraphFilterD3D9Support.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace graph_filter_d3d9 {
namespace {

using namespace ZeDod;

class BothDevicesFilter : public Direct3D9Filters {};

// One filter call under test. The lambdas in the table capture nothing, so they convert to this
// plain function pointer, and a result of 0 means the filter ran.
struct DeviceCase {
  const char* name;
  int (*apply)(HandleValue graph);
};

const DeviceCase kDeviceCases[] = {
    {"gauss 16", [](HandleValue g) { return ApplyGraphFilter(g, 1, 16, 500); }},
    {"gauss 32", [](HandleValue g) { return ApplyGraphFilter(g, 1, 40, 900); }},
    {"hsb", [](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 90, 40, -30); }},
    {"level", [](HandleValue g) { return ApplyGraphFilter(g, 7, 20, 230, 150, 10, 240); }},
    {"mono", [](HandleValue g) { return ApplyGraphFilter(g, 0, 40, -90); }},
    {"down-scale 4 in place", [](HandleValue g) { return ApplyGraphFilter(g, 2, 4); }},
    {"premultiplied alpha", [](HandleValue g) { return ApplyGraphFilter(g, 11); }},
};

// Every case starts from a new graph of the same source, so no filter works on another's output. A
// failed call is only recorded and its pixels are still pushed, which keeps result i paired with
// case i.
std::vector<Pixels> RunDeviceCases(const Pixels& source) {
  std::vector<Pixels> out;
  for (const DeviceCase& k : kDeviceCases) {
    const HandleValue graph = zd_filter_test::GraphOf(source);
    EXPECT_EQ(k.apply(graph), 0) << k.name;
    out.push_back(zd_filter_test::ReadGraph(graph));
    DeleteGraph(graph);
  }
  return out;
}

TEST_F(BothDevicesFilter, Direct3D9AndDirect3D11GiveTheSamePixelsWithinOne) {
  const Pixels source = zd_filter_test::RandomPixels(64, 64, 31);
  const std::vector<Pixels> nine = RunDeviceCases(source);
  // The first results are already held as pixels in memory, and the old start is dropped before
  // the new one is made.
  started_.reset();
  started_.emplace();
  ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(d3d9_window_start::Path::Direct3D11, "filters11"), 0);
  ConnectGraphFilterBackEnds();
  // Without this check a second run on Direct3D 9 would compare that device with itself and pass.
  ASSERT_EQ(GetGraphicsApi(), 2);
  ASSERT_EQ(IsFilterShaderAvailable(), 1);
  ResetGaussWeightCacheForTest();
  ResetLevelCurvesForTest();
  const std::vector<Pixels> eleven = RunDeviceCases(source);
  ASSERT_EQ(nine.size(), eleven.size());
  for (std::size_t i = 0; i < nine.size(); ++i) {
    SCOPED_TRACE(kDeviceCases[i].name);
    EXPECT_EQ(ChannelsOff(nine[i], eleven[i], 1, kDeviceCases[i].name), 0);
    // Agreement alone would also hold if neither device filtered anything, so more than 64 of the
    // 64 x 64 x 4 = 16384 channels must differ from the source by over 2.
    EXPECT_GT(ChannelsOff(nine[i], source, 2, "unchanged"), 64);
  }
}

}  // namespace
}  // namespace graph_filter_d3d9
