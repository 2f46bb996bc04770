// The platform loader over real GIF and WebP files: what the loading pipeline makes of them
// (format, pitch, pixels) against giflib's and libwebp's own decodes, the refusals (no factory,
// a file stream, other formats, cut files), and the factory's class in the COM registry.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdBaseImageWin/ZdBaseImageWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/com/ComClasses.h"
#include "platform/wic/Wic.h"
#include "tests/ZeDodSource/Windows/ZdBaseImageWin/GifReference.h"
#include "tools/wicimages/WicTestImages.h"

namespace {

using namespace ZeDod;
using zd_tools::Bytes;
using zd_tools::GifColour;
using zd_tools::GifFrameSpec;

// A palette of n colours that differ from each other in every channel.
std::vector<GifColour> TestPalette(int n, int seed) {
  std::vector<GifColour> colours;
  for (int i = 0; i < n; ++i) {
    // The casts wrap at 256: seed 1 and i = 7 give 260, stored as 4. The factors are odd, so
    // colours stay distinct for up to 256 entries.
    colours.push_back({static_cast<std::uint8_t>(i * 37 + seed), static_cast<std::uint8_t>(255 - i * 11),
                       static_cast<std::uint8_t>(i * 5 + seed * 3)});
  }
  return colours;
}

// Neighbouring pixels and rows get different indices: with 16 colours, (1, 0) gives 3 and (0, 1)
// gives 7. Rows put in the wrong order therefore show up in the comparison.
std::vector<std::uint8_t> TestIndices(int width, int height, int colours) {
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) indices.push_back(static_cast<std::uint8_t>((x * 3 + y * 7) % colours));
  }
  return indices;
}

// Blue follows x, green follows y and red follows both, so swapped channels or swapped axes change
// the result. With alpha off, every fourth byte is 255.
std::vector<std::uint8_t> TestBgra(int width, int height, int seed, bool alpha) {
  std::vector<std::uint8_t> p;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.push_back(static_cast<std::uint8_t>(x * 9 + seed));
      p.push_back(static_cast<std::uint8_t>(y * 13));
      p.push_back(static_cast<std::uint8_t>((x + y) * 5 + seed));
      // Alpha 0 is left out: libwebp's encoder may drop the colour under it.
      p.push_back(alpha ? static_cast<std::uint8_t>(1 + (x * 31 + y * 17) % 255) : 255);
    }
  }
  return p;
}

// The image's pixel rows without their pitch padding.
std::vector<std::uint8_t> Rows(const BaseImage& image) {
  std::vector<std::uint8_t> out;
  const int rowBytes = image.Width * image.Format.PixelBytes;
  for (int y = 0; y < image.Height; ++y) {
    // Rows are found by Pitch but copied by their pixel width, so the result compares with tightly
    // packed references whatever the pitch is.
    const std::uint8_t* row = image.Data + static_cast<std::ptrdiff_t>(y) * image.Pitch;
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

// Every test gets its own start of the image library with object creation working. The failure
// switch is reset on both sides, so a test that turns it on cannot affect the next one.
class WicLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWinApiTable();
    ZdComSetCreationFailingForTest(false);
    ASSERT_EQ(InitializeBaseImage(), 0);
  }
  void TearDown() override {
    TerminateBaseImage();
    ZdComSetCreationFailingForTest(false);
  }
  // Through the whole pipeline from memory, as graph loading calls it; -1 when no loader took it.
  int Load(const Bytes& file, BaseImage* image, bool headerOnly = false) {
    ImageLoadSettings settings;
    CaptureImageLoadSettings(&settings);
    settings.HeaderOnly = headerOnly ? 1 : 0;
    // Clearing the whole struct leaves Data null after a refusal unless a loader sets it, which
    // the refusal test checks. It also forgets earlier pixels, so an image must be disposed of
    // before it is reused.
    std::memset(image, 0, sizeof *image);
    return LoadBaseImageCore(&settings, nullptr, file.data(), file.size(), 1, 0, 0, 1, image, nullptr, nullptr);
  }
};

TEST_F(WicLoader, GifsLoadAsArgb8FromTheirColourMaps) {
  const int w = 21, h = 13;
  const std::vector<GifColour> global = TestPalette(16, 1);
  // A spec holds the indices, an optional local palette and the transparent index, with -1 for
  // none.
  GifFrameSpec plain{TestIndices(w, h, 16), {}, -1};
  GifFrameSpec keyed{TestIndices(w, h, 16), {}, 3};
  GifFrameSpec local{TestIndices(w, h, 8), TestPalette(8, 90), -1};
  // The second frame is index 5 throughout, so taking it, or drawing it over the first, would not
  // match the reference.
  GifFrameSpec second{std::vector<std::uint8_t>(w * h, 5), {}, -1};
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"palette", zd_tools::MakeGif(w, h, global, {plain}, false)},
      {"transparent index", zd_tools::MakeGif(w, h, global, {keyed}, false)},
      {"interlaced", zd_tools::MakeGif(w, h, global, {plain}, true)},
      {"local colour map", zd_tools::MakeGif(w, h, global, {local}, false)},
      {"two frames: the first", zd_tools::MakeGif(w, h, global, {plain, second}, false)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.what;
    int rw = 0, rh = 0;
    const std::vector<std::uint8_t> reference = zd_test::GifReference(c.file, &rw, &rh);
    BaseImage image;
    ASSERT_EQ(Load(c.file, &image), 0) << c.what;
    PixelFormat argb{};
    SetupArgb8Format(&argb);
    // The format is compared as raw bytes, padding included, which is why argb is zeroed before it
    // is filled in.
    EXPECT_EQ(std::memcmp(&image.Format, &argb, sizeof argb), 0) << c.what;
    EXPECT_EQ(image.Width, w) << c.what;
    EXPECT_EQ(image.Height, h) << c.what;
    EXPECT_EQ(image.Pitch, 4 * w) << c.what;
    EXPECT_EQ(Rows(image), reference) << c.what;
    DisposeBaseImage(&image);
  }
  // By hand: the transparent index reads alpha 0, the others 255; the local map wins.
  BaseImage keyedImage, localImage, plainImage, interlacedImage;
  // These numbers are positions in the table above (1 keyed, 3 local, 0 plain, 2 interlaced), so
  // reordering its rows means changing them too.
  ASSERT_EQ(Load(cases[1].file, &keyedImage), 0);
  ASSERT_EQ(Load(cases[3].file, &localImage), 0);
  ASSERT_EQ(Load(cases[0].file, &plainImage), 0);
  ASSERT_EQ(Load(cases[2].file, &interlacedImage), 0);
  const std::vector<GifColour> localColours = TestPalette(8, 90);
  for (int i = 0; i < w * h; ++i) {
    const int index = keyed.indices[i];
    // Using 4 * i as the offset relies on the pitch of 4 * w checked above: 84 bytes for 21
    // pixels, with no gap between rows.
    ASSERT_EQ(keyedImage.Data[4 * i + 3], index == 3 ? 0 : 255) << i;
    const GifColour& c = localColours[local.indices[i]];
    ASSERT_EQ(localImage.Data[4 * i + 2], c.r) << i;
    ASSERT_EQ(localImage.Data[4 * i + 1], c.g) << i;
    ASSERT_EQ(localImage.Data[4 * i], c.b) << i;
  }
  // An interlaced GIF stores these 13 rows as 0, 8, then 4, 12, then 2, 6, 10, then the odd ones;
  // after loading they must be back in order.
  EXPECT_EQ(Rows(interlacedImage), Rows(plainImage));
  for (BaseImage* i : {&keyedImage, &localImage, &plainImage, &interlacedImage}) DisposeBaseImage(i);
}

TEST_F(WicLoader, WebpsLoadInTheirOwnFormatsEqualToLibwebp) {
  // Lossy without alpha: 24-bit B, G, R rows with a pitch of 3 x width (15 for 5, not 16).
  const std::vector<std::uint8_t> bgra = TestBgra(5, 3, 7, false);
  std::vector<std::uint8_t> bgr;
  // The lossy encoder's input has no alpha, so every fourth byte is left out.
  for (std::size_t i = 0; i < bgra.size(); i += 4) bgr.insert(bgr.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
  const Bytes lossy = zd_tools::MakeLossyWebp(bgr, 5, 3, 80);
  BaseImage image;
  ASSERT_EQ(Load(lossy, &image), 0);
  PixelFormat rgb24{};
  SetupRgb24Format(&rgb24);
  EXPECT_EQ(std::memcmp(&image.Format, &rgb24, sizeof rgb24), 0);
  EXPECT_EQ(image.Pitch, 15);
  int rw = 0, rh = 0;
  // Lossy coding changes the pixels, so the reference is libwebp's decode of the same file and not
  // the source bytes.
  std::uint8_t* reference = WebPDecodeBGR(lossy.data(), lossy.size(), &rw, &rh);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(Rows(image), std::vector<std::uint8_t>(reference, reference + 5 * 3 * 3));
  // libwebp allocated this buffer, so its own function has to free it.
  WebPFree(reference);
  DisposeBaseImage(&image);

  // Lossless with alpha: ARGB8, every byte as it went in.
  const std::vector<std::uint8_t> translucent = TestBgra(33, 17, 3, true);
  ASSERT_EQ(Load(zd_tools::MakeLosslessWebp(translucent, 33, 17), &image), 0);
  PixelFormat argb{};
  SetupArgb8Format(&argb);
  EXPECT_EQ(std::memcmp(&image.Format, &argb, sizeof argb), 0);
  EXPECT_EQ(image.Pitch, 4 * 33);
  EXPECT_EQ(Rows(image), translucent);
  DisposeBaseImage(&image);

  // An animation gives its first frame.
  const std::vector<std::uint8_t> first = TestBgra(12, 10, 1, true), second = TestBgra(12, 10, 120, true);
  ASSERT_EQ(Load(zd_tools::MakeAnimatedWebp({first, second}, 12, 10), &image), 0);
  EXPECT_EQ(image.Width, 12);
  // The seeds 1 and 120 shift blue and red, so the second frame could not pass for the first.
  EXPECT_EQ(Rows(image), first);
  DisposeBaseImage(&image);
}

// Setting HeaderOnly does not spare the caller the pixels: Data is filled as in a full load and
// still has to be disposed of.
TEST_F(WicLoader, HeaderOnlyStillDecodesThePixels) {
  const std::vector<std::uint8_t> pixels = TestBgra(9, 4, 2, true);
  BaseImage image;
  ASSERT_EQ(Load(zd_tools::MakeLosslessWebp(pixels, 9, 4), &image, true), 0);
  ASSERT_NE(image.Data, nullptr);
  EXPECT_EQ(Rows(image), pixels);
  DisposeBaseImage(&image);
}

TEST_F(WicLoader, RefusedInputsGiveMinusOne) {
  const Bytes gif = zd_tools::MakeGif(40, 30, TestPalette(4, 0), {{TestIndices(40, 30, 4), {}, -1}}, false);
  const Bytes webp = zd_tools::MakeLosslessWebp(TestBgra(40, 30, 0, true), 40, 30);
  // Keeps the first n bytes; n must not exceed the file's size.
  auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"GIF cut in its image data", cut(gif, gif.size() - 12)},
      {"GIF header alone", cut(gif, 13)},
      {"WebP cut in half", cut(webp, webp.size() / 2)},
      {"WebP header alone", cut(webp, 20)},
      {"an Ogg movie", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"an AVI movie", Bytes{'R', 'I', 'F', 'F', 100, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'}},
      {"an MP4 movie", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0}},
  };
  for (const Case& c : cases) {
    BaseImage image;
    EXPECT_EQ(Load(c.file, &image), -1) << c.what;
    EXPECT_EQ(image.Data, nullptr) << c.what;
  }
  // The loader itself refuses a stream that is not a memory stream.
  MemoryStream* memory = CreateMemoryStream(gif.data(), static_cast<std::uint32_t>(gif.size()));
  StreamFunctions notMemory = GetMemoryStreamFunctions();
  // Only Read is exchanged, so the refusal comes from that one entry while the stream behind it is
  // still the memory stream.
  notMemory.Read = GetFileStreamFunctions().Read;
  StreamSource fileLike{notMemory, memory};
  BaseImage image{};
  EXPECT_EQ(LoadImageWithWic(&fileLike, &image, 0), -1);
  StreamSource real{GetMemoryStreamFunctions(), memory};
  // The same stream with its own functions loads, which shows that the GIF was good and that the
  // refusal left the stream usable.
  ASSERT_EQ(LoadImageWithWic(&real, &image, 0), 0);
  DisposeBaseImage(&image);
  GetMemoryStreamFunctions().Close(memory);
}

TEST_F(WicLoader, WithoutTheFactoryEveryLoadIsRefusedAndThePlatformStaysLast) {
  // SetUp has already started the library with a working factory, so it must be ended and started
  // again for the failure to take effect.
  TerminateBaseImage();
  // Set to 0 first, so that the 1 read below can only come from the start itself.
  SetPlatformImageLoaderLast(0);
  ZdComSetCreationFailingForTest(true);
  ASSERT_EQ(InitializeBaseImage(), 0);
  EXPECT_EQ(GetPlatformImageLoaderLast(), 1);
  BaseImage image;
  EXPECT_EQ(Load(zd_tools::MakeLosslessWebp(TestBgra(4, 4, 0, true), 4, 4), &image), -1);
  void* object = nullptr;
  // E_FAIL, not REGDB_E_CLASSNOTREG: the class is known here, but making it fails.
  EXPECT_EQ(WinApi_CoCreateInstance(CLSID_WICImagingFactory, nullptr, 1, IID_IWICImagingFactory, &object, 0), E_FAIL);
  EXPECT_EQ(object, nullptr);
}

TEST_F(WicLoader, TheRegistryServesTheFactoryAndNoOtherNewClass) {
  void* object = nullptr;
  ASSERT_EQ(WinApi_CoCreateInstance(CLSID_WICImagingFactory, nullptr, 1, IID_IWICImagingFactory, &object, 0), S_OK);
  ASSERT_NE(object, nullptr);
  auto* factory = static_cast<IWICImagingFactory*>(object);
  IWICStream* stream = nullptr;
  ASSERT_EQ(factory->CreateStream(&stream), S_OK);
  // The stream reads this array in place, so the array has to outlive it. A complete PNG signature
  // still finds no decoder, as the result below requires.
  BYTE png[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  ASSERT_EQ(stream->InitializeFromMemory(png, sizeof png), S_OK);
  IWICBitmapDecoder* decoder = nullptr;
  EXPECT_EQ(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder),
            WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(decoder, nullptr);
  // No decoder was made, so only the stream and the factory hold references to give back.
  stream->Release();
  factory->Release();
  // The movie filter graph's class is not ours.
  const CLSID filterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
  EXPECT_EQ(WinApi_CoCreateInstance(filterGraph, nullptr, 1, IID_IWICImagingFactory, &object, 0), REGDB_E_CLASSNOTREG);
}

}  // namespace
