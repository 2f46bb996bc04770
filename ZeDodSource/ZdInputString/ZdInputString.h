// Key-input string handles: editable text fields fed every frame from the character ring of
// the text input (ZdIME). At most one is active; the caller draws it, polls its state until
// the user confirms (Enter) or cancels (Escape), then reads its text. Handle values carry
// type 9 and live in 256 slots of their own, not in the handle manager.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/Windows/ZdIME/ZdIME.h"

namespace ZeDod {

// maxLength counts units of the text char code (bytes of UTF-8): a Japanese character costs 3.
int CreateKeyInputHandle(int maxLength, int cancelValid);
int FreeKeyInputHandle(int handle);
// A negative value deactivates the active handle.
int ActivateKeyInputHandle(int handle);
// 0 editing, 1 confirmed, 2 cancelled, -1 invalid.
int GetKeyInputHandleState(int handle);
int SetKeyInputHandleText(const char* text, int handle);
int SetKeyInputHandleTextWide(const WCHAR* text, int handle);
// Writes the whole text in the text char code and its terminator; the buffer must hold
// 3 x maxLength + 1 bytes.
int GetKeyInputHandleText(char* buffer, int handle);
// The same within a buffer of the given size (the text is cut at a character boundary).
int GetKeyInputHandleTextBounded(char* buffer, int bytes, int handle);
int DrawKeyInputHandle(int x, int y, int handle);
// Twelve colours; a value with all 64 bits set keeps its slot.
int SetKeyInputColors(std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4,
                      std::uint64_t c5, std::uint64_t c6, std::uint64_t c7, std::uint64_t c8,
                      std::uint64_t c9, std::uint64_t c10, std::uint64_t c11, std::uint64_t c12);
int SetKeyInputLimitInTextUnits();
int DeleteAllKeyInputHandles();
// The per-frame editing of the active handle (run by the message pump).
int ProcessActiveKeyInput();

}  // namespace ZeDod
