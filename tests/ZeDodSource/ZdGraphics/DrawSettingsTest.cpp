// The draw settings: clamping, the compare-first setters, the draw area, the blend graph
// selection and the subtractive-blend emulation on a device without blend operations.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/ZdGraphics/GraphicsModuleFixture.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"

namespace {

using namespace ZeDod;
using zd_test::GraphicsModuleTest;

// Feeds the draw setters out-of-range, repeated and swapped values, then checks both the stored
// settings and the calls that reach the recording backend. Tests that count backend calls clear
// the record right before the step they measure, since the setup calls are recorded too. UseScreen
// chooses between the device path (true) and the software path (false) and comes first in each
// test.
class DrawSettingsTest : public GraphicsModuleTest {};

TEST_F(DrawSettingsTest, BrightnessBlendAndAlphaValuesAreClamped) {
  UseScreen(true);
  EXPECT_EQ(SetBrightnessRGB(-5, 128, 999), 0);
  // The channels are packed as red, green, blue from the high byte down: -5 becomes 0, 128 is 0x80
  // and 999 becomes 0xFF.
  EXPECT_EQ(GetDrawSettings().Brightness, 0x000080FFu);
  // (1, 300) is stored as (1, 255); the same call again is not equal to the stored pair.
  SetBlendModeState(1, 300);
  EXPECT_EQ(GetDrawSettings().BlendParam, 255);
  zd_test::BackendCalls().clear();
  SetBlendModeState(1, 300);
  // The setter compares the raw argument with the stored one before clamping. 300 differs from
  // 255, so the backend is updated again although the stored result is the same. Passing 255
  // matches and returns without a call.
  EXPECT_EQ(zd_test::CountCalls("D3D11_UpdateDiffuseColour"), 1);
  zd_test::BackendCalls().clear();
  SetBlendModeState(1, 255);
  EXPECT_TRUE(zd_test::BackendCalls().empty());
  SetAlphaTestState(2, -40);
  EXPECT_EQ(GetDrawSettings().AlphaTestRef, 0);
}

TEST_F(DrawSettingsTest, ClipRectangleIsSortedAndClampedToTheScreen) {
  UseScreen(false);
  struct Case {
    int x1, y1, x2, y2;
    int area[4];
    int empty;
  };
  // Swapped corners are sorted. In the second case 700 and 800 both clamp to 640, which leaves no
  // width and sets the empty flag. The third case is cut to the whole screen.
  const Case cases[] = {
      {100, 50, 10, 5, {10, 5, 100, 50}, 0},
      {700, 0, 800, 10, {640, 0, 640, 10}, 1},
      {-20, -20, 1000, 1000, {0, 0, 640, 480}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetDrawClipRect(c.x1, c.y1, c.x2, c.y2), 0);
    int a[4];
    GetDrawArea(&a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(std::vector<int>(a, a + 4), std::vector<int>(c.area, c.area + 4)) << c.x1;
    EXPECT_EQ(GetDrawSettings().DrawAreaEmpty, c.empty);
    // The memory image layer keeps its own copy of the area, which has to follow the setting.
    EXPECT_EQ(std::vector<int>(MemImgDrawArea, MemImgDrawArea + 4), std::vector<int>(c.area, c.area + 4));
  }
  // A draw screen that is no screen or graph keeps the area.
  GetDrawSettings().DrawTarget = 12345;
  EXPECT_EQ(SetDrawClipRect(1, 1, 2, 2), -1);
  // 640 is the right edge left by the last table case; the refused call would have stored 2.
  EXPECT_EQ(GetDrawSettings().DrawArea[2], 640);
}

TEST_F(DrawSettingsTest, BlendGraphSelectionRefusesBadTypesAndGraphs) {
  UseScreen(false);
  HandleValue blend = CreateBlankGraph(16, 16);
  ASSERT_GE(blend, 0);
  // Types 3 and -1 lie outside the accepted range and must leave no selection behind. Type 1 below
  // reads two more arguments, a border parameter and a border range, which are clamped from 300 to
  // 255 and from -4 to 0.
  EXPECT_EQ(SelectBlendGraphVa(blend, 3, 1), -1);
  EXPECT_EQ(SelectBlendGraphVa(blend, -1, 1), -1);
  EXPECT_EQ(GetDrawSettings().BlendGraph, -1);
  EXPECT_EQ(SelectBlendGraphVa(blend, 1, 300, -4), 0);
  EXPECT_EQ(GetDrawSettings().BlendGraph, blend);
  EXPECT_EQ(GetDrawSettings().BlendGraphBorderParam, 255);
  EXPECT_EQ(GetDrawSettings().BlendGraphBorderRange, 0);
  DeleteGraph(blend);
  EXPECT_EQ(SelectBlendGraph(blend, 0, 0), -1);  // deleted: the previous selection stays
  EXPECT_EQ(GetDrawSettings().BlendGraph, blend);
  // Handle 0 succeeds and clears the selection, which is stored as -1.
  EXPECT_EQ(SelectBlendGraph(0, 0, 0), 0);
  EXPECT_EQ(GetDrawSettings().BlendGraph, -1);
}

TEST_F(DrawSettingsTest, AddressModesOfAStageOutsideTheSixteenChangeNothing) {
  UseScreen(true);
  // Stage -1 sets all sixteen stages at once, giving a known value to compare against.
  SetTextureAddressModeUV(3, 3, -1);
  zd_test::BackendCalls().clear();
  // Valid stages are 0 to 15. Stage 16 still returns 0, so a caller cannot tell from the result
  // that nothing was set.
  EXPECT_EQ(SetTextureAddressModeUV(1, 2, 16), 0);
  EXPECT_TRUE(zd_test::BackendCalls().empty());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(GetDrawSettings().AddressU[i], 3);
  SetTextureAddressModeUV(1, 2, 4);
  EXPECT_EQ(GetDrawSettings().AddressV[4], 2);
  EXPECT_EQ(GetDrawSettings().AddressV[5], 3);
}

TEST_F(DrawSettingsTest, SubtractionIsEmulatedOnADeviceWithoutBlendOperations) {
  UseScreen(true);
  SetBlendModeState(3, 128);
  SetBrightnessRGB(200, 200, 200);
  zd_test::BackendCalls().clear();
  // With blend operations the box is drawn directly.
  FillBoxShape(10, 10, 20, 20, 0x1234);
  EXPECT_EQ(zd_test::CountCalls("D3D11_FillBox"), 1);
  GetGraphicsBackendState().BlendOperationCapability = 0;
  zd_test::BackendCalls().clear();
  FillBoxShape(10, 10, 20, 20, 0x1234);
  std::vector<double> boxColours;
  for (const auto& call : zd_test::BackendCalls()) {
    // Argument 4 of the recorded box call is its colour, after the four coordinates.
    if (call.name == "D3D11_FillBox") boxColours.push_back(call.args[4]);
  }
  // Inverting before and after turns an addition into a subtraction: 255 - ((255 - 200) + 50) =
  // 150 = 200 - 50.
  ASSERT_EQ(boxColours.size(), 3u);
  EXPECT_EQ(boxColours[1], 0x1234);  // inverted, the box, inverted again
  EXPECT_EQ(boxColours[0], boxColours[2]);
  int mode = 0, parameter = 0;
  // The emulation takes several draws, but the caller's mode, parameter and brightness (200 is
  // 0xC8) must read back unchanged, or the next draw would look different.
  GetBlendModeState(&mode, &parameter);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(parameter, 128);
  EXPECT_EQ(GetDrawSettings().Brightness, 0x00C8C8C8u);
}

}  // namespace
