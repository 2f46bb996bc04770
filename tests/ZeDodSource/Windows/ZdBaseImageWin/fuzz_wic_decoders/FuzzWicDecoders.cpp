// Offers any bytes to the platform loader (GIF through giflib, WebP through libwebp): a damaged
// file must be refused, or load into an image whose whole buffer can be read, never read or
// write outside its buffers nor leak.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"

using namespace ZeDod;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    EnsureWinApiTable();
    return InitializeBaseImage() == 0;
  }();
  if (!started) return 0;
  const std::vector<std::uint8_t> bytes(data, data + size);
  MemoryStream* memory = CreateMemoryStream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  StreamSource stream{GetMemoryStreamFunctions(), memory};
  BaseImage image;
  std::memset(&image, 0, sizeof image);
  if (LoadImageWithWic(&stream, &image, 0) == 0) {
    // Every byte of every row is readable.
    std::uint32_t sum = 0;
    for (int y = 0; y < image.Height; ++y) {
      const std::uint8_t* row = image.Data + static_cast<std::ptrdiff_t>(y) * image.Pitch;
      for (int x = 0; x < image.Pitch; ++x) sum += row[x];
    }
    volatile std::uint32_t keep = sum;
    (void)keep;
  }
  DisposeBaseImage(&image);
  CloseMemoryStream(memory);
  return 0;
}
