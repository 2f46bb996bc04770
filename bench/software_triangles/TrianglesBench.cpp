// The software triangle rasteriser against pixman doing the same work on the same pixels in the
// same process: 10,000 flat triangles against pixman_composite_triangles (a1 mask, SRC; goal:
// ratio <= 1.0); a 256 x 256 graph drawn on four corners (a parallelogram, two triangles) against
// pixman's nearest-neighbour affine composite of the same image (goal: ratio <= 1.5), on 32-bit
// pixels by copy and on 16-bit pixels at alpha 128. pixman places edges and rounds by rules of
// its own, so only the times compare. "ratio" is ours over pixman; each figure is the best of
// several runs.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ZeDodSource/ZdMemImg/ZdMemImg.h"
#include "bench/software_shapes/BestOfRuns.h"
#include "ZeDodSource/ZdMemImgTriangle/ZdMemImgTriangle.h"

namespace {

// Times triangles drawn by the library against pixman drawing the same geometry into a second
// image of the same format. Prepare comes first in each benchmark, because it initialises the
// library's tables before any Image is set up and sets the draw area and brightness that all later
// drawing shares. Vertices are passed to the library as four ints each: x, y, u, v. pixman instead
// gets fixed-point corners for flat triangles, and for the textured case a transform from
// destination to source. The textured case also counts how far the two results agree.
constexpr int Width = 640, Height = 480, Side = 256;

// Owns one library image for the length of a scope. pixman images made over its pixels only borrow
// them, so they are released before it.
struct Image {
  ZeDod::MEMIMG m{};
  Image(int w, int h, int colorType) { ZeDod::SetupMemImg(&m, w, h, 0, colorType, 0, 0); }
  ~Image() { ZeDod::ReleaseMemImg(&m); }
  int pitch() const { return m.Base->Pitch; }
};

// The draw area is the full size of the target images, so triangles reaching outside them are cut
// at their edges.
void Prepare() {
  ZeDod::InitializeMemImgTables();
  const int area[4] = {0, 0, Width, Height};
  ZeDod::SetMemImgDrawArea(area);
  ZeDod::SetMemImgDrawBright(0xFFFFFF);
}

using zd_bench::Best;

void Report(benchmark::State& state, double ours, double reference) {
  zd_bench::Report(state, ours, reference, "pixman");
}

void BM_FlatTrianglesOverPixman(benchmark::State& state) {
  Prepare();
  Image ours(Width, Height, 1), theirs(Width, Height, 1);
  std::mt19937 random(10000);
  // Corners lie within 40 pixels of a centre, so a triangle spans at most 80 pixels each way;
  // centres up to 20 pixels outside the image bring in clipping.
  std::uniform_int_distribution<int> x(-20, Width + 20), y(-20, Height + 20), near(-40, 40);
  std::vector<int> vertices;
  std::vector<pixman_triangle_t> triangles;
  for (int i = 0; i < 10000; ++i) {
    const int cx = x(random), cy = y(random);
    int v[12] = {};
    // Only x and y are filled in. u and v stay 0, as these triangles are drawn without a source
    // image.
    for (int k = 0; k < 3; ++k) v[4 * k] = cx + near(random), v[4 * k + 1] = cy + near(random);
    vertices.insert(vertices.end(), v, v + 12);
    // pixman's 16.16 fixed point with half a pixel added, to put a corner on the pixel's centre:
    // 10 becomes 10.5, or 0xA8000.
    const auto fixed = [](int c) { return pixman_int_to_fixed(c) + pixman_fixed_1 / 2; };
    triangles.push_back({{fixed(v[0]), fixed(v[1])}, {fixed(v[4]), fixed(v[5])}, {fixed(v[8]), fixed(v[9])}});
  }
  pixman_image_t* destination = pixman_image_create_bits(
      PIXMAN_x8r8g8b8, Width, Height, reinterpret_cast<std::uint32_t*>(theirs.m.Pixels), theirs.pitch());
  // The 0xFF20C0F0 of our calls with each byte repeated to fill 16 bits. It is opaque, so
  // premultiplying would change nothing.
  const pixman_color_t colour{0x2020, 0xC0C0, 0xF0F0, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  ZeDod::SetMemImgBlendMode(0, 255);
  for (auto _ : state) {
    const double reference = Best(5, [&] {
      // pixman takes the whole list in one call, while ours is called once per triangle, so our
      // time includes the cost of 10,000 calls.
      pixman_composite_triangles(PIXMAN_OP_SRC, solid, destination, PIXMAN_a1, 0, 0, 0, 0,
                                 static_cast<int>(triangles.size()), triangles.data());
    });
    const double mine = Best(5, [&] {
      for (std::size_t i = 0; i < vertices.size(); i += 12) {
        ZeDod::MemImg_RasterTriangle(&ours.m, nullptr, &vertices[i], 0, nullptr, static_cast<int>(0xFF20C0F0));
      }
    });
    benchmark::DoNotOptimize(ours.m.Pixels);
    Report(state, mine, reference);
  }
  pixman_image_unref(solid);
  pixman_image_unref(destination);
}

// The parallelogram with corners top-left (100, 60), top-right (356, 100), bottom-right (316,
// 356), bottom-left (60, 316): texel (u, v) lands on (100 + u - 40 v / 256, 60 + 40 u / 256 + v).
void FourCorners(benchmark::State& state, int colorType, int kind, int param) {
  // colorType 1 means 4 bytes a pixel here and 0 means 2; kind and param go to the library's blend
  // mode, and kind 1 also gives pixman a mask.
  Prepare();
  const bool wide = colorType == 1;
  Image ours(Width, Height, colorType), theirs(Width, Height, colorType), source(Side, Side, colorType);
  // Both targets must start at 0, because the count after the timing takes any other value as
  // drawn.
  ZeDod::FillMemImgRect(&ours.m, nullptr, 0);
  ZeDod::FillMemImgRect(&theirs.m, nullptr, 0);
  std::mt19937 random(256);
  for (int y = 0; y < Side; ++y) {
    for (int x = 0; x < Side; ++x) {
      std::uint8_t* p = source.m.Pixels + static_cast<std::ptrdiff_t>(y) * source.pitch() + x * (wide ? 4 : 2);
      // The top byte makes the 32-bit texels opaque, so pixman's OVER amounts to a copy of them.
      // The 16-bit case keeps only the low half of the value.
      const std::uint32_t v = static_cast<std::uint32_t>(random()) | 0xFF000000u;
      if (wide) {
        *reinterpret_cast<std::uint32_t*>(p) = v;
      } else {
        *reinterpret_cast<std::uint16_t*>(p) = static_cast<std::uint16_t>(v);
      }
    }
  }
  const pixman_format_code_t format = wide ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5;
  pixman_image_t* src = pixman_image_create_bits(format, Side, Side, reinterpret_cast<std::uint32_t*>(source.m.Pixels),
                                                 source.pitch());
  pixman_image_t* destination = pixman_image_create_bits(format, Width, Height,
                                                         reinterpret_cast<std::uint32_t*>(theirs.m.Pixels), theirs.pitch());
  // With k = 40 / 256 the mapping is x = 100 + u - k v, y = 60 + k u + v. pixman asks the reverse,
  // which texel a destination pixel takes, so the matrix is the inverse, divided by det. Corner
  // (356, 100) gives u = (256 + 40 k) / det = 262.25 / 1.0244 = 256 and v = 0.
  const double k = 40.0 / 256.0, det = 1 + k * k;
  pixman_f_transform_t f{};
  f.m[0][0] = 1 / det, f.m[0][1] = k / det, f.m[0][2] = -(100 + 60 * k) / det;
  f.m[1][0] = -k / det, f.m[1][1] = 1 / det, f.m[1][2] = (100 * k - 60) / det;
  f.m[2][2] = 1;
  pixman_transform_t transform;
  pixman_transform_from_pixman_f_transform(&transform, &f);
  pixman_image_set_transform(src, &transform);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  // Multiplying by 257 widens 8 bits to 16: 128 becomes 0x8080 and 255 becomes 0xFFFF.
  const pixman_color_t half{0, 0, 0, static_cast<std::uint16_t>(param * 257)};
  pixman_image_t* mask = kind == 1 ? pixman_image_create_solid_fill(&half) : nullptr;
  // The two triangles share the edge from (356, 100) to (60, 316). u and v reach 256 at the far
  // corners, one past the last texel, so that the whole graph is spread over the shape.
  const int first[12] = {100, 60, 0, 0, 356, 100, Side, 0, 60, 316, 0, Side};
  const int second[12] = {356, 100, Side, 0, 60, 316, 0, Side, 316, 356, Side, Side};
  ZeDod::SetMemImgBlendMode(kind, param);
  for (auto _ : state) {
    const double reference = Best(10, [&] {
      // The 296 x 296 box from (60, 60) just encloses the parallelogram. Source and destination
      // offsets are equal, so the transform sees true destination coordinates. Pixels that map
      // outside the graph are transparent to pixman, and OVER leaves them as they were.
      pixman_image_composite32(PIXMAN_OP_OVER, src, mask, destination, 60, 60, 0, 0, 60, 60, 296, 296);
    });
    const double mine = Best(10, [&] {
      ZeDod::MemImg_RasterTriangle(&ours.m, &source.m, first, 0, nullptr, 0);
      ZeDod::MemImg_RasterTriangle(&ours.m, &source.m, second, 0, nullptr, 0);
    });
    benchmark::DoNotOptimize(ours.m.Pixels);
    Report(state, mine, reference);
    // How alike the two results are: pixels either one drew, and those they drew differently.
    int drawn = 0, differ = 0;
    const int bytes = wide ? 4 : 2;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) {
        // Zeroed first, because a 16-bit pixel fills only two of the four bytes and the rest must
        // compare equal.
        std::uint32_t a = 0, b = 0;
        std::memcpy(&a, ours.m.Pixels + static_cast<std::ptrdiff_t>(y) * ours.pitch() + x * bytes, bytes);
        std::memcpy(&b, theirs.m.Pixels + static_cast<std::ptrdiff_t>(y) * theirs.pitch() + x * bytes, bytes);
        drawn += (a != 0 || b != 0) ? 1 : 0;
        differ += a != b ? 1 : 0;
      }
    }
    // Taken after all ten runs, so at alpha 128 the comparison is of ten blends on top of one
    // another, not of one.
    state.counters["drawn"] = drawn;
    state.counters["differ"] = differ;
  }
  // Made only for kind 1; the copy has no mask to release.
  if (mask != nullptr) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(destination);
}

// Blend mode 0 at 255 is the plain copy; the 16-bit case below uses mode 1, where 128 is the
// alpha.
void BM_FourCorners32CopyOverPixman(benchmark::State& state) { FourCorners(state, 1, 0, 255); }
void BM_FourCorners16Alpha128OverPixman(benchmark::State& state) { FourCorners(state, 0, 1, 128); }

}  // namespace

BENCHMARK(BM_FlatTrianglesOverPixman)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourCorners32CopyOverPixman)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourCorners16Alpha128OverPixman)->Iterations(1)->Unit(benchmark::kMillisecond);
