// Connects the library's parts to each other: each subsystem that is in the build fills its
// own table of the library's parts, and the input layer gets the window it reaches. The
// tables of subsystems not in the build keep their answers without that part.
#include <algorithm>
#include <string>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackendConnect.h"
#include "ZeDodSource/Windows/ZdIME/TextInputParts.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/Windows/ZdInputWin/InputParts.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdSystemWin/CoreParts.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFile/FileParts.h"
#include "ZeDodSource/ZdLog/LogParts.h"
#include "ZeDodSource/ZdNetwork/NetworkConnect.h"
#include "ZeDodSource/ZdLive2DCubism4/ZdLive2D.h"
#include "ZeDodSource/ZdMovie/MovieParts.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/ZdModel/ModelConnect.h"
#include "ZeDodSource/ZdSound/Connect/ConnectSoundParts.h"
#include "platform/acm/AcmModule.h"
#include "platform/mf/Mfapi.h"
#include "platform/midi/MidiModule.h"

namespace ZeDod {

void ConnectFontParts(GraphicsParts& graphics, InputHost& host);
void ConnectInputDrawing(InputHost& host);
void ConnectGraphicsParts(GraphicsParts& parts);
void ConnectSoftImageParts(GraphicsParts& parts);

namespace {

int SetClipboardFromWide(const WCHAR* text) {
  std::u16string value;
  for (int i = 0; text && text[i]; ++i) value.push_back(text[i]);
  return ZdSetClipboardText(value) ? 0 : -1;
}

int ClipboardToWide(WCHAR* buffer, int units) {
  std::u16string value;
  if (!ZdGetClipboardText(value)) return -1;
  if (buffer && units > static_cast<int>(value.size())) {
    std::copy(value.begin(), value.end(), buffer);
    buffer[value.size()] = 0;
  }
  return static_cast<int>(value.size());
}

// The input, text-input and key-input layers reach the window, its clock and log, and the
// clipboard through their host.
void ConnectInputHostToWindow() {
  InputHost& host = GetInputHost();
  host.WriteLog = WindowLog;
  host.GetTimeMilliseconds = WindowNowMilliseconds;
  host.ProcessWindowMessages = ProcessWindowMessages;
  host.WaitWhileInactive = WaitWhileInactive;
  host.IsAppActive = IsAppActive;
  host.IsInActivationHandling = IsInActivation;
  host.IsRunWhileInactive = GetRunWhileInactiveFlag;
  host.IsWindowClosePosted = IsWindowClosePosted;
  host.IsWindowThread = IsWindowThread;
  host.GetMainWindow = GetLibraryWindowHandle;
  host.GetCursorScreenPos = GetCursorScreenPos;
  host.SetCursorScreenPos = ScreenToWindowPos;
  host.WheelAccumulator = MouseWheelAccumulatorPointer;
  host.GetWindowsVersionCode = GetWindowsVersionCode;
  host.DefWindowProc = DefWindowProcW;
  host.SetClipboardText = SetClipboardFromWide;
  host.GetClipboardText = ClipboardToWide;
}

// The back-end switch reaches the window, the loaders and the screen-mode choice.
void ConnectGraphicsBackendToWindow() {
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  host.IsLibraryInitialised = IsLibraryInitialized;
  host.IsWindowedMode = IsWindowedMode;
  host.GetLibraryWindowHandle = GetLibraryWindowHandle;
  host.GetOutputWindowHandle = GetOutputWindowHandle;
  host.ChooseFullScreenDisplayMode = [](int* w, int* h) {
    return GetLibraryParts().Graphics.ChooseFullScreenDisplayMode(w, h);
  };
  host.CountQueuedASyncLoads = CountQueuedASyncLoads;
  host.ServeMainThreadRequests = [] { ServeMainThreadRequests(); };
  host.PlaceMainWindow = [](int x) { PlaceMainWindow(x); };
  // What the device presents read of the window.
  host.IsMinimised = IsAppMinimized;
  host.IsMaximised = IsAppMaximized;
  host.IsUserResizable = IsWindowUserResizable;
  host.HasExplicitScale = HasExplicitWindowScale;
  host.GetMainClientRect = GetMainClientScreenRect;
  host.GetMaximisedClientRect = GetMaximizedClientRect;
  host.TakeFreshMaximisation = TakeFreshMaximization;
  host.PaintsInactivePicture = IsPaintingWindowPicture;
  host.RunsWhileInactive = GetRunWhileInactiveFlag;
  host.FpuPreserve = GetFpuPreserveFlag;
  host.SetGraphicsInterfaceName = SetGraphicsInterfaceName;
}

}  // namespace

void ConnectLibraryParts() {
  LibraryParts& parts = GetLibraryParts();
  ConnectLogParts(parts.Log);
  ConnectCoreParts(parts.Core);
  ConnectFileParts(parts.Files);
  ConnectImageParts({&parts.Graphics.InitializeBaseImage, &parts.Graphics.TerminateBaseImage});
  ConnectSoundParts(parts.Sound);
  ZdRegisterMidiModule();  // the MIDI player module, loaded by name, sounds through the mixer
  ZdRegisterAcmModule();   // the compression manager, loaded by name by the sound decoders
  ZdRegisterMfModules();   // Media Foundation's source reader, for movies that are not Theora
  ConnectGraphicsBackendParts(parts.Graphics);
  ConnectGraphicsBackendToWindow();
  ConnectGraphicsParts(parts.Graphics);
  ConnectSoftImageParts(parts.Graphics);
  ConnectInputParts(parts.Input);
  ConnectTextInputParts(parts.TextInput);
  ConnectInputHostToWindow();
  ConnectFontParts(parts.Graphics, GetInputHost());
  ConnectInputDrawing(GetInputHost());
  ConnectNetworkParts(parts.Network);
  ConnectMovieParts(parts.Movies);
  ConnectPlatformMovies();  // MP4, AVI, MPEG and the rest through the platform players
  ConnectModelParts(parts.Models);
  parts.Models.InitializeLive2D = InitializeLive2D;
  parts.Models.TerminateLive2D = TerminateLive2D;
}

}  // namespace ZeDod
