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

void WriteShortString(SaveBuffer& save, const std::string& text) {
  // The length counts the zero and is 16 bits: a longer text is cut to what it can count.
  const std::size_t length = std::min<std::size_t>(text.size(), 65534);
  const std::uint16_t stored = static_cast<std::uint16_t>(length + 1);
  save.WriteBytes(&stored, 2);
  save.WriteBytes(text.data(), static_cast<std::int32_t>(length));
  save.WriteByte(0);
}

bool ReadShortString(SaveBuffer& save, std::string& out, std::size_t limit) {
  std::uint16_t length = 0;
  if (!save.ReadBytes(&length, 2)) return false;
  if (length > limit) {
    save.overflow = 1;
    return false;
  }
  if (!save.Fits(length)) return false;
  const char* text = reinterpret_cast<const char*>(save.buffer.data() + save.position);
  const void* zero = std::memchr(text, 0, length);
  out.assign(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length);
  save.position += length;
  if (!save.textIsUtf8) out = GetDataServices().codedTextToUtf8(out, GameLanguageLocaleName());
  return true;
}

bool ReadU8(SaveBuffer& save, std::uint8_t& v) { return save.ReadByte(v); }

}  // namespace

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
  save.WriteInt32(effects2[0]);
  save.WriteInt32(effects2[3]);
  save.WriteInt32(effects2[2]);
  const std::uint16_t overlays = static_cast<std::uint16_t>(overlayNames.size());
  save.WriteBytes(&overlays, 2);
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

bool Game_Character::ReadCharacterFromSave(SaveBuffer& save) {
  const std::int32_t tile = Rules().tileSize;
  const std::int32_t version = save.version;
  if (!save.ReadInt32(characterId) || !save.ReadInt32(x) || !save.ReadInt32(y) ||
      !save.ReadInt32(height) || !ReadU8(save, erased)) {
    return false;
  }
  // A damaged save may hold any cell: the product wraps as the 32-bit original's does instead
  // of overflowing.
  fineX = WrappedInt32(static_cast<std::int64_t>(x) * tile * 2);
  fineY = WrappedInt32(static_cast<std::int64_t>(y) * tile * 2);
  if (!save.ReadInt32(tileGraphic)) return false;
  std::string name;
  if (!ReadShortString(save, name, 65535)) return false;
  SetCharacterGraphic(name);
  if (!save.ReadInt16(opacity) || !save.ReadInt16(blendMode) || !save.ReadInt16(direction) ||
      !save.ReadInt16(pattern) || !ReadU8(save, routeDriven) || !ReadU8(save, passThrough)) {
    return false;
  }
  if (!ReadMoveRouteFromSave(save, runningRoute) || !ReadMoveRouteFromSave(save, savedRoute)) return false;
  if (!save.ReadInt16(moveType) || !save.ReadInt16(moveSpeed) || !save.ReadInt16(moveFrequency) ||
      !save.ReadInt16(animationSpeed) || !save.ReadInt16(runningStep) || !save.ReadInt16(savedStep) ||
      !ReadU8(save, directionFix) || !ReadU8(save, displayOption) || !ReadU8(save, idleCountKeep)) {
    return false;
  }
  std::int32_t n = 0;
  if (!save.ReadInt32(n)) return false;
  // The count is checked against the bytes left before the list is resized.
  if (n < 0 || !save.Fits(static_cast<std::int64_t>(n) * 4)) {
    save.overflow = 1;
    return false;
  }
  valueList.resize(static_cast<std::size_t>(n));
  for (std::int32_t& v : valueList) save.ReadInt32(v);
  if (version >= 112 && (!ReadU8(save, walkingAnimation) || !ReadU8(save, steppingAnimation))) return false;
  if (version >= 115) {
    for (std::int32_t& v : cycle) {
      if (!save.ReadInt32(v)) return false;
    }
  }
  if (version >= 120 && !save.ReadInt32(step)) return false;
  if (version >= 133 &&
      (!save.ReadInt32(effects2[0]) || !save.ReadInt32(effects2[3]) || !save.ReadInt32(effects2[2]))) {
    return false;
  }
  if (version >= 138) {
    std::uint16_t m = 0;
    if (!save.ReadBytes(&m, 2)) return false;
    // Every name takes at least its two length bytes and its zero.
    if (!save.Fits(static_cast<std::int64_t>(m) * 3)) return false;
    overlayNames.resize(m);
    for (std::uint16_t i = 0; i < m; ++i) {
      std::string overlay;
      if (!ReadShortString(save, overlay, kOverlayNameLimit)) return false;
      SetCharacterOverlayGraphic(overlay, i + 1);
    }
    if (!save.ReadInt32(overlayEffect) || !ReadU8(save, effectByte) || !save.ReadInt32(pixelOffsetX) ||
        !save.ReadInt32(pixelOffsetY)) {
      return false;
    }
    fineX = WrappedInt32(static_cast<std::int64_t>(fineX) + 4LL * pixelOffsetX);
    fineY = WrappedInt32(static_cast<std::int64_t>(fineY) + 4LL * pixelOffsetY);
  }
  if (version >= 139 && !save.ReadInt32(animateStanding)) return false;
  if (version >= 140 && (!save.ReadInt16(standingPattern) || !save.ReadInt16(pageDirection))) return false;
  return true;
}

}  // namespace engine
