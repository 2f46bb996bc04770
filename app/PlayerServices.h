// The services of the running player: one implementation per subsystem that exists (the
// library, clock and window; input; the screen state; the map manager; the
// interpreter; the game data; files and archives; fonts), built and installed together, with the
// game-data layer, the interpreter's neighbours and the system values wired to them. Every
// other subsystem keeps the base answers of a player without it (no drawing, no sound).
#pragma once

#include <memory>

#include "app/PlayerArchives.h"
#include "app/PlayerDataCommands.h"
#include "app/PlayerDownloads.h"
#include "app/PlayerEventOutside.h"
#include "app/PlayerEvents.h"
#include "app/PlayerFonts.h"
#include "app/PlayerGameData.h"
#include "app/PlayerGraphics.h"
#include "app/PlayerInput.h"
#include "app/PlayerLibrary.h"
#include "app/PlayerMapCommandServices.h"
#include "app/PlayerMapView.h"
#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "app/PlayerSound.h"
#include "app/PlayerSystemValues.h"
#include "app/PlayerTalk.h"
#include "engine/core/EngineServices.h"
#include "engine/core/status/StatusOverlay.h"
#include "engine/map/MapAccess.h"
#include "engine/map/MapWorld.h"

// The map services with the player's own controls: the player moves by the keys, starts
// events, keeps the view on itself and leads its followers; a transfer places it and gathers
// the party. Also the save-state store's two duties of the frame and the new game: the flush
// of deferred save writes and a fresh store.
class PlayerMap : public PlayerMapView {
 public:
  void UpdatePlayer(int inputPhase, int updatePhase) override;
  void SetMapScrollCenter(std::int64_t x, std::int64_t y) override;
  void ResetPlayerTransferState() override;
  void GatherPartyFollowers() override;
  void ApplyMovementSettings() override;
  void FlushPendingSaveWrites() override;
  void RenewSaveStateStore() override;
};

// The screen with the status overlay of every drawn frame (window title, replay clock, the
// test-play debug page), through the overlay's player host.
class PlayerStatusScreen : public PlayerTalkScreen {
 public:
  using PlayerTalkScreen::PlayerTalkScreen;
  void DrawStatusOverlay() override;
  // The overlay's player host (what the debug page lists comes from its DebugData).
  static engine::StatusOverlayHost& OverlayHost();
};

class PlayerServices : public engine::EngineServices {
 public:
  PlayerServices();
  ~PlayerServices() override;

  // The live map as the interpreter, the variable store and the data commands see it.
  engine::LiveMapAccess& EventMap() { return *eventMap_; }
  // Shared by the library-backed services (and by replacements tests install).
  PlayerLibraryState& LibraryState() { return libraryState_; }

 private:
  PlayerLibraryState libraryState_;
  std::unique_ptr<engine::LiveMapAccess> eventMap_ = std::make_unique<engine::LiveMapAccess>();
  std::unique_ptr<PlayerScreenState> screenState_ = std::make_unique<PlayerScreenState>();
  std::unique_ptr<PlayerEngineValues> engineValues_ = std::make_unique<PlayerEngineValues>();

  PlayerLibrary library_{libraryState_};
  PlayerClock clock_{*this};
  PlayerWindow window_{libraryState_};
  PlayerInput input_;
  LibraryTalkHost talkHost_;
  PlayerStatusScreen screen_{*screenState_, talkHost_};
  PlayerMap map_;
  PlayerTalkEvents events_{talkHost_};
  PlayerGameData gameData_{engine::TheMap().tilesets};
  PlayerArchives archives_{*this};
  PlayerDataCommands dataCommands_;
  PlayerTalkFonts fonts_{talkHost_};
  PlayerSound sound_;
  PlayerGraphics graphics_;
  PlayerScreenGraphics screenGraphics_;
  PlayerPictureHost pictureHost_;
  PlayerTools tools_;
  PlayerMaskHost maskHost_;
  PlayerMapCommandServices mapCommandServices_;
  PlayerEventOutside eventOutside_;
};
