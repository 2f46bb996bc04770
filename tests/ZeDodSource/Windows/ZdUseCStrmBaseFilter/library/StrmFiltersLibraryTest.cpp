// The filters as the running library sees them: CoCreateInstance of the filter graph and of
// the null renderer answers "class not registered" (this platform has no filter graph, so the
// movie and MP3 paths that build one fail as on a machine without it), and the renderer's
// shader-model question reaches the device the library started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/audio/AudioCom.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/Windows/ZdUseCStrmBaseFilter/MovieRenderSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "testkit/LibraryWindowJoin.h"

namespace {

using namespace ZeDod;
using namespace zd_strm_test;

inline constexpr IID kIGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class StrmFiltersInLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    // The player's device: Direct3D 11 (on llvmpipe here).
    zd_test::JoinLibraryWindowed("/tmp/zd-strm-filters-test-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend});
    SetWindowCaption("StrmFilters");
    ResetStrmFilterServices();
  }
  void TearDown() override {
    ResetStrmFilterServices();
    ResetLibraryParts();
  }
};

TEST_F(StrmFiltersInLibrary, NoGraphIsServedAndTheRendererAsksTheStartedDevice) {
  ASSERT_EQ(LibraryStartUp(), 0);
  struct Case {
    const char* name;
    CLSID classId;
    IID interfaceId;
  } cases[] = {{"filter graph", CLSID_FilterGraph, kIGraphBuilder}, {"null renderer", CLSID_NullRenderer, IID_IBaseFilter}};
  for (const Case& c : cases) {
    void* object = &object;
    EXPECT_EQ(WinApi_CoCreateInstance(c.classId, nullptr, CLSCTX_INPROC_SERVER, c.interfaceId, &object, 0),
              REGDB_E_CLASSNOTREG)
        << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
  }

  // The device of the started library has programmable shaders, and the renderer's default
  // question finds them: a YV12 type gets its plane buffer.
  ASSERT_EQ(GetGraphicsApi(), 2);
  const int model = Graphics_Backend_GetShaderModelVersion();
  EXPECT_EQ(model, 500);
  {
    RenderChain chain;
    ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_YV12, 64, 48, 12), 8192), S_OK);
    EXPECT_EQ(chain.render->NoShader, 0);
    EXPECT_NE(chain.render->PlaneBuffer, nullptr);
  }
  EXPECT_EQ(LibraryShutDown(), 0);
  // Without a device the same question answers 0, and the renderer makes no planes.
  EXPECT_EQ(Graphics_Backend_GetShaderModelVersion(), 0);
  RenderChain chain;
  ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_YV12, 64, 48, 12), 8192), S_OK);
  EXPECT_EQ(chain.render->NoShader, 1);
  EXPECT_EQ(chain.render->PlaneBuffer, nullptr);
}

}  // namespace
