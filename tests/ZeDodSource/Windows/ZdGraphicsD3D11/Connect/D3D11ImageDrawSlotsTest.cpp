// What the Direct3D 11 image draws read of the front end: every slot starts at the answer of a
// back end without a front end (point filtering, the exact sine), and joining the back end gives
// them the front end's filter mode and table sine, as Direct3D 9's draws have them. Only the
// blend graph's position stays at its fresh body: the front end keeps none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ImageDraw.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "tests/support/SlotTables.h"

namespace {

using namespace ZeDod;

std::vector<std::string> ImageSlotsAtFreshBody() {
  return zd_test::SlotsAtFreshBody(
      GetD3D11ImageDrawSettings(),
      {ZD_SLOT(D3D11ImageDrawSettings, FilterMode), ZD_SLOT(D3D11ImageDrawSettings, BlendPositionMode),
       ZD_SLOT(D3D11ImageDrawSettings, BlendPosition), ZD_SLOT(D3D11ImageDrawSettings, SinCos)});
}

TEST(D3D11ImageDrawSlots, JoiningTheBackEndGivesTheImageDrawsTheFilterModeAndTheTableSine) {
  const D3D11ImageDrawSettings kept = GetD3D11ImageDrawSettings();
  GetD3D11ImageDrawSettings() = D3D11ImageDrawSettings{};
  EXPECT_EQ(ImageSlotsAtFreshBody().size(), sizeof(D3D11ImageDrawSettings) / sizeof(void (*)()));
  ConnectDirect3D11Backend();
  EXPECT_EQ(ImageSlotsAtFreshBody(), (std::vector<std::string>{"BlendPositionMode", "BlendPosition"}));

  // The slots answer as the front end does: its sampling setting, its table sine.
  const D3D11ImageDrawSettings& joined = GetD3D11ImageDrawSettings();
  const int keptMode = GetDrawSettings().SamplingMode;
  for (int mode : {0, 1, 2}) {
    GetDrawSettings().SamplingMode = mode;
    EXPECT_EQ(joined.FilterMode(), mode);
  }
  GetDrawSettings().SamplingMode = keptMode;
  EXPECT_EQ(joined.SinCos, &FastSinCos);
  GetD3D11ImageDrawSettings() = kept;
}

}  // namespace
