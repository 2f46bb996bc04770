// Plane graphs made through the graphics front end over the recording device back end (a shader
// model of 500 given in place of a device's): their sizes and channels, the uploads, and a
// deleted graph made again.
#include <gtest/gtest.h>

#include "tests/ZeDodSource/Windows/ZdGraphicsWin/BackendFake.h"
#include "tests/ZeDodSource/ZoDerAVodEve/TheoraTestSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"

namespace {

using namespace ZeDod;
using namespace zd_theora_test;

// Runs the decoder against the real graph services, with only the shader model query replaced, so
// plane graphs pass through the actual handle table down to the recording back end. The back end
// state is global, which is why SetUp resets it before filling in the device's abilities and only
// then initializes the handles. TearDown puts the graph services back, ends the handles and resets
// the back end last. The test opens a movie, checks both plane graphs, deletes one and lets the
// next frame delivery replace it.
class TheoraPlaneGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FillYuvTables();
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    GetGraphicsBackendState().ScreenColourBits = 32;
    zd_test::InstallRecordingBackends();
    zd_test::BackendResults()["D3D11_GraphTexture_Create"] = 0;
    GetGraphicsPlatformSettings().GraphicsApi = 2;
    GetGraphicsBackendState().HardwareRenderingFlag = 1;
    GetGraphicsBackendState().AnySizeTextures = 1;
    GetGraphicsBackendState().MaxTextureSize = 2048;
    ASSERT_EQ(InitializeGraphHandle(), 0);
    ResetTheoraGraphServices();
    // Set after the reset, which would otherwise put the default query back.
    GetTheoraGraphServices().GetShaderModelVersion = [] { return 500; };
  }
  void TearDown() override {
    ResetTheoraGraphServices();
    TerminateGraphHandle();
    ResetGraphicsBackendForTest();
  }
};

TEST_F(TheoraPlaneGraphTest, PlaneGraphsHaveThePlaneSizesAndAreMadeAgainAfterADelete) {
  OpenedMovie movie(FixtureBytes("tiny.ogv"), 0);
  ASSERT_NE(movie.decoder, nullptr);
  const int y = GetTheoraYGraph(movie.decoder), uv = GetTheoraUVGraph(movie.decoder);
  ASSERT_NE(y, -1);
  ASSERT_NE(uv, -1);
  const GraphRecord* yRecord = GetGraphRecord(y, 0);
  const GraphRecord* uvRecord = GetGraphRecord(uv, 0);
  ASSERT_NE(yRecord, nullptr);
  ASSERT_NE(uvRecord, nullptr);
  EXPECT_EQ(yRecord->Width, 64);
  EXPECT_EQ(yRecord->Height, 48);
  EXPECT_EQ(yRecord->Shared->Request.ChannelCount, 1);
  EXPECT_EQ(yRecord->Shared->Request.ChannelBits, 8);
  // Chroma is halved both ways (64 x 48 gives 32 x 24), with U and V sharing one two-channel
  // graph.
  EXPECT_EQ(uvRecord->Width, 32);
  EXPECT_EQ(uvRecord->Height, 24);
  EXPECT_EQ(uvRecord->Shared->Request.ChannelCount, 2);

  ASSERT_EQ(DeleteGraph(y), 0);
  // The decoder learns of the outside delete and drops only that handle; the UV graph stays.
  EXPECT_EQ(GetTheoraYGraph(movie.decoder), -1);
  EXPECT_EQ(GetTheoraUVGraph(movie.decoder), uv);
  AdvanceTheoraFrames(movie.decoder, 1);
  ASSERT_EQ(ConvertTheoraFrame(movie.decoder, 0, 1, 0, 0), 1);
  // yRecord belonged to the deleted graph, so the record is looked up afresh from the new handle.
  const int remade = GetTheoraYGraph(movie.decoder);
  ASSERT_NE(remade, -1);
  ASSERT_NE(GetGraphRecord(remade, 0), nullptr);
  EXPECT_EQ(GetGraphRecord(remade, 0)->Width, 64);
}

}  // namespace
