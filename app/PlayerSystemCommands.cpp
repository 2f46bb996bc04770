/*
 * Registers the system command handlers and installs one static services object, which outlives
 * the call and reports a saved screenshot as 0, else -1.
 */
#include "app/PlayerSystemCommands.h"

#include "ZeDodSource/ZdGraphics/ScreenShot.h"
#include "engine/event/commands/SystemCommands.h"

namespace {

class PlayerSystemCommandServices : public SystemCommandServices {
 public:
  int SaveScreenAsJpeg(const std::string& path) override { return ZeDod::SaveScreenAsJpeg(path.c_str()) == 0 ? 0 : -1; }
};

}  // namespace

void ConnectPlayerSystemCommands() {
  static PlayerSystemCommandServices services;
  RegisterSystemCommands();
  SetSystemCommandServices(&services);
}
