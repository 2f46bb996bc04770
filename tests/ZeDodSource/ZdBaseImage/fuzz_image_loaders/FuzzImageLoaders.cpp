// Offers any bytes to every loader of the loader table and to the whole pipeline: a damaged
// file must be refused or load into an image whose pixels can all be read, never read or
// write outside its buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"

using namespace ZeDod;

namespace {

// Images larger than this are answered by the header-only pass and not decoded, so that a
// tiny input declaring a huge image does not spend the run allocating it.
constexpr std::int64_t MaxFuzzPixels = 1 << 22;

void Exercise(BaseImage& image) {
  if (image.Format.CompressedType != 0 && DecodeDxtBaseImage(&image, 1) != 0) return;
  int r, g, b, a;
  GetBaseImagePixel(&image, 0, 0, &r, &g, &b, &a);
  GetBaseImagePixel(&image, image.Width - 1, image.Height - 1, &r, &g, &b, &a);
  if (image.Data == nullptr || image.Format.PixelBytes == 0) return;
  BaseImage converted;
  if (CreateArgb8BaseImage(image.Width, image.Height, &converted) == 0) {
    ConvertBaseImageFormat(&image, &converted);
    DisposeBaseImage(&converted);
  }
}

int Load(ImageLoaderFunction loader, const std::vector<std::uint8_t>& bytes, BaseImage& image, int headerOnly) {
  MemoryStream* memory = CreateMemoryStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  StreamSource stream{GetMemoryStreamFunctions(), memory};
  std::memset(&image, 0, sizeof image);
  const int result = loader(&stream, &image, headerOnly);
  CloseMemoryStream(memory);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  bool small = true;
  for (ImageLoaderFunction loader : ImageLoaderTable) {
    BaseImage image;
    if (Load(loader, bytes, image, 1) == 0) {
      if (static_cast<std::int64_t>(image.Width) * image.Height > MaxFuzzPixels || image.Width < 0 || image.Height < 0) {
        small = false;
      }
    }
    DisposeBaseImage(&image);
  }
  if (!small) return 0;
  for (ImageLoaderFunction loader : ImageLoaderTable) {
    BaseImage image;
    if (Load(loader, bytes, image, 0) == 0) Exercise(image);
    DisposeBaseImage(&image);
  }
  ImageLoadSettings settings;
  CaptureImageLoadSettings(&settings);
  settings.PremultiplyAlpha = 1;
  settings.UseTransparentColor = 1;
  settings.TransparentColor = 0xFF00FF;
  BaseImage image;
  if (LoadBaseImageCore(&settings, nullptr, bytes.data(), bytes.size(), 1, 0, 1, 0, &image, nullptr, nullptr) == 0) {
    DisposeBaseImage(&image);
  }
  return 0;
}
