// The oval walks' jumps to the part of the quarter that the draw area shows.
//
// The quarter walk of an oval with the larger radius a and the smaller b (the software fill and
// tracer and both devices' walks) moves over pairs (u, n): u the offset along the larger radius,
// running down from a, and n the number of moves that added b to the accumulator, so that the
// offset along the smaller radius is v = floor(n b / T) with T = floor(a a / b). Its decision
// values depend on the pair alone:
//   d1(u, n) = 3 - 2a + f(n) - g(u),   f(n) = 2n + 4 (v_1 + ... + v_n),   g(u) = 2 (a - u)(a + u - 1)
//   d2(u, n) = d1(u, n) - 2 (u + n).
// A move adds 1 to n while d1 < 0; otherwise u falls by 1 and n grows by 1 too when d2 < 0. Both
// values grow with n, and with u from 1 on (f by 2 + 4 v_{n+1} a move, g by 4 (u - 1) a column).
//
// Call Z(n) the smallest u with d1(u, n) >= 0 and W(n) the largest with d2(u, n) < 0 (W >= Z - 1).
// In row n the walk makes u-moves while d2 >= 0, down to min(E, W) from the column E where it
// entered the row, and leaves by a diagonal from a column at or past Z, by an n-move otherwise:
//   E(n + 1) = max(Z(n), min(E(n), W(n))) - 1,   E(0) = a,
// or, with e(n) = E(n) + n: e(n + 1) = clamp(e(n), Z(n) + n, max(Z(n), W(n)) + n). So:
//  - While Z falls by at most 1 a row, the lower bound never falls and holds the walk:
//    E(n) = Z(n - 1) - 1. That holds up to row N when v_{N-1} + 3 <= Z(N - 2) (Z falls by 2 in
//    a row only where f grows by more than g does over a column), the part where v is below u.
//  - Once both bounds fall by 1 or more a row (v_{k+1} >= max(Z(k), W(k)) from row k on) and the
//    walk entered a row at the upper bound, the upper bound holds it:
//    E(n) = max(Z(n - 1), W(n - 1)) - 1.
//  - Between the two, about where v meets u, the walk is made move by move (a handful of moves),
//    a run of diagonal moves at once: past v = u - 1 both values grow along a diagonal, so the
//    run ends at the first diagonal pair with d2 >= 0, found by a binary search.
// Z and W follow from f(n) (a floor sum) and a search over u; the row at which the walk first
// reaches a column follows from the same rules (n-moves leave column u at the first n with
// d1(u, n) >= 0, u-moves leave row n below W(n)). So the walk enters any row or column of the
// quarter at once, with the very same pair, accumulator and decision values as the moves would
// leave, wherever the draw area lies: a circle of radius fifty million whose centre lies far off
// a corner of the screen walks the few hundred rows it shows, not the tens of millions of moves
// before them.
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

  // The pair that enters column `column` (1 <= column <= a - 2); false otherwise.
  bool EnterColumn(std::int64_t column, Pair* out) const {
    if (column < 1 || column > a_ - 2) return false;
    return Seek({false, column}, out);
  }

  // The pair that enters the smaller-radius offset `minor` (the first n with v = minor), when the
  // walk reaches it; false otherwise.
  bool EnterMinor(std::int64_t minor, Pair* out) const {
    if (minor < 1 || minor > b_) return false;
    const Wide first = (static_cast<Wide>(minor) * t_ + b_ - 1) / b_;
    if (first > static_cast<Wide>(INT64_MAX / 4)) return false;
    const std::int64_t n = static_cast<std::int64_t>(first);
    if (V(n) != minor) return false;
    return Seek({true, n}, out);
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
  // Where a seek goes: the first pair of row n (byRow) or of column u.
  struct Target {
    bool byRow;
    std::int64_t at;
  };

  bool Reached(const Pair& p, Target target) const { return target.byRow ? p.n >= target.at : p.u <= target.at; }

  // The pair where the walk first reaches the target.
  bool Seek(Target target, Pair* out) const {
    // Where the lower bound holds the walk, at once.
    std::int64_t firstRow = target.at;
    if (!target.byRow) firstRow = std::min(LeaveAt(target.at + 1) + 1, TurnsBackAt(target.at + 1));
    if (HeldBelow(firstRow)) {
      *out = target.byRow ? RowEntry(target.at) : At(target.at, firstRow);
      return true;
    }
    // Otherwise from the last row where it does, move by move to where the upper bound holds it.
    std::int64_t low = 1, high = firstRow - 1;
    while (low < high) {
      const std::int64_t mid = high - (high - low) / 2;
      if (HeldBelow(mid)) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    return WalkTo(RowEntry(low), target, out);
  }

  // Whether the lower bound holds the walk at every row up to n.
  bool HeldBelow(std::int64_t n) const { return n <= 1 || V(n - 1) + 3 <= TurnAt(n - 2); }
  // The pair entering row n (n >= 0) where the lower bound holds the walk.
  Pair RowEntry(std::int64_t n) const { return n == 0 ? At(a_, 0) : At(TurnAt(n - 1) - 1, n); }

  // The walk from p (the first pair of its row) to the target, the moves made at once where
  // they can be; false when the walk ends before it.
  bool WalkTo(Pair p, Target target, Pair* out) const {
    bool rowEntered = true;
    for (int guard = 0; guard < (1 << 16); ++guard) {
      if (Reached(p, target)) {
        *out = p;
        return true;
      }
      if (p.u < 0) return false;
      if (rowEntered && p.u >= 3 && HeldAbove(p)) return Above(p, target, out);
      const std::int64_t most = std::min(target.byRow ? target.at - p.n : p.u - target.at, p.u - 1);
      if (p.d1 >= 0 && p.d2 < 0 && most > 1 && V(p.n + 1) >= p.u - 1) {
        p = DiagonalRun(p, most);
        rowEntered = true;
        continue;
      }
      rowEntered = Move(p, target.byRow ? target.at - p.n : INT64_MAX);
    }
    return false;
  }

  // Whether the walk, just entered row p.n, is held by the upper bound from here on.
  bool HeldAbove(const Pair& p) const {
    const std::int64_t q = Upper(p.n - 1);
    return q >= 2 && q < a_ && p.u == q - 1 && V(p.n) >= q;
  }
  // max(Z(n), W(n)).
  std::int64_t Upper(std::int64_t n) const { return std::max(TurnAt(n), LeaveBy(n)); }
  // The target's pair past p, where the upper bound holds the walk.
  bool Above(const Pair& p, Target target, Pair* out) const {
    if (!target.byRow) return ColumnAbove(p, target.at, out);
    const std::int64_t q = Upper(target.at - 1);
    if (q >= 3) {
      *out = At(q - 1, target.at);
      return true;
    }
    // Near the walk's end: from its second column, move by move.
    Pair second{};
    if (!ColumnAbove(p, 2, &second) || second.n > target.at) return false;
    return WalkTo(second, target, out);
  }
  // Column c (1 <= c < p.u) past p: the first row n >= p.n in which the walk enters it, at the
  // start (E(n) <= c) or by u-moves (W(n) <= c).
  bool ColumnAbove(const Pair& p, std::int64_t c, Pair* out) const {
    if (c < 1 || c >= p.u) return false;
    const std::int64_t atStart = std::max({p.n, LeaveAt(c + 1) + 1, TurnsBackAt(c + 2) + 1});
    const std::int64_t byMoves = std::max(p.n, TurnsBackAt(c + 1));
    *out = At(c, std::min(atStart, byMoves));
    return true;
  }

  // The diagonal moves from p (d1 >= 0, d2 < 0, v_{n+1} >= u - 1), at most `most` of them: up to
  // the first pair with d2 >= 0 (d2 - d1 = -2 (u + n) stays the same along a diagonal).
  Pair DiagonalRun(const Pair& p, std::int64_t most) const {
    const auto turned = [&](std::int64_t i) { return D1(p.u - i, p.n + i) - 2 * (static_cast<Wide>(p.u) + p.n) >= 0; };
    // Short runs are the rule: the run's end is bracketed by doubling, then searched.
    std::int64_t low = 1, high = 1;
    while (high < most && !turned(high)) {
      low = high + 1;
      high = std::min(most, 2 * high);
    }
    if (!turned(high)) return At(p.u - most, p.n + most);
    while (low < high) {
      const std::int64_t mid = low + (high - low) / 2;
      if (turned(mid)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return At(p.u - low, p.n + low);
  }

  // One move of the walk, a run of n-moves that change neither v nor the sign of d1 (and keep
  // n within `most` moves) made at once; true when it entered a new row.
  bool Move(Pair& p, std::int64_t most) const {
    const auto advance = [&] {
      ++p.n;
      p.acc += b_;
      if (p.acc >= t_) {
        p.acc -= t_;
        ++p.v;
      }
    };
    if (p.d1 < 0) {
      const std::int64_t growth = 2 + 4 * p.v;
      const std::int64_t skip = std::min({(t_ - p.acc + b_ - 1) / b_, (-p.d1 + growth - 1) / growth, most}) - 1;
      if (skip > 0) {
        p.n += skip;
        p.acc += skip * b_;
        p.d1 += skip * growth;
        p.d2 += skip * 4 * p.v;
      }
      advance();
      p.d1 += 2 + 4 * p.v;
      p.d2 += 4 * p.v;
      return true;
    }
    --p.u;
    if (p.d2 >= 0) {
      p.d1 -= 4 * p.u;
      p.d2 += 2 - 4 * p.u;
      return false;
    }
    advance();
    p.d1 += 2 + 4 * (p.v - p.u);
    p.d2 += 2 + 4 * (p.v - p.u);
    return true;
  }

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
  // 4 (v_1 + ... + v_n).
  Wide Sum4(std::int64_t n) const { return 4 * FloorSum(static_cast<Wide>(n) + 1, t_, b_, 0); }
  Wide F(std::int64_t n) const { return 2 * static_cast<Wide>(n) + Sum4(n); }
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
  // The first n at which d2(u, n) >= 0: d2 = 3 - 2a + 4 (v_1 + ... + v_n) - g(u) - 2u, and the sum
  // grows by at least 4 a move once v reaches 1, at n = T / b.
  std::int64_t TurnsBackAt(std::int64_t u) const {
    const Wide need = G(u) + 2 * static_cast<Wide>(u) + 2 * static_cast<Wide>(a_) - 3;
    std::int64_t low = 0, high = static_cast<std::int64_t>(need > 0 ? need / 4 + t_ / b_ + 2 : 0);
    while (low < high) {
      const std::int64_t mid = low + (high - low) / 2;
      if (Sum4(mid) >= need) {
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
