// The player's library, clock and window services: the library's start, end and message pump
// (with the archive and file layers it starts), waits that keep the window's messages
// flowing, and the window, message boxes, display and locale queries and UI language.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "engine/core/ClockServices.h"
#include "engine/core/EngineServices.h"
#include "engine/core/LibraryServices.h"
#include "engine/core/WindowServices.h"

// What the library-backed services share: whether the library has started and not ended.
struct PlayerLibraryState {
  bool started = false;
};

class PlayerLibrary : public engine::LibraryServices {
 public:
  explicit PlayerLibrary(PlayerLibraryState& state) : state_(state) {}
  ~PlayerLibrary() override { EndStartWaits(); }
  int LibraryStartUp() override;
  int LibraryProcessMessages() override;
  void LibraryShutDown() override;
  void SetLogOutputEnabled(bool on) override;
  void WriteLog(const std::string& text) override;
  void UseUtf8CharCode() override;
  void BeginStartWaits() override;
  void EndStartWaits() override;

 private:
  PlayerLibraryState& state_;
  std::thread startWaitWork_;
  std::atomic<bool> startWaitWorkStop_{false};
};

// Waits pump the window messages of the services they are installed with.
class PlayerClock : public engine::ClockServices {
 public:
  explicit PlayerClock(engine::EngineServices& services) : services_(services) {}
  void WaitMilliseconds(int ms) override;
  void WaitForWindowMessage(std::int64_t microseconds) override;

 private:
  engine::EngineServices& services_;
};

// The library's window; until the library has started it answers as an active foreground
// window without an owner for message boxes.
class PlayerWindow : public engine::WindowServices {
 public:
  explicit PlayerWindow(const PlayerLibraryState& library) : library_(library) {}

  bool IsAppActive() override;
  bool IsMainWindowForeground() override;
  void ForceDirectInputUse() override;
  void SetWindowCaption(const std::string& text) override;
  bool IsWindowClosePosted() override;
  bool IsCloseRequested() override;
  void GetWindowScaleFactors(double& x, double& y) override;
  void SetWindowScaleFactors(double x, double y) override;
  void SetRunWhileInactiveFlag(int flag) override;
  void ChangeWindowMode(bool windowed) override;
  void SelectWindowStyle(int style) override;
  void EnableWindowResize() override;
  void SetMessageHook() override;
  void ClearMessageHookHandledFlag() override;
  void ApplyWindowIconResource() override;
  void SetMouseCursorVisible(int visible) override;
  void* GetLibraryWindowHandle() override;
  int ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                     bool ownedByMainWindow) override;
  int GetDesktopColorDepth() override;
  void GetFullScreenArea(int& width, int& height) override;
  std::string GetSystemLanguageName() override;
  // The clipboard's Unicode text, through the library's system services.
  bool PutClipboardText(const std::u16string& text) override;
  std::u16string GetClipboardText() override;
  // The UI text table (engine/text/UiText.h).
  std::string LookupUiText(const std::string& japanese) override;
  std::u16string LookupUiTextW(const std::string& japanese) override;
  void SetUiLanguage(int language) override;
  int ChooseUiLanguageFromSystem() override;
  void ApplyNewGameUiLanguage(const std::string& systemLanguageName) override;

 private:
  const PlayerLibraryState& library_;
};
