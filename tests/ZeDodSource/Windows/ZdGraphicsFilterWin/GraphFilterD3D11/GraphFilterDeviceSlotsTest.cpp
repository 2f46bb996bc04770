// The device's part of the filters as the player joins it: every slot starts at the answer of a
// device without shaders, and joining the device back ends leaves none of them there (both
// Direct3D 9 and 11 have every pass).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "tests/support/SlotTables.h"

namespace {

using namespace ZeDod;

std::vector<std::string> FilterSlotsAtFreshBody() {
  return zd_test::SlotsAtFreshBody(
      GetGraphFilterDevice(),
      {ZD_SLOT(GraphFilterDevice, ShaderAvailable), ZD_SLOT(GraphFilterDevice, Plan), ZD_SLOT(GraphFilterDevice, Begin),
       ZD_SLOT(GraphFilterDevice, ReleaseWork), ZD_SLOT(GraphFilterDevice, End), ZD_SLOT(GraphFilterDevice, Gauss),
       ZD_SLOT(GraphFilterDevice, DownScale), ZD_SLOT(GraphFilterDevice, Bicubic),
       ZD_SLOT(GraphFilterDevice, Lanczos3), ZD_SLOT(GraphFilterDevice, Ssao),
       ZD_SLOT(GraphFilterDevice, FloatColorScale), ZD_SLOT(GraphFilterDevice, ColorKind)});
}

TEST(GraphFilterDeviceSlots, JoiningTheBackEndsLeavesNoSlotAtItsFreshBody) {
  const GraphFilterDevice kept = GetGraphFilterDevice();
  ResetGraphFilterDeviceForTest();
  EXPECT_EQ(FilterSlotsAtFreshBody().size(), sizeof(GraphFilterDevice) / sizeof(void (*)()));
  ConnectGraphFilterBackEnds();
  EXPECT_EQ(FilterSlotsAtFreshBody(), std::vector<std::string>{});
  GetGraphFilterDevice() = kept;
}

// Without a device the plan is the software one: the Gauss filter's two passes, and a work image
// only when the destination point leaves the source's corner.
TEST(GraphFilterDeviceSlots, TheFreshPlanIsTheSoftwarePlan) {
  struct Case {
    int type, left, top, destX, destY;
    int passes, workFlag;
  };
  const Case cases[] = {{1, 0, 0, 0, 0, 2, 0}, {1, 4, 0, 0, 0, 2, 1}, {0, 0, 0, 0, 0, 1, 0},
                        {2, 0, 0, 0, 3, 1, 1},  {14, 2, 2, 2, 2, 1, 0}};
  const GraphFilterDevice fresh{};
  for (const Case& c : cases) {
    GraphFilterContext context{};
    context.Type = c.type;
    context.Left = c.left;
    context.Top = c.top;
    context.DestX = c.destX;
    context.DestY = c.destY;
    GraphFilterParams params{};
    EXPECT_EQ(fresh.Plan(&context, &params), 0);
    EXPECT_EQ(context.PassCount, c.passes) << c.type;
    EXPECT_EQ(context.WorkFlag, c.workFlag) << c.type;
  }
}

}  // namespace
