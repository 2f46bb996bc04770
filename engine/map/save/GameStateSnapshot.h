// One game's saved state in memory: what a save file's body holds, section by section, and
// the copies between the running game and a snapshot. The screen state and the picture list
// are the screen's own records, written and read by their own section writers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/replay/ReplayStream.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/SaveBuffer.h"
#include "engine/data/VariableStore.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/MapManager.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/ScreenState.h"

namespace engine::save {

// System values of the screen state that serve the store and are not stored in the file.
inline constexpr std::int32_t kSavePresentValue = 24;
inline constexpr std::int32_t kLastSlotValue = 25;
// The player-movement lock that a load clears.
inline constexpr std::int32_t kMovementLockValue = 13;
// The input permissions kept in the screen state: 14 button flags, 256 key flags, 2 more.
inline constexpr std::size_t kKeyConfigBytes = 272;

// The player and its followers with the party's trail.
struct SavedParty {
  Game_Character player;
  std::vector<Game_Character> followers;
  std::uint8_t parallelMode = 0;
  std::uint8_t steppedThisFrame = 0;
  std::vector<std::int32_t> trail;
  std::vector<std::pair<std::int32_t, std::int32_t>> shifts;
};

class GameStateSnapshot;

// The owners of a body's sections 4 to 9, as their writers take them: a snapshot's, or the
// running game's written without a copy of them (the party's trail and shifts are then the
// snapshot's still: the save command never copies them).
struct SaveBodySource {
  const MapManager& map;
  const engine::ScreenState& screen;
  VariableStore& variables;
  const Game_Character& player;
  const std::vector<Game_Character>& followers;
  const SavedParty& partyRest;  // all but its player and followers
  const engine::PictureList& pictures;
  Database& variableDb;
};
void WriteBodySections(SaveBuffer& save, const SaveBodySource& source);

// The records of snapshots gone (the map events, the tile columns, the pictures) kept for the
// next read to fill, so that reading a save does not make and free a thousand records each
// time. Only the largest set seen is kept; its content counts for nothing.
struct SnapshotStorage {
  MapStateStorage map;
  std::vector<engine::Picture> pictures;

  // The snapshot's events and pictures (and with layers its tile columns too) taken when they
  // are more than those held; the snapshot is left without them.
  void TakeFrom(GameStateSnapshot& snapshot, bool layers);
};

class GameStateSnapshot {
 public:
  MapManager map;
  engine::ScreenState screen;
  VariableStore variables;
  SavedParty party;
  engine::PictureList pictures;
  Database variableDb;
  ReplayStream replay;
  std::uint64_t fileTime = 0;
  std::int32_t stamp = -1;

  GameStateSnapshot();
  GameStateSnapshot(const GameStateSnapshot& source);
  GameStateSnapshot& operator=(GameStateSnapshot&& source) noexcept;
  GameStateSnapshot& operator=(const GameStateSnapshot&) = delete;

  // Every state object newly made; the replay, file time and stamp stay.
  void ResetToFresh();
  // Replaced by a newly made snapshot (file time 0, stamp -1 as well).
  void ReplaceByFresh();
  std::int32_t SavePresent() const { return screen.savePresent; }
  void SetSavePresent(std::int32_t present) { screen.savePresent = present; }

  // The sections 4 to 9 of a body through their writers (both passes call it).
  void WriteSections(SaveBuffer& save);
  SaveBodySource Source() { return {map, screen, variables, party.player, party.followers, party, pictures, variableDb}; }
  // The sections 4 to 10 into this snapshot; false when a section ran past the bytes. With
  // storage, its records are filled in place of new ones.
  bool ReadSections(SaveBuffer& save, SnapshotStorage* storage = nullptr);
};

// The party's section writer and reader.
void WritePartyToSave(SaveBuffer& save, const SavedParty& party);
void WritePartyToSave(SaveBuffer& save, const Game_Character& player, const std::vector<Game_Character>& followers,
                      const SavedParty& rest);
bool ReadPartyFromSave(SaveBuffer& save, SavedParty& party);

// The input permissions of the input state and their copy in a screen state (the block's
// 14 button flags, the 256 key flags and the mouse and pad flags): the save command copies
// them in before every save, a load copies them back.
void CopyInputPermissionsToScreenState(engine::ScreenState& screen);
void CopyScreenStateToInputPermissions(const engine::ScreenState& screen);

// The system values of a screen state that live in named fields, as the running game answers
// them (some are live settings of the input, the pointer and the sound): copied into a
// snapshot's record before a save, and given back to the running game after a load.
void CopyScreenValuesFrom(const ScreenStateValues& running, engine::ScreenState& screen);
void ApplyScreenValuesTo(ScreenStateValues& running, const engine::ScreenState& screen);

}  // namespace engine::save
