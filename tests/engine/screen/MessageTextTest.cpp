/*
 * Checks how a message source with control codes becomes glyphs, ruby, icons and images, and how
 * typing, pauses and error reports carry over from frame to frame. DrawMessageText measures when
 * its second argument is 0 and draws when it is 1, and AdvanceMessageTyping moves the typing on
 * between frames. The MessageText object keeps the progress and the fake host collects the draws,
 * so a test must reuse the same text to follow it over several frames. It clears the draws when it
 * wants to count those of one frame alone.
 */
#include <functional>

#include <gtest/gtest.h>

#include "engine/screen/MessageText.h"
#include "tests/engine/screen/TalkFakeHost.h"

namespace {

using talk_test::Code;
using talk_test::FakeTalkHost;
using talk_test::TalkHostScope;

// Draws a text fully typed (one measuring pass, then one drawing pass) at origin (100, 50).
void DrawAllOf(engine::MessageText& text, const std::string& source) {
  text.source = source;
  // Without this the typing would start at nothing and the drawing pass below would show no glyph,
  // since no update is run here.
  text.instant = true;
  text.originX = 100, text.originY = 50;
  engine::DrawMessageText(text, 0, 0.0, 1.0, 1.0);
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
}

// One row of the control code table. setUp may be null; it runs after the default colour table is
// set and before any drawing, so a row can override that table. check sees the host and the text
// after the last pass.
struct RenderCase {
  const char* name;
  std::string source;
  std::function<void(FakeTalkHost&, engine::MessageText&)> setUp;
  std::function<void(FakeTalkHost&, engine::MessageText&)> check;
};

// The colour expected for table entry d, which has to agree with what SetColourTable puts there.
// Entry 3 is (3, 6, 9); the three different multiples would reveal swapped channels.
unsigned ColourOf(int d) { return engine::MakeTalkColour(d, 2 * d, 3 * d); }

TEST(MessageTextRenderer, ControlCodes) {
  const std::string cut = "<CUT/X0-16/Y0-16>a.png";
  const RenderCase cases[] = {
      {"empty source draws nothing", "", nullptr,
       [](FakeTalkHost& h, engine::MessageText& t) {
         EXPECT_TRUE(h.draws.empty());
         EXPECT_TRUE(t.lineWidths.empty());
       }},
      {"plain glyphs stand on the line at the origin", "ab", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) {
         auto s = h.Strings();
         ASSERT_EQ(s.size(), 2u);
         EXPECT_EQ(s[0].text, "a");
         EXPECT_EQ(s[0].x, 100);
         EXPECT_EQ(s[0].y, 50);
         EXPECT_EQ(s[1].x, 112);  // 24-pixel font, half-width glyphs
         EXPECT_EQ(s[0].colour, ColourOf(0));
       }},
      {"colour 99 of 16 draws colour 15", Code(2, 99) + "x", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) {
         // A text colour past the table is limited to its last entry, 15 of 16. Outline colours
         // behave differently: the rows below expect black for -1 and for 40.
         ASSERT_EQ(h.Strings().size(), 1u);
         EXPECT_EQ(h.Strings()[0].colour, ColourOf(15));
       }},
      {"outline colour -1 is black", Code(33, -1, 1) + "x", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) { EXPECT_EQ(h.Strings().at(0).edge, 0u); }},
      {"outline colour beyond the table is black", Code(33, 40, 1) + "x", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) { EXPECT_EQ(h.Strings().at(0).edge, 0u); }},
      {"outline colour 3", Code(33, 3, 1) + "x", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) { EXPECT_EQ(h.Strings().at(0).edge, ColourOf(3)); }},
      {"font 7 selects slot 3", Code(17, 7, 14) + "x", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) { EXPECT_EQ(h.created.back().face, "Face3"); }},
      {"outline width 20 gives 9", Code(35, 20) + "x", nullptr,
       [](FakeTalkHost& h, engine::MessageText& t) {
         // The width is limited to 9, both in the font that is made and in the text's own state.
         // Having an outline also switches the font from type 0 to type 1.
         EXPECT_EQ(h.created.back().edge, 9);
         EXPECT_EQ(h.created.back().type, 1);
         EXPECT_EQ(t.edgeWidth, 9);
       }},
      {"empty colour table draws black", "x", [](FakeTalkHost& h, engine::MessageText&) { h.SetColourTable(0); },
       [](FakeTalkHost& h, engine::MessageText&) { EXPECT_EQ(h.Strings().at(0).colour, 0u); }},
      {"key wait is ignored in choice text", "a" + Code(15) + "b",
       [](FakeTalkHost&, engine::MessageText& t) { t.choiceLayout = true; },
       [](FakeTalkHost& h, engine::MessageText& t) {
         // In a choice layout the wait code is skipped, so "b" follows at once and no wait is left
         // pending. The next row runs the same source as a message and stops after "a".
         EXPECT_EQ(h.Strings().size(), 2u);
         EXPECT_FALSE(t.waitingForKey);
       }},
      {"key wait stops a message", "a" + Code(15) + "b", nullptr,
       [](FakeTalkHost& h, engine::MessageText& t) {
         EXPECT_EQ(h.Strings().size(), 1u);
         EXPECT_TRUE(t.waitingForKey);
       }},
      {"ruby narrower than its base is spread", Code(9) + "AB,abcd]", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) {
         auto s = h.Strings();
         // Two base glyphs come first, then the four ruby letters, each drawn by itself so that
         // they can be spread.
         ASSERT_EQ(s.size(), 6u);
         // Base 24 wide, ruby 12-pixel font: four 6-pixel letters in four 6-pixel slots.
         for (int i = 0; i < 4; ++i) {
           EXPECT_EQ(s[2 + i].x, 100 + 6 * i) << i;
           EXPECT_EQ(s[2 + i].colour, ColourOf(13));
           // This comes to 38. The 12-pixel ruby thus ends at 50, exactly where the line of base
           // text begins.
           EXPECT_EQ(s[2 + i].y, 50 + 24 - 12 - 24);
         }
       }},
      {"ruby wider than its base is centred", Code(9) + "AB,abcdefgh]", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) {
         auto s = h.Strings();
         // Ruby wider than its base is drawn as one string, which gives three draws instead of
         // ten.
         ASSERT_EQ(s.size(), 3u);
         EXPECT_EQ(s[2].text, "abcdefgh");
         // Eight 6-pixel letters are 48 wide. Centred on the middle of the base at 112 they start
         // at 88, which is 12 pixels left of the base.
         EXPECT_EQ(s[2].x, 100 + 12 - 24);
       }},
      {"ruby without a comma draws only the base", Code(9) + "AB", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) { EXPECT_EQ(h.Strings().size(), 2u); }},
      {"ruby without a comma ends its base at the bracket", Code(9) + "AA]B", nullptr,
       [](FakeTalkHost& h, engine::MessageText& t) {
         auto s = h.Strings();
         ASSERT_EQ(s.size(), 3u);
         // The bracket closes the group and is not drawn itself. "B" already belongs to the normal
         // text after it, as its colour 0 shows.
         EXPECT_EQ(s[0].text + s[1].text + s[2].text, "AAB");
         EXPECT_EQ(s[2].x, 100 + 24);  // right after the base's two 12-pixel glyphs
         EXPECT_EQ(s[2].colour, ColourOf(0));
         ASSERT_EQ(t.lineWidths.size(), 1u);
         // Three 12-pixel glyphs: the base counts towards the line width like ordinary text.
         EXPECT_EQ(t.lineWidths[0], 36);
       }},
      {"the CUT prefix draws the 16 x 16 corner", Code(23) + cut + "]",
       [](FakeTalkHost& h, engine::MessageText&) { h.files["a.png"] = {64, 48}; },
       [](FakeTalkHost& h, engine::MessageText&) {
         ASSERT_EQ(h.cuts.size(), 1u);
         // The tuple is the source graph, then left, top, width and height of the piece.
         EXPECT_EQ(h.cuts[0], std::make_tuple(h.graphCache["a.png"], 0, 0, 16, 16));
         ASSERT_EQ(h.draws.size(), 1u);
         EXPECT_EQ(h.draws[0].kind, "blit");
         // The piece is drawn at its own size, neither scaled nor stretched to the font.
         EXPECT_EQ(h.draws[0].right - h.draws[0].x, 16);
         EXPECT_EQ(h.draws[0].bottom - h.draws[0].y, 16);
       }},
      {"the last DIV pattern is the last cell", Code(23) + "<DIV/X2/Y2/4>a.png]",
       [](FakeTalkHost& h, engine::MessageText&) { h.files["a.png"] = {64, 48}; },
       [](FakeTalkHost& h, engine::MessageText&) {
         ASSERT_EQ(h.cuts.size(), 1u);
         // Two columns and two rows divide 64 x 48 into cells of 32 x 24. Patterns count from 1,
         // row by row, so pattern 4 is offset 3, which is column 1 of row 1 and starts at (32,
         // 24).
         EXPECT_EQ(h.cuts[0], std::make_tuple(h.graphCache["a.png"], 32, 24, 32, 24));
       }},
      {"icon 10000 draws nothing and does not advance", Code(22, 10000) + "B", nullptr,
       [](FakeTalkHost& h, engine::MessageText&) {
         ASSERT_EQ(h.draws.size(), 1u);
         EXPECT_EQ(h.draws[0].text, "B");
         // "B" stands at the origin, so the icon without an image took no room.
         EXPECT_EQ(h.draws[0].x, 100);
       }},
      {"centred line measured even without an owner's pass", Code(20) + "ab\nabcd",
       [](FakeTalkHost&, engine::MessageText& t) { t.prepared = "-"; },
       [](FakeTalkHost& h, engine::MessageText&) { EXPECT_EQ(h.Strings().at(0).x, 100 + 12); }},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TalkHostScope scope;
    // This must come before setUp, or the row that asks for an empty table would get its 16
    // colours back.
    scope.host.SetColourTable(16);
    engine::MessageText text;
    if (c.setUp) c.setUp(scope.host, text);
    // The way of drawing is chosen by the row's name: any name containing "owner" skips the
    // measuring pass. Renaming a row can therefore change what it tests.
    if (std::string(c.name).find("owner") != std::string::npos) {
      // Only the drawing pass: the renderer measures by itself.
      text.source = c.source;
      text.instant = true;
      text.originX = 100, text.originY = 50;
      // The prepared text "-" does not match the source, so the drawing pass has to measure first.
      // "ab" is 24 wide and "abcd" 48, which moves the centred first line by (48 - 24) / 2 = 12.
      engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
    } else {
      DrawAllOf(text, c.source);
    }
    c.check(scope.host, text);
  }
}

TEST(MessageTextRenderer, NewSourceRestartsTypingSameSourceDoesNot) {
  TalkHostScope scope;
  engine::MessageText text;
  text.source = "abcdef";
  text.speed = 30.0;  // one unit per update
  engine::DrawMessageText(text, 0, 0.0, 1.0, 1.0);
  // Three updates at one unit each type three of the six letters.
  for (int k = 0; k < 3; ++k) engine::AdvanceMessageTyping(text);
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(scope.host.Strings().size(), 3u);
  // Sources are compared by content, so assigning an equal string keeps the three letters already
  // typed.
  text.source = "abcdef";
  scope.host.draws.clear();
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(scope.host.Strings().size(), 3u);
  // The new source has the same length on purpose: only its content can tell the renderer to
  // restart, and without an update nothing is typed yet.
  text.source = "uvwxyz";
  scope.host.draws.clear();
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_TRUE(scope.host.Strings().empty());
  text.instant = true;
  text.source = "other";
  // An instant text still restarts on a new source but is complete in the same pass, so all five
  // letters of "other" appear.
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(scope.host.Strings().size(), 5u);
}

TEST(MessageTextRenderer, FailuresAreReportedOncePerNameAndText) {
  TalkHostScope scope;
  engine::MessageText text;
  text.pointMapEvent = 3;
  text.pointLine = 7;
  DrawAllOf(text, Code(23) + "missing.png]x");
  // Six passes now meet the same missing image, and all of them together may leave one report
  // only.
  for (int k = 0; k < 4; ++k) engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  ASSERT_EQ(scope.host.errors.size(), 1u);
  EXPECT_EQ(scope.host.errors[0].detail, "missing.png");
  EXPECT_EQ(scope.host.errors[0].point, "処理地点:【マップEv 3 行 7 】");
  EXPECT_EQ(scope.host.Strings().back().x, 100);  // the missing image does not move the pen
  // Only the last letter changes while the image name stays the same, so the second report comes
  // from the changed text.
  text.source = Code(23) + "missing.png]y";
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(scope.host.errors.size(), 2u);  // a new text reports again
}

TEST(MessageTextRenderer, UncachableGlyphIsReportedOnceAndNotDrawn) {
  TalkHostScope scope;
  scope.host.failCreations = 1000;  // no font can be made: every handle is unusable
  engine::MessageText text;
  DrawAllOf(text, "ab");
  for (int k = 0; k < 3; ++k) engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_TRUE(scope.host.Strings().empty());
  // One report per glyph and size, not one per frame ("This font was not generable." aside).
  int uncachable = 0;
  // Each comparison adds 1 or 0, so this counts just the reports about glyphs and passes over
  // those about fonts.
  for (const auto& e : scope.host.errors) uncachable += e.message.find("キャッシュできませんでした") != std::string::npos;
  // "a" and "b" give one report each, although five passes tried to draw them.
  EXPECT_EQ(uncachable, 2);
  EXPECT_NE(scope.host.errors.back().message.find("文字「b」 フォントサイズ 24"), std::string::npos);
}

TEST(MessageTextRenderer, PauseHoldsTheRestForSixteenTicks) {
  TalkHostScope scope;
  engine::MessageText text;
  text.source = "a" + Code(14) + "b";
  // At 30.0 an update types one unit, so 3000.0 types a hundred. The speed would reach "b" at
  // once, and only the pause can hold it back.
  text.speed = 3000.0;
  engine::DrawMessageText(text, 0, 0.0, 1.0, 1.0);
  engine::AdvanceMessageTyping(text);
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(scope.host.Strings().size(), 1u);
  EXPECT_EQ(text.pauseTicks, 16);
  int updates = 0;
  while (text.pauseTicks > 0) engine::AdvanceMessageTyping(text), ++updates;
  // Each update takes one tick off the pause, however fast the typing is.
  EXPECT_EQ(updates, 16);
  // With the pause used up, one more update lets the typing go on to "b" before the next drawing
  // pass.
  engine::AdvanceMessageTyping(text);
  scope.host.draws.clear();
  engine::DrawMessageText(text, 1, 0.0, 1.0, 1.0);
  EXPECT_EQ(scope.host.Strings().size(), 2u);
}

TEST(MessageTextRenderer, LinesAndClampedSizes) {
  TalkHostScope scope;
  engine::MessageText text;
  text.source = "ab\n" + Code(3, 12) + "cd";
  int width = 0, height = 0;
  engine::MeasureMessageText(text, width, height);
  ASSERT_EQ(text.lineTops.size(), 2u);
  // The message is as wide as its widest line; "ab" gives 2 * 12 = 24.
  EXPECT_EQ(width, 24);
  // Line 2 starts below 24 pixels and the message line spacing (6 on 16-pixel tiles: 3).
  EXPECT_EQ(text.lineTops[1], 24 + 3);
  // Sizes outside 4 to 128 are moved to the nearer limit and not rejected.
  EXPECT_EQ(engine::ClampTextFontSize(1), 4);
  EXPECT_EQ(engine::ClampTextFontSize(500), 128);
}

}  // namespace
