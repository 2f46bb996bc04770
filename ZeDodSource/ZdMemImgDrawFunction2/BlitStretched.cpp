// The stretched blit: nearest-neighbour scaling of a whole source into a rectangle, mirrored
// on each axis whose corners come in reverse order. Both axes walk with 16.16 counters (the
// part of the current source pixel still left for the next destination pixels), so a pixel
// costs no multiplication; set-up is done in 64 bits so no size a caller can pass overflows.
#include <vector>

#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdMemImgDrawFunction1/ZdMemImgDrawFunction1.h"
#include "ZeDodSource/ZdMemImgDrawFunction2/PixelPipeline.h"
#include "ZeDodSource/ZdMemImgDrawFunction2/ZdMemImgDrawFunction2.h"

namespace ZeDod {

namespace {

using SoftBlit::i64;

// One run of a row: the destination pixels that show one source pixel, with that pixel's
// offsets from the row's first sampled pixel in the source and in the blend image.
struct ColumnRun {
  std::ptrdiff_t source, blend;
  int length;
};

// Where the walk starts and how it steps, worked out once. The column walk is the same in
// every row, so its 16.16 counter is run once per blit into a table of runs; the rows then
// walk that table, and each source pixel's decision serves its whole run.
struct StretchWalk {
  int columns = 0, rows = 0;
  i64 stepX = 0, stepY = 0;
  i64 counterX0 = 0, counterY0 = 0;
  const std::uint8_t* sourceRow = nullptr;
  std::ptrdiff_t sourceColumnStride = 0, sourceRowStride = 0;
  const std::uint8_t* blendRow = nullptr;
  std::ptrdiff_t blendColumnStride = 0, blendRowStride = 0;
  std::uint8_t* destinationRow = nullptr;
  std::ptrdiff_t destinationPitch = 0;
  std::vector<ColumnRun> runs;

  void PlanColumns() {
    std::ptrdiff_t source = 0, blend = 0;
    i64 counter = counterX0;
    int left = columns;
    for (;;) {
      const i64 covered = (counter + 65535) >> 16;  // destination pixels this source pixel still covers
      const int run = covered < left ? static_cast<int>(covered) : left;
      runs.push_back({source, blend, run});
      left -= run;
      if (left == 0) break;
      counter -= 65536 * static_cast<i64>(run);
      do {
        counter += stepX;
        source += sourceColumnStride;
        blend += blendColumnStride;
      } while (counter <= 0);
    }
  }

  template <class Op>
  void operator()(const Op& op) const {
    constexpr int bytes = Op::FamilyType::DestinationBytes;
    const std::uint8_t* sourceLine = sourceRow;
    const std::uint8_t* blendLine = blendRow;
    std::uint8_t* destinationLine = destinationRow;
    i64 counterY = counterY0;
    for (int row = 0;;) {
      std::uint8_t* destination = destinationLine;
      for (const ColumnRun& run : runs) {
        const SoftBlit::Sampled sample = op.Sample(sourceLine + run.source, blendLine + run.blend);
        if (sample.take == SoftBlit::Take::Skip) {
          destination += run.length * bytes;
        } else {
          for (int i = 0; i < run.length; ++i, destination += bytes) op.Write(destination, sample);
        }
      }
      if (++row == rows) break;
      destinationLine += destinationPitch;
      counterY -= 65536;
      while (counterY <= 0) {
        counterY += stepY;
        sourceLine += sourceRowStride;
        blendLine += blendRowStride;
      }
    }
  }
};

}  // namespace

void MemImg_BlitStretched(MEMIMG* destination, const MEMIMG* source, const RECT* rect, int transparent,
                          const MEMIMG* blendGraph) {
  if (rect == nullptr || destination == nullptr || source == nullptr || !CheckValidMemImg(source)) return;
  const int sourceWidth = source->Width, sourceHeight = source->Height;
  // Beyond these the 16.16 set-up of the original walk overflows; such requests draw nothing.
  if (sourceWidth < 1 || sourceHeight < 1 || sourceWidth > 65535 || sourceHeight > 65535) return;
  const bool effective = transparent != 0 && source->Base->ColorKeyInUse != 0;
  const bool mirrorX = rect->left > rect->right, mirrorY = rect->top > rect->bottom;
  const int left = mirrorX ? rect->right : rect->left, right = mirrorX ? rect->left : rect->right;
  const int top = mirrorY ? rect->bottom : rect->top, bottom = mirrorY ? rect->top : rect->bottom;
  // Any rectangle an int holds walks: a picture or a string zoomed far past the screen is as
  // wide as its zoom makes it, and only its part inside the draw area is visited.
  const i64 w = static_cast<i64>(right) - left, h = static_cast<i64>(bottom) - top;
  if (w == 0 || h == 0) return;
  if (w == sourceWidth && h == sourceHeight && !mirrorX && !mirrorY) {
    MemImg_BlitAtPoint(destination, source, left, top, effective ? 1 : 0, blendGraph);
    return;
  }
  if (!SoftBlit::AcceptsImages(destination, source, blendGraph)) return;

  StretchWalk walk;
  walk.stepX = (w << 16) / sourceWidth;
  walk.stepY = (h << 16) / sourceHeight;
  int clipped[4] = {left, top, right, bottom};
  ClipRect(clipped, MemImgDrawArea);
  // The draw area is trusted by the callers; the destination's own size is not exceeded.
  const int own[4] = {0, 0, destination->Width, destination->Height};
  ClipRect(clipped, own);
  walk.columns = clipped[2] - clipped[0];
  walk.rows = clipped[3] - clipped[1];
  if (walk.columns <= 0 || walk.rows <= 0) return;
  const i64 offX = (static_cast<i64>(clipped[0]) - left) << 16, offY = (static_cast<i64>(clipped[1]) - top) << 16;
  const i64 skipX = offX / walk.stepX, skipY = offY / walk.stepY;
  walk.counterX0 = walk.stepX - offX % walk.stepX;
  walk.counterY0 = walk.stepY - offY % walk.stepY;

  const MemImgBase& sourceBase = *source->Base;
  const int sourceBytes = GetMemImgPixelBytes(source);
  const i64 column = mirrorX ? sourceWidth - 1 - skipX : skipX;
  const i64 row = mirrorY ? sourceHeight - 1 - skipY : skipY;
  walk.sourceRow = source->Pixels + row * sourceBase.Pitch + column * sourceBytes;
  walk.sourceColumnStride = mirrorX ? -sourceBytes : sourceBytes;
  walk.sourceRowStride = mirrorY ? -static_cast<std::ptrdiff_t>(sourceBase.Pitch) : sourceBase.Pitch;
  if (blendGraph != nullptr) {
    const int blendPitch = blendGraph->Base->Pitch;
    walk.blendRow = blendGraph->Pixels + row * blendPitch + column;
    walk.blendColumnStride = mirrorX ? -1 : 1;
    walk.blendRowStride = mirrorY ? -static_cast<std::ptrdiff_t>(blendPitch) : blendPitch;
  }
  const MemImgBase& destinationBase = *destination->Base;
  walk.destinationPitch = destinationBase.Pitch;
  walk.destinationRow = destination->Pixels + static_cast<i64>(clipped[1]) * destinationBase.Pitch +
                        static_cast<i64>(clipped[0]) * GetMemImgPixelBytes(destination);

  const SoftBlit::BlitSettings settings = SoftBlit::CaptureSettings(source, effective, blendGraph);
  walk.PlanColumns();
  SoftBlit::ChooseLoop<false>(settings, walk);
}

int MemImg_StretchOverWhole(MEMIMG* destination, const MEMIMG* source) {
  if (destination == nullptr || !CheckValidMemImg(destination)) return 0;
  const RECT whole{0, 0, destination->Width, destination->Height};
  MemImg_BlitStretched(destination, source, &whole, 0, nullptr);
  return 0;
}

}  // namespace ZeDod
