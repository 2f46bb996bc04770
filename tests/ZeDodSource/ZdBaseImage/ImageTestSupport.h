// Helpers of the image tests: fixture files, loaders run over memory streams, pixel reads and
// little byte writers for hand-made files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod::ImageTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteTestFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A loader run over a memory stream of `bytes`, as the pipeline gives it.
inline int RunLoader(ImageLoaderFunction loader, const Bytes& bytes, BaseImage* image, int headerOnly = 0) {
  MemoryStream* memory = CreateMemoryStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  StreamSource stream{GetMemoryStreamFunctions(), memory};
  std::memset(image, 0, sizeof *image);
  const int result = loader(&stream, image, headerOnly);
  CloseMemoryStream(memory);
  return result;
}

// Owns an image for the length of a test.
struct ImageHolder {
  BaseImage image{};
  ImageHolder() { std::memset(&image, 0, sizeof image); }
  ~ImageHolder() { DisposeBaseImage(&image); }
  BaseImage* operator->() { return &image; }
  BaseImage* get() { return &image; }
};

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

inline void PrintTo(const Rgba& c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")"; }

inline Rgba PixelAt(BaseImage* image, int x, int y) {
  Rgba c{-1, -1, -1, -1};
  EXPECT_EQ(GetBaseImagePixel(image, x, y, &c.r, &c.g, &c.b, &c.a), 0);
  return c;
}

// Every pixel of the image against reference bytes (3 or 4 per pixel, r g b [a]); alpha is
// compared only when `withAlpha`.
inline void ExpectPixels(BaseImage* image, const Bytes& reference, int referenceChannels, bool withAlpha,
                         int tolerance = 0) {
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(image->Width) * image->Height * referenceChannels);
  for (int y = 0; y < image->Height; ++y) {
    for (int x = 0; x < image->Width; ++x) {
      const std::uint8_t* p = reference.data() + (static_cast<std::size_t>(y) * image->Width + x) * referenceChannels;
      const Rgba c = PixelAt(image, x, y);
      EXPECT_NEAR(c.r, p[0], tolerance) << "red at " << x << "," << y;
      EXPECT_NEAR(c.g, p[1], tolerance) << "green at " << x << "," << y;
      EXPECT_NEAR(c.b, p[2], tolerance) << "blue at " << x << "," << y;
      if (withAlpha) {
        EXPECT_NEAR(c.a, p[3], tolerance) << "alpha at " << x << "," << y;
      }
    }
  }
}

inline void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
inline void PutBe32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

}  // namespace ZeDod::ImageTest
