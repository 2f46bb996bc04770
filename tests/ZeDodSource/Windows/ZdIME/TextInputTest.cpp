/*
 * Checks text input from key and IME messages through to the character ring and the drawn
 * composition. Input goes in through PushInputChar, through SDL events fed by the fixture, or as
 * IME notifications sent directly to OnImeMessage. Results are read from the ring, from the shared
 * text input state and from the recorded drawing calls. Tests that need the IME call
 * EnableImeInput and then DeliverPosted before they compose, since a composition is ignored while
 * no IME context is attached. Draw records pile up across calls, so tests clear them just before
 * the drawing they inspect.
 */
#include "tests/ZeDodSource/Windows/ZdIME/TextInputFixture.h"

namespace ZeDod::test {
namespace {

using TextInputTest = TextInputFixture;

TEST_F(TextInputTest, RingHolds1024UnitsAndRefusesMore) {
  // The letters cycle from a to z, so the first unit out must be 'a' if the refused push has
  // overwritten nothing.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar(static_cast<WCHAR>(u'a' + i % 26)), 0) << i;
  EXPECT_EQ(IsInputCharRingFull(), 1);
  EXPECT_EQ(PushInputChar(u'z'), -1);
  WCHAR units[2];
  EXPECT_EQ(PopInputChar(units), 1);
  EXPECT_EQ(units[0], u'a');
  EXPECT_EQ(PushInputChar(u'z'), 0) << "one taken, one fits again";
  // 1024 pushed, one taken and one added leave 1024, so the refused unit never went in.
  EXPECT_EQ(RingContents().size(), 1024u);
  EXPECT_EQ(PopInputChar(units), 0);
  // Wrapping around the end of the ring keeps the order.
  for (int i = 0; i < 600; ++i) PushInputChar(u'x');
  RingContents();
  for (WCHAR c : std::u16string(u"wrap")) PushInputChar(c);
  EXPECT_EQ(RingContents(), u"wrap");
}

TEST_F(TextInputTest, HighSurrogateWaitsForItsLowHalf) {
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00.
  PushInputChar(0xD83D);
  WCHAR units[2] = {};
  // The lone half reads as 0, the same as an empty ring, from both readers. It must stay in the
  // ring, or the low half pushed next could not complete the pair.
  EXPECT_EQ(PopInputChar(units), 0);
  EXPECT_EQ(GetInputChar(), 0);
  PushInputChar(0xDE00);
  EXPECT_EQ(PopInputChar(units), 2);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  PushInputChar(29);  // an editing code is never half of a pair
  EXPECT_EQ(PopInputChar(units), 1);
}

TEST_F(TextInputTest, GetInputCharHandsOutTheTextCharCodeUnitByUnit) {
  for (WCHAR c : std::u16string(u"aあ\U0001F600")) PushInputChar(c);
  std::vector<int> bytes;
  // A result of 0 ends the loop. The three characters take 1, 3 and 4 bytes in UTF-8, eight calls
  // in all.
  for (int b; (b = GetInputChar()) != 0;) bytes.push_back(b);
  EXPECT_EQ(bytes, (std::vector<int>{0x61, 0xE3, 0x81, 0x82, 0xF0, 0x9F, 0x98, 0x80}));
}

TEST_F(TextInputTest, ImeStaysDetachedUntilAskedFor) {
  EXPECT_EQ(ImmGetContext(TestWindow()), nullptr);
  EXPECT_EQ(GetTextInputState().ImeOn, 0);
  // With no context attached the composing event leaves the state alone, and typed text takes the
  // plain character route.
  Compose("か", 1, 0);
  EXPECT_EQ(IsImeComposing(), 0);
  Type("ab");
  EXPECT_EQ(RingContents(), u"ab") << "typed text arrives as characters";

  EnableImeInput();
  DeliverPosted();
  EXPECT_NE(ImmGetContext(TestWindow()), nullptr);
  EXPECT_EQ(GetTextInputState().ImeOn, 1);
  EXPECT_EQ(IsImeRequested(), 1);
  EXPECT_EQ(IsImeOnAndOpen(), 0) << "open only while the platform IME composes";
  Type("cd");
  EXPECT_EQ(RingContents(), u"cd") << "plain typing still arrives as characters";
  Compose("か", 1, 0);
  EXPECT_EQ(IsImeOnAndOpen(), 1) << "the open status came back through IMN_SETOPENSTATUS";
  // An empty composing text ends the composition, and the open status goes back to 0 with it.
  Compose("", 0, 0);
  EXPECT_EQ(IsImeOnAndOpen(), 0);
}

TEST_F(TextInputTest, CompositionResultThenLeftKeyGivesThreeCharactersThenCode29) {
  EnableImeInput();
  DeliverPosted();
  Compose("かんじ", 3, 0);
  EXPECT_EQ(IsImeComposing(), 1);
  EXPECT_EQ(std::u16string(GetTextInputState().CompositionString), u"かんじ");
  EXPECT_EQ(GetTextInputState().CompositionCursor, 3);
  // A selection of length 2 from 0 marks both characters as the clause under conversion.
  Compose("漢字", 0, 2);
  EXPECT_EQ(GetTextInputState().AttributeCount, 2);
  EXPECT_EQ(GetTextInputState().Attributes[0], ATTR_TARGET_CONVERTED);
  // The count is of clause boundaries, not clauses: one clause over two characters has the
  // boundaries 0 and 2.
  EXPECT_EQ(GetTextInputState().ClauseCount, 2);
  KeyDown(SDL_SCANCODE_LEFT);  // inside the composition the key is the IME's
  Type("漢字を");
  EXPECT_EQ(IsImeComposing(), 0);
  EXPECT_EQ(std::u16string(GetTextInputState().CompositionString), u"");
  KeyDown(SDL_SCANCODE_LEFT);
  // Only the second Left shows up. The first came during the composition and was dropped, so one
  // 0x1D follows the three committed characters.
  EXPECT_EQ(RingContents(), std::u16string(u"漢字を") + u'\x1D');
}

TEST_F(TextInputTest, KeyDownControlCodesReachTheRing) {
  KeyDown(SDL_SCANCODE_BACKSPACE);
  KeyDown(SDL_SCANCODE_RETURN);
  KeyDown(SDL_SCANCODE_RETURN, KMOD_LCTRL);  // a typed line feed arrives as 13
  KeyDown(SDL_SCANCODE_V, KMOD_LCTRL);
  KeyDown(SDL_SCANCODE_B, KMOD_LCTRL);       // Ctrl+B is not a code the fields take
  KeyDown(SDL_SCANCODE_DELETE);
  KeyDown(SDL_SCANCODE_HOME);
  // Seven presses give six codes: Ctrl+Return folds into 13 like Return, and Ctrl+B leaves
  // nothing.
  EXPECT_EQ(RingContents(), (std::u16string{8, 13, 13, 22, 16, 26}));
}

TEST_F(TextInputTest, ResetDrainsTheRingAndCancelsTheComposition) {
  EnableImeInput();
  DeliverPosted();
  Type("abc");
  // The ring now holds "abc" while a composition is open, so the reset has to clear both.
  Compose("に", 1, 0);
  ResetInputCharBuffer();
  DeliverPosted();
  EXPECT_EQ(RingContents(), u"");
  EXPECT_EQ(std::u16string(GetTextInputState().CompositionString), u"");
  EXPECT_EQ(IsImeComposing(), 0) << "the cancelled composition ended";
}

TEST_F(TextInputTest, CandidatePageAroundTheSelectionAndItsCounter) {
  EnableImeInput();
  DeliverPosted();
  std::vector<std::u16string> candidates;
  for (int i = 1; i <= 12; ++i) candidates.push_back(u"c" + std::u16string(1, static_cast<char16_t>(u'a' + i - 1)));
  // The selection counts from 0, so 7 is "ch", the eighth of the twelve entries "ca" to "cl".
  ZdImmSetCandidateList(candidates, 7);
  Compose("かん", 2, 0);
  OnImeMessage(TestWindow(), WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);
  ASSERT_NE(GetTextInputState().CandidateList, nullptr);
  FakeSide::texts.clear();
  EXPECT_EQ(DrawImeInputString(100, 100), 0);
  std::vector<std::u16string> drawn;
  for (const auto& t : FakeSide::texts) drawn.push_back(t.Text);
  // Two composition glyphs come first, then a page of five with the selection in the middle: it
  // starts at index 7 - 2 = 5, "cf". The labels restart at 1 on the page, while the counter gives
  // the position in the whole list, counted from 1.
  std::vector<std::u16string> expected = {u"か", u"ん", u"1:cf", u"2:cg", u"3:ch", u"4:ci", u"5:cj", u"8/12"};
  EXPECT_EQ(drawn, expected);
  // The selected candidate (the eighth, third on the page) has its own colour.
  EXPECT_EQ(FakeSide::texts[4].Colour, GetTextInputState().Colours[kColourSelectedCandidate]);
  EXPECT_EQ(FakeSide::texts[3].Colour, GetTextInputState().Colours[kColourCandidateText]);

  OnImeMessage(TestWindow(), WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 0);
  EXPECT_EQ(GetTextInputState().CandidateList, nullptr);
}

TEST_F(TextInputTest, CandidateMemoryFailureDropsTheListAndGoesOn) {
  EnableImeInput();
  DeliverPosted();
  ZdImmSetCandidateList({u"一", u"壱"}, 0);
  FakeSide::failMalloc = true;
  EXPECT_EQ(OnImeMessage(TestWindow(), WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0), 0);
  // Memory must work again before the drawing below, because DrawImeInputString allocates too and
  // returns -1 when that fails.
  FakeSide::failMalloc = false;
  EXPECT_EQ(GetTextInputState().CandidateList, nullptr);
  EXPECT_NE(FakeSide::log.find("漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ 40 バイト )"),
            std::string::npos);
  // The composition is still drawn without a candidate window.
  Compose("いち", 2, 0);
  FakeSide::texts.clear();
  EXPECT_EQ(DrawImeInputString(0, 0), 0);
  // Just the two composition glyphs: no candidate rows and no counter.
  EXPECT_EQ(FakeSide::texts.size(), 2u);
}

TEST_F(TextInputTest, ClausesAreUnderlinedAndTheConvertingOneIsMarked) {
  EnableImeInput();
  DeliverPosted();
  Compose("わたしは", 2, 2);  // "わた" plain input, "しは" the clause being converted
  const TextInputState& st = GetTextInputState();
  // Two clauses of two characters have three boundaries: 0, 2 and 4.
  ASSERT_EQ(st.ClauseCount, 3);
  FakeSide::boxes.clear();
  FakeSide::texts.clear();
  ASSERT_EQ(DrawImeInputString(0, 0), 0);
  // The underlines are picked out by colour and by their top edge at 17, one below the 16 high
  // glyphs.
  std::vector<DrawnBox> lines;
  for (const auto& b : FakeSide::boxes)
    if (b.Colour == st.Colours[kColourClauseLine] && b.Y1 == 16 + 1) lines.push_back(b);
  ASSERT_EQ(lines.size(), 2u);
  // With a size of 16, S / 10 is 1 in whole numbers, and the converting clause doubles it to 2.
  // That clause starts after two glyphs of 16, and its line is set in by one, hence 33.
  EXPECT_EQ(lines[0].Y2 - lines[0].Y1, 1) << "a plain clause: S / 10 thick";
  EXPECT_EQ(lines[1].Y2 - lines[1].Y1, 2) << "the converting clause: twice as thick";
  EXPECT_EQ(lines[1].X1, 33);
  ASSERT_EQ(FakeSide::texts.size(), 4u);
  EXPECT_EQ(FakeSide::texts[0].Colour, st.Colours[kColourCompText]);
  EXPECT_EQ(FakeSide::texts[2].Colour, st.Colours[kColourConvertText]);
  // The cursor stands before the converting clause.
  bool cursor = false;
  // The cursor is a box 2 wide at 2 x 16 = 32, the left edge of the converting clause.
  for (const auto& b : FakeSide::boxes)
    cursor |= b.Colour == st.Colours[kColourCompCursor] && b.X1 == 32 && b.X2 == 34;
  EXPECT_TRUE(cursor);
}

TEST_F(TextInputTest, CompositionDrawingNeedsTheImeOnAndOpen) {
  EXPECT_EQ(DrawImeInputString(0, 0), -1);
  EnableImeInput();
  DeliverPosted();
  EXPECT_EQ(DrawImeInputString(0, 0), -1) << "on, but not open before a composition";
  Compose("あい", 1, 0);
  FakeSide::boxes.clear();
  // The draw area ends at 640: the first glyph reaches 636 and fits, the second would reach 652.
  // It moves to the area's left edge, one glyph height plus 3 further down.
  EXPECT_EQ(DrawImeInputString(620, 10), 0);
  // The second glyph does not fit beside the first and goes to the next line at the left.
  ASSERT_GE(FakeSide::texts.size(), 2u);
  EXPECT_EQ(FakeSide::texts[0].X, 620);
  EXPECT_EQ(FakeSide::texts[1].X, 0);
  EXPECT_EQ(FakeSide::texts[1].Y, 10 + 16 + 3);
  // The IME is still open here, so the -1 comes from the failed allocation and not from the check
  // at the start of the test; the log line confirms it.
  FakeSide::failMalloc = true;
  EXPECT_EQ(DrawImeInputString(0, 0), -1);
  FakeSide::failMalloc = false;
  EXPECT_NE(FakeSide::log.find("IME文字列描画情報を格納するメモリ領域の確保に失敗しました"), std::string::npos);
}

}  // namespace
}  // namespace ZeDod::test
