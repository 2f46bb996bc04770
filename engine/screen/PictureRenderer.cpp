#include "engine/screen/PictureRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "engine/screen/PictureHost.h"

namespace engine {

int PictureLibraryBlendMode(int blend) {
  static const int kModes[15] = {1, 2, 3, 11, 10, 1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
  return (blend >= 0 && blend < 15) ? kModes[blend] : 1;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Fractions of the width and height left of and above each anchor point.
const double kAnchorFx[7] = {0, 0.5, 0, 1, 1, 0.5, 0.5};
const double kAnchorFy[7] = {0, 0.5, 1, 0, 1, 0, 1};
double Fx(int anchor) { return (anchor >= 0 && anchor <= 6) ? kAnchorFx[anchor] : 0; }
double Fy(int anchor) { return (anchor >= 0 && anchor <= 6) ? kAnchorFy[anchor] : 0; }

int Cur(int target, int start, int left, int total) { return PictureCurrent(target, start, left, total); }
double CurD(double target, double start, int left, int total) {
  return PictureCurrentZoom(target, start, left, total);
}
// Whole pixels of a computed position, kept inside int for any value the commands can give.
int ToInt(double value) {
  if (!(value == value)) return 0;
  return static_cast<int>(std::clamp(value, -1.0e9, 1.0e9));
}
// Rounds down for every value above -10000 (positions raised, truncated, lowered).
int Floor10000(double value) { return ToInt(value + 10000) - 10000; }

// Colour offsets of the running colour effects; a term whose divisor would be 0 or less is
// skipped (each can reach 0 from effect frames of 0 or 1).
void ColourOffsets(const Picture& p, double offset[3]) {
  offset[0] = offset[1] = offset[2] = 0;
  auto channels = [](int packed, int out[3]) {
    out[0] = (packed >> 16) & 255, out[1] = (packed >> 8) & 255, out[2] = packed & 255;
  };
  int c[3];
  if (p.flash[2] > 0 && p.flash[1] > 0) {
    channels(p.flash[0], c);
    for (int i = 0; i < 3; ++i) offset[i] += 2 * 2.55 * (c[i] - 100) * p.flash[2] / p.flash[1];
  }
  if (p.pulse[2] > 0 && p.pulse[1] / 2 > 0) {
    const int h = p.pulse[1] / 2;
    const double f = static_cast<double>(h - std::abs(p.pulse[2] - h)) / h;
    channels(p.pulse[0], c);
    for (int i = 0; i < 3; ++i) offset[i] += 2.55 * (c[i] - 100) * f;
  }
  if (p.tint[0] != 0x646464 || p.tint[3] > 0) {
    int t[3], s[3];
    channels(p.tint[0], t);
    channels(p.tint[1], s);
    for (int i = 0; i < 3; ++i) {
      if (p.tint[3] > 0 && p.tint[2] > 0)
        offset[i] += 2 * 2.55 * ((t[i] - 100) - static_cast<double>(t[i] - s[i]) * p.tint[3] / p.tint[2]);
      else
        offset[i] += 2 * 2.55 * (t[i] - 100);
    }
  }
  if (p.blink[1] > 0) {
    const int period = p.blink[1], n = p.blink[2];
    channels(p.blink[0], c);
    const double f = p.blink[3] == 0 ? std::abs(n - period) / static_cast<double>(period)
                                     : (period - n) / static_cast<double>(period);
    for (int i = 0; i < 3; ++i) offset[i] += 2 * 2.55 * (c[i] - 100) * f;
  }
}

struct PictureFrame {
  double left = 0, top = 0, right = 0, bottom = 0;
  double corners[8] = {};  // x0..x3, y0..y3
  bool rotated = false;
  // The unrotated box at the picture's own position (rotated and string pictures store it).
  double ownBox[4] = {};
};

// What one frame of a picture works from: its values between start and target with every
// running effect applied.
struct PictureMotion {
  int left = 0, total = 1;  // frames of the move left, and in all
  double xT = 0, xS = 0, yT = 0, yS = 0;
  double zxT = 0, zxS = 0, zyT = 0, zyS = 0;
  int angT = 0, angS = 0, opT = 0, opS = 0;
  int angle = 0;              // now, in tenths of a degree
  double zx = 100, zy = 100;  // zoom now
  double dx = 0, dy = 0;      // the moving offset and the shake
  double pa = 0, pb = 0, pc = 100;  // scaling about a point
  double offset[3] = {};            // colour offsets of the colour effects
};

PictureMotion MotionOf(const Picture& p) {
  PictureMotion m;
  m.left = p.framesLeft, m.total = std::max(p.framesTotal, 1);
  m.xT = ToInt(p.xTarget), m.xS = ToInt(p.xStart);
  m.yT = ToInt(p.yTarget), m.yS = ToInt(p.yStart);
  m.zxT = p.zoomXTarget, m.zxS = p.zoomXStart, m.zyT = p.zoomYTarget, m.zyS = p.zoomYStart;
  m.angT = p.angleTarget, m.angS = p.angleStart;
  m.opT = p.opacityTarget, m.opS = p.opacityStart;
  ColourOffsets(p, m.offset);

  // Position offset: the moving offset and the shake.
  if (p.moveOffset[4] > 0 || p.moveOffset[0] != 0 || p.moveOffset[2] != 0) {
    m.dx = Cur(p.moveOffset[0], p.moveOffset[1], p.moveOffset[5], p.moveOffset[4]);
    m.dy = Cur(p.moveOffset[2], p.moveOffset[3], p.moveOffset[5], p.moveOffset[4]);
  }
  if (p.shake[3] > 0 && p.shake[4] > 0) {
    const int n = p.shake[4], h = p.shake[3];
    const double sign = (p.shake[2] & 1) ? 1 : -1;
    for (int axis = 0; axis < 2; ++axis) {
      const int a = p.shake[axis];
      const double v = n < h ? static_cast<double>(n) * a / h : a - static_cast<double>(a) * (n - h) / h;
      (axis == 0 ? m.dx : m.dy) += sign * v;
    }
  }
  // Scaling about a point.
  if (!(p.pointZoom[4] == 100 && p.pointZoom[5] == 100)) {
    m.pa = Cur(p.pointZoom[0], p.pointZoom[1], p.pointZoom[7], p.pointZoom[6]);
    m.pb = Cur(p.pointZoom[2], p.pointZoom[3], p.pointZoom[7], p.pointZoom[6]);
    m.pc = Cur(p.pointZoom[4], p.pointZoom[5], p.pointZoom[7], p.pointZoom[6]);
  }
  // Zoom multiplier and zoom pulse.
  if (p.effectFlags[0]) {
    const double rx = Cur(p.zoomRate[0], p.zoomRate[1], p.zoomRate[5], p.zoomRate[4]) / 100.0;
    const double ry = Cur(p.zoomRate[2], p.zoomRate[3], p.zoomRate[5], p.zoomRate[4]) / 100.0;
    m.zxT *= rx, m.zxS *= rx, m.zyT *= ry, m.zyS *= ry;
  }
  if (p.zoomPulse[3] > 0) {
    const int h = p.zoomPulse[3], n = p.zoomPulse[2];
    const double f = static_cast<double>(h - std::abs(n - h)) / h;
    m.zxT += f * p.zoomPulse[0], m.zxS += f * p.zoomPulse[0];
    m.zyT += f * p.zoomPulse[1], m.zyS += f * p.zoomPulse[1];
  }
  if (p.effectFlags[1]) {
    const int addA = Cur(p.angleAdd[0], p.angleAdd[1], p.angleAdd[3], p.angleAdd[2]);
    const int addO = Cur(p.opacityAdd[0], p.opacityAdd[1], p.opacityAdd[3], p.opacityAdd[2]);
    m.angT += addA, m.angS += addA, m.opT += addO, m.opS += addO;
  }
  m.angle = Cur(m.angT, m.angS, m.left, m.total);
  m.zx = CurD(m.zxT, m.zxS, m.left, m.total), m.zy = CurD(m.zyT, m.zyS, m.left, m.total);
  if (p.effectFlags[2]) {
    const double rad = m.angle * kPi / 1800;
    const double px = Cur(p.pivot[0], p.pivot[1], p.pivot[5], p.pivot[4]) * m.zx / 100;
    const double py = Cur(p.pivot[2], p.pivot[3], p.pivot[5], p.pivot[4]) * m.zy / 100;
    const double rx = px * std::cos(rad) - py * std::sin(rad), ry = px * std::sin(rad) + py * std::cos(rad);
    m.xT += rx, m.xS += rx, m.yT += ry, m.yS += ry;
  }
  return m;
}

// The four corners of a four-corner picture, turned and zoomed about their middle.
void PlaceCorners(const Picture& p, const PictureMotion& m, PictureFrame& f) {
  double mx = 0, my = 0;
  for (int i = 0; i < 4; ++i) {
    f.corners[i] = Cur(ToInt(p.cornerXTarget[i]), ToInt(p.cornerXStart[i]), m.left, m.total);
    f.corners[4 + i] = Cur(ToInt(p.cornerYTarget[i]), ToInt(p.cornerYStart[i]), m.left, m.total);
    mx += f.corners[i], my += f.corners[4 + i];
  }
  mx = static_cast<int>(mx) / 4, my = static_cast<int>(my) / 4;
  const double rad = m.angle * kPi / 1800, cs = std::cos(rad), sn = std::sin(rad);
  for (int i = 0; i < 4; ++i) {
    const double vx = (f.corners[i] - mx) * m.zx / 100, vy = (f.corners[4 + i] - my) * m.zy / 100;
    f.corners[i] = mx + vx * cs - vy * sn;
    f.corners[4 + i] = my + vx * sn + vy * cs;
  }
}

// The box of a shape or frame picture, from its anchor and its size in divisions.
void PlaceSizedBox(const Picture& p, const PictureMotion& m, PictureFrame& f) {
  const int left = m.left, total = m.total;
  auto edges = [&](double aT, double aS, double frac, int size, double zT, double zS, double zCur, double& lo,
                   double& hi) {
    if (frac == 1) {
      hi = Cur(ToInt(aT), ToInt(aS), left, total);
      lo = Cur(Floor10000(aT - size * zT / 100), Floor10000(aS - size * zS / 100), left, total);
    } else if (frac == 0) {
      lo = Cur(ToInt(aT), ToInt(aS), left, total);
      hi = lo + std::floor(size * zCur / 100 + 0.5);
    } else {
      lo = Cur(Floor10000(aT - size * zT / 200), Floor10000(aS - size * zS / 200), left, total);
      hi = lo + static_cast<int>(size * zCur / 100);
    }
  };
  edges(m.xT, m.xS, Fx(p.anchorTarget), p.divisionsX, m.zxT, m.zxS, m.zx, f.left, f.right);
  edges(m.yT, m.yS, Fy(p.anchorTarget), p.divisionsY, m.zyT, m.zyS, m.zy, f.top, f.bottom);
  if (p.shapeKind == -1) {
    if (f.right < f.left) std::swap(f.left, f.right);
    if (f.bottom < f.top) std::swap(f.top, f.bottom);
  }
}

// The top left of a string picture: its anchor turned with the text.
void PlaceString(const Picture& p, const PictureMotion& m, PictureFrame& f) {
  auto origin = [&](double px, double py, int anchor, double w, double h, double rad, double& ox, double& oy) {
    const double cs = std::cos(rad), sn = std::sin(rad);
    double fx = Fx(anchor), fy = Fy(anchor);
    if (anchor == 5 || anchor == 6) {
      py += anchor == 5 ? h / 2 : -h / 2;
      fx = fy = 0.5;
    }
    ox = px - fx * w * cs + fy * h * sn;
    oy = py - fx * w * sn - fy * h * cs;
  };
  double oxT, oyT, oxS, oyS;
  origin(m.xT, m.yT, p.anchorTarget, p.cellWidthTarget * m.zxT / 100, p.cellHeightTarget * m.zyT / 100,
         m.angT * kPi / 1800, oxT, oyT);
  origin(m.xS, m.yS, p.anchorStart, p.cellWidthStart * m.zxS / 100, p.cellHeightStart * m.zyS / 100,
         m.angS * kPi / 1800, oxS, oyS);
  f.left = Cur(Floor10000(oxT), Floor10000(oxS), m.left, m.total);
  f.top = Cur(Floor10000(oyT), Floor10000(oyS), m.left, m.total);
  f.right = f.left + p.cellWidthTarget * m.zx / 100;
  f.bottom = f.top + p.cellHeightTarget * m.zy / 100;
}

// Where the picture lies before the map, the point scaling and the offset move it.
PictureFrame PlaceFrame(const Picture& p, const PictureMotion& m, PictureHost& host) {
  PictureFrame f;
  const int left = m.left, total = m.total;
  const int cwT = p.cellWidthTarget, cwS = p.cellWidthStart, chT = p.cellHeightTarget, chS = p.cellHeightStart;
  const int anT = p.anchorTarget, anS = p.anchorStart;
  f.rotated = !p.sizeMode && !p.isString && !p.fourCorner && !(m.angT == m.angS && m.angT % 3600 == 0);
  if (p.fourCorner) {
    PlaceCorners(p, m, f);
  } else if (p.sizeMode) {
    PlaceSizedBox(p, m, f);
  } else if (p.isString) {
    PlaceString(p, m, f);
  } else if (f.rotated) {
    const double cxT = m.xT + (0.5 - Fx(anT)) * cwT * m.zxT / 100, cxS = m.xS + (0.5 - Fx(anS)) * cwS * m.zxS / 100;
    const double cyT = m.yT + (0.5 - Fy(anT)) * chT * m.zyT / 100, cyS = m.yS + (0.5 - Fy(anS)) * chS * m.zyS / 100;
    f.left = Cur(Floor10000(cxT), Floor10000(cxS), left, total);
    f.top = Cur(Floor10000(cyT), Floor10000(cyS), left, total);
    if (host.EditVersion() < 230 && (anT == 5 || anT == 6)) {
      f.left += cwT * m.zxT / 200;
      f.top -= chT * m.zyT / 200;
    }
    f.right = f.left;
    f.bottom = f.top;
  } else {
    f.left = Cur(Floor10000(m.xT - Fx(anT) * cwT * m.zxT / 100), Floor10000(m.xS - Fx(anS) * cwS * m.zxS / 100), left,
                 total);
    f.top = Cur(Floor10000(m.yT - Fy(anT) * chT * m.zyT / 100), Floor10000(m.yS - Fy(anS) * chS * m.zyS / 100), left,
                total);
    f.right = f.left + cwT * m.zx / 100;
    f.bottom = f.top + chT * m.zy / 100;
  }
  f.ownBox[0] = f.left, f.ownBox[1] = f.right, f.ownBox[2] = f.top, f.ownBox[3] = f.bottom;
  if (f.rotated) {
    const double w = cwT * m.zx / 100, h = chT * m.zy / 100;
    f.ownBox[0] = f.left - w / 2, f.ownBox[1] = f.left + w / 2, f.ownBox[2] = f.top - h / 2, f.ownBox[3] = f.top + h / 2;
  }
  return f;
}

// Map-linked pictures follow the scroll and wrap around a looping map.
void FollowMap(Picture& p, PictureFrame& f, PictureHost& host, int scale) {
  p.loopShiftX = p.loopShiftY = 0;
  int sx = 0, sy = 0, mapW = 0, mapH = 0;
  bool loopX = false, loopY = false;
  host.MapScroll(sx, sy);
  host.MapLoop(loopX, loopY);
  host.MapPixelSize(mapW, mapH);
  const double scrollX = p.isString ? sx * scale / 4 : sx / 4, scrollY = p.isString ? sy * scale / 4 : sy / 4;
  auto shiftAll = [&](double ddx, double ddy) {
    f.left += ddx, f.right += ddx, f.top += ddy, f.bottom += ddy;
    for (int i = 0; i < 4; ++i) f.corners[i] += ddx, f.corners[4 + i] += ddy;
  };
  shiftAll(-scrollX, -scrollY);
  const int sw = host.ScreenWidth(), sh = host.ScreenHeight();
  const int unitX = p.isString ? mapW * scale : mapW, unitY = p.isString ? mapH * scale : mapH;
  const int lowX = mapW < sw ? -(sw - mapW) / 2 : 0, lowY = mapH < sh ? -(sh - mapH) / 2 : 0;
  for (int pass = 0; pass < 2; ++pass) {
    const double px = p.fourCorner ? (f.corners[0] + f.corners[1] + f.corners[2] + f.corners[3]) / 4 : f.left;
    const double py = p.fourCorner ? (f.corners[4] + f.corners[5] + f.corners[6] + f.corners[7]) / 4 : f.top;
    if (loopX && unitX > 0) {
      if (px < lowX) shiftAll(unitX, 0), p.loopShiftX += mapW;
      else if (px > sw) shiftAll(-unitX, 0), p.loopShiftX -= mapW;
    }
    if (loopY && unitY > 0) {
      if (py < lowY) shiftAll(0, unitY), p.loopShiftY += mapH;
      else if (py > sh) shiftAll(0, -unitY), p.loopShiftY -= mapH;
    }
  }
}

// Scaling about a point and the position offset; the picture keeps where it was drawn.
void MoveAndKeepPlace(Picture& p, PictureFrame& f, const PictureMotion& m, int scale) {
  const double ps = p.isString ? scale : 1;
  auto moveX = [&](double x) { return x + (x - m.pa * ps) * (m.pc - 100) / 100 + m.dx * ps; };
  auto moveY = [&](double y) { return y + (y - m.pb * ps) * (m.pc - 100) / 100 + m.dy * ps; };
  f.left = moveX(f.left), f.right = moveX(f.right), f.top = moveY(f.top), f.bottom = moveY(f.bottom);
  for (int i = 0; i < 4; ++i) f.corners[i] = moveX(f.corners[i]), f.corners[4 + i] = moveY(f.corners[4 + i]);

  if (p.fourCorner) {
    std::fill(p.drawnBox, p.drawnBox + 4, -10000.0);
    const int order[4] = {0, 2, 1, 3};
    for (int i = 0; i < 4; ++i) p.drawnCorners[i] = f.corners[order[i]];
    for (int i = 0; i < 4; ++i) p.drawnCorners[4 + i] = f.corners[4 + i];
  } else if (f.rotated || p.isString) {
    p.drawnBox[0] = f.ownBox[0] + m.dx, p.drawnBox[1] = f.ownBox[1] + m.dx;
    p.drawnBox[2] = f.ownBox[2] + m.dy, p.drawnBox[3] = f.ownBox[3] + m.dy;
  } else {
    p.drawnBox[0] = f.left, p.drawnBox[1] = f.right, p.drawnBox[2] = f.top, p.drawnBox[3] = f.bottom;
  }
  if (p.isString) {
    p.text.originX = f.left * (p.mapLinked ? 1 : scale);
    p.text.originY = f.top * (p.mapLinked ? 1 : scale);
  }
}

// A frame picture: corners stretched, edges and centre stretched or tiled.
void DrawFrameCells(const Picture& p, int L, int T, int R, int B, int angle, PictureHost& host, int S) {
  if (p.cellGraphs.size() < 9) return;
  const int w = p.cellWidthTarget, h = p.cellHeightTarget;
  const int rects[9][4] = {{L, T, L + w, T + h},         {L + w, T, R - w, T + h},     {R - w, T, R, T + h},
                           {L, T + h, L + w, B - h},     {L + w, T + h, R - w, B - h}, {R - w, T + h, R, B - h},
                           {L, B - h, L + w, B},         {L + w, B - h, R - w, B},     {R - w, B - h, R, B}};
  for (int cell : {0, 2, 6, 8, 3, 5, 1, 4, 7}) {
    const int* r = rects[cell];
    const int graph = p.cellGraphs[static_cast<std::size_t>(cell)];
    const bool corner = cell == 0 || cell == 2 || cell == 6 || cell == 8;
    if (!p.frameTiled || corner) {
      host.BlitGraphStretched(r[0] * S, r[1] * S, r[2] * S, r[3] * S, graph, true);
      continue;
    }
    // Tiled edges and centre: strips centred by half the remainder of a double cell.
    const bool vertical = cell == 3 || cell == 5 || cell == 4;
    const bool horizontal = cell == 1 || cell == 7 || cell == 4;
    const int offsetY = vertical && h > 0 ? ((B - T - h) % (2 * h)) / 2 : 0;
    const int offsetX = horizontal && w > 0 ? ((R - L - w) % (2 * w)) / 2 : 0;
    host.TileGraphInRect(r[0] * S, r[1] * S, r[2] * S, r[3] * S, offsetX, offsetY, graph, S,
                         cell == 4 ? angle * kPi / 1800 : 0.0);
  }
}

// A shape picture (box, line, oval, triangle, gradients) or a frame picture, in white or its cells.
void DrawPictureShape(const Picture& p, const PictureFrame& f, int angle, PictureHost& host, int S) {
  const int L = static_cast<int>(f.left), T = static_cast<int>(f.top), R = static_cast<int>(f.right),
            B = static_cast<int>(f.bottom);
  if (p.shapeKind != 1 && (std::abs(R - L) < 1 || std::abs(B - T) < 1)) return;
  const std::uint32_t white = host.MakeScreenColor(255, 255, 255);
  const bool fill = p.filled != 0;
  switch (p.shapeKind) {
    case -1: DrawFrameCells(p, L, T, R, B, angle, host, S); return;
    case 0: host.DrawBoxShape(L * S, T * S, R * S, B * S, white, fill); return;
    case 1: host.DrawLineShape(L * S, T * S, R * S, B * S, white, p.lineWidth); return;
    case 2:
      host.DrawOvalShape((L + R) / 2 * S, (T + B) / 2 * S, std::abs(R - L) / 2 * S, std::abs(B - T) / 2 * S, white,
                         fill);
      return;
    case 3: {
      int v[6];
      switch (p.shapeParameter) {
        case 2: v[0] = R, v[1] = T, v[2] = R, v[3] = B, v[4] = L, v[5] = (T + B) / 2; break;
        case 3: v[0] = L, v[1] = T, v[2] = L, v[3] = B, v[4] = R, v[5] = (T + B) / 2; break;
        case 4: v[0] = L, v[1] = B, v[2] = R, v[3] = B, v[4] = (L + R) / 2, v[5] = T; break;
        default: v[0] = L, v[1] = T, v[2] = R, v[3] = T, v[4] = (L + R) / 2, v[5] = B; break;
      }
      host.DrawTriangleShape(v[0] * S, v[1] * S, v[2] * S, v[3] * S, v[4] * S, v[5] * S, white, fill);
      return;
    }
    case 4:
    case 5: {
      const int digits = std::max(p.shapeParameter, 0);
      int first[3], second[3];
      int d = digits;
      for (int i = 2; i >= 0; --i) second[i] = std::min(255, (d % 10) * 29), d /= 10;
      for (int i = 2; i >= 0; --i) first[i] = std::min(255, (d % 10) * 29), d /= 10;
      const bool across = p.shapeKind == 4;
      const int span = across ? std::abs(R - L) : std::abs(B - T);
      const int n = span;  // columns of one game pixel
      // The columns (rows) run from the first edge towards the second: a mirrored or negative
      // size gradient covers the box its square would, its colours starting at the edge it is
      // placed by. Column i lies at start + i rightwards (downwards), else at start - 1 - i.
      const long long start = across ? L : T;
      const long long direction = (across ? R >= L : B >= T) ? 1 : -1;
      const long long lowest = direction > 0 ? start : start - n;
      // Only the columns (rows) that reach the screen are drawn: a gradient zoomed far past it
      // would otherwise send a box per column it has, however few show.
      const long long screen = across ? host.ScreenWidth() : host.ScreenHeight();
      const long long firstOnScreen = std::max<long long>(0, -lowest);
      const long long endOnScreen = std::min<long long>(n, (screen + S - 1) / S - lowest);
      // Column i's channels, in 64 bits: i times a channel's change passes 32 bits in a
      // gradient of millions of columns.
      const auto channels = [&](long long i) {
        std::array<int, 3> c{};
        for (int k = 0; k < 3; ++k) c[k] = static_cast<int>(first[k] - (first[k] - second[k]) * i / n);
        return c;
      };
      // The shown columns as indices of the run: the offsets from the lowest column taken from
      // the far end when the run goes the other way.
      const long long firstShown = direction > 0 ? firstOnScreen : n - endOnScreen;
      const long long endShown = direction > 0 ? endOnScreen : n - firstOnScreen;
      // Neighbouring columns of one colour go out as one box: the same pixels, and a gradient
      // far longer than the screen sends a few boxes instead of one per shown column.
      for (long long i = firstShown; i < endShown;) {
        const std::array<int, 3> c = channels(i);
        long long end = i + 1;
        while (end < endShown && channels(end) == c) ++end;
        const std::uint32_t colour = host.MakeScreenColor(c[0], c[1], c[2]);
        const long long a = direction > 0 ? start + i : start - end, b = direction > 0 ? start + end : start - i;
        const int from = static_cast<int>(a) * S, to = static_cast<int>(b) * S;
        if (across) host.DrawBoxShape(from, T * S, to, B * S, colour, true);
        else host.DrawBoxShape(L * S, from, R * S, to, colour, true);
        i = end;
      }
      return;
    }
    default: return;
  }
}

// An image picture's cell: cut if asked, then by four corners, stretched, or turned.
void BlitPictureImage(const Picture& p, const PictureFrame& f, const PictureMotion& m, int pattern, PictureHost& host,
                      int S) {
  int graph = p.cellGraphs[static_cast<std::size_t>(pattern - 1)];
  int cutGraph = -1;
  if (p.cut[0]) {
    cutGraph = host.CutGraph(p.cut[1], p.cut[3], p.cut[2], p.cut[4], graph);
    graph = cutGraph;
  }
  if (p.fourCorner) {
    const float corners[8] = {float(f.corners[0] * S), float(f.corners[4] * S), float(f.corners[1] * S),
                              float(f.corners[5] * S), float(f.corners[3] * S), float(f.corners[7] * S),
                              float(f.corners[2] * S), float(f.corners[6] * S)};
    host.BlitGraphDeformedAt(corners, graph);
  } else if (!f.rotated) {
    if (std::abs(f.right - f.left) >= 1 && std::abs(f.bottom - f.top) >= 1)
      host.BlitGraphStretched(static_cast<int>(f.left) * S, static_cast<int>(f.top) * S, static_cast<int>(f.right) * S,
                              static_cast<int>(f.bottom) * S, graph, true);
  } else if (host.EditVersion() < 230) {
    const double z = (p.zoomXTarget == 100 ? m.zy : m.zx) * m.pc / 100;
    host.BlitGraphRotated(static_cast<float>(f.left * S), static_cast<float>(f.top * S), graph, z * 0.01 * S,
                          m.angle * kPi / 1800);
  } else {
    host.BlitGraphTransformedAt(static_cast<int>(f.left) * S, static_cast<int>(f.top) * S, p.cellWidthTarget / 2,
                                p.cellHeightTarget / 2, static_cast<float>(m.zx * 0.01 * S * m.pc / 100),
                                static_cast<float>(m.zy * 0.01 * S * m.pc / 100),
                                static_cast<float>(m.angle * kPi / 1800), graph);
  }
  if (cutGraph != -1) host.DeleteGraph(cutGraph);
}

// One pass of the picture with the blend and brightness already set.
void DrawPictureOnce(Picture& p, const PictureFrame& f, const PictureMotion& m, int pattern, PictureHost& host,
                     int scale) {
  if (p.isString) {
    host.DrawText(p.text, (p.erasing ? m.angT : m.angle) * kPi / 1800, m.zx * 0.01 * m.pc / 100,
                  m.zy * 0.01 * m.pc / 100);
  } else if (p.sizeMode) {
    DrawPictureShape(p, f, m.angle, host, scale);
  } else {
    BlitPictureImage(p, f, m, pattern, host, scale);
  }
}

}  // namespace

void DrawPicture(Picture& p, bool draw) {
  if (p.erased || p.imagePending) return;
  PictureHost& host = ThePictureHost();
  const int scale = host.DisplayScale();
  if (p.erasing) {
    p.xStart = p.xTarget, p.yStart = p.yTarget;
    for (int i = 0; i < 4; ++i) p.cornerXStart[i] = p.cornerXTarget[i], p.cornerYStart[i] = p.cornerYTarget[i];
    p.zoomXStart = p.zoomXTarget, p.zoomYStart = p.zoomYTarget, p.angleStart = p.angleTarget;
  }
  const PictureMotion m = MotionOf(p);
  const int left = m.left, total = m.total;
  PictureFrame f = PlaceFrame(p, m, host);
  if (p.mapLinked) FollowMap(p, f, host, scale);
  MoveAndKeepPlace(p, f, m, scale);

  // What to draw, and whether at all.
  const int cellCount = static_cast<int>(p.cellGraphs.size());
  int pattern = p.patternAnimation[3] > 0 ? p.patternAnimation[5] : p.patternTarget;
  if (!p.isString && !p.sizeMode) pattern = std::min(pattern, cellCount);
  int opacity = Cur(m.opT, m.opS, left, total);
  if (p.erasing) opacity = static_cast<int>(static_cast<std::int64_t>(m.opT) * std::max(left, 0) / total);
  if (!draw) return;
  if (!p.isString && !p.sizeMode && pattern < 1) return;
  if (opacity < 1) return;
  // Every path keeps its whole coordinates, the software one too: its blits and rasterisers
  // clip to the draw area themselves, where a clamp of the edges would squeeze a zoomed image
  // or move a turned one's centre.
  f.left = ToInt(f.left), f.right = ToInt(f.right), f.top = ToInt(f.top), f.bottom = ToInt(f.bottom);
  if (!p.isString && !p.sizeMode && !p.fourCorner && !f.rotated) {
    const double sw = host.ScreenWidth() / scale, sh = host.ScreenHeight() / scale;
    if (std::min(f.left, f.right) > sw || std::min(f.top, f.bottom) > sh || std::max(f.left, f.right) < 0 ||
        std::max(f.top, f.bottom) < -10)
      return;
  }
  if (host.MaskActive()) {
    if (p.maskSetting == -1 || p.maskSetting == 0) host.SetMaskScreenUse(0);
    else if (p.maskSetting == 1) host.SetMaskScreenUse(1);
  }
  if (p.nearestFilter == 1) host.SetTextureFilterMode(0);
  p.currentOpacity = opacity;

  int colour[3];
  for (int i = 0; i < 3; ++i) colour[i] = Cur(p.colourTarget[i], p.colourStart[i], left, total);
  int tone[3] = {0, 0, 0};
  const bool toneBase = p.id < 0 && host.EditVersion() >= 306;
  if (toneBase) host.ScreenTone(tone);
  int bright[3];
  for (int i = 0; i < 3; ++i) {
    const int base = (toneBase && tone[i] <= 0) ? 255 + tone[i] : 255;
    const int c = std::min(255, static_cast<int>(colour[i] + 255 + m.offset[i]));
    bright[i] = base * c / 255;
  }

  host.SetBlendModeState(PictureLibraryBlendMode(p.blendTarget), opacity);
  host.SetBrightnessRGB(bright[0], bright[1], bright[2]);
  DrawPictureOnce(p, f, m, pattern, host, scale);
  // Colours brighter than the image: a second, additive pass with the excess.
  bool brighter = false;
  for (int i = 0; i < 3; ++i)
    if (p.colourTarget[i] + m.offset[i] >= 1 || p.colourStart[i] + m.offset[i] >= 1) brighter = true;
  if (brighter) {
    host.SetBrightnessRGB(std::max(0, static_cast<int>(colour[0] + m.offset[0])),
                          std::max(0, static_cast<int>(colour[1] + m.offset[1])),
                          std::max(0, static_cast<int>(colour[2] + m.offset[2])));
    host.SetBlendModeState(2, opacity);
    DrawPictureOnce(p, f, m, pattern, host, scale);
  }
  host.SetBlendModeState(0, 255);
  host.SetBrightnessRGB(255, 255, 255);
  if (p.nearestFilter == 1) host.SetTextureFilterMode(host.DefaultFilterMode());
}

}  // namespace engine
