// The cursor blink of a key-input field on the library's millisecond clock, driven by the
// simulated process clock, across the clock's wraps.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "platform/kernel32/Kernel32Time.h"
#include "tests/ZeDodSource/Windows/ZdIME/TextInputFixture.h"

namespace ZeDod::test {
namespace {

constexpr unsigned int kCursorColour = 0x123456;

class KeyInputBlinkTest : public TextInputFixture {
 protected:
  void SetUp() override {
    TextInputFixture::SetUp();
    OpenInputDevices();
    ZdClockUseSimulated(true);
    // The library's millisecond clock: the multimedia timer with bit 31 cleared.
    GetInputHost().GetTimeMilliseconds = [] {
      return static_cast<int>(timeGetTime() & 0x7FFFFFFFu);
    };
    const std::uint64_t k = ~std::uint64_t{0};  // keep
    SetKeyInputColors(k, kCursorColour, k, k, k, k, k, k, k, k, k, k);
  }
  void TearDown() override {
    DeleteAllKeyInputHandles();
    ZdClockUseSimulated(false);
    TextInputFixture::TearDown();
  }
  static bool CursorDrawn() {
    return std::any_of(FakeSide::boxes.begin(), FakeSide::boxes.end(),
                       [](const DrawnBox& b) { return b.Colour == kCursorColour; });
  }
};

// With blinking on, the cursor toggles once more than 500 ms have passed since the last
// toggle: drawn every 100 ms, it shows for 5 draws, then hides and shows for 6 each. The
// pattern is the same when the 31-bit clock (or the 32-bit timer under it) wraps meanwhile.
TEST_F(KeyInputBlinkTest, CursorBlinksEveryHalfSecondAcrossTheClockWrap) {
  const std::string expected = "#####......######......######.";
  const struct {
    const char* name;
    std::uint64_t startMs;
  } cases[] = {
      {"far from a wrap", 1000},
      {"31-bit wrap after 1250 ms", (std::uint64_t{1} << 31) - 1250},
      {"32-bit timer wrap after 1250 ms", (std::uint64_t{1} << 32) - 1250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZdClockSet(c.startMs * 1000);
    const int h = CreateKeyInputHandle(20, 0);
    ActivateKeyInputHandle(h);
    TextInputState& st = GetTextInputState();
    ASSERT_EQ(st.BlinkInterval, 500);
    st.CursorBlinkEnabled = 1;
    RestartCursorBlink();
    std::string pattern;
    for (int step = 1; step <= 30; ++step) {
      ZdClockAdvance(100'000);
      FakeSide::boxes.clear();
      ASSERT_EQ(DrawKeyInputHandle(0, 0, h), 0);
      pattern += CursorDrawn() ? '#' : '.';
    }
    EXPECT_EQ(pattern, expected);
    DeleteAllKeyInputHandles();
  }
}

}  // namespace
}  // namespace ZeDod::test
