/*
 * Moves and erases one picture, answers queries about its current state and runs its per-frame
 * step. Most animated values are a start and a target read through the shared pair framesLeft and
 * framesTotal, so a new move first turns the value shown now into the start, then writes targets,
 * then restarts the countdown. A command with a delay is stored as a flat integer entry beside its
 * strings; the frame step counts it down and calls the same function again with delay 0. None of
 * this runs per frame until InstallPictureMoves has put its functions into the list's hooks.
 */
#include "engine/screen/PictureMove.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureWatch.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureRenderer.h"
#include "engine/screen/PictureShow.h"

namespace engine {

namespace {

constexpr int kKeep = kPictureKeep;

// Positions use the same floating-point interpolation as zooms, while Current returns whole
// numbers. All of them read the one shared countdown, so changing framesLeft shifts every value
// still in transition.
double CurrentX(const Picture& p) { return PictureCurrentZoom(p.xTarget, p.xStart, p.framesLeft, p.framesTotal); }
double CurrentY(const Picture& p) { return PictureCurrentZoom(p.yTarget, p.yStart, p.framesLeft, p.framesTotal); }
int Current(const Picture& p, int target, int start) { return PictureCurrent(target, start, p.framesLeft, p.framesTotal); }
double CurrentZoom(const Picture& p, double target, double start) {
  return PictureCurrentZoom(target, start, p.framesLeft, p.framesTotal);
}

// The values every move makes current when it cuts into a running transition.
void RebaseZoomAngleColour(Picture& p) {
  // Each line reads the old start before replacing it, and needs the old target and countdown. It
  // must therefore run before new targets or frame counts are written.
  p.zoomXStart = CurrentZoom(p, p.zoomXTarget, p.zoomXStart);
  p.zoomYStart = CurrentZoom(p, p.zoomYTarget, p.zoomYStart);
  p.angleStart = Current(p, p.angleTarget, p.angleStart);
  for (int i = 0; i < 3; ++i) p.colourStart[i] = Current(p, p.colourTarget[i], p.colourStart[i]);
}

void RebaseCorners(Picture& p) {
  for (int i = 0; i < 4; ++i) {
    p.cornerXStart[i] = CurrentZoom(p, p.cornerXTarget[i], p.cornerXStart[i]);
    p.cornerYStart[i] = CurrentZoom(p, p.cornerYTarget[i], p.cornerYStart[i]);
  }
}

// Every start takes its target: the transition has ended before the move begins.
void SettleStarts(Picture& p) {
  p.xStart = p.xTarget, p.yStart = p.yTarget;
  p.patternStart = p.patternTarget;
  p.opacityStart = p.opacityTarget;
  p.blendStart = p.blendTarget;
  p.zoomXStart = p.zoomXTarget, p.zoomYStart = p.zoomYTarget;
  p.angleStart = p.angleTarget;
  for (int i = 0; i < 3; ++i) p.colourStart[i] = p.colourTarget[i];
}

void SettleCorners(Picture& p) {
  for (int i = 0; i < 4; ++i) p.cornerXStart[i] = p.cornerXTarget[i], p.cornerYStart[i] = p.cornerYTarget[i];
}

// Writes only the targets that the caller did not ask to keep. It must follow the rebasing or
// settling of the starts, which still need the old targets.
void ApplyMoveTargets(Picture& p, int pattern, int opacity, int blend, int zoomX, int zoomY, int angle,
                      int colour) {
  if (pattern != kKeep) p.patternTarget = pattern;
  if (opacity != kKeep) p.opacityTarget = StoredPictureOpacity(opacity);
  // The zooms change only as a pair: a zoomX of kKeep with a zoomY of 50 leaves both as they were.
  if (zoomX != kKeep && zoomY != kKeep) p.zoomXTarget = zoomX, p.zoomYTarget = zoomY;
  if (angle != kKeep) p.angleTarget = angle;
  // Blend and colour have their own marks for no change: the value 15 for blend, and the bit
  // 0x1000000 for colour.
  if (blend != 15) p.blendTarget = blend;
  if (!(colour & 0x1000000)) UnpackPictureColour(colour, p.colourTarget);
}

// False (after the report) when an image picture's pattern lies beyond its cells.
bool PatternFits(const Picture& p) {
  // Strings and size-mode pictures pass without the cell check, which is not even called for them.
  return p.isString || p.sizeMode || !PicturePatternTooLarge(p);
}

// The share of width and height lying left of and above the position, by anchor: 0 top left, 1
// centre, 2 bottom left, 3 top right, 4 bottom right, 5 top middle, 6 bottom middle.
constexpr double kAnchorFx[7] = {0, 0.5, 0, 1, 1, 0.5, 0.5};
constexpr double kAnchorFy[7] = {0, 0.5, 1, 0, 1, 0, 1};

// left, right, top, bottom of a one-position picture for one set of values.
void PictureEdges(double x, double y, int anchor, int w, int h, double zx, double zy, double half, double out[4]) {
  // An anchor outside 0..6 counts as top left, which also keeps the table reads in bounds.
  const int a = (anchor >= 0 && anchor <= 6) ? anchor : 0;
  const double X = std::trunc(x), Y = std::trunc(y);
  // With x 100, width 64, zoom 50 and the centre anchor, left is 100 - 16 = 84 and right is 84 +
  // 32 = 116, plus half. A negative zoom puts right before left.
  out[0] = X - kAnchorFx[a] * w * zx / 100.0;
  out[1] = out[0] + w * zx / 100.0 + half;
  out[2] = Y - kAnchorFy[a] * h * zy / 100.0;
  out[3] = out[2] + h * zy / 100.0 + half;
}

// The rectangle a one-position picture covers at this frame becomes its corner targets.
void TakeRectangleAsCorners(Picture& p) {
  // The half is added to the right and bottom edges only. After the truncation below it lifts an
  // edge of 84.5 to 85 but leaves 84 at 84.
  const double half = ThePictureHost().DisplayScale() == 1 ? 0.5 : 0.0;
  double target[4], edges[4];
  PictureEdges(p.xTarget, p.yTarget, p.anchorTarget, p.cellWidthTarget, p.cellHeightTarget, p.zoomXTarget,
               p.zoomYTarget, half, target);
  // A countdown of -1 means the transition is at rest, so the target edges are taken without
  // interpolating.
  if (p.framesLeft == -1) {
    std::copy(target, target + 4, edges);
  } else {
    double start[4];
    PictureEdges(p.xStart, p.yStart, p.anchorStart, p.cellWidthStart, p.cellHeightStart, p.zoomXStart, p.zoomYStart,
                 half, start);
    // The finished edges are interpolated, not the position, size and zoom behind them; start and
    // target may each have their own anchor and cell size.
    for (int i = 0; i < 4; ++i) edges[i] = PictureCurrentZoom(target[i], start[i], p.framesLeft, p.framesTotal);
  }
  for (int i = 0; i < 4; ++i) p.drawnBox[i] = edges[i] = std::trunc(edges[i]);
  // Corner order is top left, top right, bottom left, bottom right, the order MovePictureEx also
  // expects in its coordinates.
  const double xs[4] = {edges[0], edges[1], edges[0], edges[1]};
  const double ys[4] = {edges[2], edges[2], edges[3], edges[3]};
  for (int i = 0; i < 4; ++i) p.cornerXTarget[i] = xs[i], p.cornerYTarget[i] = ys[i];
}

// Gives 0, 0 for a picture not linked to the map. Otherwise the shift is a quarter of the host's
// scroll, rounded towards zero, and callers subtract it.
void MapShift(const Picture& p, int& mx, int& my) {
  mx = my = 0;
  if (!p.mapLinked) return;
  ThePictureHost().MapScroll(mx, my);
  mx /= 4;
  my /= 4;
}

bool MouseOverPicture(Picture& p) {
  if (p.erased) return false;
  // Has to come before the reads of drawnCorners and drawnBox below, so that the test uses the
  // picture's present place.
  DrawPicture(p, false);
  int mx = 0, my = 0;
  ThePictureHost().MousePosition(mx, my);
  if (p.fourCorner) {
    // The x values sit in drawnCorners[0..3] and the y values in [4..7]. The test takes the
    // upright box around all four corners, so a point inside that box but outside a slanted
    // picture still counts as over it.
    int x1 = PictureTruncate(p.drawnCorners[0]), x2 = x1, y1 = PictureTruncate(p.drawnCorners[4]), y2 = y1;
    for (int i = 0; i < 4; ++i) {
      const int x = PictureTruncate(p.drawnCorners[i]), y = PictureTruncate(p.drawnCorners[4 + i]);
      x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
    }
    return mx >= x1 && mx <= x2 && my >= y1 && my <= y2;
  }
  // The edges are sorted because a negative zoom can swap left with right or top with bottom.
  // Points on an edge count as inside.
  const double l = std::min(p.drawnBox[0], p.drawnBox[1]), r = std::max(p.drawnBox[0], p.drawnBox[1]);
  const double t = std::min(p.drawnBox[2], p.drawnBox[3]), b = std::max(p.drawnBox[2], p.drawnBox[3]);
  return mx >= l && mx <= r && my >= t && my <= b;
}

}  // namespace

void MovePicture(Picture& p, int x, int y, int pattern, int opacity, int blend, int frames, int zoomX, int zoomY,
                 int angle, int colour, int delay, int relative) {
  if (delay >= 1) {
    // A delayed move changes nothing yet. The 13 numbers are the delay, the command code 2 and the
    // eleven arguments, in the order RunQueuedCommand reads them back.
    p.queue.push_back({delay, 2, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, relative ? 1 : 0});
    // queuedStrings runs parallel to queue by index, so every entry needs its own pair here: the
    // text (none for a move) and the watch line to append once the entry has run.
    p.queuedStrings.push_back({std::string(), PictureWatchLine(p, 1)});
    return;
  }
  PictureHost& host = ThePictureHost();
  // The running transition is advanced one step before its values are taken. With 1 frame left and
  // a step of 1 it reaches 0, so the starts settle on the old targets instead of being
  // interpolated.
  p.framesLeft = std::max(p.framesLeft - host.FrameStep(), -1);
  if (!p.fourCorner) {
    if (p.framesLeft < 1) {
      SettleStarts(p);
    } else {
      p.xStart = CurrentX(p), p.yStart = CurrentY(p);
      p.opacityStart = Current(p, p.opacityTarget, p.opacityStart);
      RebaseZoomAngleColour(p);
    }
    p.anchorStart = p.anchorTarget;
    // A relative move counts from the place shown now, not from the old target: a picture at 50 on
    // its way to 100, moved by 10, heads for 60.
    p.xTarget = x + (relative ? p.xStart : 0.0);
    p.yTarget = y + (relative ? p.yStart : 0.0);
  } else {
    if (p.framesLeft < 1) {
      const double xs = p.xStart, ys = p.yStart;  // the position is not part of a four-corner move
      SettleStarts(p);
      p.xStart = xs, p.yStart = ys;
      SettleCorners(p);
    } else {
      RebaseCorners(p);
      RebaseZoomAngleColour(p);
    }
    p.anchorStart = p.anchorTarget;
    double dx = x, dy = y;
    // For an absolute move x and y say where the mean of the corners goes. Corner x values 0, 100,
    // 0, 100 have the mean 50, so x = 80 gives a shift of 30 for every corner.
    if (!relative) {
      int sx = 0, sy = 0;
      for (int i = 0; i < 4; ++i) sx += PictureTruncate(p.cornerXStart[i]), sy += PictureTruncate(p.cornerYStart[i]);
      dx -= sx / 4, dy -= sy / 4;
    }
    // The targets are built from the starts with one common shift, so the picture travels in the
    // shape it shows now and any reshaping under way stops.
    for (int i = 0; i < 4; ++i) p.cornerXTarget[i] = p.cornerXStart[i] + dx, p.cornerYTarget[i] = p.cornerYStart[i] + dy;
  }
  ApplyMoveTargets(p, pattern, opacity, blend, zoomX, zoomY, angle, colour);
  if (p.isString) {
    host.MeasureText(p.text);
    p.cellWidthTarget = p.text.width, p.cellHeightTarget = p.text.height;
  }
  // A refused pattern returns before the countdown is restarted.
  if (!PatternFits(p)) return;
  p.framesLeft = p.framesTotal = frames;
}

// c holds four x, y pairs in the corner order used by TakeRectangleAsCorners.
void MovePictureEx(Picture& p, const int c[8], int pattern, int opacity, int blend, int frames, int zoomX, int zoomY,
                   int angle, int colour, int delay, int relative) {
  if (delay >= 1) {
    // The entry has 19 numbers: delay, code 6, eight coordinates in [2..9], then the nine
    // remaining arguments in [10..18].
    std::vector<std::int32_t> entry = {delay, 6};
    entry.insert(entry.end(), c, c + 8);
    entry.insert(entry.end(), {pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, relative ? 1 : 0});
    p.queue.push_back(std::move(entry));
    p.queuedStrings.push_back({std::string(), PictureWatchLine(p, 1)});
    return;
  }
  // These pictures are moved by position alone: the first pair serves as x and y and the other
  // three are ignored. Delay is passed as 0 because any wait is already over.
  if (p.isString || p.sizeMode) {
    MovePicture(p, c[0], c[1], pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, 0, relative);
    return;
  }
  // Done before framesLeft is stepped below, since the rectangle is worked out from the current
  // countdown.
  if (!p.fourCorner) TakeRectangleAsCorners(p);
  p.framesLeft = std::max(p.framesLeft - ThePictureHost().FrameStep(), -1);
  if (p.framesLeft < 1) {
    SettleStarts(p);
    SettleCorners(p);
  } else {
    RebaseCorners(p);
    RebaseZoomAngleColour(p);
  }
  p.anchorStart = p.anchorTarget;
  for (int i = 0; i < 4; ++i) {
    p.cornerXTarget[i] = c[2 * i] + (relative ? p.cornerXStart[i] : 0.0);
    p.cornerYTarget[i] = c[2 * i + 1] + (relative ? p.cornerYStart[i] : 0.0);
  }
  ApplyMoveTargets(p, pattern, opacity, blend, zoomX, zoomY, angle, colour);
  if (!PatternFits(p)) return;
  p.framesLeft = p.framesTotal = frames;
  // Set last, so a picture whose pattern is refused does not become a four-corner one.
  p.fourCorner = true;
}

// Index selects the value to report; an unknown index gives -1. Index 8 also runs DrawPicture,
// which is why the picture is not const.
std::int32_t GetPictureCurrentCoordinate(Picture& p, int index) {
  int mx = 0, my = 0;
  MapShift(p, mx, my);
  switch (index) {
    case 0:
    case 1: {
      const bool isX = index == 0;
      std::int64_t value;
      if (p.fourCorner) {
        double sum = 0;
        for (int i = 0; i < 4; ++i)
          sum += isX ? CurrentZoom(p, p.cornerXTarget[i], p.cornerXStart[i])
                     : CurrentZoom(p, p.cornerYTarget[i], p.cornerYStart[i]);
        // The sum is truncated first and then divided as a whole number: 202.9 becomes 202 and
        // then 50.
        value = PictureTruncate(sum) / 4;
      } else {
        value = PictureTruncate(isX ? CurrentX(p) : CurrentY(p));
      }
      return static_cast<std::int32_t>(value + (isX ? p.loopShiftX - mx : p.loopShiftY - my));
    }
    // In size mode the width comes from divisionsX and the target zoom, so 200 at 50 percent gives
    // 100. Otherwise it is the target cell width with no zoom applied.
    case 2: return p.sizeMode ? PictureTruncate(p.divisionsX * p.zoomXTarget / 100.0) : p.cellWidthTarget;
    case 3: return p.sizeMode ? PictureTruncate(p.divisionsY * p.zoomYTarget / 100.0) : p.cellHeightTarget;
    case 4: return p.patternTarget;
    case 5: return Current(p, p.opacityTarget, p.opacityStart);
    case 6: return Current(p, p.angleTarget, p.angleStart);
    // One number stands for two zooms: the x zoom, unless that is exactly 100, and then the y
    // zoom. So 80 and 150 give 80, while 100 and 150 give 150.
    case 7: {
      const double zx = CurrentZoom(p, p.zoomXTarget, p.zoomXStart);
      return zx == 100.0 ? PictureTruncate(CurrentZoom(p, p.zoomYTarget, p.zoomYStart)) : PictureTruncate(zx);
    }
    case 8: return MouseOverPicture(p) ? 1 : 0;
    // A picture being erased still counts as present while frames of its fade remain.
    case 9: return (!p.erased && (!p.erasing || p.framesLeft > 0)) ? 1 : 0;
    case 10: return p.isString ? (ThePictureHost().TextTypedOut(p.text) ? 1 : 0) : -1;
    case 11: return PictureTruncate(CurrentZoom(p, p.zoomXTarget, p.zoomXStart));
    case 12: return PictureTruncate(CurrentZoom(p, p.zoomYTarget, p.zoomYStart));
    case 21: return ThePictureHost().MovieTime(p);
    case 22: return ThePictureHost().MovieLength(p);
    case 23: return p.layerKey;
    case 24: {
      // The tens digit is the horizontal place (0 left, 1 middle, 2 right) and the units digit the
      // vertical one (0 top, 1 middle, 2 bottom), so anchor 3, top right, gives 20.
      static const int kCodes[7] = {0, 11, 2, 20, 22, 10, 12};
      return (p.anchorTarget >= 0 && p.anchorTarget <= 6) ? kCodes[p.anchorTarget] : 0;
    }
    default: break;
  }
  if (index >= 13 && index <= 20) {
    if (!p.fourCorner) return -1;
    // Indices come in x, y pairs per corner: 16 is offset 3, which is corner 1 and its y.
    const int corner = (index - 13) / 2;
    if ((index - 13) % 2 == 0)
      return PictureTruncate(CurrentZoom(p, p.cornerXTarget[corner], p.cornerXStart[corner]) - mx);
    return PictureTruncate(CurrentZoom(p, p.cornerYTarget[corner], p.cornerYStart[corner]) - my);
  }
  return -1;
}

namespace {

void DropFilterCopy(Picture& p) {
  ThePictureStepHooks().restoreBaseImage(p);
}

// Only marks the picture. UpdatePictures removes the record once its queue is empty, and the
// file's graph is released after that walk if no other picture shows the same name.
void PictureGone(Picture& p) {
  NoteLoadedFileUse(p.id, 0, p.source);
  DropFilterCopy(p);
  p.erased = true;
  p.imagePending = true;
  p.graph = p.previousGraph = 0;
}

}  // namespace

void ErasePicture(Picture& p, int frames, int delay, int colour) {
  if (delay >= 1) {
    p.queue.push_back({delay, 3, frames, colour});
    p.queuedStrings.push_back({std::string(), PictureWatchLine(p, 2)});
    return;
  }
  // A second erase during a fade is ignored, so it cannot restart or shorten the first.
  if (p.erasing) return;
  p.framesLeft = p.framesTotal = frames;
  for (int i = 0; i < 3; ++i) p.colourStart[i] = p.colourTarget[i];
  if (!(colour & 0x1000000)) UnpackPictureColour(colour, p.colourTarget);
  p.erasing = true;
  // A timed erase ends here; UpdatePictureQueue finishes it when the countdown runs out. With 0
  // frames or fewer the picture is erased at once below.
  if (frames > 0) return;
  NoteLoadedFileUse(p.id, 0, p.source);
  DropFilterCopy(p);
  p.erased = true;
  p.graph = p.previousGraph = 0;
  // From edit version 330 on, an immediate erase also resets the layer key; below that the record
  // keeps it.
  if (ThePictureHost().EditVersion() >= 330) {
    ThePictureStepHooks().applyEffect(p, 25, 0, 0, 0, 0);
    p.layerKey = 0;
  }
}

// Unlike ErasePicture with 0 frames, this also takes effect while a fade is already running.
void ErasePictureNow(Picture& p) { PictureGone(p); }

namespace {

// Reads up to e[15], so the caller must first check for at least 16 numbers. The delay is set to 0
// so that the show runs now instead of being queued again.
PictureShowArgs QueuedShowArgs(const std::vector<std::int32_t>& e) {
  PictureShowArgs a;
  a.divisionsX = e[2], a.divisionsY = e[3], a.x = e[4], a.y = e[5], a.pattern = e[6], a.opacity = e[7];
  a.flags = e[8], a.frames = e[9], a.zoomX = e[10], a.zoomY = e[11], a.angle = e[12], a.anchor = e[13];
  a.colour = e[14], a.relative = e[15], a.kind = e[1] == 4 ? 4 : 0, a.delay = 0;
  return a;
}

// Runs one due entry; entries cut short (a damaged save) are dropped unrun.
void RunQueuedCommand(Picture& p, const std::vector<std::int32_t>& e, const std::string& text) {
  const std::size_t n = e.size();
  // An entry too short to hold a code becomes -1 and falls to the default. Each case then checks
  // the full length its command reads, such as 24 for a four-corner show with its corners in
  // [16..23].
  switch (n >= 2 ? e[1] : -1) {
    case 0:
    case 4:
      if (n >= 16) SetUpPicture(p, QueuedShowArgs(e), text);
      break;
    case 1:
      if (n >= 16) SetUpStringPicture(p, QueuedShowArgs(e), text);
      break;
    case 5:
      if (n >= 24) SetUpPictureFourCorner(p, QueuedShowArgs(e), &e[16], text);
      break;
    case 2:
      if (n >= 13) MovePicture(p, e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], 0, e[12]);
      break;
    case 6:
      if (n >= 19) MovePictureEx(p, &e[2], e[10], e[11], e[12], e[13], e[14], e[15], e[16], e[17], 0, e[18]);
      break;
    case 3:
      if (n >= 4) ErasePicture(p, e[2], 0, e[3]);
      break;
    default: break;
  }
}

// An entry runs on the visit that finds its counter at 0 or below: a delay of 3 with a step of 1
// is counted down on three visits and runs on the fourth.
void RunQueue(Picture& p, int step) {
  if (p.queue.empty()) return;
  PictureHost& host = ThePictureHost();
  std::size_t i = 0;
  // The size is read anew each round because a command may change the queue. After a removal i
  // stays put, as the next entry has moved into its place.
  while (i < p.queue.size()) {
    if (p.queue[i].empty()) {
      p.queue.erase(p.queue.begin() + static_cast<std::ptrdiff_t>(i));
      // The strings go with their entry to keep the indices paired; the check covers a
      // queuedStrings shorter than the queue.
      if (i < p.queuedStrings.size()) p.queuedStrings.erase(p.queuedStrings.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (p.queue[i][0] > 0) {
      p.queue[i][0] -= step;
      ++i;
      continue;
    }
    // Taken out before it runs: a show resets the record, and the entry must not run twice.
    std::vector<std::int32_t> entry = std::move(p.queue[i]);
    std::vector<std::string> strings;
    if (i < p.queuedStrings.size()) strings = std::move(p.queuedStrings[i]);
    p.queue.erase(p.queue.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < p.queuedStrings.size()) p.queuedStrings.erase(p.queuedStrings.begin() + static_cast<std::ptrdiff_t>(i));
    RunQueuedCommand(p, entry, strings.empty() ? std::string() : strings[0]);
    // Uses the local strings, which outlive whatever the command did to the picture's own queue.
    if (strings.size() >= 2 && !strings[1].empty()) host.AppendWatchLine(strings[1]);
  }
}

// A timed start/target pair {x target, x start, y target, y start, total, left}: counts down
// and settles; the flag clears once it rests at its neutral value. True when the pair had
// already finished: then the step changes nothing, now or later, until the pair is set again.
bool StepPairEffect(int (&e)[6], bool& flag, int neutral) {
  // On the step where the count reaches 0 the starts take their targets and the flag stays set.
  // Only the next step can clear it, and only if both targets are neutral.
  flag = true;
  if (e[5] > 0) {
    if (--e[5] == 0) e[1] = e[0], e[3] = e[2];
    return false;
  }
  if (e[0] == neutral && e[2] == neutral) flag = false;
  return true;
}

// A left count of frames, down to 0; true once it is there (or below).
bool CountDown(int& left) {
  if (left > 0) --left;
  return left <= 0;
}

void StepPatternAnimation(Picture& p) {
  int* a = p.patternAnimation;  // first, last, counter, interval, mode, current
  // An interval of 0 or less means stopped, and then the counter is not touched.
  if (a[3] <= 0 || --a[2] > 0) return;
  const std::int64_t span = static_cast<std::int64_t>(a[1]) - a[0];
  // Allows running backwards: first 5 and last 2 give -1, and equal ends give 0.
  const int st = (span > 0) - (span < 0);  // span / max(|span|, 1) without a division
  switch (a[4]) {
    // Mode 0 plays once and stops by zeroing the interval, which StepEffects takes as rest. It is
    // the only mode that writes patternTarget; the others change just a[5].
    case 0:
      if (a[5] == a[1]) {
        a[3] = 0;
      } else {
        a[2] = a[3];
        a[5] += st;
        p.patternTarget = a[5];
      }
      break;
    // Mode 1 loops: with first 2 and last 4 it goes 2, 3, 4, 2.
    case 1:
      a[2] = a[3];
      a[5] = a[5] == a[1] ? a[0] : a[5] + st;
      break;
    // Mode 2 runs there and back, with -2 marking the way back. The end patterns are not doubled:
    // 1, 2, 3, 2, 1, 2.
    case 2:
      a[2] = a[3];
      if (a[5] == a[1]) a[4] = -2, a[5] -= st;
      else a[5] += st;
      break;
    case -2:
      a[2] = a[3];
      if (a[5] == a[0]) a[4] = 2, a[5] += st;
      else a[5] -= st;
      break;
    default: break;
  }
}

// Steps the effect states whose bit is set. A state found at rest (stepping it again would
// change nothing) loses its bit, so a picture whose effects have all ended costs no more than
// its countdown; every write of an effect state sets the bits again.
void StepEffects(Picture& p) {
  unsigned run = p.effectsToStep;
  if (run == 0) return;
  const auto rested = [&run](bool atRest, unsigned bit) {
    if (atRest) run &= ~bit;
  };
  if (run & kStepFlash) rested(CountDown(p.flash[2]), kStepFlash);
  if (run & kStepPulse) rested(CountDown(p.pulse[2]), kStepPulse);
  if (run & kStepTint) rested(CountDown(p.tint[3]), kStepTint);
  if (run & kStepMoveOffset) rested(CountDown(p.moveOffset[5]), kStepMoveOffset);
  if (run & kStepShake) {
    int* s = p.shake;  // amplitude x, amplitude y, repeat count, half period, counter
    if (s[2] > 0 && --s[4] <= 0) {
      // A repeat count of 100000 or more never runs out: it flips between an even number and the
      // odd one after it, such as 100000 and 100001.
      if (s[2] < 100000) s[2] -= 1;
      else s[2] += (s[2] % 2 == 0) ? 1 : -1;
      s[4] = PictureTwice(s[3]);
    }
    rested(s[2] <= 0, kStepShake);
  }
  if (run & kStepPointZoom) {
    int* z = p.pointZoom;
    if (z[7] > 0 && --z[7] == 0) z[5] = z[4];
    rested(z[7] <= 0, kStepPointZoom);
  }
  if (run & kStepBlink) {
    int* b = p.blink;  // colour, period, counter, mode
    if (b[1] > 0) {
      const int period = b[3] == 0 ? PictureTwice(b[1]) : b[1];
      // The counter cycles through 0 to period - 1. The wider type is needed at INT32_MAX, where
      // adding 1 would overflow an int.
      b[2] = b[2] == INT32_MAX ? static_cast<int>((static_cast<std::int64_t>(b[2]) + 1) % period) : (b[2] + 1) % period;
    }
    rested(b[1] <= 0, kStepBlink);
  }
  if (run & kStepZoomPulse) {
    int* zp = p.zoomPulse;  // add x, add y, counter, half period, pause
    // The counter runs below zero for the length of the pause before it is reloaded. Negating in
    // 64 bits avoids overflow for the smallest int.
    if (zp[3] > 0 && --zp[2] <= -static_cast<std::int64_t>(zp[4])) zp[2] = PictureTwice(zp[3]);
    rested(zp[3] <= 0, kStepZoomPulse);
  }
  if (run & kStepPatternAnimation) {
    StepPatternAnimation(p);
    rested(p.patternAnimation[3] <= 0, kStepPatternAnimation);
  }
  if (run & kStepPivot) rested(StepPairEffect(p.pivot, p.effectFlags[2], 0), kStepPivot);
  if (run & kStepZoomRate) rested(StepPairEffect(p.zoomRate, p.effectFlags[0], 100), kStepZoomRate);
  if (run & kStepAddedAngleOpacity) {
    // Angle and opacity share one flag, which clears only when both counts are 0 and both targets
    // are 0.
    p.effectFlags[1] = true;
    for (int* e : {p.angleAdd, p.opacityAdd})
      if (e[3] > 0 && --e[3] == 0) e[1] = e[0];
    if (p.angleAdd[3] == 0 && p.opacityAdd[3] == 0 && p.angleAdd[0] == 0 && p.opacityAdd[0] == 0)
      p.effectFlags[1] = false;
    rested(p.angleAdd[3] <= 0 && p.opacityAdd[3] <= 0, kStepAddedAngleOpacity);
  }
  p.effectsToStep = static_cast<std::uint16_t>(run);
}

// Settings read from a save go to the movie once; then the picture follows the movie's time
// and state, and a looping movie that has stopped starts again from its beginning.
void StepMovie(Picture& p) {
  PictureHost& host = ThePictureHost();
  // Clearing the mark first makes this a single handover. The saved position, speed and volume are
  // set before the movie is played or paused; a speed of 150 is passed as 1.5.
  if (p.movieSettingsPending == 1) {
    p.movieSettingsPending = 0;
    host.SeekMovie(p.graph, p.moviePosition);
    host.SetMoviePlaySpeed(p.graph, p.movieSpeed * 0.01);
    host.SetMovieVolume(p.graph, PictureMovieVolume(p.movieVolume));
    if (p.moviePlaying == 1) host.PlayMovie(p.graph, p.movieLoop == 1);
    else host.PauseMovie(p.graph);
  }
  if (p.movie == 0) return;
  // Kept from before the state is refreshed, so only a movie that was playing up to now is
  // restarted; one already paused stays paused.
  const bool wasPlaying = p.moviePlaying == 1;
  p.moviePosition = host.MovieTime(p);
  p.moviePlaying = host.MovieState(p);
  // Found while it played: the file holds less than its declared length.
  if (host.TakeMovieCutShort(p)) ReportMovieCutShort(p);
  if (p.movieLoop == 1 && wasPlaying && p.moviePlaying != 1) {
    host.SeekMovie(p.graph, 0);
    host.PlayMovie(p.graph, true);
    p.moviePosition = 0;
    p.moviePlaying = 1;
  }
}

}  // namespace

void UpdatePictureQueue(Picture& p) { UpdatePictureQueue(p, ThePictureHost().FrameStep()); }

void UpdatePictureQueue(Picture& p, int step) {
  // The queue goes first, so a command due now already takes part in this frame: a 10-frame move
  // started here leaves with 9 frames left at a step of 1.
  if (!p.queue.empty()) RunQueue(p, step);
  if (p.isString) ThePictureHost().AdvanceTextTyping(p.text);
  StepEffects(p);
  if (p.movieSettingsPending == 1 || p.movie != 0) StepMovie(p);
  const int v = p.framesLeft - step;
  if (!p.erasing) {
    // The floor of -1 is the resting value that the moves test for.
    p.framesLeft = std::max(v, -1);
    return;
  }
  p.framesLeft = v;
  // A 3-frame erase with a step of 1 ends on the third call. The erased test keeps the ending from
  // being repeated while queued entries hold the record in the list.
  if (v <= 0 && !p.erased) PictureGone(p);
}

// Replaces the plain countdown and the empty effect hooks. UpdatePictures reads its step hook once
// per walk, so a change applies from the next walk.
void InstallPictureMoves() {
  PictureStepHooks& hooks = ThePictureStepHooks();
  hooks.updateQueue = static_cast<void (*)(Picture&, int)>(&UpdatePictureQueue);
  hooks.applyEffect = &ApplyPictureEffect;
  hooks.restoreBaseImage = &RestorePictureBaseImage;
}

}  // namespace engine
