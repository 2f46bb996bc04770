// The switch hands each operation to the back end GraphicsApi names, with the arguments the
// back end's entry takes, and does nothing without a device.
#include <gtest/gtest.h>

#include <functional>

#include "BackendFake.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

namespace {

using namespace ZeDod;
using zd_test::BackendCallNames;
using zd_test::BackendCalls;

// Checks that each switch function reaches the right entry of the active back end and returns the
// right value. A table row holds a call and, for GraphicsApi 1 and 2, the entry name and result
// expected. The main test runs each row under 0, 1 and 2 by setting GraphicsApi directly, with no
// device set-up, and compares the recorded names. A second test looks at the recorded arguments
// instead, for entries that receive more than the caller gave.
struct SwitchCase {
  const char* label;
  std::function<int()> call;
  const char* direct3D9;   // the entry called under GraphicsApi 1, "" for none
  int result9;             // the switch's result under GraphicsApi 1
  const char* direct3D11;  // under GraphicsApi 2
  int result11;
};

class GraphicsBackendSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first because it also drops installed back ends; the recorders must go in after
    // it.
    ResetGraphicsBackendForTest();
    zd_test::InstallRecordingBackends();
  }
  void TearDown() override { ResetGraphicsBackendForTest(); }
};

TEST_F(GraphicsBackendSwitch, EachSwitchCallsTheEntryOfTheActiveBackEnd) {
  // Four x, y pairs. The DrawQuadrangle row captures the array by reference, so it has to live as
  // long as the table.
  float corners[8] = {};
  // The recorders answer 7 here, so a 7 shows that the entry's result came back unchanged. Other
  // values are the switch's own: Device_Exists turns 7 into 1, Terminate gives 0 under Direct3D 9,
  // and ShaderConstantBuffer_Release gives -1 there without calling an entry.
  const SwitchCase cases[] = {
      {"GetPixel", [] { return Graphics_Backend_GetPixel(3, 4); }, "D3D9_GetPixel", 7, "D3D11_GetPixel", 7},
      {"FillBox", [] { return Graphics_Backend_FillBox(0, 0, 8, 8, 0xFF); }, "D3D9_FillBox", 7, "D3D11_FillBox", 7},
      {"SetDrawTarget", [] { return Graphics_Backend_SetDrawTarget(-2, 0, 0); }, "D3D9_SetDrawTarget", 7,
       "D3D11_SetDrawTarget", 7},
      {"SetMaxAnisotropy", [] { return Graphics_Backend_SetMaxAnisotropy(4); }, "D3D9_SetMaxAnisotropy", 7, "", 0},
      {"ValidateDrawTargetGraph", [] { return Graphics_Backend_ValidateDrawTargetGraph(nullptr); },
       "D3D9_ValidateDrawTargetGraph", 7, "", 0},
      {"CopySurfaceToGraph", [] { return Graphics_Backend_CopySurfaceToGraph(nullptr, nullptr); },
       "D3D9_CopySurfaceToGraph", 7, "", 0},
      // Whole writes into a graph's texture: Direct3D 11 offers none (nothing locked).
      {"GraphTexture_LockWhole", [] { return Graphics_Backend_GraphTexture_LockWhole(nullptr, nullptr); },
       "D3D9_GraphTexture_LockWhole", 7, "", 0},
      {"GraphTexture_UnlockWhole", [] { return Graphics_Backend_GraphTexture_UnlockWhole(nullptr); },
       "D3D9_GraphTexture_UnlockWhole", 7, "", 0},
      {"SysMemTexturePool_ReleaseAll", [] { return Graphics_Backend_SysMemTexturePool_ReleaseAll(); },
       "D3D9_SysMemTexturePool_ReleaseAll", 7, "", 0},
      {"SysMemTexturePool_Trim",
       [] {
         // This function returns nothing, so the lambda supplies a 0 to fit the table, and the row
         // expects 0 for both back ends. The other rows with a lambda body do the same.
         Graphics_Backend_SysMemTexturePool_Trim();
         return 0;
       },
       "D3D9_SysMemTexturePool_Trim", 0, "", 0},
      {"Device_CheckLost",
       [] {
         Graphics_Backend_Device_CheckLost();
         return 0;
       },
       "D3D9_Device_CheckLost", 0, "", 0},
      {"UpdateShaderSelect", [] { return Graphics_Backend_UpdateShaderSelect(); }, "D3D9_UpdateShaderSelect", 7, "",
       0},
      {"ShaderConstantBuffer_Release", [] { return Graphics_Backend_ShaderConstantBuffer_Release(5); }, "", -1,
       "D3D11_ShaderConstantBuffer_Release", 7},
      {"VertexBatch_Flush", [] { return Graphics_Backend_VertexBatch_Flush(1); }, "D3D9_VertexBatch_Flush", 7,
       "D3D11_VertexBatch_FlushTarget", 7},
      {"IndexBuffer_SetData", [] { return Graphics_Backend_IndexBuffer_SetData(1, 0, nullptr, 3); },
       "D3D9_IndexBuffer_SetData", 7, "D3D11_VertexBuffer_SetData", 7},
      {"DrawQuadrangle", [&] { return Graphics_Backend_DrawQuadrangle(corners, 1, 1); }, "D3D9_DrawQuadrangle", 7,
       "D3D11_DrawQuadrangleOption", 7},
      {"ReapplyDrawStatesAfterPresent", [] { return Graphics_Backend_ReapplyDrawStatesAfterPresent(); },
       "D3D9_ReapplyDrawStates", 7, "D3D11_ReapplyDrawStates", 7},
      {"UpdateShadowMapParams",
       [] {
         Graphics_Backend_UpdateShadowMapParams();
         return 0;
       },
       "D3D9_UpdateShadowMapParams", 0, "D3D11_UpdateShadowMapParams", 0},
      {"Device_Release",
       [] {
         Graphics_Backend_Device_Release();
         return 0;
       },
       "D3D9_Device_Release", 0, "D3D11_Device_Release", 0},
      {"Device_Exists", [] { return Graphics_Backend_Device_Exists(); }, "D3D9_Device_Exists", 1,
       "D3D11_Device_Exists", 1},
      {"Terminate", [] { return Graphics_Backend_Terminate(); }, "D3D9_Terminate", 0, "D3D11_Terminate", 7},
      {"BltBmpOrBaseImageToGraph3",
       [] { return Graphics_Backend_BltBmpOrBaseImageToGraph3(nullptr, 0, 0, 1, nullptr, nullptr, 0, 1, 0, 0); },
       "D3D9_BltBmpOrBaseImageToGraph3", 7, "D3D11_BltBmpOrBaseImageToGraph3", 7},
  };
  for (const SwitchCase& c : cases) {
    // 0 stands for no device: no row may call an entry then, and each must return 0.
    for (int api : {0, 1, 2}) {
      // Calls are cleared for each run, so the names compared below come from this one call.
      zd_test::BackendCalls().clear();
      // Set anew before each call, so a row such as Terminate or Device_Release cannot influence
      // the next one through it.
      GetGraphicsPlatformSettings().GraphicsApi = api;
      const int result = c.call();
      const char* expected = api == 1 ? c.direct3D9 : api == 2 ? c.direct3D11 : "";
      std::vector<std::string> names = BackendCallNames();
      SCOPED_TRACE(std::string(c.label) + " under GraphicsApi " + std::to_string(api));
      if (*expected == 0) {
        // The message is built only when the check fails, and the list then has a first name to
        // show.
        EXPECT_TRUE(names.empty()) << names.front();
      } else {
        // Comparing with a list of one name also catches a second entry being called along the
        // way.
        EXPECT_EQ(names, std::vector<std::string>{expected});
      }
      EXPECT_EQ(result, api == 1 ? c.result9 : api == 2 ? c.result11 : 0);
    }
  }
}

// The entries of one back end that take fixed extra arguments on their way through the switch.
TEST_F(GraphicsBackendSwitch, FixedArgumentsAreAddedOnTheWay) {
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  Graphics_Backend_VertexBatch_Flush(1);
  Graphics_Backend_BlitGraphRotated(10, 20, 1.5, 0.25, 3, 1, 0);
  Graphics_Backend_DrawOval(1, 2, 3, 4, 5, 1);
  ASSERT_EQ(BackendCalls().size(), 3u);
  // The flush gets -1 put in front of its argument.
  EXPECT_EQ(BackendCalls()[0].args, (std::vector<double>{-1, 1}));
  // The seven arguments given are followed by the fixed values 1, 0, 0, 0. Arguments are recorded
  // as double, so whole numbers and fractions such as 0.25 share one list and compare exactly.
  EXPECT_EQ(BackendCalls()[1].args, (std::vector<double>{10, 20, 1.5, 0.25, 3, 1, 0, 1, 0, 0, 0}));
  // The six arguments given are followed by two zeros.
  EXPECT_EQ(BackendCalls()[2].args, (std::vector<double>{1, 2, 3, 4, 5, 1, 0, 0}));
}

}  // namespace
