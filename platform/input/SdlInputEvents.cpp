/*
 * Turns SDL events into key-state and DirectInput notes and into Windows messages, which are
 * appended to the caller's vector. ZdInputTranslateSdlEvent does this work, and its result tells
 * the pump whether the event still needs messages of its own. ZdInputNoteSdlEvent runs the same
 * translation for its side effects and posts only the IME notifications. A pump uses one route or
 * the other, since both together would note the same event twice: ZdInputListenToPump installs the
 * second route as a listener, and ZdInputStopListeningToPump shuts it off for good.
 */
#include "platform/input/SdlInputEvents.h"

#include <string>

#include "platform/base/Utf16.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/DirectInputKeys.h"
#include "platform/input/KeyboardState.h"
#include "platform/user32/User32.h"

namespace {

// Windows reports the side-neutral virtual key in key messages.
WPARAM MessageVirtualKey(BYTE vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// Packs a repeat count of 1, the low seven bits of the key number from bit 16 up, and the flags.
// Key number 0xCD, newly pressed without Alt, gives 0x014D0001; its release also sets bits 30 and
// 31, giving 0xC14D0001.
LPARAM KeyLParam(BYTE dik, bool down, bool repeat, bool alt) {
  DWORD l = 1;
  l |= static_cast<DWORD>(dik & 0x7F) << 16;
  if (dik & 0x80) l |= 1u << 24;  // extended key
  if (alt) l |= 1u << 29;
  if (!down || repeat) l |= 1u << 30;  // previous state: down
  if (!down) l |= 1u << 31;
  return static_cast<LPARAM>(l);
}

// The characters TranslateMessage makes from keys that type no text.
int ControlChar(const SDL_Keysym& key) {
  bool ctrl = (key.mod & KMOD_CTRL) != 0;
  bool alt = (key.mod & KMOD_ALT) != 0;
  // Alt is tested first, so Ctrl+Alt combinations give no control character either; 0 means that
  // no WM_CHAR follows the key message.
  if (alt) return 0;
  switch (key.scancode) {
    case SDL_SCANCODE_BACKSPACE: return ctrl ? 0x7F : 0x08;
    case SDL_SCANCODE_TAB: return ctrl ? 0 : 0x09;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER: return ctrl ? 0x0A : 0x0D;
    case SDL_SCANCODE_ESCAPE: return 0x1B;
    default: break;
  }
  // SDL numbers the letter scancodes consecutively from A, so Ctrl+A gives 1, Ctrl+C gives 3 and
  // Ctrl+Z gives 26.
  if (ctrl && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
    return key.scancode - SDL_SCANCODE_A + 1;
  return 0;
}

// SDL numbers the middle button before the right one, so the two change places here.
int WindowsButton(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
  }
}

// SDL counts the editing cursor in characters; the IME counts UTF-16 units.
int UnitsOfChars(const std::u16string& text, int chars) {
  int units = 0;
  for (int c = 0; c < chars && units < static_cast<int>(text.size()); ++c) {
    char16_t u = text[units];
    // A surrogate pair is one character but two units. In a text of a letter, a pair and a letter,
    // two characters make 3 units; a count past the end stops at the text's size.
    units += (u >= 0xD800 && u <= 0xDBFF && units + 1 < static_cast<int>(text.size())) ? 2 : 1;
  }
  return units;
}

void Editing(const char* utf8, int start, int length, std::vector<ZdInputMessage>& out) {
  std::u16string text = ZdUtf8ToUtf16(utf8 ? utf8 : "");
  int cursor = UnitsOfChars(text, start);
  // Both ends are converted from the start of the text, because pairs may lie before or inside the
  // selection. In the same text, start 1 and length 1 give cursor 1 and selection 2.
  int selection = UnitsOfChars(text, start + length) - cursor;
  ZdImmOnEditing(text, cursor, selection, out);
}

}  // namespace

bool ZdInputTranslateSdlEvent(const SDL_Event& event, std::vector<ZdInputMessage>& out) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool down = event.type == SDL_KEYDOWN;
      const SDL_Keysym& key = event.key.keysym;
      // The key state changes before any message is added, so it is already current when the
      // messages are handled, and keys without a virtual key are noted too.
      ZdKeyboardSetKey(key.scancode, down);
      BYTE dik = ZdSdlScancodeToDik(key.scancode);
      BYTE vk = ZdDikToVirtualKey(dik);
      if (vk == 0) return true;
      bool alt = (key.mod & KMOD_ALT) != 0;
      bool sys = alt || vk == 0x79;  // Alt combinations and F10 are system keys
      UINT msg = down ? (sys ? ZD_WM_SYSKEYDOWN : ZD_WM_KEYDOWN) : (sys ? ZD_WM_SYSKEYUP : ZD_WM_KEYUP);
      out.push_back({msg, MessageVirtualKey(vk), KeyLParam(dik, down, event.key.repeat != 0, alt)});
      if (down) {
        int ch = ControlChar(key);
        if (ch) out.push_back({ZD_WM_CHAR, static_cast<WPARAM>(ch), KeyLParam(dik, true, event.key.repeat != 0, false)});
      }
      return true;
    }
    case SDL_TEXTINPUT: {
      std::u16string text = ZdUtf8ToUtf16(event.text.text);
      // Text that the IME side does not take goes out unit by unit, so a surrogate pair arrives as
      // two WM_CHAR messages.
      if (!ZdImmOnTextInput(text, out)) {
        for (char16_t unit : text) out.push_back({ZD_WM_CHAR, unit, 1});
      }
      return true;
    }
    case SDL_TEXTEDITING:
      Editing(event.edit.text, event.edit.start, event.edit.length, out);
      return true;
    case SDL_TEXTEDITING_EXT:
      Editing(event.editExt.text, event.editExt.start, event.editExt.length, out);
      return true;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      out.push_back({ZD_WM_DEVICECHANGE, ZD_DBT_DEVNODES_CHANGED, 0});
      return true;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
      return true;  // the joystick event of the same device already announced it
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      // SDL button 6 has no Windows number here: it gives -1, and DirectInput is told 5 instead.
      int button = WindowsButton(event.button.button);
      ZdKeyboardSetMouseButton(button, down);
      // Buttons beyond X2 count on in SDL's order.
      ZdDirectInputNoteMouseButton(button >= 0 ? button : event.button.button - 1, down);
      return false;
    }
    case SDL_MOUSEMOTION:
      ZdDirectInputNoteMouseMotion(event.motion.xrel, event.motion.yrel);
      return false;
    case SDL_MOUSEWHEEL: {
      int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      // Windows counts 120 for one wheel notch, so two notches become 240.
      ZdDirectInputNoteMouseWheel(notches * 120);
      return false;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        ZdKeyboardReleaseAll();
        ZdDirectInputNoteForeground(false);
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        ZdDirectInputNoteForeground(true);
      }
      return false;
    default:
      return false;
  }
}


void ZdInputNoteSdlEvent(const SDL_Event& event) {
  std::vector<ZdInputMessage> messages;
  ZdInputTranslateSdlEvent(event, messages);
  // The pump made its own key, text and composition messages; the open-status changes have
  // no SDL event of their own, so they are posted behind them.
  for (const auto& m : messages)
    if (m.message == WM_IME_NOTIFY) ZdImmPost(m.message, m.wParam, m.lParam);
}

namespace {
int g_listener = 0;      // the listener id, 0 none
bool g_noListener = false;
}  // namespace

void ZdInputListenToPump() {
  if (g_listener || g_noListener) return;
  g_listener = ZdAddSdlEventListener([](const SDL_Event& event) { ZdInputNoteSdlEvent(event); });
}

void ZdInputStopListeningToPump() {
  // Set even when no listener was installed, so that a later ZdInputListenToPump does nothing.
  g_noListener = true;
  if (g_listener) ZdRemoveSdlEventListener(g_listener);
  g_listener = 0;
}
