// The library's start and end in their fixed orders, the public entry points under the
// library lock, and the fatal-error exit.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/Utf16.h"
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

template <typename F, typename... A>
int Step(F* slot, A... args) {
  return slot ? slot(args...) : 0;
}

void Indent(int delta) {
  if (delta > 0 && P().IncrementLogIndent) P().IncrementLogIndent();
  if (delta < 0 && P().DecrementLogIndent) P().DecrementLogIndent();
}

// Which parts of the start have run, so a failure ends only those, in the end order.
struct Started {
  bool Com = false, Window = false, Input = false, Sound = false, BaseImage = false, SoftImage = false,
       Movies = false, Graphics = false, TextInput = false;
};

void SleepOne() {
  if (P().SleepMilliseconds) P().SleepMilliseconds(1);
}

// The end order of TerminateLibrary, limited to what has started.
void EndParts(const Started& s) {
  if (s.Graphics) Step(P().EndGraphicsModule);
  if (s.BaseImage) Step(P().TerminateBaseImage);
  if (s.SoftImage) Step(P().TerminateSoftImageHandle);
  if (s.Movies) Step(P().TerminateMovieHandles);
  if (s.Input) Step(P().CloseInputDevices);
  if (s.TextInput) Step(P().StopTextInput);
  if (s.Sound) {
    Step(P().TerminateSoundSystem);
    Step(P().EndPlatformSoundDecoders);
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
    int bits = P().GetScreenColourBits ? P().GetScreenColourBits() : 16;
    int w = 640, h = 480;
    if (P().GetScreenSizeOrDefault) P().GetScreenSizeOrDefault(&w, &h);
    char line[128];
    std::snprintf(line, sizeof(line), "設定されている画面設定 %dx%d %dbit color\n", w, h, bits);
    WindowLog(line);
    Step(P().SetupDisplayInfo);
    int count = P().GetDisplayModeCount ? P().GetDisplayModeCount(-1) : 0;
    for (int i = 0; i < count; ++i) {
      int mw = -1, mh = -1, mb = -1, mr = -1;
      P().GetDisplayModeInfo(i, -1, &mw, &mh, &mb, &mr);
      if (mw == w && mh == h && (mb == bits || (accept32 && mb == 32))) return;
    }
    WindowLog("対応している画面モードなし\n");
    if (!(w == 640 && h == 480 && bits == 16)) return;
    if (accept32) return;
    if (P().IsSoftwareRendererOnly && P().IsSoftwareRendererOnly()) {
      accept32 = true;
      continue;
    }
    if (!P().SetScreenSizeAndDepth) return;
    P().SetScreenSizeAndDepth(640, 480, 32, -1);
  }
}

}  // namespace

int IsLibraryInitialized() { return gLibraryInitialized; }
int IsLibraryStarting() { return gLibraryStarting; }
void SetFatalExitHook(void (*hook)()) { gFatalExitHook = hook; }

int InitializeLibrary() {
  if (gLibraryInitialized) return 0;
  WindowLog("ＺｅＤｏｄライブラリの初期化処理開始\n");
  Indent(1);
  gLibraryStarting = 1;
  GetWindowPumpState().QuitFlag = 0;
  Step(P().ClearWindowDestroyed);
  Step(P().InitializeCharCodeSystem);
  Step(P().BuildSineTable);
  Step(P().DetectDefaultCharCode);
  Step(P().InitializeArchiveAccess);
  Step(P().InitializeLowLevelFileFunctions);
  gStartFolder[0] = 0;
  if (P().LowLevelGetCurrentDirectory) P().LowLevelGetCurrentDirectory(gStartFolder, sizeof(gStartFolder));
  Step(P().OpenLogFile);

  int kind = P().GetFullScreenResolutionKind ? P().GetFullScreenResolutionKind() : 0;
  if (!IsWindowedMode() && kind != 0) CheckDisplayMode();

  HDC screen = Win().GetDCFunc(nullptr);
  int desktopBits = Win().GetDeviceCapsFunc(screen, BITSPIXEL) * Win().GetDeviceCapsFunc(screen, PLANES);
  Win().ReleaseDCFunc(nullptr, screen);
  int configuredBits = P().GetScreenColourBits ? P().GetScreenColourBits() : 16;
  if (configuredBits == 24 || (desktopBits == 24 && (IsWindowedMode() || kind == 0))) {
    WindowLog("ＺｅＤｏｄライブラリは２４ビットカラーモードに対応していません\n");
    Indent(-1);
    WindowLogError(0x01010001, "ＺｅＤｏｄライブラリの初期化処理失敗\n");
    gLibraryStarting = 0;
    return -1;
  }

  Step(P().InitializePerformanceCounter);
  LogSystemInformation();
  if (P().SetGraphRestoreCallback) P().SetGraphRestoreCallback(nullptr);

  Started started;
  InitializeCom();
  started.Com = true;
  started.Window = true;  // its end undoes what a half start left
  if (InitializeWindowSystem() == -1) return FailStart(started);
  if (Step(P().OpenInputDevices) == -1) return FailStart(started);
  started.Input = true;
  Step(P().StartPlatformSoundDecoders);
  Step(P().InitializeSoundSystem);
  started.Sound = true;
  Step(P().InitializeBaseImage);
  started.BaseImage = true;
  Step(P().InitializeSoftImageHandle);
  started.SoftImage = true;
  Step(P().InitializeMovieHandles);
  started.Movies = true;
  if (Step(P().StartGraphicsModule) < 0) return FailStart(started);
  started.Graphics = true;
  Step(P().StartTextInput);
  gLibraryInitialized = 1;

  if (!IsWindowedMode() && kind != 0) BringWindowToForeground(GetLibraryWindowHandle());
  Step(P().OpenScreenLog);
  if (P().SetDrawTarget) {
    P().SetDrawTarget(-2);
    P().SetDrawTarget(-4);
  }
  if (Step(P().InitializeModelSystem) < 0) {
    TerminateLibrary();
    Indent(-1);
    WindowLog("ＺｅＤｏｄライブラリの初期化処理失敗\n");
    gLibraryStarting = 0;
    return -1;
  }
  Step(P().InitializeLive2D);
  gLibraryStarting = 0;
  ClearWindowSizeComputedDuringStart();
  Indent(-1);
  WindowLog("ＺｅＤｏｄライブラリの初期化処理終了\n");
  return 0;
}

int TerminateLibrary() {
  if (!gLibraryInitialized) return 0;
  if (P().SetASyncLoadEnabled) P().SetASyncLoadEnabled(0);
  while (CountQueuedASyncLoads() > 0) {
    if (P().RunDeferredHandleDeletes) P().RunDeferredHandleDeletes(0);
    ServeMainThreadRequests();
    SleepOne();
  }
  if (P().RunDeferredHandleDeletes) P().RunDeferredHandleDeletes(1);
  GetWindowPumpState().EndingFlag = 1;

  Step(P().DeleteAllSoftImages);
  Step(P().CloseScreenLog);
  Step(P().NetworkEnd);
  Step(P().TerminateLive2D);
  Step(P().StopCurrentMusic);
  Step(P().TerminateModelSystem);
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
    if (P().SleepMilliseconds) P().SleepMilliseconds(100);
  }
  if (gStartFolder[0] && P().LowLevelSetCurrentDirectory) P().LowLevelSetCurrentDirectory(gStartFolder);
  Step(P().TerminateArchiveAccess);
  if (P().DumpAllAllocations) P().DumpAllAllocations();
  Step(P().CloseLogFile);
  Step(P().TerminateMemory);
  Step(P().FreeWinApiTable);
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
  if (P().ExitProcess) P().ExitProcess(-1);
  std::exit(-1);
}

int ExitOnFatalErrorText(const WCHAR* text) { ExitOnFatalError(text); }

}  // namespace ZeDod
