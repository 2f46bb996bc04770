// The bridge between the SDL event pump (platform/user32) and the input stand-ins.
//
// The pump calls ZdInputTranslateSdlEvent for every SDL event, in order, and dispatches the
// returned messages to the window procedure before it translates the next event (the IME
// messages are answered from the state of that moment). When the call returns true the
// event is fully served here; when false the pump makes its own messages for it (mouse
// motion, buttons, wheel, window events), though this side still notes mouse buttons and
// focus changes for the key state.
//
// Served here: SDL_KEYDOWN / SDL_KEYUP -> WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN /
// WM_SYSKEYUP with Alt or for F10) with the virtual key and the hardware key number in
// lParam, followed, as TranslateMessage would, by WM_CHAR for Backspace (8), Tab (9), Enter
// (13; Ctrl+Enter 10), Escape (27) and Ctrl+letter (1-26); SDL_TEXTINPUT -> WM_CHAR per UTF-16
// unit, or a composition result while the IME is attached and open; SDL_TEXTEDITING(_EXT)
// -> WM_IME_STARTCOMPOSITION / WM_IME_COMPOSITION / WM_IME_ENDCOMPOSITION; joystick and
// controller arrival and removal -> WM_DEVICECHANGE with DBT_DEVNODES_CHANGED. The text of
// SDL_TEXTEDITING_EXT stays the pump's to free.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/imm/ImeEvents.h"

inline constexpr UINT ZD_WM_KEYDOWN = 0x0100;
inline constexpr UINT ZD_WM_KEYUP = 0x0101;
inline constexpr UINT ZD_WM_CHAR = 0x0102;
inline constexpr UINT ZD_WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT ZD_WM_SYSKEYUP = 0x0105;
inline constexpr UINT ZD_WM_DEVICECHANGE = 0x0219;
inline constexpr WPARAM ZD_DBT_DEVNODES_CHANGED = 0x0007;

bool ZdInputTranslateSdlEvent(const SDL_Event& event, std::vector<ZdInputMessage>& out);

// For a pump that makes its own key, text and editing messages: the stand-ins only take
// note of the event (key state, mouse buttons, focus, IME composition and result).
void ZdInputNoteSdlEvent(const SDL_Event& event);
// Registers ZdInputNoteSdlEvent with the user32 pump's event listeners (once). The key-state
// and XInput stand-ins do it on their first use; a pump that calls ZdInputTranslateSdlEvent
// itself calls ZdInputStopListeningToPump first.
void ZdInputListenToPump();
void ZdInputStopListeningToPump();
