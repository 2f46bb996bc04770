/*
 * Runs the Direct3D 11 and DXGI wrapper layer against a recording fake and compares the calls, log
 * lines, global state and live-object counts it leaves. The fixture resets the layer's globals
 * before a test, releases device, factory and modules afterwards, and then checks that the fake
 * holds no live interface. Most tests fill a FakeD3D11Setup, pass it to StartDevice and read
 * D3D11ApiState and the fake's call list. One test needs a real display and is skipped without it.
 * The last one queues creation work on a loader thread, which finishes only while the main thread
 * keeps serving requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "platform/d3d11/fake/FakeD3D11.h"
#include "platform/gpu/Gpu.h"
#include "platform/kernel32/Kernel32.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace {

using namespace ZeDod;

// The window rectangle that the GetWindowDesktopRect hook reports. The hook captures nothing, so
// it reads a global. SetUp does not restore the value; a test that changes it has to.
RECT gClientRect{100, 100, 740, 580};

class D3D11Api : public ::testing::Test {
 protected:
  // Can run more than once within a test. log_ is not cleared here, so lines from an earlier round
  // stay in it.
  void SetUp() override {
    UseUtf8CharCode();
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    D3D11ApiState = {};
    // The live counts are kept outside D3D11ApiState, so resetting that structure does not zero
    // them.
    std::fill(std::begin(D3D11LiveObjectCounts), std::end(D3D11LiveObjectCounts), 0);
    ResetAdapterInfoTableForTest();
    ResetD3D11ApiHooks();
    GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
      *rect = gClientRect;
      return 0;
    };
    GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
  }
  void TearDown() override {
    // Objects go before the modules whose code implements them. This also runs after tests that
    // created nothing or have released everything already.
    D3D11_ReleaseDeviceAndContext();
    DXGI_ReleaseFactory();
    UnloadD3D11Dll();
    UnloadDXGIDll();
    ZdSetModuleMissingForTest(nullptr);
    // The capture holds this fixture's pointer, so it is removed before the fixture is destroyed,
    // but after the releases that still log.
    ZdSetDebugOutputCapture({});
    ResetD3D11ApiHooks();
    // The count includes references a test took itself, such as a swap chain, so a test must
    // release those before it ends.
    EXPECT_EQ(FakeD3D11LiveObjects(), 0) << "an interface pointer was not released";
  }
  // The back end's set-up order: modules, a clean start, factory, adapter table, device.
  int StartDevice(const FakeD3D11Setup& setup) {
    FakeD3D11Install(setup);
    // A failed module, factory or enumeration step gives the same -1 as a failed device creation;
    // the log tells them apart.
    if (LoadD3D11Dll() < 0 || LoadDXGIDll() < 0) return -1;
    D3D11_ReleaseDeviceAndContext();
    if (DXGI_CreateFactory() < 0 || D3D11_EnumerateAdapters() < 0) return -1;
    return D3D11_CreateDeviceAndContext();
  }
  bool Logged(const std::string& text) const { return log_.find(text) != std::string::npos; }
  // Compares the whole recorded call, arguments included, unlike the substring search in Logged.
  // It is static so that the captureless lambdas of the case table can use it.
  static bool Called(const std::string& call) {
    const auto& calls = FakeD3D11Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  std::string log_;
};

FakeDxgiAdapter Adapter(std::initializer_list<FakeDxgiOutput> outputs) { return FakeDxgiAdapter{outputs}; }

// One row of the table: arrange edits the fake's setup, window and startIndex are put in place
// before StartDevice, and check runs while the device state still exists.
struct LayerCase {
  const char* name;
  std::function<void(FakeD3D11Setup&)> arrange;
  RECT window;
  int startIndex;
  int expectedCreate;
  std::function<void()> check;
};

TEST_F(D3D11Api, EdgeCasesOfTheLayer) {
  const FakeDxgiOutput left{{0, 0, 1920, 1080}, TRUE};
  const FakeDxgiOutput right{{1920, 0, 3840, 1080}, TRUE};
  const LayerCase cases[] = {
      {"only CreateDXGIFactory1: no Factory2, swap chains through CreateSwapChain",
       [](FakeD3D11Setup& s) { s.FactoryVersion = 1; }, gClientRect, 0, 0,
       [] {
         EXPECT_EQ(D3D11ApiState.Factory2, nullptr);
         ASSERT_NE(D3D11ApiState.Factory1, nullptr);
         // Both pointers must denote the same object, seen once through its base interface and
         // once as IDXGIFactory1.
         EXPECT_EQ(static_cast<IDXGIFactory*>(D3D11ApiState.Factory1), D3D11ApiState.Factory);
         EXPECT_TRUE(Called("CreateDXGIFactory1()"));
         DXGI_SWAP_CHAIN_DESC desc{};
         desc.BufferDesc = {640, 480, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
         desc.SampleDesc = {1, 0};
         desc.BufferCount = 2;
         desc.Windowed = TRUE;
         IDXGISwapChain* chain = nullptr;
         ASSERT_EQ(DXGIFactory_CreateSwapChain(&desc, &chain), S_OK);
         EXPECT_TRUE(Called("Factory.CreateSwapChain(Device, 640, 480)"));
         // The swap chain belongs to the test and not to D3D11ApiState, so TearDown would report
         // it as a leak.
         ComObject_Release(chain);
       }},
      {"without Factory6 adapters come from EnumAdapters", [](FakeD3D11Setup&) {}, gClientRect, 0, 0,
       [] {
         EXPECT_EQ(DXGI_Factory6Exists(), 0);
         EXPECT_TRUE(Called("Factory.EnumAdapters(0)"));
         EXPECT_TRUE(FakeD3D11CallsStartingWith("Factory6.").empty());
       }},
      {"with Factory6 the adapter comes by GPU preference", [](FakeD3D11Setup& s) { s.Factory6 = true; }, gClientRect,
       0, 0,
       [] {
         EXPECT_EQ(DXGI_Factory6Exists(), 1);
         EXPECT_TRUE(Called("Factory6.EnumAdapterByGpuPreference(0, 2)"));
       }},
      {"a window on the second adapter's output selects it",
       [&](FakeD3D11Setup& s) { s.Adapters = {Adapter({left}), Adapter({right})}; }, RECT{2000, 100, 2640, 580}, 0,
       0,
       [] {
         // The window spans x 2000 to 2640, inside the second output's 1920 to 3840, so the index
         // moves from 0 to 1.
         EXPECT_EQ(D3D11ApiState.AdapterIndex, 1);
         EXPECT_TRUE(Called("Factory.EnumAdapters(1)"));
       }},
      {"a window across two adapters selects the last attached output overlapping most",
       [](FakeD3D11Setup& s) {
         // Adapter 0's last attached output (the lower one) overlaps 420 x 220; adapter 1's
         // only attached output overlaps 180 x 180; its unattached one does not count.
         s.Adapters = {Adapter({{{0, 0, 1920, 1080}, TRUE}, {{0, 1080, 1920, 2160}, TRUE}}),
                       Adapter({{{1920, 0, 3840, 1080}, TRUE}, {{1920, 1080, 3840, 2160}, FALSE}})};
       },
       RECT{1500, 900, 2100, 1300}, 1, 0, [] { EXPECT_EQ(D3D11ApiState.AdapterIndex, 0); }},
      {"no overlap at all keeps the index", [&](FakeD3D11Setup& s) { s.Adapters = {Adapter({left}), Adapter({right})}; },
       RECT{5000, 5000, 5100, 5100}, 1, 0, [] { EXPECT_EQ(D3D11ApiState.AdapterIndex, 1); }},
      {"D3D11CreateDevice answering S_FALSE fails and releases what it made",
       [](FakeD3D11Setup& s) { s.CreateDeviceAnswer = S_FALSE; }, gClientRect, 0, -1,
       [] {
         // S_FALSE passes the SUCCEEDED macro, so this holds only if the layer compares the answer
         // with S_OK. The device and adapters obtained before the refusal have to be given back.
         EXPECT_EQ(D3D11_DeviceExists(), 0);
         EXPECT_EQ(D3D11ApiState.Context, nullptr);
         EXPECT_EQ(D3D11ApiState.Adapter, nullptr);
         EXPECT_EQ(D3D11ApiState.Adapter4, nullptr);
         EXPECT_EQ(FakeD3D11LiveObjects(), 1);  // the factory alone
       }},
      {"adapter versions stop at the first missing one", [](FakeD3D11Setup& s) { s.AdapterVersions = 2; }, gClientRect,
       0, 0,
       [] {
         // With two versions available Adapter2 is filled. Adapter3 is missing, and Adapter4 must
         // stay null with it.
         EXPECT_NE(D3D11ApiState.Adapter2, nullptr);
         EXPECT_EQ(D3D11ApiState.Adapter3, nullptr);
         EXPECT_EQ(D3D11ApiState.Adapter4, nullptr);
       }},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp and TearDown are called by hand to give every row a fresh layer. The test framework
    // calls them around the whole test as well, so they run twice in a row at both ends and must
    // bear that.
    SetUp();
    FakeD3D11Setup setup;
    c.arrange(setup);
    // The rectangle has to be set before StartDevice, because the adapter choice depends on it.
    gClientRect = c.window;
    // This must follow SetUp, which clears D3D11ApiState. The value also has to survive the
    // release that StartDevice does first, or the row without overlap could not end at 1.
    D3D11ApiState.AdapterIndex = c.startIndex;
    EXPECT_EQ(StartDevice(setup), c.expectedCreate);
    c.check();
    TearDown();
    gClientRect = RECT{100, 100, 740, 580};
  }
}

TEST_F(D3D11Api, SetUpLogsEachStepAndTheFeatureLevel) {
  ASSERT_EQ(StartDevice({}), 0);
  EXPECT_EQ(D3D11ApiState.FeatureLevel, D3D_FEATURE_LEVEL_11_0);
  // The line for CreateDXGIFactory6 reports a failure although set-up answers 0: that entry is
  // optional, and its absence leaves the ordinary adapter search.
  for (const char* line :
       {"d3d11.dll の読み込み.... 成功", "dxgi.dll の読み込み.... 成功",
        "API CreateDXGIFactory2 のアドレスを取得します.... 成功", "IDXGIFactory2 を作成します.... 成功",
        "API CreateDXGIFactory6 のアドレスを取得します.... 失敗", "IDXGIAdapter4 を取得します.... 成功",
        "Direct3D 11 FeatureLevel 11_0 以上を対象とします", "ID3D11Device オブジェクトを取得します.... 成功",
        "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました"})
    EXPECT_TRUE(Logged(line)) << line << "\n" << log_;
  // The values b100 and b000 are the hexadecimal feature levels 11_1 and 11_0, in order of
  // preference; the fake settles on 11_0.
  EXPECT_TRUE(Called("D3D11CreateDevice(Adapter, 0, 1, b100 b000, 7)"));
  EXPECT_TRUE(Called("Device.SetMaximumFrameLatency(1)"));
}

TEST_F(D3D11Api, MissingModuleFailsItsLoadWithTheLogLines) {
  FakeD3D11Install({});
  ZdSetModuleMissingForTest("d3d11.dll");
  EXPECT_EQ(LoadD3D11Dll(), -1);
  EXPECT_TRUE(Logged("d3d11.dll の読み込み.... 失敗\r\n")) << log_;
  // The mark stays until it is cleared, and the next load of d3d11.dll has to succeed.
  ZdSetModuleMissingForTest(nullptr);

  // Without dxgi.dll the d3d11.dll already loaded is given back.
  ASSERT_EQ(LoadD3D11Dll(), 0);
  ZdSetModuleMissingForTest("dxgi.dll");
  EXPECT_EQ(LoadDXGIDll(), -1);
  EXPECT_EQ(D3D11ApiState.D3D11Module, nullptr);
  EXPECT_TRUE(Logged("dxgi.dll の読み込み.... 失敗\r\n")) << log_;

  // A provider without a usable device refuses the load as well.
  FakeD3D11Setup unavailable;
  // At this point dxgi.dll is still marked missing but d3d11.dll is not, so the refusal below
  // comes from Available alone.
  unavailable.Available = false;
  FakeD3D11Install(unavailable);
  EXPECT_EQ(LoadD3D11Dll(), -1);
}

TEST_F(D3D11Api, MultisampleSearch) {
  FakeD3D11Setup setup;
  // Neither the colour format nor D16_UNORM has levels above one sample.
  for (UINT count : {2u, 3u, 4u}) {
    // Counts not listed keep the fake's default number of levels, which the search for 8 samples
    // relies on.
    setup.QualityLevels[{DXGI_FORMAT_R8G8B8A8_UNORM, count}] = 0;
    setup.QualityLevels[{DXGI_FORMAT_D16_UNORM, count}] = 0;
  }
  ASSERT_EQ(StartDevice(setup), 0);
  // Count and quality are in-out arguments. A strict failure leaves the count at 4 but has already
  // set the quality to 0, so a caller must go by the result.
  struct Case {
    UINT count, quality;
    int strict;
    int result;
    UINT countAfter, qualityAfter;
  } const cases[] = {
      {1, 5, 0, 0, 1, 0},   // one sample: quality 0
      {4, 3, 0, 0, 1, 0},   // lenient: falls to 1 / 0
      {4, 3, 1, -1, 4, 0},  // strict: fails
  };
  for (const Case& c : cases) {
    UINT count = c.count, quality = c.quality;
    EXPECT_EQ(D3D11Dev_FindMultisampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.strict), c.result);
    EXPECT_EQ(count, c.countAfter);
    EXPECT_EQ(quality, c.qualityAfter);
  }
  // A supported count keeps it; the quality is capped by the smaller level count less one.
  UINT count = 8, quality = 10;
  // The requested quality 10 is above the highest valid index. With four levels the cap is 4 - 1 =
  // 3.
  EXPECT_EQ(D3D11Dev_FindMultisampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), 0);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(quality, 3u);
}

TEST_F(D3D11Api, CountersMoveOnlyOnSOkAndTheCleanDumpShowsATotalOfZero) {
  FakeD3D11Setup setup;
  // This answer applies to object creation and not to D3D11CreateDevice, so the device itself
  // still starts.
  setup.CreateAnswer = S_FALSE;
  ASSERT_EQ(StartDevice(setup), 0);
  D3D11_BUFFER_DESC desc{64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  // The wrapper hands S_FALSE on unchanged but must not count it, since no object was made.
  EXPECT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), S_FALSE);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER], 0);
  ID3D11PixelShader* refused = nullptr;
  EXPECT_EQ(D3D11Dev_CreatePixelShader("x", 1, nullptr, &refused), S_FALSE);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_PIXEL_SHADER], 0);

  // A second round is needed to get a fake that answers S_OK; it also sets the counts back to
  // zero.
  TearDown();
  SetUp();
  ASSERT_EQ(StartDevice({}), 0);
  ASSERT_EQ(D3D11Dev_CreateBuffer(&desc, nullptr, &buffer), S_OK);
  ID3D11GeometryShader* geometry = nullptr;
  ASSERT_EQ(D3D11Dev_CreateGeometryShader("g", 1, nullptr, &geometry), S_OK);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER], 1);
  // Drops the release lines of the first round, so the ones checked further down come from the
  // second.
  log_.clear();
  D3D11_DumpObjectCounts();
  EXPECT_TRUE(Logged("ID3D11Buffer : 1")) << log_;
  // The geometry shader is counted but neither printed nor in the total.
  EXPECT_FALSE(Logged("Geometry")) << log_;
  EXPECT_TRUE(Logged("Direct3D11 のオブジェクト合計数 : 1")) << log_;
  // The counting releases bring both counters back to zero; a plain release of the interface would
  // bypass these wrappers.
  D3D11Release_Buffer(buffer);
  D3D11Release_GeometryShader(geometry);

  // Released by hand so that the log lines can be checked; TearDown then repeats the calls with
  // nothing left.
  D3D11_ReleaseDeviceAndContext();
  DXGI_ReleaseFactory();
  UnloadD3D11Dll();
  UnloadDXGIDll();
  EXPECT_TRUE(Logged("d3d11.dll の解放 1")) << log_;
  EXPECT_TRUE(Logged("dxgi.dll の解放 1")) << log_;
  log_.clear();
  D3D11_DumpObjectCounts();
  // Cutting at the heading ignores earlier lines that name ID3D11 types. If the heading were
  // missing, substr would throw and fail the test. Types with a count of zero get no line.
  const std::string tail = log_.substr(log_.find("Direct3D11 のオブジェクト数を出力"));
  EXPECT_EQ(tail.find("ID3D11"), std::string::npos) << tail;
  EXPECT_TRUE(Logged("Direct3D11 のオブジェクト合計数 : 0")) << log_;
}

TEST_F(D3D11Api, WrappersSupplyTheirFixedArguments) {
  ASSERT_EQ(StartDevice({}), 0);
  // Removes the set-up calls, because the comparison below is with the entire list.
  FakeD3D11ClearCalls();
  const FLOAT factor[4] = {0, 0, 0, 0};
  D3D11Ctx_Draw(6);
  D3D11Ctx_OMSetBlendState(nullptr, factor);
  D3D11Ctx_OMSetDepthStencilState(nullptr);
  D3D11Ctx_IASetVertexBuffers(nullptr, 24, 0);
  D3D11Ctx_IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT);
  D3D11Ctx_VSSetShader(nullptr);
  D3D11Ctx_HSClearShader();
  ASSERT_EQ(DXGIFactory_MakeWindowAssociation(nullptr), S_OK);
  const std::vector<std::string> expected = {
      "Context.Draw(6, 0)",
      "Context.OMSetBlendState(null, ffffffff)",
      "Context.OMSetDepthStencilState(null, 0)",
      "Context.IASetVertexBuffers(0, 1, null, 24, 0)",
      "Context.IASetIndexBuffer(null, 57, 0)",
      "Context.VSSetShader(null, null, 0)",
      "Context.HSSetShader(null, null, 0)",
      "Factory.MakeWindowAssociation(3)",
  };
  // Checks order and completeness too, so an extra call by a wrapper fails here. The added values
  // include start vertex 0, sample mask ffffffff, stencil reference 0 and a single buffer in slot
  // 0.
  EXPECT_EQ(FakeD3D11Calls(), expected);

  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = 320;
  desc.Height = 240;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.BufferCount = 2;
  IDXGISwapChain1* chain = nullptr;
  ASSERT_EQ(DXGIFactory2_CreateSwapChainForHwnd(D3D11ApiState.Device, nullptr, &desc, nullptr, &chain), S_OK);
  EXPECT_TRUE(Called("Factory2.CreateSwapChainForHwnd(Device, 320, 240, null)"));
  // Resizing comes before GetBuffer because DXGI refuses it while a back buffer reference is held.
  // The recorded 2 and 28 agree with the chain's two buffers and DXGI_FORMAT_R8G8B8A8_UNORM.
  ASSERT_EQ(DXGISwapChain_ResizeBuffers(chain, 800, 600), S_OK);
  EXPECT_TRUE(Called("SwapChain.ResizeBuffers(2, 800, 600, 28, 0)"));
  ID3D11Texture2D* back = nullptr;
  // A buffer fetched from the chain counts as a texture, so it must go back through
  // D3D11Release_Texture2D.
  ASSERT_EQ(DXGISwapChain_GetBuffer(chain, 0, &back), S_OK);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_TEXTURE2D], 1);
  D3D11_TEXTURE2D_DESC backDesc{};
  D3D11Tex2D_GetDesc(back, &backDesc);
  EXPECT_EQ(backDesc.Width, 800u);
  D3D11Release_Texture2D(back);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_TEXTURE2D], 0);
  ASSERT_EQ(DXGISwapChain_Present(chain, 1), S_OK);
  EXPECT_TRUE(Called("SwapChain.Present(1, 0)"));
  ComObject_Release(chain);
}

TEST_F(D3D11Api, SwitchFallsBackToSoftwareWhenTheModuleIsMissing) {
  ResetGraphicsBackendForTest();
  FakeD3D11Install({});
  ZdSetModuleMissingForTest("d3d11.dll");
  // The switch answers 0 even though Direct3D 11 could not load; GetGraphicsApi tells that the
  // software path was taken.
  EXPECT_EQ(Graphics_Backend_Device_Setup(), 0);
  EXPECT_EQ(GetGraphicsApi(), 0);
  EXPECT_TRUE(Logged("d3d11.dll の読み込み.... 失敗\r\n")) << log_;
  ResetGraphicsBackendForTest();
}

TEST_F(D3D11Api, SwitchLoadsTheOpenGLModulesAndCreatesTheDevice) {
  if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  ResetGraphicsBackendForTest();
  // Puts modules backed by OpenGL in place of the fake, so the calls below reach a real context.
  ZdGpuRegisterD3D11Modules();
  // The drawing back end is not built yet: the set-up gives the device back and the
  // software path runs.
  EXPECT_EQ(Graphics_Backend_Device_Setup(), 0);
  EXPECT_EQ(GetGraphicsApi(), 0);
  EXPECT_TRUE(Logged("d3d11.dll の読み込み.... 成功\r\n")) << log_;
  EXPECT_TRUE(Logged("ID3D11Device オブジェクトを取得します.... 成功")) << log_;
  EXPECT_TRUE(Logged("d3d11.dll の解放 1")) << log_;
  EXPECT_EQ(ZdGpuLiveObjects(), 0);
  ResetGraphicsBackendForTest();
  // Puts the fake modules back for the tests that follow.
  FakeD3D11Install({});
}

// ---------------------------------------------------------------- the hand-off to the main thread

std::thread::id gMainThread;
// Written last by the loader procedure. The atomic store publishes the plain globals around it, so
// the main thread may read them once it sees 1.
std::atomic<int> gStage{0};
HRESULT gCreateResult = E_FAIL;
std::thread::id gCallThread;
ID3D11Buffer* gBuffer = nullptr;

// Runs on a loader thread. It gets nothing but the record, so its results travel through globals.
void CreateFromLoader(AsyncLoadRecord*) {
  D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  gCreateResult = D3D11Dev_CreateBuffer_ASync(&desc, nullptr, &gBuffer, 1);
  // Read before the next call, which would overwrite the thread the fake remembers. The creation
  // must have finished by the time its wrapper returns.
  gCallThread = FakeD3D11LastCallThread();
  const FLOAT colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  D3D11Ctx_ClearRenderTargetView_ASync(nullptr, colour, 1);
  gStage = 1;
}

TEST_F(D3D11Api, ASyncWrapperFromALoaderRunsOnTheMainThread) {
  ASSERT_EQ(StartDevice({}), 0);
  // The loader may already be prepared when this test starts; it is disposed of at the end only if
  // it was prepared here.
  const bool prepared = IsASyncLoaderPrepared() != 0;
  if (!prepared) {
    ASSERT_EQ(PrepareASyncLoader(), 0);
  }
  gMainThread = std::this_thread::get_id();
  gStage = 0;
  ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
  AsyncLoadRecord* record = CreateASyncLoadRecord(8);
  record->Procedure = CreateFromLoader;
  ASSERT_EQ(QueueASyncLoadRecord(record), 0);
  // The loader waits inside its wrapper until the main thread serves the request. A loop without
  // ServeMainThreadRequests would not end.
  while (gStage == 0) {
    ServeMainThreadRequests();
    std::this_thread::yield();
  }
  while (CountQueuedASyncLoads() > 0) ServeMainThreadRequests();
  HaltASyncLoadThreads();
  if (!prepared) DisposeASyncLoader();

  EXPECT_EQ(gCreateResult, S_OK);
  // The loader asked for the buffer, yet the driver call was made on the main thread.
  EXPECT_EQ(gCallThread, gMainThread);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER], 1);
  EXPECT_TRUE(Called("Context.ClearRenderTargetView(null, 0.25, 0.5, 0.75, 1)"));
  ASSERT_NE(gBuffer, nullptr);
  // The trailing 0 marks a call from the main thread, whereas the loader passed 1.
  EXPECT_EQ(D3D11Release_Buffer_ASync(gBuffer, 0), 0u);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_BUFFER], 0);
}

}  // namespace
