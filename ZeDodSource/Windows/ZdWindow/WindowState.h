// WindowState: the one record of the library's window shared by its start, procedure, modes
// and activation code. The settings at its top survive the zeroing at the window start.
#pragma once

#include <thread>

#include "platform/user32/Shell.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

namespace ZeDod {

inline constexpr int kActivationRingSize = 512;
inline constexpr int kTitleUnits = 256;
inline constexpr int kMaxDroppedFiles = 1000;

struct WindowSettings {
  int WindowModeFlag = 0;  // 1 windowed, 0 full screen
  int RunWhileInactive = 0;
  int StyleIndex = 0;
  double ScaleX = 1.0, ScaleY = 1.0;
  int ScaleSet = 0;
  int Resizable = 0;
  int PositionX = 0, PositionY = 0;
  int PositionSet = 0;
  int IconId = 0;
  HICON Icon = nullptr;
  WCHAR Title[kTitleUnits] = {};
  int TitleSet = 0;
  WCHAR ClassName[kTitleUnits] = {};
  MessageHookFunction Hook = nullptr;
  int VersionCode = 0;
  int ProcessorCount = 0;
  WCHAR WindowsName[kTitleUnits] = {};  // the system's name as the start logged it
  // The system-key lock (a keyboard hook module while the game is active) and dropped-file
  // acceptance: both stay off in this system, and nothing sets the hook module's path.
  int SystemKeyLock = 0;
  WCHAR HookModulePath[kTitleUnits] = {};
  int AcceptDroppedFiles = 0;
  int ComInitialized = 0;
  // The floating-point-preserve setting the Direct3D 9 device and DirectDraw are made with.
  int FpuPreserve = 0;
};

struct WindowRecord {
  HINSTANCE Instance = nullptr;
  HWND MainWindow = nullptr;
  std::thread::id Thread;  // the window's thread
  int CreatingWindow = 0;
  int WindowDestroyed = 0;
  int ClosePosted = 0;
  int QuitPosted = 0;
  int EndingState = 0;  // 0 running, 1 the library ends, 4 the user closed the window
  int Active = 0;
  int Minimized = 0;
  int InactiveWaitStart = -1;
  int InactiveWaitFlag = 0;
  RECT ClientScreen{};  // client rectangle in screen coordinates
  int FrameLeft = 0, FrameRight = 0, FrameTop = 0, FrameBottom = 0;
  int RequestedCursorVisible = 0;
  int EffectiveCursorVisible = 0;
  int HookHandled = 0;
  HMODULE HookModule = nullptr;
  HHOOK KeyboardHook = nullptr;
  WCHAR* DroppedFiles[kMaxDroppedFiles] = {};
  int DroppedFileCount = 0;
  HWND ModelessDialog = nullptr;
  int WheelY = 0, WheelX = 0;
  int LastChar = 0;
  int LastCharTime = 0;
  int LastKeyCode = 0;
  int LastKeyTime = 0;
  int InModalLoop = 0;
  WORD LastSysChar = 0;
  RECT WindowRect{};
  int Maximized = 0;
  RECT MaximizedClient{};
  RECT MaximizedWindow{};
  RECT LastFittedWindow{};
  // Set when the window becomes maximised; the Direct3D 9 present takes (and clears) it to
  // paint the strips around the picture for a few frames.
  int FreshMaximisation = 0;
  // The name of the graphics interface the device back end runs on ("DirectX 9" ...).
  WCHAR GraphicsInterfaceName[64] = {};
  int Painting = 0;
  int PaintedOnce = 0;
  int InActivation = 0;
  // Deferred activations.
  WPARAM RingWParam[kActivationRingSize] = {};
  LPARAM RingLParam[kActivationRingSize] = {};
  int RingFromApp[kActivationRingSize] = {};
  int RingNoRepaint[kActivationRingSize] = {};
  int RingCount = 0, RingRead = 0, RingWrite = 0;
  int PartialPending = 0;
  int LastPresentTime = 0;
  int DwmCompositionOffRequested = 0;
  int DwmRequestMade = 0;
  int WindowModeChanging = 0;
  int ScaleChanging = 0;
  int Shown = 0;
  int SizeComputedDuringStart = 0;
  int ApplyFromSetter = 0;
  UINT TimerPeriod = 0;  // the multimedia timer period begun at the start  // ApplyWindowStyle called by SetWindowScaleFactors or ChangeWindowMode
};

struct WindowStateRecord {
  WindowSettings Settings;
  WindowRecord W;
};

WindowStateRecord& WS();

// Helpers shared by the window files.
LibraryParts& Parts();
int FullScreenResolutionKind();
bool WindowedOrKindZero();    // windowed, or full screen keeping the desktop mode
bool ExclusiveFullScreen();   // full screen with a display mode or scaling of its own
void ScreenSize(int* w, int* h);
void SetDestroyedFlags();
DWORD WindowStyleFor(int index, bool resizable, bool shown);
// The window rectangle around a client area of clientW x clientH at (0, 0) with the style's
// frame; the frame's widths are kept in the record.
RECT FramedWindowRect(WindowRecord& w, int clientW, int clientH, DWORD style, DWORD exStyle);
DWORD WindowExStyleFor(int index);
int WindowShowCommandFor(int index);
bool ImeResetNeeded();
// The main window while it exists; null before the start and after the end (the record
// keeps the old handle, which must not be used).
HWND LiveMainWindow();

}  // namespace ZeDod
