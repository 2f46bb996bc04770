// The live map's side of the effect command: a character's effect and movement settings as
// one record, its chip reload, the map zoom and the map layers' mask setting.
#include "engine/map/CharacterSprite.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/MapAccess.h"
#include "engine/map/MapViewHost.h"
#include "engine/map/MapWorld.h"

namespace engine {

namespace {

// Copies a character's tint, flash, shake, fade and movement settings into one plain record and
// back, and passes a few other character and map requests on to the live objects. The functions
// that take a character first narrow it with this cast and do nothing more when it yields null.
// Reading and writing go through the same fields and the same switch table, so a record that was
// read can be written back and running effects resume where they stood.
Game_Character* CharacterOf(GameCharacterAccess& c) { return dynamic_cast<Game_Character*>(&c); }

// The five route switches as the character keeps them.
struct RouteSwitchField {
  std::uint8_t Game_Character::*field;
};
// The index here is the bit number in the record's routeSwitches, so reordering the entries
// changes what a stored mask means. Stepping animation plus direction fix, entries 0 and 2, give 1
// + 4 = 5.
constexpr RouteSwitchField kRouteSwitches[5] = {
    {&Game_Character::steppingAnimation}, {&Game_Character::walkingAnimation}, {&Game_Character::directionFix},
    {&Game_Character::passThrough},       {&Game_Character::displayOption},
};

}  // namespace

bool LiveMapAccess::ReadCharacterEffects(GameCharacterAccess& access, CharacterEffectSettings& out) {
  Game_Character* c = CharacterOf(access);
  if (c == nullptr) return false;
  // The tint sits in effects[2] to effects[4]; the last of them is the count UpdateCharacter
  // lowers on each update.
  for (int i = 0; i < 3; ++i) out.tint[i] = c->effects[static_cast<std::size_t>(2 + i)];
  for (int i = 0; i < 4; ++i) out.flash[i] = c->cycle[static_cast<std::size_t>(i)];
  out.shake[0] = c->shakeAmplitudeX, out.shake[1] = c->shakeAmplitudeY, out.shake[2] = c->shakeCount;
  out.shake[3] = c->shakeHalfPeriod, out.shake[4] = c->shakeTimer;
  for (int i = 0; i < 4; ++i) out.opacityFade[i] = c->effects2[static_cast<std::size_t>(i)];
  out.fixedPattern = c->overlayEffect;
  out.height = c->height;
  out.animateStanding = c->animateStanding;
  out.direction = c->direction;
  out.routeSwitches = 0;
  for (int i = 0; i < 5; ++i)
    if (c->*kRouteSwitches[i].field != 0) out.routeSwitches |= static_cast<std::uint8_t>(1 << i);
  out.moveSpeed = c->moveSpeed, out.moveFrequency = c->moveFrequency, out.animationSpeed = c->animationSpeed;
  out.stepsPerMove = c->step;
  out.maskFlag = c->effectByte;
  return true;
}

void LiveMapAccess::WriteCharacterEffects(GameCharacterAccess& access, const CharacterEffectSettings& in) {
  Game_Character* c = CharacterOf(access);
  if (c == nullptr) return;
  for (int i = 0; i < 3; ++i) c->effects[static_cast<std::size_t>(2 + i)] = in.tint[i];
  for (int i = 0; i < 4; ++i) c->cycle[static_cast<std::size_t>(i)] = in.flash[i];
  c->shakeAmplitudeX = in.shake[0], c->shakeAmplitudeY = in.shake[1], c->shakeCount = in.shake[2];
  c->shakeHalfPeriod = in.shake[3], c->shakeTimer = in.shake[4];
  for (int i = 0; i < 4; ++i) c->effects2[static_cast<std::size_t>(i)] = in.opacityFade[i];
  c->overlayEffect = in.fixedPattern;
  c->height = in.height;
  c->animateStanding = in.animateStanding;
  // Written directly, so unlike FaceDirection this turns a character whose directionFix is set and
  // leaves idleTicks alone.
  c->direction = in.direction;
  // Each switch becomes exactly 0 or 1 and bits above the fifth are ignored; a mask of 5 sets
  // entries 0 and 2 and clears the other three.
  for (int i = 0; i < 5; ++i) c->*kRouteSwitches[i].field = static_cast<std::uint8_t>((in.routeSwitches >> i) & 1);
  c->moveSpeed = in.moveSpeed, c->moveFrequency = in.moveFrequency, c->animationSpeed = in.animationSpeed;
  c->step = in.stepsPerMove;
  c->effectByte = in.maskFlag;
}

std::int32_t LiveMapAccess::CharacterIdOf(GameCharacterAccess& access) {
  Game_Character* c = CharacterOf(access);
  return c == nullptr ? -2 : c->characterId;
}

void LiveMapAccess::SetCharacterOverlayGraphic(GameCharacterAccess& access, const std::string& name,
                                               std::int32_t slot) {
  if (Game_Character* c = CharacterOf(access)) c->SetCharacterOverlayGraphic(name, slot);
}

void LiveMapAccess::ReloadCharaChip(GameCharacterAccess& access) {
  Game_Character* c = CharacterOf(access);
  // The static_cast checks nothing at run time, so a non-null sprite has to be a CharacterSprite.
  if (c != nullptr && c->sprite != nullptr) LoadCharaChip(*static_cast<CharacterSprite*>(c->sprite));
}

std::vector<std::int32_t> LiveMapAccess::MapEventIds() {
  std::vector<std::int32_t> ids;
  for (const auto& event : TheMap().events) ids.push_back(event.characterId);
  return ids;
}

void LiveMapAccess::StartMapZoom(std::int32_t x, std::int32_t y, std::int32_t percent, std::int32_t frames) {
  TheMap().StartMapZoom(x, y, percent, frames);
}

void LiveMapAccess::SetMapLayersMasked(std::int32_t value) { ViewValues().mapMask = value; }

}  // namespace engine
