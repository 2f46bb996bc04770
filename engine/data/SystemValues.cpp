// System values (IDs 9000000 + kind) and system strings (9900000 + kind).
#include <algorithm>
#include <array>
#include <ctime>

#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"

namespace {

// Where a kind lives and how it is read and written.
enum class Store : std::uint8_t { kNone, kState, kEngine, kSpecial };
enum class Width : std::uint8_t { k32, k16, k8 };

// A default-built rule has no store and is not writable, so a kind that MakeRules does not list
// reads as -1 and ignores writes.
struct KindRule {
  Store store = Store::kNone;
  bool writable = false;
  Width width = Width::k32;
};

// The index is the kind itself, so the size is the highest listed kind plus one: 148 + 1 = 149. A
// higher kind needs this size and that of kRules raised together.
constexpr std::array<KindRule, 149> MakeRules() {
  std::array<KindRule, 149> rules{};
  auto state = [&rules](int kind, bool writable, Width width = Width::k32) {
    rules[static_cast<std::size_t>(kind)] = {Store::kState, writable, width};
  };
  auto engine = [&rules](int kind, bool writable) {
    rules[static_cast<std::size_t>(kind)] = {Store::kEngine, writable, Width::k32};
  };
  auto special = [&rules](int kind, bool writable) {
    rules[static_cast<std::size_t>(kind)] = {Store::kSpecial, writable, Width::k32};
  };
  for (int kind : {0,  1,  2,  3,  4,  7,   8,   9,   10,  11,  14,  15,  16,  17,  18,  19, 25, 26,
                   27, 28, 29, 33, 37, 42,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68, 73, 74,
                   87, 88, 89, 90, 91, 100, 101, 102, 122, 123, 125, 127, 129, 130, 131, 132}) {
    state(kind, true);
  }
  // These keep the low 16 bits with their sign, on reading as well as on writing: 40000 is stored
  // as -25536.
  for (int kind : {5, 6, 36, 40, 41}) state(kind, true, Width::k16);
  for (int kind : {134, 135}) state(kind, true, Width::k8);
  for (int kind : {24, 31, 32, 39, 49, 50, 121}) state(kind, false);
  for (int kind :
       {12, 13, 20, 30, 35, 43, 44, 45, 46, 47, 51, 69, 70, 85, 108, 111, 112, 116, 117, 119}) {
    engine(kind, false);
  }
  // Three of these have further conditions in SetSystemValue: 48 takes only -1, and 104 and 105
  // are written only for the running game.
  for (int kind : {21, 22, 23, 48, 52,  53,  54,  55,  56,  57,  71,  72,
                   95, 96, 97, 98, 104, 105, 120, 136, 137, 138, 146, 148}) {
    engine(kind, true);
  }
  for (int kind : {75, 83}) special(kind, true);
  for (int kind : {76, 77, 78, 79, 80, 81, 82, 84, 110, 113, 114, 115, 118, 143}) {
    special(kind, kind == 110);
  }
  return rules;
}

// The table is built at compile time, so an index outside it in MakeRules stops the build instead
// of writing past the array.
constexpr std::array<KindRule, 149> kRules = MakeRules();

// Cuts the value to the width and widens it again: 32768 becomes -32768 as k16, and -1 becomes 255
// as k8, which has no sign.
std::int32_t Narrow(std::int32_t value, Width width) {
  switch (width) {
    case Width::k16:
      return static_cast<std::int16_t>(value);
    case Width::k8:
      return static_cast<std::uint8_t>(value);
    default:
      return value;
  }
}

// The start-up's pixel unit: Game.dat's tile size when it is one the start-up accepts.
std::int32_t TileUnit() {
  // A size outside the four, such as 24, counts as 32, so the defaults in StateWriteValue are not
  // derived from zero or a negative size.
  const std::int32_t tile = GetBasicData().TileSize();
  return (tile == 16 || tile == 32 || tile == 40 || tile == 48) ? tile : 32;
}

// At least 1, because StateWriteValue divides by it.
std::int32_t BaseScreenScale() {
  const std::int32_t scale = GetEngineSystemAccess().EngineValue(119);
  return scale >= 1 ? scale : 1;
}

// The date kinds: the current time plus the offset, in UTC or local time by the date mode.
std::int32_t DateValue(std::int32_t kind) {
  EngineSystemAccess& engine = GetEngineSystemAccess();
  // The offset is added before the time is split into parts, so it carries over: at 23:30 an
  // offset of 3600 seconds gives hour 0 of the next day.
  const std::time_t now = static_cast<std::time_t>(engine.CurrentTime() + engine.EngineValue(83));
  std::tm parts{};
  const bool utc = engine.EngineValue(75) == 1;
  // Kind 76 goes through local time even in UTC mode, since UTC has no daylight saving to tell of.
  const std::tm* converted = (utc && kind != 76) ? std::gmtime(&now) : std::localtime(&now);
  // A time that cannot be converted gives null, and the kind then reads 0.
  if (converted == nullptr) return 0;
  // Copied at once, because both functions may return storage that a later call overwrites.
  parts = *converted;
  switch (kind) {
    case 76:
      return parts.tm_isdst > 0 ? 1 : 0;
    case 77:
      // tm_year counts from 1900 and tm_mon from 0, so 124 reads as 2024 and month 0 as 1.
      return parts.tm_year + 1900;
    case 78:
      return parts.tm_mon + 1;
    case 79:
      return parts.tm_mday;
    case 80:
      return parts.tm_hour;
    case 81:
      return parts.tm_min;
    // Of the kinds SpecialValue passes on, only 82 is left for this case.
    default:
      return parts.tm_sec;
  }
}

std::int32_t ScreenSizeKind() {
  const BasicData& data = GetBasicData();
  const std::int32_t width = data.ScreenWidth();
  const std::int32_t height = data.ScreenHeight();
  if (width == 320 && height == 240) return 0;
  if (width == 640 && height == 480) return 1;
  if (width == 800 && height == 600) return 2;
  return -1;
}

std::int32_t SpecialValue(std::int32_t kind) {
  EngineSystemAccess& engine = GetEngineSystemAccess();
  switch (kind) {
    case 75:
    case 83:
      return engine.EngineValue(kind);
    case 84:
      return ScreenSizeKind();
    case 110:
      // A read passes 1 as the first argument; the write in SetSystemValue passes 2 together with
      // the value.
      return GetDataServices().gameRandom(1, 0);
    case 113:
    case 114:
    case 143:
      // These kinds are known but fixed at 0, unlike unlisted kinds, which read -1.
      return 0;
    case 115:
      return ProgramVersion;
    case 118:
      // This is the size as Game.dat gives it, without TileUnit's fallback to 32.
      return GetBasicData().TileSize();
    default:
      return DateValue(kind);
  }
}

// The value a write of a game-state kind stores, after its own rule.
std::int32_t StateWriteValue(std::int32_t kind, std::int32_t value) {
  switch (kind) {
    case 1:
      // For kinds 1 to 4, -1 asks for a default and is not stored itself. With a tile unit of 32,
      // kinds 1, 2 and 3 become 16, 304 and 320.
      return value == -1 ? TileUnit() / 2 : value;
    case 2:
      return value == -1 ? static_cast<std::int32_t>(TileUnit() * 9.5) : value;
    case 3:
      return value == -1 ? TileUnit() * 10 : value;
    case 4:
      // The division drops the fraction: a scale of 2 gives 85 and a scale of 3 gives 56.
      return value == -1 ? 170 / BaseScreenScale() : value;
    case 15:
    case 16:
      return std::max(value, 1);
    case 42:
      return std::clamp(value, 0, 3);
    case 74:
    case 134:
    case 135:
      // Any non-zero value counts as on here, so -1 stores 1; for kinds 122, 123 and 127 below, -1
      // stores 0.
      return value != 0 ? 1 : 0;
    case 100:
    case 101:
    case 102:
      return std::max(value, 0);
    case 122:
    case 123:
    case 127:
      return value >= 1 ? 1 : 0;
    case 125:
      return std::clamp(value, 1, 10);
    case 129:
    case 130:
      return std::clamp(value, 0, 10000);
    case 131:
    case 132:
      return std::clamp(value, -99999, 99999);
    default:
      return value;
  }
}

// The engine-side counterpart of StateWriteValue. Kind 48 does not come through here, as
// SetSystemValue deals with it first.
std::int32_t EngineWriteValue(std::int32_t kind, std::int32_t value) {
  switch (kind) {
    case 22:
      return std::clamp(value, 0, 3);
    case 23:
      return std::max(value, 0);
    case 120:
      return std::clamp(value, 0, 2);
    case 146:
      return value >= 1 ? 1 : 0;
    case 148:
      return std::clamp(value, -1, 5000);
    default:
      return value;
  }
}

// Kinds whose write also changes what is playing or shown, for the running game only.
bool HasRunningEffect(std::int32_t kind) {
  switch (kind) {
    case 33:
    case 61:
    case 66:
    case 74:
    case 100:
    case 101:
    case 102:
    case 125:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::int32_t GetSystemValue(VariableStore& store, std::int32_t kind) {
  // The kind indexes kRules directly, so this check has to come before the lookup.
  if (kind < 0 || kind >= static_cast<std::int32_t>(kRules.size())) return -1;
  const KindRule& rule = kRules[static_cast<std::size_t>(kind)];
  switch (rule.store) {
    case Store::kState:
      // A listed kind reads 0 when the store has no owner, which keeps it apart from the -1 of an
      // unknown kind.
      if (store.owner == nullptr) return 0;
      return Narrow(store.owner->GameStateValue(kind), rule.width);
    case Store::kEngine: {
      const std::int32_t value = GetEngineSystemAccess().EngineValue(kind);
      // Kind 30 is limited on reading only: 2500 in the engine reads as 1999.
      return kind == 30 ? std::min(value, 1999) : value;
    }
    case Store::kSpecial:
      return SpecialValue(kind);
    default:
      return -1;
  }
}

void SetSystemValue(VariableStore& store, std::int32_t kind, std::int32_t value) {
  if (kind < 0 || kind >= static_cast<std::int32_t>(kRules.size())) return;
  const KindRule& rule = kRules[static_cast<std::size_t>(kind)];
  if (!rule.writable) return;
  EngineSystemAccess& engine = GetEngineSystemAccess();
  switch (rule.store) {
    case Store::kState: {
      if (store.owner == nullptr) return;
      // With an EditVersion below 230, writes to kinds 26 and 27 are dropped without a report.
      if ((kind == 26 || kind == 27) && GetBasicData().EditVersion() < 230) return;
      // Read before the write below, or the old value passed to the engine would already be the
      // new one.
      const std::int32_t old = Narrow(store.owner->GameStateValue(kind), rule.width);
      // The kind's own rule comes first and the width last, so the value stored is the one a later
      // read returns.
      const std::int32_t stored = Narrow(StateWriteValue(kind, value), rule.width);
      store.owner->SetGameStateValue(kind, stored);
      // Comes after the store, so the engine is told once the new state is in place. A store that
      // is not the running game's changes without touching what plays or shows.
      if (HasRunningEffect(kind) && store.IsRunningGame()) {
        engine.OnRunningStateValueWritten(kind, stored, old);
      }
      return;
    }
    case Store::kEngine:
      // Kind 48 returns in either case, so no value but -1 reaches the engine.
      if (kind == 48) {
        if (value == -1) engine.SetEngineValue(48, -1);  // aborts the download
        return;
      }
      if ((kind == 104 || kind == 105) && !store.IsRunningGame()) return;
      engine.SetEngineValue(kind, EngineWriteValue(kind, value));
      return;
    case Store::kSpecial:
      // The date mode and the time offset are written as they are read.
      if (kind == 75 || kind == 83) engine.SetEngineValue(kind, value);
      if (kind == 110) GetDataServices().gameRandom(2, value);
      return;
    default:
      return;
  }
}

std::int32_t GetSystemValue(std::int32_t kind) { return GetSystemValue(GetVariableStore(), kind); }

void SetSystemValue(std::int32_t kind, std::int32_t value) {
  SetSystemValue(GetVariableStore(), kind, value);
}

namespace {

std::string CharacterGraphicName(std::int32_t member) {
  MapCharacterAccess* map = GetMapCharacterAccess();
  // Member 0 passes even with no followers; members 1 to 5 need at least that many.
  if (map == nullptr || member > map->FollowerCount()) return std::string();
  GameCharacterAccess* character = map->PartyMember(member);
  return character != nullptr ? character->GraphicName() : std::string();
}

std::string JoypadKindName(std::int32_t kind) {
  // The position in the table is the joypad kind, so the order must stay, and a new name also
  // needs the limit of 9 below raised.
  static const char* const kNames[] = {"UNKNOWN",          "XBOX_360",         "XBOX_ONE",
                                       "PS_DUAL_SHOCK_3",  "PS_DUAL_SHOCK_4",  "PS_DUAL_SENSE",
                                       "SWITCH_JOY_CON_L", "SWITCH_JOY_CON_R", "SWITCH_PRO_CON",
                                       "SWITCH_HORI_PAD"};
  if (kind >= 0 && kind <= 9) return kNames[kind];
  return "?????";
}

// Internal backslash codes to "/", then every "//" to "/".
std::string GraphicPath(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The code is the three bytes 1, 2, 1. A cut-off one at the end of the text fails the length
    // check and is copied as it is.
    if (i + 2 < value.size() && value[i] == 1 && value[i + 1] == 2 && value[i + 2] == 1) {
      out.push_back('/');
      // Skips two bytes, and the loop's own step skips the third.
      i += 2;
    } else {
      out.push_back(value[i]);
    }
  }
  // A second pass, since a slash made above can land beside one already in the text: "a///b"
  // becomes "a/b".
  std::string collapsed;
  for (char c : out) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed.push_back(c);
  }
  return collapsed;
}

}  // namespace

std::string GetSystemString(std::int32_t kind) {
  EngineSystemAccess& engine = GetEngineSystemAccess();
  if (kind >= 10 && kind <= 15) return CharacterGraphicName(kind - 10);
  if (kind == 70) return engine.JoypadCount() > 0 ? engine.EngineString(70) : std::string();
  if (kind == 71)
    return engine.JoypadCount() > 0 ? JoypadKindName(engine.JoypadKind()) : std::string();
  if (kind == 73) {
    std::string folder = engine.EngineString(73);
    // Drops the last character, whatever it is. The check is needed because pop_back on an empty
    // string is undefined.
    if (!folder.empty()) folder.pop_back();
    return folder;
  }
  // Other kinds give an empty text without asking the engine.
  const bool readable = (kind >= 1 && kind <= 6) || kind == 20 || kind == 21 ||
                        (kind >= 25 && kind <= 27) || kind == 30 || kind == 31 || kind == 33 ||
                        kind == 34 || (kind >= 40 && kind <= 49) || kind == 52 || kind == 54 ||
                        kind == 55 || kind == 75 || kind == 76;
  return readable ? engine.EngineString(kind) : std::string();
}

void SetSystemString(std::int32_t kind, const std::string& value) {
  if (kind >= 10 && kind <= 15) {
    MapCharacterAccess* map = GetMapCharacterAccess();
    const std::int32_t member = kind - 10;
    // The same limits as in CharacterGraphicName, so a member that reads as empty for lack of
    // followers cannot be written either.
    if (map == nullptr || member > map->FollowerCount()) return;
    GameCharacterAccess* character = map->PartyMember(member);
    if (character != nullptr) map->SetCharacterGraphic(*character, GraphicPath(value));
    return;
  }
  // Only these kinds can be written; writes to others, including readable ones such as 25, do
  // nothing.
  if (kind == 20 || kind == 21 || kind == 26 || kind == 27 || kind == 30 || kind == 31) {
    GetEngineSystemAccess().SetEngineString(kind, value);
  }
}
