// What the Direct3D 11 set-up asks of the parts around it: every slot starts at the answer of
// a build without that part, and joining the back end and the mask back ends as the player
// joins them gives it every slot (the mask's buffers among them, and the graph restore with
// the mask's use put back after it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/MaskScreenConnect.h"
#include "tests/support/SlotTables.h"

namespace {

using namespace ZeDod;

std::vector<std::string> SetupSlotsAtFreshBody() {
  return zd_test::SlotsAtFreshBody(
      GetD3D11SetupParts(),
      {ZD_SLOT(D3D11SetupParts, SwapChain_Add), ZD_SLOT(D3D11SetupParts, SwapChain_ReleaseAll),
       ZD_SLOT(D3D11SetupParts, GraphTextures_ReleaseAll), ZD_SLOT(D3D11SetupParts, GraphTextures_RestoreAll),
       ZD_SLOT(D3D11SetupParts, ReleaseMaskScreenBuffers), ZD_SLOT(D3D11SetupParts, RecreateMaskScreen),
       ZD_SLOT(D3D11SetupParts, IsWindowSystemEnding), ZD_SLOT(D3D11SetupParts, IsWindowModeChanging),
       ZD_SLOT(D3D11SetupParts, ReopenInputDevices), ZD_SLOT(D3D11SetupParts, RunGraphRestore)});
}

TEST(D3D11SetupSlots, JoiningTheBackEndAndTheMaskLeavesNoSlotAtItsFreshBody) {
  const D3D11SetupParts kept = GetD3D11SetupParts();
  GetD3D11SetupParts() = D3D11SetupParts{};
  EXPECT_EQ(SetupSlotsAtFreshBody().size(), sizeof(D3D11SetupParts) / sizeof(void (*)()));
  // Without the parts the swap chain cannot be had, so no device starts.
  EXPECT_EQ(GetD3D11SetupParts().SwapChain_Add(nullptr), -1);
  ConnectDirect3D11Backend();
  EXPECT_EQ(SetupSlotsAtFreshBody(), (std::vector<std::string>{"ReleaseMaskScreenBuffers", "RecreateMaskScreen"}));
  ConnectMaskScreenBackEnds();
  EXPECT_EQ(SetupSlotsAtFreshBody(), std::vector<std::string>{});
  GetD3D11SetupParts() = kept;
}

}  // namespace
