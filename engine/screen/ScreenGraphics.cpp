#include "engine/screen/ScreenGraphics.h"

namespace engine {
namespace {
ScreenGraphics* g_installedGraphics = nullptr;
}  // namespace

void SetScreenGraphics(ScreenGraphics* graphics) { g_installedGraphics = graphics; }

ScreenGraphics& GetScreenGraphics() {
  static ScreenGraphics base;
  return g_installedGraphics != nullptr ? *g_installedGraphics : base;
}

}  // namespace engine
