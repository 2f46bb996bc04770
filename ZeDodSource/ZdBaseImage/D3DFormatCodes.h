// The Direct3D format codes a DDS file may name in place of a four-character code, as the
// library's pixel formats: shared by the DDS loader and the Direct3D 9 back end.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"

namespace ZeDod {

// The pixel format of a Direct3D format code (20 R8G8B8 .. 36 A16B16G16R16, 81 L16, 111 .. 116
// the float formats); null for any other code.
const PixelFormat* FindD3DFormatCodePixelFormat(std::uint32_t code);

}  // namespace ZeDod
