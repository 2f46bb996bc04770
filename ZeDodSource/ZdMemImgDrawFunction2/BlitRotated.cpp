// The rotated blit. It works backwards from the destination: the four corners of the scaled
// source are turned about the centre, the box that holds them (with a margin) is clipped to
// the draw area, and every pixel of the box is visited in rows carrying its source position
// in fixed point with 18 fraction bits, two additions per pixel. A pixel whose position lies
// outside the source is skipped; any other samples the source pixel it falls on.
//
// The float work is single precision in a fixed order, each conversion to an integer rounding
// toward zero; this file is compiled without fused multiply-adds so that no corner or start
// position moves. A blit whose values the 32-bit fixed point of that walk could not hold (a
// centre or a corner thousands of pixels off, a picture or a string zoomed far past the
// screen) takes the wide walk instead: the same mapping worked out in double precision for
// each row of the clipped box, carried in 64 bits with 32 fraction bits over the row's
// columns that can fall inside the source, so it never wraps.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdMath/ZdMath.h"
#include "ZeDodSource/ZdMemImgDrawFunction2/PixelPipeline.h"
#include "ZeDodSource/ZdMemImgDrawFunction2/ZdMemImgDrawFunction2.h"

namespace ZeDod {

namespace {

using SoftBlit::i64;
using SoftBlit::u32;
using SoftBlit::u64;

constexpr i64 One = 262144;           // one pixel in the walk's fixed point
constexpr i64 Reach = 8191 * One;     // the largest position the fixed point holds safely
constexpr int LargestSource = 16383;  // (size / 2) x One and size x One stay within 32 bits

// A float truncated toward zero, or false when the result would not fit the walk's range.
bool Truncate(float value, i64 limit, i64* out) {
  if (!std::isfinite(value) || std::fabs(value) >= static_cast<float>(limit)) return false;
  *out = static_cast<i64>(static_cast<std::int32_t>(value));
  return true;
}

// The pixels of one row from `pixel` on: each whose position (u, v), taken unsigned, lies
// below the limits samples the source pixel it falls on; `Shift` is the fraction bits.
template <int Shift, class Pos, class Op>
void WalkRow(const Op& op, std::uint8_t* pixel, int count, Pos u, Pos v, Pos uStep, Pos vStep, Pos uLimit,
             Pos vLimit, const std::uint8_t* const* sourceRows, const std::uint8_t* const* blendRows) {
  constexpr int bytes = Op::FamilyType::DestinationBytes;
  constexpr int sourceBytes = Op::FamilyType::SourceBytes;
  for (int c = 0; c < count; ++c, pixel += bytes) {
    if (u < uLimit && v < vLimit) {
      const std::size_t column = static_cast<std::size_t>(u >> Shift), row = static_cast<std::size_t>(v >> Shift);
      const std::uint8_t* blend = blendRows != nullptr ? blendRows[row] + column : nullptr;
      const SoftBlit::Sampled sample = op.Sample(sourceRows[row] + column * sourceBytes, blend);
      if (sample.take != SoftBlit::Take::Skip) op.Write(pixel, sample);
    }
    u += uStep;
    v += vStep;
  }
}

struct RotateWalk {
  int columns = 0, rows = 0;
  u32 uStart = 0, vStart = 0;
  std::int32_t uRow = 0, vRow = 0, uStep = 0, vStep = 0;
  u32 uLimit = 0, vLimit = 0;
  const std::uint8_t* const* sourceRows = nullptr;
  const std::uint8_t* const* blendRows = nullptr;
  std::uint8_t* destination = nullptr;
  std::ptrdiff_t destinationPitch = 0;

  template <class Op>
  void operator()(const Op& op) const {
    std::uint8_t* line = destination;
    // Positions are kept as unsigned 32-bit numbers: a negative one fails the range test.
    u32 rowU = uStart, rowV = vStart;
    for (int r = 0; r < rows; ++r) {
      WalkRow<18>(op, line, columns, rowU, rowV, static_cast<u32>(uStep), static_cast<u32>(vStep), uLimit, vLimit,
                  sourceRows, blendRows);
      rowU += static_cast<u32>(uRow);
      rowV += static_cast<u32>(vRow);
      line += destinationPitch;
    }
  }
};

// The wide walk. Each row's source position at its first pixel comes from the row's own
// offset from the centre in double precision; only the columns whose position can lie inside
// the source (found from the row's start and step, a pixel of slack at each end) are walked,
// so the 64-bit positions stay within a few source widths of the source and never wrap.
constexpr int WideShift = 32;
constexpr double WideOne = 4294967296.0;  // one source pixel in the wide walk's fixed point

struct WideRotateWalk {
  int columns = 0, rows = 0;
  double uStart = 0, vStart = 0;  // the source position of the box's top-left pixel, in source pixels
  double uColumn = 0, vColumn = 0, uRow = 0, vRow = 0;  // its change a column right and a row down
  int width = 0, height = 0;
  const std::uint8_t* const* sourceRows = nullptr;
  const std::uint8_t* const* blendRows = nullptr;
  std::uint8_t* destination = nullptr;
  std::ptrdiff_t destinationPitch = 0;

  // Narrows [first, end) to the columns where start + c x step can lie in [0, size).
  static void Within(double start, double step, int size, double& first, double& end) {
    if (step == 0) {
      if (!(start >= 0 && start < size)) end = first;
      return;
    }
    double a = -start / step, b = (size - start) / step;
    if (a > b) std::swap(a, b);
    first = std::max(first, std::floor(a) - 1);
    end = std::min(end, std::ceil(b) + 1);
  }

  template <class Op>
  void operator()(const Op& op) const {
    const u64 uLimit = static_cast<u64>(width) << WideShift, vLimit = static_cast<u64>(height) << WideShift;
    const auto fixed = [](double value) { return static_cast<u64>(static_cast<i64>(std::floor(value * WideOne))); };
    const u64 uStep = fixed(uColumn), vStep = fixed(vColumn);
    std::uint8_t* line = destination;
    for (int r = 0; r < rows; ++r, line += destinationPitch) {
      const double u = uStart + r * uRow, v = vStart + r * vRow;
      double first = 0, end = columns;
      Within(u, uColumn, width, first, end);
      Within(v, vColumn, height, first, end);
      if (!(first < end)) continue;
      const int c = static_cast<int>(first);
      WalkRow<WideShift>(op, line + static_cast<std::ptrdiff_t>(c) * Op::FamilyType::DestinationBytes,
                         static_cast<int>(end) - c, fixed(u + c * uColumn), fixed(v + c * vColumn), uStep, vStep,
                         uLimit, vLimit, sourceRows, blendRows);
    }
  }
};

// The table of row addresses of an image, for the rows the walk can sample.
std::vector<const std::uint8_t*> RowTable(const MEMIMG* image, int rows) {
  std::vector<const std::uint8_t*> table(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) table[static_cast<std::size_t>(i)] = image->Pixels + static_cast<i64>(i) * image->Base->Pitch;
  return table;
}

// The part of a walk that does not depend on how positions are carried: the clipped box in
// the destination and the row tables. The tables live for this call only, so any height draws
// and nothing is left behind.
template <class Walk>
void RunWalk(Walk& walk, MEMIMG* destination, const MEMIMG* source, const MEMIMG* blendGraph, const int* box) {
  walk.columns = box[2] - box[0];
  walk.rows = box[3] - box[1];
  const std::vector<const std::uint8_t*> sourceRows = RowTable(source, source->Height);
  std::vector<const std::uint8_t*> blendRows;
  if (blendGraph != nullptr) blendRows = RowTable(blendGraph, source->Height);
  walk.sourceRows = sourceRows.data();
  walk.blendRows = blendGraph != nullptr ? blendRows.data() : nullptr;
  walk.destinationPitch = destination->Base->Pitch;
  walk.destination = destination->Pixels + static_cast<i64>(box[1]) * walk.destinationPitch +
                     static_cast<i64>(box[0]) * GetMemImgPixelBytes(destination);
  const SoftBlit::BlitSettings settings =
      SoftBlit::CaptureSettings(source, source->Base->ColorKeyInUse != 0, blendGraph);
  SoftBlit::ChooseLoop<true>(settings, walk);
}

// Clips the box to the draw area and to the destination; false when nothing of it is left.
bool ClipBox(int* box, const MEMIMG* destination) {
  ClipRect(box, MemImgDrawArea);
  const int own[4] = {0, 0, destination->Width, destination->Height};
  ClipRect(box, own);
  return box[0] != box[2] && box[1] != box[3];
}

// The blit in the 32-bit fixed point of the rule; false, having drawn nothing, when a value
// does not fit it.
bool BlitInFixedPoint(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, float angle, float scaleX,
                      float scaleY, const MEMIMG* blendGraph) {
  const int width = source->Width, height = source->Height;
  if (width > LargestSource || height > LargestSource) return false;
  if (centreX < -8191 || centreX > 8191 || centreY < -8191 || centreY > 8191) return false;

  float sine = 0, cosine = 0;
  SinCosF(-angle, &sine, &cosine);
  const i64 sn = static_cast<std::int32_t>(sine * 262144.0f), cn = static_cast<std::int32_t>(cosine * 262144.0f);
  SinCosF(angle, &sine, &cosine);
  const i64 sa = static_cast<std::int32_t>(sine * 262144.0f), ca = static_cast<std::int32_t>(cosine * 262144.0f);

  const float hw = static_cast<float>(width) * scaleX * 0.5f;
  const float hh = static_cast<float>(height) * scaleY * 0.5f;
  const float fs = static_cast<float>(sa), fc = static_cast<float>(ca);
  const float offsets[4][2] = {{fs * hh - fc * hw, -fs * hw - fc * hh},
                               {-fc * hw - fs * hh, fc * hh - fs * hw},
                               {fc * hw - fs * hh, fc * hh + fs * hw},
                               {fc * hw + fs * hh, fs * hw - fc * hh}};
  i64 cornerX[4], cornerY[4];
  for (int i = 0; i < 4; ++i) {
    i64 dx, dy;
    if (!Truncate(offsets[i][0], Reach, &dx) || !Truncate(offsets[i][1], Reach, &dy)) return false;
    cornerX[i] = centreX * One + dx;
    cornerY[i] = centreY * One + dy;
    if (cornerX[i] < -Reach || cornerX[i] > Reach || cornerY[i] < -Reach || cornerY[i] > Reach) return false;
  }
  i64 minX = cornerX[0], maxX = cornerX[0], minY = cornerY[0], maxY = cornerY[0];
  int lowest = 0, highest = 0;
  for (int i = 1; i < 4; ++i) {
    if (cornerX[i] < minX) minX = cornerX[i];
    if (cornerX[i] > maxX) maxX = cornerX[i];
    if (cornerY[i] < minY) {
      minY = cornerY[i];
      highest = i;
    }
    if (cornerY[i] > maxY) {
      maxY = cornerY[i];
      lowest = i;
    }
  }
  // All four corners on one row: nothing to cover.
  if (lowest == highest) return true;
  int box[4] = {static_cast<int>(minX / One - 2), static_cast<int>(minY / One - 2), static_cast<int>(maxX / One + 4),
                static_cast<int>(maxY / One + 4)};
  if (!ClipBox(box, destination)) return true;

  const i64 dx = box[0] - centreX, dt = box[1] - centreY, db = box[3] - centreY;
  const i64 halfU = static_cast<i64>(width / 2) * One, halfV = static_cast<i64>(height / 2) * One;
  // The source position of a destination point: its offset from the centre turned back and
  // divided by the scales. The integer products are those of 32-bit arithmetic, which the
  // range checks above keep from wrapping.
  auto position = [](i64 product, float scale, i64 half, i64* out) {
    if (product < INT32_MIN || product > INT32_MAX) return false;
    i64 q;
    if (!Truncate(static_cast<float>(static_cast<std::int32_t>(product)) / scale, i64{1} << 31, &q)) return false;
    *out = q + half;
    return *out >= INT32_MIN && *out <= INT32_MAX;
  };
  i64 uStart, vStart, uEnd, vEnd, uStep, vStep;
  if (!position(dx * cn - dt * sn, scaleX, halfU, &uStart) || !position(dt * cn + dx * sn, scaleY, halfV, &vStart) ||
      !position(dx * cn - db * sn, scaleX, halfU, &uEnd) || !position(db * cn + dx * sn, scaleY, halfV, &vEnd) ||
      !Truncate(static_cast<float>(ca) / scaleX, i64{1} << 31, &uStep) ||
      !Truncate(static_cast<float>(sn) / scaleY, i64{1} << 31, &vStep)) {
    return false;
  }
  const int rows = box[3] - box[1];
  RotateWalk walk;
  walk.uStart = static_cast<u32>(static_cast<std::int32_t>(uStart));
  walk.vStart = static_cast<u32>(static_cast<std::int32_t>(vStart));
  walk.uRow = static_cast<std::int32_t>((uEnd - uStart) / rows);
  walk.vRow = static_cast<std::int32_t>((vEnd - vStart) / rows);
  walk.uStep = static_cast<std::int32_t>(uStep);
  walk.vStep = static_cast<std::int32_t>(vStep);
  walk.uLimit = static_cast<u32>(width) * static_cast<u32>(One);
  walk.vLimit = static_cast<u32>(height) * static_cast<u32>(One);
  RunWalk(walk, destination, source, blendGraph, box);
  return true;
}

// The blit's mapping in double precision, for values past the fixed point's reach: the same
// corners and margins, and the top-left corner of each destination pixel mapped back into the
// source about the source's centre point (W / 2, H / 2, rounded down).
void BlitWide(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, double angle, double scaleX,
              double scaleY, const MEMIMG* blendGraph) {
  const int width = source->Width, height = source->Height;
  // Under a millionth of a pixel a source pixel: the positions' steps would pass the walk's range.
  if (std::fabs(scaleX) < 1e-6 || std::fabs(scaleY) < 1e-6) return;
  const double sine = std::sin(angle), cosine = std::cos(angle);
  const double hw = width * scaleX * 0.5, hh = height * scaleY * 0.5;
  const double cornerX[4] = {sine * hh - cosine * hw, -cosine * hw - sine * hh, cosine * hw - sine * hh,
                             cosine * hw + sine * hh};
  const double cornerY[4] = {-sine * hw - cosine * hh, cosine * hh - sine * hw, cosine * hh + sine * hw,
                             sine * hw - cosine * hh};
  const double minX = *std::min_element(cornerX, cornerX + 4), maxX = *std::max_element(cornerX, cornerX + 4);
  const double minY = *std::min_element(cornerY, cornerY + 4), maxY = *std::max_element(cornerY, cornerY + 4);
  if (minY == maxY) return;
  // The box in whole pixels, held inside what an int keeps before it is clipped.
  const auto whole = [](double v) { return static_cast<int>(std::clamp(v, -1073741824.0, 1073741823.0)); };
  int box[4] = {whole(std::floor(centreX + minX) - 2), whole(std::floor(centreY + minY) - 2),
                whole(std::floor(centreX + maxX) + 4), whole(std::floor(centreY + maxY) + 4)};
  if (!ClipBox(box, destination)) return;
  WideRotateWalk walk;
  const double dx = static_cast<double>(box[0]) - centreX, dy = static_cast<double>(box[1]) - centreY;
  walk.uStart = (dx * cosine + dy * sine) / scaleX + width / 2;
  walk.vStart = (dy * cosine - dx * sine) / scaleY + height / 2;
  walk.uColumn = cosine / scaleX, walk.vColumn = -sine / scaleY;
  walk.uRow = sine / scaleX, walk.vRow = cosine / scaleY;
  walk.width = width, walk.height = height;
  RunWalk(walk, destination, source, blendGraph, box);
}

}  // namespace

void MemImg_BlitRotated(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, float angle,
                        float scaleX, float scaleY, int, int, int, const MEMIMG* blendGraph) {
  if (!SoftBlit::AcceptsImages(destination, source, blendGraph)) return;
  const int width = source->Width, height = source->Height;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return;
  if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return;
  if (scaleX == 0.0f || scaleY == 0.0f) return;
  if (!BlitInFixedPoint(destination, source, centreX, centreY, angle, scaleX, scaleY, blendGraph))
    BlitWide(destination, source, centreX, centreY, angle, scaleX, scaleY, blendGraph);
}

}  // namespace ZeDod
