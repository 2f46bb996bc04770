// The back end on the OpenGL device under Xvfb (Mesa's llvmpipe): set-up at 11_0, every
// shader of the built-in set compiled and linked, and a flushed batch read back from the
// window the player would show.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuCore.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FakeFixture.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

using namespace ZeDod;

// These are globals so that the fixture, the tests and the plain functions handed to the back
// end's set-up parts can share them.
HWND gGpuWindow = nullptr;
IDXGISwapChain* gGpuChain = nullptr;
ID3D11Texture2D* gGpuBack = nullptr;
ID3D11RenderTargetView* gGpuTarget = nullptr;

// Stands in for the back end's swap chain set-up. It stops at the first failure and leaves what
// was already made in the globals, where ReleaseSwapChainForTest can find it.
int AddSwapChainForTest(HWND window) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc = {320, 240, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  if (FAILED(DXGIFactory_CreateSwapChain(&desc, &gGpuChain))) return -1;
  if (FAILED(DXGISwapChain_GetBuffer(gGpuChain, 0, &gGpuBack))) return -1;
  if (FAILED(D3D11Dev_CreateRenderTargetView(gGpuBack, nullptr, &gGpuTarget))) return -1;
  // The window's buffer as the defaults bind it.
  GetD3D11SwapChainState().Slots[0].Buffer = gGpuBack;
  // The slot gets the same pointers as the globals with no reference of its own, which is why the
  // release function clears the slot as well.
  GetD3D11SwapChainState().Slots[0].BufferTarget = gGpuTarget;
  return 0;
}

// Releases in the reverse order of creation, the view before its texture and the texture before
// its chain. Setting the globals to null makes a second call harmless to the objects.
int ReleaseSwapChainForTest() {
  if (gGpuTarget != nullptr) D3D11Release_RenderTargetView(gGpuTarget);
  if (gGpuBack != nullptr) D3D11Release_Texture2D(gGpuBack);
  if (gGpuChain != nullptr) ComObject_Release(gGpuChain);
  gGpuTarget = nullptr;
  gGpuBack = nullptr;
  gGpuChain = nullptr;
  GetD3D11SwapChainState().Slots[0].Buffer = nullptr;
  GetD3D11SwapChainState().Slots[0].BufferTarget = nullptr;
  return 0;
}

// Opens a real 320 by 240 window and points the back end's hooks at it, but leaves
// Graphics_D3D11_Device_Setup to the test. Without a display or a suitable OpenGL context the
// tests are skipped, not failed.
class D3D11OnGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body, but gtest still runs TearDown, so TearDown has to
    // cope with a window that was not made.
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    UseUtf8CharCode();
    ZdIgnoreDisplayFocus(true);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"D3D11OnGpuTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    gGpuWindow = CreateWindowExW(0, u"D3D11OnGpuTest", u"d3d11", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(gGpuWindow, nullptr);
    ShowWindow(gGpuWindow, SW_SHOW);
    // Works off the messages from creating and showing the window before the device is set up on
    // it.
    Drain();
    D3D11ApiState = {};
    ResetAdapterInfoTableForTest();
    ResetD3D11ApiHooks();
    GetD3D11ApiHooks().GetWindowDesktopRect = [](RECT* rect) {
      *rect = RECT{0, 0, 320, 240};
      return 0;
    };
    GetD3D11ApiHooks().IsWindowedMode = [] { return 1; };
    ResetD3D11DeviceStateForTest();
    VertexBatch = {};
    SetShaderBlobsForTest(nullptr);
    GetD3D11SetupParts() = {};
    // The window handle and the swap chain functions have to be in place before a test calls the
    // device set-up, which makes its swap chain through them.
    GetGraphicsBackendHost().GetOutputWindowHandle = [] { return gGpuWindow; };
    GetD3D11SetupParts().SwapChain_Add = AddSwapChainForTest;
    GetD3D11SetupParts().SwapChain_ReleaseAll = ReleaseSwapChainForTest;
    GetGraphicsBackendState().ScreenWidth = 320;
    GetGraphicsBackendState().ScreenHeight = 240;
    ZdGpuRegisterD3D11Modules();
  }
  void TearDown() override {
    // The device goes before the window, since the swap chain was made for that window.
    Graphics_D3D11_Terminate();
    ResetD3D11DeviceStateForTest();
    GetD3D11SetupParts() = {};
    // Takes the handler of a freshly built host, so the lambda that returns this test's window
    // does not stay behind.
    GetGraphicsBackendHost().GetOutputWindowHandle = GraphicsBackendHost{}.GetOutputWindowHandle;
    ResetD3D11ApiHooks();
    if (gGpuWindow != nullptr) DestroyWindow(gGpuWindow);
    gGpuWindow = nullptr;
    // A window class can be unregistered once its windows are gone, and the next test registers
    // the same name again.
    UnregisterClassW(u"D3D11OnGpuTest", nullptr);
    Drain();
  }
  // Empties the queue without waiting: PeekMessageW returns false when nothing is left.
  static void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
};

// Writes two triangles, (left-top, right-top, left-bottom) and (right-top, right-bottom,
// left-bottom), both clockwise on a screen whose y runs down. The caller provides room for six
// vertices.
void WriteQuad(Vertex2DNoTexture* v, float left, float top, float right, float bottom, std::uint32_t colour) {
  const float corners[6][2] = {{left, top}, {right, top}, {left, bottom}, {right, top}, {right, bottom}, {left, bottom}};
  for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, colour};
}

// Follows one batch from the appended vertices through flush and present to the window's pixels,
// then checks that termination gives back what was made.
TEST_F(D3D11OnGpu, AFlushedBatchOfTwoQuadsCoversExactlyTheirPixels) {
  ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
  EXPECT_EQ(D3D11ApiState.FeatureLevel, D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(D3D11Limits.VertexColourBgr, 1);
  EXPECT_EQ(D3D11TextureFormatTable[6], DXGI_FORMAT_R8G8B8A8_UNORM) << "16-bit colours fall back";
  ASSERT_EQ(Graphics_D3D11_Device_SetDefaultStates(), 0);
  const FLOAT black[4] = {0, 0, 0, 1};
  D3D11Ctx_ClearRenderTargetView(gGpuTarget, black);

  // Blend index 0, untextured vertices, the untextured shader of blend kind 0.
  VertexBatch.VertexType = 0;
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetPixelShader(D3D11ShaderPacks.Objects.PixelNoTexture[0], 1), 0);
  // Colours are packed 0xAARRGGBB and read as B8G8R8A8 at this level.
  auto* first = static_cast<Vertex2DNoTexture*>(Graphics_D3D11_VertexBatch_Append(6));
  ASSERT_NE(first, nullptr);
  WriteQuad(first, 40, 30, 100, 80, 0xFF00FF00u);
  // The second append joins the first quad in the batch, so the single flush below has to draw
  // both.
  auto* second = static_cast<Vertex2DNoTexture*>(Graphics_D3D11_VertexBatch_Append(6));
  ASSERT_NE(second, nullptr);
  WriteQuad(second, 150, 100, 220, 160, 0xFF00FF00u);
  ASSERT_EQ(Graphics_D3D11_VertexBatch_Flush(-1, 0), 0);
  ASSERT_EQ(DXGISwapChain_Present(gGpuChain, 0), S_OK);
  Drain();

  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gGpuWindow);
  zd_test::SaveShownPng(shown);
  ASSERT_EQ(shown.width, 320);
  ASSERT_EQ(shown.height, 240);
  int green = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Left and top edges are inside, right and bottom edges outside, as the rasterizer's
      // top-left rule has it: x from 40 to 99 makes 60 columns, y from 30 to 79 makes 50 rows.
      const bool inFirst = x >= 40 && x < 100 && y >= 30 && y < 80;
      const bool inSecond = x >= 150 && x < 220 && y >= 100 && y < 160;
      const std::uint32_t expected = inFirst || inSecond ? 0x00FF00u : 0x000000u;
      ASSERT_EQ(shown.At(x, y), expected) << x << "," << y;
      // Counts the expected pixels, which the assertion above has just matched against the window.
      green += expected != 0 ? 1 : 0;
    }
  // 3000 pixels for the first quad and 4200 for the second, 7200 together.
  EXPECT_EQ(green, 60 * 50 + 70 * 60);

  // Terminates inside the test so that the counts can be read afterwards; TearDown calls it once
  // more.
  EXPECT_EQ(Graphics_D3D11_Terminate(), 0);
  EXPECT_EQ(ZdGpuLiveObjects(), 0) << "teardown leaves no live objects";
  for (int kind = 0; kind < D3D11_OBJECT_KIND_COUNT; ++kind) EXPECT_EQ(D3D11LiveObjectCounts[kind], 0) << kind;
}

// Compiles and links GLSL on the device's context, as the device itself would.
GLuint CompileForTest(GLenum kind, const ShaderCodeRecord& code) {
  // Needs the device's context to be current, so the tests run the device set-up first. Returns 0
  // when compiling fails, with the shader already deleted; otherwise the caller deletes it.
  const GLuint shader = glCreateShader(kind);
  const char* text = static_cast<const char*>(code.Code);
  const GLint length = static_cast<GLint>(code.Size);
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Compiles both stages even if the first fails, and deletes whichever succeeded. The program is
// deleted before its shaders, so nothing is attached to them any more when they go.
bool LinksForTest(const ShaderCodeRecord& vertex, const ShaderCodeRecord& pixel) {
  const GLuint vs = CompileForTest(GL_VERTEX_SHADER, vertex);
  const GLuint ps = CompileForTest(GL_FRAGMENT_SHADER, pixel);
  bool ok = vs != 0 && ps != 0;
  if (ok) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ok = linked != 0;
    glDeleteProgram(program);
  }
  if (vs != 0) glDeleteShader(vs);
  if (ps != 0) glDeleteShader(ps);
  return ok;
}

TEST_F(D3D11OnGpu, EveryEntryOfTheShaderSetLinksWithItsPartner) {
  ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
  const ShaderBase2DCodes& c = D3D11ShaderPacks.Base2D;
  // Vertex kinds with the untextured pixel shader (every kind writes the colour).
  for (int kind = 0; kind < kBase2DStandardVertex; ++kind)
    EXPECT_TRUE(LinksForTest(c.StandardVertex[kind], c.PixelNoTexture[0])) << "vertex kind " << kind;
  for (int i = 0; i < kBase2DPixelNoTexture; ++i)
    EXPECT_TRUE(LinksForTest(c.StandardVertex[0], c.PixelNoTexture[i])) << "untextured " << i;
  // The plain textured group with the textured vertex, the blend-graph groups with the blend vertex.
  for (int i = 0; i < kBase2DPixelTexture; ++i)
    EXPECT_TRUE(LinksForTest(c.StandardVertex[i < 56 ? 1 : 2], c.PixelTexture[i])) << "textured " << i;
  // The channel masks are sampled at indices 0 and 3. The masks pair with the simple transfer
  // vertex shader, not with a standard one.
  const ShaderCodeRecord* masks[] = {&c.Mask[0],        &c.ReverseMask[0],        &c.MaskChannel[0],
                                     &c.MaskChannel[3], &c.ReverseMaskChannel[0], &c.ReverseMaskChannel[3]};
  for (const ShaderCodeRecord* mask : masks) EXPECT_TRUE(LinksForTest(c.SimpleTransferVertex[0], *mask));
  EXPECT_TRUE(LinksForTest(c.SimpleTransferVertex[0], c.SimpleTransferPixel[0]));
  EXPECT_TRUE(LinksForTest(c.SimpleTransfer8Vertex[0], c.SimpleTransferPixel[0]));
}

// The model set: every entry compiles, and links with an unlit partner of the other stage
// (every vertex variant writes the same outputs, so any pair links).
TEST_F(D3D11OnGpu, EveryModelShaderCompilesAndLinksWithAPartner) {
  ASSERT_EQ(Graphics_D3D11_Device_Setup(), 0);
  ASSERT_EQ(Graphics_D3D11_ShaderPack_LoadModel(), 1);
  const ShaderModelCodes& c = D3D11ShaderPacks.ModelCodes;
  const auto* records = reinterpret_cast<const ShaderCodeRecord*>(&c);
  // The two partners are compiled once and reused for the whole loop; deleting a program merely
  // detaches them.
  const GLuint vertexPartner = CompileForTest(GL_VERTEX_SHADER, c.UnlitVertex[0][0][0]);
  const GLuint pixelPartner = CompileForTest(GL_FRAGMENT_SHADER, c.UnlitPixel[0][0]);
  ASSERT_NE(vertexPartner, 0u);
  ASSERT_NE(pixelPartner, 0u);
  // Collects the indices of failing entries, so one run names them all instead of stopping at the
  // first.
  std::string failed;
  for (int i = 0; i < kModelCodeCount; ++i) {
    const bool vertex = i < kModelVertexCodeCount;
    const GLuint shader = CompileForTest(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, records[i]);
    bool ok = shader != 0;
    if (ok) {
      const GLuint program = glCreateProgram();
      // The entry takes the place of its own stage and the partner fills the other.
      glAttachShader(program, vertex ? shader : vertexPartner);
      glAttachShader(program, vertex ? pixelPartner : shader);
      glLinkProgram(program);
      GLint linked = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      ok = linked != 0;
      glDeleteProgram(program);
      // Reached just for shaders that compiled; CompileForTest has already deleted the others.
      glDeleteShader(shader);
    }
    if (!ok) failed += " " + std::to_string(i);
  }
  glDeleteShader(vertexPartner);
  glDeleteShader(pixelPartner);
  EXPECT_EQ(failed, "");
  Graphics_D3D11_ShaderPack_CloseModel();
}

}  // namespace
