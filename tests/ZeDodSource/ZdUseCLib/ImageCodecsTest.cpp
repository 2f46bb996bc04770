// libpng loading details and the PNG saver, JPEG through libjpeg against djpeg's pixels, and
// TIFF through libtiff against tiff2rgba's pixels.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ZeDodSource/ZdUseCLib/ZdUseCLib.h"
#include "platform/base/Utf16.h"
#include "tests/ZeDodSource/ZdUseCLib/PngTestSupport.h"
#include "tests/support/TestData.h"

namespace ZeDod {
namespace {

using namespace ImageTest;
namespace fs = std::filesystem;

using zd_test::Data;

// The pixel bytes of a binary PNM file (P5 or P6 with maxval 255).
Bytes PnmPixels(const Bytes& file) {
  // The header has four fields: the magic, width, height and maxval. In "P6 7 5 255" plus a
  // newline the scan stops at index 10, the newline, and the pixels start at 11.
  int fields = 0;
  std::size_t i = 0;
  while (i < file.size() && fields < 4) {
    // A comment is skipped up to its newline, which the whitespace branch then takes.
    if (file[i] == '#') {
      while (i < file.size() && file[i] != '\n') ++i;
    } else if (std::isspace(file[i])) {
      ++i;
    } else {
      // Counted where the field starts, then skipped to its end, so the loop leaves i on the
      // whitespace after maxval.
      ++fields;
      while (i < file.size() && !std::isspace(file[i])) ++i;
    }
  }
  // Exactly one whitespace byte ends the header. Skipping more would swallow pixels whose value
  // happens to be a blank or a newline, such as 32 or 10.
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(i + 1), file.end());
}

// Gives each test an empty folder of its own, created before it and deleted after it, even when an
// ASSERT ends the test early. The process id in the name keeps test processes running side by side
// apart.
class Codecs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zd_image_codecs_" + std::to_string(::getpid()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // The savers take UTF-16 paths, while the command line tools and ReadFileBytes take the narrow
  // form of the same path.
  std::u16string Wide(const char* name) { return ZdUtf8ToUtf16((root_ / name).string()); }
  std::string Narrow(const char* name) { return (root_ / name).string(); }
  fs::path root_;
};

TEST_F(Codecs, LibpngKeysAndShortStreams) {
  // Grey 8-bit with a key of 128: exactly the pixels of level 128 turn transparent.
  const Bytes grey = MakePng(Ihdr(3, 1, 8, 0), {{"tRNS", {0, 128}}}, {0, 0, 128, 255});
  // The first 0 of the image data is the row's filter type, so the three pixels are 0, 128 and
  // 255. The key is a two-byte big-endian value.
  ImageHolder image;
  ASSERT_EQ(RunLoader(LoadPngImageLibpng, grey, image.get()), 0);
  EXPECT_EQ(PixelAt(image.get(), 0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(image.get(), 1, 0), (Rgba{128, 128, 128, 0}));
  // The key adds an alpha channel, so grey comes out as 4 bytes a pixel: 3 x 4 = 12.
  EXPECT_EQ(image->Pitch, 12);
  // 16-bit RGBA keeps the high bytes.
  const Bytes rgba16 = MakePng(Ihdr(1, 1, 16, 6), {}, {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
  ImageHolder wide;
  ASSERT_EQ(RunLoader(LoadPngImageLibpng, rgba16, wide.get()), 0);
  EXPECT_EQ(PixelAt(wide.get(), 0, 0), (Rgba{0x12, 0x56, 0x9A, 0xDE}));
  // A stream cut inside the image data fails inside libpng.
  const Bytes full = ReadFileBytes(Data("inter32.png"));
  // A plain BaseImage is enough where the call must leave no pixels behind, which the check on
  // Data confirms.
  BaseImage cut;
  EXPECT_EQ(RunLoader(LoadPngImageLibpng, Bytes(full.begin(), full.begin() + 120), &cut), -1);
  EXPECT_EQ(cut.Data, nullptr);
  // Header only.
  BaseImage header;
  // The last argument asks for the header alone: the size is filled in and no pixels are made.
  ASSERT_EQ(RunLoader(LoadPngImageLibpng, full, &header, 1), 0);
  EXPECT_EQ(header.Data, nullptr);
  EXPECT_EQ(header.Width, 7);
}

TEST_F(Codecs, PngSaverWritesFilesThatReadBack) {
  struct Case {
    const char* name;
    bool alpha;
  } cases[] = {{"rgb.png", false}, {"rgba.png", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageHolder source;
    // Both creators take the same arguments, so the case only picks which one is called.
    ASSERT_EQ((c.alpha ? CreateArgb8BaseImage : CreateRgb24BaseImage)(5, 3, source.get()), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) SetBaseImagePixel(source.get(), x, y, x * 50, y * 100, 77, 255 - x * 10);
    }
    ASSERT_EQ(SavePngFile(Wide(c.name).c_str(), source.get(), 6), 0);
    // An outside judge of the file, so the saver is not checked by this program's own reader
    // alone.
    EXPECT_EQ(std::system(("pngcheck -q " + Narrow(c.name) + " > /dev/null").c_str()), 0);
    ImageHolder back;
    // Read back through the chunk decoder, not the libpng loader tested above.
    ASSERT_EQ(RunLoader(DecodePngChunks, ReadFileBytes(Narrow(c.name)), back.get()), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        Rgba want = PixelAt(source.get(), x, y);
        // PixelAt reports -1 for the alpha of an image that has none, so the 255 - x * 10 set
        // above is not expected back from the RGB file.
        if (!c.alpha) want.a = -1;
        EXPECT_EQ(PixelAt(back.get(), x, y), want);
      }
    }
  }
}

TEST_F(Codecs, SaversReportFailedWritesAndDeleteThePartialFile) {
  ImageHolder source;
  ASSERT_EQ(CreateRgb24BaseImage(64, 64, source.get()), 0);
  for (int i = 0; i < 64 * 64; ++i) SetBaseImagePixel(source.get(), i % 64, i / 64, i * 7, i * 13, i * 29, 0);
  EXPECT_EQ(SavePngFile(u"/nonexistent-folder/x.png", source.get(), 6), -1);
  EXPECT_EQ(SaveJpegFile(u"/nonexistent-folder/x.jpg", source.get(), 90), -1);
  // A file-size limit makes the writes fail part way.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error the savers can report.
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be put back without
  // privileges.
  small.rlim_cur = 512;
  setrlimit(RLIMIT_FSIZE, &small);
  // Level 0 stores the 64 x 64 x 3 = 12288 pixel bytes uncompressed, far past the 512 allowed.
  const int png = SavePngFile(Wide("cut.png").c_str(), source.get(), 0);
  const int jpeg = SaveJpegFile(Wide("cut.jpg").c_str(), source.get(), 100);
  // The limit holds for the whole process, so it is lifted before any check runs: a failure report
  // written to a file would be cut short too.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(png, -1);
  EXPECT_EQ(jpeg, -1);
  EXPECT_FALSE(fs::exists(root_ / "cut.png"));
  EXPECT_FALSE(fs::exists(root_ / "cut.jpg"));
}

TEST_F(Codecs, JpegMatchesDjpeg) {
  struct Case {
    const char* file;
    const char* reference;
    int channels;
    int pixelBytes;
    int tolerance;  // djpeg rounds c x k / 255; the loader truncates as the format asks
  } cases[] = {
      {"grey.jpg", "grey.ref.pgm", 1, 1, 0},
      {"cmyk.jpg", "cmyk.ref.ppm", 3, 3, 1},
  };
  // For the tolerance of 1 on CMYK: 100 x 150 / 255 is 58.8, which djpeg rounds to 59 and the
  // loader truncates to 58.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ImageHolder image;
    ASSERT_EQ(RunLoader(LoadJpegImage, ReadFileBytes(Data(c.file)), image.get()), 0);
    EXPECT_EQ(image->Format.PixelBytes, c.pixelBytes);
    EXPECT_EQ(image->Pitch, image->Width * c.pixelBytes);
    Bytes reference = PnmPixels(ReadFileBytes(Data(c.reference)));
    // The grey reference has one byte a pixel. Each is tripled because ExpectPixels is called with
    // three channels for both files.
    if (c.channels == 1) {
      Bytes rgb;
      for (std::uint8_t v : reference) Append(rgb, {v, v, v});
      reference = rgb;
    }
    ExpectPixels(image.get(), reference, 3, false, c.tolerance);
  }
}

TEST_F(Codecs, JpegEdgesAndTheSaver) {
  const Bytes rgb = ReadFileBytes(Data("rgb.jpg"));
  ImageHolder truncated;
  // A JPEG cut to three quarters of its bytes still loads, and reports the full width.
  ASSERT_EQ(RunLoader(LoadJpegImage, Bytes(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(rgb.size() * 3 / 4)),
                      truncated.get()),
            0);
  EXPECT_EQ(truncated->Width, 64);
  BaseImage refused;
  EXPECT_EQ(RunLoader(LoadJpegImage, Bytes{0xFF}, &refused), -1);
  // The first byte fits a JPEG, but a start marker needs 0xFF 0xD8.
  EXPECT_EQ(RunLoader(LoadJpegImage, Bytes{0xFF, 0x00, 1, 2, 3}, &refused), -1);
  BaseImage header;
  ASSERT_EQ(RunLoader(LoadJpegImage, rgb, &header, 1), 0);
  EXPECT_EQ(header.Data, nullptr);
  EXPECT_EQ(header.Height, 48);

  // A file that starts with 0xFF but is a TGA (ID length 255): libjpeg refuses it and the
  // pipeline goes on to the TGA loader.
  Bytes tga{255, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20};
  // The pixel data starts after the 18-byte header and the 255 ID bytes, at byte 273. The one
  // pixel is stored blue first, so 1, 2, 3 reads back as red 3, green 2, blue 1.
  tga.resize(tga.size() + 255, 0);
  Append(tga, {1, 2, 3});
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  ImageHolder viaTga;
  ASSERT_EQ(LoadBaseImageCore(&settings, nullptr, tga.data(), tga.size(), 1, 0, 0, 0, viaTga.get(), nullptr, nullptr), 0);
  EXPECT_EQ(PixelAt(viaTga.get(), 0, 0), (Rgba{3, 2, 1, -1}));

  // The saver's file decodes with djpeg; alpha is dropped.
  ImageHolder source;
  ASSERT_EQ(CreateArgb8BaseImage(8, 8, source.get()), 0);
  // Painted with alpha 0, so colours that survive show that the alpha is ignored and not blended
  // in.
  PaintBaseImage(source.get(), 200, 100, 50, 0);
  ASSERT_EQ(SaveJpegFile(Wide("out.jpg").c_str(), source.get(), 95), 0);
  const std::string command = "djpeg -pnm " + Narrow("out.jpg") + " > " + Narrow("out.ppm");
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes decoded = PnmPixels(ReadFileBytes(Narrow("out.ppm")));
  ASSERT_EQ(decoded.size(), 8u * 8 * 3);
  // JPEG is lossy even for a flat colour, hence the margin of 2.
  EXPECT_NEAR(decoded[0], 200, 2);
  EXPECT_NEAR(decoded[1], 100, 2);
  EXPECT_NEAR(decoded[2], 50, 2);
}

TEST_F(Codecs, TiffMatchesTiff2rgba) {
  // One reference serves all the files below: they hold the same picture in different layouts.
  const Bytes reference = ReadFileBytes(Data("ii.ref.rgba"));
  // Little- and big-endian files, strips of 2 and 3 rows (short last strips), and a file
  // without a rows-per-strip value (one strip of the whole image).
  for (const char* file : {"ii.tif", "mm.tif", "norps.tif"}) {
    SCOPED_TRACE(file);
    ImageHolder image;
    ASSERT_EQ(RunLoader(LoadTiffImage, ReadFileBytes(Data(file)), image.get()), 0);
    EXPECT_EQ(image->Pitch, image->Width * 4);
    ExpectPixels(image.get(), reference, 4, true);
  }
  Bytes mixed = ReadFileBytes(Data("ii.tif"));
  // The two byte-order letters must agree (II or MM); the mixed pair IM is refused.
  mixed[1] = 'M';
  BaseImage refused;
  EXPECT_EQ(RunLoader(LoadTiffImage, mixed, &refused), -1);
  Bytes cut = ReadFileBytes(Data("mm.tif"));
  // Twelve bytes keep the 8-byte header but leave no room for a whole directory entry.
  cut.resize(12);
  EXPECT_EQ(RunLoader(LoadTiffImage, cut, &refused), -1);
  BaseImage header;
  ASSERT_EQ(RunLoader(LoadTiffImage, ReadFileBytes(Data("mm.tif")), &header, 1), 0);
  EXPECT_EQ(header.Data, nullptr);
  EXPECT_EQ(header.Width, 7);
  // The pitch is given even without pixels: 7 x 4 = 28.
  EXPECT_EQ(header.Pitch, 28);
}

}  // namespace
}  // namespace ZeDod
