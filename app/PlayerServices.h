// The services of the running player: one implementation per subsystem that exists (the
// library, clock and window; input; the screen state; the map manager's stand-in; the
// interpreter; the game data; files and archives; fonts), built and installed together, with the
// game-data layer, the interpreter's neighbours and the system values wired to them. Every
// other subsystem keeps the base answers of a player without it (no drawing, no sound).
#pragma once

#include <memory>

#include "app/PlayerArchives.h"
#include "app/PlayerDataCommands.h"
#include "app/PlayerEventMap.h"
#include "app/PlayerEvents.h"
#include "app/PlayerFonts.h"
#include "app/PlayerGameData.h"
#include "app/PlayerInput.h"
#include "app/PlayerLibrary.h"
#include "app/PlayerSystemValues.h"
#include "engine/core/EngineServices.h"

class PlayerServices : public engine::EngineServices {
 public:
  PlayerServices();
  ~PlayerServices() override;

  PlayerEventMap& EventMap() { return *eventMap_; }
  // Shared by the library-backed services (and by replacements tests install).
  PlayerLibraryState& LibraryState() { return libraryState_; }

 private:
  PlayerLibraryState libraryState_;
  std::shared_ptr<PlayerEventMap> eventMap_ = std::make_shared<PlayerEventMap>();
  std::unique_ptr<PlayerScreenState> screenState_ = std::make_unique<PlayerScreenState>();
  std::unique_ptr<PlayerEngineValues> engineValues_ = std::make_unique<PlayerEngineValues>();

  PlayerLibrary library_{libraryState_};
  PlayerClock clock_{*this};
  PlayerWindow window_{libraryState_};
  PlayerInput input_;
  PlayerScreen screen_{*screenState_};
  PlayerMap map_{*eventMap_};
  PlayerEvents events_{*eventMap_};
  PlayerGameData gameData_{eventMap_->Tilesets()};
  PlayerArchives archives_{*this};
  PlayerDataCommands dataCommands_;
  PlayerFonts fonts_;
};
