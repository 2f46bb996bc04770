// The answers of the part tables before anything is connected: a library without those parts
// starts and runs as its window code expects (a 640 x 480 screen at 16 bits drawn to the back
// screen, the primary monitor, COM without apartments, no start folder kept).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"

using namespace ZeDod;

namespace {

// The part tables are shared, so they are reset on both sides of a test: slots connected elsewhere
// do not leak in, and the ones connected here do not leak out.
class LibraryPartsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLibraryParts(); }
  void TearDown() override { ResetLibraryParts(); }
  LibraryParts& P() { return GetLibraryParts(); }
};

TEST_F(LibraryPartsTest, UnconnectedSlotsGiveTheAnswersOfALibraryWithoutThatPart) {
  // The start values differ from the expected answers, so an output that a slot fails to write, or
  // writes when it should not, shows up.
  int w = -1, h = -1, x = 7, y = 9;
  char folder[16] = "unchanged";
  DisplayRecord display{};
  struct Case {
    const char* what;
    long long got;
    long long expected;
  };
  // The rows are evaluated from top to bottom, so w, h, x and folder are read after the call in an
  // earlier row has had its chance to write them. Moving a value row above its call would test the
  // start value instead. Rows with "< 0" check only that the slot refuses, not which negative
  // number it gives.
  const Case cases[] = {
      {"colour bits", P().Graphics.GetScreenColourBits(), 16},
      {"screen size result", P().Graphics.GetScreenSizeOrDefault(&w, &h), 0},
      {"screen width", w, 640},
      {"screen height", h, 480},
      {"full-screen kind", P().Graphics.GetFullScreenResolutionKind(), 0},
      {"draw target: the back screen", P().Graphics.GetDrawTarget(), -2},
      {"a display of its own", P().Graphics.GetSelectedDisplay(&display) < 0, 1},
      {"a full-screen mode of its own", P().Graphics.ChooseFullScreenDisplayMode(&w, &h) < 0, 1},
      {"display position converted", P().Graphics.DisplayToScreenPos(1, 2, &x, &y) < 0, 1},
      {"x kept", x, 7},
      {"graphics started", P().Graphics.IsGraphicsStarted(), 0},
      {"COM", P().Core.CoInitializeEx(), S_OK},
      {"a system report of its own", P().Core.LogSystemInformation() < 0, 1},
      {"start folder kept", P().Files.LowLevelGetCurrentDirectory(folder, sizeof folder), -1},
      {"folder buffer untouched", std::string(folder) == "unchanged", 1},
      {"input opens", P().Input.OpenInputDevices(), 0},
      {"IME on and open", P().TextInput.IsImeOnAndOpen(), 0},
      {"socket message", P().Network.OnSocketMessage(0, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// At namespace scope, so that the lambdas below reach them without captures.
std::vector<std::string> gLines;
int gFatalCode = 0;

// WriteLogTextWithError itself stays unconnected. Its built-in answer splits the call: the code
// goes to SetFatalErrorInfo, and the text goes to WriteLogText without a prefix.
TEST_F(LibraryPartsTest, ErrorLineWithoutALogKeepsItsCodeAndReachesThePlainLogSlot) {
  gLines.clear();
  gFatalCode = 0;
  P().Log.WriteLogText = [](const char* text) { gLines.push_back(text); };
  P().Core.SetFatalErrorInfo = [](int code, const char*) {
    gFatalCode = code;
    return 0;
  };
  P().Log.WriteLogTextWithError(0x1010003, "ウインドウの作成に失敗しました\n");
  EXPECT_EQ(gFatalCode, 0x1010003);
  EXPECT_EQ(gLines, std::vector<std::string>{"ウインドウの作成に失敗しました\n"});
}

TEST_F(LibraryPartsTest, OwnClockStaysInThirtyOneBitsAndDoesNotRunBack) {
  int first = P().Core.GetTimeMilliseconds();
  int second = P().Core.GetTimeMilliseconds();
  // An unmasked 32-bit millisecond count would turn negative as an int after 2^31 ms, about 24.9
  // days.
  EXPECT_GE(first, 0);
  // Equality is allowed because both calls can fall within the same millisecond.
  EXPECT_GE(second, first);
}

}  // namespace
