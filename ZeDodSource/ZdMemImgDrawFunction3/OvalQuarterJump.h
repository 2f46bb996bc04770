// The oval outline walks' jump over the columns that lie outside the draw area.
//
// The quarter walk of an oval with the larger radius a and the smaller b (the software tracer's
// and both devices' stepped outline) moves over pairs (u, n): u the offset along the larger
// radius, running down from a, and n the number of moves that added b to the accumulator, so
// that the offset along the smaller radius is v = floor(n b / T) with T = floor(a a / b). Its
// decision values depend on the pair alone:
//   d1(u, n) = 3 - 2a + f(n) - g(u),   f(n) = 2n + 4 (v_1 + ... + v_n),   g(u) = 2 (a - u)(a + u - 1)
//   d2(u, n) = d1(u, n) - 2 (u + n).
// A move adds 1 to n while d1 < 0; otherwise u falls by 1 and n grows by 1 too when d2 < 0.
//
// While u >= 1 + 2v every column is entered with d1 < 0, so the walk leaves column u at the first
// n where d1(u, n) >= 0: the pair that enters column U follows from that n in column U + 1 alone,
// found by a binary search over n (the sum of the v_i is a floor sum). A walk whose columns
// beyond U are all outside the draw area takes the jump instead of about a - U moves, with the
// very same pair, accumulator and decision values as the moves would leave (an oval of radii
// 1,000,000 x 1 no longer walks a million columns to light the few hundred on the screen).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace ZeDod::OvalQuarter {

__extension__ typedef __int128 Wide;

// The sum over i = 0 .. count - 1 of floor((step i + offset) / divisor), all non-negative.
inline Wide FloorSum(Wide count, Wide divisor, Wide step, Wide offset) {
  Wide sum = 0;
  while (true) {
    if (step >= divisor) {
      sum += count * (count - 1) / 2 * (step / divisor);
      step %= divisor;
    }
    if (offset >= divisor) {
      sum += count * (offset / divisor);
      offset %= divisor;
    }
    const Wide top = step * count + offset;
    if (top < divisor) break;
    count = top / divisor;
    offset = top % divisor;
    std::swap(divisor, step);
  }
  return sum;
}

// The state of the walk at one pair.
struct Pair {
  std::int64_t u, n, v, acc, d1, d2;
};

class Jump {
 public:
  Jump(std::int64_t larger, std::int64_t smaller) : a_(larger), b_(smaller), t_(larger * larger / smaller) {}

  // The pair that enters column `column`, when the jump there holds (1 <= column <= a - 2 and
  // column >= 2v where the walk leaves column + 1); false otherwise.
  bool EnterColumn(std::int64_t column, Pair* out) const {
    if (column < 1 || column > a_ - 2) return false;
    const std::int64_t last = LeaveAt(column + 1);
    if (column < 2 * V(last)) return false;
    const Wide d2 = D1(column + 1, last) - 2 * (static_cast<Wide>(column) + 1 + last);
    const std::int64_t n = last + (d2 < 0 ? 1 : 0);
    *out = At(column, n);
    return true;
  }

  // The pair that enters the smaller-radius offset `minor` (the first n with v = minor), when the
  // walk is provably there in its steep part; false otherwise. In the steep part every n is left
  // by a diagonal move from the largest u with d2(u, n) < 0, call it W(n), once the walk reaches
  // that u: it runs down to it with u-moves. W falls by 2 or more per n wherever
  // v(n + 1) >= 2 W(n) (and stays so further on), while the walk falls by at most 1, so a walk
  // that lags below W catches up within W(n) - Z(n) + 1 moves, Z(n) the smallest u with
  // d1(u, n) >= 0 (the walk never stands below Z(n) - 1: it left u + 1 with d1 >= 0). The pair
  // then is (W(N - 1) - 1, N). A circle seen far above or below its centre enters the area's
  // nearest row at once instead of walking a radius' worth of rows to it.
  bool EnterMinor(std::int64_t minor, Pair* out) const {
    if (minor < 1 || minor > b_) return false;
    const Wide first = (static_cast<Wide>(minor) * t_ + b_ - 1) / b_;
    if (first < 4 || first > static_cast<Wide>(INT64_MAX / 4)) return false;
    const std::int64_t n = static_cast<std::int64_t>(first);
    if (V(n) != minor) return false;
    const std::int64_t w = LeaveBy(n - 1);
    if (w < 2 || w >= a_) return false;
    const std::int64_t lag = std::max<std::int64_t>(0, w - (TurnAt(n - 1) - 1));
    const std::int64_t m = n - 1 - lag;
    if (m < 2) return false;
    const std::int64_t wm = LeaveBy(m);
    if (wm < 2 || wm >= a_ || V(m + 1) < 2 * wm) return false;
    if (std::max<std::int64_t>(0, wm - (TurnAt(m) - 1)) > lag) return false;
    *out = At(w - 1, n);
    return true;
  }

  // From the pair (u, n) with d2 >= 0 the walk makes u-moves alone, n unchanged, down to W(n),
  // where d2 turns negative: the pair it reaches, or the one at `floor` when that is higher
  // (the moves above it lighting nothing of the draw area). False when that is not below u.
  bool RunDown(std::int64_t u, std::int64_t n, std::int64_t floor, Pair* out) const {
    const std::int64_t to = std::max(LeaveBy(n), floor);
    if (to >= u || to < 0) return false;
    *out = At(to, n);
    return true;
  }
  // The count n of the walk at minor offset v with accumulator acc.
  std::int64_t MovesAt(std::int64_t v, std::int64_t acc) const {
    return static_cast<std::int64_t>((static_cast<Wide>(v) * t_ + acc) / b_);
  }

 private:
  // The walk's state at the pair (u, n).
  Pair At(std::int64_t u, std::int64_t n) const {
    Pair p;
    p.u = u;
    p.n = n;
    p.v = V(n);
    p.acc = static_cast<std::int64_t>(static_cast<Wide>(n) * b_ - static_cast<Wide>(p.v) * t_);
    const Wide d1 = D1(u, n);
    p.d1 = static_cast<std::int64_t>(d1);
    p.d2 = static_cast<std::int64_t>(d1 - 2 * (static_cast<Wide>(u) + n));
    return p;
  }
  // W(n): the largest u in 1..a with d2(u, n) < 0 (d2 grows with u from 1 on), 0 when none.
  std::int64_t LeaveBy(std::int64_t n) const {
    const Wide base = 3 - 2 * static_cast<Wide>(a_) + F(n) - 2 * static_cast<Wide>(n);
    std::int64_t low = 0, high = a_;
    while (low < high) {
      const std::int64_t mid = high - (high - low) / 2;
      if (base - G(mid) - 2 * static_cast<Wide>(mid) < 0) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    return low;
  }
  // Z(n): the smallest u in 1..a with d1(u, n) >= 0 (d1 grows with u), a + 1 when none.
  std::int64_t TurnAt(std::int64_t n) const {
    const Wide base = 3 - 2 * static_cast<Wide>(a_) + F(n);
    std::int64_t low = 1, high = a_ + 1;
    while (low < high) {
      const std::int64_t mid = low + (high - low) / 2;
      if (base - G(mid) >= 0) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return low;
  }
  std::int64_t V(std::int64_t n) const { return static_cast<std::int64_t>(static_cast<Wide>(n) * b_ / t_); }
  Wide F(std::int64_t n) const { return 2 * static_cast<Wide>(n) + 4 * FloorSum(static_cast<Wide>(n) + 1, t_, b_, 0); }
  Wide G(std::int64_t u) const { return 2 * static_cast<Wide>(a_ - u) * (a_ + u - 1); }
  Wide D1(std::int64_t u, std::int64_t n) const { return 3 - 2 * static_cast<Wide>(a_) + F(n) - G(u); }
  // The first n at which d1(u, n) >= 0 (f grows by at least 2 a move).
  std::int64_t LeaveAt(std::int64_t u) const {
    const Wide need = G(u) + 2 * static_cast<Wide>(a_) - 3;
    std::int64_t low = 0, high = static_cast<std::int64_t>(need > 0 ? need / 2 + 1 : 0);
    while (low < high) {
      const std::int64_t mid = low + (high - low) / 2;
      if (F(mid) >= need) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return low;
  }

  std::int64_t a_, b_, t_;
};

}  // namespace ZeDod::OvalQuarter
