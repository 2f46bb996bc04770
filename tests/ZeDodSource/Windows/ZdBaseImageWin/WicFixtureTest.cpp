// The committed GIF and WebP fixtures through the whole pipeline: the still WebPs equal the
// pixels libwebp's command-line decoder wrote beside them (PAM), the GIFs giflib's own reading.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "tests/ZeDodSource/Windows/ZdBaseImageWin/GifReference.h"
#include "tests/support/TestData.h"
#include "tools/wicimages/WicTestImages.h"

namespace {

using namespace ZeDod;
using zd_tools::Bytes;

// Loads each stored image from memory and compares its bytes with a reference put into the same B,
// G, R (, A) order. The reference comes from a PAM file where the case names one, otherwise from
// giflib. ReadFixture gives an empty result for a file it cannot open, and the test stops on that
// before loading. The Windows API table is set up before the image library starts.
Bytes ReadFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Corpus(const std::string& name) {
  return std::string(ZD_TEST_DATA_DIR) + "/fuzz_wic_decoders/corpus/" + name;
}

// A PAM file's R, G, B, A samples and size; empty when it is not one.
Bytes ReadPam(const std::string& path, int* width, int* height) {
  const Bytes file = ReadFixture(path);
  const std::string text(file.begin(), file.end());
  const std::size_t end = text.find("ENDHDR\n");
  // A missing file also ends here, with the sizes left at the caller's 0; the caller's width check
  // then stops the test.
  if (end == std::string::npos) return {};
  std::istringstream header(text.substr(0, end));
  std::string key;
  int depth = 0;
  // Keys and values are read as one run of words, so lines such as MAXVAL 255 simply match nothing
  // and are passed over.
  while (header >> key) {
    if (key == "WIDTH") header >> *width;
    if (key == "HEIGHT") header >> *height;
    if (key == "DEPTH") header >> depth;
  }
  if (depth != 4) return {};
  // The samples start 7 bytes on, the length of the marker with its newline.
  return Bytes(file.begin() + static_cast<long>(end + 7), file.end());
}

TEST(WicFixtures, EveryFixtureLoadsAsItsReferenceReadsIt) {
  EnsureWinApiTable();
  const bool startedHere = !IsBaseImageStarted();
  if (startedHere) {
    ASSERT_EQ(InitializeBaseImage(), 0);
  }
  struct Case {
    const char* file;
    const char* pam;  // null: giflib's own reading is the reference
    int pixelBytes;
  } cases[] = {
      {"plain.gif", nullptr, 4},          {"keyed_interlaced.gif", nullptr, 4},
      {"local_two_frames.gif", nullptr, 4}, {"lossy.webp", "lossy.pam", 3},
      {"lossless_alpha.webp", "lossless_alpha.pam", 4},
  };
  for (const Case& c : cases) {
    const Bytes file = ReadFixture(Corpus(c.file));
    ASSERT_FALSE(file.empty()) << c.file;
    ImageLoadSettings settings;
    CaptureImageLoadSettings(&settings);
    BaseImage image{};
    ASSERT_EQ(LoadBaseImageCore(&settings, nullptr, file.data(), file.size(), 1, 0, 0, 1, &image, nullptr, nullptr), 0)
        << c.file;
    EXPECT_EQ(image.Format.PixelBytes, c.pixelBytes) << c.file;
    // The comparison below reads the pixels as one unbroken run, which holds only without padding
    // between rows.
    EXPECT_EQ(image.Pitch, image.Width * c.pixelBytes) << c.file;
    // The reference as B, G, R (, A) rows.
    Bytes expected;
    int width = 0, height = 0;
    if (c.pam != nullptr) {
      const Bytes rgba = ReadPam(zd_test::Data(c.pam), &width, &height);
      ASSERT_EQ(rgba.size(), static_cast<std::size_t>(width) * height * 4) << c.pam;
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        expected.insert(expected.end(), {rgba[i + 2], rgba[i + 1], rgba[i]});
        // A 3-byte image has no alpha to compare, so the PAM's fourth sample is dropped.
        if (c.pixelBytes == 4) expected.push_back(rgba[i + 3]);
      }
    } else {
      expected = zd_test::GifReference(file, &width, &height);
    }
    // The sizes must agree first, because the byte comparison reads as many bytes from the image
    // as the reference has.
    ASSERT_EQ(image.Width, width) << c.file;
    ASSERT_EQ(image.Height, height) << c.file;
    EXPECT_EQ(Bytes(image.Data, image.Data + expected.size()), expected) << c.file;
    DisposeBaseImage(&image);
  }
  if (startedHere) TerminateBaseImage();
}

}  // namespace
