#include "tests/ZeDodSource/Windows/ZdWindow/RecordingParts.h"

#include <unistd.h>

#include <cstdio>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

// SDL's desktop-bus connection keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace zd_test {

Recorder& R() {
  static Recorder recorder;
  return recorder;
}

std::vector<std::string>& LoggedTexts() {
  static std::vector<std::string> texts;
  return texts;
}

#define ZD_RECORD(slot) parts.slot = [] { return R().Note(#slot); }
#define ZD_RECORD_INT(slot) parts.slot = [](int) { return R().Note(#slot); }

std::string UniqueGameFolder(const char* name) {
  return std::string("/tmp/") + name + "-" + std::to_string(::getpid());
}

void InstallRecordingParts() {
  using namespace ZeDod;
  ZdIgnoreDisplayFocus(true);
  R() = Recorder{};
  LoggedTexts().clear();
  LibraryParts& parts = GetLibraryParts();
  parts = LibraryParts{};
  parts.WriteLogText = [](const char* text) { LoggedTexts().push_back(text); };
  parts.WriteLogTextWithError = [](int code, const char* text) {
    char line[32];
    std::snprintf(line, sizeof(line), "error %#x: ", code);
    LoggedTexts().push_back(std::string(line) + text);
  };
  parts.GetTimeMilliseconds = [] { return R().Now; };
  parts.SleepMilliseconds = [](int ms) {
    R().Now += ms;
    ++R().Sleeps;
    if (R().OnSleep) R().OnSleep(R().Sleeps);
  };
  ZD_RECORD(ClearWindowDestroyed);
  ZD_RECORD(MarkWindowDestroyed);
  ZD_RECORD(InitializeCharCodeSystem);
  ZD_RECORD(BuildSineTable);
  ZD_RECORD(DetectDefaultCharCode);
  ZD_RECORD(InitializeArchiveAccess);
  ZD_RECORD(InitializeLowLevelFileFunctions);
  ZD_RECORD(OpenLogFile);
  ZD_RECORD(InitializePerformanceCounter);
  ZD_RECORD(OpenInputDevices);
  ZD_RECORD(StartPlatformSoundDecoders);
  ZD_RECORD(InitializeSoundSystem);
  ZD_RECORD(InitializeBaseImage);
  ZD_RECORD(InitializeSoftImageHandle);
  ZD_RECORD(InitializeMovieHandles);
  ZD_RECORD(StartGraphicsModule);
  ZD_RECORD(StartTextInput);
  ZD_RECORD(OpenScreenLog);
  ZD_RECORD(InitializeModelSystem);
  ZD_RECORD(InitializeLive2D);
  ZD_RECORD(DeleteAllSoftImages);
  ZD_RECORD(CloseScreenLog);
  ZD_RECORD(NetworkEnd);
  ZD_RECORD(TerminateLive2D);
  ZD_RECORD(StopCurrentMusic);
  ZD_RECORD(TerminateModelSystem);
  ZD_RECORD(EndGraphicsModule);
  ZD_RECORD(TerminateBaseImage);
  ZD_RECORD(TerminateSoftImageHandle);
  ZD_RECORD(TerminateMovieHandles);
  ZD_RECORD(CloseInputDevices);
  ZD_RECORD(StopTextInput);
  ZD_RECORD(TerminateSoundSystem);
  ZD_RECORD(EndPlatformSoundDecoders);
  ZD_RECORD(TerminateArchiveAccess);
  ZD_RECORD(CloseLogFile);
  ZD_RECORD(TerminateMemory);
  ZD_RECORD(FreeWinApiTable);
  ZD_RECORD(InitializeFileAccess);
  ZD_RECORD(TerminateFileAccess);
  ZD_RECORD(DeleteAllKeyInputHandles);
  ZD_RECORD(PauseAllMovies);
  ZD_RECORD(ResumeAllMovies);
  ZD_RECORD(ReacquireInputDevices);
  ZD_RECORD(PresentScreenWithSubBackBuffer);
  ZD_RECORD(PresentScreenWithSubBackBufferAlias);
  ZD_RECORD_INT(SetASyncLoadEnabled);
  ZD_RECORD_INT(RunDeferredHandleDeletes);
  ZD_RECORD_INT(SetDrawTarget);
  ZD_RECORD_INT(PauseOrResumeAllSounds);
  parts.DumpAllAllocations = [] { R().Note("DumpAllAllocations"); };
  parts.CoInitializeEx = [] { R().Note("CoInitializeEx"); return S_OK; };
  parts.CoUninitialize = [] { R().Note("CoUninitialize"); };
  parts.GetScreenSizeOrDefault = [](int* w, int* h) {
    *w = R().ScreenW;
    *h = R().ScreenH;
    return 0;
  };
  parts.GetFullScreenResolutionKind = [] { return R().FullScreenKind; };
  parts.GetScreenColourBits = [] { return R().ColourBits; };
  parts.IsGraphicsStarted = [] { return 1; };
  parts.PushInputChar = [](WCHAR c) {
    char line[32];
    std::snprintf(line, sizeof(line), "PushInputChar %#x", static_cast<unsigned>(c));
    return R().Note(line);
  };
  parts.AppendMouseClick = [](int button, int x, int y) {
    char line[64];
    std::snprintf(line, sizeof(line), "AppendMouseClick %d %d %d", button, x, y);
    return R().Note(line);
  };
  parts.AppendMouseButtonEvent = [](int button, int x, int y, int kind) {
    char line[64];
    std::snprintf(line, sizeof(line), "AppendMouseButtonEvent %d %d %d %d", button, x, y, kind);
    return R().Note(line);
  };
}

namespace {
Uint32 MainWindowId() { return SDL_GetWindowID(ZdGetSdlWindow(ZeDod::GetLibraryWindowHandle())); }
}  // namespace

SDL_Event WindowEvent(Uint8 event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = MainWindowId();
  e.window.event = event;
  e.window.data2 = kZdSyntheticEventMark;
  return e;
}

SDL_Event KeyDownEvent(SDL_Scancode scancode) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = MainWindowId();
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = scancode;
  return e;
}

SDL_Event TextEvent(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = MainWindowId();
  SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
  return e;
}

SDL_Event ButtonEvent(Uint8 button, bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = MainWindowId();
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event WheelEvent(int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = MainWindowId();
  e.wheel.y = y;
  return e;
}

void Push(SDL_Event event) { SDL_PushEvent(&event); }

}  // namespace zd_test
