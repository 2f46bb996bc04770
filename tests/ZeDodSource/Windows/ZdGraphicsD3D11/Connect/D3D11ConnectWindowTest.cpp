// The Direct3D 11 back end as the player starts it: the whole library in a real window. Locks
// of a graph read that graph's texture (filters and PNG saves see the graph, not the screen),
// the device's start builds its maximum-brightness volume and its end leaves no object behind,
// and the program's one circle is the same disc on the device and on the software path.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/ScreenShot.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "platform/d3d11/D3D11ViewDimensions.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/FullViewportShader.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

using namespace ZeDod;

// The whole library started as the player starts it, in a window, on Direct3D 11 when asked
// (else the software path is asked for before the start). 0 on success.
int StartLibraryInWindow(const std::string& tag, bool direct3D11) {
  zd_test::JoinLibraryWindowed("/tmp/zd-d3d11-connect-" + tag + "-" + std::to_string(::getpid()),
                               {ConnectDirect3D11Backend});
  if (!direct3D11) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
  }
  return LibraryStartUp();
}

void EndLibrary() {
  LibraryShutDown();
  ResetLibraryParts();
}

// The fixture picture: 100 x 60, every pixel its own opaque colour.
std::uint32_t FixturePixel(int x, int y) {
  return static_cast<std::uint32_t>(20 + 2 * x) << 16 |
         static_cast<std::uint32_t>(10 + 4 * y) << 8 |
         static_cast<std::uint32_t>((7 * x + 13 * y) & 255);
}
constexpr int kFixtureWidth = 100, kFixtureHeight = 60;

std::string FixturePng() {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < kFixtureHeight; ++y)
    for (int x = 0; x < kFixtureWidth; ++x) {
      const std::uint32_t p = FixturePixel(x, y);
      rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    }
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(kFixtureWidth, kFixtureHeight, rgb);
  return std::string(png.begin(), png.end());
}

// The ARGB word of an image's pixel (the filter front end's images are 32-bit ARGB).
std::uint32_t ArgbAt(const BaseImage& image, int x, int y) {
  std::uint32_t word = 0;
  std::memcpy(&word, static_cast<const std::uint8_t*>(image.Data) + y * image.Pitch + x * 4, 4);
  return word;
}

class D3D11ConnectWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  }
  // Starts on Direct3D 11; false (and the library ended) when this display has no device.
  bool StartOnDevice(const std::string& tag) {
    if (StartLibraryInWindow(tag, true) != 0) {
      ADD_FAILURE() << "the library did not start";
      return false;
    }
    if (IsSoftwareRendering() == 1) {
      EndLibrary();
      return false;
    }
    return true;
  }
  // The screen filled with (32, 64, 96), as the symptom needs: a lock that read the
  // screen would give that colour.
  static void FillScreen() {
    SetDrawTarget(BackScreenHandle);
    ClearDrawTarget();
    SetBlendModeState(0, 255);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(32, 64, 96), 1);
  }
};

// Pixels of the image (x, y from its top-left) unlike want(x, y) in their RGB.
template <typename Want>
int UnlikeRgb(const BaseImage& image, int width, int height, Want want) {
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      wrong += (ArgbAt(image, x, y) & 0xFFFFFF) != (want(x, y) & 0xFFFFFF);
  return wrong;
}

TEST_F(D3D11ConnectWindow, FiltersAndPngSavesReadTheGraphNotTheScreen) {
  if (!StartOnDevice("lock")) GTEST_SKIP() << "no Direct3D 11 device here";
  FillScreen();
  const std::string png = FixturePng();
  const HandleValue graph = LoadGraphFromMemoryImage(png.data(), static_cast<int>(png.size()));
  ASSERT_GT(graph, 0);

  // The filter front end's read of the whole graph and of a part of it.
  BaseImage whole{};
  ASSERT_EQ(LockGraphForFilter(graph, &whole, nullptr), 0);
  EXPECT_EQ(UnlikeRgb(whole, kFixtureWidth, kFixtureHeight, FixturePixel), 0);
  EXPECT_EQ(ArgbAt(whole, 5, 5) >> 24, 255u);
  DisposeBaseImage(&whole);
  // A graph cut from it starts inside the texture: its read is moved to its place.
  const HandleValue cut = CutGraph(30, 20, 40, 25, graph);
  ASSERT_GT(cut, 0);
  BaseImage part{};
  const RECT rect{5, 4, 35, 24};
  ASSERT_EQ(LockGraphForFilter(cut, &part, &rect), 0);
  EXPECT_EQ(
      UnlikeRgb(part, 30, 20, [](int x, int y) { return FixturePixel(30 + 5 + x, 20 + 4 + y); }),
      0);
  DisposeBaseImage(&part);

  // The PNG save of the graph holds the fixture's pixels (decoded by libpng).
  const std::string path = "d3d11_connect_graph.png";
  std::remove(path.c_str());
  ASSERT_EQ(SaveScreenAsPngFile(graph, kFixtureWidth, kFixtureHeight, path.c_str()), 0);
  png_image saved{};
  saved.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&saved, path.c_str()));
  saved.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(saved));
  ASSERT_TRUE(png_image_finish_read(&saved, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(saved.width, static_cast<unsigned>(kFixtureWidth));
  ASSERT_EQ(saved.height, static_cast<unsigned>(kFixtureHeight));
  int wrongInFile = 0;
  for (int y = 0; y < kFixtureHeight; ++y)
    for (int x = 0; x < kFixtureWidth; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kFixtureWidth + x) * 3];
      wrongInFile +=
          (static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]) != FixturePixel(x, y);
    }
  EXPECT_EQ(wrongInFile, 0);
  std::remove(path.c_str());

  // An inverted graph drawn to the screen shows the inverted fixture, not a flat colour.
  ASSERT_EQ(ApplyGraphFilter(graph, 6), 0);
  FillScreen();
  ASSERT_EQ(BlitGraph(200, 100, graph, 0), 0);
  PresentScreen();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);
  int wrongShown = 0;
  for (int y = 0; y < kFixtureHeight; ++y)
    for (int x = 0; x < kFixtureWidth; ++x)
      wrongShown += shown.At(200 + x, 100 + y) != (FixturePixel(x, y) ^ 0xFFFFFFu);
  EXPECT_EQ(wrongShown, 0);
  EXPECT_EQ(shown.At(199, 100), 0x204060u);
  DeleteGraph(cut);
  DeleteGraph(graph);
  EndLibrary();
}

// The volume's colour at texel (x, y, z), which stands for red 2z, green 2y, blue 2x, by hand
// from the integer rule:
// - (10, 20, 60): red 120, green 40, blue 20; M = 120, m = 20, s = 100 x 255 / 120 = 212;
//   red 255; green 255 - ((-20 x 255 / 100 + 255) x 212) / 255 = 255 - (204 x 212) / 255 = 86;
//   blue 255 - s = 43.
// - (127, 64, 0): red 0, green 128, blue 254; s = 254 x 255 / 254 = 255; blue 255; red
//   255 - 255 = 0; green 255 - ((-128 x 255 / 254 + 255) x 255) / 255 = 255 - 127 = 128
//   (-32640 / 254 truncates to -128).
// - (3, 5, 7): red 14, green 10, blue 6, all below 16: white.
struct VolumeTexel {
  int x, y, z;
  std::uint32_t rgb;
};
constexpr VolumeTexel kVolumeTexels[] = {
    {10, 20, 60, 0xFF562Bu}, {127, 64, 0, 0x0080FFu}, {3, 5, 7, 0xFFFFFFu}};

// Draws the three texels of the device's volume into a 3 x 1 target with a pixel shader of its
// own and reads them back; every object it makes goes back through the counted releases.
std::vector<std::uint32_t> SampleVolumeTexels() {
  std::string pixel =
      "#version 330 core\n"
      "uniform sampler3D Texture0;\n"
      "out vec4 colour;\n"
      "void main() {\n"
      "  int i = int(gl_FragCoord.x);\n"
      "  ivec3 at[3] = ivec3[3](";
  for (int i = 0; i < 3; ++i) {
    const VolumeTexel& t = kVolumeTexels[i];
    pixel += "ivec3(" + std::to_string(t.x) + ", " + std::to_string(t.y) + ", " +
             std::to_string(t.z) + ")";
    pixel += i < 2 ? ", " : ");\n";
  }
  pixel += "  colour = texelFetch(Texture0, at[i], 0);\n}\n";
  std::vector<std::uint32_t> read;
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  ID3D11Texture2D* target = nullptr;
  ID3D11Texture2D* staging = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = 3;
  desc.Height = 1;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET;
  D3D11_TEXTURE2D_DESC readable = desc;
  readable.Usage = D3D11_USAGE_STAGING;
  readable.BindFlags = 0;
  readable.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  if (D3D11Dev_CreateVertexShader(zd_test::kFullViewportVertexShader,
                                  zd_test::kFullViewportVertexShaderLength, nullptr, &vs) == S_OK &&
      D3D11Dev_CreatePixelShader(pixel.data(), pixel.size(), nullptr, &ps) == S_OK &&
      D3D11Dev_CreateTexture2D(&desc, nullptr, &target) == S_OK &&
      D3D11Dev_CreateTexture2D(&readable, nullptr, &staging) == S_OK &&
      D3D11Dev_CreateRenderTargetView(target, nullptr, &view) == S_OK) {
    D3D11Ctx_VSSetShader(vs);
    D3D11Ctx_PSSetShader(ps);
    D3D11Ctx_PSSetShaderResources(0, 1, &D3D11MaxBrightnessView);
    D3D11Ctx_IASetInputLayout(nullptr);
    D3D11Ctx_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    D3D11Ctx_OMSetBlendState(nullptr, nullptr);
    D3D11Ctx_OMSetRenderTargets(1, &view, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 3, 1, 0, 1};
    D3D11Ctx_RSSetViewports(&viewport);
    D3D11Ctx_Draw(6);
    D3D11Ctx_CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11Ctx_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
      const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
      for (int i = 0; i < 3; ++i)
        read.push_back(static_cast<std::uint32_t>(bytes[4 * i]) << 16 | bytes[4 * i + 1] << 8 |
                       bytes[4 * i + 2]);
      D3D11Ctx_Unmap(staging, 0);
    }
    // The back end's own bindings are set again by its next draw; nothing draws before the end.
    D3D11Ctx_OMSetRenderTargets(0, nullptr, nullptr);
    ID3D11ShaderResourceView* none = nullptr;
    D3D11Ctx_PSSetShaderResources(0, 1, &none);
  }
  if (view != nullptr) D3D11Release_RenderTargetView(view);
  if (staging != nullptr) D3D11Release_Texture2D(staging);
  if (target != nullptr) D3D11Release_Texture2D(target);
  if (ps != nullptr) D3D11Release_PixelShader(ps);
  if (vs != nullptr) D3D11Release_VertexShader(vs);
  return read;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(D3D11ConnectWindow, TheStartBuildsTheVolumeAndTheEndLeavesNoObject) {
  std::remove("Log.txt");
  ResetLogFolder();
  SetLogOutputEnabled(1);
  if (!StartOnDevice("volume")) {
    SetLogOutputEnabled(0);
    GTEST_SKIP() << "no Direct3D 11 device here";
  }
  ASSERT_NE(D3D11MaxBrightnessView, nullptr);
  const std::vector<std::uint32_t> sampled = SampleVolumeTexels();
  ASSERT_EQ(sampled.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const VolumeTexel& t = kVolumeTexels[i];
    EXPECT_EQ(sampled[i], t.rgb) << t.x << "," << t.y << "," << t.z;
  }
  EndLibrary();
  SetLogOutputEnabled(0);
  const std::string log = ReadWholeFile("Log.txt");
  ASSERT_NE(log.find("使用する機能レベル"), std::string::npos) << "no Direct3D 11 start in Log.txt";
  EXPECT_EQ(log.find("ボリュームテクスチャ"), std::string::npos) << log;
  // The object dump: its heading, no kind with a count left, and the total 0.
  const std::size_t dump = log.rfind("Direct3D11 のオブジェクト数を出力");
  ASSERT_NE(dump, std::string::npos) << log;
  const std::string tail = log.substr(dump);
  EXPECT_EQ(tail.find("ID3D11"), std::string::npos) << tail;
  EXPECT_NE(tail.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << tail;
}

// The 8 MB volume costs the start nothing: the device is ready without it, a first frame is
// shown, and the first read of its view makes it, once; the next device start makes it anew
// only when read again.
TEST_F(D3D11ConnectWindow, TheVolumeIsMadeWhenItsViewIsFirstRead) {
  if (!StartOnDevice("lazy-volume")) GTEST_SKIP() << "no Direct3D 11 device here";
  EXPECT_EQ(D3D11MaxBrightnessTexture, nullptr);
  ZeDod::SetDrawTarget(ZeDod::BackScreenHandle);
  ZeDod::ClearDrawTarget();
  EXPECT_EQ(ZeDod::PresentScreen(), 0);
  EXPECT_EQ(D3D11MaxBrightnessTexture, nullptr);
  ID3D11ShaderResourceView* view = D3D11MaxBrightnessView;
  ASSERT_NE(view, nullptr);
  EXPECT_NE(D3D11MaxBrightnessTexture, nullptr);
  ID3D11Texture3D* made = D3D11MaxBrightnessTexture;
  EXPECT_EQ(static_cast<ID3D11ShaderResourceView*>(D3D11MaxBrightnessView), view);
  EXPECT_EQ(D3D11MaxBrightnessTexture, made);
  EndLibrary();
  EXPECT_EQ(D3D11MaxBrightnessTexture, nullptr);
}

// The program's one circle: the disc of radius 10 about (16, 16). Its rows as the pixel-centre
// probe measures them (start inclusive, end exclusive).
struct CircleRow {
  int y, start, end;
};
std::vector<CircleRow> ProbeCircleRows() {
  std::vector<CircleRow> rows;
  const auto add = [&](std::initializer_list<int> ys, int start, int end) {
    for (int y : ys) rows.push_back({y, start, end});
  };
  add({6, 26}, 13, 20);
  add({7, 25}, 11, 22);
  add({8, 24}, 10, 23);
  add({9, 23}, 9, 24);
  add({10, 22}, 8, 25);
  add({11, 12, 20, 21}, 7, 26);
  add({13, 14, 15, 16, 17, 18, 19}, 6, 27);
  return rows;
}

// The filled columns of each row 0..39 of the window's top-left corner: first and one past the
// last, or (-1, -1) for a row without the colour.
std::vector<std::pair<int, int>> CircleSpans(const zd_test::WindowPixels& shown,
                                             std::uint32_t colour) {
  std::vector<std::pair<int, int>> spans(40, {-1, -1});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (shown.At(x, y) == colour) {
        if (spans[y].first < 0) spans[y].first = x;
        spans[y].second = x + 1;
      }
  return spans;
}

std::vector<std::pair<int, int>> DrawCircleAndRead(bool device) {
  if (StartLibraryInWindow(device ? "circle-device" : "circle-software", device) != 0) return {};
  if (device == (IsSoftwareRendering() == 1)) {
    EndLibrary();
    return {};
  }
  SetDrawTarget(BackScreenHandle);
  ClearDrawTarget();
  SetBlendModeState(0, 255);
  DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0, 0, 0), 1);
  // The arguments other than the colour are not used: the disc is always the same.
  DrawCircleShape(300, 200, 50, MakeScreenColor(250, 200, 40), 0);
  PresentScreen();
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
  EndLibrary();
  if (shown.width != 640 || shown.At(16, 16) == 0) return {};
  zd_test::SaveShownPng(shown);
  // The disc's colour as this screen depth shows it.
  return CircleSpans(shown, shown.At(16, 16));
}

TEST_F(D3D11ConnectWindow, TheCircleIsTheSameDiscOnTheDeviceAndInSoftware) {
  const auto software = DrawCircleAndRead(false);
  ASSERT_EQ(software.size(), 40u) << "the software start failed";
  const auto device = DrawCircleAndRead(true);
  if (device.empty()) GTEST_SKIP() << "no Direct3D 11 device here";
  std::vector<int> expectedRow(40, -1);
  const std::vector<CircleRow> rows = ProbeCircleRows();
  for (std::size_t i = 0; i < rows.size(); ++i) expectedRow[rows[i].y] = static_cast<int>(i);
  for (int y = 0; y < 40; ++y) {
    SCOPED_TRACE(y);
    for (const auto* path : {&software, &device}) {
      const std::pair<int, int> span = (*path)[y];
      if (expectedRow[y] < 0) {
        // Outside the disc: nothing, or at most a one-pixel edge row next to it.
        if (span.first >= 0) {
          EXPECT_TRUE(y == 5 || y == 27) << span.first;
        }
        continue;
      }
      const CircleRow& want = rows[expectedRow[y]];
      if (span.first < 0) {
        EXPECT_TRUE(y == 6 || y == 26) << "row missing";  // an edge row may fall either side
        continue;
      }
      EXPECT_LE(std::abs(span.first - want.start), 1) << span.first;
      EXPECT_LE(std::abs(span.second - want.end), 1) << span.second;
    }
    // And the two paths within 1 of each other.
    if (software[y].first >= 0 && device[y].first >= 0) {
      EXPECT_LE(std::abs(software[y].first - device[y].first), 1);
      EXPECT_LE(std::abs(software[y].second - device[y].second), 1);
    } else if (software[y].first >= 0 || device[y].first >= 0) {
      EXPECT_TRUE(y == 5 || y == 6 || y == 26 || y == 27)
          << software[y].first << " " << device[y].first;
    }
  }
  // Nothing of the circle anywhere else: the disc is about (16, 16) whatever was asked.
  int inside = 0;
  for (int y = 0; y < 40; ++y)
    inside += software[y].first >= 0 ? software[y].second - software[y].first : 0;
  EXPECT_GT(inside, 300);
}

}  // namespace
