// A Direct3D 11 back end set up on the recording fake: the swap chain is left out (its slot
// answers success), the window is a fixed rectangle.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/d3d11/fake/FakeD3D11.h"
#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/ZdGraphicsD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace zd_test {

// Tests derive from this and call Start themselves, so a test can pick what the fake refuses
// before any set-up runs. SetUp just puts the back end's globals back to a known state. TearDown
// terminates the back end and then counts the fake's live objects, so a leak fails the test that
// caused it.
class D3D11BackendOnFake : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeDod::UseUtf8CharCode();
    // The capture holds this fixture's pointer, so TearDown replaces it with an empty one before
    // the fixture goes away.
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    ZeDod::D3D11ApiState = {};
    std::fill(std::begin(ZeDod::D3D11LiveObjectCounts), std::end(ZeDod::D3D11LiveObjectCounts), 0);
    ZeDod::ResetAdapterInfoTableForTest();
    ZeDod::ResetD3D11ApiHooks();
    ZeDod::GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
      *rect = RECT{0, 0, 640, 480};
      return 0;
    };
    ZeDod::GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
    ZeDod::ResetD3D11DeviceStateForTest();
    ZeDod::VertexBatch = {};
    ZeDod::GetD3D11SetupParts() = {};
    ZeDod::GetD3D11SetupParts().SwapChain_Add = [](HWND) { return 0; };
    ZeDod::GetGraphicsBackendState().ScreenWidth = 640;
    ZeDod::GetGraphicsBackendState().ScreenHeight = 480;
    ZeDod::SetShaderBlobsForTest(nullptr);
  }
  void TearDown() override {
    // Termination comes first, while the hooks, device state and set-up parts are still in place.
    ZeDod::Graphics_D3D11_Terminate();
    ZdSetDebugOutputCapture({});
    ZeDod::ResetD3D11ApiHooks();
    ZeDod::ResetD3D11DeviceStateForTest();
    ZeDod::GetD3D11SetupParts() = {};
    ZeDod::ClearWindowDestroyed();
    EXPECT_EQ(FakeD3D11LiveObjects(), 0) << "a device object was not released";
  }
  // Installs the fake with the setup and runs the back end's set-up and defaults.
  int Start(const FakeD3D11Setup& setup = {}) {
    FakeD3D11Install(setup);
    // A fatal gtest assertion needs a void function, so the failure is added by hand and callers
    // check for -1.
    if (ZeDod::Graphics_D3D11_Device_Setup() < 0) {
      ADD_FAILURE() << "set-up failed; log:\n" << log_;
      return -1;
    }
    ZeDod::Graphics_D3D11_Device_SetDefaultStates();
    ZeDod::Graphics_D3D11_DeviceState_Commit();
    // The defaults' own calls are dropped here, so a test's counts start from zero.
    FakeD3D11ClearCalls();
    return 0;
  }
  bool Logged(const std::string& text) const { return log_.find(text) != std::string::npos; }
  // Matches by prefix, whatever arguments follow the call's name; Called wants the whole recorded
  // text.
  static int Count(const std::string& prefix) { return static_cast<int>(FakeD3D11CallsStartingWith(prefix).size()); }
  static bool Called(const std::string& call) {
    const auto& calls = FakeD3D11Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  std::string log_;
};

}  // namespace zd_test
