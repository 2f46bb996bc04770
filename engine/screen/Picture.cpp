/*
 * Holds the value arithmetic of pictures and moves them to and from the save. WritePictureToSave
 * stores one picture in a fixed field order, and ReadPictureFromSave takes the same order back,
 * leaving out what older save versions did not have. Reading also rebuilds what the save does not
 * hold: it loads the image or measures the text, then replays the logged filters on it. A field
 * added to one of the two functions needs its counterpart in the other, behind a new version
 * check.
 */
#include "engine/screen/Picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/SaveBuffer.h"
#include "engine/screen/PictureHost.h"

namespace engine {

// Returns the picture to its defaults, except for the members moved across here, which keep their
// contents: the strings, the cell graph lists, the queue and the filter log. A caller that wants
// those emptied has to do it itself.
void ResetPicture(Picture& picture) {
  Picture fresh;
  fresh.text = std::move(picture.text);
  fresh.loadedFileName = std::move(picture.loadedFileName);
  fresh.source = std::move(picture.source);
  fresh.cellGraphs = std::move(picture.cellGraphs);
  fresh.previousCellGraphs = std::move(picture.previousCellGraphs);
  fresh.queuedStrings = std::move(picture.queuedStrings);
  fresh.filterLog = std::move(picture.filterLog);
  fresh.unfilteredCellGraphs = std::move(picture.unfilteredCellGraphs);
  picture = std::move(fresh);
}

// Interpolates from start to target by the frames left: left equal to total gives start, 0 or less
// gives target. With target 100, start 0, left 3 and total 10 the result is 100 + (-100 * 3) / 10
// = 70. The product is formed in 64 bits because it can exceed an int, and a total below 1 counts
// as 1 to avoid dividing by zero.
int PictureCurrent(int target, int start, int left, int total) {
  const std::int64_t l = std::max(left, 0);
  const std::int64_t n = std::max(total, 1);
  return static_cast<int>(target + (static_cast<std::int64_t>(start) - target) * l / n);
}

double PictureCurrentZoom(double target, double start, int left, int total) {
  return target + (start - target) * std::max(left, 0) / std::max(total, 1);
}

// Converting a double outside the int range is undefined in C++, so NaN becomes 0 and values
// beyond either end stop at that end. The minimum is written as a subtraction because 2147483648
// does not fit an int literal.
std::int32_t PictureTruncate(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(value);
}

namespace {

std::int32_t Truncated(double value) { return PictureTruncate(value); }

// Writes count int32 values picked from the record in the section's order.
void WriteRun(SaveBuffer& save, std::initializer_list<std::int32_t> values) {
  save.WriteInt32Run(values.begin(), static_cast<std::int32_t>(values.size()));
}

// count int32 values in a row (the picture's runs outside its fixed blocks). Inlined: each
// is a few moves instead of a call and a library copy.
[[gnu::always_inline]] inline bool ReadRun(SaveBuffer& save, std::int32_t* out, std::int32_t count) {
  return SaveCheckedFields{save}.Run(out, count);
}

}  // namespace

// Writes the newest layout without any version checks. For position, zoom and corners only the
// targets are stored, cut to whole numbers; the colour is stored with both its target and its
// start, so a running colour change can continue from framesLeft and framesTotal.
bool WritePictureToSave(SaveBuffer& save, const Picture& p) {
  save.WriteInt32(p.id);
  save.WriteByte(p.erasing ? 1 : 0);
  save.WriteByte(p.erased ? 1 : 0);
  save.WriteInt16(p.anchorTarget);
  save.WriteByte(p.isString ? 1 : 0);
  save.WriteByte(p.sizeMode ? 1 : 0);
  // The text is written from the picture's own string, without a copy.
  std::string_view text = p.isString ? p.text.source : p.source;
  // The length is a signed 16-bit count that includes the closing zero.
  if (text.size() > 32766) {
    if (!save.quiet)
      ThePictureHost().ReportError(ThePictureHost().LookupUiText("[ピクチャ] 32767バイト以上の文字列はセーブ時に切り詰められます"),
                                   std::to_string(p.id), ThePictureHost().ProcessingPointText());
    text = text.substr(0, 32766);
  }
  // The stored text ends at its first zero byte, as it does when read back, so the length is taken
  // only after this cut. The longest text, 32766 bytes, plus its closing zero gives 32767, the
  // largest signed 16-bit value.
  if (const char* zero = static_cast<const char*>(std::memchr(text.data(), 0, text.size())))
    text = text.substr(0, static_cast<std::size_t>(zero - text.data()));
  save.WriteInt16(static_cast<std::int16_t>(text.size() + 1));
  save.WriteBytes(text.data(), static_cast<std::int32_t>(text.size()));
  save.WriteByte(0);
  WriteRun(save, {Truncated(p.xTarget), Truncated(p.yTarget), p.divisionsX, p.divisionsY,
                  p.patternTarget, p.opacityTarget, p.blendTarget, p.framesLeft, p.framesTotal,
                  Truncated(p.zoomXTarget), Truncated(p.zoomYTarget), p.angleTarget,
                  p.colourTarget[0], p.colourTarget[1], p.colourTarget[2], p.colourStart[0],
                  p.colourStart[1], p.colourStart[2]});
  // The save keeps the last two tint values swapped, and the next two runs reorder moveOffset and
  // pointZoom in the same way. The reader must undo exactly these orders: pointZoom[7], for
  // example, is written fifth and comes back from v[4].
  WriteRun(save, {p.tint[0], p.tint[1], p.tint[3], p.tint[2]});
  WriteRun(save, {p.moveOffset[0], p.moveOffset[2], p.moveOffset[1], p.moveOffset[3],
                  p.moveOffset[5], p.moveOffset[4]});
  WriteRun(save, {p.pointZoom[0], p.pointZoom[1], p.pointZoom[2], p.pointZoom[3], p.pointZoom[7],
                  p.pointZoom[6], p.pointZoom[4], p.pointZoom[5]});
  save.WriteByte(p.mapLinked ? 1 : 0);
  save.WriteByte(p.frameTiled ? 1 : 0);
  save.WriteByte(p.fourCorner ? 1 : 0);
  for (double x : p.cornerXTarget) save.WriteInt32(Truncated(x));
  for (double y : p.cornerYTarget) save.WriteInt32(Truncated(y));
  save.WriteInt32Run(p.blink, 4);
  save.WriteInt32Run(p.zoomPulse, 5);
  save.WriteInt32Run(p.patternAnimation, 6);
  WriteRun(save, {p.showOrigin[1], p.showOrigin[2], p.showOrigin[3], p.moveOrigin[1],
                  p.moveOrigin[2], p.moveOrigin[3]});
  WriteRun(save, {p.shapeKind, p.shapeParameter, p.filled});
  save.WriteInt32Run(p.pivot, 6);
  save.WriteInt32Run(p.zoomRate, 6);
  save.WriteInt32Run(p.angleAdd, 4);
  save.WriteInt32(p.nearestFilter);
  save.WriteInt32Run(p.opacityAdd, 4);
  WriteRun(save, {p.moviePosition, p.moviePlaying, p.movieLoop, p.movieVolume, p.movieSpeed});
  // The log is stored as a count, then for each entry its length and its values. The entries must
  // stay in order, because the reader applies them one after another.
  save.WriteInt32(static_cast<std::int32_t>(p.filterLog.size()));
  for (const auto& entry : p.filterLog) {
    save.WriteInt32(static_cast<std::int32_t>(entry.size()));
    save.WriteInt32Run(entry.data(), static_cast<std::int32_t>(entry.size()));
  }
  save.WriteInt32Run(&p.maskSetting, 1);
  WriteRun(save, {p.captureKind, p.cut[0], p.cut[1], p.cut[2], p.cut[3], p.cut[4]});
  save.WriteInt32(p.layerKey);
  save.WriteInt32(p.lineWidth);
  return true;
}

// Fields that the save's version lacks are skipped and left as they are in the picture. A false
// result can leave the picture partly filled. Without loadImage no image is loaded and no text is
// measured, but the whole section is still read.
bool ReadPictureFromSave(SaveBuffer& save, Picture& p, bool loadImage, PictureSaveHost& host) {
  const int version = save.version;
  WakePictureEffects(p);  // the section holds effect states, and a cut-short read leaves some
  std::int16_t length = 0;
  // 12 is the size of the fields read here: 4 for the id, 2 each for the anchor and the length,
  // and 1 for each of the four flags.
  if (!ReadSaveFields(save, 12, [&](auto& f) {
        std::int32_t id = 0;
        std::int16_t anchor = 0;
        if (!f.I32(id)) return false;
        p.id = id;
        if (!f.Bool(p.erasing) || !f.Bool(p.erased)) return false;
        if (!f.I16(anchor)) return false;
        p.anchorTarget = anchor;
        return f.Bool(p.isString) && f.Bool(p.sizeMode) && f.I16(length);
      })) {
    return false;
  }
  if (length <= 0) return false;  // no writer stores such a length: the section is not readable
  // The text ends at its first zero byte.
  std::string text;
  if (!save.TakeText(length, text)) return false;
  DataServices& data = GetDataServices();
  if (!save.textIsUtf8) text = data.codedTextToUtf8(text, GameLocaleName());
  if (p.isString) {
    // The old escape codes are converted after the text has become UTF-8. Both the string's own
    // source and its layout's source then receive the result.
    if (version < 125) text = data.convertOldEscapeCodes(text);
    p.text.source = text;
    p.text.Layout().source = std::move(text);
  } else {
    p.source = std::move(text);
  }
  // These four are read ahead of the rest because loading the image below needs the divisions. The
  // fields read after the load replace whatever it set for them.
  std::int32_t head[4];
  if (!ReadRun(save, head, 4)) return false;
  p.xTarget = head[0];
  p.yTarget = head[1];
  p.divisionsX = head[2];
  p.divisionsY = head[3];

  if (loadImage) {
    if (!p.isString && !p.source.empty()) {
      bool cleared = false;
      // In this mode the image is loaded in 3 by 3 pieces, and the stored divisions are put back
      // afterwards. A source starting with '<' names no image to load, so only the pending flag is
      // cleared.
      if (p.sizeMode) {
        const int keptX = p.divisionsX, keptY = p.divisionsY;
        if (p.source[0] != '<') host.LoadImage(p, 3, 3, p.source);
        else cleared = true;
        p.divisionsX = keptX;
        p.divisionsY = keptY;
      } else if (host.LoadImage(p, p.divisionsX, p.divisionsY, p.source) && p.graph != 0) {
        p.cellWidthStart = p.imageWidth / std::max(p.divisionsX, 1);
        p.cellHeightStart = p.imageHeight / std::max(p.divisionsY, 1);
        cleared = true;
      }
      if (cleared) p.imagePending = false;
    } else if (p.isString) {
      p.imagePending = false;
      p.text.speed = host.TextSpeed();
      p.text.Layout().speed = p.text.speed;
      // The save holds no typing state: a string picture comes back typed out, as it stood
      // when the game was saved, and does not type its text again (instant also for a layout
      // first prepared at its first drawing).
      p.text.Layout().instant = true;
      host.MeasureText(p);
      FinishMessageTyping(p.text.Layout());
      // Start and target get the same measured size, so the string picture does not change size
      // after loading.
      p.cellWidthTarget = p.cellWidthStart = p.text.width;
      p.cellHeightTarget = p.cellHeightStart = p.text.height;
    }
  }

  std::int32_t v[20];
  // Size of the block the reader below takes, which must match its version checks one for one.
  // Version 115 gives 4 * (14 + 18 + 8 + 10) = 200 bytes of integers plus 3 flag bytes, 203 in
  // all.
  const std::int32_t fixedBytes =
      4 * (14 + (version >= 105 ? 18 : 0) + (version >= 114 ? 8 : 0) +
           (version >= 115 ? 4 + 6 : 0) + (version >= 116 ? 5 : 0) + (version >= 117 ? 6 : 0) +
           (version >= 118 ? 3 : 0) + (version >= 129 ? 21 : 0) + (version >= 135 ? 5 : 0) +
           (version >= 137 ? 1 : 0)) +
      (version >= 107 ? 1 : 0) + (version >= 114 ? 2 : 0);
  std::int32_t count = 0;
  if (!ReadSaveFields(save, fixedBytes, [&](auto& f) {
        if (!f.Run(v, 14)) return false;
        p.patternTarget = v[0];
        p.opacityTarget = v[1];
        p.blendTarget = v[2];
        p.framesLeft = v[3];
        p.framesTotal = v[4];
        p.zoomXTarget = v[5];
        p.zoomYTarget = v[6];
        p.angleTarget = v[7];
        for (int i = 0; i < 3; ++i) {
          p.colourTarget[i] = v[8 + i];
          p.colourStart[i] = v[11 + i];
        }
        if (version >= 105) {
          if (!f.Run(v, 4)) return false;
          p.tint[0] = v[0], p.tint[1] = v[1], p.tint[3] = v[2], p.tint[2] = v[3];
          if (!f.Run(v, 6)) return false;
          p.moveOffset[0] = v[0], p.moveOffset[2] = v[1], p.moveOffset[1] = v[2];
          p.moveOffset[3] = v[3], p.moveOffset[5] = v[4], p.moveOffset[4] = v[5];
          if (!f.Run(v, 8)) return false;
          for (int i = 0; i < 4; ++i) p.pointZoom[i] = v[i];
          p.pointZoom[7] = v[4], p.pointZoom[6] = v[5], p.pointZoom[4] = v[6],
          p.pointZoom[5] = v[7];
        }
        if (version >= 107 && !f.Bool(p.mapLinked)) return false;
        if (version >= 114) {
          if (!f.Bool(p.frameTiled) || !f.Bool(p.fourCorner)) return false;
          if (!f.Run(v, 8)) return false;
          for (int i = 0; i < 4; ++i) {
            p.cornerXTarget[i] = v[i];
            p.cornerYTarget[i] = v[4 + i];
          }
        }
        if (version >= 115 && !f.Run(p.blink, 4)) return false;
        if (version >= 116 && !f.Run(p.zoomPulse, 5)) return false;
        if (version >= 117 && !f.Run(p.patternAnimation, 6)) return false;
        // The origins date from version 115 but follow the fields of 116 and 117 in the save, so
        // this check cannot be merged with the blink check above. Index 0 of both origins is not
        // stored.
        if (version >= 115) {
          if (!f.Run(v, 6)) return false;
          for (int i = 0; i < 3; ++i) {
            p.showOrigin[1 + i] = v[i];
            p.moveOrigin[1 + i] = v[3 + i];
          }
        }
        if (version >= 118) {
          if (!f.Run(v, 3)) return false;
          p.shapeKind = v[0], p.shapeParameter = v[1], p.filled = v[2];
        }
        if (version >= 129) {
          if (!f.Run(p.pivot, 6) || !f.Run(p.zoomRate, 6) || !f.Run(p.angleAdd, 4) ||
              !f.Run(&p.nearestFilter, 1) || !f.Run(p.opacityAdd, 4))
            return false;
        }
        if (version >= 135) {
          if (!f.Run(v, 5)) return false;
          p.moviePosition = v[0], p.moviePlaying = v[1], p.movieLoop = v[2];
          p.movieVolume = v[3], p.movieSpeed = v[4];
          p.movieSettingsPending = 1;
        }
        // Before version 137 there is no filter log, and count stays 0.
        return version < 137 || f.I32(count);
      })) {
    return false;
  }
  if (version >= 137) {
    if (count < 0) {
      save.overflow = 1;
      return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t m = 0;
      if (!save.ReadInt32(m)) return false;
      // Each value takes 4 bytes: a count beyond what remains is refused before allocating.
      if (m < 0 || !save.Bounds(static_cast<std::int64_t>(m) * 4)) {
        save.overflow = 1;
        return false;
      }
      std::vector<std::int32_t> entry(static_cast<std::size_t>(m));
      if (!ReadRun(save, entry.data(), m)) return false;
      // Filters are applied again only where an image handle exists, but the entry is logged
      // either way, so the next save still contains it.
      if (p.graph != 0 && p.graph != -1) host.ApplyFilter(p, entry);
      p.filterLog.push_back(std::move(entry));
    }
    if (!ReadRun(save, v, 7)) return false;
    p.maskSetting = v[0];
    p.captureKind = v[1];
    for (int i = 0; i < 5; ++i) p.cut[i] = v[2 + i];
    // With cut[0] set, the cell is no larger than cut[2] by cut[4]: a cell 64 wide with cut[2] at
    // 40 becomes 40. This relies on the cell size being known from the steps above.
    if (p.cut[0] != 0) {
      p.cellWidthTarget = p.cellWidthStart = std::min(p.cut[2], p.cellWidthTarget);
      p.cellHeightTarget = p.cellHeightStart = std::min(p.cut[4], p.cellHeightTarget);
    }
    p.anchorStart = p.anchorTarget;
  }
  if (version >= 143 && !save.ReadInt32(p.layerKey)) return false;
  if (version >= 145 && !save.ReadInt32(p.lineWidth)) return false;
  if (p.layerKey != 0) host.LayerKeyRead();
  // A picture with neither a file nor a string, or with a captureKind of 1 or more, is erased.
  // This comes last, so the section has been read to its end and the save stands at whatever
  // follows it.
  if ((!p.isString && p.source.empty()) || p.captureKind >= 1) host.ErasePictureNow(p);
  return true;
}

}  // namespace engine
