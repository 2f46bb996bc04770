// One game's saved state in memory: what a save file's body holds, section by section, and
// the copies between the running game and a snapshot.
//
// The screen state and the picture list are not yet objects of their own in the engine: until
// they are, a snapshot carries stand-ins that keep the screen state's system values and the
// key configuration, and pictures as plain records, each with a section of its own shape.
// Their sections are not the final file shapes and are marked as such here and in the README.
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

namespace engine::save {

// System values of the screen state that serve the store and are not stored in the file.
inline constexpr std::int32_t kSavePresentValue = 24;
inline constexpr std::int32_t kLastSlotValue = 25;
// The player-movement lock that a load clears.
inline constexpr std::int32_t kMovementLockValue = 13;
inline constexpr std::size_t kKeyConfigBytes = 272;

// Stand-in of the screen state: its system values and the saved key configuration.
struct SavedScreenState : PlainScreenStateValues {
  std::array<std::uint8_t, kKeyConfigBytes> keyConfig{};
};

// Stand-in of one picture of the picture list.
struct SavedPicture {
  std::int32_t number = 0;
  std::string file;
  std::array<std::int32_t, 8> values{};  // position, zoom, angle, opacity, blend, ...
  bool operator==(const SavedPicture&) const = default;
};

// The player and its followers with the party's trail.
struct SavedParty {
  Game_Character player;
  std::vector<Game_Character> followers;
  std::uint8_t parallelMode = 0;
  std::uint8_t steppedThisFrame = 0;
  std::vector<std::int32_t> trail;
  std::vector<std::pair<std::int32_t, std::int32_t>> shifts;
};

class GameStateSnapshot {
 public:
  MapManager map;
  SavedScreenState screen;
  VariableStore variables;
  SavedParty party;
  std::vector<SavedPicture> pictures;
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
  std::int32_t SavePresent() const { return screen.values[kSavePresentValue]; }
  void SetSavePresent(std::int32_t present) { screen.values[kSavePresentValue] = present; }

  // The sections 4 to 9 of a body through their writers (both passes call it).
  void WriteSections(SaveBuffer& save);
  // The sections 4 to 10 into this snapshot; false when a section ran past the bytes.
  bool ReadSections(SaveBuffer& save);
};

// The section writers and readers of the stand-ins and the party.
void WriteScreenStateToSave(SaveBuffer& save, const SavedScreenState& screen);
bool ReadScreenStateFromSave(SaveBuffer& save, SavedScreenState& screen);
void WritePictureToSave(SaveBuffer& save, const SavedPicture& picture);
bool ReadPictureListFromSave(SaveBuffer& save, std::vector<SavedPicture>& pictures);
void WritePartyToSave(SaveBuffer& save, const SavedParty& party);
bool ReadPartyFromSave(SaveBuffer& save, SavedParty& party);

// The key-configuration block of the screen state and the input permissions of the input
// state (the 256 key flags, then A0..A6, B0..B6 and the mouse and pad flags).
void CopyInputPermissionsToBlock(std::array<std::uint8_t, kKeyConfigBytes>& block);
void CopyBlockToInputPermissions(const std::array<std::uint8_t, kKeyConfigBytes>& block);

// The running game's picture list and the running screen state's key block (stand-ins until
// the screen state holds them).
std::vector<SavedPicture>& RunningPictures();
std::array<std::uint8_t, kKeyConfigBytes>& RunningKeyConfigBlock();

}  // namespace engine::save
