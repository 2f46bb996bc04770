// SDL events turned into the window messages they stand for: window events (focus, moves,
// sizes, minimize and maximize, close), keys, text input and IME composition, the mouse and
// its wheel, display and device changes.
#include <algorithm>
#include <string>

#include "platform/base/QuitRequest.h"
#include "platform/base/Utf16.h"
#include "platform/user32/QuitSignals.h"
#include "platform/user32/User32Internal.h"

using namespace zd_user32;

namespace {

// Turns SDL events into window messages, posted with PostFromEvent to the queue of the window's
// thread. TranslateSdlEvent is the entry: it takes Lock(), looks the window up by its SDL id and
// hands window events to TranslateWindowEvent. The window records carry the state between events
// (rectangle, minimized, maximized, composing), and a record is updated before the message that
// tells of the change is posted. IME text is too long for a message, so it waits in one shared
// state that the Zd accessors at the end read under the same lock.
bool gIgnoreDisplayFocus = false;

// One state for the process, not one per window. The result stays readable after the composition
// has ended, until the next commit replaces it.
struct ImeState {
  std::u16string composition;
  int cursor = 0;
  std::u16string result;
};
// Callers hold Lock(); the reference must not be used after it is released.
ImeState& Ime() {
  static ImeState state;
  return state;
}

// Maps the physical key (scancode), not the character it types, so the keyboard layout does not
// change the code: the key right of Tab gives 'Q' on a French layout too. Returns 0 for a key
// without a mapping, and the caller then drops the event.
WPARAM VirtualKeyOf(const SDL_Keysym& key) {
  SDL_Scancode sc = key.scancode;
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
  // SDL numbers 0 after 9, while the virtual key '0' comes before '1', so the range above cannot
  // cover it.
  if (sc == SDL_SCANCODE_0) return '0';
  // F10 gives 0x70 + 9 = 0x79, the value TranslateSdlEvent tests for a system key.
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return 0x70 + (sc - SDL_SCANCODE_F1);
  // A range of its own because SDL's scancodes for F13 and up do not follow F12 directly.
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return 0x7C + (sc - SDL_SCANCODE_F13);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return 0x61 + (sc - SDL_SCANCODE_KP_1);
  switch (sc) {
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x0D;
    case SDL_SCANCODE_ESCAPE: return 0x1B;
    case SDL_SCANCODE_BACKSPACE: return 0x08;
    case SDL_SCANCODE_TAB: return 0x09;
    case SDL_SCANCODE_SPACE: return 0x20;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_LEFT: return 0x25;
    case SDL_SCANCODE_UP: return 0x26;
    case SDL_SCANCODE_RIGHT: return 0x27;
    case SDL_SCANCODE_DOWN: return 0x28;
    case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    // Left and right modifiers share the general code, so a procedure cannot tell the sides apart
    // by wParam.
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return 0x10;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x11;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x12;
    case SDL_SCANCODE_PAUSE: return 0x13;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    case SDL_SCANCODE_APPLICATION: return 0x5D;
    case SDL_SCANCODE_KP_0: return 0x60;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
    case SDL_SCANCODE_SCROLLLOCK: return 0x91;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return 0xC0;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    case SDL_SCANCODE_INTERNATIONAL1: return 0xE2;
    default: return 0;
  }
}

// The buttons come from the caller as an SDL button mask; Shift and Ctrl are read from SDL at the
// time of translation, not from the event.
WPARAM MouseKeyFlags(Uint32 buttons) {
  WPARAM flags = 0;
  if (buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) flags |= MK_SHIFT;
  if (mod & KMOD_CTRL) flags |= MK_CONTROL;
  return flags;
}

// An event that reports what the program itself asked for (in order) is only its echo.
bool TakeEcho(std::deque<std::pair<int, int>>& pending, int a, int b) {
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->first == a && it->second == b) {
      // Older entries go with the match: echoes come in order, so theirs are no longer expected.
      // With 800x600, 1024x768 and 640x480 pending, an event of 1024x768 removes the first two and
      // leaves 640x480. Without a match the list stays as it is.
      pending.erase(pending.begin(), it + 1);
      return true;
    }
  }
  return false;
}

// Reads the size from the record, so callers must bring the rectangle up to date first.
void PostClientSize(Window* window, WPARAM kind) {
  PostFromEvent(window, WM_SIZE, kind,
                MAKELPARAM(window->rect.right - window->rect.left, window->rect.bottom - window->rect.top));
}

void TranslateWindowEvent(Window* window, const SDL_WindowEvent& e) {
  bool focus = e.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.event == SDL_WINDOWEVENT_FOCUS_LOST;
  // While the flag is set, focus changes are dropped unless they carry the program's own mark in
  // data2.
  if (focus && gIgnoreDisplayFocus && e.data2 != kZdSyntheticEventMark) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Gaining focus goes from application to window to keyboard focus; losing it runs the other
      // way round. The high word of WM_ACTIVATE's wParam tells whether the window is minimized.
      PostFromEvent(window, WM_ACTIVATEAPP, TRUE, 0);
      PostFromEvent(window, WM_ACTIVATE, MAKELONG(WA_ACTIVE, window->minimized ? 1 : 0), 0);
      PostFromEvent(window, WM_SETFOCUS, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      PostFromEvent(window, WM_KILLFOCUS, 0, 0);
      PostFromEvent(window, WM_ACTIVATE, MAKELONG(WA_INACTIVE, window->minimized ? 1 : 0), 0);
      PostFromEvent(window, WM_ACTIVATEAPP, FALSE, 0);
      break;
    case SDL_WINDOWEVENT_MOVED: {
      int x = e.data1, y = e.data2;
      // Must come before the comparison with the record: an echo that matches the rectangle would
      // otherwise leave its entry behind, and a later move by the user to that place would be
      // taken for the echo.
      if (TakeEcho(window->pendingPositions, x, y)) break;
      if (x == window->rect.left && y == window->rect.top) break;
      int w = window->rect.right - window->rect.left, h = window->rect.bottom - window->rect.top;
      // The size is kept: 100,100-900,700 moved to 50,60 becomes 50,60-850,660.
      window->rect = {x, y, x + w, y + h};
      PostFromEvent(window, WM_MOVE, 0, MAKELPARAM(x, y));
      break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int w = e.data1, h = e.data2;
      if (w <= 0 || h <= 0) break;
      if (TakeEcho(window->pendingSizes, w, h)) break;
      if (w == window->rect.right - window->rect.left && h == window->rect.bottom - window->rect.top) break;
      if ((window->style & WS_THICKFRAME) && !window->maximized && !window->minimized) {
        // The user dragged the frame: the procedure may correct the size first.
        Message entry;
        // The rectangle in the record stays unchanged here, as this is only a proposal. It travels
        // in the entry's proposed field, which PostFromEvent has no parameter for, so the entry is
        // queued by hand. A window at 100,100 dragged to 1000x700 proposes 100,100-1100,800.
        entry.msg = {ToHandle(window), WM_SIZING, WMSZ_BOTTOMRIGHT, 0, ZdUser32Now(), {}};
        // Marked as sent, but result and done stay null: no thread waits for an answer.
        entry.sent = true;
        entry.proposed = {window->rect.left, window->rect.top, window->rect.left + w, window->rect.top + h};
        auto& queue = Queues()[window->threadId];
        queue.messages.push_back(entry);
        WakeQueue(queue);
        break;
      }
      window->rect.right = window->rect.left + w;
      window->rect.bottom = window->rect.top + h;
      PostClientSize(window, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      // A repeated minimize event posts no second WM_SIZE. The rectangle keeps its last size.
      if (!window->minimized) {
        window->minimized = true;
        PostFromEvent(window, WM_SIZE, SIZE_MINIMIZED, 0);
      }
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      window->minimized = false;
      window->maximized = true;
      // Has to run before PostClientSize, which reports the rectangle in the record.
      SyncRectFromSdl(window, nullptr, nullptr);
      PostClientSize(window, SIZE_MAXIMIZED);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      window->minimized = false;
      window->maximized = false;
      SyncRectFromSdl(window, nullptr, nullptr);
      PostClientSize(window, SIZE_RESTORED);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      // Posts nothing here: the flag marks a paint as pending, so several exposures in a row merge
      // into one.
      window->invalid = true;
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // The close of the program's window asks the program to end (that of another window,
      // a tool's, closes only that).
      if (!Windows().empty() && Windows().front() == window) ZdNoteQuitRequest();
      PostFromEvent(window, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

// Posts one message per UTF-16 unit, so a character beyond U+FFFF arrives as two: U+1F600 gives
// 0xD83D, then 0xDE00. The lParam of 1 is the repeat count.
void PostUnits(Window* window, UINT message, const std::u16string& text) {
  for (char16_t unit : text) PostFromEvent(window, message, unit, 1);
}

// Finds a target for key and text events whose window id has no record: the window with SDL's
// keyboard focus, else the program's first window. Null when there are no windows.
Window* FocusWindow() {
  SDL_Window* focus = SDL_GetKeyboardFocus();
  if (focus) {
    if (Window* window = FromSdlId(SDL_GetWindowID(focus))) return window;
  }
  return Windows().empty() ? nullptr : Windows().front();
}

}  // namespace

namespace zd_user32 {

// The lock is held for the whole translation, as the window lookup, the IME state and
// PostFromEvent need it.
void TranslateSdlEvent(const SDL_Event& event) {
  std::lock_guard guard(Lock());
  switch (event.type) {
    case SDL_WINDOWEVENT:
      if (Window* window = FromSdlId(event.window.windowID)) TranslateWindowEvent(window, event.window);
      return;
    case SDL_QUIT:
      // A request to end the program from outside (Ctrl+C in the terminal, a termination
      // signal) closes the program's first window as its close button would, so the program
      // ends in its own order. A signal SDL's handler heard behind the program's own
      // (QuitSignals.h) is the request that one keeps: it is delivered here.
      ZdNoteQuitRequest();
      // The signal is taken only when there is a window to receive the WM_CLOSE below; without
      // one, just the quit request is noted.
      if (!Windows().empty()) TakeQuitSignal();
      if (!Windows().empty()) PostFromEvent(Windows().front(), WM_CLOSE, 0, 0);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      Window* window = FromSdlId(event.key.windowID);
      if (!window) window = FocusWindow();
      if (!window) return;
      WPARAM vk = VirtualKeyOf(event.key.keysym);
      if (vk == 0) return;
      bool down = event.type == SDL_KEYDOWN;
      bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      bool system = alt || vk == 0x79;  // F10 and Alt combinations are system keys
      // The low word is the repeat count, bit 29 says Alt is held, bit 30 that the key was down
      // before, bit 31 that it is being released. A first press gives 0x00000001, a repeat
      // 0x40000001, a release 0xC0000001. F10 without Alt is a system key with bit 29 clear.
      LPARAM lParam = 1;
      if (event.key.repeat || !down) lParam |= 1 << 30;
      if (!down) lParam |= static_cast<LPARAM>(1u << 31);
      if (alt) lParam |= 1 << 29;
      UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
      PostFromEvent(window, message, vk, lParam);
      return;
    }
    case SDL_TEXTINPUT: {
      Window* window = FromSdlId(event.text.windowID);
      if (!window) window = FocusWindow();
      if (!window) return;
      std::u16string text = ZdUtf8ToUtf16(event.text.text);
      // A commit ends the composition. The result is stored before the messages are posted, so it
      // is there when the procedure asks for it, and clearing composing keeps a later empty edit
      // event from ending the composition twice.
      if (window->composing) {
        Ime().result = text;
        Ime().composition.clear();
        Ime().cursor = 0;
        window->composing = false;
        PostFromEvent(window, WM_IME_COMPOSITION, text.empty() ? 0 : text[0], GCS_RESULTSTR);
        PostFromEvent(window, WM_IME_ENDCOMPOSITION, 0, 0);
      }
      // Committed text also arrives as characters, after the IME messages if there was a
      // composition.
      PostUnits(window, WM_CHAR, text);
      return;
    }
    case SDL_TEXTEDITING: {
      Window* window = FromSdlId(event.edit.windowID);
      if (!window) window = FocusWindow();
      if (!window) return;
      std::u16string text = ZdUtf8ToUtf16(event.edit.text);
      Ime().composition = text;
      Ime().cursor = static_cast<int>(ZdUtf8ToUtf16(std::string(event.edit.text).substr(
                                                        0, static_cast<size_t>(std::max(0, event.edit.start))))
                                          .size());
      // The start is posted once, with the first text that is not empty. Edits "k", "ka" and ""
      // give a start, three composition messages and an end; an empty edit outside a composition
      // posts nothing.
      if (!text.empty() && !window->composing) {
        window->composing = true;
        PostFromEvent(window, WM_IME_STARTCOMPOSITION, 0, 0);
      }
      if (window->composing) PostFromEvent(window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
      if (text.empty() && window->composing) {
        window->composing = false;
        PostFromEvent(window, WM_IME_ENDCOMPOSITION, 0, 0);
      }
      return;
    }
    case SDL_MOUSEMOTION: {
      Window* window = FromSdlId(event.motion.windowID);
      // Mouse events do not fall back to the focus window: without a record they are dropped.
      if (!window) return;
      LPARAM at = MAKELPARAM(event.motion.x, event.motion.y);
      // The cursor message goes ahead of the move it belongs to; its lParam holds the hit area in
      // the low word and the causing mouse message in the high word.
      PostFromEvent(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(ToHandle(window)),
                    MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      PostFromEvent(window, WM_MOUSEMOVE, MouseKeyFlags(event.motion.state), at);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      Window* window = FromSdlId(event.button.windowID);
      if (!window) return;
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      UINT message = 0;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: return;
      }
      // The position is the event's own, but the held buttons are those SDL reports at
      // translation.
      PostFromEvent(window, message, MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)),
                    MAKELPARAM(event.button.x, event.button.y));
      return;
    }
    case SDL_MOUSEWHEEL: {
      Window* window = FromSdlId(event.wheel.windowID);
      if (!window) return;
      int sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      int x = 0, y = 0;
      // Wheel messages carry screen coordinates, unlike the moves and buttons above, which use
      // client coordinates.
      SDL_GetGlobalMouseState(&x, &y);
      LPARAM at = MAKELPARAM(x, y);
      WPARAM keys = MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr));
      if (event.wheel.y != 0) {
        // The signed delta goes into the high word of wParam: one notch down is -120, stored as
        // 0xFF88. A flipped direction reverses the sign.
        auto delta = static_cast<short>(event.wheel.y * WHEEL_DELTA * sign);
        PostFromEvent(window, WM_MOUSEWHEEL, MAKELONG(static_cast<WORD>(keys), static_cast<WORD>(delta)), at);
      }
      // Tested apart from the vertical part, as one event can carry both and then posts two
      // messages.
      if (event.wheel.x != 0) {
        auto delta = static_cast<short>(event.wheel.x * WHEEL_DELTA * sign);
        PostFromEvent(window, WM_MOUSEHWHEEL, MAKELONG(static_cast<WORD>(keys), static_cast<WORD>(delta)), at);
      }
      return;
    }
    case SDL_DISPLAYEVENT: {
      SDL_DisplayMode mode{};
      SDL_GetDesktopDisplayMode(0, &mode);
      // Every window gets the desktop size of SDL's display 0, whichever display changed; 32 is
      // the color depth in bits per pixel.
      for (auto* window : Windows()) PostFromEvent(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(mode.w, mode.h));
      return;
    }
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      for (auto* window : Windows()) PostFromEvent(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
      break;
    default:
      break;
  }
}

}  // namespace zd_user32

// Takes effect when events are translated, so it also covers focus events already waiting in SDL's
// queue.
void ZdIgnoreDisplayFocus(bool ignore) {
  std::lock_guard guard(Lock());
  gIgnoreDisplayFocus = ignore;
}

// Returns a copy made under the lock, so later edits do not change it. Empty once a composition
// has ended.
std::u16string ZdImeCompositionText() {
  std::lock_guard guard(Lock());
  return Ime().composition;
}
int ZdImeCompositionCursor() {
  std::lock_guard guard(Lock());
  return Ime().cursor;
}
std::u16string ZdImeResultText() {
  std::lock_guard guard(Lock());
  return Ime().result;
}
