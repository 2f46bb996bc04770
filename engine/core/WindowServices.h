// The main window, message boxes, the display and locale queries, the clipboard, and the UI
// text table with the UI language it follows. The base is a player without a window: always
// active, a 1920 x 1080 full screen of 32 bits, an English system, message boxes on the
// standard error stream, texts untranslated.
#pragma once

#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

// Message box button sets and answers, as the Windows call knows them.
inline constexpr int kMessageBoxOk = 0x0;
inline constexpr int kMessageBoxOkCancel = 0x1;
inline constexpr int kMessageBoxIdOk = 1;

class WindowServices : public SubsystemServices {
 public:
  virtual bool IsAppActive() { return true; }
  virtual bool IsMainWindowForeground() { return true; }
  virtual void SetWindowCaption(const std::string& text) { Note("SetWindowCaption"); }
  virtual bool IsWindowClosePosted() { return false; }
  // A close of the window is under way or waits for the next message pump (the close button,
  // SIGINT, SIGTERM): long work polls it to end the game in time.
  virtual bool IsCloseRequested() { return false; }
  virtual void GetWindowScaleFactors(double& x, double& y) { x = 1.0; y = 1.0; }
  virtual void SetWindowScaleFactors(double x, double y) { Note("SetWindowScaleFactors"); }
  virtual void SetRunWhileInactiveFlag(int flag) { Note("SetRunWhileInactiveFlag"); }
  virtual void ChangeWindowMode(bool windowed) { Note("ChangeWindowMode"); }
  virtual void SelectWindowStyle(int style) { Note("SelectWindowStyle"); }
  virtual void EnableWindowResize() { Note("EnableWindowResize"); }
  virtual void SetMessageHook() { Note("SetMessageHook"); }
  virtual void ClearMessageHookHandledFlag() { Note("ClearMessageHookHandledFlag"); }
  virtual void ForceDirectInputUse() { Note("ForceDirectInputUse"); }
  virtual void ApplyWindowIconResource() { Note("ApplyWindowIconResource"); }
  virtual void SetMouseCursorVisible(int visible) { Note("SetMouseCursorVisible"); }
  virtual void* GetLibraryWindowHandle() { return nullptr; }
  // A message box: UTF-8 text and caption; answers the button pressed. Without a display it
  // prints to stderr and answers the default button.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                             bool ownedByMainWindow);
  virtual int GetDesktopColorDepth() { return 32; }
  virtual void GetFullScreenArea(int& width, int& height) { width = 1920; height = 1080; }
  // The system locale's language name in English; empty when the query fails.
  virtual std::string GetSystemLanguageName() { return "English"; }
  virtual bool PutClipboardText(const std::u16string& text) { return false; }
  virtual std::u16string GetClipboardText() { return {}; }

  // ---- UI text table and the UI language (0 Japanese, 1 English) it follows.
  // The base passes the Japanese text through; the player looks it up in the UI text table.
  virtual std::string LookupUiText(const std::string& japanese) { return japanese; }
  // The same lookup through the table's wide operation (the start-up's message boxes and the
  // data readers' message boxes use it).
  virtual std::u16string LookupUiTextW(const std::string& japanese);
  virtual void SetUiLanguage(int language) { Note("SetUiLanguage"); }
  // Start-up: the UI language from the system locale (0 on a Japanese system, else 1), set
  // and returned.
  virtual int ChooseUiLanguageFromSystem();
  // Every new game: a system language other than Japanese makes the UI English, whatever the
  // game data chose.
  virtual void ApplyNewGameUiLanguage(const std::string& systemLanguageName);
};

}  // namespace engine
