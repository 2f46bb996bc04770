// The debug window's and the main window's state that the rest of the skeleton reads: the
// debug text, whether the dialog is open, and whether the main window was last maximised.
// Main thread only; they live for the whole run.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct DebugWindowGlobals {
  // The debug window's whole text; lines end in CR LF. Opening the dialog empties it.
  std::u16string DebugLogText;
  std::int32_t DebugWindowOpen = 0;
  // The dialog (kept after closing; DebugWindowOpen tells whether it is valid).
  void* DebugDialogHandle = nullptr;
  // The main window was last maximised (1) or restored (0) through a system command.
  std::int32_t WindowMaximised = 0;
  // What the dialog's frame adds to its client area, measured once.
  std::int32_t FrameWidth = 0;
  std::int32_t FrameHeight = 0;
  // Set while the dialog takes its stored size; the next WM_SIZE measures the frame.
  bool SizeRestorePending = false;
};

DebugWindowGlobals& DebugWindowState();
void ResetDebugWindowState();

}  // namespace engine
