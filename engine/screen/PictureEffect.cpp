/*
 * Starts the effects of one picture by writing targets, starts and frame counters into its record,
 * which the per-frame step then carries forward. A transition that is still running restarts from
 * the value it has reached, so that value is worked out before its old target and counters are
 * overwritten. Movie controls and graph filters act at once through the picture host instead.
 * Filters work on a private copy of the image: the first one makes the copy, later ones add to it,
 * and a log lets a reload apply them all again until the base image is restored.
 */
#include "engine/screen/PictureEffect.h"

#include <algorithm>
#include <iterator>

#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"

namespace engine {

namespace {

// Each component is at most 200 and so fits its byte without carrying into the next. Parameters 0,
// 0, 0 give 100, 100, 100, which is 0x646464, the record's default tint.
int Packed(int a, int b, int c) {
  return PictureEffectComponent(a) * 65536 + PictureEffectComponent(b) * 256 + PictureEffectComponent(c);
}

// current = target - (target - start) x left / max(total, 1)
int EffectCurrent(int target, int start, int total, int left) {
  // The difference and product are taken in 64 bits, since parameters can be any int. Target 100
  // from start 0 with 4 of 10 frames left gives 100 - 100 * 4 / 10 = 60; with none left the result
  // is the target.
  const std::int64_t t = target, s = start;
  return static_cast<int>(t - (t - s) * left / std::max(total, 1));
}

// A timed pair {x target, x start, y target, y start, total, left} restarted from where it is.
void RestartPair(int (&e)[6], int x, int y, int frames) {
  e[1] = EffectCurrent(e[0], e[1], e[4], e[5]);
  e[3] = EffectCurrent(e[2], e[3], e[4], e[5]);
  e[0] = x, e[2] = y;
  e[4] = e[5] = frames;
}

void RestartSingle(int (&e)[4], int target, int frames) {
  e[1] = EffectCurrent(e[0], e[1], e[2], e[3]);
  e[0] = target;
  e[2] = e[3] = frames;
}

// Every effect state back to the record's defaults; movies, filters and the layer key stay.
void ResetEffects(Picture& p) {
  static const Picture fresh;
  const auto reset = [](auto& field, const auto& from) { std::copy(std::begin(from), std::end(from), std::begin(field)); };
  reset(p.flash, fresh.flash), reset(p.pulse, fresh.pulse), reset(p.tint, fresh.tint);
  reset(p.moveOffset, fresh.moveOffset), reset(p.shake, fresh.shake), reset(p.pointZoom, fresh.pointZoom);
  reset(p.blink, fresh.blink), reset(p.zoomPulse, fresh.zoomPulse), reset(p.patternAnimation, fresh.patternAnimation);
  reset(p.pivot, fresh.pivot), reset(p.zoomRate, fresh.zoomRate), reset(p.angleAdd, fresh.angleAdd);
  reset(p.opacityAdd, fresh.opacityAdd), reset(p.effectFlags, fresh.effectFlags);
}

}  // namespace

int PictureMovieVolume(int volume) {
  // Limited to 0..100 first: the cube of a larger value does not fit 32 bits.
  const std::int64_t v = static_cast<std::int64_t>(std::clamp(volume, 0, 100)) * ThePictureHost().SoundVolumePercent() / 100;
  // A cubic fall from 10000: volume 50 at full sound volume gives 50 cubed = 125000, so 10000 -
  // 1250 = 8750, and volume 0 gives 0.
  const std::int64_t down = (100 - v) * (100 - v) * (100 - v);
  return static_cast<int>(10000 - down / 100);
}

int PictureEffectComponent(int parameter) { return std::clamp(parameter / 2 + 100, 0, 200); }

void ApplyPictureEffect(Picture& p, int kind, int a, int b, int c, int frames) {
  PictureHost& host = ThePictureHost();
  // Counters run in steps, not frames: 60 frames at a frame step of 2 become 30. Values of 0 and 1
  // pass unchanged.
  if (frames >= 2) frames /= std::max(host.FrameStep(), 1);
  WakePictureEffects(p);
  if (host.IsTestPlay()) host.ProcessingPoint(p.effectOrigin);
  switch (kind) {
    case 0: p.flash[0] = Packed(a, b, c), p.flash[1] = p.flash[2] = frames; break;
    case 1: {
      int current = 0;
      // Each colour byte is interpolated by itself, because a difference taken over the packed
      // value would borrow between channels.
      for (int shift : {16, 8, 0}) {
        const int t = (p.tint[0] >> shift) & 255, s = (p.tint[1] >> shift) & 255;
        current |= std::clamp(EffectCurrent(t, s, p.tint[2], p.tint[3]), 0, 200) << shift;
      }
      p.tint[1] = current, p.tint[0] = Packed(a, b, c), p.tint[2] = p.tint[3] = frames;
      break;
    }
    case 2: RestartPair(p.moveOffset, a, b, frames); break;
    case 11: RestartPair(p.pivot, a, b, frames); break;
    case 12: RestartPair(p.zoomRate, a, b, frames); break;
    case 3:
      // The half period is at least 1 and the counter starts at a full period, so 0 frames gives 1
      // and 2.
      p.shake[0] = a, p.shake[1] = b, p.shake[2] = c, p.shake[3] = std::max(frames, 1);
      p.shake[4] = PictureTwice(p.shake[3]);
      break;
    case 4: {
      int* z = p.pointZoom;
      z[5] = EffectCurrent(z[4], z[5], z[6], z[7]);
      if (z[5] == 100) {
        z[1] = a, z[3] = b;  // no scaling shown: the point does not slide from an old place
      } else {
        z[1] = EffectCurrent(z[0], z[1], z[6], z[7]);
        z[3] = EffectCurrent(z[2], z[3], z[6], z[7]);
      }
      z[0] = a, z[2] = b, z[4] = c, z[6] = z[7] = frames;
      break;
    }
    case 5:
    case 6: p.blink[0] = Packed(a, b, c), p.blink[1] = frames, p.blink[2] = 0, p.blink[3] = kind - 5; break;
    case 7:
      p.zoomPulse[0] = a, p.zoomPulse[1] = b, p.zoomPulse[4] = c, p.zoomPulse[3] = frames;
      p.zoomPulse[2] = PictureTwice(frames);
      break;
    case 8:
    case 9:
    case 10: {
      int* m = p.patternAnimation;
      // The current pattern is set to the first one at once, without waiting for the interval to
      // run out.
      m[0] = a, m[1] = b, m[5] = a, m[3] = m[2] = frames, m[4] = kind - 8;
      break;
    }
    case 13: RestartSingle(p.angleAdd, a, frames); break;
    case 14: RestartSingle(p.opacityAdd, a, frames); break;
    case 17: p.pulse[0] = Packed(a, b, c), p.pulse[1] = p.pulse[2] = frames; break;
    case 18:
      if (a > 0) {
        host.SetMoviePlaySpeed(p.graph, a / 100.0);
        host.PlayMovie(p.graph, p.movieLoop == 1);
        p.movieSpeed = a, p.moviePlaying = 1;
      } else {
        host.PauseMovie(p.graph);
        p.movieSpeed = 0, p.moviePlaying = 0;
      }
      break;
    case 19: host.SeekMovie(p.graph, a), p.moviePosition = a; break;
    case 20:
      host.SetMovieVolume(p.graph, PictureMovieVolume(a));
      p.movieVolume = a;
      break;
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
      if (p.isString || p.shapeKind >= 0 || p.movie != 0) break;
      // Kinds 21 to 24 and 26 become entry types 0 to 3 and 5; type 4 would be kind 25, the reset,
      // which is not logged.
      p.filterLog.push_back({kind - 21, a, b, c, frames});
      ApplyPictureGraphFilter(p, p.filterLog.back());
      break;
    case 25: ResetEffects(p); break;
    case 27:
      if (p.filterGraph == -1) break;
      RestorePictureBaseImage(p);
      // In software mode a capture's cells were deleted when its copy was made, so the restored
      // list is empty and they are cut again from the base graph.
      if (p.cellGraphs.empty()) {
        for (int y = 0; y < p.divisionsY; ++y)
          for (int x = 0; x < p.divisionsX; ++x)
            p.cellGraphs.push_back(host.CutGraph(x * p.cellWidthTarget, y * p.cellHeightTarget, p.cellWidthTarget,
                                                 p.cellHeightTarget, p.graph));
      }
      break;
    case 28:
      p.layerKey = a;
      // The flag is only ever raised here; setting a key back to 0 leaves it on but still marks
      // the order as changed.
      if (a != 0) PictureLayerKeysInUse() = true;
      PictureOrderChanged() = true;
      break;
    default: break;
  }
}

// Deletes only the copy and the cells cut from it, then puts the base handles back. Clearing the
// log keeps a later reload from applying the dropped filters again.
void RestorePictureBaseImage(Picture& p) {
  if (p.filterGraph == -1) return;
  PictureHost& host = ThePictureHost();
  for (int cell : p.cellGraphs) host.DeleteGraph(cell);
  host.DeleteGraph(p.filterGraph);
  p.graph = p.unfilteredGraph;
  p.cellGraphs = std::move(p.unfilteredCellGraphs);
  p.unfilteredCellGraphs.clear();
  p.filterGraph = p.unfilteredGraph = -1;
  p.filterLog.clear();
}

void PreparePictureFilterImage(Picture& p) {
  if (p.filterGraph != -1) return;
  PictureHost& host = ThePictureHost();
  const bool software = host.SoftwareMode();
  // A picture in size mode holds its size in its divisions: its image is 3 x 3 cells.
  const int dx = p.sizeMode ? 3 : p.divisionsX, dy = p.sizeMode ? 3 : p.divisionsY;
  if (software && p.captureKind < 1 && p.shapeKind < 0) {
    // The load replaces the handles and divisions in the record, so they are noted first. The
    // divisions are put back because in size mode they hold the size, not the 3 x 3 passed to the
    // load.
    const int graph = p.graph, keepX = p.divisionsX, keepY = p.divisionsY;
    std::vector<int> cells = p.cellGraphs;
    if (!LoadPicturePrivateImage(p, dx, dy, p.source)) return;
    p.divisionsX = keepX, p.divisionsY = keepY;
    p.unfilteredGraph = graph;
    p.unfilteredCellGraphs = std::move(cells);
    p.filterGraph = p.graph;
    return;
  }
  const int copy = host.CreateRenderTargetGraph(p.imageWidth, p.imageHeight, !software);
  if (copy == -1) return;
  host.DrawGraphInto(copy, p.graph);
  p.unfilteredGraph = p.graph;
  if (software) {
    for (int cell : p.cellGraphs) host.DeleteGraph(cell);
    p.unfilteredCellGraphs.clear();
  } else {
    p.unfilteredCellGraphs = p.cellGraphs;
  }
  // The cells of the copy, cut as the image's were.
  p.cellGraphs.clear();
  for (int y = 0; y < dy; ++y)
    for (int x = 0; x < dx; ++x)
      p.cellGraphs.push_back(host.CutGraph(x * p.cellWidthTarget, y * p.cellHeightTarget, p.cellWidthTarget,
                                           p.cellHeightTarget, copy));
  // From here drawing and filtering use the copy, while unfilteredGraph keeps the base handle for
  // the restore. A filterGraph other than -1 marks that a copy exists.
  p.graph = p.filterGraph = copy;
}

// Also called for each log entry in order when images are reloaded; a caller that sets filterGraph
// to -1 first gets a new copy from the first entry.
void ApplyPictureGraphFilter(Picture& p, const std::vector<std::int32_t>& e) {
  if (p.isString || p.shapeKind >= 0 || e.size() < 5) return;
  PreparePictureFilterImage(p);
  PictureHost& host = ThePictureHost();
  const int a = e[1], b = e[2], c = e[3];
  const auto byte = [](int v) { return std::clamp(v, 0, 255); };
  switch (e[0]) {
    // Brings an angle of 0 or more into -180..179: 270 becomes -90 and 180 becomes -180.
    case 0: host.ApplyGraphFilter(p.graph, 5, {0, ((a % 360) + 180) % 360 - 180, b, c}); break;
    case 1: host.ApplyGraphFilter(p.graph, 5, {1, a, b, c}); break;
    case 2: {
      // Only the first factor of the second value is limited: a = 5 gives 8 and 5 * 6 * 10 = 300,
      // a = 20 gives 32 and 16 * 21 * 10 = 3360. Zero or less gives 0.
      const int width = a <= 7 ? 8 : a <= 11 ? 16 : 32;
      host.ApplyGraphFilter(p.graph, 1, {width, std::clamp(a, 0, 16) * (a + 1) * 10});
      break;
    }
    case 3: host.ApplyGraphFilter(p.graph, 6, {}); break;
    case 5: host.ApplyGraphFilter(p.graph, 7, {byte(a), byte(b), 100, byte(c), byte(e[4])}); break;
    default: break;
  }
}

}  // namespace engine
