// How SDL text input and editing become the IME messages of the window procedure. Used by
// the input stand-ins' event translation (platform/input/SdlInputEvents.h); the message
// record is shared with it.
#pragma once

#include <string>
#include <vector>


#include "platform/base/WinTypes.h"

struct ZdInputMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A composition string from the platform IME (cursor and selection in UTF-16 units). An
// empty text ends the composition. Nothing happens while the IME is detached or disabled.
void ZdImmOnEditing(const std::u16string& text, int cursor, int selectionLength,
                    std::vector<ZdInputMessage>& out);
// The platform has no open status: the IME counts as open while it composes. The first
// editing text opens it and the end of the composition closes it again; each change adds
// WM_IME_NOTIFY(IMN_SETOPENSTATUS) to the messages.
// Committed text. Ending a composition it arrives as the composition result (result, end)
// and true is returned; otherwise false and the caller sends WM_CHAR.
bool ZdImmOnTextInput(const std::u16string& text, std::vector<ZdInputMessage>& out);
// Notifications caused by the library's own IMM calls (open status, cancelled composition)
// are posted to the window last named in an IMM call; tests may take them instead.
using ZdImmPoster = void (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// null restores PostMessageW.
void ZdImmSetPoster(ZdImmPoster poster);
// Posts a message as the IMM functions do.
void ZdImmPost(UINT message, WPARAM wParam, LPARAM lParam);
// The platform reports no candidates; tests that need a list to show give one here (an
// empty list takes it away again).
void ZdImmSetCandidateList(const std::vector<std::u16string>& candidates, int selection);
// Back to the start state: context attached, IME enabled and open, no composition.
void ZdImmReset();
