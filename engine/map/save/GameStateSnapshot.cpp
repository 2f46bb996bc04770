#include "engine/map/save/GameStateSnapshot.h"

#include <utility>

#include "engine/core/input/InputState.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/map/save/SaveFormat.h"
#include "engine/screen/ScreenStateSave.h"

namespace engine::save {

namespace {

constexpr std::int32_t kFollowerCount = 5;
// The save format version from which the party section holds the shift histories.
constexpr std::int32_t kShiftHistoryVersion = 138;
// Button order of the flag pairs: A0/B0, A1/B1, A2/B2, A4/B4, A5/B5, A6/B6, A3/B3.
constexpr std::int32_t kBlockButtonOrder[7] = {0, 1, 2, 4, 5, 6, 3};
constexpr std::int32_t kSystemValueKinds = 149;

VariableStore FreshVariables(engine::ScreenState& screen) {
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
  if (count < 0 || !save.Bounds(static_cast<std::int64_t>(count) * itemBytes)) {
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
  // A snapshot's pictures never loaded their files: nothing of theirs is released.
  engine::ClearPictures(pictures, false);
  screen = engine::ScreenState();
  variables = FreshVariables(screen);
  party = FreshParty();
  variableDb = Database();
}

void GameStateSnapshot::ReplaceByFresh() { *this = GameStateSnapshot(); }

void WriteBodySections(SaveBuffer& save, const SaveBodySource& source) {
  source.map.WriteMapStateToSave(save);
  engine::WriteScreenStateToSave(save, source.screen);
  source.variables.WriteVariablesToSave(save);
  WritePartyToSave(save, source.player, source.followers, source.partyRest);
  engine::WritePictureListToSave(save, source.pictures);
  WriteVariableDatabaseToSave(save, source.variableDb);
}

void GameStateSnapshot::WriteSections(SaveBuffer& save) { WriteBodySections(save, Source()); }

bool GameStateSnapshot::ReadSections(SaveBuffer& save, SnapshotStorage* storage) {
  map.ResetMapManager();
  engine::ClearPictures(pictures, false);
  // Each reader stops at its first overrun and leaves the flag set; the rest read nothing.
  map.ReadMapStateFromSave(save, false, storage != nullptr ? &storage->map : nullptr);
  if (!save.overflow) engine::ReadScreenStateFromSave(save, screen);
  if (!save.overflow) variables.ReadVariablesFromSave(save, false);
  variables.owner = &screen;
  if (!save.overflow) ReadPartyFromSave(save, party);
  // The pictures of a snapshot keep their records only: no file is loaded for them.
  if (!save.overflow &&
      !engine::ReadPictureListFromSave(save, pictures, false, storage != nullptr ? &storage->pictures : nullptr)) {
    save.overflow = 1;
  }
  if (!save.overflow) ReadVariableDatabaseFromSave(save, variableDb, false);
  if (!save.overflow) ReadReplayStream(replay, save);
  return save.overflow == 0;
}

namespace {

// The text room a kept picture record may hold on to.
constexpr std::size_t kKeptPictureText = 256;

}  // namespace

void SnapshotStorage::TakeFrom(GameStateSnapshot& snapshot, bool layers) {
  std::vector<Game_Event>& events = snapshot.map.events;
  if (events.size() > map.events.size()) map.events.swap(events);
  events.clear();
  std::vector<engine::Picture>& list = snapshot.pictures.pictures;
  if (list.size() > pictures.size()) {
    pictures.swap(list);
    // The records are kept, not the texts they held: those counted in the texts' budget
    // while the snapshot had them.
    for (engine::Picture& p : pictures) {
      if (p.text.source.capacity() > kKeptPictureText || p.source.capacity() > kKeptPictureText ||
          (p.text.MadeLayout() != nullptr && p.text.MadeLayout()->source.capacity() > kKeptPictureText)) {
        p.text = engine::PictureText();
        std::string().swap(p.source);
      }
    }
  }
  // Only ever taken from a snapshot about to be made fresh or dropped: no draw order is told.
  list.clear();
  snapshot.pictures.indexedCount = 0;
  if (!layers) return;
  auto& taken = snapshot.map.map.layers;
  const auto columns = [](const auto& set) {
    std::size_t n = 0;
    for (const auto& layer : set) n += layer.size();
    return n;
  };
  if (columns(taken) > columns(map.layers)) map.layers.swap(taken);
  taken.clear();
}

void WritePartyToSave(SaveBuffer& save, const SavedParty& party) {
  WritePartyToSave(save, party.player, party.followers, party);
}

void WritePartyToSave(SaveBuffer& save, const Game_Character& player, const std::vector<Game_Character>& followers,
                      const SavedParty& party) {
  player.WriteCharacterToSave(save);
  save.WriteInt32(static_cast<std::int32_t>(followers.size()));
  for (const Game_Character& follower : followers) follower.WriteCharacterToSave(save);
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

void CopyInputPermissionsToScreenState(engine::ScreenState& screen) {
  const InputState& input = GetInputState();
  for (std::size_t i = 0; i < 7; ++i) {
    screen.displayFlags[2 * i] = input.readEnabled[kBlockButtonOrder[i]];
    screen.displayFlags[2 * i + 1] = input.playerEnabled[kBlockButtonOrder[i]];
  }
  for (std::size_t k = 0; k < 256; ++k) screen.keyFlags[k] = input.keyEnabled[k];
  screen.twoFlags[0] = input.mouseEnabled;
  screen.twoFlags[1] = input.padEnabled;
}

void CopyScreenStateToInputPermissions(const engine::ScreenState& screen) {
  InputState& input = GetInputState();
  for (std::size_t i = 0; i < 7; ++i) {
    input.readEnabled[kBlockButtonOrder[i]] = screen.displayFlags[2 * i];
    input.playerEnabled[kBlockButtonOrder[i]] = screen.displayFlags[2 * i + 1];
  }
  for (std::size_t k = 0; k < 256; ++k) input.keyEnabled[k] = screen.keyFlags[k];
  input.mouseEnabled = screen.twoFlags[0];
  input.padEnabled = screen.twoFlags[1];
}

namespace {

// A kind saved with the screen state: in a field of its own or in the section's integer list.
bool Travels(std::int32_t kind) {
  return engine::ScreenState::KindHasField(kind) || engine::IsSavedListKind(kind);
}

}  // namespace

void CopyScreenValuesFrom(const ScreenStateValues& running, engine::ScreenState& screen) {
  for (std::int32_t kind = 0; kind < kSystemValueKinds; ++kind) {
    // The store's own two fields are the snapshot's, never the running game's.
    if (kind == kSavePresentValue || kind == kLastSlotValue) continue;
    if (Travels(kind)) screen.SetGameStateValue(kind, running.GameStateValue(kind));
  }
}

void ApplyScreenValuesTo(ScreenStateValues& running, const engine::ScreenState& screen) {
  for (std::int32_t kind = 0; kind < kSystemValueKinds; ++kind) {
    if (kind == kSavePresentValue || kind == kLastSlotValue) continue;
    // The record's own field, not what a running record may answer from a live setting.
    if (Travels(kind)) running.SetGameStateValue(kind, screen.engine::ScreenState::GameStateValue(kind));
  }
}

}  // namespace engine::save
