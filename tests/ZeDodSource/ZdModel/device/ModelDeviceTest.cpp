// The model layer as the library's start and end and the device re-creation reach it: the
// handle types come with a Direct3D 11 start and go at the end, and a re-created device
// rebuilds the buffers of every ModelBase while the records stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/ZdModel/ModelFiles.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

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
    ZdSetModuleFolder("/tmp/zd-model-" + std::to_string(::getpid()));
    ZdIgnoreDisplayFocus(true);
    ResetModelSystemForTest();
    ResetLibraryParts();
    ConnectLibraryParts();
    ConnectDirect3D11Backend();
    ResetWindowSettings();
    StoreWindowModeFlag(1);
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

TEST_F(ModelDevice, TheSoftwareRendererLeavesTheLayerUnstarted) {
  ASSERT_EQ(SetUseHardwareRendering(0), 0);  // what the player does for SoftModeFlag=1
  ASSERT_EQ(LibraryStartUp(), 0);
  EXPECT_EQ(IsSoftwareRendering(), 1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODELBASE].UsedFlag, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_MODEL].UsedFlag, 0);
  EXPECT_EQ(MV1_RestoreModelVertexBuffers(), -1);
  EXPECT_EQ(MV1_ReleaseModelDeviceResources(), 0);
}

}  // namespace
