// The library's start and end in their fixed orders, the public entry points under the
// library lock, and the fatal-error exit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/ProcessEnd.h"
#include "platform/base/Utf16.h"
#include "platform/fonts/Fonts.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/WinTable.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

namespace ZeDod {

namespace {

int gLibraryInitialized = 0;
int gLibraryStarting = 0;
char gStartFolder[3072] = {};
void (*gFatalExitHook)() = nullptr;

LibraryParts& P() { return GetLibraryParts(); }

void Indent(int delta) {
  if (delta > 0) P().Log.IncrementLogIndent();
  if (delta < 0) P().Log.DecrementLogIndent();
}

// Which parts of the start have run, so a failure ends only those, in the end order.
struct Started {
  bool Com = false, Window = false, Input = false, Sound = false, BaseImage = false, SoftImage = false,
       Movies = false, Graphics = false, TextInput = false;
};

void SleepOne() { P().Core.SleepMilliseconds(1); }

// The end order of TerminateLibrary, limited to what has started.
void EndParts(const Started& s) {
  if (s.Graphics) P().Graphics.EndGraphicsModule();
  if (s.BaseImage) P().Graphics.TerminateBaseImage();
  if (s.SoftImage) P().Graphics.TerminateSoftImageHandle();
  if (s.Movies) P().Movies.TerminateMovieHandles();
  if (s.Input) P().Input.CloseInputDevices();
  if (s.TextInput) P().TextInput.StopTextInput();
  if (s.Sound) {
    P().Sound.TerminateSoundSystem();
    P().Sound.EndPlatformSoundDecoders();
  }
  if (s.Window) TerminateWindowSystem();
  if (s.Com) TerminateCom();
}

int FailStart(const Started& started) {
  EndParts(started);
  Indent(-1);
  WindowLog("ＺｅＤｏｄライブラリの初期化処理失敗\n");
  gLibraryStarting = 0;
  return -1;
}

// Full screen at 640 x 480 x 16 without such a display mode moves to 32 bits (or, with only
// the software renderer, accepts 32-bit modes) and looks once more.
void CheckDisplayMode() {
  bool accept32 = false;
  for (int round = 0; round < 4; ++round) {
    int bits = P().Graphics.GetScreenColourBits();
    int w = 640, h = 480;
    P().Graphics.GetScreenSizeOrDefault(&w, &h);
    char line[128];
    std::snprintf(line, sizeof(line), "設定されている画面設定 %dx%d %dbit color\n", w, h, bits);
    WindowLog(line);
    P().Graphics.SetupDisplayInfo();
    int count = P().Graphics.GetDisplayModeCount(-1);
    for (int i = 0; i < count; ++i) {
      int mw = -1, mh = -1, mb = -1, mr = -1;
      P().Graphics.GetDisplayModeInfo(i, -1, &mw, &mh, &mb, &mr);
      if (mw == w && mh == h && (mb == bits || (accept32 && mb == 32))) return;
    }
    WindowLog("対応している画面モードなし\n");
    if (!(w == 640 && h == 480 && bits == 16)) return;
    if (accept32) return;
    if (P().Graphics.IsSoftwareRendererOnly()) {
      accept32 = true;
      continue;
    }
    P().Graphics.SetScreenSizeAndDepth(640, 480, 32, -1);
  }
}

}  // namespace

int IsLibraryInitialized() { return gLibraryInitialized; }
int IsLibraryStarting() { return gLibraryStarting; }
void SetFatalExitHook(void (*hook)()) { gFatalExitHook = hook; }

int InitializeLibrary() {
  if (gLibraryInitialized) return 0;
  // The font system's slowest part loads beside the window's and the device's start, and so
  // does the OpenGL driver, which the window's start would otherwise wait for alone.
  zd_fonts::BeginLoadingFontConfig();
  if (P().Graphics.IsSoftwareRendererOnly() == 0) ZdBeginLoadingOpenGlDriver();
  WindowLog("ＺｅＤｏｄライブラリの初期化処理開始\n");
  Indent(1);
  gLibraryStarting = 1;
  GetWindowPumpState().QuitFlag = 0;
  P().Core.ClearWindowDestroyed();
  P().Core.InitializeCharCodeSystem();
  P().Core.BuildSineTable();
  P().Core.DetectDefaultCharCode();
  P().Files.InitializeArchiveAccess();
  P().Files.InitializeLowLevelFileFunctions();
  gStartFolder[0] = 0;
  P().Files.LowLevelGetCurrentDirectory(gStartFolder, sizeof(gStartFolder));
  P().Log.OpenLogFile();

  int kind = P().Graphics.GetFullScreenResolutionKind();
  if (!IsWindowedMode() && kind != 0) CheckDisplayMode();

  HDC screen = Win().GetDCFunc(nullptr);
  int desktopBits = Win().GetDeviceCapsFunc(screen, BITSPIXEL) * Win().GetDeviceCapsFunc(screen, PLANES);
  Win().ReleaseDCFunc(nullptr, screen);
  int configuredBits = P().Graphics.GetScreenColourBits();
  if (configuredBits == 24 || (desktopBits == 24 && (IsWindowedMode() || kind == 0))) {
    WindowLog("ＺｅＤｏｄライブラリは２４ビットカラーモードに対応していません\n");
    Indent(-1);
    WindowLogError(0x01010001, "ＺｅＤｏｄライブラリの初期化処理失敗\n");
    gLibraryStarting = 0;
    return -1;
  }

  P().Core.InitializePerformanceCounter();
  LogSystemInformation();
  P().Graphics.SetGraphRestoreCallback(nullptr);

  Started started;
  InitializeCom();
  started.Com = true;
  started.Window = true;  // its end undoes what a half start left
  // With only the software renderer nothing draws through OpenGL into the main window: made
  // without, it spares the start the loading of the OpenGL driver.
  const bool softwareOnly = P().Graphics.IsSoftwareRendererOnly() != 0;
  if (softwareOnly) ZdSetWindowsUseOpenGl(false);
  const int windowStart = InitializeWindowSystem();
  if (softwareOnly) ZdSetWindowsUseOpenGl(true);
  if (windowStart == -1) return FailStart(started);
  if (P().Input.OpenInputDevices() == -1) return FailStart(started);
  started.Input = true;
  P().Sound.StartPlatformSoundDecoders();
  P().Sound.InitializeSoundSystem();
  started.Sound = true;
  P().Graphics.InitializeBaseImage();
  started.BaseImage = true;
  P().Graphics.InitializeSoftImageHandle();
  started.SoftImage = true;
  P().Movies.InitializeMovieHandles();
  started.Movies = true;
  if (P().Graphics.StartGraphicsModule() < 0) return FailStart(started);
  started.Graphics = true;
  P().TextInput.StartTextInput();
  gLibraryInitialized = 1;

  if (!IsWindowedMode() && kind != 0) BringWindowToForeground(GetLibraryWindowHandle());
  P().Log.OpenScreenLog();
  P().Graphics.SetDrawTarget(-2);
  P().Graphics.SetDrawTarget(-4);
  if (P().Models.InitializeModelSystem() < 0) {
    TerminateLibrary();
    Indent(-1);
    WindowLog("ＺｅＤｏｄライブラリの初期化処理失敗\n");
    gLibraryStarting = 0;
    return -1;
  }
  P().Models.InitializeLive2D();
  gLibraryStarting = 0;
  ClearWindowSizeComputedDuringStart();
  Indent(-1);
  WindowLog("ＺｅＤｏｄライブラリの初期化処理終了\n");
  return 0;
}

int TerminateLibrary() {
  if (!gLibraryInitialized) return 0;
  P().Core.SetASyncLoadEnabled(0);
  while (CountQueuedASyncLoads() > 0) {
    P().Core.RunDeferredHandleDeletes(0);
    ServeMainThreadRequests();
    SleepOne();
  }
  P().Core.RunDeferredHandleDeletes(1);
  GetWindowPumpState().EndingFlag = 1;

  P().Graphics.DeleteAllSoftImages();
  P().Log.CloseScreenLog();
  P().Network.NetworkEnd();
  P().Models.TerminateLive2D();
  P().Sound.StopCurrentMusic();
  P().Models.TerminateModelSystem();
  Started all;
  all.Com = all.Window = all.Input = all.Sound = all.BaseImage = all.SoftImage = all.Movies = all.Graphics =
      all.TextInput = true;
  EndParts(all);
  gLibraryInitialized = 0;

  auto& pump = GetWindowPumpState();
  for (int pass = 0; pass < 1000; ++pass) {  // bounded: a window kept alive by a hook ends here too
    if (ProcessWindowMessages() != 0 || pump.QuitFlag || pump.DestroyReceived) break;
  }
  Win().UnregisterClassWFunc(GetWindowClassName(), nullptr);
  for (int tries = 0; tries < 100; ++tries) {
    HWND found = Win().FindWindowWFunc(GetWindowClassName(), nullptr);
    if (!found || found != GetLibraryWindowHandle() || !Win().IsWindowFunc(found)) break;
    Win().DestroyWindowFunc(found);
    P().Core.SleepMilliseconds(100);
  }
  if (gStartFolder[0]) P().Files.LowLevelSetCurrentDirectory(gStartFolder);
  P().Files.TerminateArchiveAccess();
  P().Core.DumpAllAllocations();
  P().Log.CloseLogFile();
  P().Core.TerminateMemory();
  P().Core.FreeWinApiTable();
  pump.EndingFlag = 0;
  return 0;
}

int LibraryStartUp() {
  EnsureWinApiTable();
  if (gLibraryInitialized) return 0;
  EnterLibraryLock();
  int result = InitializeLibrary();
  LeaveLibraryLock();
  return result;
}

int LibraryShutDown() {
  EnsureWinApiTable();
  if (!gLibraryInitialized) return 0;
  EnterLibraryLock();
  int result = TerminateLibrary();
  LeaveLibraryLock();
  CloseLibraryLock();
  return result;
}

int LibraryProcessMessages() {
  EnsureWinApiTable();
  EnterLibraryLock();
  int result = ProcessWindowMessages();
  LeaveLibraryLock();
  return result;
}

void ExitOnFatalError(const WCHAR* text) {
  // Pending save writes reach the disk before the library goes away.
  if (gFatalExitHook) gFatalExitHook();
  std::string line = text ? ZdUtf16ToUtf8(std::u16string_view(text, ZdUtf16Length(text))) : "";
  WindowLog((line + "\n").c_str());
  TerminateLibrary();
  CloseLibraryLock();
  P().Core.ExitProcess(-1);
  ZdEndProcess(-1);  // a replaced process end that returns still ends here
}

int ExitOnFatalErrorText(const WCHAR* text) { ExitOnFatalError(text); }

}  // namespace ZeDod
