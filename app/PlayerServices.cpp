#include "app/PlayerServices.h"

#include "engine/event/EventMapAccess.h"
#include "engine/event/commands/DataCommandServices.h"
#include "engine/event/commands/DataCommands.h"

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
  SetGraphics(&graphics_);
  ConnectPlayerDataServices();
  engine::ConnectLiveMap(*eventMap_);
  ConnectPlayerEventServices();
  ConnectSystemValues(*screenState_, *engineValues_);
  // The data commands (strings, files, databases, tiles, key input) join the interpreter's
  // dispatcher before any event runs.
  RegisterDataCommands();
  SetDataCommandServices(&dataCommands_);
}

PlayerServices::~PlayerServices() {
  DisconnectSystemValues(*screenState_, *engineValues_);
  if (&GetDataCommandServices() == &dataCommands_) SetDataCommandServices(nullptr);
  engine::DisconnectLiveMap(*eventMap_);
}
