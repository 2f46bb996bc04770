// A character's record in the save body. The reader checks every field against the bytes
// left, and every stored count against them before anything is resized.
#include <algorithm>
#include <cstring>

#include "engine/data/DataServices.h"
#include "engine/data/SaveBuffer.h"
#include "engine/data/events/MoveRouteSave.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/MapRules.h"
#include "engine/text/Language.h"

namespace engine {

namespace {

// The stored length counts the closing zero, so "abc" is written as 4, three letters and a zero,
// six bytes in all. An empty text still takes three bytes, which is the smallest size the reader
// counts on for each overlay name.
void WriteShortString(SaveBuffer& save, const std::string& text) {
  // The length counts the zero and is 16 bits: a longer text is cut to what it can count.
  const std::size_t length = std::min<std::size_t>(text.size(), 65534);
  const std::uint16_t stored = static_cast<std::uint16_t>(length + 1);
  save.WriteBytes(&stored, 2);
  save.WriteBytes(text.data(), static_cast<std::int32_t>(length));
  save.WriteByte(0);
}

// The limit is compared with the stored length, zero included, before any text is taken. A text in
// the old coding is converted only afterwards, so the UTF-8 result may be longer than the limit.
bool ReadShortString(SaveBuffer& save, std::string& out, std::size_t limit) {
  std::uint16_t length = 0;
  if (!save.ReadBytes(&length, 2)) return false;
  if (length > limit) {
    save.overflow = 1;
    return false;
  }
  if (!save.TakeText(length, out)) return false;
  if (!save.textIsUtf8) out = GetDataServices().codedTextToUtf8(out, GameLanguageLocaleName());
  return true;
}

}  // namespace

// The order and width of these writes are the format, and ReadCharacterFromSave must match them
// field by field. No version is tested here: the newest layout is written, so the body reads back
// in full only when save.version is 140 or more.
void Game_Character::WriteCharacterToSave(SaveBuffer& save) const {
  save.WriteInt32(characterId);
  save.WriteInt32(x);
  save.WriteInt32(y);
  save.WriteInt32(height);
  save.WriteByte(erased);
  save.WriteInt32(tileGraphic);
  WriteShortString(save, graphicFile);
  save.WriteInt16(opacity);
  save.WriteInt16(blendMode);
  save.WriteInt16(direction);
  save.WriteInt16(pattern);
  save.WriteByte(routeDriven);
  save.WriteByte(passThrough);
  WriteMoveRouteToSave(save, runningRoute);
  WriteMoveRouteToSave(save, savedRoute);
  save.WriteInt16(moveType);
  save.WriteInt16(moveSpeed);
  save.WriteInt16(moveFrequency);
  save.WriteInt16(animationSpeed);
  save.WriteInt16(runningStep);
  save.WriteInt16(savedStep);
  save.WriteByte(directionFix);
  save.WriteByte(displayOption);
  save.WriteByte(idleCountKeep);
  save.WriteInt32(static_cast<std::int32_t>(valueList.size()));
  for (std::int32_t v : valueList) save.WriteInt32(v);
  save.WriteByte(walkingAnimation);
  save.WriteByte(steppingAnimation);
  for (std::int32_t v : cycle) save.WriteInt32(v);
  save.WriteInt32(step);
  // Elements 0, 3 and 2 are stored in this order and the reader takes them in the same one.
  // Element 1 is not stored.
  save.WriteInt32(effects2[0]);
  save.WriteInt32(effects2[3]);
  save.WriteInt32(effects2[2]);
  const std::uint16_t overlays = static_cast<std::uint16_t>(overlayNames.size());
  save.WriteBytes(&overlays, 2);
  // The cut leaves one byte for the zero, so the stored length never exceeds kOverlayNameLimit,
  // the limit the reader applies to these names.
  for (const std::string& name : overlayNames) WriteShortString(save, name.substr(0, kOverlayNameLimit - 1));
  save.WriteInt32(overlayEffect);
  save.WriteByte(effectByte);
  save.WriteInt32(pixelOffsetX);
  save.WriteInt32(pixelOffsetY);
  save.WriteInt32(animateStanding);
  save.WriteInt16(standingPattern);
  save.WriteInt16(pageDirection);
}

namespace {

// The low 32 bits, as the 32-bit arithmetic of the saved game's positions gives them.
std::int32_t WrappedInt32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

// Reading stops with false at the first field that does not fit, and the fields read until then
// keep their new values, so a character is usable only after true. Fields that an older version
// lacks keep the values they had before the call.
bool Game_Character::ReadCharacterFromSave(SaveBuffer& save) {
  const std::int32_t tile = Rules().tileSize;
  const std::int32_t version = save.version;
  // The size must equal the sum of the fields in the lambda: five 32-bit values and one byte make
  // 21. A field added to one has to be added to the other, here and in the blocks below.
  if (!ReadSaveFields(save, 21, [&](auto& f) {
        if (!f.I32(characterId) || !f.I32(x) || !f.I32(y) || !f.I32(height) || !f.U8(erased))
          return false;
        // A damaged save may hold any cell: the product wraps as the 32-bit original's does
        // instead of overflowing.
        fineX = WrappedInt32(static_cast<std::int64_t>(x) * tile * 2);
        fineY = WrappedInt32(static_cast<std::int64_t>(y) * tile * 2);
        return f.I32(tileGraphic);
      })) {
    return false;
  }
  std::string name;
  // 65535 is the most a 16-bit length can hold, so this name is bounded only by the bytes left.
  if (!ReadShortString(save, name, 65535)) return false;
  SetCharacterGraphic(name);
  if (!ReadSaveFields(save, 10, [&](auto& f) {
        return f.I16(opacity) && f.I16(blendMode) && f.I16(direction) && f.I16(pattern) &&
               f.U8(routeDriven) && f.U8(passThrough);
      })) {
    return false;
  }
  if (!ReadMoveRouteFromSave(save, runningRoute) || !ReadMoveRouteFromSave(save, savedRoute)) return false;
  std::int32_t n = 0;
  if (!ReadSaveFields(save, 19, [&](auto& f) {
        return f.I16(moveType) && f.I16(moveSpeed) && f.I16(moveFrequency) &&
               f.I16(animationSpeed) && f.I16(runningStep) && f.I16(savedStep) &&
               f.U8(directionFix) && f.U8(displayOption) && f.U8(idleCountKeep) && f.I32(n);
      })) {
    return false;
  }
  // The count is checked against the bytes left before the list is resized.
  if (n < 0 || !save.Fits(static_cast<std::int64_t>(n) * 4)) {
    save.overflow = 1;
    return false;
  }
  valueList.resize(static_cast<std::size_t>(n));
  {
    // Their bytes are there (checked above).
    SaveKnownFields f{save};
    for (std::int32_t& v : valueList) f.I32(v);
  }
  std::uint16_t m = 0;
  // Each version adds its fields to the block: version 120 reads 2 + 16 + 4 = 22 bytes, and one
  // below 112 reads none.
  const std::int32_t middle = (version >= 112 ? 2 : 0) + (version >= 115 ? 16 : 0) +
                              (version >= 120 ? 4 : 0) + (version >= 133 ? 12 : 0) +
                              (version >= 138 ? 2 : 0);
  if (!ReadSaveFields(save, middle, [&](auto& f) {
        if (version >= 112 && (!f.U8(walkingAnimation) || !f.U8(steppingAnimation))) return false;
        if (version >= 115) {
          for (std::int32_t& v : cycle) {
            if (!f.I32(v)) return false;
          }
        }
        if (version >= 120 && !f.I32(step)) return false;
        if (version >= 133 && (!f.I32(effects2[0]) || !f.I32(effects2[3]) || !f.I32(effects2[2])))
          return false;
        return version < 138 || f.U16(m);
      })) {
    return false;
  }
  if (version >= 138) {
    // Every name takes at least its two length bytes and its zero.
    if (!save.Bounds(static_cast<std::int64_t>(m) * 3)) return false;
    // The list gets its full size first, then the setter fills it by numbers that start at 1.
    overlayNames.resize(m);
    for (std::uint16_t i = 0; i < m; ++i) {
      std::string overlay;
      if (!ReadShortString(save, overlay, kOverlayNameLimit)) return false;
      SetCharacterOverlayGraphic(overlay, i + 1);
    }
  }
  const std::int32_t tail =
      (version >= 138 ? 13 : 0) + (version >= 139 ? 4 : 0) + (version >= 140 ? 4 : 0);
  return ReadSaveFields(save, tail, [&](auto& f) {
    if (version >= 138) {
      if (!f.I32(overlayEffect) || !f.U8(effectByte) || !f.I32(pixelOffsetX) ||
          !f.I32(pixelOffsetY))
        return false;
      // The offset is added to the fine position computed from the cell at the start, four units
      // for each pixel: 192 with an offset of 8 becomes 224.
      fineX = WrappedInt32(static_cast<std::int64_t>(fineX) + 4LL * pixelOffsetX);
      fineY = WrappedInt32(static_cast<std::int64_t>(fineY) + 4LL * pixelOffsetY);
    }
    if (version >= 139 && !f.I32(animateStanding)) return false;
    return version < 140 || (f.I16(standingPattern) && f.I16(pageDirection));
  });
}

}  // namespace engine
