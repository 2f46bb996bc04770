// The choice of the back end, its settings before and after the start, and the software
// path's display-mode change.
#include <gtest/gtest.h>

#include "BackendFake.h"
#include "platform/user32/DisplaySettings.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace {

using namespace ZeDod;
using zd_test::BackendCallNames;
using Names = std::vector<std::string>;

// Checks which graphics back end gets chosen, when its settings may still change, and how the
// software path changes the display mode. The fixture resets the graphics state and installs
// recording back ends before a test, and afterwards resets again and restores
// ChangeDisplaySettingsA. Tests steer the code through the host callbacks and the state fields,
// then look at the recorded calls, the modes asked for and the resulting settings. GraphicsApi
// tells the outcome: 2 for Direct3D 11, 1 for Direct3D 9 and 0 for software.
class GraphicsBackendDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGraphicsBackendForTest();
    zd_test::InstallRecordingBackends();
    EnsureWinApiTable();
    savedChange = WinApiTable.ChangeDisplaySettingsAFunc;
  }
  void TearDown() override {
    WinApiTable.ChangeDisplaySettingsAFunc = savedChange;
    ResetGraphicsBackendForTest();
  }
  decltype(WinApiTable.ChangeDisplaySettingsAFunc) savedChange = nullptr;
};

// One row of the choice: the switches and results going in, then the exact sequence of set-up
// calls and the GraphicsApi value expected.
struct SetupCase {
  const char* label;
  int direct3D11Off;
  int softwareOnly;
  int setup11, setup9;  // the back ends' set-up results
  Names calls;
  int api;
};

TEST_F(GraphicsBackendDevice, SetupTriesDirect3D11ThenDirect3D9ThenSoftware) {
  const SetupCase cases[] = {
      {"11 works", 0, 0, 0, 0, {"D3D11_Device_Setup"}, 2},
      {"11 fails, 9 works", 0, 0, -1, 0, {"D3D11_Device_Setup", "D3D9_Device_Setup"}, 1},
      {"11 off", 1, 0, 0, 0, {"D3D9_Device_Setup"}, 1},
      {"both fail", 0, 0, -1, -5, {"D3D11_Device_Setup", "D3D9_Device_Setup"}, 0},
      {"software only", 0, 1, 0, 0, {}, 0},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Both steps are repeated for each row, so that neither calls nor settings of the row before
    // are carried over.
    ResetGraphicsBackendForTest();
    zd_test::InstallRecordingBackends();
    zd_test::BackendResults()["D3D11_Device_Setup"] = c.setup11;
    zd_test::BackendResults()["D3D9_Device_Setup"] = c.setup9;
    // The row says what is off while the setters take what is allowed, hence the inverted values
    // here and in the next call.
    ASSERT_EQ(SetDirect3D11Allowed(c.direct3D11Off ? 0 : 1), 0);
    ASSERT_EQ(SetHardwareGraphicsFlag(c.softwareOnly ? 0 : 1), 0);
    // The set-up succeeds in each row, even with -1 and -5 from the back ends, because the
    // software path then takes over.
    EXPECT_EQ(Graphics_Backend_Device_Setup(), 0);
    EXPECT_EQ(BackendCallNames(), c.calls);
    EXPECT_EQ(GetGraphicsApi(), c.api);
  }
}

TEST_F(GraphicsBackendDevice, TheRealBackEndsAreUnavailableSoTheSoftwarePathRuns) {
  // A reset without installing the recorders again leaves the real back ends in place.
  ResetGraphicsBackendForTest();
  EXPECT_EQ(Graphics_Backend_Device_Setup(), 0);
  EXPECT_EQ(GetGraphicsApi(), 0);
  EXPECT_NE(Graphics_Backend_GetDirectDrawObject(), nullptr);  // the software path waits with it
  EXPECT_EQ(Graphics_Backend_Device_Prepare(), 0);
  EXPECT_EQ(Graphics_Backend_Device_Exists(), 0);
  // Its end releases the object (and ends the set-up's refresh measurement) at once, before
  // the library frees the system tables that measurement reads the clock through.
  EXPECT_EQ(Graphics_Backend_Terminate(), 0);
  EXPECT_EQ(Graphics_Backend_GetDirectDrawObject(), nullptr);
}

TEST_F(GraphicsBackendDevice, SettingsAfterTheStartAreRefusedAndChangeNothing) {
  // Reporting the library as started is what makes the setters below return -1.
  GetGraphicsBackendHost().IsLibraryInitialised = [] { return 1; };
  EXPECT_EQ(SetDirect3D11Allowed(0), -1);
  EXPECT_EQ(SetHardwareGraphicsFlag(0), -1);
  EXPECT_EQ(SelectDirect3D9NoEx(), -1);
  EXPECT_EQ(SetUseHardwareRendering(0), -1);
  EXPECT_EQ(GetGraphicsPlatformSettings().Direct3D11OffFlag, 0);
  EXPECT_EQ(GetGraphicsBackendState().SoftwareOnlyFlag, 0);
  EXPECT_EQ(GetGraphicsBackendState().Direct3D9ExOffFlag, 0);

  GetGraphicsBackendHost().IsLibraryInitialised = [] { return 0; };
  // Before the start this one call sets two flags: it turns off Direct3D 11 as well as the Ex form
  // of Direct3D 9.
  EXPECT_EQ(SelectDirect3D9NoEx(), 0);
  EXPECT_EQ(GetGraphicsPlatformSettings().Direct3D11OffFlag, 1);
  EXPECT_EQ(GetGraphicsBackendState().Direct3D9ExOffFlag, 1);
}

// ChangeDisplaySettingsA stand-in: records the modes asked for; accepts only 32 bits.
std::vector<DEVMODEA>& AskedModes() {
  static std::vector<DEVMODEA> modes;
  return modes;
}
LONG AcceptOnly32Bits(DEVMODEA* mode, DWORD flags) {
  AskedModes().push_back(*mode);
  // The mode structure has no field for the call's flags, so they are kept in dmDriverExtra of the
  // recorded copy; the caller's structure is left as it was.
  AskedModes().back().dmDriverExtra = static_cast<WORD>(flags);
  // A mode that names a refresh rate is refused even at 32 bits, so the caller has to drop the
  // rate and raise the depth to succeed.
  return mode->dmBitsPerPel == 32 && (mode->dmFields & DM_DISPLAYFREQUENCY) == 0 ? DISP_CHANGE_SUCCESSFUL
                                                                                : DISP_CHANGE_BADMODE;
}

TEST_F(GraphicsBackendDevice, FullScreenSoftwareSetupChangesTheDisplayModeWithFallbacks) {
  // The list is static and outlives a test, so it is emptied before use.
  AskedModes().clear();
  WinApiTable.ChangeDisplaySettingsAFunc = AcceptOnly32Bits;
  GetGraphicsBackendHost().IsWindowedMode = [] { return 0; };
  GraphicsBackendState& s = GetGraphicsBackendState();
  // Software only, full screen and resolution kind 1 together lead the set-up to the display-mode
  // change.
  s.SoftwareOnlyFlag = 1;
  s.ActiveResolutionKind = 1;
  s.ScreenRefreshRate = 75;
  EXPECT_EQ(Graphics_Backend_Device_Setup(), 0);
  // With the rate and full-screen flag, without the rate, then at 32 bits.
  ASSERT_EQ(AskedModes().size(), 3u);
  EXPECT_EQ(AskedModes()[0].dmFields, DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY);
  EXPECT_EQ(AskedModes()[0].dmDisplayFrequency, 75u);
  EXPECT_EQ(AskedModes()[0].dmDriverExtra, CDS_FULLSCREEN);
  // 156 is the size of DEVMODEA in bytes, which Windows expects in dmSize.
  EXPECT_EQ(AskedModes()[0].dmSize, 156);
  EXPECT_EQ(AskedModes()[1].dmFields, DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT);
  EXPECT_EQ(AskedModes()[1].dmBitsPerPel, 16u);
  EXPECT_EQ(AskedModes()[2].dmBitsPerPel, 32u);
  EXPECT_EQ(AskedModes()[2].dmPelsWidth, 640u);
  // The refused rate is also cleared from the state, so it no longer claims 75 Hz.
  EXPECT_EQ(s.ScreenRefreshRate, 0);
  EXPECT_EQ(GetGraphicsPlatformSettings().FullScreenRepaintCountdown, 10);
  EXPECT_EQ(GetGraphicsPlatformSettings().DisplayModeChangedFlag, 1);
}

TEST_F(GraphicsBackendDevice, AnUnsupportedDepthOrARefusedModeFailsTheSetup) {
  // With each mode refused the fallbacks run out, and the set-up reports -1.
  WinApiTable.ChangeDisplaySettingsAFunc = [](DEVMODEA*, DWORD) { return DISP_CHANGE_BADMODE; };
  GetGraphicsBackendHost().IsWindowedMode = [] { return 0; };
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.SoftwareOnlyFlag = 1;
  s.ActiveResolutionKind = 1;
  EXPECT_EQ(Graphics_Backend_Device_Setup(), -1);
  s.ScreenColourBits = 24;
  EXPECT_EQ(ApplyFullscreenDisplayMode(), -1);
  // A failed change must leave no trace: neither the repaint countdown nor the changed flag is
  // set.
  EXPECT_EQ(GetGraphicsPlatformSettings().FullScreenRepaintCountdown, 0);
  EXPECT_EQ(GetGraphicsPlatformSettings().DisplayModeChangedFlag, 0);
}

TEST_F(GraphicsBackendDevice, SoftwareRecreateStoresTheNewScreenAndKindOnlyWhenAsked) {
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.RequestedResolutionKind = 2;
  // DirectDraw cannot be had here; the software path goes on without its waits.
  EXPECT_EQ(Graphics_Backend_Device_Recreate(1, 800, 600, 32, 60), 0);
  EXPECT_EQ(s.ScreenWidth, 800);
  EXPECT_EQ(s.ScreenColourBits, 32);
  EXPECT_EQ(s.ActiveResolutionKind, 2);
  // A first argument of 0 still succeeds but stores nothing, so the width stays 800 and not 320.
  EXPECT_EQ(Graphics_Backend_Device_Recreate(0, 320, 240, 16, 0), 0);
  EXPECT_EQ(s.ScreenWidth, 800);

  s.HardwareRenderingFlag = 1;
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  // With hardware rendering on, the call goes to the back end, and 7 is the recorder's own result
  // passed through.
  EXPECT_EQ(Graphics_Backend_Device_Recreate(1, 1024, 768, 32, 0), 7);
  EXPECT_EQ(BackendCallNames(), Names{"D3D11_Device_Recreate"});
}

}  // namespace
