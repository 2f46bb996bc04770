#include "engine/core/sound/SoundState.h"

namespace engine {

namespace {
SoundScreenState* g_installedScreen = nullptr;
}  // namespace

SoundScreenState& SoundScreen() {
  static SoundScreenState state;
  return g_installedScreen != nullptr ? *g_installedScreen : state;
}

void SetSoundScreen(SoundScreenState* screen) { g_installedScreen = screen; }

SoundSystemState& SoundSystem() {
  static SoundSystemState state;
  return state;
}

void ResetSoundGameState() {
  SoundScreen() = SoundScreenState();
  SoundSystem() = SoundSystemState();
}

std::int32_t SavedMusicId(int kind, std::int32_t dataCount) {
  const std::int32_t id = kind == 0 ? SoundScreen().currentBgmIndex : SoundScreen().currentBgsIndex;
  // No music, a missing type and the registered slots all come back as "none".
  if (id < 0 || dataCount < 0 || id >= dataCount - 10) return -3;
  return id;
}

}  // namespace engine
