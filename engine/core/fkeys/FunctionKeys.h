// The player's keys outside the game's own input: F2 copies the text on screen, F4 steps the
// window size, F5 the frame-skip level, F8 the title's information, F9 the mouse lock, F11
// full screen, F12 a reset to the title, Print Screen (Scroll Lock, Pause) a screenshot; in
// test play F3 the debug window, F7 and F9 the debug lists and F11 the reload of edited data.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

namespace engine {

// Once per frame after the frame update, and from the waits that let F11 and F12 through.
void HandleFunctionKeys();
// F2: the highlighted choice, or the string picture under the pointer, onto the clipboard.
void CopySelectedTextToClipboard();

// Why the game last returned to the title: 1 the reset key, 2 the to-title command.
std::int32_t& TitleReturnReason();
// A Windows key was pressed: the graphics are reloaded once the window is active again.
std::int32_t& PendingWindowsKeyReload();

// "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png" of a local time.
std::string ScreenShotFileName(const SYSTEMTIME& time);
// The name for a screenshot taken now: the time's name, or, when a file of that name exists
// already (two shots within one second), the same name with "_2", "_3" ... before ".png".
std::string ChooseScreenShotFileName(const SYSTEMTIME& time);
// True while the screenshot notice waits for its dismissal.
bool ScreenShotNoticeOpen();

// Back to the start values (tests).
void ResetFunctionKeyState();

}  // namespace engine
