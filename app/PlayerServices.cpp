#include "app/PlayerServices.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "app/PlayerEventMap.h"
#include "engine/archive/ArchiveCipher.h"
#include "engine/archive/ArchiveDiscovery.h"
#include "engine/archive/ArchiveKeys.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/Paths.h"
#include "engine/core/StartUp.h"
#include "engine/core/TextHelpers.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/core/fkeys/library/LibraryFunctionKeyServices.h"
#include "engine/core/input/InputState.h"
#include "engine/core/input/library/LibraryInputDevices.h"
#include "engine/core/replay/ReplayStream.h"
#include "engine/data/DataServices.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/commands/DataCommands.h"
#include "platform/nls/Nls.h"
#include "platform/user32/User32.h"

PlayerServices::PlayerServices() : eventMap_(std::make_shared<PlayerEventMap>()) {
  ConnectDataServices();
  ConnectEventServices();
  ConnectSystemValues();
  // The data commands (strings, files, databases, tiles, key input) join the interpreter's
  // dispatcher before any event runs.
  RegisterDataCommands();
}

PlayerServices::~PlayerServices() {
  DisconnectSystemValues();
  if (&GetEventMapAccess() == eventMap_.get()) SetEventMapAccess(nullptr);
}

int PlayerServices::LibraryStartUp() {
  ZeDod::ConnectLibraryParts();
  // The archive and file layers start with the library (after the handle manager) and end
  // with it; the preloaded archives are released before the archive layer ends.
  const int result = ZeDod::LibraryStartUp();
  libraryStarted_ = result == 0;
  // Keyboard, mouse and pads are read from the library once its window exists.
  if (libraryStarted_) {
    engine::UseLibraryInputDevices();
    engine::UseLibraryFunctionKeyServices();
  }
  return result;
}

int PlayerServices::LibraryProcessMessages() {
  if (!libraryStarted_) return 0;
  return ZeDod::LibraryProcessMessages();
}

void PlayerServices::LibraryShutDown() {
  if (!libraryStarted_) return;
  ZeDod::LibraryShutDown();
  libraryStarted_ = false;
}

void PlayerServices::WaitMilliseconds(int ms) {
  // Short sleeps with window messages processed between them, so that neither the window
  // nor the end of the wait is late by a long sleep.
  const std::int64_t end = GetTimeMicroseconds() + static_cast<std::int64_t>(ms) * 1000;
  for (;;) {
    if (LibraryProcessMessages() != 0) return;
    const std::int64_t left = end - GetTimeMicroseconds();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(left, 2000)));
  }
}

bool PlayerServices::IsAppActive() { return !libraryStarted_ || ZeDod::IsAppActive() != 0; }

bool PlayerServices::IsMainWindowForeground() {
  return !libraryStarted_ || GetForegroundWindow() == ZeDod::GetLibraryWindowHandle();
}

void PlayerServices::SetWindowCaption(const std::string& text) { ZeDod::SetWindowCaption(text.c_str()); }
bool PlayerServices::IsWindowClosePosted() { return ZeDod::IsWindowClosePosted() != 0; }
void PlayerServices::GetWindowScaleFactors(double& x, double& y) { ZeDod::GetWindowScaleFactors(&x, &y); }
void PlayerServices::SetWindowScaleFactors(double x, double y) { ZeDod::SetWindowScaleFactors(x, y); }
void PlayerServices::SetRunWhileInactiveFlag(int flag) { ZeDod::SetRunWhileInactiveFlag(flag); }
void PlayerServices::ChangeWindowMode(bool windowed) { ZeDod::ChangeWindowMode(windowed ? 1 : 0); }
void PlayerServices::SelectWindowStyle(int style) { ZeDod::SelectWindowStyle(style); }
void PlayerServices::EnableWindowResize() { ZeDod::EnableWindowResize(); }
void PlayerServices::ClearMessageHookHandledFlag() { ZeDod::ClearMessageHookHandledFlag(); }
void PlayerServices::ApplyWindowIconResource() { ZeDod::ApplyWindowIconResource(); }
void PlayerServices::SetMouseCursorVisible(int visible) { ZeDod::SetMouseCursorVisible(visible); }
void* PlayerServices::GetLibraryWindowHandle() { return ZeDod::GetLibraryWindowHandle(); }

int PlayerServices::ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                                   bool ownedByMainWindow) {
  const std::u16string wideText = engine::ToWide(text);
  const std::u16string wideCaption = engine::ToWide(caption);
  HWND owner = ownedByMainWindow && libraryStarted_ ? ZeDod::GetLibraryWindowHandle() : nullptr;
  return MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(),
                     buttons == engine::kMessageBoxOkCancel ? MB_OKCANCEL : MB_OK);
}

int PlayerServices::GetDesktopColorDepth() {
  HDC screen = GetDC(nullptr);
  const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return depth > 0 ? depth : 32;
}

void PlayerServices::GetFullScreenArea(int& width, int& height) {
  width = GetSystemMetrics(SM_CXFULLSCREEN);
  height = GetSystemMetrics(SM_CYFULLSCREEN);
  if (width <= 0 || height <= 0) EngineServices::GetFullScreenArea(width, height);
}

std::string PlayerServices::GetSystemLanguageName() {
  char name[128] = {};
  if (GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, sizeof name) == 0) return {};
  return name;
}

void PlayerServices::PollInput() { engine::PollInput(); }
void PlayerServices::HandleFunctionKeys(int mode) { engine::HandleFunctionKeys(); }
engine::EngineServices::ReportWaitKeys PlayerServices::ReadReportWaitKeys() { return engine::ReadReportWaitKeys(); }
void PlayerServices::CheckPadPovAtStart() { engine::CheckPadPovAtStart(); }
void PlayerServices::ResetInputState() { engine::ResetInputState(); }
bool PlayerServices::ReplayFastForwardHeld() { return engine::ReplayFastForwardHeld(); }
bool PlayerServices::ReplayFasterHeld() { return engine::ReplayFasterHeld(); }
bool PlayerServices::ReplayStopHeld() { return engine::ReplayStopHeld(); }
void PlayerServices::RenewReplayStream() { engine::RenewReplayStream(); }
void PlayerServices::ReseedFromReplay() { engine::ReseedFromReplay(); }

void PlayerServices::SetLogOutputEnabled(bool on) { ZeDod::SetLogOutputEnabled(on ? 1 : 0); }
void PlayerServices::UseUtf8CharCode() { ZeDod::UseUtf8CharCode(); }
void PlayerServices::WriteLog(const std::string& text) { ZeDod::WriteUserLogTextReturnError(text.c_str()); }

bool PlayerServices::ReadWholeFile(const std::string& path, std::string& bytes) {
  std::vector<std::uint8_t> data;
  if (!GetDataServices().loadFile(path, data)) return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

bool PlayerServices::FileFindFirst(const std::string& path) {
  ZeDod::FindFileInfo info{};
  const int search = ZeDod::FileFindFirst(path.c_str(), &info);
  if (search == -1) return false;
  ZeDod::FileFindClose(search);
  return true;
}

void PlayerServices::EnableArchiveAccess() { ZeDod::EnableArchiveAccess(); }
void PlayerServices::SetArchiveFormatMode(int mode) { engine::SetArchiveFormatMode(mode); }

engine::ArchiveKeyMaterial PlayerServices::BuildArchiveKeyMaterial(int version) {
  engine::ArchiveKeyMaterial key;
  engine::ArchiveKeyBlock block;
  key.keyString = engine::BuildArchiveKeyString(version, engine::StartUpState().GameFolder.empty()
                                                             ? engine::GetExeFolder()
                                                             : engine::StartUpState().GameFolder,
                                                block);
  key.keyData = block.bytes;
  key.parameter = engine::ArchiveVersionCode(version);
  return key;
}

int PlayerServices::RuntimeRandomDraw() { return ZeDod::RuntimeRandom(); }

int PlayerServices::ProbeArchiveVersion(const std::string& path) { return engine::ProbeArchiveVersion(path); }

void PlayerServices::SetArchiveExtension(const std::string& extension) {
  ZeDod::SetArchiveExtension(extension.c_str());
}

void PlayerServices::SetArchiveKeyString(const std::string& key) {
  ZeDod::SetArchiveKeyString(key.empty() ? nullptr : key.c_str());
}

void PlayerServices::PreferArchiveOverFiles() { ZeDod::PreferArchiveOverFiles(); }

void PlayerServices::MountArchives(int stage, const engine::ArchiveKeyMaterial& key, const std::string& extension) {
  const engine::StartUpGlobals& g = engine::StartUpState();
  engine::ArchiveMountSetup setup;
  setup.exeFolder = g.GameFolder;
  setup.dataFolder = g.DataFolder;
  for (const std::u16string& folder : g.BasicDataFolderList) setup.basicDataFolders.push_back(engine::ToUtf8(folder));
  setup.archiveMode = g.ArchiveMode;
  setup.processMessages = [this] { LibraryProcessMessages(); };
  setup.availableMemory = [] {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
  };
  setup.setCurrentFolder = [this](const std::string& folder) { SetCurrentFolder(folder); };
  engine::MountArchives(stage, key.parameter, key.keyString, extension, setup);
}

void PlayerServices::CloseMountedArchives() { engine::ReleasePreloadedArchives(); }
