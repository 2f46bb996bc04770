// The mask screen limiting drawing, read back from the real window: the same masked frames on
// the software path, on Direct3D 11 and on Direct3D 9 (also with the 16-bit mask texture a
// 16-bit screen chooses, and without pixel shaders, so through the colour buffer) show exactly
// the pixels worked out by hand from the mask: the target
// unchanged wherever a mask value is not 0, drawn elsewhere; after a partial mask change, a
// grown mask screen and a re-creation of the device. Then the reverse flag and a mask graph,
// which only the devices draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen/MaskScreenRun.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/MaskScreen.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "platform/d3d9/D3D9TextureStages.h"
#include "ZeDodSource/ZdModel/ZdModel.h"
#include "tests/ZeDodSource/ZdModel/ModelDeviceDraw.h"
#include "tests/ZeDodSource/ZdModel/ModelWindowRaster.h"

namespace {

using namespace ZeDod;
using namespace mask_run;

constexpr int kWidth = 640, kHeight = 480;

std::uint32_t Rgb(int r, int g, int b) { return static_cast<std::uint32_t>(r << 16 | g << 8 | b); }
// The picture blitted through the mask: 64 x 48, every pixel its own colour.
std::uint32_t PicturePixel(int x, int y) { return Rgb(x * 4, y * 5, 255 - x * 2); }

struct Rect {
  int left, top, right, bottom;
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
// The first mask: 0 everywhere but (10, 10)-(50, 50), which holds three bands of 1, 127, 255.
constexpr Rect kFirstMask{10, 10, 50, 50};
// The partial change: 255 over (100, 100)-(120, 120).
constexpr Rect kSecondMask{100, 100, 120, 120};

class MaskScreenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
    folder_ = std::filesystem::temp_directory_path() / ("zd_mask_window_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const std::uint32_t p = PicturePixel(x, y);
        rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
      }
    ASSERT_TRUE(WriteFile(Path("picture.png"), zd_test::EncodeRgbPng(64, 48, rgb)));
    ASSERT_TRUE(WriteFile(Path("first.png"), MaskPng(40, 40, [](int, int y) { return y < 13 ? 1 : y < 26 ? 127 : 255; })));
    ASSERT_TRUE(WriteFile(Path("second.png"), MaskPng(20, 20, [](int, int) { return 255; })));
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::string Path(const char* name) const { return (folder_ / name).string(); }

  // Draws the mask file at (x, y) into the mask screen (copied over what was there).
  void PutMask(const char* name, int x, int y) {
    const HandleValue mask = LoadMaskFile(Path(name).c_str());
    ASSERT_GE(mask, 0) << name;
    ASSERT_EQ(DrawMaskData(x, y, mask, 2), 0);
  }
  // One frame: the background unmasked, then with the mask in use a full-screen box and the
  // picture at (px, py) (no picture when px < 0).
  static void DrawFrame(std::uint32_t background, std::uint32_t box, HandleValue picture, int px, int py) {
    ASSERT_EQ(SetMaskScreenUse(0), 0);
    DrawBoxShape(0, 0, kWidth, kHeight, MakeScreenColor(background >> 16, background >> 8 & 0xFF, background & 0xFF), 1);
    ASSERT_EQ(SetMaskScreenUse(1), 0);
    DrawBoxShape(0, 0, kWidth, kHeight, MakeScreenColor(box >> 16, box >> 8 & 0xFF, box & 0xFF), 1);
    if (px >= 0) BlitGraph(px, py, picture, 0);
  }
  // What the frame must show: the background under the masks, the picture and the box elsewhere.
  static std::vector<std::uint32_t> Expected(std::uint32_t background, std::uint32_t box, int px, int py,
                                             std::initializer_list<Rect> masks) {
    std::vector<std::uint32_t> out(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint32_t p = box;
        if (px >= 0 && x >= px && x < px + 64 && y >= py && y < py + 48) p = PicturePixel(x - px, y - py);
        for (const Rect& m : masks)
          if (m.Holds(x, y)) p = background;
        out[std::size_t(y) * kWidth + x] = p;
      }
    return out;
  }

  std::filesystem::path folder_;
};

// The top-left width x height texels of the device's mask colour buffer as 0xRRGGBB, read
// through a copy the processor can read; empty when the device cannot make or read it.
std::vector<std::uint32_t> ReadColourBuffer(Api api, int width, int height) {
  std::vector<std::uint32_t> out;
  if (api == Api::Direct3D11) {
    ID3D11Texture2D* texture = D3D11MaskScreen.ColourTexture;
    if (texture == nullptr) return out;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    const bool bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == DXGI_FORMAT_B8G8R8X8_UNORM;
    if (!bgra && desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) return out;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (D3D11Dev_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return out;
    D3D11Ctx_CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const auto* p = static_cast<const std::uint8_t*>(mapped.pData) + std::size_t(y) * mapped.RowPitch + x * 4;
          out.push_back(bgra ? Rgb(p[2], p[1], p[0]) : Rgb(p[0], p[1], p[2]));
        }
      D3D11Ctx_Unmap(staging, 0);
    }
    staging->Release();
  } else if (api == Api::Direct3D9) {
    IDirect3DSurface9* surface = D3D9MaskScreen.ColourSurface;
    IDirect3DDevice9* device = D3D9ApiState.Device;
    if (surface == nullptr || device == nullptr) return out;
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) return out;
    IDirect3DSurface9* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
        S_OK)
      return out;
    D3DLOCKED_RECT locked{};
    if (device->GetRenderTargetData(surface, copy) == S_OK && copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          std::uint32_t value = 0;
          std::memcpy(&value, static_cast<const std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch + x * 4, 4);
          out.push_back(value & 0xFFFFFF);
        }
      copy->UnlockRect();
    }
    copy->Release();
  }
  return out;
}

// The cube's triangles (mesh 0, list 0) placed by `local` and the camera, all white.
std::vector<zd_model_raster::Triangle> RigidCubeTriangles(const ModelRecord* model, const zd_model_raster::M4& local) {
  const ModelTriangleList& list = model->Base->Meshes[0].TriangleLists[0];
  const zd_model_raster::M4 full = zd_model_raster::Multiply(local, zd_model_raster::Camera());
  std::vector<zd_model_raster::Triangle> out;
  for (int i = 0; i + 2 < list.IndexCount; i += 3) {
    zd_model_raster::Triangle t{{}, 0xFFFFFFu};
    for (int k = 0; k < 3; ++k) {
      float p[3];
      std::memcpy(p, static_cast<const unsigned char*>(list.Vertices) +
                         static_cast<std::size_t>(list.Indices[i + k]) * list.RawStride,
                  12);
      t.v[k] = zd_model_raster::Project({p[0], p[1], p[2]}, full);
    }
    out.push_back(t);
  }
  return out;
}

// How many of the pixels differ, and the first of them.
std::string BufferDifferences(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& expected) {
  zd_test::WindowPixels pixels;
  pixels.width = kWidth;
  pixels.height = kHeight;
  pixels.pixels = shown;
  return Differences(pixels, expected);
}

TEST_F(MaskScreenWindow, MaskedFramesShowTheTargetUnderTheMaskOnEveryPath) {
  struct Case {
    Api api;
    bool sixteenBitMask;  // Direct3D 9's mask texture in the format a 16-bit screen chooses
    bool fixedFunction;   // Direct3D 9 without its pixel shaders: no draw has a masked twin
  } cases[] = {{Api::Software, false, false},
               {Api::Direct3D11, false, false},
               {Api::Direct3D9, false, false},
               {Api::Direct3D9, true, false},
               {Api::Direct3D9, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.api)) + (c.sixteenBitMask ? " A1R5G5B5" : "") +
                 (c.fixedFunction ? " fixed function" : ""));
    ASSERT_EQ(StartLibrary(c.api), 0);
    if (c.sixteenBitMask) D3D9Device.D3D9TextureFormatTable[50] = D3DFMT_A1R5G5B5;
    if (c.fixedFunction) D3D9Shaders.ShaderUsable = 0;
    ASSERT_EQ(SetDrawTarget(-2), 0);
    const HandleValue picture = LoadGraphFileDefault(Path("picture.png").c_str());
    ASSERT_GT(picture, 0);
    ASSERT_EQ(AllocateMaskScreen(), 0);
    PutMask("first.png", kFirstMask.left, kFirstMask.top);

    // A full-screen box and the picture over the first mask. The devices draw both through
    // the mask in the same pass: nothing is drawn back from the colour buffer, but for the
    // fixed-function draws, which go through it.
    DrawFrame(Rgb(16, 32, 48), Rgb(200, 100, 50), picture, 0, 0);
    zd_test::WindowPixels shown = PresentAndRead();
    EXPECT_EQ(Differences(shown, Expected(Rgb(16, 32, 48), Rgb(200, 100, 50), 0, 0, {kFirstMask})), "");
    zd_test::SaveShownPng(shown);
    if (c.fixedFunction) {
      EXPECT_EQ(D3D9MaskScreen.DrawBacks, 2);
    } else {
      EXPECT_EQ(D3D11MaskScreen.DrawBacks + D3D9MaskScreen.DrawBacks, 0);
    }

    // A part of the mask changes: only that rectangle goes up to the device.
    PutMask("second.png", kSecondMask.left, kSecondMask.top);
    DrawFrame(Rgb(70, 80, 90), Rgb(9, 200, 9), picture, -1, 0);
    EXPECT_EQ(Differences(PresentAndRead(), Expected(Rgb(70, 80, 90), Rgb(9, 200, 9), -1, 0, {kFirstMask, kSecondMask})),
              "");

    // The colour buffer takes the draws that cannot go through the mask in one pass, as all
    // do with a mask graph: a picture at (300, 200) drawn so gives the grown buffer a pattern
    // to keep (the graph's alpha of 255 keeps the target as it is).
    MaskScreen& mask = GetMaskScreen();
    const int drawBacks = D3D11MaskScreen.DrawBacks + D3D9MaskScreen.DrawBacks;
    mask.MaskGraph = picture;
    ASSERT_EQ(SetMaskScreenUse(1), 0);
    BlitGraph(300, 200, picture, 0);
    std::vector<std::uint32_t> colourBefore;
    if (c.api != Api::Software) {
      EXPECT_EQ(D3D11MaskScreen.DrawBacks + D3D9MaskScreen.DrawBacks, drawBacks + 1);
      colourBefore = ReadColourBuffer(c.api, kWidth, kHeight);
    }
    const std::vector<std::uint32_t> pictureAt300 = Expected(0, 0, 300, 200, {});

    // The mask screen grows while in use: the mask values stay, the old colour buffer's pixels
    // stay in the new one's top-left, and the device draws into the new colour buffer.
    ASSERT_EQ(CreateMaskScreenCore(1, 800, 600), 0);
    EXPECT_EQ(GetMaskScreen().Width, 800);
    if (c.api != Api::Software) {
      const std::vector<std::uint32_t> colourAfter = ReadColourBuffer(c.api, kWidth, kHeight);
      ASSERT_EQ(colourAfter.size(), colourBefore.size());
      EXPECT_EQ(BufferDifferences(colourAfter, colourBefore), "");
      // The picture's rectangle holds the picture.
      for (int y = 200; y < 248; ++y)
        for (int x = 300; x < 364; ++x)
          ASSERT_EQ(colourAfter[std::size_t(y) * kWidth + x], pictureAt300[std::size_t(y) * kWidth + x]) << x << ", " << y;
    }
    if (c.api == Api::Direct3D9) {
      EXPECT_EQ(D3D9MaskScreen.TextureWidth, 1024);
      EXPECT_EQ(D3D9MaskScreen.TextureHeight, 1024);
      EXPECT_EQ(D3D9DeviceState.RenderTargets[0], D3D9MaskScreen.ColourSurface);
      EXPECT_EQ(D3D9MaskScreen.OldColourSurface, nullptr);
    } else if (c.api == Api::Direct3D11) {
      EXPECT_EQ(D3D11MaskScreen.Width, 800);
      EXPECT_EQ(D3D11MaskScreen.Height, 600);
      EXPECT_EQ(D3D11DeviceState.RenderTargets[0].Texture, D3D11MaskScreen.ColourTexture);
      EXPECT_EQ(D3D11MaskScreen.OldColourTexture, nullptr);
    }
    mask.MaskGraph = 0;
    DrawFrame(Rgb(1, 2, 3), Rgb(250, 240, 230), picture, 30, 30);
    EXPECT_EQ(Differences(PresentAndRead(),
                          Expected(Rgb(1, 2, 3), Rgb(250, 240, 230), 30, 30, {kFirstMask, kSecondMask})),
              "");

    // A new device: the mask screen comes back with it (its bytes anew) and limits drawing again.
    ASSERT_EQ(RecreateGraphicsDevice(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(PaintMaskScreen(0), 0);
    PutMask("first.png", kFirstMask.left, kFirstMask.top);
    DrawFrame(Rgb(120, 0, 60), Rgb(0, 60, 120), picture, 200, 200);
    EXPECT_EQ(Differences(PresentAndRead(), Expected(Rgb(120, 0, 60), Rgb(0, 60, 120), 200, 200, {kFirstMask})), "");
    EndLibrary();
  }
}

// The reverse flag and a mask graph read by its red channel are not set by anything in the
// player; the devices draw them all the same.
TEST_F(MaskScreenWindow, ReverseFlagAndMaskGraphOnTheDevices) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x < 32 ? 0 : x < 48 ? 255 : 128), 77, 99});
  ASSERT_TRUE(WriteFile(Path("graph.png"), zd_test::EncodeRgbPng(64, 48, rgb)));
  for (Api api : {Api::Direct3D11, Api::Direct3D9}) {
    SCOPED_TRACE(Name(api));
    ASSERT_EQ(StartLibrary(api), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(AllocateMaskScreen(), 0);
    PutMask("first.png", kFirstMask.left, kFirstMask.top);
    MaskScreen& mask = GetMaskScreen();

    // Reverse: drawing lands only where the mask value is not 0.
    mask.Reverse = 1;
    DrawFrame(Rgb(16, 32, 48), Rgb(200, 100, 50), 0, -1, 0);
    std::vector<std::uint32_t> expected(std::size_t(kWidth) * kHeight, Rgb(16, 32, 48));
    for (int y = kFirstMask.top; y < kFirstMask.bottom; ++y)
      for (int x = kFirstMask.left; x < kFirstMask.right; ++x) expected[std::size_t(y) * kWidth + x] = Rgb(200, 100, 50);
    EXPECT_EQ(Differences(PresentAndRead(), expected), "");

    // A mask graph by its red channel: the drawn colour weighs one minus the channel, the target
    // the channel (0 at x < 32, 255 at x 32..47, 128 beyond); the reverse flag swaps them.
    const HandleValue graph = LoadGraphFileDefault(Path("graph.png").c_str());
    ASSERT_GT(graph, 0);
    mask.MaskGraph = graph;
    mask.MaskGraphChannel = 1;
    for (int reverse : {0, 1}) {
      SCOPED_TRACE(reverse);
      mask.Reverse = reverse;
      DrawFrame(Rgb(0, 0, 0), Rgb(200, 100, 50), 0, -1, 0);
      const zd_test::WindowPixels shown = PresentAndRead();
      ASSERT_EQ(shown.width, kWidth);
      for (int x : {0, 31, 32, 47, 48, 63}) {
        const int channel = x < 32 ? 0 : x < 48 ? 255 : 128;
        const int weight = reverse ? channel : 255 - channel;  // of the drawn colour, in 255ths
        const std::uint32_t p = shown.At(x, 20);
        const int expect[3] = {200 * weight / 255, 100 * weight / 255, 50 * weight / 255};
        const int got[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(got[i] - expect[i]), 1) << x << " channel " << i;
      }
    }
    // A graph deleted under the mask is forgotten, and the mask image counts again.
    mask.Reverse = 0;
    ASSERT_EQ(DeleteGraph(graph), 0);
    DrawFrame(Rgb(16, 32, 48), Rgb(200, 100, 50), 0, -1, 0);
    EXPECT_EQ(Differences(PresentAndRead(), Expected(Rgb(16, 32, 48), Rgb(200, 100, 50), -1, 0, {kFirstMask})), "");
    EXPECT_EQ(mask.MaskGraph, 0);
    mask.MaskGraphChannel = 0;
    EndLibrary();
  }
}

// A Model drawn while the mask is in use goes through the mask like any 2D draw, on both
// devices: with the left half of the mask closed the cube shows only in the right half (there
// as the test's own rasterisation has it), and with the whole mask closed not at all.
TEST_F(MaskScreenWindow, AModelDrawnWhileTheMaskIsInUseIsMaskedOnBothDevices) {
  namespace raster = zd_model_raster;
  ASSERT_TRUE(WriteFile(Path("left.png"), MaskPng(kWidth / 2, kHeight, [](int, int) { return 255; })));
  for (Api api : {Api::Direct3D11, Api::Direct3D9}) {
    SCOPED_TRACE(Name(api));
    ASSERT_EQ(StartLibrary(api), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ModelRecord* cube = zd_model_test::LoadDepthTestedModel("cube");
    ASSERT_NE(cube, nullptr);
    SetLightingEnable(0);
    const raster::M4 local = raster::Placement(90, 30, 30, 320, 240, 0);
    raster::ToAffine(local, cube->Frames[0].LocalToWorld.F);
    const raster::Reference ref = raster::Rasterise(RigidCubeTriangles(cube, local));
    ASSERT_GT(ref.coveredCount, 10000);
    ASSERT_EQ(AllocateMaskScreen(), 0);

    // One frame: the background cleared unmasked, the cube drawn with the mask in use; whether
    // each pixel shows the cube's white, by the reference, away from its edges.
    const auto frame = [&](bool leftClosed) {
      ASSERT_EQ(SetMaskScreenUse(0), 0);
      ASSERT_EQ(PaintMaskScreen(leftClosed ? 0 : 1), 0);
      if (leftClosed) PutMask("left.png", 0, 0);
      SetScreenClearColour(0, 0, 0x60, 255);
      ASSERT_EQ(ClearDrawTarget(), 0);
      ASSERT_EQ(SetMaskScreenUse(1), 0);
      ASSERT_EQ(MV1_DrawModelRecord(cube), 0);
      ASSERT_EQ(SetMaskScreenUse(0), 0);
      const zd_test::WindowPixels shown = PresentAndRead();
      ASSERT_EQ(shown.width, kWidth);
      zd_test::SaveShownPng(shown);
      int white = 0, wrong = 0, whiteLeft = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const std::size_t at = std::size_t(y) * kWidth + x;
          const bool open = leftClosed && x >= kWidth / 2;
          const std::uint32_t want = open ? ref.colour[at] : raster::kBackground;
          const std::uint32_t got = shown.At(x, y) & 0xFFFFFF;
          white += got == 0xFFFFFFu;
          whiteLeft += got == 0xFFFFFFu && x < kWidth / 2;
          if (!ref.nearEdge[at] && got != want) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << (leftClosed ? "left half closed" : "all closed");
      EXPECT_EQ(whiteLeft, 0);
      if (leftClosed) {
        EXPECT_GT(white, 4000) << "the cube shows in the open half";
      } else {
        EXPECT_EQ(white, 0);
      }
    };
    frame(true);
    frame(false);
    // The same shaders again with the mask out of use: the cube whole.
    ASSERT_EQ(SetMaskScreenUse(0), 0);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(MV1_DrawModelRecord(cube), 0);
    const zd_test::WindowPixels whole = PresentAndRead();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::size_t at = std::size_t(y) * kWidth + x;
        if (!ref.nearEdge[at] && (whole.At(x, y) & 0xFFFFFF) != ref.colour[at]) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "unmasked";
    EndLibrary();
  }
}

// Full screen on Direct3D 9 (kind 0: the screen drawn as a quad into the back buffer) after a
// frame whose masked draws went through the mask in their own pass (so no draw-back set the
// stages for a texture) and whose last draw was a box without pixel shaders (an untextured
// fixed-function set-up): the window shows the frame at twice its size, each screen pixel a
// 2 x 2 block (nearest scaling), not the untextured set-up's vertex colour.
TEST_F(MaskScreenWindow, Direct3D9FullScreenShowsAMaskedFrameAfterAnUntexturedFixedFunctionDraw) {
  ASSERT_EQ(SetScreenScalingFilter(1), 0);
  ASSERT_EQ(StartLibrary(Api::Direct3D9, true), 0);
  ASSERT_EQ(SetDrawTarget(-2), 0);
  const HandleValue picture = LoadGraphFileDefault(Path("picture.png").c_str());
  ASSERT_GT(picture, 0);
  ASSERT_EQ(AllocateMaskScreen(), 0);
  PutMask("first.png", kFirstMask.left, kFirstMask.top);
  const std::uint32_t background = Rgb(16, 32, 48), box = Rgb(200, 100, 50);
  std::vector<std::uint32_t> expected = Expected(background, box, 100, 60, {kFirstMask});
  constexpr Rect kSmallBox{600, 440, 620, 460};
  for (int y = kSmallBox.top; y < kSmallBox.bottom; ++y)
    for (int x = kSmallBox.left; x < kSmallBox.right; ++x) expected[std::size_t(y) * kWidth + x] = Rgb(9, 200, 9);
  zd_test::WindowPixels shown;
  // Two frames: the first also makes the twins and the sub back buffer.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(SetMaskScreenUse(0), 0);
    DrawBoxShape(0, 0, kWidth, kHeight, MakeScreenColor(16, 32, 48), 1);
    ASSERT_EQ(SetMaskScreenUse(1), 0);
    DrawBoxShape(0, 0, kWidth, kHeight, MakeScreenColor(200, 100, 50), 1);
    BlitGraph(100, 60, picture, 0);
    ASSERT_EQ(SetMaskScreenUse(0), 0);
    // The frame's last draw: a box without pixel shaders.
    D3D9Shaders.ShaderUsable = 0;
    DrawBoxShape(kSmallBox.left, kSmallBox.top, kSmallBox.right, kSmallBox.bottom, MakeScreenColor(9, 200, 9), 1);
    Graphics_Backend_VertexBatch_Flush(0);
    D3D9Shaders.ShaderUsable = 1;
    // As the player's text draws leave them: stage 0's colour from the vertex.
    ASSERT_NE(D3D9ApiState.Device, nullptr);
    D3D9Dev_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3D9Dev_SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ASSERT_EQ(PresentScreen(), 0);
    // The window at the display's size once the present reaches it (two readings alike).
    zd_test::WindowPixels last;
    int readings = 0;
    zd_test::PollUntil(
        [&] {
          MSG msg;
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
          zd_test::WindowPixels now = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
          const bool settled = ++readings > 2 && now.width >= 2 * kWidth && now.pixels == last.pixels;
          last = std::move(now);
          return settled;
        },
        zd_test::kPollLimit, std::chrono::milliseconds(20));
    shown = std::move(last);
  }
  EXPECT_EQ(D3D9MaskScreen.DrawBacks, 0) << "the masked draws went through the mask in their own pass";
  ASSERT_GE(shown.width, 2 * kWidth);
  ASSERT_GE(shown.height, 2 * kHeight);
  zd_test::SaveShownPng(shown);
  // The picture centred in the display.
  const int left = (shown.width - 2 * kWidth) / 2, top = (shown.height - 2 * kHeight) / 2;
  int wrong = 0, first = -1;
  for (int y = 0; y < 2 * kHeight; ++y)
    for (int x = 0; x < 2 * kWidth; ++x) {
      const std::uint32_t want = expected[std::size_t(y / 2) * kWidth + x / 2];
      if ((shown.At(left + x, top + y) & 0xFFFFFF) == want) continue;
      if (first < 0) first = y * 2 * kWidth + x;
      ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "first at (" << first % (2 * kWidth) << ", " << first / (2 * kWidth) << "): shown "
                      << std::hex << (shown.At(left + first % (2 * kWidth), top + first / (2 * kWidth)) & 0xFFFFFF);
  ASSERT_EQ(ChangeWindowMode(1), 0);
  EndLibrary();
}

}  // namespace
