// Panorama and fog: applying the screen state's settings, the per-frame scroll and the draw
// in four wrapped pieces.
#include "engine/map/PanoramaFog.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/data/DataServices.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/ScreenState.h"

namespace engine {

namespace {

// Chooses, scrolls and draws the two picture layers with one shared implementation that branches
// on the fog flag where they differ. The settings live in the screen state and are reached by
// reference, so a write through SettingsOf changes that state, while the loaded slot, size and
// position live in the image. A draw first reloads the picture if its number differs from the
// loaded one, then applies a pending setting string, then draws at the offsets left by the last
// scroll step. Scrolling is a separate step, which a successful change by number also runs once.
constexpr std::int32_t kImageListType = 13;

// Callers divide by this, so an unset or negative scale counts as 1.
std::int32_t ScreenScaleNow() { return StartUpState().ScreenScale > 0 ? StartUpState().ScreenScale : 1; }

// Offset and accumulator are cleared together because the next scroll step builds the offset from
// the accumulator.
void ClearPosition(ScrolledImage& image) {
  image.offsetX = image.offsetY = 0;
  image.accumulatorX = image.accumulatorY = 0;
}

// Loads the picture for the current number: -1 is none, -2 takes the name from the setting string,
// and 0 and up read the system's image list, whose speeds then overwrite those in the screen
// state.
void ChangeImage(ScrolledImage& image) {
  ScrolledImageSettings s = SettingsOf(image);
  ClearPosition(image);
  image.slot = -1;
  image.width = image.height = 2;
  const std::int32_t number = s.number;
  std::string name;
  if (number == -1) {
    s.spec.clear();
  } else if (number == -2) {
    name = ConvertTextControls(s.spec);
  } else if (number >= 0) {
    MapOutside& o = Outside();
    name = o.systemString ? o.systemString(kImageListType, number, 0) : std::string();
    if (o.systemNumber) {
      s.speedX = o.systemNumber(kImageListType, number, 1);
      s.speedY = o.systemNumber(kImageListType, number, 2);
      // The divisor is field 3 of the list, so it is read only when at least four fields exist;
      // otherwise the current divisor stays.
      if (o.systemFieldCount && o.systemFieldCount(kImageListType) >= 4) {
        s.divisor = o.systemNumber(kImageListType, number, 3);
      }
    }
  }
  if (!name.empty()) {
    const std::int32_t slot = ViewHost().LoadGraphic(name, 1, 1, 0);
    const CachedGraphic* g = ViewHost().Graphic(slot);
    if (!g) {
      Outside().reportError(
          FormatText(MapUiText(image.fog ? "フォグ画像%d番に変更されましたが、画像がありません！"
                                             : "遠景画像%d番に変更されましたが、画像がありません！")
                             .c_str(),
                         number),
          name, "");
      s.spec.clear();
      // Noting the number even on failure keeps DrawImage from repeating the load and the error
      // report on the next draw.
      image.loadedNumber = number;
      return;
    }
    image.slot = slot;
    image.width = g->width;
    image.height = g->height;
    s.spec = name;
  }
  image.loadedNumber = s.number;
  // Scrolling once here gives the new picture its parallax and shake offset before it is first
  // drawn.
  if (image.fog) {
    ScrollFog(static_cast<Fog&>(image));
  } else {
    ScrollPanorama(static_cast<Panorama&>(image));
  }
}

// Applies the setting string. The lines sky, 8, -4 and 2 set the picture name, speedX 8, speedY -4
// and divisor 2; with only two lines, speedY and the divisor keep their values.
void ApplySpec(ScrolledImage& image) {
  ScrolledImageSettings s = SettingsOf(image);
  // Cleared before anything can fail, so a missing picture is reported once and not on each draw.
  s.specPending = false;
  std::string name;
  if (s.spec.find('\n') == std::string::npos) {
    name = ConvertTextControls(s.spec);
  } else {
    std::string spec;
    for (char c : s.spec) {
      if (c != '\r') spec += c;
    }
    std::size_t start = 0;
    std::int32_t line = 0;
    while (line < 4) {
      // The fourth line takes all the remaining text, as no further line break is looked for.
      const std::size_t end = line < 3 ? spec.find('\n', start) : std::string::npos;
      const std::string text = spec.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (line == 0) {
        name = ConvertTextControls(text);
        s.spec = name;
      } else if (line == 1) {
        s.speedX = ReadLeadingInteger(text, 0);
      } else if (line == 2) {
        s.speedY = ReadLeadingInteger(text, 0);
      } else {
        s.divisor = std::clamp(ReadLeadingInteger(text, 0), -999, 999);
      }
      ++line;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (name.empty()) {
    // The old slot stays for now: the caller's draw stops at -1, and the next draw sees the number
    // differ from loadedNumber and lets ChangeImage drop the slot.
    s.number = -1;
    return;
  }
  const std::int32_t slot = ViewHost().LoadGraphic(name, 1, 1, 0);
  const CachedGraphic* g = ViewHost().Graphic(slot);
  if (!g) {
    Outside().reportError(MapUiText(image.fog ? "フォグ画像が変更されましたが、以下の画像はありません！"
                                              : "遠景画像が変更されましたが、以下の画像はありません！"),
                          name, "");
    image.slot = -1;
    return;
  }
  image.slot = slot;
  image.width = g->width;
  image.height = g->height;
  const std::int32_t scale = ScreenScaleNow();
  const std::int32_t sw = StartUpState().ScreenWidth / scale, sh = StartUpState().ScreenHeight / scale;
  // A picture smaller than the unscaled screen is reported but still used; the four pieces
  // together cover just one copy's area, so part of the screen stays bare.
  if (image.width < sw || image.height < sh) {
    Outside().reportError(
        FormatText(
            MapUiText(image.fog ? "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                                : "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)")
                .c_str(),
            image.width, image.height, sw, sh),
        name, MapUiText("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
  }
  ClearPosition(image);
  // Both numbers become -2 so that the next draw does not take this for a change and load the
  // picture again.
  s.number = -2;
  image.loadedNumber = -2;
}

// One axis of the scroll step, all in 1/8 pixel.
void ScrollAxis(std::int32_t& accumulator, std::int32_t& offset, std::int64_t advance, std::int32_t size,
                std::int32_t scroll, std::int32_t divisor, std::int32_t shake) {
  // Eight units make a pixel, so a side of 640 spans 5120. A span of 0 must not reach the
  // remainders below.
  const std::int64_t span = 8 * static_cast<std::int64_t>(size);
  if (span <= 0) return;
  std::int64_t acc = accumulator + advance + span;
  // Doubling turns the map scroll's quarter pixels into eighths. Divisor 1 moves the picture with
  // the map, 2 at half its speed, and 0 leaves the map scroll out.
  const std::int64_t parallax = divisor == 0 ? 0 : -2 * static_cast<std::int64_t>(scroll) / divisor;
  std::int64_t off = acc + parallax + shake + span;
  // Takes whole spans off the accumulator and keeps parallax and shake out of it, as they are
  // added anew each step. From 0 with span 5120, scroll 1000 and divisor 1, acc is 5120 and off
  // 8240; acc returns to 0 and off becomes 3120, or 390 pixels.
  if (off > span) acc += off % span - off;
  off %= span;
  accumulator = static_cast<std::int32_t>(std::clamp<std::int64_t>(acc, INT32_MIN, INT32_MAX));
  offset = static_cast<std::int32_t>(off);
}

void ScrollImage(ScrolledImage& image) {
  ScrolledImageSettings s = SettingsOf(image);
  if (s.number == -1 || image.slot == -1) return;
  const std::int32_t ticks = StartUpState().FrameTicks;
  auto advance = [&](std::int32_t speed) -> std::int64_t {
    if (image.fog) return ticks == 0 ? 0 : speed / ticks;
    return static_cast<std::int64_t>(speed) * ticks;
  };
  const MapManager& map = TheMap();
  ScrollAxis(image.accumulatorX, image.offsetX, advance(s.speedX), image.width, map.scrollX, s.divisor,
             map.shakeOffsetX);
  ScrollAxis(image.accumulatorY, image.offsetY, advance(s.speedY), image.height, map.scrollY, s.divisor,
             map.shakeOffsetY);
}

void DrawImage(ScrolledImage& image) {
  ScrolledImageSettings s = SettingsOf(image);
  // The number is handled first, so a pending setting string has the last word; it may change the
  // number, which the check below sees through the reference.
  if (image.loadedNumber != s.number) ChangeImage(image);
  if (s.specPending) ApplySpec(image);
  if (s.number == -1 || image.slot == -1) return;
  MapViewHost& host = ViewHost();
  const CachedGraphic* g = host.Graphic(image.slot);
  if (!g || g->graphs.empty()) return;
  const std::int32_t soft = ViewValues().softModeFlag;
  if (image.fog) {
    const ScreenState& screen = TheScreenState();
    // The soft mode flag lowers the ceiling: with a flag of 1, opacity 255 becomes 254.
    const std::int32_t p = std::max(0, std::min(255 - soft, screen.panoramaFogWords[kFogOpacity]));
    const std::int32_t kind = screen.panoramaFogWords[kFogBlend];
    host.SetBlendModeState(kind <= 0 ? kBlendAlpha : kind == 1 ? kBlendAdd : kind == 2 ? kBlendSubtract : kBlendMultiply, p);
  } else if (soft == 0) {
    host.SetBlendModeState(kBlendNone, 255);
  } else if (soft == 1) {
    host.SetBlendModeState(kBlendAlpha, 254);
  }
  const bool transparent = image.fog;
  const std::int32_t graph = g->graphs[0];
  const std::int32_t w = image.width, h = image.height;
  const std::int32_t scale = ScreenScaleNow();
  const MapManager& map = TheMap();
  const std::int32_t zoom = map.zoom.currentPercent;
  if (zoom * scale == 100) {
    const std::int32_t ox = image.offsetX / 8, oy = image.offsetY / 8;
    // Shifts the picture right and down with wrapping. For 640 by 480 and offsets of 100 and 50
    // pixels, its top-left 540 by 430 part lands at (100, 50), and its last 100 columns and 50
    // rows fill the left and top strips.
    host.BlitGraphRect(ox, oy, 0, 0, w - ox, h - oy, graph, transparent);
    host.BlitGraphRect(0, 0, w - ox, h - oy, ox, oy, graph, transparent);
    host.BlitGraphRect(0, oy, w - ox, 0, ox, h - oy, graph, transparent);
    host.BlitGraphRect(ox, 0, 0, h - oy, w - ox, oy, graph, transparent);
    return;
  }
  // At scale 2, an offset of 4 would give a strip 1 screen pixel wide but 0 picture columns;
  // raising it to 8 gives the strip a column to stretch. The next scroll step recomputes the
  // offset from the accumulator.
  if (image.offsetX >= 4 && image.offsetX <= 7) image.offsetX = 8;
  if (image.offsetY >= 4 && image.offsetY <= 7) image.offsetY = 8;
  const std::int32_t ox = image.offsetX / 8, oy = image.offsetY / 8;
  const std::int32_t k = zoom - 100;
  // Moves a point away from the zoom centre. With scale 2, zoom 150 and centre 320, column 0 goes
  // to -320 and column 640 to 1600, a width of 1920 or 640 * 2 * 1.5.
  auto mapX = [&](std::int32_t v, std::int32_t vs) { return vs + (v - map.zoom.currentX) * k * scale / 100; };
  auto mapY = [&](std::int32_t v, std::int32_t vs) { return vs + (v - map.zoom.currentY) * k * scale / 100; };
  // Scaling the eighths directly keeps part pixels: offset 12 at scale 2 gives 3, where ox * 2
  // would give 2.
  const std::int32_t oxS = mapX(ox, image.offsetX * scale / 8), oyS = mapY(oy, image.offsetY * scale / 8);
  const std::int32_t wS = mapX(w, w * scale), hS = mapY(h, h * scale);
  const std::int32_t zx = mapX(0, 0), zy = mapY(0, 0);
  const std::int32_t pieces[4] = {host.CutGraph(0, 0, w - ox, h - oy, graph),
                                  host.CutGraph(w - ox, h - oy, ox, oy, graph),
                                  host.CutGraph(w - ox, 0, ox, h - oy, graph),
                                  host.CutGraph(0, h - oy, w - ox, oy, graph)};
  // Neighbouring pieces share the edges oxS and oyS, so rounding opens no gap between them.
  host.BlitGraphStretched(oxS, oyS, wS, hS, pieces[0], transparent);
  host.BlitGraphStretched(zx, zy, oxS, oyS, pieces[1], transparent);
  host.BlitGraphStretched(zx, oyS, oxS, hS, pieces[2], transparent);
  host.BlitGraphStretched(oxS, zy, wS, oyS, pieces[3], transparent);
  for (std::int32_t piece : pieces) {
    // The pieces are cut anew on each zoomed draw, so their handles must be given back here or
    // they would pile up.
    if (piece != -1) host.ReleaseHandle(piece);
  }
}

}  // namespace

// The members refer to the live state, so a result taken before a call to ChangeImage or ApplySpec
// shows what that call wrote.
ScrolledImageSettings SettingsOf(const ScrolledImage& image) {
  ScreenState& s = TheScreenState();
  std::array<std::int32_t, 8>& w = s.panoramaFogWords;
  if (image.fog) {
    return {w[kFogNumber], w[kFogSpeedX], w[kFogSpeedY], s.fogWord, s.fogFile, World().FogSpecPending};
  }
  return {w[kPanoramaNumber], w[kPanoramaSpeedX], w[kPanoramaSpeedY], s.panoramaWord, s.panoramaFile,
          World().PanoramaSpecPending};
}

void ChangePanorama(Panorama& p) { ChangeImage(p); }
void ChangeFog(Fog& f) { ChangeImage(f); }
void ApplyPanoramaSpec(Panorama& p) { ApplySpec(p); }
void ApplyFogSpec(Fog& f) { ApplySpec(f); }
void ScrollPanorama(Panorama& p) { ScrollImage(p); }
void ScrollFog(Fog& f) { ScrollImage(f); }
void DrawPanorama(Panorama& p) { DrawImage(p); }
void DrawFog(Fog& f) { DrawImage(f); }

}  // namespace engine
