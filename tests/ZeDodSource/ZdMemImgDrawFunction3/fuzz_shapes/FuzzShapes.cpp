// Fuzz target over the shape rasterisers: the input chooses the image, the draw area, the
// blend state, the shape and its coordinates (far outside the image too); the result must
// equal the naive model on every pixel, stay inside the area and blend no pixel twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/FuzzBytes.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction3/ShapeModel.h"

namespace {

struct ByteReader : zd_test::FuzzBytes {
  // A coordinate: mostly near the image, sometimes anywhere in the int range.
  int Coordinate() {
    const std::uint32_t kind = Next(1);
    if (kind < 16) return static_cast<int>(Next(4));
    return static_cast<int>(Next(1)) - 64;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZeDod::testing_support;
  static const bool tables = (ZeDod::InitializeMemImgTables(), true);
  (void)tables;
  ByteReader in{data, size};
  ShapeCase c{};
  c.colorType = static_cast<int>(in.Next(1) & 1);
  c.width = static_cast<int>(in.Next(1) % 40) + 1;
  c.height = static_cast<int>(in.Next(1) % 40) + 1;
  for (int& a : c.area) a = static_cast<int>(in.Next(1) % 56) - 8;
  if (c.area[2] < c.area[0]) std::swap(c.area[0], c.area[2]);
  if (c.area[3] < c.area[1]) std::swap(c.area[1], c.area[3]);
  c.mode = static_cast<int>(static_cast<std::int8_t>(in.Next(1))) % 14;
  c.param = static_cast<int>(in.Next(1));
  c.bright = in.Next(4);
  c.colour = in.Next(4) & (c.colorType == 0 ? 0xFFFF : 0xFFFFFFFF);
  c.kind = static_cast<int>(in.Next(1) % 6);
  for (int& v : c.v) v = in.Coordinate();
  if (c.kind >= 2) {
    // Radii stay moderate: the stepping's cost grows with them.
    c.v[2] = static_cast<int>(static_cast<std::int16_t>(in.Next(2)) % 300);
    c.v[3] = static_cast<int>(static_cast<std::int16_t>(in.Next(2)) % 300);
  }
  c.seed = in.Next(4);
  const std::string why = CheckShapeCase(c);
  if (!why.empty()) {
    std::fprintf(stderr, "shape kind %d mode %d differs: %s\n", c.kind, c.mode, why.c_str());
    std::abort();
  }
  return 0;
}
