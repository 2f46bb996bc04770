#include "app/PlayerDataCommands.h"

#include <algorithm>

#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/sound/SoundHost.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/data/MemoryBudget.h"
#include "engine/screen/ScreenState.h"

namespace {

// The key-wait repeat switches among the running game's values.
constexpr std::int32_t kConfirmRepeatValue = 59;
constexpr std::int32_t kCancelRepeatValue = 60;

}  // namespace

std::int32_t PlayerDataCommands::SoundLengthMs(const std::string& name) {
  // The command has already confined the name to the game folder. The sound is loaded within
  // the memory for sounds, as the sound manager's are (a stream from memory copies its file).
  engine::SoundHost& host = engine::GetSoundHost();
  ZeDod::HandleValue handle = -1;
  const bool fits = engine::SoundBudget().Run([&](std::int64_t room) -> std::int64_t {
    host.BeginSoundLoad(room);
    handle = ZeDod::LoadSoundFileByExtension(name.c_str());
    const std::int64_t asked = host.EndSoundLoad();
    if (handle != -1) return 0;
    return asked > 0 ? asked : MemoryBudget::ReadRefused();
  });
  if (!fits) engine::ReportSoundMemoryRefusal(name);
  if (handle == -1) return -1;
  const std::int64_t ms = ZeDod::GetSoundTotalTimeMs(handle);
  ZeDod::DeleteSoundHandle(handle);
  return static_cast<std::int32_t>(ms);
}

std::int32_t PlayerDataCommands::ConfirmRepeat() {
  return engine::TheScreenState().GameStateValue(kConfirmRepeatValue);
}

std::int32_t PlayerDataCommands::CancelRepeat() {
  return engine::TheScreenState().GameStateValue(kCancelRepeatValue);
}

double PlayerDataCommands::WindowScale() {
  double x = 1.0, y = 1.0;
  engine::Services().Window().GetWindowScaleFactors(x, y);
  return x;
}

void PlayerDataCommands::SetTextInputFont(const std::string& firstGameFont, std::int32_t fontType) {
  const engine::ScreenState& screen = engine::TheScreenState();
  const int scale = std::max(engine::StartUpState().ScreenScale, 1);
  // Slot 0 is the message text's font; its request counts once the face was found.
  const bool messageFace = screen.fontRequestStates.size() > 0 && screen.fontRequestStates[0] == 1 &&
                           !screen.fontRequests.empty();
  const std::string& face = messageFace ? screen.fontRequests[0] : firstGameFont;
  ZeDod::SetDefaultFontSize(screen.messageFontSize * scale);
  ZeDod::SetDefaultFontName(face.c_str(), -1);
  ZeDod::SetDefaultFontThickness(screen.fontThickness);
  ZeDod::SetDefaultFontType(fontType);
}
