// Offers any bytes as a mask file: a damaged file is refused, or becomes a mask whose data
// covers its size, without reading or writing outside the image or the mask.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

using namespace ZeDod;

namespace {

// A tiny file may declare a huge image: those are answered by the loaders' header pass and
// not loaded, so the run does not spend itself allocating them.
constexpr std::int64_t kMostPixels = 1 << 22;

bool DeclaresHugeImage(const std::uint8_t* data, std::size_t size) {
  for (ImageLoaderFunction loader : ImageLoaderTable) {
    MemoryStream* memory = CreateMemoryStream(data, static_cast<std::uint32_t>(size));
    StreamSource stream{GetMemoryStreamFunctions(), memory};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    const bool huge = loader(&stream, &image, 1) == 0 &&
                      (image.Width < 0 || image.Height < 0 ||
                       static_cast<std::int64_t>(image.Width) * image.Height > kMostPixels);
    DisposeBaseImage(&image);
    CloseMemoryStream(memory);
    if (huge) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = [] {
    InitializeLowLevelFileFunctions();
    StartMaskModule();
    return "zd_fuzz_mask_" + std::to_string(::getpid()) + ".png";
  }();
  static const std::u16string wideName(name.begin(), name.end());
  if (size > 0xFFFFFFFFu || DeclaresHugeImage(data, size)) return 0;
  if (FILE* file = std::fopen(name.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  const HandleValue mask = LoadMaskFileCore(wideName.c_str(), 0);
  if (mask >= 0) {
    int width = 0, height = 0;
    GetMaskSize(&width, &height, mask);
  }
  DeleteAllMasks();
  std::remove(name.c_str());
  return 0;
}
