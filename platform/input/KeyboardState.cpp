/*
 * Keeps one shared record of pressed keys, mouse buttons and toggle bits, and answers the Win32
 * keyboard calls from it. The setters change the record by SDL scancode or button index; readers
 * translate on demand, into virtual keys through a freshly built table or into DirectInput key
 * codes row by row.
 */
#include "platform/input/KeyboardState.h"

#include <SDL.h>

#include <array>
#include <cstring>

#include "platform/input/DirectInput8.h"
#include "platform/input/DirectInputKeys.h"
#include "platform/input/SdlInputEvents.h"

namespace {

struct KeyState {
  std::array<bool, SDL_NUM_SCANCODES> keys{};
  std::array<bool, 5> buttons{};
  // Low bit per virtual key, flipped on each new press.
  std::array<BYTE, 256> toggles{};
};

KeyState& State() {
  static KeyState state;
  return state;
}

constexpr int kButtonKeys[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};

void Build(std::array<BYTE, 256>& out) {
  const KeyState& s = State();
  // Toggle bits go in first, since this assignment would wipe a down bit set earlier.
  for (int i = 0; i < 256; ++i) out[i] = s.toggles[i];
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    if (!s.keys[sc]) continue;
    BYTE vk = ZdSdlScancodeToVirtualKey(sc);
    if (vk) out[vk] |= 0x80;
  }
  for (int b = 0; b < 5; ++b)
    if (s.buttons[b]) out[kButtonKeys[b]] |= 0x80;
  // The side-neutral modifier keys follow either side.
  auto either = [&](int neutral, int left, int right) {
    if ((out[left] | out[right]) & 0x80) out[neutral] |= 0x80;
  };
  either(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  either(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  either(VK_MENU, VK_LMENU, VK_RMENU);
}

}  // namespace

BOOL GetKeyboardState(BYTE* keyState) {
  ZdInputListenToPump();
  if (!keyState) return FALSE;
  std::array<BYTE, 256> table{};
  Build(table);
  std::memcpy(keyState, table.data(), table.size());
  return TRUE;
}

SHORT GetKeyState(int virtualKey) {
  ZdInputListenToPump();
  if (virtualKey < 0 || virtualKey > 255) return 0;
  std::array<BYTE, 256> table{};
  Build(table);
  BYTE b = table[virtualKey];
  // A held key with its toggle on, 0x81, becomes 0x8001, which is negative as a SHORT.
  return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 1));
}

SHORT GetAsyncKeyState(int virtualKey) {
  return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

void ZdKeyboardSetKey(int scancode, bool down) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  KeyState& s = State();
  // Repeated down reports of a held key must not flip the toggle again: down, down, up leaves it
  // flipped once.
  if (down && !s.keys[scancode]) {
    BYTE vk = ZdSdlScancodeToVirtualKey(scancode);
    if (vk) s.toggles[vk] ^= 1;
  }
  bool changed = s.keys[scancode] != down;
  s.keys[scancode] = down;
  if (changed && ZdSdlScancodeToDik(scancode) != 0) ZdDirectInputNoteKeyboardChange();
}

void ZdKeyboardGetDikState(BYTE* keys) {
  std::memset(keys, 0, 256);
  const KeyState& s = State();
  std::size_t count = 0;
  const ZdScancodeDik* rows = ZdScancodeDikTable(&count);
  // Only sets, never clears, since several scancodes share a key code: one held Return key is
  // enough for 0x1C.
  for (std::size_t i = 0; i < count; ++i)
    if (s.keys[rows[i].scancode]) keys[rows[i].dik] = 0x80;
}

void ZdKeyboardSetMouseButton(int button, bool down) {
  if (button < 0 || button >= 5) return;
  State().buttons[button] = down;
}

// Toggle bits survive, so Caps Lock keeps its state.
void ZdKeyboardReleaseAll() {
  KeyState& s = State();
  s.keys.fill(false);
  s.buttons.fill(false);
  ZdDirectInputNoteKeyboardChange();
}
