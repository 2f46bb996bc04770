// The values of the other subsystems' state objects that the engine skeleton reads and
// writes each frame: the scene index and requests of the system state, the tone, flash and
// frame counter of the screen state, the map manager's position and size, the basic data
// settings, the interpreter's processing point. Until those subsystems keep them in their own
// objects, the skeleton keeps them here; the services (EngineServices.h) hand them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/MaskOperationLog.h"

namespace engine {

// What the error reporter and the call trace read of one running event context.
class EventContextInfo {
 public:
  virtual ~EventContextInfo() = default;
  virtual int LineNumber() const = 0;
  virtual int MapEventId() const = 0;      // -1 none
  virtual int CommonEventId() const = 0;   // -1 none
  virtual const EventContextInfo* Parent() const = 0;      // none at the root
  virtual const EventContextInfo* FirstChild() const = 0;  // the called event, if any
};

// The record of Game.dat as far as the skeleton reads it, with the defaults it has before
// the first read.
struct BasicDataValues {
  std::vector<std::int8_t> bytes = DefaultBytes();
  std::vector<std::int16_t> shorts = DefaultShorts();
  std::vector<std::string> strings;

  int Byte(std::size_t n) const { return n < bytes.size() ? bytes[n] : 0; }
  int Short(std::size_t n) const { return n < shorts.size() ? shorts[n] : 0; }
  std::string String(std::size_t n) const { return n < strings.size() ? strings[n] : std::string(); }
  int EditVersion() const { return Short(7); }

  static std::vector<std::int8_t> DefaultBytes() {
    std::vector<std::int8_t> b(64, 0);
    b[0] = 32;  // tile size
    b[3] = 1;   // MIDI on
    b[4] = 60;  // frame rate
    for (int i = 22; i <= 31; ++i) b[i] = 1;  // function-key permissions
    return b;
  }
  static std::vector<std::int16_t> DefaultShorts() {
    std::vector<std::int16_t> s(16, 0);
    s[7] = 10000;  // edit version
    s[8] = 640;
    s[9] = 480;
    return s;
  }
};

struct MapTransferRequest {
  bool requested = false;
  int map = 0;
  // Half tiles: doubled tiles, past int32 for a far place (MapCoordinates.h).
  std::int64_t x = 0;
  std::int64_t y = 0;
  // Where the transfer was asked for (the processing-point text of its command): a place
  // outside the map is reported there, though the frame update carries the transfer out after
  // other events have run. Empty for the start of a game.
  std::string point;
};

struct FlashState {
  int red = 0, green = 0, blue = 0;
  int remaining = 0;
  int total = 0;
};

// One character as the draw list sees it (the player, a follower or a map event).
struct CharacterDrawInfo {
  int screenBaseY = 0;  // pixels, relative to the map scroll
  int drawHeight = 0;   // pixels
  bool below = false;   // drawn before every upper layer row
  bool above = false;   // drawn after every upper layer row
};

struct EngineWorld {
  // System state.
  int sceneIndex = 0;  // 1 run frames, 0 new game, -1 quit
  MapTransferRequest transfer;
  bool transitionFreeze = false;
  bool transitionScreenHidden = false;
  int secondTransitionGraph = -1;
  int pendingCommonEventStart = -1;
  int textInputActive = 0;
  int mapDrawCacheKey = 0;
  int mapDrawTopRow = 0;
  std::string lastErrorText;
  int statusOverlayMode = 0;
  int secondStartMs = 0;
  int registeredSlotBase[3] = {-11, -11, -11};
  int registeredSlotNext[3] = {0, 0, 0};

  // Screen state of a player without one: the screen services' base reads and writes these
  // (ScreenServices::FrameValues); the player's screen state holds its own.
  float drawIncrement = 1.0f;
  int tone[3] = {0, 0, 0};
  FlashState flash;
  bool mapShown = true;
  int frameCounter = 0;
  int tilesetDrawMode = 0;
  int mapFilterSetting = 0;
  int textInputHandle = -1;

  // Map manager.
  int currentMap = -1;
  int mapHeight = 0;  // tiles
  int scrollX = 0;    // quarter pixels
  int scrollY = 0;
  bool loopVertical = false;
  bool zoomActive = false;
  int zoomPercent = 100;
  bool mapLoaded = false;
  std::vector<CharacterDrawInfo> events;
  CharacterDrawInfo player;
  CharacterDrawInfo followers[5];

  // Basic data.
  BasicDataValues basic;

  // Interpreter: the processing point and the per-frame command counter.
  const EventContextInfo* runningContext = nullptr;
  int pointMapEventId = -1;
  int pointCommonEventId = -1;
  int pointLine = 0;
  int commandsThisFrame = 0;

  // Engine requests and flags served by the frame update.
  bool saveLoaded = false;
  bool tileFlagsRefreshRequest = false;
  bool charaChipReloadRequest = false;
  bool rebuildInProgress = false;
  bool clearScreenAfterReload = false;
  bool debugLogRefreshPending = false;

  // Replay stream.
  bool replayPlaying = false;
  bool replayEnded = false;

  // The mask screen's operations since its last fill, with the flag that it exists.
  MaskOperationLog maskLog;

  // Map view requests of the system and screen state.
  bool PanoramaSpecPending = false;
  bool FogSpecPending = false;
  bool GraphicRefreshFlag = false;
  int MapDrawRange[6] = {0, 0, 0, 0, 0, 0};
  int RouteNoWaitFlag = 0;

  // System values the start-up reads.
  int windowScaleValue = -1;
  int mouseCursorVisible = 1;
};

}  // namespace engine
