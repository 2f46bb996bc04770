#include "app/PlayerServices.h"
#include "app/PlayerSystemCommands.h"

#include "engine/event/EventMapAccess.h"
#include "engine/event/EventSystemState.h"
#include "engine/map/MapRules.h"
#include "engine/event/commands/DataCommandServices.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/ScreenCommands.h"
#include "engine/screen/GraphicCache.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/SystemState.h"
#include "engine/map/save/SaveStateStore.h"
#include "engine/core/status/StatusOverlay.h"
#include "engine/core/EngineWorld.h"
#include "engine/core/sound/SoundHost.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventOutsideServices.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

void PlayerMap::FlushPendingSaveWrites() { engine::save::GetSaveStateStore().FlushPendingSaveWrites(); }

void PlayerMap::RenewSaveStateStore() { engine::save::RenewSaveStateStore(); }

namespace {

// The overlay's host in the player: the engine services plus the library's graph count.
class PlayerStatusOverlayHost : public engine::StatusOverlayHost {
 public:
  int GraphHandleCount() override { return ZeDod::GetGraphHandleCount(); }
  // The running events, the pictures, their loaded files, the loaded sounds and the graphics
  // cache.
  engine::StatusDebugData DebugData() override {
    engine::StatusDebugData d = StatusOverlayHost::DebugData();
    FillLoadedSounds(d);
    const engine::PictureList& pictures = engine::ThePictureList();
    d.pictureCount = static_cast<int>(pictures.pictures.size());
    for (const engine::Picture& picture : pictures.pictures) d.pictureIds.push_back(picture.id);
    for (const engine::LoadedPictureFile& file : engine::LoadedFileReferences()) d.loadedPictureFiles.push_back(file.name);
    // Cached names in the order they were loaded (the slot order).
    const engine::GraphicCache& cache = engine::TheGraphicCache();
    d.graphicCacheNames.assign(cache.slots.size(), std::string());
    for (const auto& [name, slot] : cache.names) {
      if (slot >= 0 && static_cast<std::size_t>(slot) < d.graphicCacheNames.size())
        d.graphicCacheNames[static_cast<std::size_t>(slot)] = name;
    }
    for (const auto& slot : engine::TheMap().parallelSlots) {
      if (!slot.contexts.empty() && slot.contexts[0].commandList != nullptr)
        d.parallelCommons.emplace_back(slot.commonEventIndex, slot.contexts[0].line);
    }
    const EventContext* c = &MainEventContext();
    if (c->commandList != nullptr) {
      for (; c != nullptr; c = c->children.empty() ? nullptr : &c->children[0])
        d.eventChain.push_back({c->mapEventId, c->commonEventIndex, c->line, !c->children.empty()});
    }
    return d;
  }

 private:
  // The database sounds with a loaded sound (counted over every entry, listed below the slots
  // for sounds played by file name, BGM, BGS then SE), then the sounds loaded by file name.
  static void FillLoadedSounds(engine::StatusDebugData& d) {
    engine::SoundManager& manager = engine::TheSoundManager();
    engine::SoundHost& host = engine::GetSoundHost();
    d.soundsLoaded = 0;
    for (int kind = engine::kSoundBgm; kind <= engine::kSoundSe; ++kind) {
      const std::map<std::int32_t, std::int32_t>& loaded = manager.LoadedMap(kind);
      const int count = host.DataCount(kind + 1);
      const int firstByName = engine::World().registeredSlotBase[kind];
      for (const auto& [index, handle] : loaded) {
        if (handle == 0 || index < 0 || index >= count) continue;
        ++d.soundsLoaded;
        if (index < firstByName) d.loadedSoundNames.push_back(host.ReadString(kind + 1, index, 0));
      }
    }
    for (int kind : {engine::kSoundBgm, engine::kSoundSe}) {
      for (const auto& entry : manager.FileCache(kind)) d.loadedSoundNames.push_back(entry.first);
    }
  }
};

}  // namespace

engine::StatusOverlayHost& PlayerStatusScreen::OverlayHost() {
  static PlayerStatusOverlayHost host;
  return host;
}

void PlayerStatusScreen::DrawStatusOverlay() { engine::DrawStatusOverlay(OverlayHost()); }

PlayerServices::PlayerServices() {
  SetLibrary(&library_);
  SetClock(&clock_);
  SetWindow(&window_);
  SetInput(&input_);
  SetScreen(&screen_);
  SetMap(&map_);
  SetEvents(&events_);
  SetGameData(&gameData_);
  SetArchives(&archives_);
  SetFonts(&fonts_);
  SetSound(&sound_);
  SetGraphics(&graphics_);
  SetTools(&tools_);
  engine::SetTalkHost(&talkHost_);
  ConnectPlayerDataServices();
  engine::ConnectLiveMap(*eventMap_);
  ConnectPlayerEventServices();
  ConnectSystemValues(*screenState_, *engineValues_);
  // The data commands (strings, files, databases, tiles, key input) join the interpreter's
  // dispatcher before any event runs.
  RegisterDataCommands();
  RegisterScreenCommands();
  ConnectPlayerSystemCommands();
  SetDataCommandServices(&dataCommands_);
  SetMapCommandServices(&mapCommandServices_);
  SetEventOutsideServices(&eventOutside_);
  // The screen draws and loads through the library; the interpreter's message and
  // transition record is the screen's system state.
  engine::SetScreenGraphics(&screenGraphics_);
  engine::SetPictureHost(&pictureHost_);
  engine::SetMaskHost(&maskHost_);
  engine::InstallPictureMoves();
  engine::TheSystemState();
}

PlayerServices::~PlayerServices() {
  if (&engine::GetScreenGraphics() == &screenGraphics_) engine::SetScreenGraphics(nullptr);
  if (engine::GetTalkHost() == &talkHost_) engine::SetTalkHost(nullptr);
  if (&engine::ThePictureHost() == &pictureHost_) engine::SetPictureHost(nullptr);
  if (&engine::TheMaskHost() == &maskHost_) engine::SetMaskHost(nullptr);
  DisconnectSystemValues(*screenState_, *engineValues_);
  if (&GetDataCommandServices() == &dataCommands_) SetDataCommandServices(nullptr);
  if (&GetMapCommandServices() == &mapCommandServices_) SetMapCommandServices(nullptr);
  if (&GetEventOutsideServices() == &eventOutside_) SetEventOutsideServices(nullptr);
  engine::DisconnectLiveMap(*eventMap_);
}

void PlayerMap::UpdatePlayer(int inputPhase, int updatePhase) {
  engine::ThePlayer().UpdatePlayer(inputPhase, updatePhase);
}

void PlayerMap::SetMapScrollCenter(std::int64_t x, std::int64_t y) { engine::Game_Player::SetMapScrollCenter(x, y); }

void PlayerMap::ResetPlayerTransferState() {
  // The transfer is done: the interpreter's contexts no longer wait for it, and the player
  // starts on its new cell without an arrival left over from before.
  GetEventSystemState().mapTransferRequested = 0;
  engine::Game_Player& player = engine::ThePlayer();
  player.changedCell = 0;
  player.shifted = player.cellChangedByShift = 0;
  player.shiftTotalX = player.shiftTotalY = 0;
  player.shiftDeltaX = player.shiftDeltaY = 0;
}

void PlayerMap::GatherPartyFollowers() { engine::ThePlayer().GatherPartyFollowers(); }

void PlayerMap::ApplyMovementSettings() {
  engine::RefreshMapRules();
  engine::ThePlayer().ApplyMovementSettings();
  for (engine::Game_Character& follower : engine::GetMapWorld().followers) follower.ApplyMovementSettings();
}
