#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawDevice.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

constexpr std::uint32_t kShapeFlags = 0x20;
constexpr int kShapeKind = 0;
constexpr int kGatherVertices = 2000;  // 40000 bytes of shape vertices

std::uint32_t SwapRedBlue(std::uint32_t c) {
  return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

// Removes the draw texture and prepares the device for an untextured shape.
D3D11DrawDevice* BeginShape() {
  D3D11DrawDevice* device = GetD3D11DrawDevice();
  if (device == nullptr || !device->HasDevice()) return nullptr;
  device->SetDrawTexture(nullptr);
  device->PrepareIfNeeded(kShapeFlags);
  return device;
}

// Room for n kind-0 vertices of one topology in the batch, flushing first when the batch holds
// 3D vertices, another topology or too many to take n more.
D3D11ShapeVertex* AppendShape(D3D11DrawDevice* device, int topology, int count) {
  if (device->BatchIs3D() || device->BatchTopology() != topology ||
      device->BatchPending() + count >= device->BatchCapacity(kShapeKind))
    device->FlushBatch();
  device->SetBatchTopology(topology);
  return device->AppendShapeVertices(count);
}

void PutVertex(D3D11ShapeVertex* v, float x, float y, float z, std::uint32_t colour) {
  *v = {x, y, z, 1.0f, colour};
}

// Two triangles of a quad: corners a, b, c, d, c, b (a and d opposite).
D3D11ShapeVertex* PutQuad(D3D11ShapeVertex* v, const float (&corners)[4][2], float z, std::uint32_t colour) {
  static const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int i : order) PutVertex(v++, corners[i][0], corners[i][1], z, colour);
  return v;
}

// Horizontal spans (or points) of a circle or ellipse: each row of the draw area is drawn once;
// the vertices gather and go to the device 2000 at a time.
class SpanGatherer {
 public:
  SpanGatherer(D3D11DrawDevice* device, std::uint32_t colour, int topology)
      : device_(device), colour_(colour), topology_(topology), z_(device->Depth2D()) {
    device_->DrawArea(area_);
    const int rows = std::max(area_[3] - area_[1], 0);
    rowsDrawn_.assign(static_cast<std::size_t>(rows), 0);
    vertices_.reserve(kGatherVertices);
  }
  ~SpanGatherer() { Send(); }

  // The part of row y from column a to b inside the draw area, unless that row was drawn.
  void Span(int y, int a, int b) {
    if (a >= area_[2] || b < area_[0] || y < area_[1] || y >= area_[3]) return;
    std::uint8_t& drawn = rowsDrawn_[static_cast<std::size_t>(y - area_[1])];
    if (drawn) return;
    const int from = std::max(a, area_[0]);
    const int to = std::min(b, area_[2] - 1);
    if (from > to) return;
    drawn = 1;
    Add(static_cast<float>(from) + 0.1f, static_cast<float>(y) + 0.2f);
    Add(static_cast<float>(to) + 1.1f, static_cast<float>(y) + 0.2f);
  }
  // One point of an outline, inside the draw area.
  void Point(int x, int y) {
    if (x < area_[0] || x >= area_[2] || y < area_[1] || y >= area_[3]) return;
    Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f);
  }

 private:
  void Add(float x, float y) {
    vertices_.push_back({x, y, z_, 1.0f, colour_});
    if (static_cast<int>(vertices_.size()) >= kGatherVertices) Send();
  }
  void Send() {
    if (vertices_.empty()) return;
    device_->DrawUserVertices(kShapeKind, topology_, vertices_.data(), static_cast<int>(vertices_.size()));
    vertices_.clear();
  }

  D3D11DrawDevice* device_;
  std::uint32_t colour_;
  int topology_;
  float z_;
  int area_[4] = {};
  std::vector<std::uint8_t> rowsDrawn_;
  std::vector<D3D11ShapeVertex> vertices_;
};

// One row (filled) or the mirrored points of one row (outline) of an ellipse walk.
class OvalWalk {
 public:
  OvalWalk(SpanGatherer& out, int cx, int fill) : out_(out), cx_(cx), fill_(fill) {}
  void Row(int y, int halfWidth) {
    if (fill_) {
      out_.Span(y, cx_ - halfWidth, cx_ + halfWidth);
    } else {
      out_.Point(cx_ - halfWidth, y);
      if (halfWidth != 0) out_.Point(cx_ + halfWidth, y);
    }
  }

 private:
  SpanGatherer& out_;
  int cx_;
  int fill_;
};

// The walk for an ellipse at least as wide as high.
void WalkWideOval(OvalWalk& walk, int cy, int rx, int ry) {
  const int k2 = rx * rx / ry;
  int acc = 0, k = 0, d1 = 0, d2 = 3 - 4 * rx, x = rx, flag = 0;
  const int firstAcc = ry < k2 ? ry : ry - k2;
  const int firstStep = k2 <= ry ? 1 : 0;
  // The accumulator grows by ry; each time it passes K one more row is reached.
  auto step = [&]() {
    int a = acc + ry;
    const int reached = a >= k2 ? 1 : 0;
    if (reached) {
      ++k;
      a -= k2;
    }
    acc = a;
    return reached;
  };
  walk.Row(cy, rx);
  if (3 - 2 * rx < 0) {
    d2 += 4 * firstStep;
    d1 = 5 - 2 * rx + 4 * firstStep;
    acc = firstAcc;
    k = firstStep;
    flag = firstStep;
  } else {
    x = rx - 1;
    if (d2 < 0) {
      const int s = 4 * (firstStep - x);
      d2 = 5 - 4 * rx + s;
      d1 = 5 - 2 * rx + s;
      acc = firstAcc;
      k = firstStep;
    } else {
      d1 = 3 - 2 * rx - 4 * x;
      d2 += 2 - 4 * x;
    }
    flag = 1;
  }
  while (x >= 0) {
    if (flag) {
      walk.Row(cy + k, x);
      walk.Row(cy - k, x);
    }
    if (d1 < 0) {
      flag = step();
      d2 += 4 * k;
      d1 += 2 + 4 * k;
    } else {
      --x;
      if (d2 < 0) {
        flag = step();
        const int s = 4 * (k - x);
        d2 += 2 + s;
        d1 += 2 + s;
      } else {
        d1 -= 4 * x;
        d2 += 2 - 4 * x;
        flag = 0;
      }
    }
  }
  if (x >= 0) walk.Row(cy - k, x);
}

// The walk for an ellipse higher than wide.
void WalkTallOval(OvalWalk& walk, int cy, int rx, int ry) {
  const int k2 = ry * ry / rx;
  int acc = 0, h = 0, d1 = 3 - 2 * ry, d2 = 3 - 4 * ry, y = ry;
  const int firstAcc = rx < k2 ? rx : rx - k2;
  auto step = [&]() {
    int a = acc + rx;
    if (a >= k2) {
      ++h;
      a -= k2;
    }
    acc = a;
  };
  if (d1 < 0) {
    const int t = k2 <= rx ? 1 : 0;
    h = t;
    d1 = 5 - 2 * ry + 4 * t;
    d2 += 4 * t;
    acc = firstAcc;
  } else {
    y = ry - 1;
    if (d2 < 0) {
      h = k2 <= rx ? 1 : 0;
      const int t = h - y;
      d1 = 5 - 2 * ry + 4 * t;
      d2 = 5 - 4 * ry + 4 * t;
      acc = firstAcc;
    } else {
      d1 -= 4 * y;
      d2 += 2 - 4 * y;
    }
  }
  while (y >= 0) {
    if (d1 < 0) {
      step();
      d1 += 2 + 4 * h;
      d2 += 4 * h;
    } else {
      walk.Row(cy - y, h);
      walk.Row(cy + y, h);
      --y;
      if (d2 < 0) {
        step();
        const int s = 4 * (h - y);
        d1 += 2 + s;
        d2 += 2 + s;
      } else {
        d1 -= 4 * y;
        d2 += 2 - 4 * y;
      }
    }
  }
}

}  // namespace

std::uint32_t D3D11ShapeColour(std::uint32_t colour) {
  D3D11DrawDevice* device = GetD3D11DrawDevice();
  const std::uint32_t batch = device != nullptr ? device->BatchColour() : 0xFFFFFFFFu;
  int r = 0, g = 0, b = 0;
  SplitScreenColor(colour, &r, &g, &b);
  const auto scale = [](int channel, std::uint32_t by) { return static_cast<std::uint32_t>(channel) * (by & 0xFF) / 255; };
  const std::uint32_t packed = (batch & 0xFF000000u) | (scale(r, batch >> 16) << 16) | (scale(g, batch >> 8) << 8) |
                               scale(b, batch);
  return device != nullptr && device->SwapsRedBlue() ? SwapRedBlue(packed) : packed;
}

int Graphics_D3D11_FillBox(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  D3D11DrawDevice* device = BeginShape();
  if (device == nullptr) return -1;
  int left = std::min(x1, x2), right = std::max(x1, x2);
  int top = std::min(y1, y2), bottom = std::max(y1, y2);
  if (!device->NoClip()) {
    int area[4];
    device->DrawArea(area);
    left = std::max(left, area[0]);
    top = std::max(top, area[1]);
    right = std::min(right, area[2]);
    bottom = std::min(bottom, area[3]);
  }
  if (left >= right || top >= bottom) return 0;
  const std::uint32_t c = D3D11ShapeColour(colour);
  const float z = device->Depth2D();
  const float l = static_cast<float>(left), t = static_cast<float>(top);
  const float r = static_cast<float>(right), b = static_cast<float>(bottom);
  PutQuad(AppendShape(device, D3D11TopologyTriangleList, 6), {{l, t}, {r, t}, {l, b}, {r, b}}, z, c);
  return 0;
}

int Graphics_D3D11_DrawBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  D3D11DrawDevice* device = BeginShape();
  if (device == nullptr) return -1;
  if (x2 < x1 || y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const std::uint32_t c = D3D11ShapeColour(colour);
  const float z = device->Depth2D();
  const float l = static_cast<float>(x1), t = static_cast<float>(y1);
  const float r = static_cast<float>(x2), b = static_cast<float>(y2);
  // Top band, right band, left band, bottom band: every border pixel once.
  const float bands[4][4] = {
      {l, t, r, t + 1}, {r - 1, t + 1, r, b}, {l, t + 1, l + 1, b}, {l + 1, b - 1, r - 1, b}};
  D3D11ShapeVertex* v = AppendShape(device, D3D11TopologyTriangleList, 24);
  for (const auto& q : bands) v = PutQuad(v, {{q[0], q[1]}, {q[2], q[1]}, {q[0], q[3]}, {q[2], q[3]}}, z, c);
  return 0;
}

int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  D3D11DrawDevice* device = BeginShape();
  if (device == nullptr) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  float ax = static_cast<float>(x1) + 0.5f, ay = static_cast<float>(y1) + 0.5f;
  float bx = static_cast<float>(x2) + 0.5f, by = static_cast<float>(y2) + 0.5f;
  // Pulled back a tenth of a pixel along its direction, so the last pixel of an axis-parallel
  // line is not lit (the line's end point is excluded).
  if (x1 == x2) {
    const float d = y1 < y2 ? -0.1f : 0.1f;
    ay += d;
    by += d;
  } else if (y1 == y2) {
    const float d = x1 < x2 ? -0.1f : 0.1f;
    ax += d;
    bx += d;
  }
  const std::uint32_t c = D3D11ShapeColour(colour);
  const float z = device->Depth2D();
  D3D11ShapeVertex* v = AppendShape(device, D3D11TopologyLineList, 2);
  PutVertex(v + 0, ax, ay, z, c);
  PutVertex(v + 1, bx, by, z, c);
  return 0;
}

int Graphics_D3D11_DrawCircle(int cx, int cy, int radius, std::uint32_t colour, int fill) {
  if (!fill) return Graphics_D3D11_DrawOval(cx, cy, radius, radius, colour, 0);
  D3D11DrawDevice* device = BeginShape();
  if (device == nullptr) return -1;
  device->FlushBatch();
  SpanGatherer out(device, D3D11ShapeColour(colour), D3D11TopologyLineList);
  int x = 0, y = std::abs(radius), d = 3 - 2 * y;
  out.Span(cy, cx - y, cx + y);
  // The walk runs up to and including the diagonal step (x = y): stopping before it leaves the
  // rows cy + y and cy - y of that step out, a visible gap in the circle.
  while (x <= y) {
    out.Span(cy + x, cx - y, cx + y);
    out.Span(cy - x, cx - y, cx + y);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      out.Span(cy + y, cx - x, cx + x);
      out.Span(cy - y, cx - x, cx + x);
      d += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
  return 0;
}

int Graphics_D3D11_DrawOval(int cx, int cy, int radiusX, int radiusY, std::uint32_t colour, int fill) {
  D3D11DrawDevice* device = GetD3D11DrawDevice();
  if (device == nullptr || !device->HasDevice() || radiusX == 0 || radiusY == 0) return -1;
  const int rx = std::abs(radiusX), ry = std::abs(radiusY);
  device = BeginShape();
  device->FlushBatch();
  SpanGatherer out(device, D3D11ShapeColour(colour), fill ? D3D11TopologyLineList : D3D11TopologyPointList);
  OvalWalk walk(out, cx, fill);
  if (rx >= ry)
    WalkWideOval(walk, cy, rx, ry);
  else
    WalkTallOval(walk, cy, rx, ry);
  return 0;
}

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill) {
  D3D11DrawDevice* device = BeginShape();
  if (device == nullptr) return -1;
  const std::uint32_t c = D3D11ShapeColour(colour);
  const float z = device->Depth2D();
  const auto f = [](int value) { return static_cast<float>(value); };
  if (!fill) {
    D3D11ShapeVertex* v = AppendShape(device, D3D11TopologyLineList, 6);
    const int points[6][2] = {{x1, y1}, {x2, y2}, {x2, y2}, {x3, y3}, {x3, y3}, {x1, y1}};
    for (const auto& p : points) PutVertex(v++, f(p[0]), f(p[1]), z, c);
    return 0;
  }
  const long long cross = static_cast<long long>(x2 - x1) * (y3 - y1) - static_cast<long long>(x3 - x1) * (y2 - y1);
  const int cull = device->CullMode();
  const bool exchange = (cull == 1 && cross <= 0) || (cull == 2 && cross >= 0);
  if (exchange) {
    std::swap(x2, x3);
    std::swap(y2, y3);
  }
  D3D11ShapeVertex* v = AppendShape(device, D3D11TopologyTriangleList, 3);
  PutVertex(v + 0, f(x1), f(y1), z, c);
  PutVertex(v + 1, f(x2), f(y2), z, c);
  PutVertex(v + 2, f(x3), f(y3), z, c);
  return 0;
}

int Graphics_D3D11_DrawQuadrangle(std::uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4) {
  D3D11DrawDevice* device = BeginShape();
  if (device == nullptr) return -1;
  const std::uint32_t c = D3D11ShapeColour(colour);
  const float z = device->Depth2D();
  // Corners 1, 2, 4 and 3, 4, 2.
  PutQuad(AppendShape(device, D3D11TopologyTriangleList, 6), {{x1, y1}, {x2, y2}, {x4, y4}, {x3, y3}}, z, c);
  return 0;
}

int Graphics_D3D11_DrawPrimitive(Vertex2D* vertices, int count, int topology, const void* texture,
                                 int textureHasAlpha, int textureAlphaTest, std::uint32_t callerFlags, int is3D) {
  D3D11DrawDevice* device = GetD3D11DrawDevice();
  if (device == nullptr || !device->HasDevice()) return -1;
  device->FlushBatch();
  std::uint32_t flags = (is3D ? 0x5880u : 0x5000u) | callerFlags;
  if (texture != nullptr) {
    flags |= 0x8000u;
    if (textureHasAlpha) flags |= 0x10000u;
    if (textureAlphaTest) flags |= 0x20000u;
  }
  device->SetDrawTexture(texture);
  device->PrepareIfNeeded(flags);
  const bool swap = device->SwapsRedBlue();
  const auto exchange = [&]() {
    for (int i = 0; i < count; ++i) std::swap(vertices[i].Red, vertices[i].Blue);
  };
  if (swap) exchange();
  device->DrawUserVertices(1, topology, vertices, count);
  if (swap) exchange();
  return 0;
}

}  // namespace ZeDod
