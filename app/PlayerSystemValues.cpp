#include "app/PlayerSystemValues.h"

#include "app/PlayerGraphics.h"

#include "engine/core/EngineServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/input/InputState.h"
#include "engine/core/input/KeyConfig.h"
#include "engine/data/VariableStore.h"
#include "engine/map/MapWorld.h"

namespace {

// System value kinds served here.
constexpr std::int32_t kRepeatDelay = 15;
constexpr std::int32_t kRepeatInterval = 16;
constexpr std::int32_t kFirstKeyConfig = 52;  // 52-54 keyboard, 55-57 pad: confirm, cancel, sub
constexpr std::int32_t kLastKeyConfig = 57;
constexpr std::int32_t kPointerShown = 74;
constexpr std::int32_t kMillisecondsInSecond = 30;
constexpr std::int32_t kPovDirections = 134;
constexpr std::int32_t kStickDirections = 135;
constexpr std::int32_t kDirectInputTriggers = 146;
constexpr std::int32_t kScrollX = 104;
constexpr std::int32_t kScrollY = 105;
constexpr std::int32_t kBaseScreenScale = 119;

// The live setting behind a game-state kind, or null for a kind that is only stored.
std::int32_t* LiveSetting(std::int32_t kind) {
  engine::InputSettings& input = engine::LiveInputSettings();
  switch (kind) {
    case kRepeatDelay:
      return &input.repeatDelay;
    case kRepeatInterval:
      return &input.repeatInterval;
    case kPointerShown:
      return &engine::World().mouseCursorVisible;
    case kPovDirections:
      return &input.povDirections;
    case kStickDirections:
      return &input.stickDirections;
    default:
      return nullptr;
  }
}

}  // namespace

std::int32_t PlayerScreenState::GameStateValue(std::int32_t kind) const {
  if (const std::int32_t* live = LiveSetting(kind)) return *live;
  return PlainScreenStateValues::GameStateValue(kind);
}

void PlayerScreenState::SetGameStateValue(std::int32_t kind, std::int32_t value) {
  if (std::int32_t* live = LiveSetting(kind)) {
    *live = value;
    return;
  }
  PlainScreenStateValues::SetGameStateValue(kind, value);
}

void PlayerScreenState::Renew() {
  values.fill(0);
  // The trigger switch is an engine setting outside the game state: a new game keeps it.
  engine::InputSettings& input = engine::LiveInputSettings();
  const std::int32_t triggers = input.directInputTriggers;
  input = engine::InputSettings();
  input.directInputTriggers = triggers;
  engine::World().mouseCursorVisible = 1;
}

std::int32_t PlayerEngineValues::EngineValue(std::int32_t kind) {
  if (kind >= kFirstKeyConfig && kind <= kLastKeyConfig) {
    const bool keyboard = kind < kFirstKeyConfig + 3;
    return engine::GetKeyConfig((kind - kFirstKeyConfig) % 3, keyboard);
  }
  if (kind == kDirectInputTriggers) return engine::LiveInputSettings().directInputTriggers;
  if (kind == kMillisecondsInSecond) return engine::MillisecondsInCurrentSecond();
  if (kind == kScrollX || kind == kScrollY) return engine::TheMap().ScrollPixels(kind == kScrollY);
  std::int32_t graphicsValue = 0;
  if (kind != kBaseScreenScale && GraphicsEngineValue(kind, EngineValue(kBaseScreenScale), &graphicsValue)) {
    return graphicsValue;
  }
  return EngineSystemAccess::EngineValue(kind);
}

void PlayerEngineValues::SetEngineValue(std::int32_t kind, std::int32_t value) {
  if (kind >= kFirstKeyConfig && kind <= kLastKeyConfig) {
    const bool keyboard = kind < kFirstKeyConfig + 3;
    engine::SetKeyConfig(value, (kind - kFirstKeyConfig) % 3, keyboard);
    return;
  }
  if (kind == kDirectInputTriggers) {
    engine::LiveInputSettings().directInputTriggers = value;
    return;
  }
  if (kind == kScrollX || kind == kScrollY) {
    engine::TheMap().SetScrollPixels(kind == kScrollY, value);
    return;
  }
  if (SetGraphicsEngineValue(kind, EngineValue(kBaseScreenScale), value)) return;
  EngineSystemAccess::SetEngineValue(kind, value);
}

void PlayerEngineValues::OnRunningStateValueWritten(std::int32_t kind, std::int32_t value,
                                                    std::int32_t oldValue) {
  if (kind == kPointerShown) {
    engine::Services().Window().SetMouseCursorVisible(value);
    return;
  }
  EngineSystemAccess::OnRunningStateValueWritten(kind, value, oldValue);
}

void ConnectSystemValues(PlayerScreenState& screen, PlayerEngineValues& engineValues) {
  // The running game's store follows its screen state.
  ScreenStateValues* previous = GetRunningScreenState();
  SetRunningScreenState(&screen);
  VariableStore& store = GetVariableStore();
  if (store.owner == previous) store.owner = &screen;
  SetEngineSystemAccess(&engineValues);
}

void DisconnectSystemValues(PlayerScreenState& screen, PlayerEngineValues& engineValues) {
  if (GetRunningScreenState() == &screen) {
    SetRunningScreenState(nullptr);
    // A store still linked to this screen state goes back to the plain one, not to freed memory.
    VariableStore& store = GetVariableStore();
    if (store.owner == &screen) store.owner = GetRunningScreenState();
  }
  if (&GetEngineSystemAccess() == &engineValues) SetEngineSystemAccess(nullptr);
}
