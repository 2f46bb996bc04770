// The operations of the library's other parts that the start, the end, the message pump and
// the window call: graphics, sound, input, text input, movies, models, files, char codes,
// the log, memory and handles. Each slot carries the name of the operation it stands for;
// a null slot is a part that is not in this build, and its call is skipped with the neutral
// result noted beside it (0 for the start steps, so a library without that part still
// starts). ConnectLibraryParts (ZdLibrary) fills the slots of the parts that exist; tests
// fill them with recording fakes.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

namespace ZeDod {

// A display as the graphics layer describes it (primary flag, DPI, monitor rectangle, mode).
struct DisplayRecord {
  int Primary;
  int DpiX, DpiY;
  RECT Monitor;
  int Width, Height;
  int DesktopWidth, DesktopHeight;
  int ColourBits;
  int RefreshRate;
};

// One touch point and one frame of them, in draw-screen pixels.
struct TouchPoint {
  DWORD Device;
  DWORD Id;
  int X, Y;
};
struct TouchFrame {
  std::int64_t Time;
  int PointCount;
  TouchPoint Points[16];
};

struct LibraryParts {
  // ---- log (null slots write nothing)
  void (*WriteLogText)(const char* utf8) = nullptr;
  void (*WriteLogTextWithError)(int errorCode, const char* utf8) = nullptr;
  void (*IncrementLogIndent)() = nullptr;
  void (*DecrementLogIndent)() = nullptr;
  int (*OpenLogFile)() = nullptr;
  int (*CloseLogFile)() = nullptr;
  int (*OpenScreenLog)() = nullptr;
  int (*CloseScreenLog)() = nullptr;
  // ---- clocks, flags, memory, handles, char codes, math
  int (*GetTimeMilliseconds)() = nullptr;  // null: a steady clock of the library's own
  void (*SleepMilliseconds)(int ms) = nullptr;
  int (*ClearWindowDestroyed)() = nullptr;
  int (*MarkWindowDestroyed)() = nullptr;
  int (*SetASyncLoadEnabled)(int flag) = nullptr;
  int (*InitializePerformanceCounter)() = nullptr;
  // 0 makes the library clock run on the multimedia timer instead of the counter.
  void (*SetPerformanceCounterFrequency)(std::uint64_t frequency) = nullptr;
  int (*InitializeCharCodeSystem)() = nullptr;
  int (*BuildSineTable)() = nullptr;
  int (*DetectDefaultCharCode)() = nullptr;
  void (*MemoryTick)() = nullptr;
  void (*DumpAllAllocations)() = nullptr;
  int (*TerminateMemory)() = nullptr;
  int (*RunDeferredHandleDeletes)(int untilEmpty) = nullptr;
  int (*FreeWinApiTable)() = nullptr;
  int (*SetFatalErrorInfo)(int code, const char* utf8) = nullptr;
  void (*ExitProcess)(int code) = nullptr;  // null: std::exit
  // ---- files and archives
  int (*InitializeArchiveAccess)() = nullptr;
  int (*InitializeLowLevelFileFunctions)() = nullptr;
  int (*TerminateArchiveAccess)() = nullptr;
  int (*InitializeFileAccess)() = nullptr;
  int (*TerminateFileAccess)() = nullptr;
  // The current folder as UTF-8 (start folder kept and put back).
  int (*LowLevelGetCurrentDirectory)(char* buffer, int bytes) = nullptr;
  int (*LowLevelSetCurrentDirectory)(const char* folder) = nullptr;
  // ---- system information, COM
  int (*LogSystemInformation)() = nullptr;  // null: the window file's own short version
  HRESULT (*CoInitializeEx)() = nullptr;    // null: S_OK (no apartments on this platform)
  void (*CoUninitialize)() = nullptr;
  // ---- graphics front end
  int (*GetFullScreenResolutionKind)() = nullptr;
  int (*GetScreenColourBits)() = nullptr;                // null: 16
  int (*GetScreenSizeOrDefault)(int* w, int* h) = nullptr;  // null: 640 x 480
  int (*SetScreenSizeAndDepth)(int w, int h, int bits, int rate) = nullptr;
  int (*SetupDisplayInfo)() = nullptr;
  int (*GetSelectedDisplay)(DisplayRecord* record) = nullptr;  // null: the primary monitor
  int (*GetDisplayModeCount)(int display) = nullptr;
  int (*GetDisplayModeInfo)(int index, int display, int* w, int* h, int* bits, int* rate) = nullptr;
  int (*IsSoftwareRendererOnly)() = nullptr;
  int (*ChooseFullScreenDisplayMode)(int* w, int* h) = nullptr;
  int (*SetGraphRestoreCallback)(void (*callback)()) = nullptr;
  int (*HasGraphRestoreCallback)() = nullptr;
  int (*InitializeBaseImage)() = nullptr;
  int (*InitializeSoftImageHandle)() = nullptr;
  int (*InitializeMovieHandles)() = nullptr;
  int (*StartGraphicsModule)() = nullptr;
  int (*SetDrawTarget)(int target) = nullptr;
  int (*GetDrawTarget)() = nullptr;  // null: -2, the back screen
  int (*DeleteAllSoftImages)() = nullptr;
  int (*EndGraphicsModule)() = nullptr;
  int (*TerminateBaseImage)() = nullptr;
  int (*TerminateSoftImageHandle)() = nullptr;
  int (*TerminateMovieHandles)() = nullptr;
  int (*Graphics_Backend_SysMemTexturePool_Trim)() = nullptr;
  int (*PresentScreenWithSubBackBuffer)() = nullptr;
  int (*PresentScreenWithSubBackBufferAlias)() = nullptr;
  int (*IsGraphicsStarted)() = nullptr;
  int (*IsPresentingNow)() = nullptr;
  int (*IsHardwareDeviceActive)() = nullptr;
  int (*GraphicsApi)() = nullptr;
  int (*GetBackgroundColour)(int* r, int* g, int* b) = nullptr;  // 1 when one is set
  int (*GetVSyncWait)() = nullptr;
  int (*SetVSyncWait)(int flag) = nullptr;
  int (*ChangeScreenMode)(int w, int h, int bits, int rate) = nullptr;
  // 1 while a screen-mode change runs; its saved client size then.
  int (*IsScreenModeChanging)(int* savedClientW, int* savedClientH) = nullptr;
  int (*GetScreenSizeAndDepth)(int* w, int* h, int* bits) = nullptr;
  int (*GetMaskScreenUse)() = nullptr;
  int (*SetMaskScreenUse)(int flag) = nullptr;
  int (*DisplayToScreenPos)(int x, int y, int* outX, int* outY) = nullptr;  // negative: failed
  int (*ScreenToDisplayPos)(int x, int y, int* outX, int* outY) = nullptr;
  int (*Graphics_Backend_Device_CheckLost)() = nullptr;
  int (*Graphics_Backend_Device_Release)() = nullptr;
  int (*Graphics_D3D11_SetFullscreenState)(int flag) = nullptr;
  int (*RecreateGraphicsDevice)() = nullptr;
  int (*UsesDirectDrawPresent)() = nullptr;
  // ---- movies, models, Live2D
  int (*PauseAllMovies)() = nullptr;
  int (*ResumeAllMovies)() = nullptr;
  int (*InitializeModelSystem)() = nullptr;
  int (*TerminateModelSystem)() = nullptr;
  int (*InitializeLive2D)() = nullptr;
  int (*TerminateLive2D)() = nullptr;
  // ---- sound
  int (*StartPlatformSoundDecoders)() = nullptr;
  int (*InitializeSoundSystem)() = nullptr;
  int (*TerminateSoundSystem)() = nullptr;
  int (*EndPlatformSoundDecoders)() = nullptr;
  int (*StopCurrentMusic)() = nullptr;
  int (*UpdateStreamSounds)() = nullptr;
  int (*UpdateSoftSoundPlayers)() = nullptr;
  int (*PrunePlaying3DSounds)() = nullptr;
  int (*PruneStoppedSoundsFromPlayingList)() = nullptr;
  int (*DeleteStoppedAutoDeleteSounds)() = nullptr;
  int (*UpdateMusicPlayState)() = nullptr;
  int (*CheckSoundDeviceChange)() = nullptr;
  int (*PauseOrResumeAllSounds)(int pause) = nullptr;
  int (*PauseOrResumeAllSoftSoundPlayers)(int pause) = nullptr;
  void (*OnMciNotify)(WPARAM wParam, LPARAM lParam) = nullptr;
  // ---- input, pads, text input, key-input handles, network
  int (*OpenInputDevices)() = nullptr;
  int (*CloseInputDevices)() = nullptr;
  int (*IsInputOpen)() = nullptr;
  int (*ReacquireInputDevices)() = nullptr;
  int (*ApplyJoypadVibration)() = nullptr;
  int (*SetupJoypads)() = nullptr;
  int (*UpdateKeyboardState)(int processMessages) = nullptr;
  int (*UpdateJoypadVibrationTimers)() = nullptr;
  int (*AppendMouseClick)(int button, int x, int y) = nullptr;
  int (*AppendMouseButtonEvent)(int button, int x, int y, int kind) = nullptr;
  int (*OnTouchFrame)(const TouchFrame* frame) = nullptr;
  void (*SetInputMessageFlag)(int which, int value) = nullptr;  // which 0: 0x46F, 1: 0x470
  int (*StartTextInput)() = nullptr;
  int (*StopTextInput)() = nullptr;
  int (*PushInputChar)(WCHAR c) = nullptr;
  int (*IsInputCharRingFull)() = nullptr;
  LRESULT (*OnImeMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  int (*IsImeRequested)() = nullptr;
  int (*IsImeOnAndOpen)() = nullptr;  // imeOn and imeOpen both 1
  int (*IsImeComposing)() = nullptr;
  void (*RequestImeReset)() = nullptr;  // imeResetStep = 1
  int (*ProcessActiveKeyInput)() = nullptr;
  int (*DeleteAllKeyInputHandles)() = nullptr;
  int (*NetworkProcess)() = nullptr;
  int (*NetworkEnd)() = nullptr;
  LRESULT (*OnSocketMessage)(WPARAM wParam, LPARAM lParam) = nullptr;
};

LibraryParts& GetLibraryParts();

}  // namespace ZeDod
