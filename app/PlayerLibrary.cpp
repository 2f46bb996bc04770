#include "app/PlayerLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>

#include "app/PlayerHeap.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "engine/core/BlendModes.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/GameIni.h"
#include "engine/data/MemoryBudget.h"
#include "engine/core/debugwin/DebugWindow.h"
#include "engine/core/fkeys/library/LibraryFunctionKeyServices.h"
#include "engine/core/input/library/LibraryInputDevices.h"
#include "engine/text/Language.h"
#include "engine/text/TextHelpers.h"
#include "engine/text/UiText.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/MaskScreenConnect.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/fonts/Fonts.h"
#include "platform/nls/Nls.h"
#include "platform/user32/User32.h"

namespace {

// Every layer of the library in this build (archives and files among them) joins its start and
// end, and the Direct3D 11 and Direct3D 9 back ends join the graphics switch. This must come before the
// player's first graphics settings: unjoined, the graphics module takes the library as started
// and brings its screen up at once, before the window exists, on the software path.
void ConnectPlayerLibrary() {
  ZeDod::ConnectLibraryParts();
  ZeDod::ConnectDirect3D11Backend();
  ZeDod::ConnectDirect3D9Backend();
  ZeDod::ConnectGraphFilterBackEnds();
  ZeDod::ConnectMaskScreenBackEnds();
}

// Cleared for the start's waits: the first of them draws what most games draw first. The
// heap's population (beside the waits) begins once that draw is done: each of its calls holds
// the address-space lock, and the draw's compiled code maps memory many times.
std::atomic<bool> firstDrawWarmedUp{true};

void EndFirstDrawWarmUp() {
  firstDrawWarmedUp.store(true);
  firstDrawWarmedUp.notify_all();
}

// A software GL builds the machine code for a draw's state at the first draw with it (some 20
// ms for a graph drawn with alpha blending): the first of the start's waits (eleven of 16 ms
// with nothing else to do on this thread) draws such a graph, fully transparent, where the
// screen is drawn now, so that the game's first frame finds the code built. Alpha blending
// leaves every pixel under a transparent one as it was; the draw target stays, the graph is
// deleted and the blend mode restored. The software path builds nothing.
void WarmUpFirstDraw() {
  if (ZeDod::GetGraphicsApi() == 0) return;
  ZeDod::BaseImage image{};
  if (ZeDod::CreateArgb8BaseImage(16, 16, &image) != 0) return;
  for (int y = 0; y < image.Height; ++y)
    std::fill_n(image.Data + static_cast<std::ptrdiff_t>(y) * image.Pitch, image.Width * 4, std::uint8_t{0});
  const ZeDod::HandleValue graph = ZeDod::MakeGraphFromBaseImage(&image);
  ZeDod::DisposeBaseImage(&image);
  if (graph == -1) return;
  int mode = 0, parameter = 0;
  ZeDod::GetBlendModeState(&mode, &parameter);
  ZeDod::SetBlendModeState(engine::kBlendAlpha, 255);
  ZeDod::BlitGraph(0, 0, graph, 1);
  ZeDod::FlushDrawBatch();
  ZeDod::SetBlendModeState(mode, parameter);
  ZeDod::DeleteGraph(graph);
}

// The font system and the GL driver are the slowest libraries of the start to load. Both begin
// loading once SDL's video is up, beside the start's next steps, instead of when the library
// starts (which begins whichever has not begun); the GL driver not when the game folder's
// Game.ini picks the software path, which never loads it (the dynamic loader's lock would only
// hold the start back). Not earlier: where no session bus runs, SDL's video start forks a
// helper, and a child forked while a loading thread holds a lock (the allocator's, under the
// address checker) waits for it forever, and the start with it; and SDL's video start loads
// libraries of its own, which would wait for the driver's.
void BeginLoadingSlowLibraries() {
  static bool begun = false;
  if (begun) return;
  begun = true;
  // A thread started while the driver loads waits on the dynamic loader for its own start:
  // the thread that the start's first Game.ini write (just after) hands its replaced file to is
  // started before the load begins (that write waited up to 100 ms for it on a busy machine).
  // Then the driver, the longer of the two loads, and the font configuration beside it.
  ZdStartFileSyncThread();
  // Within the cap on data files, as every later read of it.
  const std::string text =
      engine::ReadGameIniBytes(ZdResolvePathUtf8("Game.ini"), [](const std::string& path, std::string& bytes) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        return !error && size <= static_cast<std::uintmax_t>(kDataFileReadCap) && ZdReadPlainFile(path, bytes);
      });
  if (!engine::GameIniTextPicksSoftwarePath(text)) ZdBeginLoadingOpenGlDriver();
  zd_fonts::BeginLoadingFontConfig();
}

}  // namespace

int PlayerLibrary::LibraryStartUp() {
  ConnectPlayerLibrary();
  const int result = ZeDod::LibraryStartUp();
  state_.started = result == 0;
  // Keyboard, mouse and pads are read from the library once its window exists.
  if (state_.started) {
    engine::UseLibraryInputDevices();
    engine::UseLibraryFunctionKeyServices();
  }
  return result;
}

int PlayerLibrary::LibraryProcessMessages() {
  if (!state_.started) return 0;
  return ZeDod::LibraryProcessMessages();
}

void PlayerLibrary::LibraryShutDown() {
  if (!state_.started) return;
  ZeDod::LibraryShutDown();
  state_.started = false;
}

void PlayerLibrary::BeginStartWaits() {
  EndStartWaits();
  firstDrawWarmedUp.store(!state_.started);
  startWaitWorkStop_.store(false);
  // The first frame's texture storage and images come from the heap's reserve (some 30 MB on
  // the GL back ends, a few MB on the software path, which draws into memory of its own); its
  // sound rings, fonts and decoded images from the library's large heap (some 8 MB). What is
  // not done when the waits end is left to the first writes: the start does not wait for it.
  const std::size_t firstFrameHeap = (ZeDod::GetGraphicsApi() == 0 ? 4u : 32u) << 20;
  startWaitWork_ = std::thread([this, firstFrameHeap] {
    firstDrawWarmedUp.wait(false);
    PopulateHeapReserve(firstFrameHeap, startWaitWorkStop_);
    PopulateLibraryHeapAhead(std::size_t{8} << 20, startWaitWorkStop_);
  });
}

void PlayerLibrary::EndStartWaits() {
  EndFirstDrawWarmUp();
  startWaitWorkStop_.store(true);
  if (startWaitWork_.joinable()) startWaitWork_.join();
}

void PlayerLibrary::SetLogOutputEnabled(bool on) {
  // The start-up's first call into the library, before any screen setting.
  ConnectPlayerLibrary();
  ZeDod::SetLogOutputEnabled(on ? 1 : 0);
}
void PlayerLibrary::UseUtf8CharCode() { ZeDod::UseUtf8CharCode(); }
void PlayerLibrary::WriteLog(const std::string& text) { ZeDod::WriteUserLogTextReturnError(text.c_str()); }

void PlayerClock::WaitMilliseconds(int ms) {
  // Window messages are processed as they arrive and once more at the end; in between the
  // thread sleeps.
  const std::int64_t end = GetTimeMicroseconds() + static_cast<std::int64_t>(ms) * 1000;
  if (!firstDrawWarmedUp.load()) {
    WarmUpFirstDraw();
    EndFirstDrawWarmUp();
  }
  for (;;) {
    if (services_.Library().LibraryProcessMessages() != 0) return;
    const std::int64_t left = end - GetTimeMicroseconds();
    if (left <= 0) return;
    WaitForWindowMessage(left);
  }
}

void PlayerClock::WaitForWindowMessage(std::int64_t microseconds) {
  // One wait to the microsecond, so that a wait costs one wake-up and the caller's next pump
  // meets its end. A wait cut short for another reason (the library's one-millisecond steps
  // while loads run) returns with more left, for the caller to pump and wait again.
  if (microseconds <= 0) return;
  ZeDod::WaitForWindowMessageMicroseconds(microseconds);
}

void PlayerWindow::ForceDirectInputUse() { ZeDod::ForceDirectInputUse(); }

bool PlayerWindow::IsAppActive() { return !library_.started || ZeDod::IsAppActive() != 0; }

bool PlayerWindow::IsMainWindowForeground() {
  return !library_.started || GetForegroundWindow() == ZeDod::GetLibraryWindowHandle();
}

void PlayerWindow::SetWindowCaption(const std::string& text) { ZeDod::SetWindowCaption(text.c_str()); }
bool PlayerWindow::IsWindowClosePosted() { return ZeDod::IsWindowClosePosted() != 0; }
bool PlayerWindow::IsCloseRequested() { return library_.started && ZeDod::IsWindowCloseRequested() != 0; }
void PlayerWindow::GetWindowScaleFactors(double& x, double& y) { ZeDod::GetWindowScaleFactors(&x, &y); }
void PlayerWindow::SetWindowScaleFactors(double x, double y) { ZeDod::SetWindowScaleFactors(x, y); }
void PlayerWindow::SetRunWhileInactiveFlag(int flag) { ZeDod::SetRunWhileInactiveFlag(flag); }
void PlayerWindow::ChangeWindowMode(bool windowed) { ZeDod::ChangeWindowMode(windowed ? 1 : 0); }
void PlayerWindow::SelectWindowStyle(int style) { ZeDod::SelectWindowStyle(style); }
void PlayerWindow::EnableWindowResize() { ZeDod::EnableWindowResize(); }
// The engine sees the main window's messages first: its close and maximise commands.
void PlayerWindow::SetMessageHook() { ZeDod::SetMessageHook(engine::MainWindowMessageHook); }
void PlayerWindow::ClearMessageHookHandledFlag() { ZeDod::ClearMessageHookHandledFlag(); }
void PlayerWindow::ApplyWindowIconResource() { ZeDod::ApplyWindowIconResource(); }
void PlayerWindow::SetMouseCursorVisible(int visible) { ZeDod::SetMouseCursorVisible(visible); }
void* PlayerWindow::GetLibraryWindowHandle() { return ZeDod::GetLibraryWindowHandle(); }

int PlayerWindow::ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                                 bool ownedByMainWindow) {
  const std::u16string wideText = engine::ToWide(text);
  const std::u16string wideCaption = engine::ToWide(caption);
  HWND owner = ownedByMainWindow && library_.started ? ZeDod::GetLibraryWindowHandle() : nullptr;
  return MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(),
                     buttons == engine::kMessageBoxOkCancel ? MB_OKCANCEL : MB_OK);
}

int PlayerWindow::GetDesktopColorDepth() {
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  // The start's first look at the display, which starts SDL's video.
  BeginLoadingSlowLibraries();
  return depth > 0 ? depth : 32;
}

void PlayerWindow::GetFullScreenArea(int& width, int& height) {
  width = GetSystemMetrics(SM_CXFULLSCREEN);
  height = GetSystemMetrics(SM_CYFULLSCREEN);
  if (width <= 0 || height <= 0) WindowServices::GetFullScreenArea(width, height);
}

std::string PlayerWindow::GetSystemLanguageName() {
  char name[128] = {};
  if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name) == 0) return {};
  return name;
}

bool PlayerWindow::PutClipboardText(const std::u16string& text) {
  return ZeDod::SetClipboardText(text.c_str()) == 0;
}

std::u16string PlayerWindow::GetClipboardText() {
  // The block size in bytes (terminator and slack included), then the text itself.
  const int bytes = ZeDod::ReadClipboardText(nullptr, -1);
  if (bytes <= 0) return {};
  std::u16string buffer(static_cast<std::size_t>(bytes) / sizeof(WCHAR) + 1, u'\0');
  if (ZeDod::ReadClipboardText(buffer.data(), bytes) != 0) return {};
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  return buffer;
}

std::string PlayerWindow::LookupUiText(const std::string& japanese) {
  return ::LookupUiText(engine::ToWide(japanese));
}

std::u16string PlayerWindow::LookupUiTextW(const std::string& japanese) {
  return ::LookupUiTextW(engine::ToWide(japanese));
}

void PlayerWindow::SetUiLanguage(int language) { ::UiLanguage = language; }

int PlayerWindow::ChooseUiLanguageFromSystem() {
  ::ChooseUiLanguageFromSystem();
  return ::UiLanguage;
}

void PlayerWindow::ApplyNewGameUiLanguage(const std::string& systemLanguageName) {
  ::ApplyNewGameUiLanguage(systemLanguageName);
  engine::StartUpState().UiLanguage = ::UiLanguage;
}
