#include "app/PlayerDataCommands.h"

#include "ZeDodSource/ZdSound/ZdSound.h"

std::int32_t PlayerDataCommands::SoundLengthMs(const std::string& name) {
  // The command has already confined the name to the game folder.
  const ZeDod::HandleValue handle = ZeDod::LoadSoundFileByExtension(name.c_str());
  if (handle == -1) return -1;
  const std::int64_t ms = ZeDod::GetSoundTotalTimeMs(handle);
  ZeDod::DeleteSoundHandle(handle);
  return static_cast<std::int32_t>(ms);
}
