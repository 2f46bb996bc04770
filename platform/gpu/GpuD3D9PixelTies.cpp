// Where a Direct3D 9 draw of pre-transformed triangles needs the tie nudge. An edge runs
// through pixel centres (whole coordinates) along its length when one of its ends lies on a
// whole coordinate: boxes, triangles and frames of whole pixels. There the nudge decides the
// ties by Direct3D 9's top-left rule. Graphs are placed half a pixel up-left of whole pixels,
// or anywhere when turned: their edges meet no centre, and a nudge would only move the point
// each pixel samples its texture at by 1/512 of a pixel, which picks the neighbouring texel
// wherever a turned or scaled graph's texel border passes within that distance of a centre.
#include <cmath>
#include <cstring>

#include "platform/gpu/GpuD3D9.h"

namespace zd_gpu {

namespace {

bool OnWholeCoordinate(const void* data, UINT stride, UINT count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (UINT i = 0; i < count; ++i) {
    float position[2];
    std::memcpy(position, bytes + std::size_t{stride} * i, sizeof position);
    if (position[0] == std::floor(position[0]) || position[1] == std::floor(position[1])) return true;
  }
  return false;
}

}  // namespace

void D3D9DrawCentreShift(D3DPRIMITIVETYPE type, const void* data, UINT stride, UINT count, float shift[2]) {
  D3D9PreTransformedShift(type, shift);
  const bool triangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
  if (triangles && data != nullptr && !OnWholeCoordinate(data, stride, count)) shift[0] = shift[1] = 0.5f;
}

}  // namespace zd_gpu
