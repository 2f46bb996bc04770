#include "app/PlayerSystemValues.h"

#include <algorithm>

#include "engine/screen/MessageWindows.h"
#include "engine/screen/ScreenState.h"

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

#include "app/PlayerDownloads.h"
#include "app/PlayerPanoramaFogValues.h"
#include "app/PlayerSound.h"
#include "app/PlayerGraphics.h"

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/core/input/InputState.h"
#include "engine/core/input/KeyConfig.h"
#include "engine/core/sound/SoundState.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventSystemState.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/SystemState.h"

namespace {

// System value kinds served here.
constexpr std::int32_t kFirstKeyConfig = 52;  // 52-54 keyboard, 55-57 pad: confirm, cancel, sub
constexpr std::int32_t kLastKeyConfig = 57;
constexpr std::int32_t kPointerShown = 74;
constexpr std::int32_t kMillisecondsInSecond = 30;
constexpr std::int32_t kDirectInputTriggers = 146;
constexpr std::int32_t kScrollX = 104;
constexpr std::int32_t kScrollY = 105;
constexpr std::int32_t kEventRunning = 13;
constexpr std::int32_t kPlayerMoving = 35;
constexpr std::int32_t kResetHistory = 120;
constexpr std::int32_t kBaseScreenScale = 119;
constexpr std::int32_t kMouseX = 71;
constexpr std::int32_t kMouseY = 72;
constexpr std::int32_t kDateMode = 75;
constexpr std::int32_t kTimeOffset = 83;
constexpr std::int32_t kCommandsThisFrame = 108;
constexpr std::int32_t kWindowActive = 111;
constexpr std::int32_t kTestPlay = 112;
constexpr std::int32_t kStartWindowScale = 148;
constexpr std::int32_t kDownloadState = 48;  // 43-47: received, total, speed, elapsed, remaining
// System strings: Game.ini's proxy address and port.
constexpr std::int32_t kProxyString = 20;
constexpr std::int32_t kProxyPortString = 21;
// The texts put before and after every message.
constexpr std::int32_t kMessageHeadString = 26;
constexpr std::int32_t kMessageTailString = 27;
constexpr std::int32_t kFrameSkipLevel = 33;
// The screen state's text shadow distance, choice cursor blend mode and ruby size.
constexpr std::int32_t kShadowDistance = 21;
constexpr std::int32_t kCursorBlendMode = 22;
constexpr std::int32_t kRubySize = 23;

// The running screen state's field behind kinds 21-23; null for other kinds.
std::int32_t* ScreenEngineValue(std::int32_t kind) {
  engine::ScreenState& screen = engine::TheScreenState();
  switch (kind) {
    case kShadowDistance:
      return &screen.shadowDistance;
    case kCursorBlendMode:
      return &screen.cursorBlendMode;
    case kRubySize:
      return &screen.rubyFontSize;
    default:
      return nullptr;
  }
}

// The screen scale every game pixel is drawn at (2 for a 320 x 240 game).
std::int32_t BaseScreenScale() { return std::max(engine::StartUpState().ScreenScale, 1); }

// The engine's plain numbers: the interpreter's command counter of this frame, whether the
// window is active, test play, the screen scale, the pointer as the last input poll saw it (in
// game pixels, clamped to the screen), the date values' clock and the start-up's window scale.
// False for other kinds.
bool PlainEngineValue(std::int32_t kind, std::int32_t& value) {
  switch (kind) {
    case kCommandsThisFrame: value = engine::World().commandsThisFrame; return true;
    case kWindowActive: value = engine::Services().Window().IsAppActive() ? 1 : 0; return true;
    case kTestPlay: value = engine::StartUpState().TestPlayFlag != 0 ? 1 : 0; return true;
    case kBaseScreenScale: value = BaseScreenScale(); return true;
    case kMouseX: value = engine::GetInputState().mouseX; return true;
    case kMouseY: value = engine::GetInputState().mouseY; return true;
    case kDateMode: value = engine::TheSystemState().dateMode; return true;
    case kTimeOffset: value = engine::TheSystemState().timeOffset; return true;
    case kStartWindowScale: value = engine::World().windowScaleValue; return true;
    default: return false;
  }
}

// Writes of the kinds above that take one (the value already limited by the store's rules).
bool SetPlainEngineValue(std::int32_t kind, std::int32_t value) {
  switch (kind) {
    case kMouseX:
    case kMouseY: {
      // The written coordinate, in window pixels; the other stays where the pointer is now (a
      // write of 71 and then 72 in one frame, before any poll, puts it at both). The next poll
      // reads it there.
      if (!ZeDod::IsLibraryInitialized()) return true;
      int x = 0, y = 0;
      ZeDod::GetCursorScreenPos(&x, &y);
      (kind == kMouseX ? x : y) = value * BaseScreenScale();
      ZeDod::ScreenToWindowPos(x, y);
      return true;
    }
    case kDateMode: engine::TheSystemState().dateMode = value; return true;
    case kTimeOffset: engine::TheSystemState().timeOffset = value; return true;
    case kStartWindowScale: engine::World().windowScaleValue = value; return true;
    default: return false;
  }
}

// The strings the player holds for the game: the key names, the shown message and choices,
// the wrap texts around every message, the folders and the command line, the last error and
// the call chain of the running event, the first pad's name. False for other kinds.
bool HeldString(std::int32_t kind, std::string& text) {
  const engine::StartUpGlobals& start = engine::StartUpState();
  if (kind >= 1 && kind <= 6) {
    // 1-3 the keyboard keys of confirm, cancel and sub, 4-6 their pad buttons.
    text = engine::GetKeyConfigName((kind - 1) % 3, kind <= 3);
    return true;
  }
  if (kind >= 40 && kind <= 49) {
    text = GetEventSystemState().choiceTexts[static_cast<std::size_t>(kind - 40)];
    return true;
  }
  switch (kind) {
    case 25: text = GetEventSystemState().lastMessageText; return true;
    case 26: text = engine::TheScreenState().messageHead; return true;
    case 27: text = engine::TheScreenState().messageTail; return true;
    case 52: text = start.DataFolder; return true;
    case 54: text = engine::World().lastErrorText; return true;
    case 55: text = engine::EventCallTrace(engine::World().runningContext, false); return true;
    case 70: {
      // The instance name as the pad input reports it (the counting is the caller's).
      std::string instance(260 * 3 + 1, '\0');
      if (ZeDod::ReadJoypadNames(instance.data(), nullptr) != 0) return true;
      text = instance.c_str();
      return true;
    }
    case 73: text = start.BasicDataFolder; return true;  // the reader drops its last character
    case 75: text = start.CommandLineUtf8; return true;
    case 76: text = start.SystemLanguageName; return true;
    default: return false;
  }
}

}  // namespace

std::int32_t PlayerEngineValues::EngineValue(std::int32_t kind) {
  if (const std::int32_t* field = ScreenEngineValue(kind)) return *field;
  if (kind >= kFirstKeyConfig && kind <= kLastKeyConfig) {
    const bool keyboard = kind < kFirstKeyConfig + 3;
    return engine::GetKeyConfig((kind - kFirstKeyConfig) % 3, keyboard);
  }
  if (kind == kDirectInputTriggers) return engine::LiveInputSettings().directInputTriggers;
  if (kind == kMillisecondsInSecond) return engine::MillisecondsInCurrentSecond();
  if (kind == kScrollX || kind == kScrollY) return engine::TheMap().ScrollPixels(kind == kScrollY);
  if (IsPlayingSoundValue(kind)) return PlayingSoundValue(kind);
  if (kind == kEventRunning) {
    // The player-movement lock kept in the screen state (a load clears it), or an event that
    // runs in the main context now.
    const ScreenStateValues* screen = GetRunningScreenState();
    const bool locked = screen != nullptr && screen->GameStateValue(kEventRunning) != 0;
    return locked || !MainEventContext().Idle() ? 1 : 0;
  }
  if (kind == kPlayerMoving) return engine::ThePlayer().CheckCharacterMoving() ? 1 : 0;
  // The message and choice windows: a message (or choice) shows; the selected choice.
  if (kind == 12) return engine::GetTalkWindowState().messageShowing ? 1 : 0;
  if (kind == 20) return engine::GetTalkWindowState().lastChoice;
  if (kind == kResetHistory) return engine::TitleReturnReason();
  if (std::int32_t download = 0; DownloadSystemValue(kind, &download)) return download;
  if (std::int32_t plain = 0; PlainEngineValue(kind, plain)) return plain;
  if (std::int32_t graphicsValue = 0; GraphicsEngineValue(kind, BaseScreenScale(), &graphicsValue)) {
    return graphicsValue;
  }
  return EngineSystemAccess::EngineValue(kind);
}

void PlayerEngineValues::SetEngineValue(std::int32_t kind, std::int32_t value) {
  if (std::int32_t* field = ScreenEngineValue(kind)) {
    if (kind == kCursorBlendMode) value = std::clamp(value, 0, 3);
    if (kind == kRubySize) value = std::max(value, 0);
    *field = value;
    return;
  }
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
  if (IsPlayingSoundValue(kind)) {
    SetPlayingSoundValue(kind, value);
    return;
  }
  if (kind == kResetHistory) {
    engine::TitleReturnReason() = value;
    return;
  }
  if (kind == kDownloadState) {
    if (value == -1) AbortDownloadFromSystemValue();
    return;
  }
  if (SetPlainEngineValue(kind, value)) return;
  if (SetGraphicsEngineValue(kind, BaseScreenScale(), value)) return;
  EngineSystemAccess::SetEngineValue(kind, value);
}

void PlayerEngineValues::OnRunningStateValueWritten(std::int32_t kind, std::int32_t value,
                                                    std::int32_t oldValue) {
  if (kind == kPointerShown) {
    engine::Services().Window().SetMouseCursorVisible(value);
    return;
  }
  if (SoundCorrectionSetting(kind) != nullptr) {
    ApplySoundCorrection(kind);
    return;
  }
  if (TakePanoramaFogNumber(kind)) return;
  if (kind == kFrameSkipLevel) {
    // The level applies at once, and Game.ini keeps it; the record holds the level applied.
    engine::SetFrameSkipLevel(value);
    engine::TheScreenState().frameSkipLevel = engine::LoopState().FrameSkipLevel;
    return;
  }
  EngineSystemAccess::OnRunningStateValueWritten(kind, value, oldValue);
}

std::string PlayerEngineValues::EngineString(std::int32_t kind) {
  if (kind == 33 || kind == 34) return PlayingSoundName(kind);
  if (kind == kProxyString) return engine::GameIni().Proxy;
  if (kind == kProxyPortString) return engine::GameIni().ProxyPort;
  if (IsPanoramaFogString(kind)) return PanoramaFogString(kind);
  if (std::string text; HeldString(kind, text)) return text;
  return EngineSystemAccess::EngineString(kind);
}

void PlayerEngineValues::SetEngineString(std::int32_t kind, const std::string& value) {
  if (kind == kProxyString || kind == kProxyPortString) {
    std::string& setting = kind == kProxyString ? engine::GameIni().Proxy : engine::GameIni().ProxyPort;
    setting = value.substr(0, engine::kGameIniTextValueLimit);
    return;
  }
  if (SetPanoramaFogString(kind, value)) return;
  if (kind == kMessageHeadString || kind == kMessageTailString) {
    engine::ScreenState& screen = engine::TheScreenState();
    (kind == kMessageHeadString ? screen.messageHead : screen.messageTail) = value;
    return;
  }
  EngineSystemAccess::SetEngineString(kind, value);
}

std::int32_t PlayerEngineValues::JoypadCount() { return ZeDod::GetJoypadCount(); }

std::int32_t PlayerEngineValues::JoypadKind() { return ZeDod::QueryJoypadKind(); }

void ConnectSystemValues(PlayerScreenState& screen, PlayerEngineValues& engineValues) {
  // The running game's store follows its screen state.
  ScreenStateValues* previous = GetRunningScreenState();
  SetRunningScreenState(&screen);
  engine::SetTheScreenState(&screen);
  // The sound manager's record of what plays and the key configuration are the screen
  // state's: saved with it and replaced by a load.
  engine::SetSoundScreen(&screen.sound);
  engine::SetLiveKeyConfig(&screen.keyConfig);
  VariableStore& store = GetVariableStore();
  if (store.owner == previous) store.owner = &screen;
  SetEngineSystemAccess(&engineValues);
}

void DisconnectSystemValues(PlayerScreenState& screen, PlayerEngineValues& engineValues) {
  if (&engine::TheScreenState() == &screen) engine::SetTheScreenState(nullptr);
  if (&engine::SoundScreen() == &screen.sound) engine::SetSoundScreen(nullptr);
  if (&engine::LiveKeyConfig() == &screen.keyConfig) engine::SetLiveKeyConfig(nullptr);
  if (GetRunningScreenState() == &screen) {
    SetRunningScreenState(nullptr);
    // A store still linked to this screen state goes back to the plain one, not to freed memory.
    VariableStore& store = GetVariableStore();
    if (store.owner == &screen) store.owner = GetRunningScreenState();
  }
  if (&GetEngineSystemAccess() == &engineValues) SetEngineSystemAccess(nullptr);
}
