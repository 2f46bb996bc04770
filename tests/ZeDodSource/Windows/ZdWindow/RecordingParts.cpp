/*
 * Replaces the library's part slots with fakes that write into one process-wide recorder, and
 * builds the SDL events that tests feed to the library's window. InstallRecordingParts empties the
 * recorder and the logged texts, resets the part tables and then connects the fakes, so it has to
 * run before a test changes a slot or a recorder field. The event builders look up the library's
 * window, so they belong after the library has started. Push queues an event, which the library
 * sees when it next processes its messages.
 */
#include "tests/ZeDodSource/Windows/ZdWindow/RecordingParts.h"

#include <unistd.h>

#include <cstdio>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

// SDL's desktop-bus connection keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace zd_test {

// Created on first use and then kept. A reset assigns a new value to the same object, so
// references to it stay valid.
Recorder& R() {
  static Recorder recorder;
  return recorder;
}

// Kept apart from the recorder's call list, so log lines do not disturb comparisons of call order.
std::vector<std::string>& LoggedTexts() {
  static std::vector<std::string> texts;
  return texts;
}

// Expects a local named parts where it is used. The slot's own name becomes the recorded text, so
// ZD_RECORD(Core, BuildSineTable) notes "BuildSineTable", and a test makes that slot answer -1 by
// listing the same text in Failing.
#define ZD_RECORD(table, slot) parts.table.slot = [] { return R().Note(#slot); }
// The argument is dropped: a test sees that the slot was called, but not with which value.
#define ZD_RECORD_INT(table, slot) parts.table.slot = [](int) { return R().Note(#slot); }

// The process ID makes the name unique, so process 4242 gets "/tmp/<name>-4242". Only the text is
// built; no folder is created.
std::string UniqueGameFolder(const char* name) {
  return std::string("/tmp/") + name + "-" + std::to_string(::getpid());
}

void InstallRecordingParts() {
  using namespace ZeDod;
  ZdIgnoreDisplayFocus(true);
  // Clears the failing slots, the simulated clock and the sleep hook too, so a test must set these
  // after the installation.
  R() = Recorder{};
  LoggedTexts().clear();
  // The reset comes before the fakes are connected. Slots not assigned below, such as
  // GetSelectedDisplay, keep their unconnected answers.
  ResetLibraryParts();
  LibraryParts& parts = GetLibraryParts();
  parts.Log.WriteLogText = [](const char* text) { LoggedTexts().push_back(text); };
  parts.Log.WriteLogTextWithError = [](int code, const char* text) {
    char line[32];
    std::snprintf(line, sizeof(line), "error %#x: ", code);
    LoggedTexts().push_back(std::string(line) + text);
  };
  parts.Core.GetTimeMilliseconds = [] { return R().Now; };
  // The clock and the count advance before the hook runs, so the hook sees 1 at the first sleep.
  // No real time passes; a waiting loop ends only when the hook or the clock changes what it waits
  // for.
  parts.Core.SleepMilliseconds = [](int ms) {
    R().Now += ms;
    ++R().Sleeps;
    if (R().OnSleep) R().OnSleep(R().Sleeps);
  };
  ZD_RECORD(Core, ClearWindowDestroyed);
  ZD_RECORD(Core, MarkWindowDestroyed);
  ZD_RECORD(Core, InitializeCharCodeSystem);
  ZD_RECORD(Core, BuildSineTable);
  ZD_RECORD(Core, DetectDefaultCharCode);
  ZD_RECORD(Files, InitializeArchiveAccess);
  ZD_RECORD(Files, InitializeLowLevelFileFunctions);
  ZD_RECORD(Log, OpenLogFile);
  ZD_RECORD(Core, InitializePerformanceCounter);
  ZD_RECORD(Input, OpenInputDevices);
  ZD_RECORD(Sound, StartPlatformSoundDecoders);
  ZD_RECORD(Sound, InitializeSoundSystem);
  ZD_RECORD(Graphics, InitializeBaseImage);
  ZD_RECORD(Graphics, InitializeSoftImageHandle);
  ZD_RECORD(Movies, InitializeMovieHandles);
  ZD_RECORD(Graphics, StartGraphicsModule);
  ZD_RECORD(TextInput, StartTextInput);
  ZD_RECORD(Log, OpenScreenLog);
  ZD_RECORD(Models, InitializeModelSystem);
  ZD_RECORD(Models, InitializeLive2D);
  ZD_RECORD(Graphics, DeleteAllSoftImages);
  ZD_RECORD(Log, CloseScreenLog);
  ZD_RECORD(Network, NetworkEnd);
  ZD_RECORD(Models, TerminateLive2D);
  ZD_RECORD(Sound, StopCurrentMusic);
  ZD_RECORD(Models, TerminateModelSystem);
  ZD_RECORD(Graphics, EndGraphicsModule);
  ZD_RECORD(Graphics, TerminateBaseImage);
  ZD_RECORD(Graphics, TerminateSoftImageHandle);
  ZD_RECORD(Movies, TerminateMovieHandles);
  ZD_RECORD(Input, CloseInputDevices);
  ZD_RECORD(TextInput, StopTextInput);
  ZD_RECORD(Sound, TerminateSoundSystem);
  ZD_RECORD(Sound, EndPlatformSoundDecoders);
  ZD_RECORD(Files, TerminateArchiveAccess);
  ZD_RECORD(Log, CloseLogFile);
  ZD_RECORD(Core, TerminateMemory);
  ZD_RECORD(Core, FreeWinApiTable);
  ZD_RECORD(Files, InitializeFileAccess);
  ZD_RECORD(Files, TerminateFileAccess);
  ZD_RECORD(TextInput, DeleteAllKeyInputHandles);
  ZD_RECORD(Movies, PauseAllMovies);
  ZD_RECORD(Movies, ResumeAllMovies);
  ZD_RECORD(Input, ReacquireInputDevices);
  ZD_RECORD(Graphics, PresentScreenWithSubBackBuffer);
  ZD_RECORD(Graphics, PresentScreenWithSubBackBufferAlias);
  ZD_RECORD_INT(Core, SetASyncLoadEnabled);
  ZD_RECORD_INT(Core, RunDeferredHandleDeletes);
  ZD_RECORD_INT(Graphics, SetDrawTarget);
  ZD_RECORD_INT(Sound, PauseOrResumeAllSounds);
  // These three note their call but ignore Note's answer, so listing them in Failing has no
  // effect.
  parts.Core.DumpAllAllocations = [] { R().Note("DumpAllAllocations"); };
  parts.Core.CoInitializeEx = [] { R().Note("CoInitializeEx"); return S_OK; };
  parts.Core.CoUninitialize = [] { R().Note("CoUninitialize"); };
  parts.Graphics.GetScreenSizeOrDefault = [](int* w, int* h) {
    *w = R().ScreenW;
    *h = R().ScreenH;
    return 0;
  };
  // The recorder is read at each call, so a test can change these values after the installation.
  parts.Graphics.GetFullScreenResolutionKind = [] { return R().FullScreenKind; };
  parts.Graphics.GetScreenColourBits = [] { return R().ColourBits; };
  // Answers 1 where the unconnected slot answers 0, and leaves no entry in the call list.
  parts.Graphics.IsGraphicsStarted = [] { return 1; };
  // The argument is part of the recorded text. Failing and Only compare whole texts, so they need
  // "PushInputChar 0x61" and not the bare slot name.
  parts.TextInput.PushInputChar = [](WCHAR c) {
    char line[32];
    std::snprintf(line, sizeof(line), "PushInputChar %#x", static_cast<unsigned>(c));
    return R().Note(line);
  };
  parts.Input.AppendMouseClick = [](int button, int x, int y) {
    char line[64];
    std::snprintf(line, sizeof(line), "AppendMouseClick %d %d %d", button, x, y);
    return R().Note(line);
  };
  parts.Input.AppendMouseButtonEvent = [](int button, int x, int y, int kind) {
    char line[64];
    std::snprintf(line, sizeof(line), "AppendMouseButtonEvent %d %d %d %d", button, x, y, kind);
    return R().Note(line);
  };
}

namespace {
// Looked up anew for each event, because a window created later gets a different ID.
Uint32 MainWindowId() { return SDL_GetWindowID(ZdGetSdlWindow(ZeDod::GetLibraryWindowHandle())); }
}  // namespace

SDL_Event WindowEvent(Uint8 event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = MainWindowId();
  e.window.event = event;
  // The mark occupies data2. A test that needs this field for a size has to overwrite it, as the
  // resize test does with the height.
  e.window.data2 = kZdSyntheticEventMark;
  return e;
}

SDL_Event KeyDownEvent(SDL_Scancode scancode) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = MainWindowId();
  e.key.state = SDL_PRESSED;
  // Only the scancode is set; keysym.sym stays 0.
  e.key.keysym.scancode = scancode;
  return e;
}

SDL_Event TextEvent(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = MainWindowId();
  // Text longer than the event's fixed array is cut to fit, terminator included.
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

// SDL copies the event into its queue, so the address of the parameter need not outlive the call.
void Push(SDL_Event event) { SDL_PushEvent(&event); }

}  // namespace zd_test
