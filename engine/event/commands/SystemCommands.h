// The event commands that reach outside the running script: closing the windows another
// context waits on (104, 105), the debug window's text and watches of test play (106, 107),
// common events called by name or brought in from ".common" files (300), downloads (260)
// and the system command (10001: restart, folders, screenshots, copies, tile images).
#pragma once

#include <cstdint>
#include <string>

struct EventContext;

// Installs the handlers of these commands into the interpreter's dispatcher.
void RegisterSystemCommands();

bool RunCloseChoiceCommand(EventContext& context);        // 104
bool RunCloseMessageCommand(EventContext& context);       // 105
bool RunDebugTextCommand(EventContext& context);          // 106
bool RunClearDebugTextCommand(EventContext& context);     // 107
bool RunDownloadCommand(EventContext& context);           // 260
bool RunCommonEventByNameCommand(EventContext& context);  // 300
bool RunSystemCommand(EventContext& context);             // 10001

// What these commands need of the screen. The player installs one object; the base saves no
// screenshots.
class SystemCommandServices {
 public:
  virtual ~SystemCommandServices() = default;
  // Saves the whole game screen as a JPEG file (path relative to the current folder);
  // 0 when it was written, -1 otherwise.
  virtual int SaveScreenAsJpeg(const std::string& path) { return -1; }
};

void SetSystemCommandServices(SystemCommandServices* services);  // null: the base
SystemCommandServices& GetSystemCommandServices();

// Highest slot number of the tile-image text ("name=>n,..."): a larger one is refused with a
// report instead of growing the image lists without bound.
inline constexpr std::int32_t kMaxTileImageSlot = 10000;

// Whether a common-event name names a ".common" file: longer than 6 bytes and holding
// ".common" (as written) that starts before its last 6 bytes.
bool IsCommonEventFileName(const std::string& name);
