/*
 * Runs one effect command by unpacking a target and an effect kind from argument 1 and sending the
 * work to pictures, a character, the map zoom or the mask. The handlers read their arguments
 * through a shared EffectOperands, either resolved to a value or as stored. Most character effects
 * change a copy of the character's settings and write it back once at the end, so an unknown kind
 * leaves the character untouched. Mask effects reuse the picture range operation for picture flags
 * and go through the character settings for character flags.
 */
#include "engine/event/commands/EffectCommand.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/EngineServices.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/event/EventContext.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/screen/MaskLog.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureWatch.h"

namespace {

// These codes share the kind parameter of ApplyPictureRangeOperation with the picture effects. A
// command's own kind is eight bits, at most 255, so it cannot collide with them.
constexpr int kMaskOn = 1001;
constexpr int kMaskOff = 1002;

// The operands of one command; what the command does not hold reads as 0, and a value
// operand is read once.
struct EffectOperands {
  EventContext& context;
  const EventCommand& command;
  int Value(std::size_t n) const {
    return n < command.args.size() ? GetArgumentValue(context, command.args[n]) : 0;
  }
  // Gives the number as written, without resolving it through GetArgumentValue; used for packed
  // fields, on/off choices and the character reference.
  int Stored(std::size_t n) const { return datacmd::Arg(command, n); }
  // String argument 0 with its values expanded (valuesOnly as the target asks).
  std::string Name(bool valuesOnly) const {
    return ExpandTextValues(context.mapEventId, context.commonEventIndex, context.mapId, valuesOnly, false, nullptr,
                            nullptr, false, datacmd::StringArg(command, 0));
  }
};

// (red + 100) x 65536 + (green + 100) x 256 + (blue + 100), each clamped to -100..100.
int CharacterColour(int r, int g, int b) {
  // Clamping first keeps each part within 0..200, so no part carries into its neighbour. Neutral
  // 0, 0, 0 gives 6553600 + 25600 + 100 = 6579300.
  const auto c = [](int v) { return std::clamp(v, -100, 100) + 100; };
  return c(r) * 65536 + c(g) * 256 + c(b);
}

// current = target - (target - start) x left / max(length, 1)
int FadeCurrent(const std::int32_t (&fade)[4]) {
  // Widened to 64 bits because the product can exceed 32. With target 100, start 200 and 5 of 10
  // frames left, the result is 100 + 100 x 5 / 10 = 150; with none left it is the target.
  const std::int64_t target = fade[0], start = fade[1];
  return static_cast<int>(target - (target - start) * fade[2] / std::max(fade[3], 1));
}

void SetSwitch(CharacterEffectSettings& s, int bit, int stored) {
  // Any stored value above 0 sets the bit, and 0 or less clears it; the other bits keep their
  // state.
  if (std::clamp(stored, 0, 1) != 0) s.routeSwitches = static_cast<std::uint8_t>(s.routeSwitches | (1 << bit));
  else s.routeSwitches = static_cast<std::uint8_t>(s.routeSwitches & ~(1 << bit));
}

void RunCharacterGraphic(const EffectOperands& ops, MapCharacterAccess& map, GameCharacterAccess& character,
                         int kind) {
  // Only a character with an ID of 0 or more gets its event page set up, and this comes before the
  // new graphic is applied.
  if (map.CharacterIdOf(character) >= 0) map.SetupEventPage(character);
  const std::string name = ops.Name(false);
  if (kind == 50) map.SetCharacterGraphic(character, name);
  else map.SetCharacterOverlayGraphic(character, name, ops.Value(5));
  map.ReloadCharaChip(character);
}

void RunCharacterEffect(const EffectOperands& ops, int kind, int frames) {
  MapCharacterAccess* map = GetMapCharacterAccess();
  GameCharacterAccess* character = FindCharacterByRef(ops.context, ops.Stored(3));
  if (map == nullptr || character == nullptr) return;
  // The graphic kinds and the position shift act on the character directly and return before the
  // settings are read.
  if (kind == 50 || kind == 51) {
    RunCharacterGraphic(ops, *map, *character, kind);
    return;
  }
  if (kind == 7) {
    // C++ does not fix the order in which call arguments are evaluated, so the operands go into
    // locals first to be read in their own order.
    const int dx = ops.Value(5), dy = ops.Value(6);
    map->ShiftCharacterPosition(*character, dx, dy);
    return;
  }
  CharacterEffectSettings s;
  if (!map->ReadCharacterEffects(*character, s)) return;
  switch (kind) {
    case 0:
    case 2:
    case 3: {
      const int r = ops.Value(5), g = ops.Value(6), b = ops.Value(7);
      const int colour = CharacterColour(r, g, b);
      // A tint starts with its remaining and total slots both at frames. A flash stores kind - 2
      // in its last slot: 0 for kind 2, 1 for kind 3.
      if (kind == 0) s.tint[0] = colour, s.tint[1] = s.tint[2] = frames;
      else s.flash[0] = colour, s.flash[1] = frames, s.flash[2] = 0, s.flash[3] = kind - 2;
      break;
    }
    case 1: {
      const int x = ops.Value(5), y = ops.Value(6), count = ops.Value(7);
      s.shake[0] = x, s.shake[1] = y, s.shake[2] = count, s.shake[3] = std::max(frames, 1);
      // A length of 0 or less becomes 1, and the next slot holds double the length: 30 frames give
      // 60.
      s.shake[4] = s.shake[3] > INT32_MAX / 2 ? INT32_MAX : 2 * s.shake[3];  // held at the int32 range
      break;
    }
    case 4: {
      const int target = ops.Value(5);
      // Must run before the next line overwrites the target and counters it reads. A fade begun in
      // the middle of another thus starts from the opacity reached so far.
      s.opacityFade[1] = FadeCurrent(s.opacityFade);
      s.opacityFade[0] = target, s.opacityFade[2] = s.opacityFade[3] = frames;
      break;
    }
    case 5: s.fixedPattern = ops.Value(5); break;
    case 6: s.height = ops.Value(5); break;
    case 8: s.animateStanding = std::clamp(ops.Stored(5), 0, 1); break;
    case 9: {
      const int d = ops.Value(5);
      // Values outside 1..9, and 5, leave the direction as it was.
      if (d >= 1 && d <= 9 && d != 5) s.direction = static_cast<std::int16_t>(d);
      break;
    }
    case 10:
    case 11:
    case 12:
    case 13:
    // Kinds 10 to 14 switch bits 0 to 4, so kind 12 changes bit 2.
    case 14: SetSwitch(s, kind - 10, ops.Stored(5)); break;
    // Clamped before the narrowing cast, so a large value becomes 6 instead of wrapping.
    case 15: s.moveSpeed = static_cast<std::int16_t>(std::clamp(ops.Value(5), 0, 6)); break;
    case 16: s.moveFrequency = static_cast<std::int16_t>(std::clamp(ops.Value(5), 0, 6)); break;
    case 17: s.animationSpeed = static_cast<std::int16_t>(std::clamp(ops.Value(5), 0, 6)); break;
    case 18: s.stepsPerMove = ops.Stored(5) >= 1 ? 2 : 1; break;  // argument + 1 within 1..2
    // Returns past the write below, so an unknown kind stores nothing.
    default: return;
  }
  map->WriteCharacterEffects(*character, s);
}

// The characters whose references lie in [first, last]: followers, the player, the running
// map event (-1) and the map events by ID.
void SetCharacterMaskFlags(const EffectOperands& ops, int first, int last, bool on) {
  MapCharacterAccess* map = GetMapCharacterAccess();
  if (map == nullptr) return;
  // Reads, changes and writes back one character; a reference that finds nobody is skipped.
  const auto mark = [&](GameCharacterAccess* c) {
    CharacterEffectSettings s;
    if (c == nullptr || !map->ReadCharacterEffects(*c, s)) return;
    s.maskFlag = on ? 1 : 0;
    map->WriteCharacterEffects(*c, s);
  };
  // Reference -3 is party member 1 and -7 is member 5; -2, handled next, is member 0.
  for (int ref = -7; ref <= -3; ++ref)
    if (ref >= first && ref <= last) mark(map->PartyMember(-2 - ref));
  if (-2 >= first && -2 <= last) mark(map->PartyMember(0));
  // A context without a map event has a negative mapEventId, and -1 then marks nobody.
  if (-1 >= first && -1 <= last && ops.context.mapEventId >= 0) mark(map->FindMapEvent(ops.context.mapEventId));
  if (last < 0) return;
  for (std::int32_t id : map->MapEventIds())
    if (id >= first && id <= last) mark(map->FindMapEvent(id));
}

void RunMaskEffect(const EffectOperands& ops, int kind, int frames) {
  // Sorts the two ends, so a range given as 9 to 3 works like 3 to 9.
  const auto range = [&](int& first, int& last) {
    const int a = ops.Value(3), b = ops.Value(4);
    first = std::min(a, b), last = std::max(a, b);
  };
  int first = 0, last = 0;
  switch (kind) {
    case 0:
      // Takes the mask flag off the pictures across this range, then clears the mask screen
      // itself.
      engine::ApplyPictureRangeOperation(-2147483647, 2147483646, kMaskOff, 0, 0, 0, 0);
      engine::ClearMaskScreen();
      break;
    case 1:
    case 2: {
      range(first, last);
      const int p1 = ops.Value(5), p2 = ops.Value(6), p3 = ops.Value(7);
      engine::ApplyPictureRangeOperation(first, last, kind == 1 ? kMaskOn : kMaskOff, p1, p2, p3, frames);
      break;
    }
    case 3:
    case 4: engine::LogPaintMaskScreen(kind - 3); break;
    case 5:
    case 6: {
      const int x = ops.Value(5), y = ops.Value(6);
      // The kind is passed as 0 or 1, and the name is expanded with valuesOnly set, unlike the
      // character graphic names.
      engine::DrawMaskImage(x, y, kind - 5, ops.Stored(7), ops.Name(true));
      break;
    }
    case 7:
    case 8:
      range(first, last);
      SetCharacterMaskFlags(ops, first, last, kind == 7);
      break;
    case 9:
    case 10:
      if (MapCharacterAccess* map = GetMapCharacterAccess()) map->SetMapLayersMasked(kind == 9 ? 1 : 0);
      break;
    default: break;
  }
}

void WriteEffectWatchLines(const EventContext& context, int first, int last) {
  if (!engine::PictureWatchActive()) return;
  engine::AppendCommandWatchLines(first, last, engine::Services().Window().LookupUiText("Effect"), context.mapEventId,
                                  context.commonEventIndex, context.line);
}

}  // namespace

bool RunEffectCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const EffectOperands ops{context, command};
  const std::int32_t packed = ops.Stored(1);
  const int target = packed & 0xF;
  // The low four bits are the target and the next eight the kind: 0x51 means target 1, kind 5, a
  // character's fixed pattern.
  const int kind = (packed >> 4) & 0xFF;
  const int frames = ops.Value(2);
  if (target == 1) {
    RunCharacterEffect(ops, kind, frames);
  } else if (target == 2) {
    // The map target knows only kind 0; other kinds end the command without effect.
    if (kind != 0) return true;
    const int x = ops.Value(5), y = ops.Value(6), percent = ops.Value(7);
    // The zoom percentage is held at 1 or more, so 0 or a negative value never reaches the map.
    if (MapCharacterAccess* map = GetMapCharacterAccess()) map->StartMapZoom(x, y, std::max(percent, 1), frames);
  } else if (target == 0) {
    const int a = ops.Value(3), b = ops.Value(4);
    const int first = std::min(a, b), last = std::max(a, b);
    const int p1 = ops.Value(5), p2 = ops.Value(6), p3 = ops.Value(7);
    engine::ApplyPictureRangeOperation(first, last, kind, p1, p2, p3, frames);
    // Logged after the operation, with the same sorted range; nothing is written while no picture
    // watch is active.
    WriteEffectWatchLines(context, first, last);
  } else if (target == 3) {
    RunMaskEffect(ops, kind, frames);
  }
  return true;
}
