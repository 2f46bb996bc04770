// The view of the map: the scroll position and the scroll a command requests, the zoom and
// the shake, each advanced one frame by the map manager's update.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/map/MapManager.h"
#include "engine/map/MapRules.h"

namespace engine {

// Positions are kept in quarter pixels, so the limits are pixels times four. A looping map has no
// edge to stop at and skips them.
void MapManager::ScrollMapRight(std::int32_t amount) {
  scrollX += amount;
  if (loopsHorizontally) return;
  const MapRules& r = Rules();
  // A map of 20 tiles at 32 pixels on a 320 pixel screen gives (640 - 320) * 4 = 1280. A map
  // narrower than the screen gives a negative limit, which the last test turns into 0, so the two
  // limits must stay in this order.
  const std::int32_t max = (map.header.width * r.tileSize - r.screenWidth) * 4;
  scrollX = std::min(scrollX, max);
  if (scrollX < 0) scrollX = 0;
}

void MapManager::ScrollMapLeft(std::int32_t amount) {
  if (!loopsHorizontally) {
    scrollX = std::max(0, scrollX - amount);
    return;
  }
  const std::int64_t span = static_cast<std::int64_t>(map.header.width) * Rules().tileSize * 4;
  if (span <= 0) return;
  // The first remainder is negative when the amount exceeds the span plus the position; adding the
  // span brings the result back into 0 to span - 1. With a span of 2560, position 10 and amount 30
  // it is 2540.
  scrollX = static_cast<std::int32_t>(((span + scrollX - amount) % span + span) % span);
}

void MapManager::ScrollMapDown(std::int32_t amount) {
  scrollY += amount;
  if (loopsVertically) return;
  const MapRules& r = Rules();
  const std::int32_t max = (map.header.height * r.tileSize - r.screenHeight) * 4;
  scrollY = std::min(scrollY, max);
  if (scrollY < 0) scrollY = 0;
}

void MapManager::ScrollMapUp(std::int32_t amount) {
  if (!loopsVertically) {
    scrollY = std::max(0, scrollY - amount);
    return;
  }
  const std::int64_t span = static_cast<std::int64_t>(map.header.height) * Rules().tileSize * 4;
  if (span <= 0) return;
  scrollY = static_cast<std::int32_t>(((span + scrollY - amount) % span + span) % span);
}

std::int32_t MapManager::ScrollPixels(bool vertical) const { return (vertical ? scrollY : scrollX) / 4; }

// Takes whole pixels, unlike the four methods above, and keeps the same edges: wrapped on a
// looping axis, limited on the others.
void MapManager::SetScrollPixels(bool vertical, std::int32_t pixels) {
  const MapRules& r = Rules();
  const std::int64_t tiles = vertical ? map.header.height : map.header.width;
  const std::int64_t screen = vertical ? r.screenHeight : r.screenWidth;
  const bool loops = vertical ? loopsVertically : loopsHorizontally;
  std::int64_t units = static_cast<std::int64_t>(pixels) * 4;
  if (loops) {
    const std::int64_t span = tiles * r.tileSize * 4;
    if (span > 0) units = ((units % span) + span) % span;
  } else {
    // std::clamp needs an upper bound that is not below the lower one, so a map smaller than the
    // screen gets 0 for both.
    units = std::clamp<std::int64_t>(units, 0, std::max<std::int64_t>(0, (tiles * r.tileSize - screen) * 4));
  }
  (vertical ? scrollY : scrollX) = static_cast<std::int32_t>(units);
}

// Records the request; AdvanceScroll carries it out and finishes each axis on its own. An axis
// without distance still gets a direction, but its remaining count of 0 keeps it still.
void MapManager::ScrollMap(std::int32_t dx, std::int32_t dy, std::int32_t speed) {
  scroll.horizontalDirection = dx > 0 ? 6 : 4;
  scroll.verticalDirection = dy > 0 ? 2 : 8;
  const std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  scroll.remainingX = static_cast<std::int32_t>(std::min<std::int64_t>(adx, INT32_MAX));
  scroll.remainingY = static_cast<std::int32_t>(std::min<std::int64_t>(ady, INT32_MAX));
  const double len = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  const std::int32_t tile = Rules().tileSize;
  // Shares the speed between the axes by their part of the distance. Speed 3 gives a base of 16;
  // for 300 right and 400 down the length is 500 and the steps are 9 and 12. Speed 8 scales with
  // the distance itself, so an ordinary scroll along one axis is done in one frame.
  auto stepFor = [&](std::int64_t d) -> std::int32_t {
    double base;
    if (speed == 8) {
      base = 2.0 * tile * static_cast<double>(std::min<std::int64_t>(d, 2000000000 / (2 * tile)));
    } else if (speed < 8) {
      base = std::trunc(std::pow(2.0, speed + 1));
    } else {
      base = std::trunc(std::pow(2.0, speed));
    }
    if (len <= 0.0) return 1;
    const double s = std::trunc(base * static_cast<double>(d) / len);
    // A step of 0 would never use up the axis's distance, so the slowest is 1.
    if (s < 1.0) return 1;
    return s > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(s);
  };
  scroll.stepX = stepFor(adx);
  scroll.stepY = stepFor(ady);
}

void MapManager::AdvanceScroll() {
  if (scroll.remainingX > 0) {
    const std::int32_t amount = std::min(scroll.stepX, scroll.remainingX);
    if (scroll.horizontalDirection == 4) ScrollMapLeft(amount);
    else if (scroll.horizontalDirection == 6) ScrollMapRight(amount);
    scroll.remainingX = std::max(0, scroll.remainingX - scroll.stepX);
  }
  if (scroll.remainingY > 0) {
    const std::int32_t amount = std::min(scroll.stepY, scroll.remainingY);
    if (scroll.verticalDirection == 2) ScrollMapDown(amount);
    else if (scroll.verticalDirection == 8) ScrollMapUp(amount);
    scroll.remainingY = std::max(0, scroll.remainingY - scroll.stepY);
  }
}

// A zoom started while another runs begins where the old one has got to. From 100 to 200 percent
// over 30 frames with 15 left, that is 200 - 100 * 15 / 30 = 150. This must be worked out before
// the new targets overwrite the old.
void MapManager::StartMapZoom(std::int32_t x, std::int32_t y, std::int32_t percent,
                              std::int32_t frames) {
  ZoomState& z = zoom;
  const std::int64_t t = std::max(z.totalFrames, 1);
  z.startPercent = static_cast<std::int32_t>(
      z.targetPercent - static_cast<std::int64_t>(z.targetPercent - z.startPercent) * z.framesLeft / t);
  // From 100 percent the start and target centres are the same, so the centre does not slide
  // during the zoom.
  if (z.startPercent == 100) {
    z.startX = x;
    z.startY = y;
  } else {
    z.startX = static_cast<std::int32_t>(z.targetX - static_cast<std::int64_t>(z.targetX - z.startX) * z.framesLeft / t);
    z.startY = static_cast<std::int32_t>(z.targetY - static_cast<std::int64_t>(z.targetY - z.startY) * z.framesLeft / t);
  }
  z.targetX = x;
  z.targetY = y;
  z.targetPercent = percent;
  z.totalFrames = z.framesLeft = frames;
}

void MapManager::AdvanceZoom() {
  ZoomState& z = zoom;
  if (z.framesLeft > 0) {
    z.framesLeft -= 1;
    if (z.framesLeft <= 0) z.startPercent = z.targetPercent;
    const std::int64_t t = std::max(z.totalFrames, 1);
    z.currentX = static_cast<std::int32_t>(z.targetX - static_cast<std::int64_t>(z.targetX - z.startX) * z.framesLeft / t);
    z.currentY = static_cast<std::int32_t>(z.targetY - static_cast<std::int64_t>(z.targetY - z.startY) * z.framesLeft / t);
    z.currentPercent = static_cast<std::int32_t>(
        z.targetPercent - static_cast<std::int64_t>(z.targetPercent - z.startPercent) * z.framesLeft / t);
  } else {
    // Reached once the frames are used up, and for a zoom of 0 frames, which takes effect at the
    // next update.
    z.currentX = z.targetX;
    z.currentY = z.targetY;
    z.currentPercent = z.targetPercent;
  }
}

void MapManager::StartScreenShake(std::int32_t amplitude, std::int32_t speed, std::int32_t axis,
                                  std::int32_t frames) {
  // Powers beyond 2^30 do not fit the fields; the exponents are kept to what they hold.
  const std::int32_t a = static_cast<std::int32_t>(std::ldexp(1.0, std::clamp(amplitude, 0, 30)));
  const std::int32_t b = static_cast<std::int32_t>(std::ldexp(1.0, std::clamp(speed, 0, 30)));
  if (axis == 1) {
    shake.amplitudeX = a;
    shake.speedX = b;
    // ShakeAxis swings freely while the count is above 1, so the extra one gives the full number
    // of frames before the return begins.
    shake.framesX = frames + 1;
    shake.directionX = 1;
  } else if (axis == 0) {
    shake.amplitudeY = a;
    shake.speedY = b;
    shake.framesY = frames + 1;
    shake.directionY = 1;
  }
}

namespace {

void ShakeAxis(std::int32_t amplitude, std::int32_t speed, std::int32_t& frames,
               std::int32_t& offset, std::int32_t& direction) {
  // With the time over but an offset left, the axis keeps moving until it is back at 0.
  if (frames <= 0 && offset == 0) return;
  const std::int64_t ticks = std::max(1, Rules().frameTicks);
  // The product is taken in 64 bits: large exponents would overflow 32.
  const std::int64_t raw = static_cast<std::int64_t>(amplitude) * speed * direction * 64 / ticks / 10;
  const std::int64_t d = std::clamp<std::int64_t>(raw, INT32_MIN / 2, INT32_MAX / 2);
  const std::int64_t o = offset;
  if (frames > 1) {
    offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(o + d, INT32_MIN, INT32_MAX));
  } else if ((o + d) * o > 0) {
    offset = static_cast<std::int32_t>(o + d);
  } else {
    // The step would land on 0 or cross it: with an offset of 10 and a step of -12 the axis stops
    // at 0.
    offset = 0;
  }
  const std::int64_t limit = static_cast<std::int64_t>(amplitude) * 128;
  if (offset > limit) direction = -1;
  if (offset < -limit) direction = 1;
  // Counts of 100000 and above are not lowered, so such a shake does not run out.
  if (frames >= 1 && frames < 100000) frames -= 1;
}

}  // namespace

void MapManager::UpdateScreenShake() {
  ShakeAxis(shake.amplitudeX, shake.speedX, shake.framesX, shake.offsetX, shake.directionX);
  ShakeAxis(shake.amplitudeY, shake.speedY, shake.framesY, shake.offsetY, shake.directionY);
}

void MapManager::UpdateShakeOffsets() {
  const std::int64_t t = static_cast<std::int8_t>(Rules().tileSizeByte);
  // 2048 units are one tile: at a tile size byte of 32 an offset of 1024 gives 16 pixels.
  shakeOffsetX = static_cast<std::int32_t>(t * shake.offsetX / 2048);
  shakeOffsetY = static_cast<std::int32_t>(t * shake.offsetY / 2048);
}

}  // namespace engine
