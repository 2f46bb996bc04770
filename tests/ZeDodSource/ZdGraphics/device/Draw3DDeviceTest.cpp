// The 3D draw state on the real Direct3D 11 device (the OpenGL core under Xvfb), in the whole
// library as the player starts it: buffer uploads read back through a staging copy, before and
// after a device re-creation; a user shader made and made again; and 2D frames seen in the
// window unchanged by the camera every draw target gets and by 3D projection changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace {

using namespace ZeDod;

class Draw3DDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    zd_test::JoinLibraryWindowed("/tmp/zd-draw3d-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend});
    ASSERT_EQ(LibraryStartUp(), 0);
    if (IsSoftwareRendering() == 1) GTEST_SKIP() << "no Direct3D 11 device here";
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  }
  void TearDown() override {
    LibraryShutDown();
    ResetLibraryParts();
  }

  // The bytes of a device buffer, through a staging copy.
  static std::vector<std::uint8_t> ReadBack(ID3D11Buffer* buffer, UINT bytes) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    if (D3D11Dev_CreateBuffer(&desc, nullptr, &staging) != S_OK || staging == nullptr) return {};
    D3D11Ctx_CopyResource(staging, buffer);
    std::vector<std::uint8_t> out;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK && mapped.pData != nullptr) {
      const auto* p = static_cast<const std::uint8_t*>(mapped.pData);
      out.assign(p, p + bytes);
      D3D11Ctx_Unmap(staging, 0);
    }
    D3D11Release_Buffer(staging);
    return out;
  }
};

TEST_F(Draw3DDevice, BufferDataReachesTheDeviceAndComesBackAfterARecreation) {
  struct Kind {
    int type, elementSize, count;
    int (*set)(const void*, int, HandleValue);
  };
  const Kind kinds[] = {{HANDLETYPE_VERTEX_BUFFER, 24, 1000, SetVertexBufferData},
                        {HANDLETYPE_INDEX_BUFFER, 2, 1000, SetIndexBufferData}};
  std::vector<HandleValue> buffers;
  std::vector<std::vector<std::uint8_t>> contents;
  for (const Kind& k : kinds) {
    const HandleValue buffer = NewHandle(k.type, 0, -1);
    ASSERT_GT(buffer, 0);
    ASSERT_EQ(PrepareBufferRecord(buffer, k.elementSize, k.count), 0);
    std::vector<std::uint8_t> data(std::size_t(k.elementSize) * k.count);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t((i * 131 + k.type) >> 1);
    ASSERT_EQ(k.set(data.data(), k.count, buffer), 0);
    D3D11BufferHandleRecord* part = D3D11BufferPartOf(buffer);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->Buffer, nullptr);
    EXPECT_EQ(ReadBack(part->Buffer, UINT(data.size())), data);

    // One element more than the buffer holds: refused, nothing uploaded.
    std::vector<std::uint8_t> more(data.size() + std::size_t(k.elementSize), 0xEE);
    EXPECT_EQ(k.set(more.data(), k.count + 1, buffer), -1);
    EXPECT_EQ(k.set(more.data(), -5, buffer), -1);
    EXPECT_EQ(ReadBack(part->Buffer, UINT(data.size())), data);
    buffers.push_back(buffer);
    contents.push_back(data);
  }
  const char fragment[] = "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
  const HandleValue shader = CreateShaderHandle(1, fragment, sizeof fragment - 1, 0);
  ASSERT_GT(shader, 0);
  ASSERT_NE(D3D11ShaderPartOf(shader)->Object, nullptr);

  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    D3D11BufferHandleRecord* part = D3D11BufferPartOf(buffers[i]);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->Buffer, nullptr);
    EXPECT_EQ(ReadBack(part->Buffer, UINT(contents[i].size())), contents[i]) << i;
  }
  EXPECT_NE(D3D11ShaderPartOf(shader)->Object, nullptr);
  EXPECT_EQ(D3D11ShaderPartOf(shader)->Kind, 1);
  // Deleting the handles releases their device parts (the leak check sees any left).
  EXPECT_EQ(DeleteAllVertexBuffers(), 0);
  EXPECT_EQ(DeleteAllIndexBuffers(), 0);
  EXPECT_EQ(DeleteAllShaders(), 0);
  EXPECT_EQ(GetShaderRecord(shader), nullptr);
}

// A shader queued to the loader: its creation runs on a loader thread, which cannot finish
// until this thread makes the device call (the device is this thread's), so the handle stays
// loading until something waits for it. Code the device refuses leaves no handle behind.
TEST_F(Draw3DDevice, AQueuedShaderIsMadeOnTheMainThreadAndARefusedOneLeavesNoHandle) {
  const char fragment[] = "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(0.5); }\n";
  const HandleValue shader = CreateShaderHandle(1, fragment, sizeof fragment - 1, 1);
  ASSERT_GT(shader, 0);
  EXPECT_EQ(IsHandleLoading(shader), 1);
  const ShaderHandleRecord* record = GetShaderRecord(shader);  // waits, serving the device call
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(IsHandleLoading(shader), 0);
  EXPECT_EQ(record->Kind, 1);
  ASSERT_NE(D3D11ShaderPartOf(shader)->Object, nullptr);
  EXPECT_EQ(D3D11ShaderPartOf(shader)->Kind, 1);
  EXPECT_EQ(SetUserPixelShader(shader), 0);
  EXPECT_EQ(SetUserVertexShader(shader), -1);

  const char broken[] = "#version 330 core\nthis is no shader\n";
  const HandleValue refused = CreateShaderHandle(1, broken, sizeof broken - 1, 1);
  ASSERT_GT(refused, 0);  // valid until its load has run
  EXPECT_EQ(GetShaderRecord(refused), nullptr);
  EXPECT_EQ(LookupHandleRecord(refused), nullptr);
  EXPECT_EQ(CreateShaderHandle(1, broken, sizeof broken - 1, 0), -1);
  // The kept copy survives a device re-creation as for a shader made at once.
  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  EXPECT_NE(D3D11ShaderPartOf(shader)->Object, nullptr);
  EXPECT_EQ(DeleteAllShaders(), 0);
  EXPECT_EQ(GetDraw3DState().Shaders.Pixel, 0);
}

// A 2D frame drawn after the camera of a new draw target and a 3D projection change shows its
// pixels where the 2D coordinates say.
TEST_F(Draw3DDevice, TwoDFramesAreUntouchedByTheCameraAndThreeDProjections) {
  const int target = CreateRenderTargetGraph(64, 32, 0);
  ASSERT_GT(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);  // the camera of a 64 x 32 target
  SetBlendModeState(0, 255);
  DrawBoxShape(0, 0, 64, 32, MakeScreenColor(200, 40, 40), 1);
  ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  ClearDrawTarget();
  DrawBoxShape(0, 0, 640, 480, MakeScreenColor(60, 60, 60), 1);
  ASSERT_EQ(SetCameraPerspectiveD(0.3), 0);  // a 3D projection goes to the device
  MatrixD turned;
  MatrixIdentityD(&turned);
  turned.m[3][0] = 100;
  ASSERT_EQ(SetWorldMatrixD(&turned), 0);
  BlitGraph(100, 50, target, 0);
  DrawBoxShape(300, 200, 340, 260, MakeScreenColor(40, 60, 220), 1);
  PresentScreen();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      std::uint32_t want = 0x3C3C3C;
      if (x >= 100 && x < 164 && y >= 50 && y < 82) want = 0xC82828;
      if (x >= 300 && x < 340 && y >= 200 && y < 260) want = 0x283CDC;
      wrong += (shown.At(x, y) & 0xFFFFFF) != want;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
