// The IME composition and the key-input fields drawn by the whole library in a real window, on
// the software path (16 and 32 bits) and on Direct3D 11, and read back from the X server: the
// composition lays itself out in the draw area and its boxes (backgrounds, clause underlines,
// cursor) land where its layout puts them, nothing passing the area's edges; a field with an
// area of its own is clipped to it and leaves the draw area as it found it; the default colours
// are colours of the screen's pixel format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "platform/imm/ImeEvents.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

using namespace ZeDod;

enum class BackEnd { Software16, Software32, Direct3D11 };

struct BackEndCase {
  const char* name;
  BackEnd backEnd;
  int tolerance;  // per channel: a 16-bit screen keeps 5 or 6 bits of each
};
constexpr BackEndCase kBackEnds[] = {{"software-16", BackEnd::Software16, 7},
                                     {"software-32", BackEnd::Software32, 0},
                                     {"direct3d11", BackEnd::Direct3D11, 0}};

constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kYellow = 0xFFFF00, kCyan = 0x00FFFF,
                        kRed = 0xFF0000;

class InputDrawWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  }
  void TearDown() override {
    if (started_) LibraryShutDown();
    started_ = false;
    ResetLibraryParts();
    // The stored screen settings outlive the library: back to the default 16 bits.
    SetScreenSizeAndDepth(640, 480, 16, 0);
  }
  // Starts the whole library on the back end; false (nothing started) when this display has no
  // Direct3D 11 device.
  bool Start(const BackEndCase& c) {
    ZdImmReset();  // no composition left by an earlier case
    zd_test::JoinLibraryWindowed("/tmp/zd-input-draw-" + std::string(c.name) + "-" + std::to_string(::getpid()),
                                 {ConnectDirect3D11Backend});
    if (c.backEnd != BackEnd::Direct3D11) {
      SetUseHardwareRendering(0);
      SetDirect3D11Allowed(0);
    }
    SetScreenSizeAndDepth(640, 480, c.backEnd == BackEnd::Software16 ? 16 : 32, 0);
    if (LibraryStartUp() != 0) {
      ADD_FAILURE() << "the library did not start";
      return false;
    }
    started_ = true;
    if (c.backEnd == BackEnd::Direct3D11 && IsSoftwareRendering() == 1) {
      LibraryShutDown();
      started_ = false;
      return false;
    }
    return true;
  }
  void End() {
    ZdImmReset();
    LibraryShutDown();
    started_ = false;
    ResetLibraryParts();
  }
  // The back screen cleared, then what `draw` drew, shown in the window and read back.
  template <typename Draw>
  zd_test::WindowPixels DrawAndRead(const char* shot, Draw draw) {
    SetDrawTarget(BackScreenHandle);
    SetDrawClipRect(0, 0, 640, 480);
    ClearDrawTarget();
    draw();
    SetDrawClipRect(0, 0, 640, 480);
    PresentScreen();
    const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(GetLibraryWindowHandle());
    KeepShot(shown, shot);
    return shown;
  }
  // Keeps a read-back as a PNG in the folder ZD_INPUT_DRAW_SHOTS names, when it names one.
  static void KeepShot(const zd_test::WindowPixels& shown, const std::string& name) {
    const char* folder = std::getenv("ZD_INPUT_DRAW_SHOTS");
    if (folder == nullptr || shown.pixels.empty()) return;
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t p : shown.pixels)
      rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(shown.width, shown.height, rgb);
    std::ofstream(std::string(folder) + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  bool started_ = false;
};

struct Rect {
  int left, top, right, bottom;
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The width of a text in the font (the font's measure reads up to the terminator).
int Width(const std::u16string& text, int font) {
  return GetWideStringWidth(reinterpret_cast<const WCHAR*>(text.c_str()), static_cast<int>(text.size()), font);
}

// Pixels of the window outside the rectangle that are not black.
int LitOutside(const zd_test::WindowPixels& shown, const Rect& r) {
  int lit = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) lit += !r.Holds(x, y) && shown.At(x, y) != kBlack;
  return lit;
}

bool Near(std::uint32_t pixel, std::uint32_t colour, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>(pixel >> shift & 255), b = static_cast<int>(colour >> shift & 255);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

// Pixels of the rectangle that are not the colour (within the tolerance).
int Unlike(const zd_test::WindowPixels& shown, const Rect& r, std::uint32_t colour, int tolerance) {
  int wrong = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) wrong += !Near(shown.At(x, y), colour, tolerance);
  return wrong;
}

// Pixels of the rectangle that are the colour (within the tolerance).
int Like(const zd_test::WindowPixels& shown, const Rect& r, std::uint32_t colour, int tolerance) {
  return (r.right - r.left) * (r.bottom - r.top) - Unlike(shown, r, colour, tolerance);
}

// A composition of ten glyphs, "あ" to "こ", its cursor before the eighth and the eighth and
// ninth the clause being converted: clauses [0, 7), [7, 9) and [9, 10). The draw area holds six
// glyphs and a half across and one line and a glyph's height down, so the composition wraps
// after the sixth glyph and its second line's underlines fall below the area. By the layout
// rule, with S the font size, H = S + (S / 10) x 3 and w the glyphs' widths from the font:
// glyph boxes (x, line top) to (x + w, line top + S), yellow, the converting ones red; the
// cursor a cyan box 2 wide and S high at the eighth glyph (the second line's second); the
// underline of clause [0, 7) on the first line white, S / 10 thick from S + S / 10 below the
// line top, from one pixel inside its first glyph's left to one inside its last glyph's right.
TEST_F(InputDrawWindow, ImeCompositionBoxesLandInsideTheDrawAreaAndStopAtItsEdges) {
  for (const BackEndCase& c : kBackEnds) {
    SCOPED_TRACE(c.name);
    if (!Start(c)) {
      if (HasFailure()) return;
      continue;  // no Direct3D 11 device on this display
    }
    const HWND window = GetLibraryWindowHandle();
    ASSERT_EQ(EnableImeInput(), 0);
    const std::u16string text = u"あいうえおかきくけこ";
    std::vector<ZdInputMessage> messages;
    ZdImmOnEditing(text, 7, 2, messages);
    ASSERT_FALSE(messages.empty()) << "the IME takes no composition";
    for (const ZdInputMessage& m : messages) SendMessageW(window, m.message, m.wParam, m.lParam);
    ASSERT_EQ(IsImeOnAndOpen(), 1);
    ASSERT_EQ(GetTextInputState().ClauseCount, 4);

    const int font = GetDefaultFontHandle();
    const int size = GetFontSizeOfHandle(font);
    ASSERT_GE(size, 10);
    const int lineHeight = size + (size / 10) * 3, tenth = size / 10;
    std::vector<int> widths;
    for (char16_t glyph : text) widths.push_back(Width(std::u16string(1, glyph), font));
    int firstLine = 0;
    for (int i = 0; i < 6; ++i) firstLine += widths[static_cast<std::size_t>(i)];
    const Rect area{120, 90, 120 + firstLine + widths[6] / 2, 90 + lineHeight + size};

    const zd_test::WindowPixels shown = DrawAndRead((std::string("ime-") + c.name).c_str(), [&] {
      SetDrawClipRect(area.left, area.top, area.right, area.bottom);
      // A start left of and above the area begins at its top-left corner.
      EXPECT_EQ(DrawImeInputString(40, 30), 0);
      int l = 0, t = 0, r = 0, b = 0;
      GetDrawArea(&l, &t, &r, &b);
      EXPECT_EQ((Rect{l, t, r, b}.right), area.right) << "the composition leaves the draw area as it was";
    });
    ASSERT_EQ(shown.width, 640);

    EXPECT_EQ(LitOutside(shown, area), 0) << "nothing drawn past the draw area's edges";
    // The first glyph's box and the converting eighth's, each mostly its background.
    const int secondTop = area.top + lineHeight;
    const int x7 = area.left + widths[6], x8 = x7 + widths[7];
    EXPECT_GT(Like(shown, {area.left, area.top, area.left + widths[0], area.top + size}, kYellow, c.tolerance),
              widths[0] * size / 2);
    EXPECT_GT(Like(shown, {x8, secondTop, x8 + widths[8], secondTop + size}, kRed, c.tolerance), widths[8] * size / 2);
    // The cursor: 2 x S, cyan, at the eighth glyph.
    EXPECT_EQ(Unlike(shown, {x7, secondTop, x7 + 2, secondTop + size}, kCyan, c.tolerance), 0);
    // The first line's underline, and nothing between the glyph boxes and it.
    const int lineY = area.top + size + tenth;
    EXPECT_EQ(Unlike(shown, {area.left + 1, lineY, area.left + firstLine - 1, lineY + tenth}, kWhite, c.tolerance), 0);
    EXPECT_EQ(Unlike(shown, {area.left, area.top + size, area.right, lineY}, kBlack, 0), 0);
    EXPECT_EQ(Unlike(shown, {area.left, lineY + tenth, area.right, secondTop}, kBlack, 0), 0);
    End();
  }
}

// A field drawn in an area of its own (its record's own-area flag): that area is the clip
// rectangle while it draws, so the rows of text past the area's bottom are not seen, and the
// draw area is put back afterwards.
TEST_F(InputDrawWindow, FieldOfItsOwnAreaIsClippedThereAndPutsTheDrawAreaBack) {
  for (const BackEndCase& c : kBackEnds) {
    SCOPED_TRACE(c.name);
    if (!Start(c)) {
      if (HasFailure()) return;
      continue;
    }
    const int handle = CreateKeyInputHandle(40, 0);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(ActivateKeyInputHandle(handle), 0);
    ASSERT_EQ(SetKeyInputHandleText("abcdefghijklmnop", handle), 0);
    const int font = GetDefaultFontHandle();
    const int size = GetFontSizeOfHandle(font);
    const int lineHeight = size + (size / 10) * 3;
    const int four = Width(u"abcd", font);
    // One row of about four letters; the cursor after "ab", so the rows after it are not
    // scrolled away and run on below the area.
    const Rect own{200, 150, 200 + four + 2, 150 + lineHeight};
    KeyInputRecord* record = FindKeyInputRecord(handle);
    ASSERT_NE(record, nullptr);
    record->OwnDrawArea = 1;
    record->DrawArea[0] = own.left;
    record->DrawArea[1] = own.top;
    record->DrawArea[2] = own.right;
    record->DrawArea[3] = own.bottom;
    record->Cursor = 2;
    record->DrawStart = 0;

    const zd_test::WindowPixels shown = DrawAndRead((std::string("own-area-") + c.name).c_str(), [&] {
      SetDrawClipRect(10, 20, 600, 400);
      EXPECT_EQ(DrawKeyInputHandle(0, 0, handle), 0);
      int l = 0, t = 0, r = 0, b = 0;
      GetDrawArea(&l, &t, &r, &b);
      EXPECT_EQ(l, 10);
      EXPECT_EQ(t, 20);
      EXPECT_EQ(r, 600);
      EXPECT_EQ(b, 400);
    });
    ASSERT_EQ(shown.width, 640);
    EXPECT_EQ(LitOutside(shown, own), 0) << "the rows past the field's own area are clipped";
    EXPECT_GT(Unlike(shown, own, kBlack, 0), 0) << "the first row is drawn";
    // The cursor after "ab": a white box 2 x S (its second column partly under the "c").
    const int cursorX = own.left + Width(u"a", font) + Width(u"b", font);
    EXPECT_EQ(Unlike(shown, {cursorX, own.top, cursorX + 1, own.top + size}, kWhite, c.tolerance), 0);
    EXPECT_EQ(Like(shown, {cursorX + 1, own.top, cursorX + 2, own.top + size}, kBlack, 0), 0);
    EXPECT_EQ(FreeKeyInputHandle(handle), 0);
    End();
  }
}

// The 23 default colours and those SetKeyInputColors always sets are values of the screen's
// pixel format: on a 16-bit software screen (R5 G6 B5), by hand, (r >> 3) << 11 | (g >> 2) << 5
// | b >> 3.
TEST_F(InputDrawWindow, DefaultColoursAreColoursOfTheScreenFormat) {
  if (!Start(kBackEnds[0])) return;
  struct Slot {
    int slot;
    unsigned value;
  };
  const Slot defaults[] = {
      {kColourText, 0xFFFF},          {kColourTextEdge, 0},          {kColourCursor, 0xFFFF},
      {kColourSelectedText, 0},       {kColourSelectedEdge, 0x8410}, {kColourSelectionBack, 0xFFFF},
      {kColourCompText, 0},           {kColourCompBack, 0xFFE0},     {kColourCompCursor, 0x07FF},
      {kColourClauseLine, 0xFFFF},    {kColourConvertBack, 0xF800},  {kColourCandidateText, 0xFFFF},
      {kColourSelectedCandidate, 0xF800}, {kColourCandidateFrame, 0xFFE0}, {kColourUnused21, 0xFFE2},
  };
  const TextInputState& st = GetTextInputState();
  for (const Slot& s : defaults) EXPECT_EQ(st.Colours[s.slot], s.value) << "slot " << s.slot;
  // Every colour kept: the selection's colours are set again, the candidate fill made black.
  const std::uint64_t keep = ~std::uint64_t{0};
  ASSERT_EQ(SetKeyInputColors(keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep), 0);
  EXPECT_EQ(st.Colours[kColourSelectionBack], 0xFFFFu);
  EXPECT_EQ(st.Colours[kColourSelectedEdge], 0x8410u);
  EXPECT_EQ(st.Colours[kColourSelectedText], 0u);
  EXPECT_EQ(st.Colours[kColourCandidateFill], 0u);
  End();
}

}  // namespace
