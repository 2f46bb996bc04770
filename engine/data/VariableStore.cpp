// Reads and writes through variable IDs.
#include "engine/data/VariableStore.h"

#include <algorithm>

#include "engine/core/MapCoordinates.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/TextBudget.h"

using namespace VariableIdRange;

// Resolves a variable ID to the place it stands for and reads or writes it there. An ID is a plain
// number, a database cell, a value held by the store, a random draw, a system value or a property
// of a map character; its range selects the branch and its digits give the indexes. The free
// functions at the end work on one shared store, while map, engine and screen state are reached
// through pointers set from outside. A map ID override in the store serves a single access and is
// then dropped. Writes to IDs in ValWatchList are also logged during test play.
std::vector<std::int32_t> ValWatchList;

namespace {

// Returned for IDs that cannot give a string. A valid string slot without storage gives an empty
// string instead, so the two cases stay distinguishable.
const char kErrorText[] = "<<ERROR>>";

// These three pointers are borrowed and never deleted here. They start as null, so users of
// mapAccess test it, while the other two have fallback objects.
MapCharacterAccess* mapAccess = nullptr;
EngineSystemAccess* engineAccess = nullptr;
ScreenStateValues* runningScreenState = nullptr;

// Negative values are refused before the cast, so callers can pass a piece of an ID or a map ID
// directly.
bool InRange(std::int32_t value, std::size_t size) {
  return value >= 0 && static_cast<std::size_t>(value) < size;
}

// Covers everything from kUserDbCells upward, including IDs that belong to no database block;
// CellDatabase returns null for those.
bool IsDatabaseId(std::int32_t id) { return id >= kUserDbCells; }

}  // namespace

void SetMapCharacterAccess(MapCharacterAccess* access) { mapAccess = access; }
MapCharacterAccess* GetMapCharacterAccess() { return mapAccess; }

void SetEngineSystemAccess(EngineSystemAccess* access) { engineAccess = access; }
EngineSystemAccess& GetEngineSystemAccess() {
  // The fallback lets callers use the reference without a null test before an access object has
  // been set.
  static EngineSystemAccess fallback;
  return engineAccess != nullptr ? *engineAccess : fallback;
}

void SetRunningScreenState(ScreenStateValues* state) { runningScreenState = state; }
ScreenStateValues* GetRunningScreenState() {
  static PlainScreenStateValues fallback;
  return runningScreenState != nullptr ? runningScreenState : &fallback;
}

// The store is created on first use and lives until the program ends, so references to it stay
// valid.
VariableStore& GetVariableStore() {
  static VariableStore store;
  return store;
}

void InitVariableStore() { GetVariableStore().Init(); }
void ResetVariableStore() { GetVariableStore().Reset(); }

// Compares the screen state remembered by Init with the one running now; a store without an owner
// is never the running game.
bool VariableStore::IsRunningGame() const {
  return owner != nullptr && owner == GetRunningScreenState();
}

void VariableStore::Init() {
  *this = VariableStore();
  // Must follow the assignment above, which overwrites owner along with everything else.
  owner = GetRunningScreenState();
  Reset();
}

void VariableStore::Reset() { Reset(GetDataServices().commonEventCount()); }

// Rebuilds the lists but leaves owner alone. Map-event self variables and strings start empty and
// grow on writes, while common-event lists and variable sets get their sizes here.
void VariableStore::Reset(std::int32_t commonEventCount) {
  mapIdOverride = -1;
  mapEventSelfVariables.clear();
  variableSets.clear();
  stringVariables.clear();
  commonEventSelfNumbers.clear();
  commonEventSelfStrings.clear();
  const std::size_t count = static_cast<std::size_t>(std::max<std::int32_t>(0, commonEventCount));
  // The last two digits of an ID choose the slot, hence 100 numbers. Slots 5 to 9 are strings and
  // map to entries 0 to 4 of the five strings; the numbers at those places are not reached through
  // IDs.
  commonEventSelfNumbers.assign(count, std::vector<std::int32_t>(100, 0));
  commonEventSelfStrings.assign(count, std::vector<std::string>(5));
  variableSets.assign(10, {});
  const Database& system = GetSystemDatabase();
  // Set i takes as many values as system type 14 + i has records: type 14 sizes set 0, type 23
  // sizes set 9. With fewer than 16 system types all ten sets stay empty.
  if (system.TypeCount() >= 16) {
    for (std::int32_t i = 0; i < 10; ++i) {
      // A set whose system type is missing stays empty.
      const std::int32_t size = system.GetDatabaseDataCount(14 + i);
      variableSets[static_cast<std::size_t>(i)].assign(
          static_cast<std::size_t>(std::max<std::int32_t>(0, size)), 0);
    }
  }
}

// Returns the override once and clears it, so the next access uses the current map again. -1 means
// no override; without map access the map is 0.
std::int32_t VariableStore::TakeMapId() {
  std::int32_t mapId = mapIdOverride;
  if (mapId == -1) mapId = mapAccess != nullptr ? mapAccess->CurrentMapId() : 0;
  mapIdOverride = -1;
  return mapId;
}

// The last digit is the slot and the four digits before it are the event: an ID ending in 00123 is
// slot 3 of event 12. Anything not yet stored reads as 0, which is why SetVariable can create the
// lists on demand.
std::int32_t VariableStore::ReadSelfVariable(std::int32_t mapId, std::int32_t id) const {
  const std::int32_t event = (id % 100000) / 10;
  const std::int32_t slot = id % 10;
  if (!InRange(mapId, mapEventSelfVariables.size())) return 0;
  const auto& events = mapEventSelfVariables[static_cast<std::size_t>(mapId)];
  if (!InRange(event, events.size())) return 0;
  const auto& slots = events[static_cast<std::size_t>(event)];
  if (!InRange(slot, slots.size())) return 0;
  return slots[static_cast<std::size_t>(slot)];
}

std::int32_t VariableStore::ReadCharacterInfo(GameCharacterAccess& character,
                                              std::int32_t slot) const {
  // Slots 0 and 1 are slots 2 and 3 halved with the fraction dropped, so a position of 7 reads as
  // 3. Slot 9 holds a text, the graphic name, and reads as 0 here.
  switch (slot) {
    case 0:
      return character.PositionX() / 2;
    case 1:
      return character.PositionY() / 2;
    case 2:
      return character.PositionX();
    case 3:
      return character.PositionY();
    case 4:
      return character.Height();
    case 5:
      return character.ShadowNumber();
    case 6:
      return character.Direction();
    case 7:
      return character.PixelOffsetX();
    case 8:
      return character.PixelOffsetY();
    default:
      return 0;
  }
}

// Splits a cell ID into its database, type, record and field. An offset of 3002507 is type 3,
// record 25, field 7, so a block holds 100 types of 10000 records with 100 fields. otherVariableDb
// stands in for the Variable DB only. On null the three outputs are left untouched.
Database* CellDatabase(std::int32_t id, Database* otherVariableDb, std::int32_t& type,
                       std::int32_t& data, std::int32_t& field) {
  std::int32_t base = 0;
  Database* database = nullptr;
  if (id >= kSystemDbCells && id < kSystemDbCells + 100000000) {
    base = kSystemDbCells;
    database = &GetSystemDatabase();
  } else if (id >= kVariableDbCells && id < kVariableDbCells + 100000000) {
    base = kVariableDbCells;
    database = otherVariableDb != nullptr ? otherVariableDb : &GetVariableDatabase();
  } else if (id >= kUserDbCells && id < kUserDbCells + 100000000) {
    base = kUserDbCells;
    database = &GetUserDatabase();
  } else {
    return nullptr;
  }
  const std::int32_t offset = id - base;
  type = offset / 1000000;
  data = (offset % 1000000) / 100;
  field = offset % 100;
  return database;
}

namespace {

// Before a read of the Variable DB of old data: a record beyond the end is created first.
void ExtendForOldRead(Database* database, Database* otherVariableDb, std::int32_t type,
                      std::int32_t data) {
  // Only the game's own Variable DB is extended, never one passed in by the caller, and only for
  // data below version 319. With 3 records, a read of record 5 raises the count to 6.
  if (database != &GetVariableDatabase() || otherVariableDb != nullptr) return;
  if (GetBasicData().EditVersion() >= 319) return;
  if (database->GetDatabaseDataCount(type) <= data) database->SetDatabaseDataCount(type, data + 1);
}

void ReportOldCommonSelfRead() {
  ReportDataError(UiText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                  ProcessingPoint(), "");
}

}  // namespace

// Reading can change state: it may use up the map override, take a random draw or add records for
// old data. The range tests return as soon as one matches.
std::int32_t VariableStore::GetVariable(std::int32_t id, Database* otherVariableDb) {
  if (IsDatabaseId(id)) {
    std::int32_t type = 0, data = 0, field = 0;
    Database* database = CellDatabase(id, otherVariableDb, type, data, field);
    if (database == nullptr) return 0;
    ExtendForOldRead(database, otherVariableDb, type, data);
    return database->ReadDatabaseNumber(type, data, field);
  }
  // Taken before the range tests so that a read of another kind also uses up the override;
  // otherwise it would reach a later self variable. Database cells have already returned and leave
  // it alone.
  const std::int32_t mapId = TakeMapId();
  if (id >= kOldCommonSelf && id < kThisCommonSelf) {
    ReportOldCommonSelfRead();
    return 0;
  }
  // Numbers below the first variable range stand for themselves, negative ones included: -3 gives
  // -3. Callers can therefore pass a constant or an ID through the same argument.
  if (id < kSelf) return id;
  if (id < kOldCommonSelf) return ReadSelfVariable(mapId, id);
  if (id >= kCommonSelf && id < kCommonSelf + 1000000) {
    // With last six digits 012342 this is common event 123, slot 42.
    const std::int32_t ce = (id % 1000000) / 100;
    const std::int32_t slot = id % 100;
    // String slots read as 0 without a report, although a numeric write to them is reported.
    if (slot >= 5 && slot <= 9) return 0;
    if (!InRange(ce, commonEventSelfNumbers.size())) return 0;
    const auto& numbers = commonEventSelfNumbers[static_cast<std::size_t>(ce)];
    return InRange(slot, numbers.size()) ? numbers[static_cast<std::size_t>(slot)] : 0;
  }
  if (id >= kVariables && id < kStrings) {
    // The offset from kVariables gives the set, 100000 IDs to each, and the last five digits the
    // place in it: an offset of 200000 starts set 2.
    const std::int32_t set = (id - kVariables) / 100000;
    const std::int32_t index = id % 100000;
    if (!InRange(set, variableSets.size())) return 0;
    const auto& values = variableSets[static_cast<std::size_t>(set)];
    return InRange(index, values.size()) ? values[static_cast<std::size_t>(index)] : 0;
  }
  if (id >= kStrings && id < kStrings + 1000000) {
    ReportDataError(
        FormatText(UiText("「変数」呼び出し時の呼び出しIDが不適切です => ID %d").c_str(), id),
        ProcessingPoint(), "");
    // A string variable has no number to give, so the report is followed by -1 rather than the 0
    // used for missing storage.
    return -1;
  }
  if (id >= kRandom && id < kSystemValue) {
    // kRandom + 5 divides by 6 and gives 0 to 5. The divisor is at least 1 because id is not below
    // kRandom, and the unsigned draw keeps the remainder from being negative.
    const std::uint32_t draw = static_cast<std::uint32_t>(GetDataServices().gameRandom(0, 0));
    return static_cast<std::int32_t>(draw % static_cast<std::uint32_t>(id - kRandom + 1));
  }
  if (id >= kSystemValue && id < kMapEventInfo) return GetSystemValue(*this, id - kSystemValue);
  if (id >= kMapEventInfo && id < kPartyInfo) {
    // Each event owns ten IDs: an offset of 123 is event 12, with the last digit choosing the
    // property.
    GameCharacterAccess* event =
        mapAccess != nullptr ? mapAccess->FindMapEvent((id - kMapEventInfo) / 10) : nullptr;
    return event != nullptr ? ReadCharacterInfo(*event, id % 10) : 0;
  }
  if (id >= kPartyInfo && id < kThisEventInfo) {
    const std::int32_t member = (id - kPartyInfo) / 10;
    const std::int32_t followers = mapAccess != nullptr ? mapAccess->FollowerCount() : 0;
    // Member 0 comes before the followers, so with 2 followers members 0 to 2 exist and member 3
    // reads as -1. Without map access the follower count is 0.
    if (member > followers) return -1;
    GameCharacterAccess* character =
        mapAccess != nullptr ? mapAccess->PartyMember(member) : nullptr;
    return character != nullptr ? ReadCharacterInfo(*character, id % 10) : 0;
  }
  // IDs that match no branch read as 0 without a report.
  return 0;
}

// Unlike GetVariable, this does not touch the map override, so one set beforehand stays for the
// next access that takes it.
std::string VariableStore::GetStringVariable(std::int32_t id, Database* otherVariableDb) {
  if (IsDatabaseId(id)) {
    std::int32_t type = 0, data = 0, field = 0;
    Database* database = CellDatabase(id, otherVariableDb, type, data, field);
    if (database == nullptr) return kErrorText;
    ExtendForOldRead(database, otherVariableDb, type, data);
    return database->ReadDatabaseString(type, data, field);
  }
  if (id >= kOldCommonSelf && id < kThisCommonSelf) {
    ReportOldCommonSelfRead();
    return kErrorText;
  }
  if (id >= kCommonSelf && id < kCommonSelf + 1000000) {
    const std::int32_t ce = (id % 1000000) / 100;
    const std::int32_t slot = id % 100;
    if (slot < 5 || slot > 9) return kErrorText;
    if (!InRange(ce, commonEventSelfStrings.size())) return std::string();
    const auto& strings = commonEventSelfStrings[static_cast<std::size_t>(ce)];
    // String slots start at 5: slot 7 is entry 2 of the list.
    return InRange(slot - 5, strings.size()) ? strings[static_cast<std::size_t>(slot - 5)]
                                             : std::string();
  }
  if (id >= kStrings && id < kStrings + 1000000) {
    const std::int32_t index = id % 1000000;
    return InRange(index, stringVariables.size()) ? stringVariables[static_cast<std::size_t>(index)]
                                                  : std::string();
  }
  if (id >= kMapEventInfo && id < kPartyInfo) {
    // Only last digit 9, the graphic name, is a text; the other properties are numbers.
    if (id % 10 != 9) return kErrorText;
    GameCharacterAccess* event =
        mapAccess != nullptr ? mapAccess->FindMapEvent((id - kMapEventInfo) / 10) : nullptr;
    return event != nullptr ? event->GraphicName() : std::string(kErrorText);
  }
  if (id >= kPartyInfo && id < kThisEventInfo) {
    if (id % 10 != 9) return kErrorText;
    const std::int32_t member = (id - kPartyInfo) / 10;
    const std::int32_t followers = mapAccess != nullptr ? mapAccess->FollowerCount() : 0;
    // A member beyond the followers gives the error text, where the numeric read gives -1.
    GameCharacterAccess* character =
        (mapAccess != nullptr && member <= followers) ? mapAccess->PartyMember(member) : nullptr;
    return character != nullptr ? character->GraphicName() : std::string(kErrorText);
  }
  if (id >= kSystemString && id < kSystemString + 100000) return GetSystemString(id % 100000);
  return kErrorText;
}

// Returns the exclusive end of the run of IDs that id belongs to. In general this is the next
// multiple of 100000; in a variable set it is the end of the set's values. It is computed in 64
// bits because the block end of 2147483647 is 2147500000, beyond int32.
std::int64_t VariableRangeEnd(std::int32_t id) {
  const std::int64_t block = (static_cast<std::int64_t>(id) / 100000 + (id < 0 ? 0 : 1)) * 100000;
  if (id >= kVariables && id < kStrings) {
    const std::int32_t set = (id - kVariables) / 100000;
    const auto& sets = GetVariableStore().variableSets;
    if (set < static_cast<std::int32_t>(sets.size())) {
      const std::int64_t end = kVariables + static_cast<std::int64_t>(set) * 100000 +
                               static_cast<std::int64_t>(sets[static_cast<std::size_t>(set)].size());
      // In a set of 150 values, index 20 ends at 150. Index 200 lies past the values, and the
      // lower limit of id + 1 keeps the run from being empty or reversed.
      return std::min(block, std::max(end, static_cast<std::int64_t>(id) + 1));
    }
    return static_cast<std::int64_t>(id) + 1;
  }
  return block;
}

// Tells from the ID alone whether it takes a number; only database cells need a lookup of the
// field kind. Cells of no known database count as numeric.
bool IsNumericSlot(std::int32_t id) {
  if (IsDatabaseId(id)) {
    std::int32_t type = 0, data = 0, field = 0;
    const Database* database = CellDatabase(id, nullptr, type, data, field);
    return database == nullptr || database->GetDatabaseFieldKind(type, field) == 1;
  }
  if (id >= kThisCommonSelf && id < kThisCommonSelf + 100000) {
    const std::int32_t slot = id % 100;
    return slot < 5 || slot > 9;
  }
  if (id >= kStrings && id < kStrings + 1000000) return false;
  // One test covers map events, party members and this event, since all of them keep the graphic
  // name at last digit 9.
  if (id >= kMapEventInfo && id < kThisEventInfo + 10000) return id % 10 != 9;
  if (id >= kSystemString && id < kSystemString + 100000) return false;
  if (id >= kCommonSelf && id < kCommonSelf + 1000000) {
    const std::int32_t slot = id % 100;
    return slot < 5 || slot > 9;
  }
  // Plain numbers, variable sets, random draws and system values end up here.
  return true;
}

namespace {

// The empty list is tested first, so an ordinary write costs little when nothing is watched.
bool WatchingWrites() {
  DataServices& services = GetDataServices();
  return !ValWatchList.empty() && services.isTestPlay() && services.debugWindowOpen();
}

// One debug line of a watched write: the ID, its value and where the write was made.
void AppendWatchLine(std::int32_t watched, const std::string& value) {
  DataServices& services = GetDataServices();
  std::int32_t mapEvent = -1, commonEvent = -1, line = 0;
  // The parts default to -1, and negative ones are left out of the line: map event 4 without a
  // common event shows only MapEv4/ before the line number.
  services.runningEvent(mapEvent, commonEvent, line);
  // The value is an argument, not part of the format, so a "%" in a text stays as it is.
  std::string text = FormatText(UiText("# ValWatch=>  %d = %s").c_str(), watched, value.c_str());
  text += "\r\n    ";
  text += " -->[";
  if (mapEvent >= 0) text += FormatText("MapEv%d/", mapEvent);
  if (commonEvent >= 0) text += FormatText(UiText("ｺﾓﾝ%d/").c_str(), commonEvent);
  text += FormatText(UiText("%d行]").c_str(), line);
  services.appendDebugLine(services.unescapeBackslashes(text));
}

}  // namespace

// Logs each watched ID from first to last, both included. A given value is shown for all of them;
// with null each is read from the store, which can use up the map override. SetVariable passes its
// value, so its override is still there when it needs it.
void LogValWatch(std::int32_t first, std::int32_t last, const std::int32_t* value) {
  if (!WatchingWrites()) return;
  for (std::int32_t watched : ValWatchList) {
    if (watched < first || watched > last) continue;
    const std::int32_t shown = value != nullptr ? *value : GetVariable(watched);
    AppendWatchLine(watched, std::to_string(shown));
  }
}

namespace {

// Strings are written one ID at a time, so an exact match is enough. An append logs the whole
// joined text.
void LogStringWatch(std::int32_t id, const std::string& value) {
  if (!WatchingWrites()) return;
  for (std::int32_t watched : ValWatchList) {
    if (watched == id) AppendWatchLine(watched, value);
  }
}

// text is true for a refused string write and false for a refused number; database kinds other
// than user and variable get the system wording.
const char* RefusalMessage(const Database& database, bool text) {
  switch (database.kind) {
    case kUserDb:
      return text ? "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"
                  : "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    case kVariableDb:
      return text ? "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました"
                  : "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    default:
      return text ? "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"
                  : "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
  }
}

// Before a write of a cell: a record beyond the end of an existing type is created first.
// A missing type is left to the write, which reports it once.
void ExtendForWrite(Database& database, std::int32_t type, std::int32_t data) {
  if (type < 0 || type >= database.TypeCount() || data < 0) return;
  // With 3 records, a write to record 5 raises the count to 6, so records 3 and 4 come into being
  // too. Unlike the read extension, this applies to each database and data version.
  if (database.GetDatabaseDataCount(type) <= data) database.SetDatabaseDataCount(type, data + 1);
}

}  // namespace

// Counterpart of ReadCharacterInfo. member is the party position and is used only when mapEvent is
// false. mapAccess is used without a null test because both callers obtained the character from
// it.
void VariableStore::WriteCharacterInfo(GameCharacterAccess& character, std::int32_t slot,
                                       std::int32_t value, bool mapEvent, std::int32_t member) {
  // From version 317 on, shadow and direction writes set up the event's page first, so that the
  // written value is applied last.
  const bool pageFirst = mapEvent && GetBasicData().EditVersion() >= 317;
  switch (slot) {
    case 0:
      // Slots 0 and 1 take whole tiles and are converted to the half-tile positions that slots 2
      // and 3 take directly.
      character.SetPositionX(engine::HalfTilesOf(value, false));
      break;
    case 1:
      character.SetPositionY(engine::HalfTilesOf(value, false));
      break;
    case 2:
      character.SetPositionX(value);
      break;
    case 3:
      character.SetPositionY(value);
      break;
    case 4:
      character.SetHeight(value);
      break;
    case 5:
      if (pageFirst) mapAccess->SetupEventPage(character);
      character.SetShadowNumber(static_cast<std::uint8_t>(value));
      if (!mapEvent) {
        ScreenStateValues* running = GetRunningScreenState();
        // A party member's shadow is also kept in the running screen state: member 0 at index 36,
        // member 2 at 86 + 2 = 88.
        if (member == 0) {
          running->SetGameStateValue(36, static_cast<std::int16_t>(value));
        } else {
          running->SetGameStateValue(86 + member, value);
        }
      }
      break;
    case 6: {
      if (pageFirst) mapAccess->SetupEventPage(character);
      // Out-of-range values are pulled to 1 to 9 first. Without eight directions odd values are
      // then replaced: 7 becomes 2 for a map event but 8 for a party member.
      std::int32_t direction = std::clamp(value, 1, 9);
      if (!character.EightDirections() && direction % 2 == 1) {
        if (mapEvent) {
          direction = 2;
        } else {
          direction = (direction == 7 || direction == 9) ? 8 : 2;
        }
      }
      // Still needed for characters with eight directions, which skip the block above and could
      // keep 5.
      if (direction == 5) direction = 2;
      character.SetDirection(static_cast<std::int16_t>(direction));
      break;
    }
    case 7:
      // The call takes a shift, so the current offset is subtracted: from 3 to 10 is a shift of 7.
      mapAccess->ShiftCharacterPosition(character, value - character.PixelOffsetX(), 0);
      break;
    case 8:
      mapAccess->ShiftCharacterPosition(character, 0, value - character.PixelOffsetY());
      break;
    default:
      break;
  }
}

void VariableStore::SetVariable(std::int32_t id, std::int32_t value, Database* otherVariableDb) {
  // Logged before any range test, so the log also shows writes that are refused or dropped below.
  LogValWatch(id, id, &value);
  if (IsDatabaseId(id)) {
    std::int32_t type = 0, data = 0, field = 0;
    Database* database = CellDatabase(id, otherVariableDb, type, data, field);
    if (database == nullptr) {
      ReportDataError(
          FormatText(UiText("格納先 %d 代入値 %d  変数処理:エラー、代入できません").c_str(), id,
                     value),
          ProcessingPoint(), "");
      return;
    }
    // Must come before the write so that the record exists. If the field then refuses the value,
    // the added records stay.
    ExtendForWrite(*database, type, data);
    if (!database->WriteDatabaseNumber(type, data, field, value)) {
      ReportDataError(UiText(RefusalMessage(*database, false)), ProcessingPoint(),
                      FormatText(UiText("格納先 %d").c_str(), id));
    }
    return;
  }
  // Used up by each write outside the databases, whatever its range, so it cannot leak into a
  // later access.
  const std::int32_t mapId = TakeMapId();
  // A plain number names no place to store into, so the write is dropped silently.
  if (id < kSelf) return;
  if (id < kOldCommonSelf) {
    const std::size_t event = static_cast<std::size_t>((id % 100000) / 10);
    const std::size_t slot = static_cast<std::size_t>(id % 10);
    if (mapId < 0) return;  // no map to hold the value
    const std::size_t map = static_cast<std::size_t>(mapId);
    // The three levels grow just far enough: map 3, event 12, slot 3 needs 4 maps, 13 events and 4
    // slots. New slots start at 0, the value a missing slot already read as.
    if (mapEventSelfVariables.size() < map + 1) mapEventSelfVariables.resize(map + 1);
    auto& events = mapEventSelfVariables[map];
    if (events.size() < event + 1) events.resize(event + 1);
    auto& slots = events[event];
    if (slots.size() < slot + 1) slots.resize(slot + 1, 0);
    slots[slot] = value;
    return;
  }
  if (id >= kCommonSelf && id < kCommonSelf + 1000000) {
    const std::int32_t ce = (id % 1000000) / 100;
    const std::int32_t slot = id % 100;
    if (slot >= 5 && slot <= 9) {
      ReportDataError(UiText("整数をコモンセルフの文字列域に代入しようとしました"),
                      ProcessingPoint(), std::to_string(id));
      return;
    }
    // Common-event numbers do not grow; a write beyond the lists is dropped without a report.
    if (!InRange(ce, commonEventSelfNumbers.size())) return;
    auto& numbers = commonEventSelfNumbers[static_cast<std::size_t>(ce)];
    if (InRange(slot, numbers.size())) numbers[static_cast<std::size_t>(slot)] = value;
    return;
  }
  if (id >= kVariables && id < kStrings) {
    const std::int32_t set = (id - kVariables) / 100000;
    const std::int32_t index = id % 100000;
    // Sets keep their size, since it is configured in the system database. A write past the end is
    // reported with the size needed: index 250 asks for 251.
    if (InRange(set, variableSets.size()) &&
        InRange(index, variableSets[static_cast<std::size_t>(set)].size())) {
      variableSets[static_cast<std::size_t>(set)][static_cast<std::size_t>(index)] = value;
      return;
    }
    const std::string message =
        set == 0 ? FormatText(UiText("エラー：以下の変数の保存領域が確保されていません、通常変数の"
                                     "サイズを%d個に増やしてください")
                                  .c_str(),
                              index + 1)
                 : FormatText(UiText("エラー：以下の変数の保存領域が確保されていません、予備変数%"
                                     "dのサイズを%d個に増やしてください")
                                  .c_str(),
                              set, index + 1);
    ReportDataError(ProcessingPoint(), message, std::to_string(id));
    return;
  }
  if (id >= kSystemValue && id < kMapEventInfo) {
    SetSystemValue(*this, id - kSystemValue, value);
    return;
  }
  if (id >= kMapEventInfo && id < kPartyInfo) {
    GameCharacterAccess* event =
        mapAccess != nullptr ? mapAccess->FindMapEvent((id - kMapEventInfo) / 10) : nullptr;
    if (event != nullptr) WriteCharacterInfo(*event, id % 10, value, true, -1);
    return;
  }
  if (id >= kPartyInfo && id < kThisEventInfo) {
    const std::int32_t member = (id - kPartyInfo) / 10;
    if (mapAccess == nullptr || member > mapAccess->FollowerCount()) return;
    GameCharacterAccess* character = mapAccess->PartyMember(member);
    if (character != nullptr) WriteCharacterInfo(*character, id % 10, value, false, member);
  }
}

void VariableStore::SetStringVariable(std::int32_t id, Database* otherVariableDb,
                                      const std::string& value) {
  // String writes need no map, but the override is dropped all the same, so one set for this write
  // does not redirect a later self variable.
  mapIdOverride = -1;
  LogStringWatch(id, value);
  if (id >= kOldCommonSelf && id < kThisCommonSelf) {
    ReportDataError(UiText("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                    ProcessingPoint(), "");
    return;
  }
  if (id >= kCommonSelf && id < kCommonSelf + 1000000) {
    const std::size_t ce = static_cast<std::size_t>((id % 1000000) / 100);
    const std::int32_t slot = id % 100;
    if (slot < 5 || slot > 9) {
      ReportDataError(UiText("文字列をコモンセルフの整数域に代入しようとしました"),
                      ProcessingPoint(), FormatText(UiText("格納先 %d").c_str(), id));
      return;
    }
    // The budget check gets the size of the text being replaced and of the new one. It comes
    // before the resize, so a refused write leaves both lists and text as they were.
    const std::size_t held = HeldTextSize(id);
    if (HeldTextsRefuse(held, value.size())) return;
    if (commonEventSelfStrings.size() < ce + 1) commonEventSelfStrings.resize(ce + 1);
    auto& strings = commonEventSelfStrings[ce];
    // The list only grows: the other string slots of the event keep their texts.
    if (strings.size() < static_cast<std::size_t>(slot - 4))
      strings.resize(static_cast<std::size_t>(slot - 4));
    strings[static_cast<std::size_t>(slot - 5)] = value;
    return;
  }
  if (id >= kStrings && id < kStrings + 1000000) {
    const std::size_t index = static_cast<std::size_t>(id % 1000000);
    const std::size_t held = HeldTextSize(id);
    if (HeldTextsRefuse(held, value.size())) return;
    if (stringVariables.size() < index + 1) stringVariables.resize(index + 1);
    stringVariables[index] = value;
    return;
  }
  if (id >= kSystemString && id < kSystemString + 100000) {
    SetSystemString(id % 100000, value);
    return;
  }
  if (id >= kMapEventInfo && id < kPartyInfo) {
    if (id % 10 != 9 || mapAccess == nullptr) return;
    GameCharacterAccess* event = mapAccess->FindMapEvent((id - kMapEventInfo) / 10);
    if (event == nullptr) return;
    // The page is set up before the graphic is assigned, so the new graphic is applied last. Party
    // members below have no such step.
    mapAccess->SetupEventPage(*event);
    mapAccess->SetCharacterGraphic(*event, value);
    mapAccess->RaiseCharacterGraphicsChanged();
    return;
  }
  if (id >= kPartyInfo && id < kThisEventInfo) {
    if (id % 10 != 9 || mapAccess == nullptr) return;
    const std::int32_t member = (id - kPartyInfo) / 10;
    if (member > mapAccess->FollowerCount()) return;
    GameCharacterAccess* character = mapAccess->PartyMember(member);
    if (character == nullptr) return;
    mapAccess->SetCharacterGraphic(*character, value);
    mapAccess->RaiseCharacterGraphicsChanged();
    return;
  }
  if (IsDatabaseId(id)) {
    std::int32_t type = 0, data = 0, field = 0;
    Database* database = CellDatabase(id, otherVariableDb, type, data, field);
    // An ID that matches no database falls through to the general report at the end.
    if (database != nullptr) {
      ExtendForWrite(*database, type, data);
      if (!database->WriteDatabaseString(type, data, field, value)) {
        ReportDataError(UiText(RefusalMessage(*database, true)), ProcessingPoint(),
                        FormatText(UiText("格納先 %d").c_str(), id));
      }
      return;
    }
  }
  // Reached by IDs that name no place for a string, plain numbers included.
  ReportDataError(
      FormatText(UiText("格納先 %d 代入値「%s」  "
                        "文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました")
                     .c_str(),
                 id, value.c_str()),
      ProcessingPoint(), "");
}

// True only for string variables and the string slots of common events, whose texts this store
// holds itself.
bool VariableStore::AppendsInPlace(std::int32_t id) {
  if (id >= kStrings && id < kStrings + 1000000) return true;
  if (id >= kCommonSelf && id < kCommonSelf + 1000000) {
    const std::int32_t slot = id % 100;
    return slot >= 5 && slot <= 9;
  }
  return false;
}

// Returns false when the ID's text is not held here, leaving the caller to write the joined text
// itself. Growing the held string directly avoids copying it for each append.
bool VariableStore::AppendToStringVariable(std::int32_t id, std::string_view text) {
  if (!AppendsInPlace(id)) return false;
  std::string* held = nullptr;
  if (id >= kStrings && id < kStrings + 1000000) {
    const std::size_t index = static_cast<std::size_t>(id % 1000000);
    if (stringVariables.size() < index + 1) stringVariables.resize(index + 1);
    // The pointer stays valid because neither list is resized again before the append.
    held = &stringVariables[index];
  } else {
    // The slots grow exactly as a write of the joined text grows them.
    const std::size_t ce = static_cast<std::size_t>((id % 1000000) / 100);
    const std::size_t slot = static_cast<std::size_t>(id % 100 - 5);
    if (commonEventSelfStrings.size() < ce + 1) commonEventSelfStrings.resize(ce + 1);
    auto& strings = commonEventSelfStrings[ce];
    if (strings.size() < slot + 1) strings.resize(slot + 1);
    held = &strings[slot];
  }
  mapIdOverride = -1;
  // Refused, the text stays as it was: the append is done as far as the caller is concerned.
  if (HeldTextsRefuse(0, text.size())) return true;
  held->append(text);
  LogStringWatch(id, *held);
  return true;
}

// Size in bytes of the text a write would replace; 0 for slots not yet created and for texts not
// held by the store.
std::size_t VariableStore::HeldTextSize(std::int32_t id) const {
  if (id >= kStrings && id < kStrings + 1000000) {
    const std::size_t index = static_cast<std::size_t>(id % 1000000);
    return index < stringVariables.size() ? stringVariables[index].size() : 0;
  }
  if (!AppendsInPlace(id)) return 0;
  const std::size_t ce = static_cast<std::size_t>((id % 1000000) / 100);
  const std::size_t slot = static_cast<std::size_t>(id % 100 - 5);
  if (ce >= commonEventSelfStrings.size() || slot >= commonEventSelfStrings[ce].size()) return 0;
  return commonEventSelfStrings[ce][slot].size();
}

// Gives the stored text without a copy, or null when there is none. Only string variables,
// common-event strings and Variable DB cells are covered. It never adds records or slots, and the
// pointer is good only until the text or its list changes.
const std::string* VariableStore::StoredText(std::int32_t id, const Database* otherVariableDb) const {
  if (id >= kStrings && id < kStrings + 1000000) {
    const std::size_t index = static_cast<std::size_t>(id % 1000000);
    return index < stringVariables.size() ? &stringVariables[index] : nullptr;
  }
  if (id >= kCommonSelf && id < kCommonSelf + 1000000) {
    const std::size_t ce = static_cast<std::size_t>((id % 1000000) / 100);
    const std::int32_t slot = id % 100;
    if (slot < 5 || slot > 9 || ce >= commonEventSelfStrings.size()) return nullptr;
    const auto& strings = commonEventSelfStrings[ce];
    return static_cast<std::size_t>(slot - 5) < strings.size() ? &strings[static_cast<std::size_t>(slot - 5)] : nullptr;
  }
  if (id < kVariableDbCells || id >= kVariableDbCells + 100000000) return nullptr;
  const Database* database = otherVariableDb != nullptr ? otherVariableDb : &GetVariableDatabase();
  const std::int32_t offset = id - kVariableDbCells;
  const std::size_t type = static_cast<std::size_t>(offset / 1000000);
  const std::size_t data = static_cast<std::size_t>((offset % 1000000) / 100);
  const std::size_t field = static_cast<std::size_t>(offset % 100);
  if (type >= database->types.size()) return nullptr;
  const DatabaseType& t = database->types[type];
  if (data >= t.records.size() || field >= t.fieldCodes.size()) return nullptr;
  // A field code of 2000 to 2999 marks a string and holds its place in the record: code 2003 is
  // strings[3]. Other codes have no text to point to.
  const std::int32_t code = t.fieldCodes[field];
  const auto& strings = t.records[data].strings;
  if (code < 2000 || code > 2999 || static_cast<std::size_t>(code - 2000) >= strings.size()) return nullptr;
  return &strings[static_cast<std::size_t>(code - 2000)];
}

// This and the functions below act on the shared store; code holding another VariableStore must
// call its methods instead.
std::int32_t GetVariable(std::int32_t id, Database* otherVariableDb) {
  return GetVariableStore().GetVariable(id, otherVariableDb);
}

std::string GetStringVariable(std::int32_t id, Database* otherVariableDb) {
  return GetVariableStore().GetStringVariable(id, otherVariableDb);
}

void SetVariable(std::int32_t id, std::int32_t value, Database* otherVariableDb) {
  GetVariableStore().SetVariable(id, value, otherVariableDb);
}

void SetStringVariable(std::int32_t id, Database* otherVariableDb, const std::string& value) {
  GetVariableStore().SetStringVariable(id, otherVariableDb, value);
}

bool AppendToStringVariable(std::int32_t id, std::string_view text) {
  return GetVariableStore().AppendToStringVariable(id, text);
}
