// What a started device tells the front end of itself (its render-target count and its
// driver's strings, which bound the render-target slots), on both devices and the software
// path; and a Shader queued to the loader on Direct3D 9, made on the main thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace {

using namespace ZeDod;
using d3d9_window_start::Path;

class DeviceInfoWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

// The device's own answers, asked of it directly: Direct3D 9's caps (at most 8 targets) and
// adapter identifier; Direct3D 11's feature level 11_0 (8 targets) and adapter description;
// nothing on the software path.
struct DeviceAnswers {
  int targets = 0;
  std::string driver, description;
};
DeviceAnswers AskTheDevice(Path path) {
  DeviceAnswers a;
  if (path == Path::Direct3D9) {
    D3DCAPS9 caps{};
    if (D3D9Dev_GetDeviceCaps(&caps) == S_OK) a.targets = caps.NumSimultaneousRTs > 8 ? 8 : int(caps.NumSimultaneousRTs);
    D3DADAPTER_IDENTIFIER9 id{};
    if (D3D9_GetAdapterIdentifier(&id) == S_OK) {
      a.driver.assign(id.Driver, strnlen(id.Driver, sizeof id.Driver));
      a.description.assign(id.Description, strnlen(id.Description, sizeof id.Description));
    }
  } else if (path == Path::Direct3D11) {
    a.targets = 8;
    const int index = D3D11ApiState.AdapterIndex;
    if (index >= 0 && index < AdapterInfoTable.AdapterCount)
      for (const char16_t* c = AdapterInfoTable.Adapters[index].Desc.Description; *c != 0; ++c)
        a.description.push_back(static_cast<char>(*c));  // the stand-in's names are ASCII
  }
  return a;
}

TEST_F(DeviceInfoWindow, EachDeviceStoresItsTargetCountAndDriverStringsWhichBoundTheSlots) {
  for (const Path path : {Path::Direct3D9, Path::Direct3D11, Path::Software}) {
    SCOPED_TRACE(d3d9_window_start::Name(path));
    d3d9_window_start::StartedLibrary started;
    ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(path, "devinfo"), 0);
    ASSERT_EQ(GetGraphicsApi(), d3d9_window_start::ApiOf(path));
    const DeviceAnswers want = AskTheDevice(path);
    const GraphicsState& s = GetGraphicsState();
    EXPECT_EQ(s.RenderTargetCount, want.targets);
    EXPECT_EQ(std::string(s.DriverName), want.driver);
    EXPECT_EQ(std::string(s.DriverDescription), want.description);
    if (path != Path::Software) {
      EXPECT_GT(want.targets, 1);
      EXPECT_FALSE(want.description.empty());
    }

    const HandleValue target = CreateRenderTargetGraph(32, 32, 1);
    if (path != Path::Software) {
      ASSERT_GT(target, 0);
      // The last slot the device has takes a target; the one past it is refused.
      EXPECT_EQ(SetRenderTargetSlot(want.targets - 1, target, 0, 0), want.targets - 1 < GraphDrawTargetSlotCount ? 0 : -1);
      EXPECT_EQ(SetRenderTargetSlot(want.targets - 1, -1, 0, 0), want.targets - 1 < GraphDrawTargetSlotCount ? 0 : -1);
    }
    EXPECT_EQ(SetRenderTargetSlot(want.targets > 0 ? want.targets : 1, target, 0, 0), -1);
    EXPECT_EQ(SetRenderTargetSlot(0, BackScreenHandle, 0, 0), 0);
    // The count holds across a re-creation.
    if (path != Path::Software) {
      ASSERT_EQ(RecreateGraphicsDevice(), 0);
      EXPECT_EQ(GetGraphicsState().RenderTargetCount, want.targets);
    }
  }
}

// Direct3D 9's shaders in the stand-in's form: the version token, our marker, the GLSL text.
std::vector<std::uint32_t> ShaderBlob(std::uint32_t version, const char* text) {
  std::vector<std::uint32_t> blob = {version, 0x534C475Au};
  const std::size_t words = (std::strlen(text) + 4) / 4;
  blob.resize(2 + words, 0);
  std::memcpy(blob.data() + 2, text, std::strlen(text));
  return blob;
}

// A Shader queued to the loader: its creation runs on a loader thread, whose device calls wait
// for this thread (the device is this thread's), so the handle stays loading until something
// waits for it. Code the device refuses leaves no handle behind; the made one is made again
// from its kept code by a re-creation.
TEST_F(DeviceInfoWindow, AQueuedShaderOnDirect3D9IsMadeThroughTheMainThread) {
  d3d9_window_start::StartedLibrary started;
  ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(Path::Direct3D9, "d3d9shader"), 0);
  ASSERT_EQ(GetGraphicsApi(), 1);
  if (D3D9Shaders.ShaderUsable == 0) GTEST_SKIP() << "no programmable shaders on this device";
  const std::vector<std::uint32_t> good =
      ShaderBlob(0xFFFF0300u, "#version 330 core\nout vec4 zdTarget;\nvoid main() { zdTarget = vec4(0.5); }\n");
  const HandleValue shader = CreateShaderHandle(1, good.data(), int(good.size() * 4), 1);
  ASSERT_GT(shader, 0);
  EXPECT_EQ(IsHandleLoading(shader), 1);
  const ShaderHandleRecord* record = GetShaderRecord(shader);  // waits, serving the device calls
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(IsHandleLoading(shader), 0);
  const D3D9ShaderHandlePart* part = D3D9ShaderPartOf(shader);
  ASSERT_NE(part, nullptr);
  EXPECT_NE(part->Object, nullptr);
  EXPECT_EQ(part->Kind, 1);
  EXPECT_EQ(part->Size, int(good.size() * 4));
  EXPECT_EQ(SetUserPixelShader(shader), 0);
  EXPECT_EQ(SetUserVertexShader(shader), -1);

  // A vertex shader's code given as a pixel shader: the device refuses it.
  const std::vector<std::uint32_t> broken = ShaderBlob(0xFFFE0300u, "#version 330 core\nvoid main() {}\n");
  const HandleValue refused = CreateShaderHandle(1, broken.data(), int(broken.size() * 4), 1);
  ASSERT_GT(refused, 0);  // valid until its load has run
  EXPECT_EQ(GetShaderRecord(refused), nullptr);
  EXPECT_EQ(LookupHandleRecord(refused), nullptr);

  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  EXPECT_NE(D3D9ShaderPartOf(shader)->Object, nullptr);
  EXPECT_EQ(DeleteAllShaders(), 0);
  EXPECT_EQ(GetDraw3DState().Shaders.Pixel, 0);
}

}  // namespace
