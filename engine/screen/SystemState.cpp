#include "engine/screen/SystemState.h"

namespace engine {

SystemState::SystemState() {}
void SystemState::CreateTransitionScreens() {}
void SystemState::SetTransitionImage(int id, int time, int parameter) {}
void SystemState::StartTransition() {}
bool SystemState::CaptureForTransition() { return false; }
bool SystemState::RunTransition() { return false; }
void SystemState::DrawTransition() {}
void SystemState::UpdateTransitionTimer(int step) {}
void SystemState::ClipMouseCursor(int mode) {}

SystemState& TheSystemState() {
  static SystemState state;
  return state;
}
void RenewSystemState() {}

}  // namespace engine
