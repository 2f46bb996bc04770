// The variables of a game state behind the one integer variable-ID space: literals, self
// variables of map events and common events, normal, spare and string variables, random
// numbers, system values and strings, map-event and party information and database cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/SaveBuffer.h"

// Starts of the ID ranges.
namespace VariableIdRange {
inline constexpr std::int32_t kSelf = 1000000;
inline constexpr std::int32_t kThisEventSelf = 1100000;
inline constexpr std::int32_t kOldCommonSelf = 1500000;
inline constexpr std::int32_t kThisCommonSelf = 1600000;
inline constexpr std::int32_t kVariables = 2000000;
inline constexpr std::int32_t kStrings = 3000000;
inline constexpr std::int32_t kRandom = 8000000;
inline constexpr std::int32_t kSystemValue = 9000000;
inline constexpr std::int32_t kMapEventInfo = 9100000;
inline constexpr std::int32_t kPartyInfo = 9180000;
inline constexpr std::int32_t kThisEventInfo = 9190000;
inline constexpr std::int32_t kSystemString = 9900000;
inline constexpr std::int32_t kCommonSelf = 15000000;
inline constexpr std::int32_t kUserDbCells = 1000000000;
inline constexpr std::int32_t kVariableDbCells = 1100000000;
inline constexpr std::int32_t kSystemDbCells = 1300000000;
}  // namespace VariableIdRange

class VariableStore {
 public:
  ScreenStateValues* owner = nullptr;
  std::int32_t mapIdOverride = -1;
  std::vector<std::vector<std::vector<std::int32_t>>> mapEventSelfVariables;
  std::vector<std::vector<std::int32_t>> variableSets;
  std::vector<std::string> stringVariables;
  std::vector<std::vector<std::int32_t>> commonEventSelfNumbers;
  std::vector<std::vector<std::string>> commonEventSelfStrings;

  // InitVariableStore: empty, linked to the running game's screen state, and reset.
  void Init();
  // ResetVariableStore with the common-event count of the loaded list.
  void Reset();
  void Reset(std::int32_t commonEventCount);

  std::int32_t GetVariable(std::int32_t id, Database* otherVariableDb = nullptr);
  std::string GetStringVariable(std::int32_t id, Database* otherVariableDb = nullptr);
  void SetVariable(std::int32_t id, std::int32_t value, Database* otherVariableDb = nullptr);
  void SetStringVariable(std::int32_t id, Database* otherVariableDb, const std::string& value);
  // Adds the text to the end of a variable that holds its own text (a string variable or a
  // string slot of a common event's self variables) without copying what it holds, so long
  // texts grow in time proportional to the added part. The write is the same as setting the
  // joined text (watch line, map override spent). False, with nothing changed, for any other
  // ID: those go through GetStringVariable and SetStringVariable.
  bool AppendToStringVariable(std::int32_t id, std::string_view text);
  static bool AppendsInPlace(std::int32_t id);
  // The bytes a string variable or a string slot of a common event holds now (0 for any
  // other ID).
  std::size_t HeldTextSize(std::int32_t id) const;
  // Where the text that GetStringVariable(id) reads is stored now - a string variable, a
  // string slot of a common event or a text cell of the Variable DB (the other one when
  // given) - or null when it is no stored text or not there yet.
  const std::string* StoredText(std::int32_t id, const Database* otherVariableDb) const;

  // The save section of the variables.
  void WriteVariablesToSave(SaveBuffer& save);
  bool ReadVariablesFromSave(SaveBuffer& save, bool applySeed);

  // True when this store belongs to the running game (its owner is the running state).
  bool IsRunningGame() const;

 private:
  std::int32_t TakeMapId();
  std::int32_t ReadSelfVariable(std::int32_t mapId, std::int32_t id) const;
  std::int32_t ReadCharacterInfo(GameCharacterAccess& character, std::int32_t slot) const;
  void WriteCharacterInfo(GameCharacterAccess& character, std::int32_t slot, std::int32_t value,
                          bool mapEvent, std::int32_t member);
};

// The database of a cell ID (User, Variable - the other one when given - or System DB) with
// its type, data and field; null outside the three database ranges.
Database* CellDatabase(std::int32_t id, Database* otherVariableDb, std::int32_t& type,
                       std::int32_t& data, std::int32_t& field);

// The global store of the running game.
VariableStore& GetVariableStore();
void InitVariableStore();
void ResetVariableStore();

std::int32_t GetVariable(std::int32_t id, Database* otherVariableDb = nullptr);
std::string GetStringVariable(std::int32_t id, Database* otherVariableDb = nullptr);
void SetVariable(std::int32_t id, std::int32_t value, Database* otherVariableDb = nullptr);
void SetStringVariable(std::int32_t id, Database* otherVariableDb, const std::string& value);
bool AppendToStringVariable(std::int32_t id, std::string_view text);
bool IsNumericSlot(std::int32_t id);
// The end (exclusive) of the variable range that holds id: a variable set ends after its
// last variable (but never before id + 1), every other range at its next multiple of 100000.
std::int64_t VariableRangeEnd(std::int32_t id);

// Watched IDs of test play and the debug line of number writes.
extern std::vector<std::int32_t> ValWatchList;
void LogValWatch(std::int32_t first, std::int32_t last, const std::int32_t* value);

// System values and strings, through the store whose owner holds the game-state kinds.
std::int32_t GetSystemValue(VariableStore& store, std::int32_t kind);
void SetSystemValue(VariableStore& store, std::int32_t kind, std::int32_t value);
// The same through the global store (the running game).
std::int32_t GetSystemValue(std::int32_t kind);
void SetSystemValue(std::int32_t kind, std::int32_t value);
std::string GetSystemString(std::int32_t kind);
void SetSystemString(std::int32_t kind, const std::string& value);

// The variable sections of save data for the global store.
void WriteVariablesToSave(SaveBuffer& save, VariableStore& store);
bool ReadVariablesFromSave(SaveBuffer& save, VariableStore& store, bool applySeed);
