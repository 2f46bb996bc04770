// The OpenGL device checked through what the X server shows (Xvfb, Mesa's llvmpipe).
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuCore.h"
#include "platform/kernel32/Kernel32Module.h"
#include "platform/user32/User32.h"
#include "tests/platform/gpu/GpuTestWindow.h"
#include "testkit/FullViewportShader.h"
#include "tests/support/WindowPixels.h"

namespace {

using gpu_test::Drain;
using gpu_test::Release;

class GpuDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = gpu_test::NoGpuHere()) GTEST_SKIP() << why;
    window = gpu_test::OpenTestWindow(u"GpuDeviceTest", 320, 240);
    ASSERT_NE(window, nullptr);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    ASSERT_EQ(ZdGpuCreateDevice(nullptr, 0, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2, D3D11_SDK_VERSION,
                                &device, &level, &context),
              S_OK);
    ASSERT_EQ(ZdGpuCreateFactory(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {320, 240, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    ASSERT_EQ(factory->CreateSwapChain(device, &desc, &chain), S_OK);
    BindBackBuffer();
  }
  void TearDown() override {
    Release(target);
    Release(chain);
    Release(factory);
    Release(context);
    Release(device);
    gpu_test::CloseTestWindow(window, u"GpuDeviceTest");
    EXPECT_EQ(ZdGpuLiveObjects(), 0);
  }
  void BindBackBuffer() {
    Release(target);
    ID3D11Texture2D* back = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &target), S_OK);
    back->Release();
    context->OMSetRenderTargets(1, &target, nullptr);
  }
  // The vertex shader that covers the viewport and the pixel shader of `pixel`.
  void MakeFullViewportShaders(const char* pixel, SIZE_T length, ID3D11VertexShader** vs, ID3D11PixelShader** ps) {
    ASSERT_EQ(device->CreateVertexShader(zd_test::kFullViewportVertexShader, zd_test::kFullViewportVertexShaderLength,
                                         nullptr, vs),
              S_OK);
    ASSERT_EQ(device->CreatePixelShader(pixel, length, nullptr, ps), S_OK);
  }
  // Every pixel of the shown window: `inside` within [left, right) x [top, bottom), else
  // `outside`. Reports the first difference.
  void ExpectShown(int width, int height, RECT box, std::uint32_t inside, std::uint32_t outside) {
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
    ASSERT_EQ(shown.width, width);
    ASSERT_EQ(shown.height, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        ASSERT_EQ(shown.At(x, y), in ? inside : outside) << x << "," << y;
      }
    }
  }

  HWND window = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  D3D_FEATURE_LEVEL level = 0;
  IDXGIFactory1* factory = nullptr;
  IDXGISwapChain* chain = nullptr;
  ID3D11RenderTargetView* target = nullptr;
};

TEST_F(GpuDevice, ClearAndTwoTrianglesShowExactlyTheirPixels) {
  EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
  const FLOAT blue[4] = {0, 0, 1, 1};
  context->ClearRenderTargetView(target, blue);

  // (100, 100)-(200, 150) in a 320 x 240 target.
  gpu_test::RedQuad quad;
  ASSERT_NO_FATAL_FAILURE(quad.Create(device, context, RECT{100, 100, 200, 150}, 320, 240));
  quad.Bind(context, 320, 240);
  context->Draw(6, 0);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  ExpectShown(320, 240, RECT{100, 100, 200, 150}, 0xFF0000, 0x0000FF);
  context->ClearState();
}

// Shaders made before a device's first draw (the back end's base set) are compiled at their
// first draw; those made once it draws, at creation. A text that is not GLSL is refused at
// once either way; one that does not compile is made before the first draw but draws nothing
// (the draws around it show as asked), and is refused after it.
TEST_F(GpuDevice, ShadersBeforeTheFirstDrawCompileThereAndLaterOnesAtCreation) {
  ID3D11PixelShader* refused = nullptr;
  static const char notGlsl[] = "void main() {}";
  EXPECT_EQ(device->CreatePixelShader(notGlsl, sizeof notGlsl - 1, nullptr, &refused), E_INVALIDARG);
  EXPECT_EQ(refused, nullptr);
  static const char broken[] =
      "#version 330 core\n"
      "out vec4 colour;\n"
      "void main() { colour = noSuchValue; }\n";
  ID3D11PixelShader* bad = nullptr;
  ASSERT_EQ(device->CreatePixelShader(broken, sizeof broken - 1, nullptr, &bad), S_OK);

  const RECT box{20, 40, 100, 80};
  gpu_test::RedQuad quad;
  ASSERT_NO_FATAL_FAILURE(quad.Create(device, context, box, 320, 240));
  const FLOAT blue[4] = {0, 0, 1, 1};
  for (const bool good : {false, true, false}) {
    context->ClearRenderTargetView(target, blue);
    quad.Bind(context, 320, 240);
    if (!good) context->PSSetShader(bad, nullptr, 0);
    context->Draw(6, 0);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ExpectShown(320, 240, box, good ? 0xFF0000 : 0x0000FF, 0x0000FF);
  }
  context->ClearState();
  Release(bad);
  EXPECT_EQ(device->CreatePixelShader(broken, sizeof broken - 1, nullptr, &refused), E_INVALIDARG);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(device->CreatePixelShader(notGlsl, sizeof notGlsl - 1, nullptr, &refused), E_INVALIDARG);
  ID3D11PixelShader* fine = nullptr;
  ASSERT_EQ(device->CreatePixelShader(gpu_test::RedQuad::kPixelShader, sizeof gpu_test::RedQuad::kPixelShader - 1,
                                      nullptr, &fine),
            S_OK);
  Release(fine);
}

// The context stays on the window after a present and each draw sets only the state that
// changed: frames in a row, with the blend switched on, off and on again and a clear between
// them, each show exactly what their draws asked for.
TEST_F(GpuDevice, FramesInARowShowEachDrawsOwnBlendState) {
  const RECT box{40, 30, 120, 90};
  gpu_test::RedQuad quad;
  ASSERT_NO_FATAL_FAILURE(quad.Create(device, context, box, 320, 240));
  // Additive: the red of the shader over the cleared blue gives magenta.
  D3D11_BLEND_DESC blendDesc{};
  blendDesc.RenderTarget[0] = {TRUE, 2, 2, 1, 2, 2, 1, 0xF};
  ID3D11BlendState* additive = nullptr;
  ASSERT_EQ(device->CreateBlendState(&blendDesc, &additive), S_OK);
  quad.Bind(context, 320, 240);
  const FLOAT blue[4] = {0, 0, 1, 1};
  const struct {
    bool blend;
    std::uint32_t inside;
  } frames[] = {{true, 0xFF00FF}, {false, 0xFF0000}, {true, 0xFF00FF}, {true, 0xFF00FF}};
  for (const auto& frame : frames) {
    context->ClearRenderTargetView(target, blue);
    context->OMSetBlendState(frame.blend ? additive : nullptr, nullptr, 0xFFFFFFFF);
    context->Draw(6, 0);
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    ExpectShown(320, 240, box, frame.inside, 0x0000FF);
  }
  context->ClearState();
  Release(additive);
}

// A blend of one times the shader's colour plus (or minus) zero times the target's, for colour
// and alpha alike, writes the shader's colour as it stands: it is drawn with GL blending off (a
// software GL reads every target pixel back for a blend). Any other blend stays a blend.
TEST_F(GpuDevice, BlendThatKeepsTheShadersColourDrawsWithoutGlBlending) {
  const RECT box{40, 30, 120, 90};
  gpu_test::RedQuad quad;
  ASSERT_NO_FATAL_FAILURE(quad.Create(device, context, box, 320, 240));
  quad.Bind(context, 320, 240);
  // Direct3D 11 numbering: factors ZERO 1, ONE 2; operations ADD 1, SUBTRACT 2, REV_SUBTRACT 3.
  const struct {
    D3D11_RENDER_TARGET_BLEND_DESC blend;
    bool glBlending;
    std::uint32_t inside;  // the red quad over the cleared blue
  } cases[] = {
      {{TRUE, 2, 1, 1, 2, 1, 1, 0xF}, false, 0xFF0000},
      {{TRUE, 2, 1, 2, 2, 1, 2, 0xF}, false, 0xFF0000},
      {{TRUE, 2, 1, 1, 2, 2, 1, 0xF}, true, 0xFF0000},  // the alpha adds the target's
      {{TRUE, 2, 2, 1, 2, 1, 1, 0xF}, true, 0xFF00FF},  // additive colour: magenta
      {{TRUE, 2, 1, 3, 2, 1, 3, 0xF}, true, 0x000000},  // zero minus red: black
  };
  const FLOAT blue[4] = {0, 0, 1, 1};
  for (const auto& c : cases) {
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0] = c.blend;
    ID3D11BlendState* state = nullptr;
    ASSERT_EQ(device->CreateBlendState(&desc, &state), S_OK);
    context->ClearRenderTargetView(target, blue);
    context->OMSetBlendState(state, nullptr, 0xFFFFFFFF);
    context->Draw(6, 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.glBlending) << c.blend.DestBlend << " " << c.blend.BlendOp;
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    ExpectShown(320, 240, box, c.inside, 0x0000FF);
    Release(state);
  }
  context->ClearState();
}

// A constant buffer's whole update with the bytes it already holds may be left out, but never
// after something else wrote the buffer: frames of a quad coloured by the buffer, written by
// whole updates (some repeating the last), a mapped write and a copy from another buffer in
// turn, each show the colour written last.
TEST_F(GpuDevice, ConstantBufferShowsWhatWasWrittenLastWhateverWroteIt) {
  static const char tinted[] =
      "#version 330 core\n"
      "layout(std140) uniform PSConstants0 { vec4 tint; };\n"
      "out vec4 colour;\n"
      "void main() { colour = tint; }\n";
  const RECT box{40, 30, 120, 90};
  gpu_test::RedQuad quad;
  ASSERT_NO_FATAL_FAILURE(quad.Create(device, context, box, 320, 240));
  ID3D11PixelShader* shader = nullptr;
  ASSERT_EQ(device->CreatePixelShader(tinted, sizeof tinted - 1, nullptr, &shader), S_OK);
  D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ID3D11Buffer* constants = nullptr;
  ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &constants), S_OK);
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ID3D11Buffer* mappable = nullptr;
  ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &mappable), S_OK);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, white[4] = {1, 1, 1, 1};
  ID3D11Buffer* source = nullptr;
  const D3D11_SUBRESOURCE_DATA whiteData{white, 0, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.CPUAccessFlags = 0;
  ASSERT_EQ(device->CreateBuffer(&desc, &whiteData, &source), S_OK);

  enum class Write { Update, Map, Copy };
  const struct {
    Write how;
    ID3D11Buffer* buffer;
    const float* rgba;
    std::uint32_t shown;
  } frames[] = {
      {Write::Update, constants, red, 0xFF0000},   {Write::Update, constants, red, 0xFF0000},
      {Write::Update, constants, green, 0x00FF00}, {Write::Copy, constants, nullptr, 0xFFFFFF},
      {Write::Update, constants, green, 0x00FF00}, {Write::Update, mappable, red, 0xFF0000},
      {Write::Map, mappable, green, 0x00FF00},     {Write::Update, mappable, red, 0xFF0000},
  };
  const FLOAT blue[4] = {0, 0, 1, 1};
  for (const auto& frame : frames) {
    switch (frame.how) {
      case Write::Update:
        context->UpdateSubresource(frame.buffer, 0, nullptr, frame.rgba, 0, 0);
        break;
      case Write::Map: {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(frame.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        std::memcpy(mapped.pData, frame.rgba, 16);
        context->Unmap(frame.buffer, 0);
        break;
      }
      case Write::Copy:
        context->CopyResource(frame.buffer, source);
        break;
    }
    context->ClearRenderTargetView(target, blue);
    quad.Bind(context, 320, 240);
    context->PSSetShader(shader, nullptr, 0);
    context->PSSetConstantBuffers(0, 1, &frame.buffer);
    context->Draw(6, 0);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectShown(320, 240, box, frame.shown, 0x0000FF)) << &frame - frames;
  }
  context->ClearState();
  Release(source);
  Release(mappable);
  Release(constants);
  Release(shader);
}

// Depth clears between frames: a clear to the value the buffer already holds may be left out,
// but never after a draw that wrote depth, nor when the value asked differs. The quad lies at
// depth 0.5 and passes the default LESS test only over a buffer cleared to 1.
TEST_F(GpuDevice, DepthClearsTakeEffectAfterEveryDepthWrite) {
  const RECT box{60, 40, 140, 100};
  gpu_test::RedQuad quad;
  ASSERT_NO_FATAL_FAILURE(quad.Create(device, context, box, 320, 240));
  D3D11_TEXTURE2D_DESC depthDesc{320, 240, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_DEPTH_STENCIL, 0, 0};
  ID3D11Texture2D* depth = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&depthDesc, nullptr, &depth), S_OK);
  ID3D11DepthStencilView* depthView = nullptr;
  ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &depthView), S_OK);
  D3D11_DEPTH_STENCIL_DESC readOnlyDesc{};
  readOnlyDesc.DepthEnable = TRUE;
  readOnlyDesc.DepthWriteMask = 0;  // no depth writes
  readOnlyDesc.DepthFunc = 2;  // less
  ID3D11DepthStencilState* readOnly = nullptr;
  ASSERT_EQ(device->CreateDepthStencilState(&readOnlyDesc, &readOnly), S_OK);

  quad.Bind(context, 320, 240);
  context->OMSetRenderTargets(1, &target, depthView);

  const FLOAT blue[4] = {0, 0, 1, 1};
  D3D11_DEPTH_STENCIL_DESC offDesc{};  // neither tested nor written
  offDesc.DepthFunc = 2;
  ID3D11DepthStencilState* off = nullptr;
  ASSERT_EQ(device->CreateDepthStencilState(&offDesc, &off), S_OK);
  enum State { kDefault, kReadOnly, kOff };
  const struct {
    FLOAT clearTo;
    State state;
    std::uint32_t inside;
  } frames[] = {
      {1.0f, kDefault, 0xFF0000},   // the first clear
      {1.0f, kDefault, 0xFF0000},   // the same value after a draw that wrote 0.5 over the box
      {1.0f, kReadOnly, 0xFF0000},  // and again: the draw before wrote too
      {1.0f, kDefault, 0xFF0000},   // nothing written since the last clear
      {0.0f, kDefault, 0x0000FF},   // another value: the quad fails the test
      {0.0f, kOff, 0xFF0000},       // without the depth test the buffer is not in the way
      {0.0f, kDefault, 0x0000FF},   // and is tested again by the next draw that asks
      {1.0f, kDefault, 0xFF0000},
  };
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.clearTo);
    SCOPED_TRACE(frame.state);
    context->ClearRenderTargetView(target, blue);
    context->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, frame.clearTo, 0);
    context->OMSetDepthStencilState(frame.state == kReadOnly ? readOnly : frame.state == kOff ? off : nullptr, 0);
    context->Draw(6, 0);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ExpectShown(320, 240, box, frame.inside, 0x0000FF);
  }
  context->ClearState();
  Release(off);
  Release(readOnly);
  Release(depthView);
  Release(depth);
}

TEST_F(GpuDevice, ResizedWindowIsFilledAfterResizeBuffers) {
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER));
  Drain();
  Release(target);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  ASSERT_EQ(chain->ResizeBuffers(2, 400, 300, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
  BindBackBuffer();
  const FLOAT green[4] = {0, 1, 0, 1};
  context->ClearRenderTargetView(target, green);
  ASSERT_EQ(chain->Present(1, 0), S_OK);
  ExpectShown(400, 300, RECT{0, 0, 0, 0}, 0, 0x00FF00);
}

TEST_F(GpuDevice, GdiFillOnTheTakenWindowPaintsItsRectangle) {
  const FLOAT black[4] = {0, 0, 0, 1};
  context->ClearRenderTargetView(target, black);
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  HBRUSH brush = CreateSolidBrush(0x0000FF);  // red, as 0x00BBGGRR
  const RECT box{10, 20, 60, 50};
  EXPECT_EQ(FillRect(dc, &box, brush), 1);
  ExpectShown(320, 240, box, 0xFF0000, 0x000000);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

// A whole copy of a back screen into the swap chain's buffer (what each present does) leaves
// the buffer holding the screen as it was at the copy, whatever happens to the screen next: a
// whole clear, a draw over part of it, its release, or nothing; the window shows that picture
// at every present, a GDI fill paints over it, and a read of the buffer gives it back. The
// screen itself shows what was done to it.
TEST_F(GpuDevice, SwapChainBufferKeepsTheCopiedScreenWhateverTheScreenDoesNext) {
  const RECT box{40, 30, 120, 90}, later{200, 100, 260, 180}, fill{0, 200, 50, 240};
  gpu_test::RedQuad quad, laterQuad;
  ASSERT_NO_FATAL_FAILURE(quad.Create(device, context, box, 320, 240));
  ASSERT_NO_FATAL_FAILURE(laterQuad.Create(device, context, later, 320, 240));
  ID3D11Texture2D* back = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
  const auto pixelsOf = [&](ID3D11Texture2D* texture) {
    std::vector<std::uint32_t> pixels(320 * 240);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    if (mapped.pData != nullptr) std::memcpy(pixels.data(), mapped.pData, pixels.size() * 4);
    context->Unmap(texture, 0);
    return pixels;
  };
  // R, G, B, A bytes read as one little-endian word.
  const auto expectPixels = [](const std::vector<std::uint32_t>& pixels, RECT in, std::uint32_t inside,
                               std::uint32_t outside, const char* what) {
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool at = x >= in.left && x < in.right && y >= in.top && y < in.bottom;
        ASSERT_EQ(pixels[y * 320 + x], at ? inside : outside) << what << " " << x << "," << y;
      }
  };
  constexpr std::uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00;
  enum class Next { Nothing, WholeClear, PartDraw, Release };
  for (const Next next : {Next::Nothing, Next::WholeClear, Next::PartDraw, Next::Release}) {
    SCOPED_TRACE(static_cast<int>(next));
    D3D11_TEXTURE2D_DESC desc{320, 240, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* screen = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &screen), S_OK);
    ID3D11RenderTargetView* screenTarget = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(screen, nullptr, &screenTarget), S_OK);
    // Two frames: the second copy replaces the first while neither is made yet.
    for (int frame = 0; frame < 2; ++frame) {
      const FLOAT blue[4] = {0, 0, 1, 1};
      context->ClearRenderTargetView(screenTarget, blue);
      context->OMSetRenderTargets(1, &screenTarget, nullptr);
      quad.Bind(context, 320, 240);
      context->Draw(6, 0);
      context->CopyResource(back, screen);
      ASSERT_EQ(chain->Present(0, 0), S_OK);
      ASSERT_NO_FATAL_FAILURE(ExpectShown(320, 240, box, 0xFF0000, 0x0000FF));
    }
    const FLOAT green[4] = {0, 1, 0, 1};
    switch (next) {
      case Next::Nothing:
        break;
      case Next::WholeClear:
        context->ClearRenderTargetView(screenTarget, green);
        ASSERT_NO_FATAL_FAILURE(expectPixels(pixelsOf(screen), box, kGreen, kGreen, "cleared screen"));
        break;
      case Next::PartDraw:
        laterQuad.Bind(context, 320, 240);
        context->Draw(6, 0);
      {
        const std::vector<std::uint32_t> drawn = pixelsOf(screen);
        EXPECT_EQ(drawn[50 * 320 + 60], kRed);
        EXPECT_EQ(drawn[150 * 320 + 230], kRed);
        EXPECT_EQ(drawn[10 * 320 + 10], kBlue);
        break;
      }
      case Next::Release:
        break;
    }
    context->OMSetRenderTargets(1, &target, nullptr);
    Release(screenTarget);
    Release(screen);
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_NO_FATAL_FAILURE(ExpectShown(320, 240, box, 0xFF0000, 0x0000FF));
    ASSERT_NO_FATAL_FAILURE(expectPixels(pixelsOf(back), box, kRed, kBlue, "buffer"));
    HDC dc = GetDC(window);
    HBRUSH brush = CreateSolidBrush(0x00FF00);
    EXPECT_EQ(FillRect(dc, &fill, brush), 1);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
    ASSERT_EQ(shown.width, 320);
    EXPECT_EQ(shown.At(10, 220), 0x00FF00u);
    EXPECT_EQ(shown.At(60, 50), 0xFF0000u);
    EXPECT_EQ(shown.At(230, 150), 0x0000FFu);
  }
  context->ClearState();
  back->Release();
}

// Both byte orders of the eight-bit colour formats (the GL keeps both in one order of its own)
// give back the bytes they were given.
TEST_F(GpuDevice, TexturesKeepRowZeroOnTopThroughUploadAndReadBack) {
  for (const DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM}) {
    SCOPED_TRACE(format);
    D3D11_TEXTURE2D_DESC desc{2, 2, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    const std::uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    context->UpdateSubresource(texture, 0, nullptr, rows, 8, 16);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(std::memcmp(mapped.pData, rows, 16), 0);
    context->Unmap(texture, 0);
    Release(texture);
  }
}

// A texture written whole between draws (a movie's plane, frame after frame) while nothing
// presents: each draw shows the texels written before it, never later ones, whether the write
// was whole or a box into the last whole write. Six draws of a 2 x 1 R8 texture into columns
// of the window, red from texel 0 and green from texel 1; the texture reads back the last
// write.
TEST_F(GpuDevice, TextureWrittenBetweenDrawsGivesEachDrawItsOwnTexels) {
  D3D11_TEXTURE2D_DESC desc{2, 1, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  static const char pixel[] =
      "#version 330 core\n"
      "uniform sampler2D Texture0;\n"
      "out vec4 colour;\n"
      "void main() {\n"
      "  colour = vec4(texelFetch(Texture0, ivec2(0, 0), 0).r, texelFetch(Texture0, ivec2(1, 0), 0).r, 0.0, 1.0);\n"
      "}\n";
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  MakeFullViewportShaders(pixel, sizeof pixel - 1, &vs, &ps);
  if (HasFatalFailure()) return;
  const FLOAT blue[4] = {0, 0, 1, 1};
  context->ClearRenderTargetView(target, blue);

  // {texel 0, texel 1} written (a box write changes texel 1 only), and what the draw after it
  // shows: the texels after the write.
  const struct {
    bool box;
    std::uint8_t texels[2];
    std::uint8_t shown[2];
  } writes[] = {
      {false, {10, 20}, {10, 20}},  {false, {30, 40}, {30, 40}},   {true, {0, 50}, {30, 50}},
      {false, {60, 70}, {60, 70}},  {false, {80, 90}, {80, 90}},   {true, {0, 95}, {80, 95}},
      {false, {100, 110}, {100, 110}},
  };
  constexpr int kColumn = 40;
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    if (writes[i].box) {
      const D3D11_BOX box{1, 0, 0, 2, 1, 1};
      context->UpdateSubresource(texture, 0, &box, &writes[i].texels[1], 1, 1);
    } else {
      context->UpdateSubresource(texture, 0, nullptr, writes[i].texels, 2, 2);
    }
    context->OMSetRenderTargets(1, &target, nullptr);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->PSSetShaderResources(0, 1, &view);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const D3D11_VIEWPORT viewport{static_cast<FLOAT>(i * kColumn), 0, kColumn, 240, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->Draw(6, 0);
  }
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, 320);
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    const std::uint32_t want = std::uint32_t{writes[i].shown[0]} << 16 | std::uint32_t{writes[i].shown[1]} << 8;
    EXPECT_EQ(shown.At(static_cast<int>(i) * kColumn + kColumn / 2, 120), want) << i;
  }
  EXPECT_EQ(shown.At(300, 120), 0x0000FFu);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  const std::uint8_t last[2] = {100, 110};
  EXPECT_EQ(std::memcmp(mapped.pData, last, 2), 0);
  context->Unmap(texture, 0);
  context->ClearState();
  Release(view);
  Release(texture);
  Release(vs);
  Release(ps);
}

// A texture written whole between draws (a movie's planes) takes other storage for the write,
// keeping up to two former ones for reuse; those kept storages stay within 16 MiB, so both
// planes of a movie near the picture budget (the chroma one 30 MiB at 7984 x 7984) are written in
// place instead of held twice or three times. Each draw still shows the texels of the write
// before it.
TEST_F(GpuDevice, WholeWritesBetweenDrawsKeepFormerStoragesWithin16MiB) {
  static const char pixel[] =
      "#version 330 core\n"
      "uniform sampler2D Texture0;\n"
      "out vec4 colour;\n"
      "void main() {\n"
      "  ivec2 last = textureSize(Texture0, 0) - ivec2(1, 1);\n"
      "  colour = vec4(texelFetch(Texture0, ivec2(0, 0), 0).r, texelFetch(Texture0, last, 0).r, 0.0, 1.0);\n"
      "}\n";
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  MakeFullViewportShaders(pixel, sizeof pixel - 1, &vs, &ps);
  if (HasFatalFailure()) return;
  // R8 textures: 4 bytes, 8 MiB (two of them fit), 16 MiB (one), 32 MiB and 64 MiB (none).
  const struct {
    UINT width, height;
    std::size_t kept;
  } cases[] = {{2, 2, 2}, {4096, 2048, 2}, {4096, 4096, 1}, {8192, 4096, 0}, {8192, 8192, 0}};
  constexpr int kWrites = 4, kColumn = 40;
  for (const auto& c : cases) {
    D3D11_TEXTURE2D_DESC desc{c.width, c.height, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    std::vector<std::uint8_t> texels(std::size_t{c.width} * c.height);
    for (int i = 0; i < kWrites; ++i) {
      texels.front() = static_cast<std::uint8_t>(20 + i * 40);
      texels.back() = static_cast<std::uint8_t>(200 - i * 40);
      context->UpdateSubresource(texture, 0, nullptr, texels.data(), c.width, 0);
      context->OMSetRenderTargets(1, &target, nullptr);
      context->VSSetShader(vs, nullptr, 0);
      context->PSSetShader(ps, nullptr, 0);
      context->PSSetShaderResources(0, 1, &view);
      context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
      const D3D11_VIEWPORT viewport{static_cast<FLOAT>(i * kColumn), 0, kColumn, 240, 0, 1};
      context->RSSetViewports(1, &viewport);
      context->Draw(6, 0);
    }
    EXPECT_EQ(dynamic_cast<zd_gpu::Texture2D*>(texture)->formerStorage.size(), c.kept) << c.width << "x" << c.height;
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
    ASSERT_EQ(shown.width, 320);
    for (int i = 0; i < kWrites; ++i) {
      const std::uint32_t want = std::uint32_t(20 + i * 40) << 16 | std::uint32_t(200 - i * 40) << 8;
      EXPECT_EQ(shown.At(i * kColumn + kColumn / 2, 120), want) << c.width << "x" << c.height << " draw " << i;
    }
    context->PSSetShaderResources(0, 1, std::array<ID3D11ShaderResourceView*, 1>{}.data());
    Release(view);
    Release(texture);
  }
  context->ClearState();
  Release(vs);
  Release(ps);
}

// A volume made with its texels and changed by a box upload: each of its 16 texels is drawn in
// a column of 20 pixels by a pixel shader that fetches it; what the window shows is the texel.
TEST_F(GpuDevice, VolumeTexelsReachThePixelShaderByTheirPosition) {
  D3D11_TEXTURE3D_DESC desc{4, 2, 2, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // Texel (x, y, z) is 0xFFRRGGBB with red 40x + 10, green 100y + 20, blue 120z + 30; rows
  // padded to 20 bytes.
  const auto texel = [](int x, int y, int z) {
    return 0xFF000000u | static_cast<std::uint32_t>(40 * x + 10) << 16 | static_cast<std::uint32_t>(100 * y + 20) << 8 |
           static_cast<std::uint32_t>(120 * z + 30);
  };
  std::vector<std::uint8_t> bytes(20 * 2 * 2, 0xEE);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const std::uint32_t t = texel(x, y, z);
        std::memcpy(&bytes[static_cast<std::size_t>(z * 40 + y * 20 + x * 4)], &t, 4);
      }
  const D3D11_SUBRESOURCE_DATA initial{bytes.data(), 20, 40};
  ID3D11Texture3D* volume = nullptr;
  ASSERT_EQ(device->CreateTexture3D(&desc, &initial, &volume), S_OK);
  // One texel changed afterwards: (2, 1, 1).
  const std::uint32_t changed = 0xFF123456u;
  const D3D11_BOX box{2, 1, 1, 3, 2, 2};
  context->UpdateSubresource(volume, 0, &box, &changed, 4, 4);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(device->CreateShaderResourceView(volume, nullptr, &view), S_OK);

  static const char pixel[] =
      "#version 330 core\n"
      "uniform sampler3D Texture0;\n"
      "out vec4 colour;\n"
      "void main() {\n"
      "  int i = int(gl_FragCoord.x) / 20;\n"
      "  colour = texelFetch(Texture0, ivec3(i % 4, (i / 4) % 2, i / 8), 0);\n"
      "}\n";
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  MakeFullViewportShaders(pixel, sizeof pixel - 1, &vs, &ps);
  if (HasFatalFailure()) return;
  context->VSSetShader(vs, nullptr, 0);
  context->PSSetShader(ps, nullptr, 0);
  context->PSSetShaderResources(0, 1, &view);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const D3D11_VIEWPORT viewport{0, 0, 320, 240, 0, 1};
  context->RSSetViewports(1, &viewport);
  context->Draw(6, 0);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, 320);
  for (int i = 0; i < 16; ++i) {
    const int x = i % 4, y = (i / 4) % 2, z = i / 8;
    const std::uint32_t want = (x == 2 && y == 1 && z == 1 ? changed : texel(x, y, z)) & 0xFFFFFF;
    EXPECT_EQ(shown.At(i * 20 + 10, 120), want) << x << "," << y << "," << z;
  }
  context->ClearState();
  Release(view);
  Release(volume);
  Release(vs);
  Release(ps);

  // What a volume here cannot be: more than one level, another format, a render target.
  D3D11_TEXTURE3D_DESC refused[3] = {desc, desc, desc};
  refused[0].MipLevels = 2;
  refused[1].Format = DXGI_FORMAT_R16_UNORM;
  refused[2].BindFlags |= D3D11_BIND_RENDER_TARGET;
  for (const D3D11_TEXTURE3D_DESC& d : refused) {
    ID3D11Texture3D* none = nullptr;
    EXPECT_EQ(device->CreateTexture3D(&d, nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
  }
}

TEST_F(GpuDevice, CallsFromAnotherThreadFail) {
  ZdGpuSetThreadBreachAssert(false);
  HRESULT create = S_OK, map = S_OK;
  std::thread([&] {
    D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    create = device->CreateBuffer(&desc, nullptr, &buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    map = context->Map(nullptr, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  }).join();
  ZdGpuSetThreadBreachAssert(true);
  EXPECT_EQ(create, DXGI_ERROR_ACCESS_DENIED);
  EXPECT_EQ(map, DXGI_ERROR_ACCESS_DENIED);
}

}  // namespace

namespace {

// Without OpenGL (SDL's dummy driver) d3d11.dll refuses to load, so the switch falls back.
TEST(GpuWithoutOpenGL, D3D11ModuleRefusesToLoad) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "video already started in this process; run alone";
  const char* before = SDL_getenv("SDL_VIDEODRIVER");
  const std::string saved = before != nullptr ? before : "";
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  ZdGpuRegisterD3D11Modules();
  SetLastError(0);
  EXPECT_FALSE(ZdGpuAvailable());
  EXPECT_EQ(LoadLibraryW(u"d3d11.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE dxgi = LoadLibraryW(u"dxgi.dll");
  EXPECT_NE(dxgi, nullptr);
  if (dxgi != nullptr) FreeLibrary(dxgi);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (saved.empty()) {
    SDL_setenv("SDL_VIDEODRIVER", "", 1);
  } else {
    SDL_setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  }
}

}  // namespace
