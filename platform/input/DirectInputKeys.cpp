/*
 * Turns SDL scancodes into DirectInput key codes, and those codes into Windows virtual keys,
 * through two fixed row lists. The rows are expanded once, on the first lookup, into two arrays
 * indexed directly by the input, and these stay read-only afterwards. A scancode reaches its
 * virtual key only by way of the key code, so a row missing from either list makes the combined
 * lookup give 0. The key list can also be read row by row, without the arrays, by callers that
 * need to walk the mapped keys.
 */
#include "platform/input/DirectInputKeys.h"

#include <SDL.h>

#include <array>

namespace {

// Zero stands for "no key" in the lookups, so no row here may use key code 0. Each scancode
// appears once, while key codes may repeat: both Return scancodes give 0x1C, and INTERNATIONAL2,
// LANG3 and LANG4 all give 0x70. The scancode is used as an array index unchecked, so it must lie
// below SDL_NUM_SCANCODES.
constexpr ZdScancodeDik kScancodeTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C}, {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_RETURN2, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},  // katakana / hiragana
    {SDL_SCANCODE_LANG3, 0x70}, {SDL_SCANCODE_LANG4, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},  // ro, the key left of right Shift
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},  // convert
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},  // no-convert
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // yen
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_LANG5, 0x94},  // half / full width
    {SDL_SCANCODE_STOP, 0x95},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_CALCULATOR, 0xA1},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_COMMA, 0xB3},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2}, {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE}, {SDL_SCANCODE_SLEEP, 0xDF},
    {SDL_SCANCODE_AC_SEARCH, 0xE5}, {SDL_SCANCODE_AC_BOOKMARKS, 0xE6},
    {SDL_SCANCODE_AC_REFRESH, 0xE7}, {SDL_SCANCODE_AC_STOP, 0xE8},
    {SDL_SCANCODE_AC_FORWARD, 0xE9}, {SDL_SCANCODE_AC_BACK, 0xEA},
    {SDL_SCANCODE_COMPUTER, 0xEB}, {SDL_SCANCODE_MAIL, 0xEC},
    {SDL_SCANCODE_MEDIASELECT, 0xED},
};

// Hardware key number -> virtual key on the Japanese 106-key layout.
constexpr std::pair<BYTE, BYTE> kDikToVk[] = {
    {0x01, 0x1B}, {0x02, 0x31}, {0x03, 0x32}, {0x04, 0x33}, {0x05, 0x34}, {0x06, 0x35},
    {0x07, 0x36}, {0x08, 0x37}, {0x09, 0x38}, {0x0A, 0x39}, {0x0B, 0x30},
    {0x0C, 0xBD},  // -
    {0x0D, 0xDE},  // ^
    {0x0E, 0x08}, {0x0F, 0x09},
    {0x10, 'Q'}, {0x11, 'W'}, {0x12, 'E'}, {0x13, 'R'}, {0x14, 'T'}, {0x15, 'Y'},
    {0x16, 'U'}, {0x17, 'I'}, {0x18, 'O'}, {0x19, 'P'},
    {0x1A, 0xC0},  // @
    {0x1B, 0xDB},  // [
    {0x1C, 0x0D}, {0x1D, 0xA2},
    {0x1E, 'A'}, {0x1F, 'S'}, {0x20, 'D'}, {0x21, 'F'}, {0x22, 'G'}, {0x23, 'H'},
    {0x24, 'J'}, {0x25, 'K'}, {0x26, 'L'},
    {0x27, 0xBB},  // ;
    {0x28, 0xBA},  // :
    {0x29, 0xF4},  // half / full width
    {0x2A, 0xA0},
    {0x2B, 0xDD},  // ]
    {0x2C, 'Z'}, {0x2D, 'X'}, {0x2E, 'C'}, {0x2F, 'V'}, {0x30, 'B'}, {0x31, 'N'},
    {0x32, 'M'}, {0x33, 0xBC}, {0x34, 0xBE}, {0x35, 0xBF}, {0x36, 0xA1},
    {0x37, 0x6A}, {0x38, 0xA4}, {0x39, 0x20}, {0x3A, 0x14},
    {0x3B, 0x70}, {0x3C, 0x71}, {0x3D, 0x72}, {0x3E, 0x73}, {0x3F, 0x74},
    {0x40, 0x75}, {0x41, 0x76}, {0x42, 0x77}, {0x43, 0x78}, {0x44, 0x79},
    {0x45, 0x90}, {0x46, 0x91},
    {0x47, 0x67}, {0x48, 0x68}, {0x49, 0x69}, {0x4A, 0x6D}, {0x4B, 0x64}, {0x4C, 0x65},
    {0x4D, 0x66}, {0x4E, 0x6B}, {0x4F, 0x61}, {0x50, 0x62}, {0x51, 0x63}, {0x52, 0x60},
    {0x53, 0x6E}, {0x56, 0xE2}, {0x57, 0x7A}, {0x58, 0x7B},
    {0x64, 0x7C}, {0x65, 0x7D}, {0x66, 0x7E},
    {0x70, 0xF2},  // katakana / hiragana
    {0x73, 0xE2},  // ro
    {0x79, 0x1C}, {0x7B, 0x1D},
    {0x7D, 0xDC},  // yen
    {0x90, 0xB1}, {0x94, 0xF4}, {0x99, 0xB0},
    {0x9C, 0x0D}, {0x9D, 0xA3},
    {0xA0, 0xAD}, {0xA1, 0xB7}, {0xA2, 0xB3}, {0xA4, 0xB2}, {0xAE, 0xAE}, {0xB0, 0xAF},
    {0xB2, 0xAC}, {0xB5, 0x6F}, {0xB7, 0x2C}, {0xB8, 0xA5}, {0xC5, 0x13},
    {0xC7, 0x24}, {0xC8, 0x26}, {0xC9, 0x21}, {0xCB, 0x25}, {0xCD, 0x27}, {0xCF, 0x23},
    {0xD0, 0x28}, {0xD1, 0x22}, {0xD2, 0x2D}, {0xD3, 0x2E},
    {0xDB, 0x5B}, {0xDC, 0x5C}, {0xDD, 0x5D}, {0xDF, 0x5F},
    {0xE5, 0xAA}, {0xE6, 0xAB}, {0xE7, 0xA8}, {0xE8, 0xA9}, {0xE9, 0xA7}, {0xEA, 0xA6},
    {0xEB, 0xB6}, {0xEC, 0xB4}, {0xED, 0xB5},
};

// Direct-index form of the two row lists, so a lookup costs one array read instead of a search.
struct Tables {
  // Scancodes without a row keep the 0 set by the braces, which is the "no key code" answer.
  std::array<BYTE, SDL_NUM_SCANCODES> scancodeToDik{};
  // A BYTE index cannot pass 255, so 256 entries cover every key code without a range check. Codes
  // such as 0x8D (keypad equals) have no row and stay 0.
  std::array<BYTE, 256> dikToVk{};
  Tables() {
    for (const auto& row : kScancodeTable) scancodeToDik[row.scancode] = row.dik;
    // Different key codes may share a virtual key: 0x1C and 0x9C, the two Enter keys, both give
    // 0x0D.
    for (const auto& [dik, vk] : kDikToVk) dikToVk[dik] = vk;
  }
};

const Tables& GetTables() {
  // Built on the first call, and the language guarantees a single construction even if threads
  // race here. Both source lists are compile-time constants, so a call during static
  // initialisation works too.
  static const Tables tables;
  return tables;
}

}  // namespace

BYTE ZdSdlScancodeToDik(int scancode) {
  // The scancode comes as a plain int, and a negative or too large one would index outside the
  // array. It gets 0, the same answer as a key without a row.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return GetTables().scancodeToDik[scancode];
}

BYTE ZdDikToVirtualKey(BYTE dik) { return GetTables().dikToVk[dik]; }

// Goes through the key code, so SDL_SCANCODE_EQUALS becomes 0x0D and then 0xDE, the ^ key of the
// Japanese layout, not the = of a US keyboard.
BYTE ZdSdlScancodeToVirtualKey(int scancode) {
  BYTE dik = ZdSdlScancodeToDik(scancode);
  return dik == 0 ? 0 : ZdDikToVirtualKey(dik);
}

// Hands out the static list itself: the pointer stays valid for the whole run and must not be
// freed. There is no end marker, so a caller that walks the rows needs the count; a null count is
// accepted and skipped.
const ZdScancodeDik* ZdScancodeDikTable(std::size_t* count) {
  if (count) *count = std::size(kScancodeTable);
  return kScancodeTable;
}
