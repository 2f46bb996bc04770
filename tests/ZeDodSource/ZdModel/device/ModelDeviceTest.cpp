// The model layer as the library's start and end and the device re-creation reach it: the
// handle types come with a Direct3D 11 start and go at the end, and a re-created device
// rebuilds the buffers of every ModelBase while the records stay. The default textures as the
// device holds them, against ImageMagick's decoding of the same images, and a real device loss.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdModelD3D11/ModelPacker.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdModelD3D11/ModelD3D11.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdModel/ZdModel.h"
#include "testkit/LibraryWindowJoin.h"

namespace {

using namespace ZeDod;
using Strings = std::vector<std::string>;

Strings& Calls() {
  static Strings calls;
  return calls;
}

void InstallRecordingTable() {
  MV1BackendTable& t = GetMV1BackendTable(2);
  t.Terminate = [] { Calls().push_back("Terminate"); return 0; };
  t.BuildBaseVertexBuffers = [](HandleValue, int async) {
    Calls().push_back("BuildBase " + std::to_string(async));
    return 0;
  };
  t.ReleaseBaseVertexBuffers = [](HandleValue) { Calls().push_back("ReleaseBase"); return 0; };
  t.ReleaseModelVertexBuffers = [](HandleValue) { Calls().push_back("ReleaseModel"); return 0; };
}

class ModelDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ResetModelSystemForTest();
    zd_test::JoinLibraryWindowed("/tmp/zd-model-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend});
  }
  void TearDown() override {
    LibraryShutDown();
    ResetLibraryParts();
    ResetModelSystemForTest();
  }
};

TEST_F(ModelDevice, TheLibraryStartsAndEndsTheLayerAndARecreationRebuildsTheBuffers) {
  ASSERT_EQ(LibraryStartUp(), 0);
  if (IsSoftwareRendering() == 1) GTEST_SKIP() << "no Direct3D 11 device here";
  for (int type : {HANDLETYPE_MODELBASE, HANDLETYPE_MODEL}) {
    EXPECT_EQ(HandleTypeTable[type].UsedFlag, 1) << type;
    EXPECT_EQ(HandleTypeTable[type].MaxCount, 32768) << type;
  }
  InstallRecordingTable();
  const auto [base, model] = zd_test::LoadModel(zd_test::ReadTestModel("cube"));
  ASSERT_GT(model, 0);

  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  EXPECT_EQ(Calls(), (Strings{"ReleaseBase", "ReleaseModel", "BuildBase 0"}));
  EXPECT_NE(LookupHandleRecord(base), nullptr);
  EXPECT_NE(LookupHandleRecord(model), nullptr);

  Calls().clear();
  ASSERT_EQ(LibraryShutDown(), 0);
  // The end deletes the Model (which drops the ModelBase), then ends the back end; the device
  // teardown that follows finds no types left.
  EXPECT_EQ(Calls(), (Strings{"ReleaseModel", "ReleaseBase", "Terminate"}));
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].UsedFlag, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].UsedFlag, 0);
  EXPECT_EQ(GetModelSystemState().Initialized, 0);
}

// The player's Direct3D 11 back end brings the model back end's buffer entries: a ModelBase's
// chains are built on the device, rebuilt after a re-creation and released at the end.
TEST_F(ModelDevice, TheDirect3D11ModelBackEndBuildsTheBuffersOnTheDevice) {
  ASSERT_EQ(LibraryStartUp(), 0);
  if (IsSoftwareRendering() == 1) GTEST_SKIP() << "no Direct3D 11 device here";
  const MV1BackendTable& table = GetMV1BackendTable(2);
  EXPECT_EQ(table.Terminate, &MV1_D3D11_Terminate);
  EXPECT_EQ(table.ReleaseBaseVertexBuffers, &MV1_D3D11_ReleaseBaseVertexBuffers);
  const int buffersBefore = D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER];
  const auto [base, model] = zd_test::LoadModel(zd_test::ReadTestModel("six_meshes"));
  ASSERT_GT(model, 0);
  auto* record = reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
  ASSERT_EQ(MV1_Backend_BuildBaseVertexBuffers(base, 0), 0);
  // Without and with a normal map: two elements of two buffers each.
  EXPECT_EQ(record->VertexBufferElements, 2);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER], buffersBefore + 4);
  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  EXPECT_EQ(record->VertexBuffersBuilt, 1);
  EXPECT_EQ(record->VertexBufferElements, 2);
  for (int i = 0; i < record->TriangleListCount; ++i) EXPECT_NE(record->TriangleLists[i].Element, nullptr) << i;
  const int buffersNow = D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER];
  ASSERT_EQ(ReleaseHandle(model, 0, 0), 0);  // the last holder: the ModelBase goes too
  EXPECT_EQ(LookupHandleRecord(base), nullptr);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER], buffersNow - 4);
}

// A device buffer's bytes, copied into a staging buffer and mapped.
std::string ReadBackBuffer(ID3D11Buffer* buffer, UINT bytes) {
  D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  ID3D11Buffer* staging = nullptr;
  if (D3D11Dev_CreateBuffer(&desc, nullptr, &staging) < 0 || staging == nullptr) return {};
  D3D11Ctx_CopyResource(staging, buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  std::string out;
  if (D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) >= 0 && mapped.pData != nullptr) {
    out.assign(static_cast<const char*>(mapped.pData), bytes);
    D3D11Ctx_Unmap(staging, 0);
  }
  D3D11Release_Buffer(staging);
  return out;
}

// The buffers on the device hold the bytes the test packs itself from each file's data.
TEST_F(ModelDevice, TheModelBuffersReadBackFromTheDeviceAsTheFilesData) {
  ASSERT_EQ(LibraryStartUp(), 0);
  if (IsSoftwareRendering() == 1) GTEST_SKIP() << "no Direct3D 11 device here";
  for (const char* name : {"cube", "six_meshes", "instanced_box", "skinned_quad", "eight_bone", "cpu_skinned"}) {
    const auto data = zd_test::ReadTestModel(name);
    const HandleValue base = zd_test::MakeModelBase(data);
    ASSERT_EQ(MV1_Backend_BuildBaseVertexBuffers(base, 0), 0) << name;
    const auto& record = *reinterpret_cast<ModelBaseRecord*>(LookupHandleRecord(base));
    const std::vector<zd_test::PackedElement> expected = zd_test::PackModel(data);
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
      for (int n = 0; n < 2; ++n) {
        for (auto* e = static_cast<const ModelVertexBuffer*>(record.ChainFirst[k][n][2]); e != nullptr; e = e->Next) {
          ASSERT_LT(at, expected.size()) << name;
          const std::string vertices = ReadBackBuffer(e->DevicePair[0], static_cast<UINT>(e->Stride * e->VertexCount));
          const std::string indices = ReadBackBuffer(e->DevicePair[1], static_cast<UINT>(2 * e->IndexCount));
          EXPECT_TRUE(vertices == expected[at].vertices) << name << " element " << at;
          EXPECT_TRUE(indices == expected[at].indices) << name << " element " << at;
          ++at;
        }
      }
    }
    EXPECT_EQ(at, expected.size()) << name;
    EXPECT_EQ(ReleaseHandle(base, 0, 0), 0);
  }
}

TEST_F(ModelDevice, TheSoftwareRendererLeavesTheLayerUnstarted) {
  ASSERT_EQ(SetUseHardwareRendering(0), 0);  // what the player does for SoftModeFlag=1
  ASSERT_EQ(LibraryStartUp(), 0);
  EXPECT_EQ(IsSoftwareRendering(), 1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].UsedFlag, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].UsedFlag, 0);
  EXPECT_EQ(MV1_RestoreModelVertexBuffers(), -1);
  EXPECT_EQ(MV1_ReleaseModelDeviceResources(), 0);
}

// The default image `which` (0 white, 1 black, 2 stepped ramp) as ImageMagick decodes it,
// RGBA bytes row by row; empty when it cannot be decoded.
std::string DecodeWithImageMagick(int which) {
  int size = 0;
  const unsigned char* data = GetDefaultModelImage(which, &size);
  const std::string path = zd_test::TestModelFolder::Path() + "/default" + std::to_string(which) + ".tga";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  const bool written = std::fwrite(data, 1, static_cast<std::size_t>(size), f) == static_cast<std::size_t>(size);
  std::fclose(f);
  if (!written) return {};
  FILE* pipe = ::popen(("convert " + path + " rgba:-").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string decoded;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) decoded.append(buffer, n);
  ::pclose(pipe);
  return decoded;
}

// The graph's pixels as the device holds them (its texture locked and read back), RGBA bytes.
std::string ReadBackGraph(int graph, int width, int height) {
  BaseImage image{};
  RECT rect{0, 0, width, height};
  if (LockDrawTargetPixels(&rect, &image, graph, 0, 0) < 0) return {};
  std::string rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int r, g, b, a;
      GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
      rgba += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
    }
  }
  UnlockDrawTargetPixels();
  return rgba;
}

// The pixels a graph loaded from `decoded` holds: the colours as decoded; the alpha of a
// 32-bit image as decoded, and of a 24-bit one opaque except where the load's transparent
// colour (black: only the white image's load names another) makes it clear.
std::string AsGraph(std::string decoded, bool ownAlpha) {
  for (std::size_t i = 0; i + 3 < decoded.size(); i += 4) {
    if (ownAlpha) continue;
    const bool black = decoded[i] == 0 && decoded[i + 1] == 0 && decoded[i + 2] == 0;
    decoded[i + 3] = static_cast<char>(black ? 0 : 255);
  }
  return decoded;
}

// Column i of 256 x 8 grey, (i, i, i), as a graph holds it.
std::string SmoothRamp() {
  std::string rgba;
  for (int y = 0; y < 8; ++y) {
    for (int i = 0; i < 256; ++i) {
      const char v = static_cast<char>(i);
      rgba += {v, v, v, static_cast<char>(i == 0 ? 0 : 255)};
    }
  }
  return rgba;
}

TEST_F(ModelDevice, DefaultTexturesHoldTheDecodedImagesAndARealDeviceLossTakesThem) {
  if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  ASSERT_EQ(LibraryStartUp(), 0);
  if (IsSoftwareRendering() == 1) GTEST_SKIP() << "no Direct3D 11 device here";
  ModelSystemState& s = GetModelSystemState();
  EXPECT_EQ(s.WhiteTexture, -1);
  EXPECT_EQ(GetDefaultRampTexture(0), -1);
  EXPECT_EQ(GetDefaultRampTexture(-3), -1);
  EXPECT_EQ(GetDefaultRampTexture(1), -1);

  const std::string white = DecodeWithImageMagick(0), black = DecodeWithImageMagick(1),
                    step = DecodeWithImageMagick(2);
  ASSERT_EQ(white.size(), 8u * 8 * 4);
  ASSERT_EQ(black.size(), 8u * 8 * 4);
  ASSERT_EQ(step.size(), 256u * 8 * 4);
  // The decoder's pixels are what the images say: white, black, and runs of 64 of 0x00,
  // 0x55, 0xAA, 0xFF in every row of the stepped ramp.
  for (std::size_t i = 0; i < white.size(); ++i) ASSERT_EQ(static_cast<unsigned char>(white[i]), 255) << i;
  for (std::size_t i = 0; i < black.size(); ++i) ASSERT_EQ(black[i], i % 4 == 3 ? '\xff' : '\0') << i;
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 8; ++y) {
      const auto at = static_cast<std::size_t>(y * 256 + x) * 4;
      ASSERT_EQ(static_cast<unsigned char>(step[at]), (x / 64) * 0x55) << x;
      ASSERT_EQ(step[at], step[at + 1]);
      ASSERT_EQ(step[at], step[at + 2]);
    }
  }

  const auto expectAllOnDevice = [&](const char* when) {
    ASSERT_GT(s.WhiteTexture, 0) << when;
    ASSERT_GT(s.BlackTexture, 0) << when;
    ASSERT_GT(s.StepRampTexture, 0) << when;
    ASSERT_GT(s.SmoothRampTexture, 0) << when;
    EXPECT_EQ(ReadBackGraph(s.WhiteTexture, 8, 8), AsGraph(white, true)) << when;
    EXPECT_EQ(ReadBackGraph(s.BlackTexture, 8, 8), AsGraph(black, false)) << when;
    EXPECT_EQ(ReadBackGraph(s.StepRampTexture, 256, 8), AsGraph(step, false)) << when;
    EXPECT_EQ(ReadBackGraph(s.SmoothRampTexture, 256, 8), SmoothRamp()) << when;
  };
  CreateDefaultModelTextures();
  const int stepRamp = GetDefaultRampTexture(-1);
  const int smoothRamp = GetDefaultRampTexture(-2);
  EXPECT_EQ(stepRamp, s.StepRampTexture);
  EXPECT_EQ(smoothRamp, s.SmoothRampTexture);
  EXPECT_EQ(GetDefaultRampTexture(-1), stepRamp);  // made once
  expectAllOnDevice("first made");
  const int oldWhite = s.WhiteTexture;

  // A real re-creation of the device (what a lost device and a re-activation run) deletes
  // the four graphs; the globals read -1 and the next use makes them on the new device.
  ASSERT_EQ(RecreateGraphicsDevice(), 0);
  EXPECT_EQ(s.WhiteTexture, -1);
  EXPECT_EQ(s.BlackTexture, -1);
  EXPECT_EQ(s.StepRampTexture, -1);
  EXPECT_EQ(s.SmoothRampTexture, -1);
  EXPECT_EQ(LookupHandleRecord(oldWhite), nullptr);
  EXPECT_GT(GetDefaultRampTexture(-1), 0);
  EXPECT_GT(GetDefaultRampTexture(-2), 0);
  CreateDefaultModelTextures();
  expectAllOnDevice("after the re-creation");
}

}  // namespace
