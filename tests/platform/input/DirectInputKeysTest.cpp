/*
 * Checks the tables that turn SDL scancodes into DirectInput key numbers and Windows virtual keys.
 * Fixed triples written out here pin individual keys, while a walk over the table itself looks for
 * duplicate scancodes, zero numbers and lookups that disagree with their row. The edge cases then
 * show that a scancode without an entry, or outside the SDL range, gives 0 instead of an error.
 * The lookups are used without any setup, so the tests can run in any order.
 */
#include "platform/input/DirectInputKeys.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <set>

namespace {

// One expected mapping. The scancode is the input to both lookups. Virtual keys may repeat where
// key numbers do not: Return and keypad Enter are 0x1C and 0x9C as key numbers but both 0x0D as
// virtual keys.
struct KeyCase {
  SDL_Scancode scancode;
  BYTE dik;
  BYTE vk;
};

// The keys the engine names and the keys of the Japanese layout, with the key numbers game
// data stores for them and the virtual key Windows gives on a 106-key keyboard.
const KeyCase kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, 0x1B},    {SDL_SCANCODE_1, 0x02, '1'},
    {SDL_SCANCODE_0, 0x0B, '0'},          {SDL_SCANCODE_MINUS, 0x0C, 0xBD},
    {SDL_SCANCODE_EQUALS, 0x0D, 0xDE},    {SDL_SCANCODE_BACKSPACE, 0x0E, 0x08},
    {SDL_SCANCODE_TAB, 0x0F, 0x09},       {SDL_SCANCODE_Q, 0x10, 'Q'},
    {SDL_SCANCODE_P, 0x19, 'P'},          {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0xC0},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0xDB}, {SDL_SCANCODE_RETURN, 0x1C, 0x0D},
    {SDL_SCANCODE_LCTRL, 0x1D, 0xA2},     {SDL_SCANCODE_A, 0x1E, 'A'},
    {SDL_SCANCODE_L, 0x26, 'L'},          {SDL_SCANCODE_SEMICOLON, 0x27, 0xBB},
    {SDL_SCANCODE_APOSTROPHE, 0x28, 0xBA}, {SDL_SCANCODE_GRAVE, 0x29, 0xF4},
    {SDL_SCANCODE_LSHIFT, 0x2A, 0xA0},    {SDL_SCANCODE_BACKSLASH, 0x2B, 0xDD},
    {SDL_SCANCODE_Z, 0x2C, 'Z'},          {SDL_SCANCODE_X, 0x2D, 'X'},
    {SDL_SCANCODE_C, 0x2E, 'C'},          {SDL_SCANCODE_M, 0x32, 'M'},
    {SDL_SCANCODE_COMMA, 0x33, 0xBC},     {SDL_SCANCODE_SLASH, 0x35, 0xBF},
    {SDL_SCANCODE_RSHIFT, 0x36, 0xA1},    {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x6A},
    {SDL_SCANCODE_LALT, 0x38, 0xA4},      {SDL_SCANCODE_SPACE, 0x39, 0x20},
    {SDL_SCANCODE_CAPSLOCK, 0x3A, 0x14},  {SDL_SCANCODE_F1, 0x3B, 0x70},
    {SDL_SCANCODE_F2, 0x3C, 0x71},        {SDL_SCANCODE_F10, 0x44, 0x79},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, 0x90}, {SDL_SCANCODE_SCROLLLOCK, 0x46, 0x91},
    {SDL_SCANCODE_KP_8, 0x48, 0x68},      {SDL_SCANCODE_KP_4, 0x4B, 0x64},
    {SDL_SCANCODE_KP_6, 0x4D, 0x66},      {SDL_SCANCODE_KP_2, 0x50, 0x62},
    {SDL_SCANCODE_KP_0, 0x52, 0x60},      {SDL_SCANCODE_KP_PERIOD, 0x53, 0x6E},
    {SDL_SCANCODE_F11, 0x57, 0x7A},       {SDL_SCANCODE_F12, 0x58, 0x7B},
    {SDL_SCANCODE_F13, 0x64, 0x7C},       {SDL_SCANCODE_INTERNATIONAL2, 0x70, 0xF2},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, 0xE2}, {SDL_SCANCODE_INTERNATIONAL4, 0x79, 0x1C},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B, 0x1D}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D, 0xDC},
    {SDL_SCANCODE_LANG5, 0x94, 0xF4},     {SDL_SCANCODE_KP_ENTER, 0x9C, 0x0D},
    {SDL_SCANCODE_RCTRL, 0x9D, 0xA3},     {SDL_SCANCODE_KP_DIVIDE, 0xB5, 0x6F},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7, 0x2C}, {SDL_SCANCODE_RALT, 0xB8, 0xA5},
    {SDL_SCANCODE_PAUSE, 0xC5, 0x13},     {SDL_SCANCODE_HOME, 0xC7, 0x24},
    {SDL_SCANCODE_UP, 0xC8, 0x26},        {SDL_SCANCODE_PAGEUP, 0xC9, 0x21},
    {SDL_SCANCODE_LEFT, 0xCB, 0x25},      {SDL_SCANCODE_RIGHT, 0xCD, 0x27},
    {SDL_SCANCODE_END, 0xCF, 0x23},       {SDL_SCANCODE_DOWN, 0xD0, 0x28},
    {SDL_SCANCODE_PAGEDOWN, 0xD1, 0x22},  {SDL_SCANCODE_INSERT, 0xD2, 0x2D},
    {SDL_SCANCODE_DELETE, 0xD3, 0x2E},    {SDL_SCANCODE_LGUI, 0xDB, 0x5B},
    {SDL_SCANCODE_RGUI, 0xDC, 0x5C},      {SDL_SCANCODE_APPLICATION, 0xDD, 0x5D},
};

// The expected values are literal numbers, so a wrong constant in the tables cannot agree with
// itself here. The trace names the key, since a bare number would not tell which row failed.
TEST(DirectInputKeysTest, KnownKeysMapToTheirNumbersAndVirtualKeys) {
  for (const auto& k : kKeys) {
    SCOPED_TRACE(SDL_GetScancodeName(k.scancode));
    EXPECT_EQ(ZdSdlScancodeToDik(k.scancode), k.dik);
    EXPECT_EQ(ZdSdlScancodeToVirtualKey(k.scancode), k.vk);
  }
}

TEST(DirectInputKeysTest, EveryTableRowIsServedAndHasAVirtualKeyWhereWindowsHasOne) {
  std::size_t count = 0;
  const ZdScancodeDik* rows = ZdScancodeDikTable(&count);
  // A lower bound guards the loop below, which would pass without checking anything if the table
  // came back empty.
  ASSERT_GT(count, 120u);
  std::set<int> scancodes;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(SDL_GetScancodeName(static_cast<SDL_Scancode>(rows[i].scancode)));
    // insert reports false for a scancode already in the set, which is how a duplicate row shows
    // up. The lookup check after it would miss a duplicate whose key number is the same.
    EXPECT_TRUE(scancodes.insert(rows[i].scancode).second) << "scancode listed twice";
    EXPECT_NE(rows[i].dik, 0);
    EXPECT_EQ(ZdSdlScancodeToDik(rows[i].scancode), rows[i].dik);
  }
  // Letters, digits, function keys and the keypad all reach a virtual key.
  for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_KP_PERIOD; ++sc) {
    // The loop runs over the scancodes by number, from A up to the keypad period, so it also
    // covers punctuation, navigation and lock keys. This one key is left out of the requirement.
    if (sc == SDL_SCANCODE_NONUSHASH) continue;
    EXPECT_NE(ZdSdlScancodeToVirtualKey(sc), 0) << SDL_GetScancodeName(static_cast<SDL_Scancode>(sc));
  }
}

// The inputs sit on the edges: -1 is just below the range and SDL_NUM_SCANCODES is one past the
// last index. F24 is a valid scancode with no key number, so it has no virtual key either. Zero
// therefore means no key in both directions.
TEST(DirectInputKeysTest, UnknownAndOutOfRangeScancodesHaveNoNumber) {
  EXPECT_EQ(ZdSdlScancodeToDik(SDL_SCANCODE_UNKNOWN), 0);
  EXPECT_EQ(ZdSdlScancodeToDik(-1), 0);
  EXPECT_EQ(ZdSdlScancodeToDik(SDL_NUM_SCANCODES), 0);
  EXPECT_EQ(ZdSdlScancodeToDik(SDL_SCANCODE_F24), 0);
  EXPECT_EQ(ZdSdlScancodeToVirtualKey(SDL_SCANCODE_F24), 0);
  EXPECT_EQ(ZdDikToVirtualKey(0x00), 0);
  EXPECT_EQ(ZdDikToVirtualKey(0xFF), 0);
}

}  // namespace
