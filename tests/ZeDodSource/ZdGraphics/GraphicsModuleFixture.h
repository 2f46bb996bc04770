// A graphics module set up by hand for the tests of its screen, settings and draw entries:
// graphs registered, the back screen as draw screen at 640 x 480 with the whole screen as
// draw area, and either the recording device back end or the software path.
#pragma once

#include <gtest/gtest.h>

#include "tests/ZeDodSource/Windows/ZdGraphicsWin/BackendFake.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace zd_test {

class GraphicsModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeDod::ResetGraphicsBackendForTest();
    ZeDod::ResetGraphicsModuleForTest();
    ZeDod::ResetGraphCreateOptionsForTest();
    ASSERT_EQ(ZeDod::InitializeGraphHandle(), 0);
    ZeDod::InitializeMemImgTables();
  }
  void TearDown() override {
    ZeDod::TerminateGraphHandle();
    ZeDod::ResetGraphicsModuleForTest();
    ZeDod::ResetGraphicsBackendForTest();
  }
  // The module as started, without a device start: the back screen with the whole screen
  // as draw area.
  static void UseScreen(bool device) {
    if (device) {
      InstallRecordingBackends();
      BackendResults()["D3D11_GraphTexture_Create"] = 0;
      ZeDod::GetGraphicsPlatformSettings().GraphicsApi = 2;
      ZeDod::GetGraphicsBackendState().HardwareRenderingFlag = 1;
      ZeDod::GetGraphicsBackendState().AnySizeTextures = 1;
      ZeDod::GetGraphicsBackendState().MaxTextureSize = 2048;
    }
    ZeDod::GetGraphicsState().Started = 1;
    ZeDod::GetDrawSettings().DrawTarget = ZeDod::BackScreenHandle;
    ZeDod::GetDrawSettings().Brightness = 0x00FFFFFF;
    ZeDod::GetDrawSettings().BlendGraph = -1;
    ZeDod::SetMemImgDrawBright(0x00FFFFFF);
    ZeDod::SetMemImgBlendMode(0, 0);
    ZeDod::SetDrawClipRect(0, 0, 640, 480);
    BackendCalls().clear();
  }
};

// How many recorded back-end calls have the name.
inline int CountCalls(const std::string& name) {
  int n = 0;
  for (const auto& call : BackendCalls()) n += call.name == name ? 1 : 0;
  return n;
}

}  // namespace zd_test
