// giflib's own reading of a GIF's first frame, the reference of the platform loader's tests.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <vector>

#include "tools/wicimages/WicTestImages.h"

namespace zd_test {

// giflib's own reading of frame 0 as B, G, R, A bytes: its colour map (local, else global),
// the graphics-control transparent index with alpha 0.
inline std::vector<std::uint8_t> GifReference(const zd_tools::Bytes& file, int* width, int* height) {
  zd_tools::GifMemoryReader reader{&file};
  int error = 0;
  GifFileType* gif = zd_tools::OpenGifFromMemory(&reader, &error);
  std::vector<std::uint8_t> out;
  if (gif == nullptr) return out;
  if (DGifSlurp(gif) == GIF_OK) {
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock control{};
    control.TransparentColor = -1;
    DGifSavedExtensionToGCB(gif, 0, &control);
    *width = image.ImageDesc.Width;
    *height = image.ImageDesc.Height;
    for (int i = 0; i < *width * *height; ++i) {
      const int index = image.RasterBits[i];
      if (index >= map->ColorCount) return {};  // the fixtures use only the map's entries
      const GifColorType c = map->Colors[index];
      out.insert(out.end(), {c.Blue, c.Green, c.Red, static_cast<std::uint8_t>(index == control.TransparentColor ? 0 : 255)});
    }
  }
  DGifCloseFile(gif, &error);
  return out;
}

}  // namespace zd_test
