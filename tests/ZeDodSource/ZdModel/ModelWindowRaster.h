// The model device tests' own picture of what a 640 x 480 window should show: 4 x 4 products
// in doubles (row vectors, as the front end's matrices), the front end's camera, projection
// to window pixels, and coverage of triangles by edge functions with the top-left rule at
// pixel centres, the nearest depth winning, with the pixels whose centre lies within one
// pixel of a projected edge marked (the devices may settle those either way).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ZeDodSource/ZdGraphics/Draw3D.h"

namespace zd_model_raster {

constexpr int kWidth = 640, kHeight = 480;
constexpr std::uint32_t kBackground = 0x000060;

using M4 = std::array<std::array<double, 4>, 4>;

inline M4 Multiply(const M4& a, const M4& b) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

inline M4 FromD(const ZeDod::MatrixD& m) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = m.m[i][j];
  return r;
}

// Local to world as a 4 x 4 of row vectors: scale s, turned by `ay` about y then `ax` about x
// (degrees), moved to (tx, ty, tz).
inline M4 Placement(double s, double ay, double ax, double tx, double ty, double tz) {
  const double y = ay * M_PI / 180, x = ax * M_PI / 180;
  const M4 turnY{{{std::cos(y), 0, -std::sin(y), 0},
                  {0, 1, 0, 0},
                  {std::sin(y), 0, std::cos(y), 0},
                  {0, 0, 0, 1}}};
  const M4 turnX{{{1, 0, 0, 0},
                  {0, std::cos(x), std::sin(x), 0},
                  {0, -std::sin(x), std::cos(x), 0},
                  {0, 0, 0, 1}}};
  M4 r = Multiply(turnY, turnX);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] *= s;
  r[3] = {tx, ty, tz, 1};
  return r;
}

// The 4 x 4 of row vectors as the frame's three rows of four (translation fourth).
inline void ToAffine(const M4& m, float out[3][4]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = static_cast<float>(m[j][i]);
}

// View x pre-projection x projection of the front end's camera, in doubles.
inline M4 Camera() {
  const ZeDod::Draw3DMatrices& m = ZeDod::GetDraw3DState().Matrices;
  return Multiply(Multiply(FromD(m.View), FromD(m.PreProjection)), FromD(m.Projection));
}

struct ScreenVertex {
  double x, y, z;
};
inline ScreenVertex Project(const std::array<double, 3>& p, const M4& full) {
  double out[4] = {};
  for (int j = 0; j < 4; ++j)
    out[j] = p[0] * full[0][j] + p[1] * full[1][j] + p[2] * full[2][j] + full[3][j];
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

struct Triangle {
  ScreenVertex v[3];
  std::uint32_t colour;
};

// The reference picture: per pixel the colour of the nearest covering triangle, its coverage,
// and whether its centre lies within a pixel of a projected edge.
struct Reference {
  std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kWidth * kHeight, kBackground);
  std::vector<double> depth = std::vector<double>(kWidth * kHeight, 1e300);
  std::vector<std::uint8_t> covered = std::vector<std::uint8_t>(kWidth * kHeight, 0);
  std::vector<std::uint8_t> nearEdge = std::vector<std::uint8_t>(kWidth * kHeight, 0);
  int coveredCount = 0, edgeBand = 0;
};

inline double Edge(const ScreenVertex& a, const ScreenVertex& b, double px, double py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

inline double SegmentDistance(const ScreenVertex& a, const ScreenVertex& b, double px, double py) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  const double t =
      length > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length, 0.0, 1.0) : 0.0;
  return std::hypot(a.x + t * dx - px, a.y + t * dy - py);
}

inline Reference Rasterise(const std::vector<Triangle>& triangles) {
  Reference r;
  for (const Triangle& t : triangles) {
    ScreenVertex v[3] = {t.v[0], t.v[1], t.v[2]};
    double area = Edge(v[0], v[1], v[2].x, v[2].y);
    if (area == 0) continue;
    if (area < 0) std::swap(v[1], v[2]), area = -area;
    // Top-left rule (y down): an edge going up on the left side or a horizontal top edge.
    const auto topLeft = [](const ScreenVertex& a, const ScreenVertex& b) {
      return (a.y == b.y && b.x < a.x) || b.y < a.y;
    };
    const int x0 =
        std::max(0, static_cast<int>(std::floor(std::min({v[0].x, v[1].x, v[2].x}))) - 2);
    const int x1 =
        std::min(kWidth - 1, static_cast<int>(std::ceil(std::max({v[0].x, v[1].x, v[2].x}))) + 2);
    const int y0 =
        std::max(0, static_cast<int>(std::floor(std::min({v[0].y, v[1].y, v[2].y}))) - 2);
    const int y1 =
        std::min(kHeight - 1, static_cast<int>(std::ceil(std::max({v[0].y, v[1].y, v[2].y}))) + 2);
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
        for (int e = 0; e < 3; ++e) {
          if (SegmentDistance(v[e], v[(e + 1) % 3], px, py) <= 1.0) r.nearEdge[at] = 1;
        }
        double w[3];
        bool inside = true;
        for (int e = 0; e < 3; ++e) {
          const ScreenVertex& a = v[(e + 1) % 3];
          const ScreenVertex& b = v[(e + 2) % 3];
          w[e] = Edge(a, b, px, py);
          if (w[e] < 0 || (w[e] == 0 && !topLeft(a, b))) inside = false;
        }
        if (!inside) continue;
        const double z = (w[0] * v[0].z + w[1] * v[1].z + w[2] * v[2].z) / area;
        if (z >= r.depth[at]) continue;
        r.depth[at] = z;
        r.colour[at] = t.colour;
        r.covered[at] = 1;
      }
    }
  }
  for (std::size_t i = 0; i < r.covered.size(); ++i) {
    r.coveredCount += r.covered[i];
    r.edgeBand += r.nearEdge[i];
  }
  return r;
}

// The largest difference of the red, green and blue bytes of two 0xRRGGBB colours.
inline int ChannelDifference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16})
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                     static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}

}  // namespace zd_model_raster
