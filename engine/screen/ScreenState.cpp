#include "engine/screen/ScreenState.h"

namespace engine {

ScreenState::ScreenState() {}
void ScreenState::ResetScreenState() {}
void ScreenState::Renew() {}
void ScreenState::ReleaseCaptures() {}
void ScreenState::StartToneChange(int r, int g, int b, int frames) {}
void ScreenState::StartFlash(int r, int g, int b, int frames) {}
void ScreenState::UpdateScreenEffects(int step) {}
void ScreenState::ApplyScreenTone(int mode, bool reset, int* out) {}
void ScreenState::DrawFlash() {}
void ScreenState::ApplyScreenFilters(int stage) {}
void ScreenState::EnsureEffectGraph() {}
int ScreenState::CaptureScreenImage(int kind) { return 0; }

namespace {
ScreenState* g_runningScreen = nullptr;
}  // namespace

ScreenState& TheScreenState() {
  static ScreenState plain;
  return g_runningScreen != nullptr ? *g_runningScreen : plain;
}
void SetTheScreenState(ScreenState* state) { g_runningScreen = state; }

}  // namespace engine
