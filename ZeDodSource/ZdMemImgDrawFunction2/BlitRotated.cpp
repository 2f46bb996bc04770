// The rotated blit. It works backwards from the destination: the four corners of the scaled
// source are turned about the centre, the box that holds them (with a margin) is clipped to
// the draw area, and every pixel of the box is visited in rows carrying its source position
// in fixed point with 18 fraction bits, two additions per pixel. A pixel whose position lies
// outside the source is skipped; any other samples the source pixel it falls on.
//
// The float work is single precision in a fixed order, each conversion to an integer rounding
// toward zero; this file is compiled without fused multiply-adds so that no corner or start
// position moves. Every value that the 32-bit fixed point of the walk could not hold makes
// the blit draw nothing rather than wrap.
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

constexpr i64 One = 262144;           // one pixel in the walk's fixed point
constexpr i64 Reach = 8191 * One;     // the largest position the fixed point holds safely
constexpr int LargestSource = 16383;  // (size / 2) x One and size x One stay within 32 bits

// A float truncated toward zero, or false when the result would not fit the walk's range.
bool Truncate(float value, i64 limit, i64* out) {
  if (!std::isfinite(value) || std::fabs(value) >= static_cast<float>(limit)) return false;
  *out = static_cast<i64>(static_cast<std::int32_t>(value));
  return true;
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
    constexpr int bytes = Op::FamilyType::DestinationBytes;
    constexpr int sourceBytes = Op::FamilyType::SourceBytes;
    std::uint8_t* line = destination;
    // Positions are kept as unsigned 32-bit numbers: a negative one fails the range test.
    u32 rowU = uStart, rowV = vStart;
    for (int r = 0; r < rows; ++r) {
      u32 u = rowU, v = rowV;
      std::uint8_t* pixel = line;
      for (int c = 0; c < columns; ++c, pixel += bytes) {
        if (u < uLimit && v < vLimit) {
          const u32 column = u >> 18, row = v >> 18;
          const std::uint8_t* blend = blendRows != nullptr ? blendRows[row] + column : nullptr;
          const SoftBlit::Sampled sample = op.Sample(sourceRows[row] + column * sourceBytes, blend);
          if (sample.take != SoftBlit::Take::Skip) op.Write(pixel, sample);
        }
        u += static_cast<u32>(uStep);
        v += static_cast<u32>(vStep);
      }
      rowU += static_cast<u32>(uRow);
      rowV += static_cast<u32>(vRow);
      line += destinationPitch;
    }
  }
};

// The table of row addresses of an image, for the rows the walk can sample.
std::vector<const std::uint8_t*> RowTable(const MEMIMG* image, int rows) {
  std::vector<const std::uint8_t*> table(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) table[static_cast<std::size_t>(i)] = image->Pixels + static_cast<i64>(i) * image->Base->Pitch;
  return table;
}

}  // namespace

void MemImg_BlitRotated(MEMIMG* destination, const MEMIMG* source, int centreX, int centreY, float angle,
                        float scaleX, float scaleY, int, int, int, const MEMIMG* blendGraph) {
  if (!SoftBlit::AcceptsImages(destination, source, blendGraph)) return;
  const int width = source->Width, height = source->Height;
  if (width < 1 || height < 1 || width > LargestSource || height > LargestSource) return;
  if (!std::isfinite(angle) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return;
  if (scaleX == 0.0f || scaleY == 0.0f) return;
  if (centreX < -8191 || centreX > 8191 || centreY < -8191 || centreY > 8191) return;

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
    if (!Truncate(offsets[i][0], Reach, &dx) || !Truncate(offsets[i][1], Reach, &dy)) return;
    cornerX[i] = centreX * One + dx;
    cornerY[i] = centreY * One + dy;
    if (cornerX[i] < -Reach || cornerX[i] > Reach || cornerY[i] < -Reach || cornerY[i] > Reach) return;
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
  if (lowest == highest) return;
  int box[4] = {static_cast<int>(minX / One - 2), static_cast<int>(minY / One - 2), static_cast<int>(maxX / One + 4),
                static_cast<int>(maxY / One + 4)};
  ClipRect(box, MemImgDrawArea);
  const int own[4] = {0, 0, destination->Width, destination->Height};
  ClipRect(box, own);
  if (box[0] == box[2] || box[1] == box[3]) return;

  RotateWalk walk;
  walk.columns = box[2] - box[0];
  walk.rows = box[3] - box[1];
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
    return;
  }
  walk.uStart = static_cast<u32>(static_cast<std::int32_t>(uStart));
  walk.vStart = static_cast<u32>(static_cast<std::int32_t>(vStart));
  walk.uRow = static_cast<std::int32_t>((uEnd - uStart) / walk.rows);
  walk.vRow = static_cast<std::int32_t>((vEnd - vStart) / walk.rows);
  walk.uStep = static_cast<std::int32_t>(uStep);
  walk.vStep = static_cast<std::int32_t>(vStep);
  walk.uLimit = static_cast<u32>(width) * static_cast<u32>(One);
  walk.vLimit = static_cast<u32>(height) * static_cast<u32>(One);

  // Row tables for this call only, so any height draws and nothing is left behind.
  const std::vector<const std::uint8_t*> sourceRows = RowTable(source, height);
  std::vector<const std::uint8_t*> blendRows;
  if (blendGraph != nullptr) blendRows = RowTable(blendGraph, height);
  walk.sourceRows = sourceRows.data();
  walk.blendRows = blendGraph != nullptr ? blendRows.data() : nullptr;
  walk.destinationPitch = destination->Base->Pitch;
  walk.destination = destination->Pixels + static_cast<i64>(box[1]) * walk.destinationPitch +
                     static_cast<i64>(box[0]) * GetMemImgPixelBytes(destination);

  const SoftBlit::BlitSettings settings =
      SoftBlit::CaptureSettings(source, source->Base->ColorKeyInUse != 0, blendGraph);
  SoftBlit::ChooseLoop<true>(settings, walk);
}

}  // namespace ZeDod
