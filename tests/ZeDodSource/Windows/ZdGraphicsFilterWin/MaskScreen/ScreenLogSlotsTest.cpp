// What the on-screen log draws with: every slot starts at the answer of a library that cannot
// draw (and the log then refuses to draw), and joining the mask back ends gives it every slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/MaskScreenConnect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "tests/support/SlotTables.h"

namespace {

using namespace ZeDod;

std::vector<std::string> LogSlotsAtFreshBody() {
  return zd_test::SlotsAtFreshBody(
      GetScreenLogDrawParts(),
      {ZD_SLOT(ScreenLogDrawParts, CreateFont), ZD_SLOT(ScreenLogDrawParts, DeleteFont),
       ZD_SLOT(ScreenLogDrawParts, SetFontLostFlag), ZD_SLOT(ScreenLogDrawParts, FontSize),
       ZD_SLOT(ScreenLogDrawParts, TextWidth), ZD_SLOT(ScreenLogDrawParts, DrawText),
       ZD_SLOT(ScreenLogDrawParts, DrawArea), ZD_SLOT(ScreenLogDrawParts, ScreenSize)});
}

TEST(ScreenLogSlots, JoiningTheMaskBackEndsLeavesNoSlotAtItsFreshBody) {
  const ScreenLogDrawParts kept = GetScreenLogDrawParts();
  GetScreenLogDrawParts() = ScreenLogDrawParts{};
  EXPECT_EQ(LogSlotsAtFreshBody().size(), sizeof(ScreenLogDrawParts) / sizeof(void (*)()));
  EXPECT_EQ(ScreenLogCanDraw(), 0);
  EXPECT_EQ(DrawScreenLog(), -1);
  ConnectMaskScreenBackEnds();
  EXPECT_EQ(LogSlotsAtFreshBody(), std::vector<std::string>{});
  EXPECT_EQ(ScreenLogCanDraw(), 1);
  GetScreenLogDrawParts() = kept;
}

// The Direct3D 9 state hands its pixel shaders through the mask, which swaps in the masked twins;
// without the join the state draws with the shader it asked for.
TEST(ScreenLogSlots, JoiningTheMaskBackEndsGivesTheDirect3D9StateItsPixelShaderSwap) {
  const D3D9DeviceStateHooks kept = GetD3D9DeviceStateHooks();
  GetD3D9DeviceStateHooks().DrawnPixelShader = D3D9DeviceStateHooks{}.DrawnPixelShader;
  ConnectMaskScreenBackEnds();
  EXPECT_NE(GetD3D9DeviceStateHooks().DrawnPixelShader, D3D9DeviceStateHooks{}.DrawnPixelShader);
  GetD3D9DeviceStateHooks() = kept;
}

}  // namespace
