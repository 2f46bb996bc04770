#include "engine/map/save/GameStateSnapshot.h"

#include <utility>

#include "engine/core/input/InputState.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/map/save/SaveFormat.h"

namespace engine::save {

namespace {

constexpr std::int32_t kFollowerCount = 5;
// The save format version from which the party section holds the shift histories.
constexpr std::int32_t kShiftHistoryVersion = 138;
// The screen-state stand-in stores its system values and the key block; kinds 24 and 25
// belong to the store and are written as 0 and kept on reading.
constexpr std::int32_t kScreenValueCount = 149;
// Button order of the block pairs: A0/B0, A1/B1, A2/B2, A4/B4, A5/B5, A6/B6, A3/B3.
constexpr std::int32_t kBlockButtonOrder[7] = {0, 1, 2, 4, 5, 6, 3};
constexpr std::size_t kBlockKeyStart = 14;

VariableStore FreshVariables(SavedScreenState& screen) {
  VariableStore store;
  store.owner = &screen;
  store.Reset(GetDataServices().commonEventCount ? GetDataServices().commonEventCount() : 0);
  return store;
}

SavedParty FreshParty() {
  SavedParty party;
  party.followers.resize(kFollowerCount);
  return party;
}

bool ReadCount(SaveBuffer& save, std::int32_t itemBytes, std::int32_t& count) {
  if (!save.ReadInt32(count)) return false;
  if (count < 0 || !save.Fits(static_cast<std::int64_t>(count) * itemBytes)) {
    save.overflow = 1;
    return false;
  }
  return true;
}

}  // namespace

GameStateSnapshot::GameStateSnapshot() {
  variables = FreshVariables(screen);
  party = FreshParty();
}

GameStateSnapshot::GameStateSnapshot(const GameStateSnapshot& source)
    : map(source.map),
      screen(source.screen),
      variables(source.variables),
      party(source.party),
      pictures(source.pictures),
      variableDb(source.variableDb),
      replay(source.replay),
      fileTime(source.fileTime),
      stamp(source.stamp) {
  variables.owner = &screen;
}

GameStateSnapshot& GameStateSnapshot::operator=(GameStateSnapshot&& source) noexcept {
  map = std::move(source.map);
  screen = source.screen;
  variables = std::move(source.variables);
  party = std::move(source.party);
  pictures = std::move(source.pictures);
  variableDb = std::move(source.variableDb);
  replay = std::move(source.replay);
  fileTime = source.fileTime;
  stamp = source.stamp;
  variables.owner = &screen;
  return *this;
}

void GameStateSnapshot::ResetToFresh() {
  map.ResetMapManager();
  pictures.clear();
  screen = SavedScreenState();
  variables = FreshVariables(screen);
  party = FreshParty();
  variableDb = Database();
}

void GameStateSnapshot::ReplaceByFresh() { *this = GameStateSnapshot(); }

void GameStateSnapshot::WriteSections(SaveBuffer& save) {
  map.WriteMapStateToSave(save);
  WriteScreenStateToSave(save, screen);
  variables.WriteVariablesToSave(save);
  WritePartyToSave(save, party);
  const std::int32_t count = static_cast<std::int32_t>(std::min<std::size_t>(pictures.size(), kMaxPictures));
  save.WriteInt16(static_cast<std::int16_t>(count));
  for (std::int32_t i = 0; i < count; ++i) WritePictureToSave(save, pictures[static_cast<std::size_t>(i)]);
  WriteVariableDatabaseToSave(save, variableDb);
}

bool GameStateSnapshot::ReadSections(SaveBuffer& save) {
  map.ResetMapManager();
  pictures.clear();
  // Each reader stops at its first overrun and leaves the flag set; the rest read nothing.
  map.ReadMapStateFromSave(save, false);
  if (!save.overflow) ReadScreenStateFromSave(save, screen);
  if (!save.overflow) variables.ReadVariablesFromSave(save, false);
  variables.owner = &screen;
  if (!save.overflow) ReadPartyFromSave(save, party);
  if (!save.overflow) ReadPictureListFromSave(save, pictures);
  if (!save.overflow) ReadVariableDatabaseFromSave(save, variableDb, false);
  if (!save.overflow) ReadReplayStream(replay, save);
  return save.overflow == 0;
}

void WriteScreenStateToSave(SaveBuffer& save, const SavedScreenState& screen) {
  for (std::int32_t kind = 0; kind < kScreenValueCount; ++kind) {
    const bool storeOwn = kind == kSavePresentValue || kind == kLastSlotValue;
    save.WriteInt32(storeOwn ? 0 : screen.values[static_cast<std::size_t>(kind)]);
  }
  save.WriteBytes(screen.keyConfig.data(), static_cast<std::int32_t>(screen.keyConfig.size()));
}

bool ReadScreenStateFromSave(SaveBuffer& save, SavedScreenState& screen) {
  if (!save.Fits(kScreenValueCount * 4 + static_cast<std::int64_t>(kKeyConfigBytes))) return false;
  for (std::int32_t kind = 0; kind < kScreenValueCount; ++kind) {
    std::int32_t value = 0;
    save.ReadInt32(value);
    if (kind != kSavePresentValue && kind != kLastSlotValue) screen.values[static_cast<std::size_t>(kind)] = value;
  }
  return save.ReadBytes(screen.keyConfig.data(), static_cast<std::int32_t>(screen.keyConfig.size()));
}

void WritePictureToSave(SaveBuffer& save, const SavedPicture& picture) {
  save.WriteInt32(picture.number);
  save.WriteString(picture.file);
  for (std::int32_t v : picture.values) save.WriteInt32(v);
}

bool ReadPictureListFromSave(SaveBuffer& save, std::vector<SavedPicture>& pictures) {
  std::int16_t count = 0;
  if (!save.ReadInt16(count)) return false;
  // A picture takes at least its number, its name's length and its values.
  if (count < 0 || !save.Fits(static_cast<std::int64_t>(count) * (8 + 8 * 4))) {
    save.overflow = 1;
    return false;
  }
  pictures.assign(static_cast<std::size_t>(count), SavedPicture());
  for (SavedPicture& picture : pictures) {
    if (!save.ReadInt32(picture.number) || !save.ReadString(picture.file)) return false;
    for (std::int32_t& v : picture.values) {
      if (!save.ReadInt32(v)) return false;
    }
  }
  return true;
}

void WritePartyToSave(SaveBuffer& save, const SavedParty& party) {
  party.player.WriteCharacterToSave(save);
  save.WriteInt32(static_cast<std::int32_t>(party.followers.size()));
  for (const Game_Character& follower : party.followers) follower.WriteCharacterToSave(save);
  save.WriteByte(party.parallelMode);
  save.WriteByte(party.steppedThisFrame);
  save.WriteInt32(static_cast<std::int32_t>(party.trail.size()));
  for (std::int32_t step : party.trail) save.WriteInt32(step);
  save.WriteInt32(static_cast<std::int32_t>(party.shifts.size()));
  for (const auto& [x, y] : party.shifts) {
    save.WriteInt32(x);
    save.WriteInt32(y);
  }
}

bool ReadPartyFromSave(SaveBuffer& save, SavedParty& party) {
  if (!party.player.ReadCharacterFromSave(save)) return false;
  std::int32_t count = 0;
  // A character record takes well over 16 bytes.
  if (!ReadCount(save, 16, count)) return false;
  party.followers.assign(static_cast<std::size_t>(count), Game_Character());
  for (Game_Character& follower : party.followers) {
    if (!follower.ReadCharacterFromSave(save)) return false;
  }
  if (!save.ReadByte(party.parallelMode) || !save.ReadByte(party.steppedThisFrame)) return false;
  if (!ReadCount(save, 4, count)) return false;
  party.trail.assign(static_cast<std::size_t>(count), 0);
  for (std::int32_t& step : party.trail) save.ReadInt32(step);
  party.shifts.clear();
  if (save.version >= kShiftHistoryVersion) {
    if (!ReadCount(save, 8, count)) return false;
    party.shifts.assign(static_cast<std::size_t>(count), {0, 0});
    for (auto& [x, y] : party.shifts) {
      save.ReadInt32(x);
      save.ReadInt32(y);
    }
  }
  return save.overflow == 0;
}

void CopyInputPermissionsToBlock(std::array<std::uint8_t, kKeyConfigBytes>& block) {
  const InputState& input = GetInputState();
  for (std::size_t i = 0; i < 7; ++i) {
    block[2 * i] = input.readEnabled[kBlockButtonOrder[i]];
    block[2 * i + 1] = input.playerEnabled[kBlockButtonOrder[i]];
  }
  for (std::size_t k = 0; k < 256; ++k) block[kBlockKeyStart + k] = input.keyEnabled[k];
  block[270] = input.mouseEnabled;
  block[271] = input.padEnabled;
}

void CopyBlockToInputPermissions(const std::array<std::uint8_t, kKeyConfigBytes>& block) {
  InputState& input = GetInputState();
  for (std::size_t i = 0; i < 7; ++i) {
    input.readEnabled[kBlockButtonOrder[i]] = block[2 * i];
    input.playerEnabled[kBlockButtonOrder[i]] = block[2 * i + 1];
  }
  for (std::size_t k = 0; k < 256; ++k) input.keyEnabled[k] = block[kBlockKeyStart + k];
  input.mouseEnabled = block[270];
  input.padEnabled = block[271];
}

std::vector<SavedPicture>& RunningPictures() {
  static std::vector<SavedPicture> pictures;
  return pictures;
}

std::array<std::uint8_t, kKeyConfigBytes>& RunningKeyConfigBlock() {
  static std::array<std::uint8_t, kKeyConfigBytes> block{};
  return block;
}

}  // namespace engine::save
