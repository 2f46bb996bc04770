// Fuzz target over the triangle rasteriser on 16- and 32-bit images: the input chooses the
// images, the draw area, the blend state, the source form, the blend image (smaller than the
// source too) and the vertices (out of range too); every pixel must equal the naive model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/support/FuzzBytes.h"
#include "tests/ZeDodSource/ZdMemImgTriangle/TriangleModel.h"

namespace {

struct TriangleBytes : zd_test::FuzzBytes {
  // Mostly near the images; sometimes past the fixed point's range.
  int Coordinate() {
    const std::uint32_t kind = Next(1);
    if (kind < 8) return static_cast<int>(static_cast<std::int16_t>(Next(2)));
    return static_cast<int>(kind % 48) - 12;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZeDod::testing_support;
  static const bool tables = (ZeDod::InitializeMemImgTables(), true);
  (void)tables;
  TriangleBytes in{data, size};
  TriangleCase c{};
  c.colorType = static_cast<int>(in.Next(1) & 1);
  c.width = static_cast<int>(in.Next(1) % 32) + 1;
  c.height = static_cast<int>(in.Next(1) % 32) + 1;
  for (int& a : c.area) a = static_cast<int>(in.Next(1) % 44) - 6;
  if (c.area[2] < c.area[0]) std::swap(c.area[0], c.area[2]);
  if (c.area[3] < c.area[1]) std::swap(c.area[1], c.area[3]);
  c.kind = static_cast<int>(static_cast<std::int8_t>(in.Next(1))) % 13;
  c.param = static_cast<int>(in.Next(1));
  c.bright = in.Next(1) & 1 ? 0xFFFFFF : in.Next(4);
  c.transparent = static_cast<int>(in.Next(1) & 1);
  c.source = static_cast<TriSource>(in.Next(1) % 4);
  c.srcW = static_cast<int>(in.Next(1) % 16) + 1;
  c.srcH = static_cast<int>(in.Next(1) % 16) + 1;
  c.keyInUse = static_cast<int>(in.Next(1) & 1);
  c.blend = (in.Next(1) & 3) == 0;
  c.blendW = c.srcW + static_cast<int>(in.Next(1) % 4) - 1;
  c.blendH = c.srcH + static_cast<int>(in.Next(1) % 4) - 1;
  if (c.blendW < 1) c.blendW = 1;
  if (c.blendH < 1) c.blendH = 1;
  for (int& v : c.vertices) v = in.Coordinate();
  c.colour = in.Next(4);
  c.seed = in.Next(4);
  const std::string why = CheckTriangleCase(c);
  if (!why.empty()) {
    std::fprintf(stderr, "triangle kind %d source %d differs: %s\n", c.kind, static_cast<int>(c.source), why.c_str());
    std::abort();
  }
  return 0;
}
