// The Direct3D 9 layer on the recording fake: the object and device creation with their
// fallbacks, the present parameters, and the transfer's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d9/fake/FakeD3D9.h"
#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace {

using namespace ZeDod;

// A recognisable non-null handle that stands for no real window; it is passed along and compared.
HWND FakeWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

// Fixture for the Direct3D 9 layer on the recording fake. Many tests leave device, object and
// module in place, so the reset in TearDown has to release them before the leak check. Surfaces
// and textures a test obtained are its own to release.
class D3D9Api : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtf8CharCode();
    EnsureWinApiTable();
    ResetGraphicsBackendForTest();
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    // The reset above drops the host's hooks, so the window handles have to be installed after it.
    GetGraphicsBackendHost().GetOutputWindowHandle = FakeWindow;
    GetGraphicsBackendHost().GetLibraryWindowHandle = FakeWindow;
  }
  void TearDown() override {
    ResetGraphicsBackendForTest();
    ZdSetModuleMissingForTest(nullptr);
    // The capture refers to this fixture and must go before it is destroyed; it stays until here
    // so that release lines are still taken.
    ZdSetDebugOutputCapture({});
    EXPECT_EQ(FakeD3D9LiveObjects(), 0) << "an interface pointer was not released";
  }
  // The back end's order: the module, the object, the device (again on a plain object after -2).
  int Start(const FakeD3D9Setup& setup) {
    FakeD3D9Install(setup);
    // A missing module and a refused object both give -1.
    if (LoadD3D9Dll() < 0 || D3D9_CreateObject() < 0) return -1;
    int result = D3D9_CreateDeviceObject();
    // The answer -2 means that the Ex device failed and Ex is now switched off, so a new object
    // will be a plain one. The second attempt's answer replaces -2; if no object can be made, -2
    // is returned.
    if (result == -2 && D3D9_CreateObject() >= 0) result = D3D9_CreateDeviceObject();
    return result;
  }
  // The log writes its line ends as CR LF.
  bool Logged(std::string text) const {
    // Puts a CR before each LF of the expected text. After the insertion the LF sits at position
    // at + 1, so the search resumes at at + 2; resuming earlier would find the same LF again
    // without end.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return log_.find(text) != std::string::npos;
  }
  std::string log_;
};

TEST_F(D3D9Api, AnExDeviceFailingTwiceTurnsExOffAndTheRetryUsesThePlainObject) {
  FakeD3D9Setup setup;
  // With no RefuseAt, every call of this name is refused, so the fallback flags fail as well.
  setup.RefuseCalls = {"Object.CreateDeviceEx"};
  FakeD3D9Install(setup);
  ASSERT_EQ(LoadD3D9Dll(), 0);
  ASSERT_EQ(D3D9_CreateObject(), 0);
  // The Ex object itself is available; it is its device that cannot be made.
  EXPECT_EQ(D3D9_IsEx(), 1);
  EXPECT_EQ(D3D9_CreateDeviceObject(), -2);
  EXPECT_EQ(GetGraphicsBackendState().Direct3D9ExOffFlag, 1);
  EXPECT_TRUE(Logged("Direct3DDevice9Ex の作成に失敗しました\n"));
  // Hardware first (MIXED), then software: both refused.
  const std::vector<std::string> ex = FakeD3D9CallsStartingWith("Object.CreateDeviceEx");
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0], "Object.CreateDeviceEx(0, 1, 0x80, null)");
  EXPECT_EQ(ex[1], "Object.CreateDeviceEx(0, 1, 0x20, null)");

  // Drops the first attempt's calls, so the counts below belong to the retry.
  FakeD3D9ClearCalls();
  ASSERT_EQ(D3D9_CreateObject(), 0);
  EXPECT_EQ(D3D9_IsEx(), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Direct3DCreate9Ex").size(), 0u);
  // The opening bracket matters in these prefix searches: without it the Ex variant of the name
  // would match too.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Direct3DCreate9(32)").size(), 1u);
  EXPECT_EQ(D3D9_CreateDeviceObject(), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDevice(0, 1, 0x80)").size(), 1u);
  EXPECT_EQ(D3D9_DeviceExists(), 1);
}

TEST_F(D3D9Api, ShadersBelowTwoCreateWithSoftwareVertexProcessingFirst) {
  FakeD3D9Setup setup;
  // A pixel shader profile below 2.0 makes the layer choose software vertex processing from the
  // start.
  setup.Profile = "ps11";
  // Without the Ex entry the creation goes through the plain CreateDevice, whose flags are checked
  // here.
  setup.ExportsCreate9Ex = false;
  ASSERT_EQ(Start(setup), 0);
  EXPECT_EQ(D3D9ApiState.HardwareVertexProcessing, 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDevice("),
            std::vector<std::string>{"Object.CreateDevice(0, 1, 0x20)"});
  EXPECT_TRUE(Logged("ソフトウエア頂点演算を使用します\n"));
  EXPECT_FALSE(Logged("ハードウエア頂点演算を使用します\n"));
  // Device and object go before the next Start, which creates both again under a new fake setup.
  D3D9_ReleaseDeviceObject();
  D3D9_ReleaseObject();

  // A refused first attempt repeats the same software flags.
  log_.clear();
  setup.RefuseCalls = {"Object.CreateDevice"};
  // Refuses the first matching call alone, so the repeated attempt succeeds and Start answers 0.
  setup.RefuseAt = 0;
  ASSERT_EQ(Start(setup), 0);
  // Two entries and not three: installing the fake again emptied the record of the first Start.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDevice("),
            (std::vector<std::string>{"Object.CreateDevice(0, 1, 0x20)", "Object.CreateDevice(0, 1, 0x20)"}));
}

TEST_F(D3D9Api, ModernShadersCreateWithMixedVertexProcessingAndPreserveTheFpuOnRequest) {
  // The request adds D3DCREATE_FPU_PRESERVE to the creation flags: 0x80 for mixed vertex
  // processing with 0x02 gives the 0x82 expected below.
  GetD3D9ApiHooks().FpuPreserve = [] { return 1; };
  ASSERT_EQ(Start(FakeD3D9Setup{}), 0);
  EXPECT_EQ(D3D9_IsEx(), 1);
  EXPECT_EQ(D3D9ApiState.HardwareVertexProcessing, 1);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.CreateDeviceEx"),
            std::vector<std::string>{"Object.CreateDeviceEx(0, 1, 0x82, null)"});
  EXPECT_TRUE(Logged("ハードウエア頂点演算を使用します\n"));
  // The latency setting exists on the Ex device interface only, so this call also shows that the
  // Ex path was taken.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.SetMaximumFrameLatency"),
            std::vector<std::string>{"Device.SetMaximumFrameLatency(1)"});
  // Z on, three clears and presents, one more clear, then the swap chain.
  const std::vector<std::string> clears = FakeD3D9CallsStartingWith("Device.Clear");
  EXPECT_EQ(clears.size(), 4u);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.Present").size(), 3u);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.SetRenderState"),
            std::vector<std::string>{"Device.SetRenderState(7, 1)"});
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.GetSwapChain").size(), 1u);
}

// One row of the table: the fields up to r5g6b5Modes are inputs, the last four are the expected
// present parameters. r5g6b5Modes is how many 5:6:5 display modes the fake reports.
struct ParametersCase {
  const char* name;
  int windowed, kind, bits, vsyncOff;
  UINT r5g6b5Modes;
  D3DFORMAT format;
  D3DSWAPEFFECT swap;
  BOOL presentWindowed;
  UINT interval;
};

TEST_F(D3D9Api, PresentParametersFollowTheScreenMode) {
  const ParametersCase cases[] = {
      {"windowed, wait on", 1, 0, 16, 0, 4, D3DFMT_X8R8G8B8, D3DSWAPEFFECT_COPY, TRUE, D3DPRESENT_INTERVAL_ONE},
      {"windowed, wait off", 1, 0, 16, 1, 4, D3DFMT_X8R8G8B8, D3DSWAPEFFECT_COPY, TRUE,
       D3DPRESENT_INTERVAL_IMMEDIATE},
      {"full screen 32 bits", 0, 1, 32, 0, 4, D3DFMT_X8R8G8B8, D3DSWAPEFFECT_DISCARD, FALSE, D3DPRESENT_INTERVAL_ONE},
      {"full screen 16 bits with 5:6:5 modes", 0, 1, 16, 0, 4, D3DFMT_R5G6B5, D3DSWAPEFFECT_DISCARD, FALSE,
       D3DPRESENT_INTERVAL_ONE},
      {"full screen 16 bits without 5:6:5 modes", 0, 3, 16, 0, 0, D3DFMT_X1R5G5B5, D3DSWAPEFFECT_DISCARD, FALSE,
       D3DPRESENT_INTERVAL_ONE},
      {"full screen of kind 0 is shown as a window", 0, 0, 16, 0, 4, D3DFMT_X8R8G8B8, D3DSWAPEFFECT_COPY, TRUE,
       D3DPRESENT_INTERVAL_ONE},
  };
  for (const ParametersCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Static because the hook below captures nothing. The assignment is separate because an
    // initialiser would run for the first row only.
    static int windowed;
    windowed = c.windowed;
    GetGraphicsBackendHost().IsWindowedMode = [] { return windowed; };
    GraphicsBackendState& s = GetGraphicsBackendState();
    s.ActiveResolutionKind = c.kind;
    s.ScreenColourBits = c.bits;
    s.VSyncWaitOff = c.vsyncOff;
    // Keeps every row on the plain object, so one creation path fills the parameters.
    s.Direct3D9ExOffFlag = 1;
    FakeD3D9Setup setup;
    setup.R5G6B5Modes = c.r5g6b5Modes;
    ASSERT_EQ(Start(setup), 0);
    // Reads what the driver received, not what the layer stored.
    const D3DPRESENT_PARAMETERS p = FakeD3D9LastPresentParameters();
    EXPECT_EQ(p.BackBufferFormat, c.format);
    EXPECT_EQ(p.SwapEffect, c.swap);
    EXPECT_EQ(p.Windowed, c.presentWindowed);
    EXPECT_EQ(p.PresentationInterval, c.interval);
    EXPECT_EQ(p.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.hDeviceWindow, FakeWindow());
    if (c.presentWindowed) {
      // The windowed rows start at 16 bits, so 32 proves that creating the device writes the
      // desktop's depth back into the state.
      EXPECT_EQ(s.ScreenColourBits, 32) << "the desktop's X8R8G8B8 makes the screen 32-bit";
    }
    // Releases the row's device and clears its state before the next one. The reset also removes
    // the window hook, which is why it is installed again.
    ResetGraphicsBackendForTest();
    GetGraphicsBackendHost().GetOutputWindowHandle = FakeWindow;
  }
}

TEST_F(D3D9Api, AnUnsupportedFullScreenDepthFails) {
  GetGraphicsBackendHost().IsWindowedMode = [] { return 0; };
  // Kind 0 would be shown as a window and take the desktop's format, so another kind is needed for
  // the depth to matter.
  GetGraphicsBackendState().ActiveResolutionKind = 1;
  GetGraphicsBackendState().ScreenColourBits = 24;
  // Full screen accepts 16 and 32 bits in the table above; 24 has no matching format. The answer
  // is -1 and not -2, so Start makes no second attempt.
  EXPECT_EQ(Start(FakeD3D9Setup{}), -1);
  EXPECT_TRUE(Logged("非対応のバックバッファービット深度が指定されました\n"));
}

TEST_F(D3D9Api, TheObjectIsExUnlessSwitchedOffAndAMissingModuleIsLogged) {
  FakeD3D9Install(FakeD3D9Setup{});
  ASSERT_EQ(LoadD3D9Dll(), 0);
  ASSERT_EQ(D3D9_CreateObject(), 0);
  EXPECT_EQ(D3D9_IsEx(), 1);
  EXPECT_TRUE(Logged("IDirect3D9Ex オブジェクトを取得します.... "));
  // The plain name is not a substring of the Ex line, so this shows that no plain object was tried
  // after the Ex one.
  EXPECT_FALSE(Logged("IDirect3D9 オブジェクトを取得します.... "));
  D3D9_ReleaseObject();
  UnloadD3D9Dll();

  // SelectDirect3D9NoEx before the start: a plain object.
  ASSERT_EQ(SelectDirect3D9NoEx(), 0);
  ASSERT_EQ(LoadD3D9Dll(), 0);
  ASSERT_EQ(D3D9_CreateObject(), 0);
  EXPECT_EQ(D3D9_IsEx(), 0);
  EXPECT_EQ(D3D9_ObjectExists(), 1);
  D3D9_ReleaseObject();
  UnloadD3D9Dll();
  EXPECT_TRUE(Logged("d3d9.dll の解放 1\n"));

  // Without Direct3DCreate9Ex the plain object is made without a log line of failure.
  log_.clear();
  // SelectDirect3D9NoEx left the flag at 1. With it set the Ex entry would not be tried and its
  // log line would be absent.
  GetGraphicsBackendState().Direct3D9ExOffFlag = 0;
  FakeD3D9Setup noEx;
  noEx.ExportsCreate9Ex = false;
  FakeD3D9Install(noEx);
  ASSERT_EQ(LoadD3D9Dll(), 0);
  ASSERT_EQ(D3D9_CreateObject(), 0);
  EXPECT_EQ(D3D9_IsEx(), 0);
  EXPECT_TRUE(Logged("IDirect3D9Ex オブジェクトを取得します.... "));
  EXPECT_TRUE(Logged("IDirect3D9 オブジェクトを取得します.... "));
  // Depends on the log having been cleared above; a missing Ex entry counts as a normal fallback
  // and not as an error.
  EXPECT_FALSE(Logged("失敗"));
  D3D9_ReleaseObject();
  UnloadD3D9Dll();

  log_.clear();
  ZdSetModuleMissingForTest("d3d9.dll");
  EXPECT_EQ(LoadD3D9Dll(), -1);
  EXPECT_TRUE(Logged("d3d9.dll の読み込みに失敗しました\n"));
}

TEST_F(D3D9Api, TheSwitchTriesDirect3D9ThroughTheLayerAndFallsBackToSoftware) {
  FakeD3D9Install(FakeD3D9Setup{});
  ASSERT_EQ(SelectDirect3D9NoEx(), 0);
  EXPECT_EQ(Graphics_Backend_Device_Setup(), 0);
  EXPECT_EQ(GetGraphicsApi(), 0) << "no drawing back end for Direct3D 9 yet";
  EXPECT_TRUE(Logged("IDirect3D9 オブジェクトを取得します.... "));
  EXPECT_FALSE(Logged("IDirect3D9Ex オブジェクトを取得します.... "));
  // The object is created and its capabilities are read before the switch gives up, so the
  // fallback must release the object and unload the module.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Object.GetDeviceCaps").size(), 1u);
  EXPECT_TRUE(FakeD3D9CallsStartingWith("Object.CreateDevice").empty()) << "no device without the back end";
  EXPECT_TRUE(Logged("d3d9.dll の解放 1\n"));
  EXPECT_EQ(D3D9_DeviceExists(), 0);
  EXPECT_EQ(D3D9_ObjectExists(), 0);
  // The software path keeps a DirectDraw object for its waits.
  EXPECT_NE(Graphics_Backend_GetDirectDrawObject(), nullptr);
  // Ending the module keeps the choice of the plain object; dropping it takes the separate call
  // below.
  Graphics_Backend_Terminate();
  EXPECT_EQ(GetGraphicsBackendState().Direct3D9ExOffFlag, 1)
      << "a screen-mode change ends the module and starts it again on the same path";
  Graphics_Backend_ForgetPathChoices();
  EXPECT_EQ(GetGraphicsBackendState().Direct3D9ExOffFlag, 0) << "a later library start chooses afresh";
}

// The arguments are the blend flag, its parameter, the colour and the byte-order flag. Parameter
// 0x80 lands in the top byte above 0x102030 and gives 0x80102030; swapping the outer colour bytes
// gives 0x80302010. With the flag at 0 the parameter 77 is ignored.
TEST_F(D3D9Api, DiffuseColourPacksBrightAndAlpha) {
  EXPECT_EQ(GetDrawDiffuseColour(0, 77, 0x102030, 0), 0xFF102030u) << "no blending: alpha 255";
  EXPECT_EQ(GetDrawDiffuseColour(1, 0x80, 0x102030, 0), 0x80102030u);
  EXPECT_EQ(GetDrawDiffuseColour(1, 0x80, 0x102030, 1), 0x80302010u) << "the byte-order flag swaps red and blue";
}

TEST_F(D3D9Api, TheTransferStretchesAndPresentsWithItsRectangles) {
  GetGraphicsBackendState().Direct3D9ExOffFlag = 1;
  ASSERT_EQ(Start(FakeD3D9Setup{}), 0);
  IDirect3DSurface9* sub = nullptr;
  IDirect3DSurface9* back = nullptr;
  // The surfaces are made by hand and placed in D3D9SubBackBuffer, from which the transfer takes
  // its source, target, sizes and filter capability. The test keeps ownership of both.
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, 0, 0, FALSE, &sub, nullptr), S_OK);
  ASSERT_EQ(D3D9Dev_GetBackBuffer(&back), S_OK);
  D3D9SubBackBuffer = {sub, nullptr, 640, 480, D3DFMT_X8R8G8B8, back, 640, 480, 0};
  GetGraphicsBackendHost().GetWindowScaleFactors = [](double* x, double* y) {
    *x = *y = 2;
    return 0;
  };
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.StretchRect"),
            std::vector<std::string>{"Device.StretchRect({0,0,640,480}, null, 0)"});
  EXPECT_EQ(FakeD3D9CallsStartingWith("SwapChain.Present"),
            std::vector<std::string>{"SwapChain.Present({0,0,640,480}, {0,0,1280,960}, 0x0)"});

  // A present source rectangle: clipped, point-filtered; one entirely off the screen fails.
  GetGraphicsBackendState().PresentRectFlag = 1;
  // Clipping to the 640 x 480 surface turns left -10 into 0 and bottom 900 into 480, giving
  // {0,100,320,480}. This part is stretched over the whole back buffer, hence the filter value 1,
  // D3DTEXF_POINT.
  GetGraphicsBackendState().PresentRect = {-10, 100, 320, 900};
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.StretchRect"),
            std::vector<std::string>{"Device.StretchRect({0,100,320,480}, null, 1)"});
  // The left edge 700 lies beyond the width 640, so nothing remains after clipping and the
  // transfer fails before it presents.
  GetGraphicsBackendState().PresentRect = {700, 0, 800, 100};
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), -1);
  EXPECT_TRUE(FakeD3D9CallsStartingWith("SwapChain.Present").empty());
  // Switched off so that the next failure comes from StretchRect and not from the rectangle.
  GetGraphicsBackendState().PresentRectFlag = 0;

  // A refused StretchRect ends the transfer with its log line; a minimised window presents nothing.
  FakeD3D9Setup refusing;
  refusing.RefuseCalls = {"Device.StretchRect"};
  // Installing another setup changes the fake's answers while the existing device and surfaces
  // stay in use.
  FakeD3D9Install(refusing);
  log_.clear();
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), -1);
  // The value 0x8876086c is D3DERR_INVALIDCALL.
  EXPECT_TRUE(Logged("Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x8876086c"));
  EXPECT_TRUE(FakeD3D9CallsStartingWith("SwapChain.Present").empty());
  FakeD3D9Install(FakeD3D9Setup{});
  GetD3D9ApiHooks().IsMinimised = [] { return 1; };
  FakeD3D9ClearCalls();
  // A minimised window is not an error: the transfer answers 0 and merely skips the present.
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_TRUE(FakeD3D9CallsStartingWith("SwapChain.Present").empty());
  GetD3D9ApiHooks().IsMinimised = D3D9ApiHooks{}.IsMinimised;
  back->Release();
  sub->Release();
  // Cleared so that the global holds no pointers to released surfaces when the fixture resets the
  // layer.
  D3D9SubBackBuffer = {};
}

TEST_F(D3D9Api, FullScreenKindsChooseTheirCopy) {
  GetGraphicsBackendHost().IsWindowedMode = [] { return 0; };
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.ScreenColourBits = 32;
  s.Direct3D9ExOffFlag = 1;
  s.ActiveResolutionKind = 1;
  ASSERT_EQ(Start(FakeD3D9Setup{}), 0);
  IDirect3DSurface9* sub = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, 0, 0, FALSE, &sub, nullptr), S_OK);
  ASSERT_EQ(D3D9Dev_GetBackBuffer(&back), S_OK);
  // The back buffer is entered as 1280 x 1024 with linear magnification available, which allows
  // the linear filter below.
  D3D9SubBackBuffer = {sub, nullptr, 640, 480, D3DFMT_X8R8G8B8, back, 1280, 1024, D3DPTFILTERCAPS_MAGFLINEAR};
  GetGraphicsBackendHost().ComputeFullScreenScaling = [](RECT* r) {
    *r = {0, 32, 1280, 992};
    return 0;
  };
  // Kind 1: the back buffer is cleared around the picture, then a linear StretchRect into it.
  FakeD3D9ClearCalls();
  // The rows outside the picture are not written by StretchRect, so the opaque black clear has to
  // come first.
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.Clear"),
            std::vector<std::string>{"Device.Clear(0, 0x1, 0xff000000, 1, 0)"});
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.StretchRect"),
            std::vector<std::string>{"Device.StretchRect({0,0,640,480}, {0,32,1280,992}, 2)"});
  // The picture already has its place in the back buffer, so the present needs no rectangles,
  // unlike the windowed one.
  EXPECT_EQ(FakeD3D9CallsStartingWith("SwapChain.Present"),
            std::vector<std::string>{"SwapChain.Present(null, null, 0x0)"});
  // Nearest scaling asks for point filtering; kind 2 copies 1:1 without the scaling.
  GetD3D9ApiHooks().ScreenScalingIsNearest = [] { return 1; };
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.StretchRect"),
            std::vector<std::string>{"Device.StretchRect({0,0,640,480}, {0,32,1280,992}, 1)"});
  // The nearest hook is still set, and the filter value 0 shows that the 1:1 copy does not consult
  // it.
  s.ActiveResolutionKind = 2;
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.StretchRect"),
            std::vector<std::string>{"Device.StretchRect({0,0,640,480}, null, 0)"});
  back->Release();
  sub->Release();
  D3D9SubBackBuffer = {};
}

TEST_F(D3D9Api, TheUserScreenImageGoesThroughAPooledSurface) {
  GetGraphicsBackendState().Direct3D9ExOffFlag = 1;
  ASSERT_EQ(Start(FakeD3D9Setup{}), 0);
  IDirect3DSurface9* sub = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(64, 48, D3DFMT_X8R8G8B8, 0, 0, FALSE, &sub, nullptr), S_OK);
  ASSERT_EQ(D3D9Dev_GetBackBuffer(&back), S_OK);
  D3D9SubBackBuffer = {sub, nullptr, 64, 48, D3DFMT_X8R8G8B8, back, 64, 48, 0};
  // Static so that the captureless hooks can reach them. They outlive the test body, so they are
  // set to a known state before use.
  static std::vector<std::string> pool;
  static IDirect3DSurface9* pooled;
  static int waits;
  pool.clear();
  waits = 0;
  // UpdateSurface needs a source in system memory and a target in the default pool, hence
  // D3DPOOL_SYSTEMMEM here.
  ASSERT_EQ(D3D9Dev_CreateOffscreenPlainSurface(64, 48, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pooled, nullptr), S_OK);
  D3D9ApiHooks& h = GetD3D9ApiHooks();
  // The pool has nothing free twice: the transfer pumps messages and asks again.
  h.SysMemPool_GetSurface = [](int w, int hgt, D3DFORMAT f, IDirect3DSurface9** out) {
    pool.push_back("get " + std::to_string(w) + "x" + std::to_string(hgt) + " " + std::to_string(f));
    // The record doubles as a call counter: at sizes 1 and 2 the pool answers -1, and the third
    // request gets the surface.
    if (pool.size() < 3) return -1;
    *out = pooled;
    // The entry number has to come back in SysMemPool_ReturnSurface, which records it as "return
    // 7".
    return 7;
  };
  h.SysMemPool_ReturnSurface = [](int entry) { pool.push_back("return " + std::to_string(entry)); };
  h.ProcessWindowMessages = [] {
    ++waits;
    // Zero lets the transfer ask the pool again; any other answer would mean that the program is
    // ending.
    return 0;
  };
  h.ConvertUserScreenImage = [](void*, int pitch, D3DFORMAT, int width, int height) {
    pool.push_back("convert " + std::to_string(pitch) + " " + std::to_string(width) + "x" + std::to_string(height));
    return 0;
  };
  static const std::uint32_t pixels[64 * 48] = {};
  GetGraphicsBackendState().UserScreenPixels = pixels;
  GetGraphicsBackendState().ScreenWidth = 64;
  GetGraphicsBackendState().ScreenHeight = 48;
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
  // One round of messages for each of the two refused requests.
  EXPECT_EQ(waits, 2);
  // The order matters: the surface is filled before its entry is returned. The pitch 256 is 64
  // pixels of 4 bytes, and 22 is D3DFMT_X8R8G8B8.
  EXPECT_EQ(pool, (std::vector<std::string>{"get 64x48 22", "get 64x48 22", "get 64x48 22", "convert 256 64x48",
                                             "return 7"}));
  // Locks the whole surface with D3DLOCK_DISCARD, since the conversion overwrites all of it.
  EXPECT_EQ(FakeD3D9CallsStartingWith("Surface.LockRect"), std::vector<std::string>{"Surface.LockRect(null, 0x2000)"});
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.UpdateSurface").size(), 1u);
  // The end of the program during the wait ends the transfer.
  pool.clear();
  h.ProcessWindowMessages = [] { return 1; };
  // This pool stays empty, so the answer of the message hook is the one way out of the wait.
  h.SysMemPool_GetSurface = [](int, int, D3DFORMAT, IDirect3DSurface9**) { return -1; };
  EXPECT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), -1);
  GetGraphicsBackendState().UserScreenPixels = nullptr;
  // The hooks merely lend this surface, so returning it to the pool does not release it.
  pooled->Release();
  back->Release();
  sub->Release();
  D3D9SubBackBuffer = {};
}

TEST_F(D3D9Api, TheAsyncWrappersCallAtOnceOnTheMainThread) {
  GetGraphicsBackendState().Direct3D9ExOffFlag = 1;
  ASSERT_EQ(Start(FakeD3D9Setup{}), 0);
  IDirect3DTexture9* texture = nullptr;
  FakeD3D9ClearCalls();
  // The last argument 0 marks the main thread, so the call goes straight to the device and nothing
  // has to serve a request queue.
  EXPECT_EQ(D3D9Dev_CreateTexture_ASync(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr, 0), S_OK);
  EXPECT_EQ(FakeD3D9Calls(), std::vector<std::string>{"Device.CreateTexture(32, 16, 1, 0x0, 21, 1)"});
  // Buffer creations answer 0 or -1 (the fake refuses them all).
  IDirect3DVertexBuffer9* buffer = nullptr;
  // The refusal arrives as a plain -1 and not as the driver's HRESULT, unlike the texture wrapper,
  // which answers S_OK.
  EXPECT_EQ(D3D9Dev_CreateVertexBuffer_ASync(64, 0, 0x144, D3DPOOL_DEFAULT, &buffer, 0), -1);
  D3D9_ReleaseDeviceObject();
  EXPECT_EQ(D3D9Dev_CreateVertexBuffer_ASync(64, 0, 0x144, D3DPOOL_DEFAULT, &buffer, 0), -1) << "no device";
  // The texture is the test's own reference; releasing the layer's device did not release it.
  texture->Release();
}

// Shared with the captureless hooks of the timer test, which sets them before use.
std::vector<std::string> gTimerCalls;
int gFrontPresents = 0;
int gFrontIsTarget = 1;
int gActive = 1;

TEST_F(D3D9Api, TheFrontScreenTimerPresentsWhileTheFrontScreenIsDrawn) {
  // The Windows function table is shared beyond this test and TearDown does not restore it, so the
  // two entries are saved here and put back at the end.
  auto savedSet = WinApiTable.SetTimerFunc;
  auto savedKill = WinApiTable.KillTimerFunc;
  gTimerCalls.clear();
  gFrontPresents = 0;
  gFrontIsTarget = 1;
  gActive = 1;
  WinApiTable.SetTimerFunc = [](HWND, UINT_PTR id, UINT ms, TIMERPROC) -> UINT_PTR {
    gTimerCalls.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
    return id;
  };
  WinApiTable.KillTimerFunc = [](HWND, UINT_PTR id) -> BOOL {
    gTimerCalls.push_back("kill " + std::to_string(id));
    return TRUE;
  };
  D3D9ApiHooks& h = GetD3D9ApiHooks();
  h.FrontScreenIsDrawTarget = [] { return gFrontIsTarget; };
  h.IsAppActive = [] { return gActive; };
  // The comma expression counts the present and then answers 0 for success.
  h.PresentScreenWithSubBackBuffer = [] { return ++gFrontPresents, 0; };
  // Zero says that the front screen is not the draw target, so no timer is set.
  Graphics_D3D9_FrontScreenTimer_Start(0);
  EXPECT_TRUE(gTimerCalls.empty());
  Graphics_D3D9_FrontScreenTimer_Start(1);
  // The message 0x113 is WM_TIMER, and 0x7FFF is 32767, the id the start used. The procedure kills
  // the timer, presents, and sets it again for 32 ms.
  Graphics_D3D9_FrontScreenTimer_Proc(FakeWindow(), 0x113, 0x7FFF, 0);
  EXPECT_EQ(gFrontPresents, 1);
  // Inactive: armed again without a present; another target: not armed again.
  gActive = 0;
  Graphics_D3D9_FrontScreenTimer_Proc(FakeWindow(), 0x113, 0x7FFF, 0);
  EXPECT_EQ(gFrontPresents, 1);
  gActive = 1;
  gFrontIsTarget = 0;
  Graphics_D3D9_FrontScreenTimer_Proc(FakeWindow(), 0x113, 0x7FFF, 0);
  EXPECT_EQ(gFrontPresents, 1);
  // The start sets the timer once. The first two runs kill and set it, and the third only kills
  // it: three sets and three kills in turn.
  EXPECT_EQ(gTimerCalls, (std::vector<std::string>{"set 32767 32", "kill 32767", "set 32767 32", "kill 32767",
                                                    "set 32767 32", "kill 32767"}));
  WinApiTable.SetTimerFunc = savedSet;
  WinApiTable.KillTimerFunc = savedKill;
}

}  // namespace
