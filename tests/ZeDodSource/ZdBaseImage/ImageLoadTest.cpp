// The loading pipeline: loader order, the steps after loading, alpha companion names and
// files, and the bitmap conversions both ways.
#include <filesystem>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/base/Utf16.h"
#include "platform/gdi/Gdi.h"
#include "tests/ZeDodSource/ZdBaseImage/ImageTestSupport.h"
#include "tests/support/TestData.h"

namespace ZeDod {
namespace {

using namespace ImageTest;
namespace fs = std::filesystem;

using zd_test::Data;

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeLowLevelFileFunctions();
    root_ = fs::temp_directory_path() / ("zd_image_pipeline_" + std::to_string(::getpid()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    fs::remove_all(root_);
    SetImageLoadPremultiplyAlpha(0);
    SetImageLoadTransparentColorUse(0);
    SetImageLoadTransparentColor(0);
  }
  std::u16string Path(const char* name) { return ZdUtf8ToUtf16((root_ / name).string()); }
  fs::path root_;
};

Bytes Bgra(int width, int height, const Bytes& pixels) {
  Bytes b{'B', 'G', 'R', 'A'};
  Put32(b, 0x08080808);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Append(b, pixels);
  return b;
}

int platformCalls = 0;
int RecordingPlatformLoader(StreamSource*, BaseImage*, int) {
  ++platformCalls;
  return -1;
}

TEST_F(Pipeline, LoadersRunInOrderAndThePlatformLoaderComesLast) {
  ImageLoaderFunction saved = PlatformImageLoaderTable[0];
  PlatformImageLoaderTable[0] = RecordingPlatformLoader;
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  const Bytes junk{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  BaseImage image;
  platformCalls = 0;
  SetPlatformImageLoaderLast(1);
  EXPECT_EQ(LoadBaseImageCore(&settings, nullptr, junk.data(), junk.size(), 1, 0, 0, 0, &image, nullptr, nullptr), -1);
  EXPECT_EQ(platformCalls, 1);
  // With the platform loader first, it is asked before the built-in ones accept a file.
  platformCalls = 0;
  SetPlatformImageLoaderLast(0);
  const Bytes file = Bgra(1, 1, {1, 2, 3, 4});
  ASSERT_EQ(LoadBaseImageCore(&settings, nullptr, file.data(), file.size(), 1, 0, 0, 0, &image, nullptr, nullptr), 0);
  EXPECT_EQ(platformCalls, 1);
  DisposeBaseImage(&image);
  PlatformImageLoaderTable[0] = saved;
  SetPlatformImageLoaderLast(1);
}

TEST_F(Pipeline, StepsAfterLoading) {
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  // Mirror: a 3 x 1 image 1, 2, 3 becomes 3, 2, 1.
  const Bytes row = Bgra(3, 1, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255});
  ImageHolder mirrored;
  ASSERT_EQ(LoadBaseImageCore(&settings, nullptr, row.data(), row.size(), 1, 0, 1, 0, mirrored.get(), nullptr, nullptr), 0);
  EXPECT_EQ(PixelAt(mirrored.get(), 0, 0).r, 3);
  EXPECT_EQ(PixelAt(mirrored.get(), 2, 0).r, 1);

  // Keying: a 24-bit image becomes ARGB8, magenta turns transparent black, the rest opaque.
  WriteTestFile((root_ / "key.bmp").string(), ReadFileBytes(Data("bmp24.bmp")));
  SetImageLoadPremultiplyAlpha(1);
  SetImageLoadTransparentColorUse(1);
  SetImageLoadTransparentColor(0xFF0000);  // the red corner of the fixture
  CaptureImageLoadSettings(&settings);
  ImageHolder keyed;
  ASSERT_EQ(LoadBaseImageCore(&settings, Path("key.bmp").c_str(), nullptr, 0, 0, 0, 0, 0, keyed.get(), nullptr, nullptr), 0);
  EXPECT_EQ(keyed->Format.AlphaMask, 0xFF000000u);
  EXPECT_EQ(PixelAt(keyed.get(), 0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(PixelAt(keyed.get(), 2, 0).a, 255);
  // The no-keying flag premultiplies instead (nothing to do without alpha).
  ImageHolder plain;
  ASSERT_EQ(LoadBaseImageCore(&settings, Path("key.bmp").c_str(), nullptr, 0, 0, 0, 0, 1, plain.get(), nullptr, nullptr), 0);
  EXPECT_EQ(plain->Format.PixelBytes, 3);
  // An image with alpha is premultiplied.
  const Bytes half = Bgra(1, 1, {200, 100, 50, 128});
  ImageHolder premultiplied;
  ASSERT_EQ(LoadBaseImageCore(&settings, nullptr, half.data(), half.size(), 1, 0, 0, 0, premultiplied.get(), nullptr, nullptr), 0);
  EXPECT_EQ(Bytes(premultiplied->Data, premultiplied->Data + 4), (Bytes{100, 50, 25, 128}));

  // A missing file fails; the header-only flag answers sizes without pixels.
  BaseImage none;
  EXPECT_EQ(LoadBaseImageCore(&settings, Path("missing.bmp").c_str(), nullptr, 0, 0, 0, 0, 0, &none, nullptr, nullptr), -1);
  settings.HeaderOnly = 1;
  ASSERT_EQ(LoadBaseImageCore(&settings, Path("key.bmp").c_str(), nullptr, 0, 0, 0, 0, 0, &none, nullptr, nullptr), 0);
  EXPECT_EQ(none.Data, nullptr);
  EXPECT_EQ(none.Width, 3);
}

TEST_F(Pipeline, AlphaCompanionFiles) {
  struct Case {
    const char16_t* path;
    const char16_t* expected;
  } cases[] = {
      {u"img/pic.png", u"img/pic_a.png"},
      {u"pic", u"pic_a"},
      {u"a.b/c", u"a_a.b/c"},
      {u"x.tar.gz", u"x.tar_a.gz"},
  };
  for (const Case& c : cases) {
    char16_t out[1536];
    MakeAlphaFileName(c.path, out);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected));
  }
  char16_t tiny[4];
  MakeAlphaFileName(u"abcdef", tiny, sizeof tiny);
  EXPECT_EQ(std::u16string(tiny), u"abc");

  WriteTestFile((root_ / "pic.bmp").string(), ReadFileBytes(Data("bmp24.bmp")));
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  ImageHolder image, alpha;
  EXPECT_EQ(LoadBaseImageWithAlpha(&settings, Path("pic.bmp").c_str(), nullptr, 0, 0, nullptr, 0, 0, image.get(),
                                   alpha.get(), 0, 0),
            1);
  EXPECT_NE(image->Data, nullptr);
  WriteTestFile((root_ / "pic_a.bmp").string(), ReadFileBytes(Data("bmp24.bmp")));
  DisposeBaseImage(image.get());
  EXPECT_EQ(LoadBaseImageWithAlpha(&settings, Path("pic.bmp").c_str(), nullptr, 0, 0, nullptr, 0, 0, image.get(),
                                   alpha.get(), 0, 0),
            0);
  EXPECT_EQ(alpha->Width, 3);
}

TEST_F(Pipeline, BitmapsBothWays) {
  // A 3-pixel XRGB8 image becomes a 24-bit bitmap with 12-byte rows in a buffer of its own.
  ImageHolder xrgb;
  ASSERT_EQ(CreateXrgb8BaseImage(3, 1, xrgb.get()), 0);
  PaintBaseImage(xrgb.get(), 10, 20, 30, 0);
  std::vector<std::uint8_t> block(1068);
  auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
  void* bits = nullptr;
  ASSERT_EQ(ConvertBaseImageToBitmap(xrgb.get(), info, &bits), 1);
  EXPECT_EQ(info->bmiHeader.biBitCount, 24);
  EXPECT_EQ(info->bmiHeader.biHeight, -1);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(bits), static_cast<std::uint8_t*>(bits) + 4), (Bytes{30, 20, 10, 30}));
  ZD_FREE(bits);
  // A 4-pixel RGB 8:8:8 image with pitch 12 hands out its own data.
  ImageHolder rgb;
  ASSERT_EQ(CreateRgb24BaseImage(4, 1, rgb.get()), 0);
  ASSERT_EQ(ConvertBaseImageToBitmap(rgb.get(), info, &bits), 0);
  EXPECT_EQ(bits, rgb->Data);

  // A bottom-up 8-bit bitmap comes back as RGB 8:8:8 through GDI, top row first.
  std::vector<std::uint8_t> dib(40 + 1024, 0);
  auto* source = reinterpret_cast<BITMAPINFO*>(dib.data());
  source->bmiHeader = {40, 2, 2, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(dib.data() + 40);
  table[1] = {255, 0, 0, 0};  // blue
  table[2] = {0, 0, 255, 0};  // red
  const std::uint8_t pixels[8] = {1, 1, 0, 0, 2, 2, 0, 0};  // bottom row blue, top row red
  ImageHolder back;
  ASSERT_EQ(ConvertBitmapToBaseImage(source, pixels, back.get()), 1);
  EXPECT_EQ(back->Format.ColorBits, 24);
  EXPECT_EQ(PixelAt(back.get(), 0, 0), (Rgba{255, 0, 0, -1}));
  EXPECT_EQ(PixelAt(back.get(), 1, 1), (Rgba{0, 0, 255, -1}));
  // Top-down 16-bit BI_RGB is taken directly as X1R5G5B5.
  source->bmiHeader = {40, 1, -1, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  const std::uint8_t word[4] = {0x00, 0x7C, 0, 0};
  ImageHolder direct;
  ASSERT_EQ(ConvertBitmapToBaseImage(source, word, direct.get()), 1);
  EXPECT_EQ(direct->Format.SpareMask, 0x8000u);
  EXPECT_EQ(PixelAt(direct.get(), 0, 0).r, 255);

  // A file loaded as a DIB section.
  WriteTestFile((root_ / "dib.bmp").string(), ReadFileBytes(Data("bmp24.bmp")));
  HBITMAP bitmap = LoadImageToDibBitmap(Path("dib.bmp").c_str());
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION section{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
  EXPECT_EQ(section.dsBm.bmWidth, 3);
  EXPECT_EQ(section.dsBmih.biBitCount, 24);
  EXPECT_EQ(DeleteObject(bitmap), TRUE);
  EXPECT_EQ(LoadImageToDibBitmap(Path("missing.bmp").c_str()), nullptr);
}

}  // namespace
}  // namespace ZeDod
