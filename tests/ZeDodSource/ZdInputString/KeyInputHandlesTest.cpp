/*
 * Drives the library's text-entry fields with simulated keyboard, text, clipboard and IME input
 * and checks the result. A test creates a handle, activates it and hands a list of steps to the
 * fixture, which turns them into events or raw units and lets the active field consume them. The
 * outcome is read from the field's text and record, from the shared text-input state and from what
 * the fake platform side recorded as drawn or copied. A handle has to be activated before input
 * reaches it, and the remaining handles are deleted before the base fixture is torn down.
 */
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "tests/ZeDodSource/Windows/ZdIME/TextInputFixture.h"

namespace ZeDod::test {
namespace {

// One editing step: text typed, a key pressed (with modifiers) or a unit pushed directly.
struct Step {
  // Selects which of the fields below count: text for kType, key and mod for kKey, unit for kPush.
  // Run ignores the others.
  enum Kind { kType, kKey, kPush } kind;
  const char* text = nullptr;
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  Uint16 mod = KMOD_NONE;
  // Goes straight to PushInputChar without any key event, so control codes can be entered whatever
  // the keyboard mapping is.
  WCHAR unit = 0;
};

// These builders fill Step by position, so reordering its fields means changing them too. K and P
// spell out the unused fields that come before their own.
Step T(const char* text) { return {Step::kType, text}; }
Step K(SDL_Scancode key, Uint16 mod = KMOD_NONE) { return {Step::kKey, nullptr, key, mod}; }
Step P(WCHAR unit) { return {Step::kPush, nullptr, SDL_SCANCODE_UNKNOWN, KMOD_NONE, unit}; }

// Run is the entry point for most tests. It processes the field after each step, not once at the
// end, so every key acts on the text and cursor left by the step before it.
class KeyInputTest : public TextInputFixture {
 protected:
  void SetUp() override {
    TextInputFixture::SetUp();
    OpenInputDevices();
  }
  void TearDown() override {
    // Handles go first, while the state set up by the base fixture still exists.
    DeleteAllKeyInputHandles();
    TextInputFixture::TearDown();
  }
  // Modifier keys are held around the key, as a user does; each event comes in a new
  // millisecond so the key table sees it.
  void Press(SDL_Scancode sc, Uint16 mod) {
    // Feeds the modifier's own key event. The mod value given to KeyDown marks the main key's
    // event but does not hold anything down. Left Shift, right Shift and left Ctrl are handled
    // here; a test that needs another modifier must add it to both the press and the release
    // lists.
    auto hold = [&](SDL_Scancode m, bool down) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.keysym.scancode = m;
      Feed(e);
    };
    if (mod & KMOD_LSHIFT) hold(SDL_SCANCODE_LSHIFT, true);
    if (mod & KMOD_RSHIFT) hold(SDL_SCANCODE_RSHIFT, true);
    if (mod & KMOD_LCTRL) hold(SDL_SCANCODE_LCTRL, true);
    ++FakeSide::now;
    KeyDown(sc, mod);
    ++FakeSide::now;
    // Must run before the modifiers are released, because the field looks at Shift when it takes a
    // code. With the releases first, Shift+Right would move the cursor without selecting.
    ProcessActiveKeyInput();
    if (mod & KMOD_LSHIFT) hold(SDL_SCANCODE_LSHIFT, false);
    if (mod & KMOD_RSHIFT) hold(SDL_SCANCODE_RSHIFT, false);
    if (mod & KMOD_LCTRL) hold(SDL_SCANCODE_LCTRL, false);
    // Puts the next press in a later millisecond than these releases.
    ++FakeSide::now;
  }
  void Run(const std::vector<Step>& steps) {
    for (const auto& s : steps) {
      if (s.kind == Step::kType) {
        Type(s.text);
      } else if (s.kind == Step::kKey) {
        Press(s.key, s.mod);
        // Press has already processed the field; falling through would process it a second time
        // for the same key.
        continue;
      } else {
        PushInputChar(s.unit);
      }
      ProcessActiveKeyInput();
    }
  }
  static std::string Text(int handle) {
    // Zero-filled, so the returned string is empty if the read fails and writes nothing. It holds
    // 1023 bytes of text plus the terminator.
    char buffer[1024] = {};
    EXPECT_EQ(GetKeyInputHandleText(buffer, handle), 0);
    return buffer;
  }
  // The handle must be open, since the lookup result is dereferenced directly. The reference lets
  // tests read the cursor and selection and also set fields such as MultiLine.
  static KeyInputRecord& Record(int handle) { return *FindKeyInputRecord(handle); }
};

TEST_F(KeyInputTest, EditingKeysOnASingleLineField) {
  struct Case {
    const char* name;
    // Typing is charged by size: with a limit of 10, "abcあい" costs 3 + 6 = 9, so "う" would reach
    // 12 and takes the place of "い" instead. With a limit of 2 a lone "あ" costs 3 and leaves the
    // field empty.
    int maxLength;
    std::vector<Step> steps;
    std::string text;
    // Counted in UTF-16 units, not characters or bytes. In the surrogate pair case the text is
    // four units long; Left goes from 4 to 3, then over the pair to 1, and Backspace removes "a"
    // to reach 0.
    int cursor;
    // The start is where selecting began and the end follows the cursor, so the start may be the
    // larger: Shift+Home from 2 gives 2 and 0. Both are -1 when nothing is selected.
    int selStart, selEnd;
  };
  const Uint16 S = KMOD_LSHIFT, C = KMOD_LCTRL;
  const Case cases[] = {
      {"typing", 20, {T("abc")}, "abc", 3, -1, -1},
      {"backspace", 20, {T("abc"), K(SDL_SCANCODE_BACKSPACE)}, "ab", 2, -1, -1},
      {"backspace at 0", 20, {T("ab"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_BACKSPACE)}, "ab", 0, -1, -1},
      {"left and insert", 20, {T("ac"), K(SDL_SCANCODE_LEFT), T("b")}, "abc", 2, -1, -1},
      {"right at end", 20, {T("ab"), K(SDL_SCANCODE_RIGHT)}, "ab", 2, -1, -1},
      {"delete at cursor", 20, {T("abc"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_DELETE)}, "bc", 0, -1, -1},
      {"end", 20, {T("abc"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_END)}, "abc", 3, -1, -1},
      {"shift+right twice selects two", 20,
       {T("abcd"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_RIGHT, S), K(SDL_SCANCODE_RIGHT, S)}, "abcd", 2, 0, 2},
      {"typing replaces the selection", 20,
       {T("abcd"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_RIGHT, S), K(SDL_SCANCODE_RIGHT, S), T("X")}, "Xcd", 1, -1, -1},
      {"right collapses", 20, {T("abcd"), K(SDL_SCANCODE_LEFT, S), K(SDL_SCANCODE_LEFT)}, "abcd", 2, -1, -1},
      {"shift+home selects to 0", 20, {T("abc"), K(SDL_SCANCODE_LEFT), K(SDL_SCANCODE_HOME, S)}, "abc", 0, 2, 0},
      {"ctrl+shift+end", 20, {T("abc"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_END, S | C)}, "abc", 3, 0, 3},
      {"backspace deletes the selection", 20,
       {T("abcd"), K(SDL_SCANCODE_LEFT, S), K(SDL_SCANCODE_LEFT, S), K(SDL_SCANCODE_BACKSPACE)}, "ab", 2, -1, -1},
      {"delete deletes the selection", 20,
       {T("abcd"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_RIGHT, S), K(SDL_SCANCODE_DELETE)}, "bcd", 0, -1, -1},
      {"tab does nothing", 20, {T("a"), K(SDL_SCANCODE_TAB)}, "a", 1, -1, -1},
      {"surrogate pair moves as one", 20,
       {T("a\xF0\x9F\x98\x80" "b"), K(SDL_SCANCODE_LEFT), K(SDL_SCANCODE_LEFT), K(SDL_SCANCODE_BACKSPACE)}, "\xF0\x9F\x98\x80" "b", 0, -1, -1},
      {"delete removes a whole pair", 20,
       {T("\xF0\x9F\x98\x80" "b"), K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_DELETE)}, "b", 0, -1, -1},
      {"page keys and ctrl+a go in as codes", 20, {P(23), P(21), P(1)}, "\x17\x15\x01", 3, -1, -1},
      {"full field at its end: the last character is replaced", 3, {T("abcd")}, "abd", 3, -1, -1},
      {"a Japanese character costs three", 10, {T("abcあい"), T("う")}, "abcあう", 5, -1, -1},
      {"too long for the field alone", 2, {T("あ")}, "", 0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument of 1 allows Escape to cancel. A new handle per case means no text,
    // cursor or selection carries over.
    int h = CreateKeyInputHandle(c.maxLength, 1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(ActivateKeyInputHandle(h), 0);
    Run(c.steps);
    EXPECT_EQ(Text(h), c.text);
    EXPECT_EQ(Record(h).Cursor, c.cursor);
    EXPECT_EQ(Record(h).SelectionStart, c.selStart);
    EXPECT_EQ(Record(h).SelectionEnd, c.selEnd);
    // Still 0, as none of these keys may confirm or cancel the field.
    EXPECT_EQ(GetKeyInputHandleState(h), 0);
    FreeKeyInputHandle(h);
  }
}

// Same limit and input as the Japanese case in the table above, with a different outcome: there
// "う" replaces "い", here it is dropped and the five units stay as they were.
TEST_F(KeyInputTest, LimitInTextUnitsDropsWhatDoesNotFit) {
  SetKeyInputLimitInTextUnits();
  int h = CreateKeyInputHandle(10, 0);
  ActivateKeyInputHandle(h);
  Run({T("abcあい"), T("う")});
  EXPECT_EQ(Text(h), "abcあい");
  EXPECT_EQ(Record(h).Length, 5);
}

// The handle state reads 0 while editing, 1 once confirmed and 2 once cancelled.
TEST_F(KeyInputTest, EnterConfirmsAndEscapeCancelsOnlyWhenAllowed) {
  int plain = CreateKeyInputHandle(8, 0);
  ActivateKeyInputHandle(plain);
  Run({T("ok"), K(SDL_SCANCODE_ESCAPE)});
  EXPECT_EQ(GetKeyInputHandleState(plain), 0);
  // Return ends the field and clears the active handle, so "late" has no field to go to. The
  // confirmed text can still be read afterwards.
  Run({K(SDL_SCANCODE_RETURN), T("late")});
  EXPECT_EQ(GetKeyInputHandleState(plain), 1);
  EXPECT_EQ(GetTextInputState().ActiveHandle, -1);
  EXPECT_EQ(Text(plain), "ok");
  EXPECT_EQ(DrawKeyInputHandle(0, 0, plain), -1) << "an ended handle draws nothing";
  EXPECT_EQ(GetTextInputState().ImeOn, 1) << "confirming leaves the IME on";

  int cancel = CreateKeyInputHandle(8, 1);
  ActivateKeyInputHandle(cancel);
  Run({T("no"), K(SDL_SCANCODE_ESCAPE)});
  EXPECT_EQ(GetKeyInputHandleState(cancel), 2);
  // Activating again clears both flags; a typed line feed confirms like Enter.
  ActivateKeyInputHandle(cancel);
  EXPECT_EQ(GetKeyInputHandleState(cancel), 0);
  Run({K(SDL_SCANCODE_RETURN, KMOD_LCTRL)});
  EXPECT_EQ(GetKeyInputHandleState(cancel), 1);
}

TEST_F(KeyInputTest, ClipboardCopyCutAndPaste) {
  int h = CreateKeyInputHandle(40, 0);
  ActivateKeyInputHandle(h);
  // The cursor starts at 11, and two Shift+Left presses select from 11 back to 9, which is "ld".
  Run({T("hello world"), K(SDL_SCANCODE_LEFT, KMOD_LSHIFT), K(SDL_SCANCODE_LEFT, KMOD_LSHIFT),
       K(SDL_SCANCODE_C, KMOD_LCTRL)});
  EXPECT_EQ(FakeSide::clipboard, u"ld");
  // Copying leaves the selection in place, so the cut takes the same two characters without
  // selecting them again.
  Run({K(SDL_SCANCODE_X, KMOD_LCTRL)});
  EXPECT_EQ(Text(h), "hello wor");
  Run({K(SDL_SCANCODE_HOME), K(SDL_SCANCODE_V, KMOD_LCTRL)});
  EXPECT_EQ(Text(h), "ldhello wor");
  // Line breaks are dropped from a paste into a single-line field.
  FakeSide::clipboard = u"a\r\nb\nc";
  Run({K(SDL_SCANCODE_END), K(SDL_SCANCODE_V, KMOD_LCTRL)});
  EXPECT_EQ(Text(h), "ldhello worabc");
  // Shift+Delete cuts.
  Run({K(SDL_SCANCODE_LEFT, KMOD_LSHIFT), K(SDL_SCANCODE_DELETE, KMOD_LSHIFT)});
  EXPECT_EQ(FakeSide::clipboard, u"c");
  EXPECT_EQ(Text(h), "ldhello worab");
  // No clipboard text: nothing happens.
  FakeSide::clipboard.clear();
  Run({K(SDL_SCANCODE_V, KMOD_LCTRL)});
  EXPECT_EQ(Text(h), "ldhello worab");
}

TEST_F(KeyInputTest, MultiLineFieldTakesLineBreaksAndMovesByColumn) {
  int h = CreateKeyInputHandle(40, 0);
  // Has to be set before the Return below, which would otherwise confirm the field instead of
  // inserting a line break.
  Record(h).MultiLine = 1;
  ActivateKeyInputHandle(h);
  // The lines start at 0, 5 and 8, with breaks at 4 and 7, and the cursor ends at 12, which is
  // column 4 of the last line.
  Run({T("abcd"), K(SDL_SCANCODE_RETURN), T("ef"), P(10), T("ghij")});
  EXPECT_EQ(Text(h), "abcd\nef\nghij");
  Run({K(SDL_SCANCODE_UP)});
  EXPECT_EQ(Record(h).Cursor, 7) << "to the end of the shorter line above";
  Run({K(SDL_SCANCODE_UP)});
  // The column is taken from where the cursor now stands: the short line reduced it from 4 to 2,
  // and the earlier 4 is not restored.
  EXPECT_EQ(Record(h).Cursor, 2);
  Run({K(SDL_SCANCODE_UP)});
  EXPECT_EQ(Record(h).Cursor, 2) << "no line above";
  Run({K(SDL_SCANCODE_END)});
  EXPECT_EQ(Record(h).Cursor, 4);
  // From column 4 the move again stops at the end of "ef", at 7, and the selection covers the
  // break at 4.
  Run({K(SDL_SCANCODE_DOWN, KMOD_LSHIFT)});
  EXPECT_EQ(Record(h).Cursor, 7);
  EXPECT_EQ(Record(h).SelectionStart, 4);
  EXPECT_EQ(Record(h).SelectionEnd, 7);
  // The first Down drops the selection and goes to column 2 of the last line, 8 + 2 = 10. The
  // second finds no line below and stays there.
  Run({K(SDL_SCANCODE_DOWN), K(SDL_SCANCODE_DOWN)});
  EXPECT_EQ(Record(h).Cursor, 10);
  Run({K(SDL_SCANCODE_HOME)});
  EXPECT_EQ(Record(h).Cursor, 8);
  FakeSide::clipboard = u"x\ny";
  Run({K(SDL_SCANCODE_V, KMOD_LCTRL)});
  EXPECT_EQ(Text(h), "abcd\nef\nx\nyghij");
}

TEST_F(KeyInputTest, HandleValuesSlotsAndCheckCounters) {
  EXPECT_EQ(CreateKeyInputHandle(0, 0), -1);
  EXPECT_EQ(CreateKeyInputHandle(-5, 0), -1);
  int first = CreateKeyInputHandle(4, 0);
  // A handle holds the type 9 from bit 26 up, a check counter in bits 18 to 25 and the slot in the
  // low 18 bits. Here the counter and slot are both 0, which also shows that the two refused
  // creations used up no counter value.
  EXPECT_EQ(first, 9 << 26);
  EXPECT_EQ(GetTextInputState().ImeOn, 1) << "a handle turns the IME on";
  FreeKeyInputHandle(first);
  EXPECT_EQ(GetTextInputState().ImeOn, 0) << "the last handle gone turns it off";
  EXPECT_EQ(GetKeyInputHandleState(first), -1) << "a freed handle is invalid";

  std::vector<int> handles;
  for (int i = 0; i < kKeyInputSlots; ++i) handles.push_back(CreateKeyInputHandle(4, 0));
  EXPECT_EQ(std::count(handles.begin(), handles.end(), -1), 0);
  EXPECT_EQ(CreateKeyInputHandle(4, 0), -1) << "the 257th open handle";
  // The first handle used counter 0, so handles[i] gets i + 1: index 253 has 254, and index 254
  // wraps to 0 while its slot is still 254.
  EXPECT_EQ((handles[253] >> 18) & 0xFF, 254);
  EXPECT_EQ((handles[254] >> 18) & 0xFF, 0) << "check counters run 0 to 254, then wrap";
  EXPECT_EQ(handles[254] & 0x3FFFF, 254);

  // In order: a negative value, a wrong type, a live slot with one check bit flipped, type 8
  // instead of 9, and a slot number past the last one.
  for (int bad : {-1, 0, handles[5] ^ (1 << 18), (8 << 26) | 5, (9 << 26) | 300}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(GetKeyInputHandleState(bad), -1);
    EXPECT_EQ(FreeKeyInputHandle(bad), -1);
    EXPECT_EQ(SetKeyInputHandleText("x", bad), -1);
    char buffer[8];
    EXPECT_EQ(GetKeyInputHandleText(buffer, bad), -1);
    EXPECT_EQ(DrawKeyInputHandle(0, 0, bad), -1);
    // A negative value is a valid request here, meaning that no field is active, so it succeeds
    // where the other bad values fail.
    EXPECT_EQ(ActivateKeyInputHandle(bad), bad < 0 ? 0 : -1);
  }
  DeleteAllKeyInputHandles();
  EXPECT_EQ(GetKeyInputHandleState(handles[0]), -1);
  EXPECT_EQ(GetTextInputState().ImeOn, 0);
}

TEST_F(KeyInputTest, SetTextCutsToTheLimitAndKeepsTheCursorAtTheEnd) {
  int h = CreateKeyInputHandle(5, 0);
  EXPECT_EQ(SetKeyInputHandleText("abcdefgh", h), 0);
  EXPECT_EQ(Text(h), "abcde");
  EXPECT_EQ(Record(h).Cursor, 5);
  EXPECT_EQ(SetKeyInputHandleText(nullptr, h), 0);
  EXPECT_EQ(Text(h), "");
  // Setting text counts units, so five Japanese characters fit a limit of 5, unlike typing, where
  // each is charged three.
  EXPECT_EQ(SetKeyInputHandleText("あいうえおか", h), 0);
  char buffer[3 * 5 + 1];
  EXPECT_EQ(GetKeyInputHandleText(buffer, h), 0);
  EXPECT_STREQ(buffer, "あいうえお") << "five units: 15 bytes and the terminator";
  // Room for two three-byte characters and the terminator; the third character is left out whole,
  // not split.
  char small[7];
  EXPECT_EQ(GetKeyInputHandleTextBounded(small, sizeof small, h), 0);
  EXPECT_STREQ(small, "あい");
  std::string longText(1000, 'x');
  int big = CreateKeyInputHandle(900, 0);
  EXPECT_EQ(SetKeyInputHandleText(longText.c_str(), big), 0);
  EXPECT_EQ(Record(big).Length, 900);
}

TEST_F(KeyInputTest, DrawingScrollsToTheCursorAndMarksTheSelection) {
  int h = CreateKeyInputHandle(100, 0);
  ActivateKeyInputHandle(h);
  FakeSide::area[2] = 80;  // ten narrow characters per row
  FakeSide::area[3] = 16;  // one row
  Run({T("0123456789abcdef")});
  FakeSide::texts.clear();
  FakeSide::boxes.clear();
  EXPECT_EQ(DrawKeyInputHandle(0, 0, h), 0);
  // Sixteen characters with the cursor after the last: 16 - 10 = 6.
  EXPECT_EQ(Record(h).DrawStart, 6) << "the last ten characters fill the one row";
  ASSERT_FALSE(FakeSide::texts.empty());
  EXPECT_EQ(FakeSide::texts.front().Text, u"6");
  ASSERT_GE(FakeSide::boxes.size(), 2u);
  EXPECT_EQ(FakeSide::boxes[0].X1, 80) << "the cursor at the right edge";
  EXPECT_EQ(FakeSide::boxes[1].X1, 0) << "and its rest on the next row";
  EXPECT_EQ(FakeSide::boxes[1].X2, 2);
  Run({K(SDL_SCANCODE_HOME)});
  DrawKeyInputHandle(0, 0, h);
  EXPECT_EQ(Record(h).DrawStart, 0) << "the drawing follows the cursor back";
  Run({K(SDL_SCANCODE_RIGHT, KMOD_LSHIFT)});
  FakeSide::texts.clear();
  DrawKeyInputHandle(0, 0, h);
  EXPECT_EQ(Record(h).DrawStart, 0);
  ASSERT_FALSE(FakeSide::texts.empty());
  // One character, "0", is selected, and characters are drawn one by one, so the first entry has
  // the selected colour and the second the normal one.
  EXPECT_EQ(FakeSide::texts[0].Colour, GetTextInputState().Colours[kColourSelectedText]);
  EXPECT_EQ(FakeSide::texts[1].Colour, GetTextInputState().Colours[kColourText]);
  FakeSide::area[2] = 0;
  EXPECT_EQ(DrawKeyInputHandle(0, 0, h), -1) << "an empty area draws nothing";
}

TEST_F(KeyInputTest, ReconversionOffersTheSelectionOrTheWholeText) {
  int h = CreateKeyInputHandle(40, 0);
  ActivateKeyInputHandle(h);
  Run({T("漢字かな"), K(SDL_SCANCODE_LEFT, KMOD_LSHIFT), K(SDL_SCANCODE_LEFT, KMOD_LSHIFT)});
  // A null block asks for the size needed: two selected units of 2 bytes, a 32-byte header and a
  // 2-byte terminator, 38 in total.
  EXPECT_EQ(OnImeMessage(TestWindow(), WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 2 * 2 + 34);
  alignas(4) std::uint8_t block[64] = {};
  auto* request = reinterpret_cast<RECONVERTSTRING*>(block);
  // The caller states the block's size before asking for it to be filled. The 64 bytes here exceed
  // the 38 needed.
  request->dwSize = sizeof block;
  EXPECT_EQ(OnImeMessage(TestWindow(), WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(block)), 0);
  EXPECT_EQ(request->dwStrLen, 2u);
  EXPECT_EQ(request->dwStrOffset, 32u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block + 32)), u"かな");
  EXPECT_EQ(request->dwCompStrOffset, 0u);
  EXPECT_EQ(request->dwCompStrLen, 2u);
  EXPECT_EQ(Text(h), "漢字かな") << "the platform IME takes no reconversion, so nothing is cut";
  // End drops the selection, so the whole text of four units is offered: 8 + 34 = 42.
  Run({K(SDL_SCANCODE_END)});
  EXPECT_EQ(OnImeMessage(TestWindow(), WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 4 * 2 + 34);
  ActivateKeyInputHandle(-1);
  EXPECT_EQ(OnImeMessage(TestWindow(), WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0) << "no active field";
}

TEST_F(KeyInputTest, ImeResetAfterActivationCancelsTheComposition) {
  int h = CreateKeyInputHandle(40, 0);
  ActivateKeyInputHandle(h);
  Compose("へんかん", 4, 0);
  ASSERT_EQ(IsImeOnAndOpen(), 1);
  RequestImeReset();
  // The field is processed once and the posted messages are delivered before the checks; by then
  // the reset step is back at 0 and the cancelled reading is kept in SavedComposition.
  EXPECT_EQ(ProcessActiveKeyInput(), 0);
  DeliverPosted();
  EXPECT_EQ(std::u16string(GetTextInputState().SavedComposition), u"へんかん");
  EXPECT_EQ(GetTextInputState().ImeResetStep, 0);
  EXPECT_EQ(IsImeComposing(), 0);
  EXPECT_EQ(IsImeOnAndOpen(), 0);
  EXPECT_EQ(Text(h), "") << "the cancelled composition never became text";
}

TEST_F(KeyInputTest, ColoursFollowTheTwelveValues) {
  // All 64 bits set lies outside the range of a 32-bit colour, so it cannot be mistaken for one.
  const std::uint64_t keep = ~std::uint64_t{0};
  SetKeyInputColors(0x111, 0x222, 0x333, 0x444, 0x555, 0x666, 0x777, 1, 2, 3, 4, keep);
  // Points into the live state, so the checks after the second call see its changes without
  // fetching the array again.
  const unsigned int* c = GetTextInputState().Colours;
  EXPECT_EQ(c[kColourText], 0x111u);
  // One argument can set several entries: the first also colours the candidate text, the third the
  // candidate frame and the sixth the selected candidate.
  EXPECT_EQ(c[kColourCandidateText], 0x111u);
  EXPECT_EQ(c[kColourCursor], 0x222u);
  EXPECT_EQ(c[kColourCompBack], 0x333u);
  EXPECT_EQ(c[kColourCandidateFrame], 0x333u);
  EXPECT_EQ(c[kColourCompCursor], 0x444u);
  EXPECT_EQ(c[kColourClauseLine], 0x555u);
  EXPECT_EQ(c[kColourConvertBack], 0x666u);
  EXPECT_EQ(c[kColourSelectedCandidate], 0x666u);
  EXPECT_EQ(c[kColourUnused21], 0x777u);
  EXPECT_EQ(c[kColourCandidateFill], 0u) << "a kept twelfth value makes the fill black";
  EXPECT_EQ(c[kColourSelectionBack], 0xFFFFFFu);
  EXPECT_EQ(c[kColourSelectedEdge], 0x808080u);
  SetKeyInputColors(keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, 0x999);
  EXPECT_EQ(c[kColourText], 0x111u) << "kept";
  EXPECT_EQ(c[kColourCandidateFill], 0x999u);
}

}  // namespace
}  // namespace ZeDod::test
