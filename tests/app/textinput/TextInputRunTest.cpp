// The string command's text input in the player, typed into with the X server's keys (XTest)
// in the real window on the software path and on Direct3D 11: after "abc" the window shows the
// field's cursor, a box 2 pixels wide and the font's size high in the cursor colour, just right
// of the "c"; after Shift+Left the "c" stands selected on its white background, black on white;
// Enter confirms and the game writes what was typed.
#include <cstdlib>
#include <string>

#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "engine/screen/ScreenState.h"
#include "tests/app/pictures/PictureRunSupport.h"

// Last: the X headers' macros (CurrentTime, None ...) would break the project's headers.
#include <X11/extensions/XTest.h>

#include "tests/app/textinput/XKeyboard.h"

namespace {

using namespace picture_run;
using text_input_keys::Keyboard;

// The game's text colour (System DB type 12, data 10), which the field's text and cursor take.
constexpr int kTextRed = 250, kTextGreen = 120, kTextBlue = 40;
constexpr std::uint32_t kTextColour = kTextRed << 16 | kTextGreen << 8 | kTextBlue;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kTyped = 3000002;  // the string variable the input goes into
constexpr const char* kTypedFile = "typed.txt";

// The auto-start event: a text input of up to 20 bytes into string variable 2, its text
// written into the game folder, then waiting frames until the player closes.
std::vector<EventCommand> TextInputScript() {
  return {MakeCommand(cmd::kStringOperation, 0, {kTyped, 0x003, 20}),
          MakeCommand(cmd::kStringOperation, 0, {kTyped, 0x600, 0}, {kTypedFile}), script::Loop(),
          script::Wait(1, 1), script::LoopEnd()};
}

// What the run saw: the window after "abc" and after Shift+Left, and the field's geometry then.
struct Seen {
  zd_test::WindowPixels typed, selected;
  int x = 0, y = 0;  // the field's start point
  int size = 0;      // the font size
  int widths[3] = {};  // "a", "b", "c" in the font
  int frameTyped = -1, frameSelected = -1;
};

// Drives the typing frame by frame: waits for the active field, types "abc" (again, letter by
// letter, when a letter has not arrived after 30 frames), reads the window three frames after
// the text is there, holds Shift and taps Left, reads the window three frames after the
// selection is there, lets Shift go and confirms with Enter.
class Typist {
 public:
  Typist(Keyboard& keys, Seen& seen) : keys_(keys), seen_(seen) {}
  void operator()(PictureRunPlayer& player) {
    const int frame = player.frames;
    ZeDod::TextInputState& st = ZeDod::GetTextInputState();
    switch (phase_) {
      case 0:
        if (st.ActiveHandle <= 0) return;
        handle_ = st.ActiveHandle;
        keys_.Focus(player.Handle());
        phase_ = 1;
        since_ = frame - 30;
        [[fallthrough]];
      case 1: {
        const std::string text = Text();
        if (text == "abc") {
          seen_.frameTyped = frame;
          phase_ = 2;
          return;
        }
        if (text.size() != progress_) progress_ = text.size(), since_ = frame;
        if (frame - since_ >= 30 && std::string("abc").compare(0, text.size(), text) == 0) {
          keys_.Focus(player.Handle());
          keys_.Tap(std::string(1, "abc"[text.size()]).c_str());
          since_ = frame;
        }
        return;
      }
      case 2:
        if (frame < seen_.frameTyped + 3) return;
        seen_.typed = zd_test::ReadWindowPixels(player.Handle());
        Measure();
        keys_.Key("Shift_L", true);
        keys_.Tap("Left");
        phase_ = 3;
        return;
      case 3: {
        const ZeDod::KeyInputRecord* r = ZeDod::FindKeyInputRecord(handle_);
        if (r == nullptr || r->SelectionStart < 0) return;
        seen_.frameSelected = frame;
        phase_ = 4;
        return;
      }
      case 4:
        if (frame < seen_.frameSelected + 3) return;
        seen_.selected = zd_test::ReadWindowPixels(player.Handle());
        keys_.Key("Shift_L", false);
        keys_.Tap("Return");
        phase_ = 5;
        return;
      default:
        return;
    }
  }

 private:
  std::string Text() const {
    char buffer[64] = {};
    return ZeDod::GetKeyInputHandleTextBounded(buffer, sizeof buffer, handle_) == 0 ? buffer : "";
  }
  void Measure() {
    const engine::ScreenState& screen = engine::TheScreenState();
    seen_.x = screen.textInputLayout[0];
    seen_.y = screen.textInputLayout[1];
    const int font = ZeDod::GetDefaultFontHandle();
    seen_.size = ZeDod::GetFontSizeOfHandle(font);
    const char16_t* letters[3] = {u"a", u"b", u"c"};
    for (int i = 0; i < 3; ++i)
      seen_.widths[i] = ZeDod::GetWideStringWidth(reinterpret_cast<const WCHAR*>(letters[i]), 1, font);
  }

  Keyboard& keys_;
  Seen& seen_;
  int phase_ = 0;
  int handle_ = -1;
  std::size_t progress_ = 0;
  int since_ = 0;
};

// Pixels of the rectangle that are the colour, each channel within the tolerance.
int CountOf(const zd_test::WindowPixels& shot, int left, int top, int right, int bottom, std::uint32_t colour,
            int tolerance = 0) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const std::uint32_t p = Rgb(shot.At(x, y));
      bool near = true;
      for (int shift : {16, 8, 0}) near = near && std::abs(Channel(p, shift) - Channel(colour, shift)) <= tolerance;
      n += near;
    }
  return n;
}

// Glyphs on a device come through the texture filter a little off their colour.
constexpr int kGlyphTolerance = 12;

// Pixels of the rectangle whose three channels are not equal (neither white, black nor grey).
int Coloured(const zd_test::WindowPixels& shot, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const std::uint32_t p = Rgb(shot.At(x, y));
      n += Channel(p, 16) != Channel(p, 8) || Channel(p, 8) != Channel(p, 0);
    }
  return n;
}

class TextInputRun : public PictureRunFixture {};

TEST_P(TextInputRun, TypedTextShowsItsCursorAndSelection) {
  Keyboard keys;
  if (!keys.Usable()) GTEST_SKIP() << "the X server has no XTest";
  GameSetup setup;
  setup.script = TextInputScript();
  setup.editSystemDatabase = [](gamedata::DatabaseContents& system) {
    system.types[12].records[10].numbers = {kTextRed, kTextGreen, kTextBlue};
  };
  FreshRun run;
  run.player.lastPoll = 3000;
  Seen seen;
  run.player.onPoll = Typist(keys, seen);
  const std::vector<zd_test::WindowPixels> shown = RunAndRead(setup, run.player, {{kTypedFile, "confirmed"}});
  ASSERT_EQ(seen.typed.width, 640) << "the window was not read after typing (frame " << seen.frameTyped << ")";
  ASSERT_EQ(seen.selected.width, 640) << "the window was not read after the selection";
  KeepShot(seen.typed, "text-input-typed");
  KeepShot(seen.selected, "text-input-selected");
  EXPECT_EQ(ReadGameFile(kTypedFile), "abc");

  const int x = seen.x, y = seen.y, s = seen.size;
  const int a = seen.widths[0], b = seen.widths[1], c = seen.widths[2];
  ASSERT_GE(s, 10);
  ASSERT_GT(a, 0);
  const int cursor = x + a + b + c;  // right of "c"
  // After "abc": the cursor, 2 x S in the text colour, right of the text; the text before it,
  // nothing of the text colour after it.
  EXPECT_EQ(CountOf(seen.typed, cursor, y, cursor + 2, y + s, kTextColour), 2 * s);
  EXPECT_GT(CountOf(seen.typed, x, y, cursor, y + s, kTextColour, kGlyphTolerance), 0);
  EXPECT_EQ(CountOf(seen.typed, cursor + 2, y, cursor + 2 + 2 * s, y + s, kTextColour, kGlyphTolerance), 0);
  EXPECT_EQ(CountOf(seen.typed, x + a + b, y, cursor, y + s, kWhite), 0) << "nothing is selected yet";

  // After Shift+Left: the "c" on the selection's white, drawn black with a grey edge, so its
  // cell holds only white, black and grey, mostly white; "a" and "b" as before; the cursor,
  // now at the start of "c", lies under the selection's background.
  const int cell = x + a + b;
  EXPECT_EQ(Coloured(seen.selected, cell, y, cursor, y + s), 0);
  EXPECT_GT(CountOf(seen.selected, cell, y, cursor, y + s, kWhite), c * s / 2);
  EXPECT_GT(CountOf(seen.selected, x, y, cell, y + s, kTextColour, kGlyphTolerance), 0);
  EXPECT_EQ(CountOf(seen.selected, x, y, cell, y + s, kWhite), 0);
  EXPECT_EQ(CountOf(seen.selected, cursor, y, cursor + 2 * s, y + s, kTextColour, kGlyphTolerance), 0);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, TextInputRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11";
                         });

}  // namespace
