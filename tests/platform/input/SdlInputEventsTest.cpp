/*
 * Checks how SDL events become window messages, and how key state and IME composition follow the
 * same events. The helpers build events by hand, Translate runs one through
 * ZdInputTranslateSdlEvent, and the tests compare the messages with what GetKeyState,
 * GetKeyboardState and the Imm calls then report. Key state and composition are shared by the
 * whole process, so the fixture resets both before each test. The translator may return true with
 * no messages; the mouse button and focus events tested here return false and still change the key
 * state.
 */
#include "platform/input/SdlInputEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/imm/Imm.h"
#include "platform/input/KeyboardState.h"

namespace {

// The modifiers travel inside the event, so a case can have Ctrl or Alt in effect without first
// sending a key down for it.
SDL_Event Key(SDL_Scancode sc, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  return e;
}

// The copy stops one byte short of the zero-filled array, so the text stays terminated even when
// it is cut.
SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

// The start and length count characters, neither UTF-8 bytes nor UTF-16 units.
SDL_Event Editing(const char* utf8, int start, int length) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
  e.edit.start = start;
  e.edit.length = length;
  return e;
}

class SdlInputEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZdImmReset();
    ZdKeyboardReleaseAll();
  }
  // Fits only events the translator answers with true; the mouse button and focus events are
  // passed to it directly because they answer false.
  std::vector<ZdInputMessage> Translate(const SDL_Event& e) {
    std::vector<ZdInputMessage> out;
    EXPECT_TRUE(ZdInputTranslateSdlEvent(e, out));
    return out;
  }
  // Asks twice: a null buffer of length 0 yields the size in bytes, and the second call fills a
  // string of half as many char16_t units.
  std::u16string CompositionString(DWORD index) {
    HIMC c = ImmGetContext(nullptr);
    LONG bytes = ImmGetCompositionStringW(c, index, nullptr, 0);
    std::u16string s(bytes / 2, u'\0');
    ImmGetCompositionStringW(c, index, s.data(), bytes);
    return s;
  }
};

// With Ctrl a letter types its place in the alphabet, so V gives 22, and Return gives 10 instead
// of 13. The right Shift key is reported as the general Shift code 0x10. F10 and keys pressed with
// Alt make the system form of the key message.
TEST_F(SdlInputEventsTest, KeyDownMakesKeyMessagesAndTheControlCharactersWindowsTypes) {
  struct Case {
    SDL_Scancode sc;
    Uint16 mod;
    UINT message;
    WPARAM vk;
    int ch;  // 0: no WM_CHAR
  };
  const Case cases[] = {
      {SDL_SCANCODE_BACKSPACE, KMOD_NONE, ZD_WM_KEYDOWN, 0x08, 8},
      {SDL_SCANCODE_TAB, KMOD_NONE, ZD_WM_KEYDOWN, 0x09, 9},
      {SDL_SCANCODE_RETURN, KMOD_NONE, ZD_WM_KEYDOWN, 0x0D, 13},
      {SDL_SCANCODE_KP_ENTER, KMOD_NONE, ZD_WM_KEYDOWN, 0x0D, 13},
      {SDL_SCANCODE_RETURN, KMOD_LCTRL, ZD_WM_KEYDOWN, 0x0D, 10},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, ZD_WM_KEYDOWN, 0x1B, 27},
      {SDL_SCANCODE_A, KMOD_LCTRL, ZD_WM_KEYDOWN, 'A', 1},
      {SDL_SCANCODE_C, KMOD_RCTRL, ZD_WM_KEYDOWN, 'C', 3},
      {SDL_SCANCODE_V, KMOD_LCTRL, ZD_WM_KEYDOWN, 'V', 22},
      {SDL_SCANCODE_X, KMOD_LCTRL, ZD_WM_KEYDOWN, 'X', 24},
      {SDL_SCANCODE_A, KMOD_NONE, ZD_WM_KEYDOWN, 'A', 0},  // its text comes as SDL_TEXTINPUT
      {SDL_SCANCODE_LEFT, KMOD_NONE, ZD_WM_KEYDOWN, 0x25, 0},
      {SDL_SCANCODE_DELETE, KMOD_NONE, ZD_WM_KEYDOWN, 0x2E, 0},
      {SDL_SCANCODE_RSHIFT, KMOD_NONE, ZD_WM_KEYDOWN, 0x10, 0},
      {SDL_SCANCODE_F4, KMOD_LALT, ZD_WM_SYSKEYDOWN, 0x73, 0},
      {SDL_SCANCODE_F10, KMOD_NONE, ZD_WM_SYSKEYDOWN, 0x79, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.sc));
    auto out = Translate(Key(c.sc, true, c.mod));
    ASSERT_EQ(out.size(), c.ch ? 2u : 1u);
    EXPECT_EQ(out[0].message, c.message);
    EXPECT_EQ(out[0].wParam, c.vk);
    if (c.ch) {
      EXPECT_EQ(out[1].message, ZD_WM_CHAR);
      EXPECT_EQ(out[1].wParam, static_cast<WPARAM>(c.ch));
    }
    // Releasing the key lets a later case with the same key, such as A or Return, begin as a fresh
    // press.
    Translate(Key(c.sc, false, c.mod));
  }
}

TEST_F(SdlInputEventsTest, KeyLParamCarriesHardwareNumberExtendedBitAndTransitions) {
  // Bits 16 to 23 hold the hardware key number, bit 24 marks an extended key such as the arrows,
  // bit 30 says the key was already down and bit 31 that it is going up.
  auto down = Translate(Key(SDL_SCANCODE_UP, true));
  EXPECT_EQ((down[0].lParam >> 16) & 0xFF, 0x48);
  EXPECT_EQ((down[0].lParam >> 24) & 1, 1);
  EXPECT_EQ((down[0].lParam >> 30) & 1, 0);
  auto repeat = Translate(Key(SDL_SCANCODE_UP, true, KMOD_NONE, true));
  EXPECT_EQ((repeat[0].lParam >> 30) & 1, 1);
  auto up = Translate(Key(SDL_SCANCODE_UP, false));
  EXPECT_EQ(up[0].message, ZD_WM_KEYUP);
  // A key up sets both top bits, giving 3. The cast to DWORD keeps a sign-extended lParam from
  // putting further ones above them.
  EXPECT_EQ(static_cast<DWORD>(up[0].lParam) >> 30, 3u);
  auto z = Translate(Key(SDL_SCANCODE_Z, true));
  // The mask takes in the extended bit too, so exactly 0x2C also proves that Z is not extended.
  EXPECT_EQ((z[0].lParam >> 16) & 0x1FF, 0x2C);
}

TEST_F(SdlInputEventsTest, KeyboardStateFollowsHeldKeysButtonsAndFocus) {
  std::vector<ZdInputMessage> out;
  // The toggle bit is compared with its earlier value, so the test does not depend on which state
  // it starts in.
  int toggleBefore = GetKeyState('Z') & 1;
  Translate(Key(SDL_SCANCODE_RSHIFT, true));
  Translate(Key(SDL_SCANCODE_Z, true));
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_RIGHT;
  EXPECT_FALSE(ZdInputTranslateSdlEvent(b, out));
  BYTE keys[256];
  ASSERT_TRUE(GetKeyboardState(keys));
  EXPECT_EQ(keys['Z'] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_RSHIFT] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_LSHIFT] & 0x80, 0);
  EXPECT_EQ(keys[VK_RBUTTON] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_MBUTTON] & 0x80, 0);
  EXPECT_EQ(GetKeyState('Z') & 0x8000, 0x8000);

  Translate(Key(SDL_SCANCODE_Z, false));
  EXPECT_EQ(GetKeyState('Z') & 0x8000, 0);
  EXPECT_EQ(GetKeyState('Z') & 1, toggleBefore ^ 1) << "one press toggles";

  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  // Shift and the right mouse button were never released here. Their up events could go to another
  // window once focus is lost, so losing focus has to release them or they would seem held for
  // good.
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  EXPECT_FALSE(ZdInputTranslateSdlEvent(focus, out));
  GetKeyboardState(keys);
  EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0);
  EXPECT_EQ(keys[VK_RBUTTON] & 0x80, 0);
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(256), 0);
  EXPECT_FALSE(GetKeyboardState(nullptr));
}

TEST_F(SdlInputEventsTest, TextBecomesCharactersWhileTheImeIsDetached) {
  HIMC previous = ImmAssociateContext(nullptr, nullptr);
  EXPECT_NE(previous, nullptr);
  EXPECT_EQ(ImmGetContext(nullptr), nullptr);
  auto out = Translate(Text("a\xF0\x9F\x98\x80"));  // "a" and U+1F600
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].wParam, u'a');
  // U+1F600 less 0x10000 is 0xF600. Its upper bits, 0x3D, added to 0xD800 give 0xD83D, and its
  // lower ten bits, 0x200, added to 0xDC00 give 0xDE00.
  EXPECT_EQ(out[1].wParam, 0xD83D);
  EXPECT_EQ(out[2].wParam, 0xDE00);
  for (const auto& m : out) EXPECT_EQ(m.message, ZD_WM_CHAR);
  // Editing while detached is the platform IME's own business.
  EXPECT_TRUE(Translate(Editing("か", 1, 0)).empty());
}

// Follows one composition from the first edit, which opens the IME, through conversion to the
// commit, which closes it again.
TEST_F(SdlInputEventsTest, JapaneseCompositionBecomesImeMessages) {
  HIMC c = ImmGetContext(nullptr);
  EXPECT_FALSE(ImmGetOpenStatus(c)) << "closed until the platform IME composes";
  EXPECT_TRUE(Translate(Text("a")).at(0).message == ZD_WM_CHAR);
  auto start = Translate(Editing("かんじ", 3, 0));
  ASSERT_EQ(start.size(), 3u);
  EXPECT_EQ(start[0].message, WM_IME_STARTCOMPOSITION);
  EXPECT_EQ(start[1].message, WM_IME_COMPOSITION);
  EXPECT_EQ(start[2].message, WM_IME_NOTIFY);
  EXPECT_EQ(start[2].wParam, IMN_SETOPENSTATUS);
  EXPECT_TRUE(ImmGetOpenStatus(c));
  EXPECT_TRUE(start[1].lParam & GCS_COMPSTR);
  EXPECT_TRUE(start[1].lParam & GCS_CURSORPOS);
  EXPECT_EQ(CompositionString(GCS_COMPSTR), u"かんじ");
  EXPECT_EQ(ImmGetCompositionStringW(ImmGetContext(nullptr), GCS_CURSORPOS, nullptr, 0), 3);

  // The composition is already open, so only one message comes. The length of 2 marks both
  // characters as the clause being converted, and the attributes use one byte for each UTF-16
  // unit.
  auto convert = Translate(Editing("漢字", 0, 2));
  ASSERT_EQ(convert.size(), 1u);
  EXPECT_EQ(CompositionString(GCS_COMPSTR), u"漢字");
  BYTE attrs[4] = {};
  EXPECT_EQ(ImmGetCompositionStringW(ImmGetContext(nullptr), GCS_COMPATTR, attrs, sizeof attrs), 2);
  EXPECT_EQ(attrs[0], ATTR_TARGET_CONVERTED);
  EXPECT_EQ(attrs[1], ATTR_TARGET_CONVERTED);

  // The result is announced before the composition ends, and the closed status comes last. The
  // result string can still be read afterwards, while the composition string is already empty.
  auto commit = Translate(Text("漢字"));
  ASSERT_EQ(commit.size(), 3u);
  EXPECT_EQ(commit[0].message, WM_IME_COMPOSITION);
  EXPECT_EQ(commit[0].lParam, static_cast<LPARAM>(GCS_RESULTSTR));
  EXPECT_EQ(commit[1].message, WM_IME_ENDCOMPOSITION);
  EXPECT_EQ(commit[2].message, WM_IME_NOTIFY);
  EXPECT_FALSE(ImmGetOpenStatus(c));
  EXPECT_EQ(CompositionString(GCS_RESULTSTR), u"漢字");
  EXPECT_EQ(CompositionString(GCS_COMPSTR), u"");
  // The platform's closing empty edit after a commit adds nothing.
  EXPECT_TRUE(Translate(Editing("", 0, 0)).empty());
}

TEST_F(SdlInputEventsTest, CursorCountsSurrogatePairsAsTwoUnitsAndSmallBuffersAreCut) {
  Translate(Editing("\xF0\xA0\x80\x8B" "a", 1, 0));  // U+2000B then "a", cursor after one character
  HIMC c = ImmGetContext(nullptr);
  EXPECT_EQ(ImmGetCompositionStringW(c, GCS_CURSORPOS, nullptr, 0), 2);
  // The buffer holds one unit while the composition has three, so just the high surrogate fits. A
  // null buffer is a question for the size only when the length is 0; with 8 it is an error.
  char16_t two[1] = {};
  EXPECT_EQ(ImmGetCompositionStringW(c, GCS_COMPSTR, two, 2), 2);
  EXPECT_EQ(two[0], 0xD840);
  EXPECT_EQ(ImmGetCompositionStringW(c, GCS_COMPSTR, nullptr, 8), IMM_ERROR_GENERAL);
  EXPECT_EQ(ImmGetCompositionStringW(nullptr, GCS_COMPSTR, two, 2), IMM_ERROR_GENERAL);
}

// The poster lambda captures nothing, so it records what it is given in these globals.
std::vector<ZdInputMessage> g_posted;
HWND g_postedTo = nullptr;

TEST_F(SdlInputEventsTest, CancelAndOpenStatusArePostedToTheWindow) {
  g_posted.clear();
  ZdImmSetPoster([](HWND w, UINT m, WPARAM wp, LPARAM lp) {
    g_postedTo = w;
    g_posted.push_back({m, wp, lp});
  });
  // The messages of this edit come back through Translate and not through the poster, so the two
  // posted messages counted below belong to the cancel alone.
  Translate(Editing("あ", 1, 0));
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  HIMC c = ImmGetContext(window);
  EXPECT_TRUE(ImmGetOpenStatus(c));
  EXPECT_TRUE(ImmNotifyIME(c, NI_COMPOSITIONSTR, 0, CPS_CANCEL));
  EXPECT_TRUE(ImmSetOpenStatus(c, FALSE)) << "already closed: nothing more is posted";
  // The poster is removed before the checks, since a failing ASSERT leaves the test at once and
  // would keep it installed.
  ZdImmSetPoster(nullptr);
  const auto& pending = g_posted;
  EXPECT_EQ(g_postedTo, window);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].message, WM_IME_ENDCOMPOSITION);
  EXPECT_EQ(pending[1].message, WM_IME_NOTIFY);
  EXPECT_EQ(pending[1].wParam, IMN_SETOPENSTATUS);
  EXPECT_FALSE(ImmGetOpenStatus(c));
  // Without a composition text goes through as characters.
  auto out = Translate(Text("x"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].message, ZD_WM_CHAR);
  EXPECT_EQ(ImmGetCandidateListW(c, 0, nullptr, 0), 0u);
  EXPECT_FALSE(ImmSetCompositionStringW(c, SCS_SETSTR, nullptr, 0, nullptr, 0));
}

TEST_F(SdlInputEventsTest, DeviceArrivalAndRemovalAnnounceADeviceChange) {
  for (Uint32 type : {SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED}) {
    SDL_Event e{};
    e.type = type;
    auto out = Translate(e);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].message, ZD_WM_DEVICECHANGE);
    EXPECT_EQ(out[0].wParam, ZD_DBT_DEVNODES_CHANGED);
  }
  // SDL announces a game controller as a joystick as well, so a message for this event too would
  // report one arrival twice.
  SDL_Event c{};
  c.type = SDL_CONTROLLERDEVICEADDED;
  EXPECT_TRUE(Translate(c).empty());
}

}  // namespace
