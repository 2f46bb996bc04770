// What the Direct3D 9 layer asks of the library and of the back end: every hook starts at the
// answer of a layer without them, and joining the back end leaves only the hooks the library has
// no part for at that answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "tests/support/SlotTables.h"

namespace {

using namespace ZeDod;

std::vector<std::string> D3D9HooksAtFreshBody() {
  return zd_test::SlotsAtFreshBody(
      GetD3D9ApiHooks(),
      {ZD_SLOT(D3D9ApiHooks, FpuPreserve),
       ZD_SLOT(D3D9ApiHooks, GetBackgroundColour), ZD_SLOT(D3D9ApiHooks, SetDwmCompositionEnabled),
       ZD_SLOT(D3D9ApiHooks, SetGraphicsInterfaceName), ZD_SLOT(D3D9ApiHooks, ScreenScalingIsNearest),
       ZD_SLOT(D3D9ApiHooks, BeginScene), ZD_SLOT(D3D9ApiHooks, EndScene),
       ZD_SLOT(D3D9ApiHooks, FlushPendingModelDraw), ZD_SLOT(D3D9ApiHooks, UpdateLayeredWindowFromScreen),
       ZD_SLOT(D3D9ApiHooks, IsMinimised), ZD_SLOT(D3D9ApiHooks, IsMaximised), ZD_SLOT(D3D9ApiHooks, IsUserResizable),
       ZD_SLOT(D3D9ApiHooks, HasExplicitScale), ZD_SLOT(D3D9ApiHooks, IsOwnWindow),
       ZD_SLOT(D3D9ApiHooks, TakeFreshMaximisation), ZD_SLOT(D3D9ApiHooks, RunsWhileInactive),
       ZD_SLOT(D3D9ApiHooks, IsAppActive), ZD_SLOT(D3D9ApiHooks, SysMemPool_GetSurface),
       ZD_SLOT(D3D9ApiHooks, SysMemPool_ReturnSurface), ZD_SLOT(D3D9ApiHooks, ProcessWindowMessages),
       ZD_SLOT(D3D9ApiHooks, GetTimeMilliseconds), ZD_SLOT(D3D9ApiHooks, ConvertUserScreenImage),
       ZD_SLOT(D3D9ApiHooks, FrontScreenIsDrawTarget), ZD_SLOT(D3D9ApiHooks, PresentScreenWithSubBackBuffer)});
}

TEST(D3D9ApiHookSlots, JoiningTheBackEndLeavesOnlyHooksWithoutAPartAtTheirFreshBody) {
  const D3D9ApiHooks kept = GetD3D9ApiHooks();
  ResetD3D9ApiHooks();
  EXPECT_EQ(D3D9HooksAtFreshBody().size(), sizeof(D3D9ApiHooks) / sizeof(void (*)()));
  EXPECT_EQ(D3D9SceneBracketJoined(), 0);
  ConnectDirect3D9Backend();
  // No compositor here: the layer has nothing to switch off. The back end joins neither the
  // model layer's pending draw nor the application's activity (active) to the layer: those keep
  // the layer's own answers.
  EXPECT_EQ(D3D9HooksAtFreshBody(),
            (std::vector<std::string>{"SetDwmCompositionEnabled", "FlushPendingModelDraw", "IsAppActive"}));
  EXPECT_EQ(D3D9SceneBracketJoined(), 1);
  GetD3D9ApiHooks() = kept;
}

}  // namespace
