/*
 * Checks how the Direct3D 11 present brings the program's screen into a window: first the
 * rectangle arithmetic on plain numbers, then real windows whose pixels are read back. The window
 * tests share a fixture whose hooks read file-scope variables, so a test changes the active state
 * or the scale by assigning to one. They start the GPU device, open a window and make the transfer
 * shaders before adding a swap chain. Objects still alive at the end are released in TearDown, but
 * a loop that opens several windows must release its own between passes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsDeviceEntries.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/Draw/D3D11DeviceFixture.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

using namespace ZeDod;

namespace {

// The neutral starting point: screen and buffer are both 640 x 480 and every scale is 1, so both
// rectangles come out as the full screen. A case changes just the fields it is about.
D3D11PresentLayout PresentTestLayout() {
  D3D11PresentLayout l{};
  l.ScreenWidth = 640;
  l.ScreenHeight = 480;
  l.BufferWidth = 640;
  l.BufferHeight = 480;
  l.Windowed = 1;
  l.MainWindow = 1;
  l.ScaleX = l.ScaleY = l.ExtraScaleX = l.ExtraScaleY = 1.0;
  l.ToolBarHeight = -1;
  return l;
}

}  // namespace

TEST(D3D11PresentRects, PlacesAndCutsTheScreen) {
  // One row of the table: adjust edits a fresh neutral layout, and the two rectangles are what the
  // computation must give for it. The right and bottom edges are exclusive, as is usual for a
  // RECT.
  struct Case {
    const char* what;
    void (*adjust)(D3D11PresentLayout&);
    RECT source, destination;
  };
  const Case cases[] = {
      {"same size", [](D3D11PresentLayout&) {}, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"scaled into a 1000 x 700 client",
       [](D3D11PresentLayout& l) {
         // Buffer and scale change together: 640 x 1.5625 = 1000 and 480 x 1.4583 = 700, so the
         // scaled screen fills the buffer exactly and no source pixel is cut.
         l.BufferWidth = 1000;
         l.BufferHeight = 700;
         l.ScaleX = 1000.0 / 640.0;
         l.ScaleY = 700.0 / 480.0;
       },
       {0, 0, 640, 480},
       {0, 0, 1000, 700}},
      // 100 px wider than the buffer: 640 x 100 / 740 = 86 source columns cut.
      {"100 px too wide", [](D3D11PresentLayout& l) { l.ScaleX = 740.0 / 640.0; }, {0, 0, 554, 480}, {0, 0, 640, 480}},
      // Centred in an 840 px display rectangle: the destination starts at 100 and is 640 wide,
      // so 100 of its 640 columns (and 100 source columns) fall outside the buffer.
      {"centred and cut",
       [](D3D11PresentLayout& l) {
         l.HasDisplayRect = 1;
         l.DisplayRect = {0, 0, 840, 480};
       },
       {0, 0, 540, 480},
       {100, 0, 640, 480}},
      {"resizable: not centred",
       [](D3D11PresentLayout& l) {
         // The same display rectangle as in the case before, yet the 100 px offset is gone: with
         // Resizable set the destination starts at 0, so nothing reaches past the buffer and the
         // source stays whole.
         l.HasDisplayRect = 1;
         l.DisplayRect = {0, 0, 840, 480};
         l.Resizable = 1;
       },
       {0, 0, 640, 480},
       {0, 0, 640, 480}},
      {"tool bar, fixed window: at the bottom",
       [](D3D11PresentLayout& l) {
         // The 40 rows of the tool bar come on top of the 480 of the screen, 520 in all. The
         // screen takes the lower part, rows 40 to 520, and its source is not cut.
         l.BufferHeight = 520;
         l.ToolBarHeight = 40;
         l.ClientHeight = 520;
       },
       {0, 0, 640, 480},
       {0, 40, 640, 520}},
      {"low resolution",
       [](D3D11PresentLayout& l) { l.LowResolution = 1; },
       {0, 0, 320, 240},
       {0, 0, 640, 480}},
      {"client drawing rectangle clipped to the screen",
       [](D3D11PresentLayout& l) {
         // Each side is clipped by itself: -10 becomes 0 and 900 becomes 480, while 20 and 300
         // already lie inside. The clipping changes the source alone; the destination still spans
         // the whole buffer.
         l.HasClientDrawRect = 1;
         l.ClientDrawRect = {-10, 20, 300, 900};
       },
       {0, 20, 300, 480},
       {0, 0, 640, 480}},
      {"full screen kind 2", [](D3D11PresentLayout& l) {
         l.Windowed = 0;
         l.ResolutionKind = 2;
       },
       {0, 0, 640, 480},
       {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    // A new layout for each case, so that one case's changes can't carry over into the next.
    D3D11PresentLayout layout = PresentTestLayout();
    c.adjust(layout);
    RECT source{}, destination{};
    ASSERT_EQ(D3D11ComputePresentRects(layout, &source, &destination), 0) << c.what;
    EXPECT_EQ(source.left, c.source.left) << c.what;
    EXPECT_EQ(source.top, c.source.top) << c.what;
    EXPECT_EQ(source.right, c.source.right) << c.what;
    EXPECT_EQ(source.bottom, c.source.bottom) << c.what;
    EXPECT_EQ(destination.left, c.destination.left) << c.what;
    EXPECT_EQ(destination.top, c.destination.top) << c.what;
    EXPECT_EQ(destination.right, c.destination.right) << c.what;
    EXPECT_EQ(destination.bottom, c.destination.bottom) << c.what;
  }
  // The client rectangle begins at column 700, right of the 640 columns of the screen, so clipping
  // leaves no source at all. That is reported as -1 instead of as an empty rectangle.
  D3D11PresentLayout empty = PresentTestLayout();
  empty.HasClientDrawRect = 1;
  empty.ClientDrawRect = {700, 0, 800, 480};
  RECT source{}, destination{};
  EXPECT_EQ(D3D11ComputePresentRects(empty, &source, &destination), -1);
}

namespace {

// The simple transfer's shaders in the GPU device's language.
const char kTransferVertexShader[] =
    "#version 330 core\n"
    "in vec2 POSITION0;\n"
    "in vec2 TEXCOORD0;\n"
    "out vec2 texcoord;\n"
    "void main() { texcoord = TEXCOORD0; gl_Position = vec4(POSITION0, 0.0, 1.0); }\n";
// Hands the sampled colour on unchanged, which lets the tests compare window pixels for equality.
const char kTransferPixelShader[] =
    "#version 330 core\n"
    "uniform sampler2D Texture0;\n"
    "in vec2 texcoord;\n"
    "out vec4 colour;\n"
    "void main() { colour = texture(Texture0, texcoord); }\n";

// Holds the references to the shaders and the layout. The shader pack and
// D3D11SimpleTransferLayout get the same pointers without another reference being taken here, so
// each object is released once, through this record.
D3D11SimpleTransferShaders g_transferShaders{};

// What the state record made and bound while the present re-sent it, let go of as the device
// teardown does: the state objects, then the bindings (the buffers bound are gone).
void ReleasePresentTestState() {
  Graphics_D3D11_SamplerStates_Release();
  Graphics_D3D11_RasterizerState_Release();
  Graphics_D3D11_DepthStencilState_Release();
  Graphics_D3D11_BlendState_Release();
  Graphics_D3D11_DeviceState_ForgetBindings();
}
// What the fixture's hooks answer with. The hooks are lambdas without captures, which can read
// file-scope variables but not members of the fixture.
bool g_active = true;
double g_scaleX = 1.0, g_scaleY = 1.0;

class D3D11Present : public zd_test::D3D11DeviceFixture {
 protected:
  void SetUp() override {
    // The variables outlive a single test, so a value left by an earlier one has to be put back
    // first.
    g_active = true;
    g_scaleX = g_scaleY = 1.0;
    ResetD3D11DeviceStateForTest();
    GetD3D11PresentHost() = {};
    GetGraphicsModuleHost().IsAppActive = [] { return g_active ? 1 : 0; };
    GetGraphicsState().ScalingFilter = 1;  // nearest-point screen scaling
    // The reset comes before the hook and the flag set below, which belong to the state it resets.
    ResetGraphicsBackendForTest();
    GetGraphicsBackendHost().GetWindowScaleFactors = [](double* x, double* y) {
      *x = g_scaleX;
      *y = g_scaleY;
      return 0;
    };
    GetGraphicsBackendState().VSyncWaitOff = 1;
  }
  // Direct3D objects go first, then the base fixture's teardown, then the window they presented
  // to. The window class comes last because a class can't be unregistered while one of its windows
  // exists.
  void TearDown() override {
    Graphics_D3D11_SubBackBuffer_Release();
    Graphics_D3D11_DepthBuffer_Release();
    Graphics_D3D11_SwapChain_ReleaseAll();
    Graphics_D3D11_SimpleTransferStates_Release();
    ReleasePresentTestState();
    // The borrowed pointers are cleared before the references behind them are given up, so the
    // pack doesn't point at released objects in between.
    D3D11ShaderPacks.Objects.SimpleTransferVertex[0] = nullptr;
    D3D11ShaderPacks.Objects.SimpleTransferPixel[0] = nullptr;
    D3D11SimpleTransferLayout = nullptr;
    // A test may end before MakeTransferShaders has run or finished, so each pointer can still be
    // null.
    if (g_transferShaders.VertexShader != nullptr) ComObject_Release(g_transferShaders.VertexShader);
    if (g_transferShaders.PixelShader != nullptr) ComObject_Release(g_transferShaders.PixelShader);
    if (g_transferShaders.Layout != nullptr) ComObject_Release(g_transferShaders.Layout);
    g_transferShaders = {};
    GetD3D11PresentHost() = {};
    GetGraphicsModuleHost().IsAppActive = GraphicsModuleHost{}.IsAppActive;
    GetGraphicsState().ScalingFilter = 0;
    ResetGraphicsBackendForTest();
    ResetD3D11DeviceStateForTest();
    zd_test::D3D11DeviceFixture::TearDown();
    if (window_ != nullptr) DestroyWindow(window_);
    UnregisterClassW(u"D3D11PresentTest", nullptr);
  }
  // Opens the window the present draws into and stores it in window_. A failed assertion in here
  // leaves this helper, not the calling test. When a test calls it again, the previous window must
  // already be destroyed, since its handle is overwritten.
  void OpenWindow(int width, int height) {
    ZdIgnoreDisplayFocus(true);
    EnsureWinApiTable();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"D3D11PresentTest";
    RegisterClassExW(&wc);
    // A popup window has no frame, so its client area is the full width x height that the pixel
    // checks count on.
    window_ = CreateWindowExW(0, u"D3D11PresentTest", u"present", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    // Handles the messages that creating and showing the window have queued before anything is
    // drawn.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  void MakeTransferShaders() {
    // The size leaves out the string's terminating zero.
    ASSERT_EQ(D3D11Dev_CreateVertexShader(kTransferVertexShader, sizeof kTransferVertexShader - 1, nullptr,
                                          &g_transferShaders.VertexShader),
              S_OK);
    ASSERT_EQ(D3D11Dev_CreatePixelShader(kTransferPixelShader, sizeof kTransferPixelShader - 1, nullptr,
                                         &g_transferShaders.PixelShader),
              S_OK);
    // A vertex is two floats of position at byte 0 and two of texture coordinate at byte 8, 16
    // bytes together. Name and index joined give the vertex shader's input names, POSITION0 and
    // TEXCOORD0.
    const D3D11_INPUT_ELEMENT_DESC elements[2] = {{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0},
                                                  {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, 0, 0}};
    ASSERT_EQ(D3D11Dev_CreateInputLayout(elements, 2, nullptr, 0, &g_transferShaders.Layout), S_OK);
    // Where the back end's shader set keeps the simple transfer.
    D3D11ShaderPacks.Objects.SimpleTransferVertex[0] = g_transferShaders.VertexShader;
    D3D11ShaderPacks.Objects.SimpleTransferPixel[0] = g_transferShaders.PixelShader;
    D3D11SimpleTransferLayout = g_transferShaders.Layout;
  }
  // Null while no window is open. A test that destroys the window itself must set this back to
  // null, or TearDown would destroy it a second time.
  HWND window_ = nullptr;
};

// Colours as 0xRRGGBB, indexed by 1 for the right half plus 2 for the lower half. The first three
// have unequal red and blue, so exchanged channels would show up.
constexpr std::uint32_t kSubQuadrantRgb[4] = {0xC03010, 0x20D050, 0x4060F0, 0xF0F0F0};

// Left half red, right half green, a blue row at the top.
void PaintSubBackBufferPattern() {
  SubBackBufferRecord& sub = GetD3D11SwapChainState().SubBackBuffer;
  // The words are laid out for bytes in the order red, green, blue, alpha: on a little-endian
  // machine 0xFFFF0000 is opaque blue and 0xFF0000FF opaque red.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(sub.Width) * sub.Height);
  for (int y = 0; y < sub.Height; ++y)
    for (int x = 0; x < sub.Width; ++x)
      pixels[static_cast<std::size_t>(y) * sub.Width + x] = y == 0 ? 0xFFFF0000u : x < sub.Width / 2 ? 0xFF0000FFu : 0xFF00FF00u;
  D3D11Ctx_UpdateSubresource(sub.Texture, 0, nullptr, pixels.data(), static_cast<UINT>(sub.Width * 4), 0);
}

}  // namespace

TEST_F(D3D11Present, StretchesTheSubBackBufferIntoAResizedWindow) {
  ZD_START_GPU_DEVICE();
  OpenWindow(1000, 700);
  MakeTransferShaders();
  ASSERT_EQ(Graphics_D3D11_SwapChain_Add(window_), 0);
  EXPECT_EQ(GetD3D11SwapChainState().Slots[0].BufferDesc.Width, 640u);  // made at the screen size
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
  PaintSubBackBufferPattern();
  // The scale is raised after the swap chain was made at 640 x 480, so it is the present that has
  // to bring the buffer to 640 x 1.5625 = 1000 by 700.
  g_scaleX = 1000.0 / 640.0;
  g_scaleY = 700.0 / 480.0;
  ASSERT_EQ(Graphics_D3D11_Present(), 0);
  EXPECT_EQ(GetD3D11SwapChainState().Slots[0].BufferDesc.Width, 1000u);
  EXPECT_EQ(GetD3D11SwapChainState().Slots[0].BufferDesc.Height, 700u);

  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window_);
  zd_test::SaveShownPng(shown);
  ASSERT_EQ(shown.width, 1000);
  ASSERT_EQ(shown.height, 700);
  // Point-sampled: screen row 0 covers window rows 0 (0.5 x 480 / 700 < 1); column 320 starts
  // at window column 500.
  EXPECT_EQ(shown.At(10, 0), 0x0000FFu);
  // Window row 1 samples screen row 1.5 x 480 / 700 = 1.03, already below the blue row. Likewise
  // column 499 samples 499.5 x 0.64 = 319.7, still red, and column 500 samples 320.3, green.
  EXPECT_EQ(shown.At(10, 1), 0xFF0000u);
  EXPECT_EQ(shown.At(499, 350), 0xFF0000u);
  EXPECT_EQ(shown.At(500, 350), 0x00FF00u);
  EXPECT_EQ(shown.At(999, 699), 0x00FF00u);
}

// What the window showed before the sub back buffer existed carries over into it, whether the
// swap chain's buffer matches the screen (a copy) or is smaller (the transfer, up to the
// smaller size); the buffer itself is cleared. Presented at scale 1, the window shows the
// sub back buffer again.
TEST_F(D3D11Present, SubBackBufferTakesOverWhatTheWindowShowed) {
  ZD_START_GPU_DEVICE();
  MakeTransferShaders();
  for (const int width : {640, 320}) {
    SCOPED_TRACE(width);
    const int height = width * 3 / 4;
    OpenWindow(width, height);
    ASSERT_EQ(Graphics_D3D11_SwapChain_Add(window_), 0);
    // A new swap chain has the screen's 640 x 480, so the smaller buffer of the second pass needs
    // a resize of its own.
    if (width != 640) {
      ASSERT_EQ(Graphics_D3D11_SwapChain_Resize(0, width, height), 0);
    }
    SwapChainSlot& slot = GetD3D11SwapChainState().Slots[0];
    ASSERT_EQ(slot.BufferDesc.Width, static_cast<UINT>(width));
    // Quadrants of the buffer; its bytes are red, green, blue, alpha.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint32_t rgb =
            kSubQuadrantRgb[(x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0)];
        // Turns 0xRRGGBB into the buffer's byte order by exchanging red and blue and setting
        // alpha: 0xC03010 becomes 0xFF1030C0.
        pixels[static_cast<std::size_t>(y) * width + x] =
            0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
      }
    // The pattern goes straight into the swap chain's buffer and not into the sub back buffer. It
    // can reach the window below only if creating the sub back buffer carries it over.
    D3D11Ctx_UpdateSubresource(slot.Buffer, 0, nullptr, pixels.data(), static_cast<UINT>(width * 4),
                               0);
    ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
    ASSERT_EQ(Graphics_D3D11_Present(), 0);
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window_);
    zd_test::SaveShownPng(shown);
    ASSERT_EQ(shown.width, width);
    struct Probe {
      int x, y, quadrant;
    };
    // Pixels next to the quadrant borders and at the outer corners. At width 640 these include
    // (319, 239) and (320, 0), so a shift by one pixel would be caught.
    const Probe probes[] = {{0, 0, 0},
                            {width / 2 - 1, height / 2 - 1, 0},
                            {width / 2, 0, 1},
                            {0, height / 2, 2},
                            {width - 1, height - 1, 3}};
    for (const Probe& p : probes)
      EXPECT_EQ(shown.At(p.x, p.y), kSubQuadrantRgb[p.quadrant]) << p.x << ", " << p.y;
    // The next pass adds a swap chain for another window, so everything tied to this one goes
    // first, and the window itself last.
    Graphics_D3D11_SubBackBuffer_Release();
    Graphics_D3D11_SwapChain_ReleaseAll();
    ReleasePresentTestState();
    DestroyWindow(window_);
    window_ = nullptr;
  }
}

TEST_F(D3D11Present, InactiveProgramPresentsNothingAndSlotsRunOut) {
  ZD_START_GPU_DEVICE();
  OpenWindow(640, 480);
  MakeTransferShaders();
  ASSERT_EQ(Graphics_D3D11_SwapChain_Add(window_), 0);
  EXPECT_EQ(Graphics_D3D11_SwapChain_Add(window_), 0);  // the same window keeps its slot
  ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
  const FLOAT blue[4] = {0, 0, 1, 1};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, blue);
  g_active = false;
  // Being inactive is no error: the present returns 0 but leaves the window alone. The blue
  // waiting in the sub back buffer appears with the first present after the program is active
  // again.
  EXPECT_EQ(Graphics_D3D11_Present(), 0);
  EXPECT_NE(zd_test::ReadWindowPixels(window_).At(5, 5), 0x0000FFu);
  g_active = true;
  EXPECT_EQ(Graphics_D3D11_Present(), 0);
  EXPECT_EQ(zd_test::ReadWindowPixels(window_).At(5, 5), 0x0000FFu);

  // A re-created swap chain presents as before.
  ASSERT_EQ(Graphics_D3D11_SwapChain_Recreate(0), 0);
  const FLOAT green[4] = {0, 1, 0, 1};
  D3D11Ctx_ClearRenderTargetView(GetD3D11SwapChainState().SubBackBuffer.TargetView, green);
  EXPECT_EQ(Graphics_D3D11_Present(), 0);
  EXPECT_EQ(zd_test::ReadWindowPixels(window_).At(5, 5), 0x00FF00u);
  // One window was added, so slot 7 holds no swap chain to re-create.
  EXPECT_EQ(Graphics_D3D11_SwapChain_Recreate(7), -1);

  // Every slot taken: the next window gets none.
  D3D11SwapChainState& state = GetD3D11SwapChainState();
  // Raising the count imitates a full table without opening that many windows. The true count must
  // be back before teardown releases the slots.
  const int saved = state.UsedCount;
  state.UsedCount = kD3D11SwapChainSlots;
  EXPECT_EQ(Graphics_D3D11_SwapChain_Add(reinterpret_cast<HWND>(0x1234)), -1);
  state.UsedCount = saved;
  EXPECT_EQ(Graphics_D3D11_SwapChain_Remove(300), -1);
  EXPECT_EQ(Graphics_D3D11_SwapChain_Remove(5), -1);
}

namespace {
// The draw target the present host reports: -4 is the front screen here, and the test changes it
// to -2 to stand for drawing elsewhere.
int g_frontTarget = -4;
int g_frontPresents = 0;
}  // namespace

TEST_F(D3D11Present, FrontScreenTimerPresentsWhileTheFrontScreenIsDrawn) {
  ZD_START_GPU_DEVICE();
  OpenWindow(320, 240);
  MakeTransferShaders();
  ASSERT_EQ(Graphics_D3D11_SwapChain_Add(window_), 0);
  g_frontTarget = -4;
  g_frontPresents = 0;
  GetD3D11PresentHost().GetDrawTarget = [] { return g_frontTarget; };
  // The front end's present reaches the device through the switch's Direct3D 11 entry.
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  GetGraphicsBackendState().HardwareRenderingFlag = 1;
  // Replaces the real present by a counter. The comma expression adds one and then returns 0, the
  // success value.
  Direct3D11Backend().Present = [] { return ++g_frontPresents, 0; };
  // The timer procedure is called by hand from here on. The test dispatches no window messages
  // meanwhile, so the armed timer itself can't add to the count.
  EXPECT_EQ(Graphics_D3D11_StartFrontScreenTimer(-4), 0);
  // Each tick presents and arms the timer again while the front screen is drawn.
  Graphics_D3D11_FrontScreenTimer_Proc(window_, WM_TIMER, kD3D11FrontScreenTimerId, 0);
  Graphics_D3D11_FrontScreenTimer_Proc(window_, WM_TIMER, kD3D11FrontScreenTimerId, 0);
  EXPECT_EQ(g_frontPresents, 2);
  g_active = false;
  Graphics_D3D11_FrontScreenTimer_Proc(window_, WM_TIMER, kD3D11FrontScreenTimerId, 0);
  EXPECT_EQ(g_frontPresents, 2);  // inactive: armed again, nothing shown
  g_active = true;
  // Active again but no longer drawing to the front screen: this tick must not present either.
  g_frontTarget = -2;
  Graphics_D3D11_FrontScreenTimer_Proc(window_, WM_TIMER, kD3D11FrontScreenTimerId, 0);
  EXPECT_EQ(g_frontPresents, 2);
  // Stops a timer that may still be armed before the window is destroyed.
  KillTimer(window_, kD3D11FrontScreenTimerId);
}

namespace {
// A copy of window_ for the output window hook, whose lambda captures nothing and so can't reach
// the fixture's member.
HWND g_d3d9Window = nullptr;
constexpr std::uint32_t kQuadrantRgb[4] = {0xFF8040, 0x12E73C, 0x8142FF, 0xFFFFFF};
}  // namespace

// The four quadrants of a 640 x 480 screen shown by the Direct3D 11 present and by the
// Direct3D 9 sub back buffer transfer, both on the OpenGL core: the same pixels, at scale 1 and 2.
TEST_F(D3D11Present, ShowsTheSamePixelsAsTheDirect3D9Transfer) {
  ZD_START_GPU_DEVICE();
  MakeTransferShaders();
  ZdGpuRegisterD3D9Module();
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    OpenWindow(640 * scale, 480 * scale);
    g_scaleX = g_scaleY = scale;
    ASSERT_EQ(Graphics_D3D11_SwapChain_Add(window_), 0);
    ASSERT_EQ(Graphics_D3D11_SubBackBuffer_Create(), 0);
    SubBackBufferRecord& sub = GetD3D11SwapChainState().SubBackBuffer;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(sub.Width) * sub.Height);
    for (int y = 0; y < sub.Height; ++y)
      for (int x = 0; x < sub.Width; ++x) {
        const std::uint32_t rgb = kQuadrantRgb[(x >= 320 ? 1 : 0) + (y >= 240 ? 2 : 0)];
        // The buffer's bytes are red, green, blue, alpha.
        pixels[static_cast<std::size_t>(y) * sub.Width + x] =
            0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
      }
    D3D11Ctx_UpdateSubresource(sub.Texture, 0, nullptr, pixels.data(), static_cast<UINT>(sub.Width * 4), 0);
    ASSERT_EQ(Graphics_D3D11_Present(), 0);
    // Read before anything is released, because the window is destroyed a few lines below.
    const zd_test::WindowPixels eleven = zd_test::ReadWindowPixels(window_);
    Graphics_D3D11_SubBackBuffer_Release();
    Graphics_D3D11_SwapChain_ReleaseAll();
    ReleasePresentTestState();
    DestroyWindow(window_);
    window_ = nullptr;

    // Direct3D 9 gets a new window of the same size, so pixels left by the first present can't
    // pass for its own.
    OpenWindow(640 * scale, 480 * scale);
    g_d3d9Window = window_;
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return g_d3d9Window; };
    GetGraphicsBackendState().ScreenWidth = 640;
    GetGraphicsBackendState().ScreenHeight = 480;
    ASSERT_EQ(LoadD3D9Dll(), 0);
    ASSERT_EQ(D3D9_CreateObject(), 0);
    ASSERT_EQ(D3D9_CreateDeviceObject(), 0);
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(D3D9Dev_CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr),
              S_OK);
    ASSERT_EQ(D3D9Dev_GetBackBuffer(&back), S_OK);
    // The transfer works from this global record, filled here by hand: the 640 x 480 surface as
    // source and the device's back buffer as target, with their sizes.
    D3D9SubBackBuffer = {surface, nullptr, 640, 480, D3DFMT_X8R8G8B8, back, 640, 480, 0};
    for (int q = 0; q < 4; ++q) {
      // The quadrant number splits into column q % 2 and row q / 2: q = 1 gives (320, 0) to (640,
      // 240), q = 2 gives (0, 240) to (320, 480).
      const RECT r{(q % 2) * 320, (q / 2) * 240, (q % 2 + 1) * 320, (q / 2 + 1) * 240};
      // The fill colour is given as alpha, red, green, blue, so the table's value goes in without
      // the exchange of red and blue done above.
      ASSERT_EQ(D3D9Dev_ColorFill(surface, &r, 0xFF000000u | kQuadrantRgb[q]), S_OK);
    }
    // Both presents scale by the nearest point, as the fixture asks of Direct3D 11's.
    GetD3D9ApiHooks().ScreenScalingIsNearest = [] { return 1; };
    ASSERT_EQ(Graphics_D3D9_SubBackBuffer_Transfer(), 0);
    const zd_test::WindowPixels nine = zd_test::ReadWindowPixels(window_);
    // The record is emptied before the two surfaces it names are released. The test holds those
    // references itself, and gives them back before the Direct3D 9 state is reset.
    D3D9SubBackBuffer = {};
    back->Release();
    surface->Release();
    ResetD3D9ApiForTest();
    DestroyWindow(window_);
    window_ = nullptr;

    ASSERT_EQ(eleven.width, 640 * scale);
    ASSERT_EQ(nine.width, 640 * scale);
    // Two fixed colours are checked besides the comparison, since two equally blank windows would
    // also match each other.
    EXPECT_EQ(eleven.At(0, 0), kQuadrantRgb[0]);
    EXPECT_EQ(eleven.At(640 * scale - 1, 480 * scale - 1), kQuadrantRgb[3]);
    EXPECT_TRUE(nine.pixels == eleven.pixels) << "tolerance 0";
  }
}
