// The test-play debug window: a resizable modeless dialog beside the game whose read-only text
// box shows the end of the debug text (error reports, the interpreter's debug texts, watch
// logs); its button saves the whole text to DebugLog.txt and opens it. Also the engine's hook
// on the main window's messages (its close ends the game, maximise and restore are followed).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/MonitorChoice.h"

#include "engine/core/DebugWindowState.h"
#include "engine/core/ToolServices.h"
#include "platform/user32/User32.h"

namespace engine {

// Dialog resource 103 and its controls.
inline constexpr int kDebugDialogResource = 103;
inline constexpr int kDebugLogTextBox = 1001;
inline constexpr int kDebugKeyHint = 1003;
inline constexpr int kDebugSaveButton = 1005;
// The text box shows at most this many UTF-16 units of the end of the debug text.
inline constexpr std::size_t kDebugTextShown = 2000;
// The debug text keeps at most this much history (UTF-16 units, 1 MiB) for DebugLog.txt: a
// text that grows past it drops its oldest lines, down to three quarters of it.
inline constexpr std::size_t kDebugTextHistory = std::size_t{1} << 19;
inline constexpr const char* kDebugLogFileName = "DebugLog.txt";

// Registers dialog resource 103 with the dialog stand-in (done by OpenDebugWindow too).
void RegisterDebugDialogResource();

void OpenDebugWindow(HINSTANCE instance);
void RefreshDebugWindow();
void CloseDebugWindow();
void SaveDebugLog();
// Appends to the debug text, each line quoted so far (QuotedText, its line end kept) and the
// history bounded; the frame update then refreshes the dialog.
void AppendDebugLogText(const std::u16string& text);
INT_PTR DebugDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT MainWindowMessageHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);


// The tools' debug-window half as the player has it.
class DebugWindowTools : public ToolServices {
 public:
  bool DebugWindowOpen() override;
  void OpenDebugWindow() override;
  void CloseDebugWindow() override;
  void RefreshDebugWindow() override;
  void AppendDebugLogText(const std::u16string& text) override;
  void ClearDebugLogText() override;
};

}  // namespace engine
