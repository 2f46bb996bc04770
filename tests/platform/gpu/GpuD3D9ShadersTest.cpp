// The Direct3D 9 device's programmable side and its fixed-function stages on the OpenGL core:
// our shader blobs (and nothing else) become shaders, their constants and the device's alpha
// test reach the pixels, vertex declarations feed a vertex shader, and stage set-ups with a
// temporary register, clamping and the texture factor compute as Direct3D 9 describes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/gpu/GpuD3D9.h"
#include "platform/user32/User32.h"
#include "tests/platform/gpu/GpuD3D9DeviceFixture.h"
#include "tests/support/WindowPixels.h"

namespace {

using gpu_d3d9_test::Release;

std::vector<DWORD> Blob(bool vertex, const std::string& text) {
  std::vector<DWORD> blob = {vertex ? 0xFFFE0300u : 0xFFFF0300u, 0x534C475Au};
  std::string padded = text + std::string(4 - text.size() % 4, '\0');
  const std::size_t at = blob.size();
  blob.resize(at + padded.size() / 4);
  std::memcpy(blob.data() + at, padded.data(), padded.size());
  return blob;
}

const char kConstantPixel[] = R"(#version 330 core
layout(std140) uniform PSConstants0 {
  vec4 c[224];
} constants;
out vec4 zdTarget;
void main() { zdTarget = constants.c[3]; }
)";

const char kPixelVertex[] = R"(#version 330 core
uniform vec2 zdViewportSize;
in vec4 POSITION0;
in vec4 COLOR0;
out vec4 colour;
void main() {
  gl_Position = vec4(POSITION0.x / zdViewportSize.x * 2.0 - 1.0, 1.0 - POSITION0.y / zdViewportSize.y * 2.0, 0.0, 1.0);
  colour = COLOR0;
}
)";

const char kColourPixel[] = R"(#version 330 core
in vec4 colour;
out vec4 zdTarget;
void main() { zdTarget = colour; }
)";

using gpu_d3d9_test::ColourVertex;

class GpuD3D9Shaders : public gpu_d3d9_test::DeviceOnWindow {
 protected:
  void Quad(DWORD colour, float l = 10, float t = 6, float r = 20, float b = 16) {
    const ColourVertex quad[4] = {{l, t, 0, 1, colour}, {r, t, 0, 1, colour}, {l, b, 0, 1, colour}, {r, b, 0, 1, colour}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), S_OK);
  }
};

TEST_F(GpuD3D9Shaders, OnlyOurBlobsBecomeShaders) {
  IDirect3DPixelShader9* pixel = nullptr;
  IDirect3DVertexShader9* vertex = nullptr;
  const std::vector<DWORD> good = Blob(false, kConstantPixel);
  EXPECT_EQ(device->CreatePixelShader(good.data(), &pixel), S_OK);
  ASSERT_NE(pixel, nullptr);
  EXPECT_NE(zd_gpu::D3D9ShaderName(pixel), 0u);
  Release(pixel);
  // Direct3D bytecode, a vertex blob as a pixel shader, an empty text.
  const DWORD bytecode[] = {0xFFFF0300u, 0xFFFE0010u, 0x42415443u, 0, 0x0000FFFFu};
  EXPECT_EQ(device->CreatePixelShader(bytecode, &pixel), D3DERR_INVALIDCALL);
  EXPECT_EQ(pixel, nullptr);
  EXPECT_EQ(device->CreateVertexShader(good.data(), &vertex), D3DERR_INVALIDCALL);
  const std::vector<DWORD> empty = Blob(false, "");
  EXPECT_EQ(device->CreatePixelShader(empty.data(), &pixel), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreatePixelShader(nullptr, &pixel), D3DERR_INVALIDCALL);
  // Text that is not GLSL never compiles, and its draw fails.
  const std::vector<DWORD> broken = Blob(false, "#version 330 core\nthis is not a shader\n");
  ASSERT_EQ(device->CreatePixelShader(broken.data(), &pixel), S_OK);
  EXPECT_EQ(zd_gpu::D3D9ShaderName(pixel), 0u);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  const ColourVertex triangle[3] = {{0, 0, 0, 1, 0}, {4, 0, 0, 1, 0}, {0, 4, 0, 1, 0}};
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColourVertex)), D3DERR_INVALIDCALL);
  device->SetPixelShader(nullptr);
  Release(pixel);
}

TEST_F(GpuD3D9Shaders, PixelConstantsAndTheDevicesAlphaTestReachThePixels) {
  IDirect3DPixelShader9* pixel = nullptr;
  const std::vector<DWORD> blob = Blob(false, kConstantPixel);
  ASSERT_EQ(device->CreatePixelShader(blob.data(), &pixel), S_OK);
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  ASSERT_EQ(device->SetPixelShaderConstantF(3, colour, 1), S_OK);
  Quad(0xFFFFFFFF);
  std::vector<std::uint32_t> pixels = Read();
  EXPECT_EQ(pixels[10 * 64 + 12], 0xFF8000u);
  EXPECT_EQ(pixels[2 * 64 + 2], 0u);
  // Alpha 0.25 is 64 at 8 bits: GREATER 64 fails, GREATEREQUAL 64 passes.
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(15), TRUE);
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(24), 64);
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(25), 5);
  Quad(0xFFFFFFFF);
  pixels = Read();
  EXPECT_EQ(pixels[10 * 64 + 12], 0u);
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(25), 7);
  Quad(0xFFFFFFFF);
  pixels = Read();
  EXPECT_EQ(pixels[10 * 64 + 12], 0xFF8000u);
  device->SetPixelShader(nullptr);
  Release(pixel);
}

TEST_F(GpuD3D9Shaders, DeclarationsFeedAVertexShaderOnTheSamePixelsAsTheFvfPath) {
  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  const std::vector<DWORD> vs = Blob(true, kPixelVertex), ps = Blob(false, kColourPixel);
  ASSERT_EQ(device->CreateVertexShader(vs.data(), &vertex), S_OK);
  ASSERT_EQ(device->CreatePixelShader(ps.data(), &pixel), S_OK);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 4, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
  const D3DVERTEXELEMENT9 unknownType[] = {{0, 0, 16, 0, 0, 0}, {0xFF, 0, 17, 0, 0, 0}};
  IDirect3DVertexDeclaration9* refused = nullptr;
  EXPECT_EQ(device->CreateVertexDeclaration(unknownType, &refused), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  ASSERT_EQ(device->SetVertexShader(vertex), S_OK);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  ASSERT_EQ(device->SetVertexDeclaration(declaration), S_OK);
  Quad(0xFF20C040, 10, 6, 20, 16);
  const std::vector<std::uint32_t> pixels = Read();
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool in = x >= 10 && x < 20 && y >= 6 && y < 16;
      ASSERT_EQ(pixels[static_cast<std::size_t>(y) * 64 + x], in ? 0x20C040u : 0u) << x << "," << y;
    }
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  Release(declaration);
  Release(pixel);
  Release(vertex);
}

// Stage 0 puts the texture factor in the temporary register; stage 1 adds it to the current
// value (still the diffuse colour) and stage 2 scales by four: every stage clamps.
TEST_F(GpuD3D9Shaders, StagesUseTheTemporaryRegisterAndClampEachResult) {
  ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  const auto stage = [&](DWORD s, DWORD type, DWORD value) {
    ASSERT_EQ(device->SetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value), S_OK);
  };
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(60), 0xFF102030);  // TEXTUREFACTOR
  stage(0, 1, 2);   // COLOROP SELECTARG1
  stage(0, 2, 3);   // COLORARG1 TFACTOR
  stage(0, 4, 2);   // ALPHAOP SELECTARG1
  stage(0, 5, 3);
  stage(0, 28, 5);  // RESULTARG TEMP
  stage(1, 1, 7);   // ADD(CURRENT, TEMP)
  stage(1, 2, 1);
  stage(1, 3, 5);
  stage(1, 4, 2);
  stage(1, 5, 1);
  Quad(0xFF405060);
  std::vector<std::uint32_t> pixels = Read();
  EXPECT_EQ(pixels[10 * 64 + 12], 0x507090u);
  stage(2, 1, 6);   // MODULATE4X(CURRENT, DIFFUSE)
  stage(2, 2, 1);
  stage(2, 3, 0);
  stage(2, 4, 2);
  stage(2, 5, 1);
  Quad(0xFF405090);
  pixels = Read();
  // (0x50, 0x70, 0xC0) x (0x40, 0x50, 0x90) x 4 / 255: 80.3, 140.6 and 433.7, clamped to 255.
  EXPECT_EQ(pixels[10 * 64 + 12], 0x508DFFu);
  for (DWORD s = 0; s < 3; ++s) stage(s, 28, 1);
  stage(1, 1, 1);
  stage(2, 1, 1);
}

// Flat-shaded triangles through the generated stages (diffuse plus specular) take both colours
// of their first vertex (in a fan, of the vertex after the centre), whatever their other
// corners hold, in lists, strips and fans of one or several colours.
TEST_F(GpuD3D9Shaders, FlatShadedStagesTakeBothColoursOfEachTrianglesFirstVertex) {
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
  };
  // Sums that stay below 255 in every channel.
  const std::vector<gpu_d3d9_test::TwoTriangles<Vertex>> cases = {
      {"list",
       D3DPT_TRIANGLELIST,
       {{0, 0, 0, 1, 0xFF402000, 0x00001040},
        {40, 0, 0, 1, 0xFF000080, 0x00800000},
        {0, 40, 0, 1, 0xFF808080, 0x00404040},
        {40, 0, 0, 1, 0xFF102030, 0x00300010},
        {40, 40, 0, 1, 0xFF0000FF, 0x00000000},
        {0, 40, 0, 1, 0xFFFF0000, 0x00000000}},
       {5, 5, 0x403040u},
       {35, 35, 0x402040u}},
      {"strip of one colour pair",
       D3DPT_TRIANGLESTRIP,
       {{0, 0, 0, 1, 0xFF204060, 0x00010203},
        {40, 0, 0, 1, 0xFF204060, 0x00010203},
        {0, 40, 0, 1, 0xFF204060, 0x00010203},
        {40, 40, 0, 1, 0xFF204060, 0x00010203}},
       {5, 5, 0x214263u},
       {35, 35, 0x214263u}},
      {"strip",
       D3DPT_TRIANGLESTRIP,
       {{0, 0, 0, 1, 0xFF402000, 0x00001040},
        {40, 0, 0, 1, 0xFF000080, 0x00800000},
        {0, 40, 0, 1, 0xFF808080, 0x00404040},
        {40, 40, 0, 1, 0xFF0000FF, 0x00000000}},
       {5, 5, 0x403040u},
       {35, 35, 0x800080u}},
      {"fan",
       D3DPT_TRIANGLEFAN,
       {{0, 0, 0, 1, 0xFF402000, 0x00001040},
        {40, 0, 0, 1, 0xFF000080, 0x00800000},
        {40, 40, 0, 1, 0xFF808080, 0x00404040},
        {0, 40, 0, 1, 0xFF0000FF, 0x00000000}},
       {30, 5, 0x800080u},
       {5, 30, 0xC0C0C0u}},
  };
  const auto stage = [&](DWORD type, DWORD value) {
    ASSERT_EQ(device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value),
              S_OK);
  };
  stage(1, 7);  // COLOROP ADD(DIFFUSE, SPECULAR)
  stage(2, 0);
  stage(3, 4);
  stage(4, 2);  // ALPHAOP SELECTARG1(DIFFUSE)
  stage(5, 0);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR), S_OK);
  ASSERT_EQ(device->SetRenderState(D3DRS_SHADEMODE, 1), S_OK);
  ASSERT_EQ(device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(22), 1), S_OK);  // no culling
  ExpectTwoTriangles(cases);
  stage(1, 4);  // back to MODULATE(TEXTURE, CURRENT), SELECTARG1(TEXTURE)
  stage(2, 2);
  stage(3, 1);
  stage(5, 2);
}

}  // namespace

namespace {

const char kCubePixel[] = R"(#version 330 core
layout(std140) uniform PSConstants0 {
  vec4 c[224];
} constants;
uniform samplerCube Texture0;
out vec4 zdTarget;
void main() { zdTarget = texture(Texture0, constants.c[0].xyz); }
)";

// Fills every texel of a face level with one colour through the cube's own lock.
void FillFace(IDirect3DCubeTexture9* cube, UINT face, std::uint32_t colour) {
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), S_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &colour, 4);
  ASSERT_EQ(cube->UnlockRect(face, 0), S_OK);
}

// The six faces of a cube texture keep what is written into them (by its lock, a system-memory
// copy with UpdateTexture, or a face's surface), and a shader's samplerCube reads face n in
// Direct3D's direction for it (+X, -X, +Y, -Y, +Z, -Z).
TEST_F(GpuD3D9Shaders, CubeTexturesKeepTheirSixFacesAndSampleAsACubeMap) {
  const std::uint32_t colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu};
  IDirect3DCubeTexture9* memory = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  ASSERT_EQ(device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr), S_OK);
  EXPECT_EQ(cube->GetLevelCount(), 1u);
  for (UINT face = 0; face < 6; ++face) FillFace(memory, face, colours[face]);
  ASSERT_EQ(device->UpdateTexture(memory, cube), S_OK);
  Release(memory);
  // Face 5 again through its surface.
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* none = nullptr;
  EXPECT_EQ(cube->GetCubeMapSurface(6, 0, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(cube->GetCubeMapSurface(0, 1, &none), D3DERR_INVALIDCALL);
  ASSERT_EQ(cube->GetCubeMapSurface(5, 0, &surface), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
  const std::uint32_t grey = 0xFF808080u;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, &grey, 4);
  ASSERT_EQ(surface->UnlockRect(), S_OK);
  Release(surface);
  const std::uint32_t kept[6] = {colours[0], colours[1], colours[2], colours[3], colours[4], grey};
  for (UINT face = 0; face < 6; ++face) {
    ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::uint32_t texel = 0;
    std::memcpy(&texel, static_cast<const unsigned char*>(locked.pBits) + 2 * locked.Pitch + 3 * 4, 4);
    EXPECT_EQ(texel, kept[face]) << face;
    cube->UnlockRect(face, 0);
  }

  IDirect3DPixelShader9* pixel = nullptr;
  const std::vector<DWORD> blob = Blob(false, kCubePixel);
  ASSERT_EQ(device->CreatePixelShader(blob.data(), &pixel), S_OK);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetTexture(0, cube), S_OK);
  const float directions[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
  for (int face = 0; face < 6; ++face) {
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF000000), S_OK);
    ASSERT_EQ(device->SetPixelShaderConstantF(0, directions[face], 1), S_OK);
    Quad(0xFFFFFFFF);
    EXPECT_EQ(Read()[10 * 64 + 12], kept[face] & 0xFFFFFF) << face;
  }
  device->SetTexture(0, nullptr);
  device->SetPixelShader(nullptr);
  Release(pixel);
  Release(cube);
}

// Render target 1 as a second draw output: a pixel shader writing two outputs fills the back
// buffer (shown in the window) with its first and the texture in slot 1 with its second; a
// clear reaches both targets; once slot 1 is empty again the same shader draws the back buffer
// alone.
const char kTwoOutputsPixel[] = R"(#version 330 core
out vec4 zdTarget;
out vec4 zdTarget1;
void main() {
  zdTarget = vec4(1.0, 0.0, 0.0, 1.0);
  zdTarget1 = vec4(0.0, 1.0, 0.0, 1.0);
}
)";

TEST_F(GpuD3D9Shaders, APixelShadersSecondOutputFillsRenderTargetOne) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            S_OK);
  IDirect3DSurface9* second = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &second), S_OK);
  IDirect3DPixelShader9* pixel = nullptr;
  const std::vector<DWORD> blob = Blob(false, kTwoOutputsPixel);
  ASSERT_EQ(device->CreatePixelShader(blob.data(), &pixel), S_OK);
  ASSERT_EQ(device->SetRenderTarget(1, second), S_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  Quad(0xFFFFFFFF);  // (10, 6) - (20, 16)
  ASSERT_EQ(device->Present(nullptr, nullptr, window, nullptr), S_OK);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, 64);
  EXPECT_EQ(shown.At(10, 6), 0xFF0000u);
  EXPECT_EQ(shown.At(19, 15), 0xFF0000u);
  EXPECT_EQ(shown.At(20, 16), 0x0000FFu);
  std::vector<std::uint32_t> other = Read(second);
  EXPECT_EQ(other[6 * 64 + 10], 0x00FF00u);
  EXPECT_EQ(other[15 * 64 + 19], 0x00FF00u);
  EXPECT_EQ(other[16 * 64 + 20], 0x0000FFu) << "the clear reached render target 1";
  EXPECT_EQ(other[40 * 64 + 60], 0x0000FFu);

  ASSERT_EQ(device->SetRenderTarget(1, nullptr), S_OK);
  Quad(0xFFFFFFFF, 30, 20, 40, 30);
  EXPECT_EQ(Read()[25 * 64 + 35], 0xFF0000u);
  other = Read(second);
  EXPECT_EQ(other[25 * 64 + 35], 0x0000FFu);
  EXPECT_EQ(other[6 * 64 + 10], 0x00FF00u);
  device->SetPixelShader(nullptr);
  Release(pixel);
  Release(second);
  Release(texture);
}

// Constants 3 and 4 into targets 0 and 1.
const char kTwoConstantsPixel[] = R"(#version 330 core
layout(std140) uniform PSConstants0 {
  vec4 c[224];
} constants;
out vec4 zdTarget;
out vec4 zdTarget1;
void main() {
  zdTarget = constants.c[3];
  zdTarget1 = constants.c[4];
}
)";

// An X8R8G8B8 render target has no alpha to show. Every way of writing it below carries alpha
// 0 along (a fill colour, X bytes of rows, an A8R8G8B8 source, vertex colours, shader outputs),
// each into its own band of 8 columns; the target must still read back with X bytes 0xFF,
// sample with alpha 1, copy into an A8R8G8B8 surface with alpha 0xFF, and blend as a
// destination alpha of 1: INVDESTALPHA / DESTALPHA over it keeps every pixel as it was.
TEST_F(GpuD3D9Shaders, AnX8R8G8B8TargetShowsAlphaOneWhateverIsWrittenIntoIt) {
  constexpr std::uint32_t kBands[] = {0x102030, 0x405060, 0x708090, 0xA0B0C0,
                                      0xFF00FF, 0x00FFFF, 0xD0E0F0};
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                  D3DPOOL_DEFAULT, &texture, nullptr),
            S_OK);
  IDirect3DSurface9* x = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &x), S_OK);
  IDirect3DSurface9* rows = nullptr;
  IDirect3DSurface9* source = nullptr;
  IDirect3DSurface9* copy = nullptr;
  IDirect3DSurface9* other = nullptr;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 48, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &rows,
                                                nullptr),
            S_OK);
  ASSERT_EQ(device->CreateRenderTarget(8, 48, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                       &source, nullptr),
            S_OK);
  ASSERT_EQ(device->CreateRenderTarget(64, 48, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                       &copy, nullptr),
            S_OK);
  ASSERT_EQ(device->CreateRenderTarget(64, 48, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                       &other, nullptr),
            S_OK);
  const auto band = [](int i) { return RECT{i * 8, 0, i * 8 + 8, 48}; };
  const auto fillRows = [](const D3DLOCKED_RECT& locked, int width, std::uint32_t value) {
    for (int y = 0; y < 48; ++y)
      for (int i = 0; i < width; ++i)
        std::memcpy(static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch + i * 4, &value,
                    4);
  };

  RECT r = band(0);
  ASSERT_EQ(device->ColorFill(x, &r, kBands[0]), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(rows->LockRect(&locked, nullptr, 0), S_OK);
  fillRows(locked, 8, kBands[1]);
  rows->UnlockRect();
  const POINT at{8, 0};
  ASSERT_EQ(device->UpdateSurface(rows, nullptr, x, &at), S_OK);
  ASSERT_EQ(device->ColorFill(source, nullptr, kBands[2]), S_OK);
  r = band(2);
  ASSERT_EQ(device->StretchRect(source, nullptr, x, &r, D3DTEXF_POINT), S_OK);
  ASSERT_EQ(device->SetRenderTarget(0, x), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  Quad(kBands[3], 24, 0, 32, 48);
  // Through the shader pipeline, alone and beside an A8R8G8B8 target that keeps the alpha.
  IDirect3DPixelShader9* pixel = nullptr;
  const std::vector<DWORD> blob = Blob(false, kTwoConstantsPixel);
  ASSERT_EQ(device->CreatePixelShader(blob.data(), &pixel), S_OK);
  const float magentaThenCyan[8] = {1, 0, 1, 0, 0, 1, 1, 0};
  ASSERT_EQ(device->SetPixelShaderConstantF(3, magentaThenCyan, 2), S_OK);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  Quad(0xFFFFFFFF, 32, 0, 40, 48);
  ASSERT_EQ(device->SetRenderTarget(0, other), S_OK);
  ASSERT_EQ(device->SetRenderTarget(1, x), S_OK);
  Quad(0xFFFFFFFF, 40, 0, 48, 48);
  ASSERT_EQ(device->SetRenderTarget(1, nullptr), S_OK);
  ASSERT_EQ(device->SetPixelShader(nullptr), S_OK);
  EXPECT_EQ(Read(other, 0xFFFFFFFF)[4 * 64 + 44], 0x00FF00FFu)
      << "an A8R8G8B8 target takes the alpha drawn";
  r = band(6);
  ASSERT_EQ(x->LockRect(&locked, &r, 0), S_OK);
  fillRows(locked, 8, kBands[6]);
  x->UnlockRect();

  const auto expectBands = [&](const std::vector<std::uint32_t>& pixels, const char* what) {
    for (int i = 0; i < 7; ++i)
      for (const int y : {0, 47})
        for (const int column : {i * 8, i * 8 + 7})
          EXPECT_EQ(pixels[static_cast<std::size_t>(y) * 64 + column], 0xFF000000u | kBands[i])
              << what << ": band " << i << " at " << column << "," << y;
  };
  expectBands(Read(x, 0xFFFFFFFF), "read back");
  ASSERT_EQ(x->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  std::vector<std::uint32_t> lockedPixels(64 * 48);
  for (int y = 0; y < 48; ++y)
    std::memcpy(lockedPixels.data() + y * 64,
                static_cast<unsigned char*>(locked.pBits) + y * locked.Pitch, 64 * 4);
  x->UnlockRect();
  expectBands(lockedPixels, "locked");
  ASSERT_EQ(device->StretchRect(x, nullptr, copy, nullptr, D3DTEXF_POINT), S_OK);
  expectBands(Read(copy, 0xFFFFFFFF), "copied into A8R8G8B8");

  // Sampled with the first stage's defaults (colour times diffuse, alpha the texture's).
  struct TexturedVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
  };
  const TexturedVertex whole[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                   {64, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                                   {0, 48, 0, 1, 0xFFFFFFFF, 0, 1},
                                   {64, 48, 0, 1, 0xFFFFFFFF, 1, 1}};
  ASSERT_EQ(device->ColorFill(other, nullptr, 0), S_OK);
  ASSERT_EQ(device->SetRenderTarget(0, other), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), S_OK);
  ASSERT_EQ(device->SetTexture(0, texture), S_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, whole, sizeof(TexturedVertex)), S_OK);
  ASSERT_EQ(device->SetTexture(0, nullptr), S_OK);
  expectBands(Read(other, 0xFFFFFFFF), "sampled");

  // Destination alpha 1: source times 0 plus destination times 1, by both draw paths.
  ASSERT_EQ(device->SetRenderTarget(0, x), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  // ALPHABLENDENABLE; SRCBLEND INVDESTALPHA; DESTBLEND DESTALPHA.
  const auto state = [](DWORD number) { return static_cast<D3DRENDERSTATETYPE>(number); };
  ASSERT_EQ(device->SetRenderState(state(27), TRUE), S_OK);
  ASSERT_EQ(device->SetRenderState(state(19), 8), S_OK);
  ASSERT_EQ(device->SetRenderState(state(20), 7), S_OK);
  Quad(0xFFFFFFFF, 0, 0, 64, 48);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  Quad(0xFFFFFFFF, 0, 0, 64, 48);
  ASSERT_EQ(device->SetPixelShader(nullptr), S_OK);
  ASSERT_EQ(device->SetRenderState(state(27), FALSE), S_OK);
  ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
  expectBands(Read(x, 0xFFFFFFFF), "blended by destination alpha");

  Release(pixel);
  Release(other);
  Release(copy);
  Release(source);
  Release(rows);
  Release(x);
  Release(texture);
}

// An unblended shader draw into an X8R8G8B8 target writes the hidden alpha as 1 itself rather
// than masking it (a masked channel makes a software GL read the target under every pixel and
// keeps it from dropping what an opaque draw covers); a blended draw, whose blend reads the
// source alpha, keeps the mask. Either way the target reads back with alpha 0xFF and the colour
// the shader wrote.
TEST_F(GpuD3D9Shaders, AnUnblendedDrawIntoAnX8TargetWritesItsAlphaAsOneInsteadOfMaskingIt) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                  nullptr),
            S_OK);
  IDirect3DSurface9* x = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &x), S_OK);
  IDirect3DPixelShader9* pixel = nullptr;
  const std::vector<DWORD> blob = Blob(false, kTwoConstantsPixel);
  ASSERT_EQ(device->CreatePixelShader(blob.data(), &pixel), S_OK);
  // Register 3: magenta at alpha 0.
  const float magentaClear[8] = {1, 0, 1, 0, 0, 0, 0, 0};
  ASSERT_EQ(device->SetPixelShaderConstantF(3, magentaClear, 2), S_OK);
  ASSERT_EQ(device->ColorFill(x, nullptr, 0x00204060), S_OK);
  ASSERT_EQ(device->SetRenderTarget(0, x), S_OK);
  ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), S_OK);
  ASSERT_EQ(device->SetPixelShader(pixel), S_OK);
  const auto state = [](DWORD number) { return static_cast<D3DRENDERSTATETYPE>(number); };
  GLboolean mask[4] = {};
  Quad(0xFFFFFFFF, 0, 0, 16, 16);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[3], GL_TRUE) << "unblended: the alpha is written";
  // ALPHABLENDENABLE; SRCBLEND ONE; DESTBLEND ZERO: the source again, through the blend.
  ASSERT_EQ(device->SetRenderState(state(27), TRUE), S_OK);
  ASSERT_EQ(device->SetRenderState(state(19), 2), S_OK);
  ASSERT_EQ(device->SetRenderState(state(20), 1), S_OK);
  Quad(0xFFFFFFFF, 16, 0, 32, 16);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_EQ(mask[3], GL_FALSE) << "blended: the alpha is masked";
  ASSERT_EQ(device->SetRenderState(state(27), FALSE), S_OK);
  ASSERT_EQ(device->SetPixelShader(nullptr), S_OK);
  ASSERT_EQ(device->SetRenderTarget(0, back), S_OK);
  const std::vector<std::uint32_t> shown = Read(x, 0xFFFFFFFF);
  for (const int column : {0, 15, 16, 31})
    for (const int row : {0, 15}) EXPECT_EQ(shown[static_cast<std::size_t>(row) * 32 + column], 0xFFFF00FFu) << column;
  Release(pixel);
  Release(x);
  Release(texture);
}

}  // namespace
