// The services holder between the engine skeleton and the subsystems it drives. It holds one
// interface per subsystem (the library, clocks, the window, input, graphics, fonts, the
// screen, the map, the interpreter, sound, the tools, game data, files and archives), each in
// its own header beside its subsystem, and the state the skeleton shares with them (World()).
//
// Each interface's base answers as a player without that subsystem would. A subsystem that
// exists derives from its interface and is installed with the holder's setter (the player
// does so in app/PlayerServices); the skeleton reaches it as Services().Input().PollInput().
// Every default operation reports its name to the holder's Note(), so a recording holder sees
// the exact call order across all subsystems.
#pragma once

#include "engine/core/ArchiveServices.h"
#include "engine/core/ClockServices.h"
#include "engine/core/EngineWorld.h"
#include "engine/core/EventServices.h"
#include "engine/core/FontServices.h"
#include "engine/core/GraphicsServices.h"
#include "engine/core/LibraryServices.h"
#include "engine/core/SubsystemServices.h"
#include "engine/core/ToolServices.h"
#include "engine/core/WindowServices.h"
#include "engine/core/input/InputServices.h"
#include "engine/data/GameDataServices.h"
#include "engine/map/MapServices.h"
#include "engine/screen/ScreenServices.h"
#include "engine/sound/SoundServices.h"

namespace engine {

// One subsystem's place in the holder: the installed implementation, or the base answers.
template <class Interface>
class ServiceSlot {
 public:
  explicit ServiceSlot(ServiceRecorder& recorder) : recorder_(recorder) { base_.ReportTo(&recorder_); }
  Interface& Get() { return *current_; }
  void Set(Interface* chosen) {
    current_ = chosen != nullptr ? chosen : &base_;
    current_->ReportTo(&recorder_);
  }

 private:
  ServiceRecorder& recorder_;
  Interface base_;
  Interface* current_ = &base_;
};

class EngineServices : public ServiceRecorder {
 public:
  EngineServices() = default;
  EngineServices(const EngineServices&) = delete;
  EngineServices& operator=(const EngineServices&) = delete;
  virtual ~EngineServices() = default;

  // The state the skeleton shares with the other subsystems.
  EngineWorld& World() { return world_; }

  // Every default operation of every installed interface calls this with its own name
  // (recording fakes override it).
  void Note(const char* name) override {}

  LibraryServices& Library() { return library_.Get(); }
  ClockServices& Clock() { return clock_.Get(); }
  WindowServices& Window() { return window_.Get(); }
  InputServices& Input() { return input_.Get(); }
  GraphicsServices& Graphics() { return graphics_.Get(); }
  FontServices& Fonts() { return fonts_.Get(); }
  ScreenServices& Screen() { return screen_.Get(); }
  MapServices& Map() { return map_.Get(); }
  EventServices& Events() { return events_.Get(); }
  SoundServices& Sound() { return sound_.Get(); }
  ToolServices& Tools() { return tools_.Get(); }
  GameDataServices& GameData() { return gameData_.Get(); }
  ArchiveServices& Archives() { return archives_.Get(); }

  // Installs a subsystem's implementation (it must outlive its use here); nullptr returns
  // that subsystem to the base answers.
  void SetLibrary(LibraryServices* services) { library_.Set(services); }
  void SetClock(ClockServices* services) { clock_.Set(services); }
  void SetWindow(WindowServices* services) { window_.Set(services); }
  void SetInput(InputServices* services) { input_.Set(services); }
  void SetGraphics(GraphicsServices* services) { graphics_.Set(services); }
  void SetFonts(FontServices* services) { fonts_.Set(services); }
  void SetScreen(ScreenServices* services) { screen_.Set(services); }
  void SetMap(MapServices* services) { map_.Set(services); }
  void SetEvents(EventServices* services) { events_.Set(services); }
  void SetSound(SoundServices* services) { sound_.Set(services); }
  void SetTools(ToolServices* services) { tools_.Set(services); }
  void SetGameData(GameDataServices* services) { gameData_.Set(services); }
  void SetArchives(ArchiveServices* services) { archives_.Set(services); }

 private:
  EngineWorld world_;
  ServiceSlot<LibraryServices> library_{*this};
  ServiceSlot<ClockServices> clock_{*this};
  ServiceSlot<WindowServices> window_{*this};
  ServiceSlot<InputServices> input_{*this};
  ServiceSlot<GraphicsServices> graphics_{*this};
  ServiceSlot<FontServices> fonts_{*this};
  ServiceSlot<ScreenServices> screen_{*this};
  ServiceSlot<MapServices> map_{*this};
  ServiceSlot<EventServices> events_{*this};
  ServiceSlot<SoundServices> sound_{*this};
  ServiceSlot<ToolServices> tools_{*this};
  ServiceSlot<GameDataServices> gameData_{*this};
  ServiceSlot<ArchiveServices> archives_{*this};
};

// The services in use; the base services until SetEngineServices installs others.
EngineServices& Services();
void SetEngineServices(EngineServices* services);  // nullptr returns to the base services

inline EngineWorld& World() { return Services().World(); }

}  // namespace engine
