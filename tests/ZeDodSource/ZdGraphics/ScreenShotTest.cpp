// The screenshot savers on the software path in a real window: the sizes and handles they
// refuse, PNG files of graphs read back with libpng, JPEG files of the draw screen read back
// with libjpeg, a target that cannot be written, and the screenshot sequence saving what the
// window shows.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/ZeDodSource/ZdGraphics/SoftwareWindowFixture.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/ScreenShot.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

// After the platform types, which libjpeg's TRUE and FALSE would otherwise replace.
#include "tests/support/JpegReference.h"

namespace {

using namespace ZeDod;

bool ShotFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Every pixel of a MEMIMG as the 8-bit RGB the writers make of it: 8-bit channels as they
// are, 5- and 6-bit channels widened by repeating their high bits (x << 3 | x >> 2, x << 2 | x >> 4),
// as the window shows them.
std::vector<std::uint8_t> ExpectedRgb(const MEMIMG& image, int width, int height) {
  std::vector<std::uint8_t> rgb;
  const int bytes = GetMemImgPixelBytes(&image);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch;
    for (int x = 0; x < width; ++x) {
      if (bytes == 2) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        const unsigned r5 = v >> 11, g6 = v >> 5 & 63, b5 = v & 31;
        rgb.push_back(static_cast<std::uint8_t>(r5 << 3 | r5 >> 2));
        rgb.push_back(static_cast<std::uint8_t>(g6 << 2 | g6 >> 4));
        rgb.push_back(static_cast<std::uint8_t>(b5 << 3 | b5 >> 2));
      } else {
        rgb.push_back(row[4 * x + 2]);
        rgb.push_back(row[4 * x + 1]);
        rgb.push_back(row[4 * x]);
      }
    }
  }
  return rgb;
}

// Stores (r, g, b) as pixel x of a row of 5:6:5 (bytes 2) or X8R8G8B8 pixels.
void StoreShotPixel(std::uint8_t* row, int x, int bytes, unsigned r, unsigned g, unsigned b) {
  if (bytes == 2) {
    const unsigned v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    row[2 * x] = static_cast<std::uint8_t>(v);
    row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
  } else {
    row[4 * x] = static_cast<std::uint8_t>(b);
    row[4 * x + 1] = static_cast<std::uint8_t>(g);
    row[4 * x + 2] = static_cast<std::uint8_t>(r);
    row[4 * x + 3] = 0xFF;
  }
}

// Fills a MEMIMG with a pattern in which neighbouring pixels differ in every channel.
void FillShotPattern(MEMIMG& image) {
  const int bytes = GetMemImgPixelBytes(&image);
  for (int y = 0; y < image.Height; ++y) {
    std::uint8_t* row = image.Pixels + static_cast<std::ptrdiff_t>(y) * image.Base->Pitch;
    for (int x = 0; x < image.Width; ++x) {
      StoreShotPixel(row, x, bytes, (x * 7 + y) & 255, (y * 5 + x * 3) & 255, (x * y) & 255);
    }
  }
}

// A PNG file read with libpng as 8-bit RGB; empty when unreadable.
std::vector<std::uint8_t> ReadShotPng(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint8_t> rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgb;
}


// libjpeg's luminance quantisation table for a quality.
std::vector<unsigned> LuminanceTableForQuality(int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  std::vector<unsigned> table(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&info);
  return table;
}


// True when the file's frame header is the baseline one (SOF0).
bool JpegIsBaseline(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const int marker = bytes[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return marker == 0xC0;
    }
    at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
  }
  return false;
}

class ScreenShot : public zd_test::SoftwareWindowFixture {
 protected:
  void SetUp() override {
    SoftwareWindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(SetDrawTarget(BackScreenHandle), 0);
  }
  void TearDown() override {
    for (const std::string& path : made_) std::remove(path.c_str());
    SetScreenShotSizeSource(nullptr);
    SoftwareWindowFixture::TearDown();
  }
  // A file name of this test, removed at its end.
  std::string ShotPath(const std::string& name) {
    made_.push_back("screenshot_test_" + name);
    return made_.back();
  }

 private:
  std::vector<std::string> made_;
};

TEST_P(ScreenShot, SizesAndHandlesOutsideTheImageWriteNothing) {
  const HandleValue graph = CreateRenderTargetGraph(320, 200, 0);
  ASSERT_GE(graph, 0);
  const HandleValue deleted = CreateRenderTargetGraph(320, 200, 0);
  ASSERT_GE(deleted, 0);
  ASSERT_EQ(DeleteGraph(deleted), 0);
  struct Case {
    const char* what;
    bool jpeg;
    HandleValue graph;
    int width, height;
    int result;
  } cases[] = {
      {"jpeg zero width", true, -1, 0, 480, -1},
      {"jpeg wider than the screen", true, -1, 641, 480, -1},
      {"jpeg taller than the screen", true, -1, 640, 481, -1},
      {"jpeg negative height", true, -1, 640, -1, -1},
      {"jpeg whole screen", true, -1, 640, 480, 0},
      {"png deleted graph", false, deleted, 320, 200, -1},
      {"png screen handle is no graph", false, BackScreenHandle, 320, 200, -1},
      {"png whole graph", false, graph, 320, 200, 0},
      {"png part of the graph", false, graph, 17, 3, 0},
      {"png one column too wide", false, graph, 321, 200, -1},
      {"png one row too tall", false, graph, 320, 201, -1},
      {"png zero height", false, graph, 320, 0, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = ShotPath("size" + std::to_string(n++) + (c.jpeg ? ".jpg" : ".png"));
    const int result = c.jpeg ? SaveScreenAsJpegFile(c.width, c.height, path.c_str())
                              : SaveScreenAsPngFile(c.graph, c.width, c.height, path.c_str());
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(ShotFileExists(path), c.result == 0) << c.what;
    if (c.result == 0 && !c.jpeg) {
      int w = 0, h = 0;
      EXPECT_FALSE(ReadShotPng(path, &w, &h).empty()) << c.what;
      EXPECT_EQ(w, c.width) << c.what;
      EXPECT_EQ(h, c.height) << c.what;
    }
  }
  DeleteGraph(graph);
}

TEST_P(ScreenShot, PngOfAGraphHoldsItsPixelsWidenedToEightBits) {
  const HandleValue graph = CreateRenderTargetGraph(320, 200, 0);
  ASSERT_GE(graph, 0);
  GraphRecord* record = GetGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(GetMemImgPixelBytes(&record->Image), GetParam() / 8);
  FillShotPattern(record->Image);
  const std::string path = ShotPath("pattern.png");
  ASSERT_EQ(SaveScreenAsPngFile(graph, 320, 200, path.c_str()), 0);
  EXPECT_EQ(std::system(("pngcheck -q " + path + " > /dev/null").c_str()), 0);
  int width = 0, height = 0;
  const std::vector<std::uint8_t> saved = ReadShotPng(path, &width, &height);
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 200);
  const std::vector<std::uint8_t> expected = ExpectedRgb(record->Image, 320, 200);
  int wrong = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) wrong += saved[i] != expected[i] ? 1 : 0;
  EXPECT_EQ(wrong, 0);
  DeleteGraph(graph);
}

// A graph with alpha can be read even though it cannot be drawn into: its PNG holds its
// colours and its alpha as they are.
TEST_P(ScreenShot, PngOfAnAlphaGraphHoldsItsAlpha) {
  BaseImage pixels{};
  ASSERT_EQ(CreateArgb8BaseImage(40, 30, &pixels), 0);
  const auto argb = [](int x, int y) {
    return static_cast<std::uint32_t>((x * 6 + y) & 255) << 24 | static_cast<std::uint32_t>(x * 5) << 16 |
           static_cast<std::uint32_t>(y * 7) << 8 | static_cast<std::uint32_t>((x + y) * 3);
  };
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t p = argb(x, y);
      std::memcpy(static_cast<std::uint8_t*>(pixels.Data) + y * pixels.Pitch + x * 4, &p, 4);
    }
  const HandleValue graph = MakeGraphFromBaseImage(&pixels);
  DisposeBaseImage(&pixels);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(SetDrawTarget(graph), -1);  // drawing into it stays refused
  // What the graph holds, each channel widened to 8 bits (a narrower channel's high bits repeated
  // below it, so 4 bits become v x 17): on a 32-bit screen the pixels as given.
  const GraphRecord* record = GetGraphRecord(graph, 0);
  ASSERT_NE(record, nullptr);
  const PixelFormat& f = *record->Image.Base->Format;
  ASSERT_NE(f.AlphaWidth, 0);
  std::vector<std::uint32_t> held;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      std::uint32_t word = 0;
      std::memcpy(&word, record->Image.Pixels + y * record->Image.Base->Pitch + x * f.PixelBytes, f.PixelBytes);
      const auto widen = [&](std::uint32_t mask, int shift, int width) {
        std::uint32_t v = ((word & mask) >> shift) << (8 - width);
        for (int filled = width; filled < 8; filled *= 2) v |= v >> filled;
        return v & 0xFFu;
      };
      held.push_back(widen(f.AlphaMask, f.AlphaShift, f.AlphaWidth) << 24 |
                     widen(f.RedMask, f.RedShift, f.RedWidth) << 16 |
                     widen(f.GreenMask, f.GreenShift, f.GreenWidth) << 8 | widen(f.BlueMask, f.BlueShift, f.BlueWidth));
    }
  if (GetParam() == 32) {
    for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(held[i], argb(i % 40, i / 40)) << i;
  }
  const std::string path = ShotPath("alpha.png");
  ASSERT_EQ(SaveScreenAsPngFile(graph, 40, 30, path.c_str()), 0);
  DeleteGraph(graph);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  EXPECT_NE(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> bgra(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr));
  ASSERT_EQ(image.width, 40u);
  ASSERT_EQ(image.height, 30u);
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      std::uint32_t p = 0;
      std::memcpy(&p, &bgra[(static_cast<std::size_t>(y) * 40 + x) * 4], 4);
      wrong += p != held[static_cast<std::size_t>(y) * 40 + x] ? 1 : 0;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_P(ScreenShot, JpegOfTheDrawScreenIsBaselineAndCloseToIt) {
  MEMIMG& screen = GetSoftwareScreens().Screen;
  ASSERT_EQ(screen.Width, 640);
  const int bytes = GetMemImgPixelBytes(&screen);
  for (int y = 0; y < 480; ++y) {
    std::uint8_t* row = screen.Pixels + static_cast<std::ptrdiff_t>(y) * screen.Base->Pitch;
    for (int x = 0; x < 640; ++x) {
      StoreShotPixel(row, x, bytes, x * 255 / 639, y * 255 / 479, (x + y) * 255 / 1118);
    }
  }
  const std::string path = ShotPath("smooth.jpg");
  // The short form takes the game's screen size from the engine's source.
  SetScreenShotSizeSource([](int* w, int* h) {
    *w = 640;
    *h = 480;
  });
  ASSERT_EQ(SaveScreenAsJpeg(path.c_str()), 0);
  zd_test::JpegFileFacts facts;
  facts.progressive = true;
  const std::vector<std::uint8_t> decoded = zd_test::ReadJpegWithLibjpeg(path, &facts);
  const int width = facts.width, height = facts.height;
  const std::vector<unsigned>& table = facts.luminanceTable;
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  EXPECT_FALSE(facts.progressive);
  EXPECT_TRUE(JpegIsBaseline(path));
  // Quality 95: the luminance table libjpeg makes for it (quality 90 would differ).
  EXPECT_EQ(table, LuminanceTableForQuality(95));
  EXPECT_NE(table, LuminanceTableForQuality(90));
  const std::vector<std::uint8_t> expected = ExpectedRgb(screen, 640, 480);
  double error[3] = {0, 0, 0};
  for (std::size_t i = 0; i < expected.size(); ++i) error[i % 3] += std::abs(decoded[i] - expected[i]);
  for (double& e : error) {
    e /= 640.0 * 480.0;
    EXPECT_LE(e, 3.0);
  }
}

TEST_P(ScreenShot, ATargetThatCannotBeWrittenFails) {
  const std::string folder = ShotPath("folder.png");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const HandleValue graph = CreateRenderTargetGraph(64, 48, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(SaveScreenAsPngFile(graph, 64, 48, folder.c_str()), -1);
  EXPECT_EQ(SaveScreenAsJpegFile(64, 48, folder.c_str()), -1);
  const std::string missing = "screenshot_test_no_such_folder/shot.png";
  EXPECT_EQ(SaveScreenAsPngFile(graph, 64, 48, missing.c_str()), -1);
  EXPECT_FALSE(ShotFileExists(missing));
  ::rmdir(folder.c_str());
  DeleteGraph(graph);
}

TEST_P(ScreenShot, ALongPathIsConvertedOffTheStack) {
  // A path of 600 units and more: beyond the 512 converted on the stack.
  const std::string path = ShotPath(std::string(200, 'l') + ".png");
  const HandleValue graph = CreateRenderTargetGraph(8, 8, 0);
  ASSERT_GE(graph, 0);
  std::string deep = path;
  while (deep.size() < 600) deep = "./" + deep;
  EXPECT_EQ(SaveScreenAsPngFile(graph, 8, 8, deep.c_str()), 0);
  EXPECT_TRUE(ShotFileExists(path));
  DeleteGraph(graph);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenShot, ::testing::Values(16, 32));

// The screenshot key's sequence over a presented frame: the PNG holds what the window shows.
// On 16-bit screens both the window and the file widen 5 and 6 bits by repeating their high bits.
class ScreenShotOfWindow : public ScreenShot {};

TEST_P(ScreenShotOfWindow, TheSavedFrameEqualsWhatTheWindowShows) {
  FillShotPattern(GetSoftwareScreens().Screen);
  ASSERT_EQ(PresentScreen(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  SetScreenShotSizeSource([](int* w, int* h) {
    *w = 640;
    *h = 480;
  });
  const HandleValue graph = CreateRenderTargetGraph(640, 480, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(CopyDrawScreenToGraph(640, 480, graph), 0);
  const std::string path = ShotPath("frame.png");
  ASSERT_EQ(SaveScreenAsPng(graph, path.c_str()), 0);
  DeleteGraph(graph);
  int width = 0, height = 0;
  const std::vector<std::uint8_t> saved = ReadShotPng(path, &width, &height);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  int wrong = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t* p = &saved[(static_cast<std::size_t>(y) * 640 + x) * 3];
      wrong += shown.At(x, y) != (static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]) ? 1 : 0;
    }
  }
  EXPECT_EQ(wrong, 0);
  zd_test::SaveShownPng(shown);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenShotOfWindow, ::testing::Values(16, 32));

}  // namespace
