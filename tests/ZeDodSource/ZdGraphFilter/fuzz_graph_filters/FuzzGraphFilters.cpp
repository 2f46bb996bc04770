// Fuzz target over the filter front end and every software kind: the input chooses the sizes
// of a source, a destination and a helper graph (gradient or chroma), the rectangle and the
// destination point (negative and past the edges too), the type (out of range too) and its
// arguments. Each call must answer 0 or -1, and a call that fails before any pass (a type out
// of range or an empty rectangle) must leave the destination as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"

namespace {

struct FilterBytes {
  const std::uint8_t* data;
  std::size_t size;
  int Next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  int Signed() { return static_cast<int>(static_cast<std::int8_t>(Next())); }
};

ZeDod::HandleValue FuzzGraph(FilterBytes& in, int width, int height) {
  ZeDod::BaseImage image{};
  ZeDod::CreateArgb8BaseImage(width, height, &image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 4; ++x) image.Data[y * image.Pitch + x] = static_cast<std::uint8_t>(in.Next() * 37 + x);
  const ZeDod::HandleValue graph = ZeDod::MakeGraphFromBaseImage(&image);
  ZeDod::DisposeBaseImage(&image);
  return graph;
}

std::vector<std::uint32_t> FuzzRead(ZeDod::HandleValue graph) {
  ZeDod::BaseImage image{};
  std::vector<std::uint32_t> words;
  if (ZeDod::LockGraphForFilter(graph, &image, nullptr) < 0) return words;
  for (int y = 0; y < image.Height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.Data + y * image.Pitch);
    words.insert(words.end(), row, row + image.Width);
  }
  ZeDod::DisposeBaseImage(&image);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZeDod;
  static const bool started = [] {
    ResetGraphicsBackendForTest();
    GetGraphicsBackendState().ScreenColourBits = 32;
    InitializeMemImgTables();
    InitializeBaseImage();
    InitializeGraphHandle();
    return true;
  }();
  (void)started;
  FilterBytes in{data, size};
  const int sw = in.Next() % 24 + 1, sh = in.Next() % 24 + 1;
  const int dw = in.Next() % 24 + 1, dh = in.Next() % 24 + 1;
  const int hw = in.Next() % 24 + 1, hh = in.Next() % 24 + 1;
  const HandleValue source = FuzzGraph(in, sw, sh);
  const HandleValue dest = in.Next() & 1 ? source : FuzzGraph(in, dw, dh);
  const HandleValue helper = FuzzGraph(in, hw, hh);
  const int left = in.Signed() % 32, top = in.Signed() % 32, right = in.Signed() % 40, bottom = in.Signed() % 40;
  const int dx = in.Signed() % 32, dy = in.Signed() % 32;
  const int type = in.Next() % 31 - 1;
  int a[8];
  for (int& v : a) v = in.Signed() * (in.Next() % 5);
  const int graphArg = in.Next() & 1 ? helper : a[0];
  const std::vector<std::uint32_t> before = FuzzRead(dest);
  int result = 0;
  switch (type) {
    case 9:
    case 27:
      result = ApplyGraphFilterRect(source, dest, left, top, right, bottom, dx, dy, type, graphArg, a[1]);
      break;
    case 14:
    case 16:
      result = ApplyGraphFilterRect(source, dest, left, top, right, bottom, dx, dy, type, graphArg);
      break;
    case 19:
      result = ApplyGraphFilterRect(source, dest, left, top, right, bottom, dx, dy, type, graphArg, 1.0, 2.0, 3.0, 4.0,
                                    a[1], 5.0);
      break;
    case 20:
      result = ApplyGraphFilterRect(source, dest, left, top, right, bottom, dx, dy, type, 1.0, 2.0, 3.0, 4.0, 0.5,
                                    0.5, 0.5, 0.5);
      break;
    default:
      result = ApplyGraphFilterRect(source, dest, left, top, right, bottom, dx, dy, type, a[0], a[1], a[2], a[3], a[4],
                                    a[5], a[6], a[7]);
      break;
  }
  if (result != 0 && result != -1) {
    std::fprintf(stderr, "type %d answered %d\n", type, result);
    std::abort();
  }
  if ((type < 0 || type > 28 || left >= right || top >= bottom) && FuzzRead(dest) != before) {
    std::fprintf(stderr, "type %d changed the destination of a refused call\n", type);
    std::abort();
  }
  DeleteGraph(helper);
  if (dest != source) DeleteGraph(dest);
  DeleteGraph(source);
  return 0;
}
