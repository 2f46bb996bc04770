// The engine skeleton's process-wide values: filled by the start-up, read by the loops, the
// services and the shutdown. They live for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// The newest edit version of game data this player handles (major x 100 + minor / 10).
inline constexpr std::int32_t kProgramFileVersion = 376;

struct StartUpGlobals {
  std::int32_t ProgramVersion = 0;
  std::int32_t TestPlayFlag = 0;
  std::int32_t DebugWindowOption = 0;
  std::string CommandLineUtf8;
  std::string DataFolder = "Data/";
  std::string ArchiveExtension = ".moss";
  std::string BasicDataFolder = "BasicData/";
  std::u16string BasicDataFolderW = u"BasicData/";
  std::string ExtraBasicFolder1;  // "-basic"
  std::string ExtraBasicFolder2;  // "-basic2"
  std::vector<std::u16string> BasicDataFolderList;
  std::string IconFolder;
  std::string GameFolder;
  // GameFolder as the player was told it, links kept (reports strip both from their texts).
  std::string GameFolderAsGiven;
  std::string DataPath;
  std::int32_t ArchiveMode = 0;
  std::int32_t PosErrorStopFlag = 0;
  std::int32_t TileSize = 32;
  std::int32_t ScreenScale = 1;
  std::int32_t ScreenWidth = 640;
  std::int32_t ScreenHeight = 480;
  std::int32_t FrameTicks = 1;
  std::int32_t DrawFilterSetting = 0;
  std::int32_t MidiEnabled = 0;
  std::vector<std::u16string> PrivateFontList;
  std::int32_t MonitorRect[4] = {0, 0, 0, 0};
  std::string SystemLanguageName;
  void* MainWindowHandle = nullptr;
  std::int32_t UiLanguage = 1;
  std::int32_t ColourBits = 32;
  std::string ClipboardTextAtStart;
};

struct LoopGlobals {
  bool StateReloadFlag = false;
  bool LibraryEnding = false;
  std::int32_t PacingCarryMs = 0;
  std::int32_t MeasuredFps = 0;
  // Frames drawn in the last full second, as the status overlay counts them.
  std::int32_t DrawnFps = 0;
  std::int32_t InBackground = 0;
  std::int32_t BackgroundSinceMs = 0;
  std::int32_t BackgroundTotalMs = 0;
  std::int64_t FrameStartStamps[5] = {0, 0, 0, 0, 0};
  std::int64_t DrawDurationUs = 0;
  std::int32_t OverlayCounter = 0;
  std::int32_t PlaySeconds = 0;
  std::int32_t FrameSkipLevel = 0;
};

StartUpGlobals& StartUpState();
LoopGlobals& LoopState();

// Back to the values before a start (tests run several starts in one process).
void ResetEngineGlobals();

// The difference a - b of two readings of the 32-bit millisecond clock, taken modulo 2^31 so
// that the wrap of the counter never turns elapsed time into a huge negative value.
inline std::int32_t ClockDiffMs(std::int32_t a, std::int32_t b) {
  std::uint32_t d = (static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) & 0x7FFFFFFFu;
  // A difference in the upper half of the 31-bit range is a reading taken before the base.
  return d >= 0x40000000u ? static_cast<std::int32_t>(static_cast<std::int64_t>(d) - 0x80000000LL)
                         : static_cast<std::int32_t>(d);
}

}  // namespace engine
