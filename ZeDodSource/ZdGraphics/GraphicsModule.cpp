// The graphics module's state and its start and end.
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

#include "ZeDodSource/ZdGraphics/DrawSettings.h"

namespace ZeDod {

GraphicsState& GetGraphicsState() {
  static GraphicsState state{};
  return state;
}

GraphicsModuleHost& GetGraphicsModuleHost() {
  static GraphicsModuleHost host;
  return host;
}

}  // namespace ZeDod
