// A Direct3D 11 device for the back end's tests, made through the interface layer: on
// platform/gpu (OpenGL under the X server; the test is skipped without one) or on the
// recording fake.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/d3d11/fake/FakeD3D11.h"
#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace zd_test {

class D3D11DeviceFixture : public ::testing::Test {
 protected:
  // Makes the device; false (with the test skipped or failed) when it cannot be had.
  bool StartDevice(bool onGpu, const FakeD3D11Setup& fake = {}) {
    ZeDod::UseUtf8CharCode();
    ZeDod::InitializeBaseImage();
    ZeDod::D3D11ApiState = {};
    ZeDod::ResetAdapterInfoTableForTest();
    ZeDod::ResetD3D11ApiHooks();
    ZeDod::GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
      *rect = RECT{0, 0, 640, 480};
      return 0;
    };
    ZeDod::GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
    if (onGpu) {
      if (!ZdHasDisplay() || !ZdGpuAvailable()) return false;
      ZdGpuRegisterD3D11Modules();
    } else {
      FakeD3D11Install(fake);
    }
    started_ = true;
    return ZeDod::LoadD3D11Dll() == 0 && ZeDod::LoadDXGIDll() == 0 && ZeDod::DXGI_CreateFactory() == 0 &&
           ZeDod::D3D11_EnumerateAdapters() == 0 && ZeDod::D3D11_CreateDeviceAndContext() == 0;
  }
  void TearDown() override {
    if (!started_) return;
    ZeDod::D3D11_ReleaseDeviceAndContext();
    ZeDod::DXGI_ReleaseFactory();
    ZeDod::UnloadD3D11Dll();
    ZeDod::UnloadDXGIDll();
    ZeDod::ResetD3D11ApiHooks();
    EXPECT_EQ(ZdGpuLiveObjects(), 0);
    EXPECT_EQ(FakeD3D11LiveObjects(), 0);
    FakeD3D11Install({});
  }

 private:
  bool started_ = false;
};

#define ZD_START_GPU_DEVICE()                                                                  \
  do {                                                                                         \
    if (!ZdHasDisplay() || !ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context here"; \
    ASSERT_TRUE(StartDevice(true));                                                            \
  } while (0)

}  // namespace zd_test
