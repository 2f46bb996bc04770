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
    out->u = column;
    out->n = n;
    out->v = V(n);
    out->acc = static_cast<std::int64_t>(static_cast<Wide>(n) * b_ - static_cast<Wide>(out->v) * t_);
    const Wide d1 = D1(column, n);
    out->d1 = static_cast<std::int64_t>(d1);
    out->d2 = static_cast<std::int64_t>(d1 - 2 * (static_cast<Wide>(column) + n));
    return true;
  }

 private:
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
