// The triangle's set-up: fixed point, vertex orders, texture gradients and edges.
#include <utility>

#include "ZeDodSource/ZdMemImgTriangle/TriangleWalk.h"

namespace ZeDod::Triangle {

namespace {

// The exchange sort of the three indices by one key: equal keys are never swapped.
void SortBy(const std::int32_t* key, int* order) {
  for (int j = 0; j < 2; ++j) {
    for (int k = j + 1; k < 3; ++k) {
      // Equal keys can still end up reversed by a swap with the third: keys 5, 5, 3 give the order
      // 2, 1, 0.
      if (key[order[j]] > key[order[k]]) std::swap(order[j], order[k]);
    }
  }
}

Segment MakeSegment(std::int32_t startX, std::int32_t startY, std::int32_t endX, std::int32_t endY) {
  Segment s;
  s.startX = startX;
  s.startY = startY;
  s.rows = WholeDifference(endY, startY);
  // The cast may wrap. One row from pixel -8192 to 8191 needs 16383 * 262144, which wraps to
  // -262144, and WrappingAdd still lands on the end.
  s.step = s.rows != 0 ? static_cast<std::int32_t>(static_cast<u32>((std::int64_t{endX} - startX) / s.rows)) : 0;
  return s;
}

// numerator * 262144 / area, truncated toward zero and kept to 32 bits.
std::int32_t Gradient(std::int32_t numerator, std::int32_t area) {
  const double g = static_cast<double>(numerator) * 262144.0 / area;
  // The low 32 bits are enough because the walk adds gradients in wrapping u32 arithmetic.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(g)));
}

}  // namespace

bool SetUpTriangle(const std::int32_t* vertices, TriangleSetup* s) {
  std::int32_t X[3], Y[3], U[3], V[3];
  for (int i = 0; i < 3; ++i) {
    const std::int32_t* v = vertices + 4 * i;
    for (int k = 0; k < 4; ++k) {
      // Must come before the scaling: 8192 * 262144 is 2^31, one more than 32 bits hold.
      if (v[k] < CoordinateMin || v[k] > CoordinateMax) return false;
    }
    X[i] = v[0] * FixedOne + FixedOne / 2;
    Y[i] = v[1] * FixedOne + FixedOne / 2;
    U[i] = v[2] * FixedOne;
    V[i] = v[3] * FixedOne;
  }
  int ox[3] = {0, 1, 2}, oy[3] = {0, 1, 2};
  SortBy(X, ox);
  SortBy(Y, oy);
  const int P = ox[0], Q = ox[1], R = ox[2];
  const int T = oy[0], M = oy[1], B = oy[2];

  // The half pixels cancel, so these differences are exact. None exceeds 16383, so the products
  // below and their differences fit in 32 bits.
  const std::int32_t dx1 = WholeDifference(X[Q], X[P]), dx2 = WholeDifference(X[R], X[P]);
  const std::int32_t dy1 = WholeDifference(Y[Q], Y[P]), dy2 = WholeDifference(Y[R], Y[P]);
  const std::int32_t du1 = WholeDifference(U[Q], U[P]), du2 = WholeDifference(U[R], U[P]);
  const std::int32_t dv1 = WholeDifference(V[Q], V[P]), dv2 = WholeDifference(V[R], V[P]);
  const std::int32_t area = dx2 * dy1 - dx1 * dy2;
  // Vertices on one line stop here, before Gradient would divide by zero.
  if (area == 0) return false;
  s->dudx = Gradient(du2 * dy1 - du1 * dy2, area);
  s->dudy = Gradient(du1 * dx2 - du2 * dx1, area);
  s->dvdx = Gradient(dv2 * dy1 - dv1 * dy2, area);
  s->dvdy = Gradient(dv1 * dx2 - dv2 * dx1, area);
  s->xP = Whole(X[P]);
  s->yP = Whole(Y[P]);
  s->uP = U[P];
  s->vP = V[P];

  s->left = Edge{};
  s->right = Edge{};
  s->left.startsLower = s->right.startsLower = true;
  if (Y[T] == Y[M]) {
    // Sorting by Y leaves the two top vertices in no fixed X order, so left and right are settled
    // here.
    const int l = X[T] > X[M] ? M : T, r = l == M ? T : M;
    s->left.lower = MakeSegment(X[l], Y[l], X[B], Y[B]);
    s->right.lower = MakeSegment(X[r], Y[r], X[B], Y[B]);
  } else if (Y[M] == Y[B]) {
    const int l = X[M] > X[B] ? B : M, r = l == B ? M : B;
    s->left.lower = MakeSegment(X[T], Y[T], X[l], Y[l]);
    s->right.lower = MakeSegment(X[T], Y[T], X[r], Y[r]);
  } else {
    // Slopes are columns per row. With T (0,0), M (0,5) and B (10,10) the long one is 1 and the
    // short one 0, so M lies left and the left edge gets two segments.
    const double longSlope = (static_cast<double>(X[B]) - X[T]) / (static_cast<double>(Y[B]) - Y[T]);
    const double shortSlope = (static_cast<double>(X[M]) - X[T]) / (static_cast<double>(Y[M]) - Y[T]);
    const Segment longEdge = MakeSegment(X[T], Y[T], X[B], Y[B]);
    if (longSlope > shortSlope) {
      s->left.startsLower = false;
      s->left.upper = MakeSegment(X[T], Y[T], X[M], Y[M]);
      s->left.lower = MakeSegment(X[M], Y[M], X[B], Y[B]);
      s->right.lower = longEdge;
    } else {
      s->right.startsLower = false;
      s->right.upper = MakeSegment(X[T], Y[T], X[M], Y[M]);
      // Starts 1/262144 pixel right of M's centre, unlike the left edge. The first row keeps its
      // end pixel, but later rows can round differently.
      s->right.lower = MakeSegment(X[M] + 1, Y[M], X[B], Y[B]);
      s->left.lower = longEdge;
    }
  }
  for (const Edge* e : {&s->left, &s->right}) {
    // The walk decrements a row count before testing it for zero, so a segment of 0 rows would run
    // on past its end.
    if (e->lower.rows == 0 || (!e->startsLower && e->upper.rows == 0)) return false;
  }
  return true;
}

}  // namespace ZeDod::Triangle
