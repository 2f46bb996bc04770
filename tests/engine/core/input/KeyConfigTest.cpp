/*
 * Checks how configuration codes are stored, read back, named and found by scanning for a pressed
 * key or pad button. Keyboard codes are the key number plus 100; pad codes count from 301 and are
 * stored as a single bit starting at 0x10. The setter and getters work on the live configuration
 * unless a test passes its own, while the scans read the state left by the last poll. The fixture
 * catches error messages, so tests can also check when the code stays silent.
 */
#include "engine/core/input/KeyConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/core/input/InputFakes.h"

namespace engine {
namespace {

// At file scope so that the report function can reach it without capturing anything; SetUp empties
// it for each test.
std::vector<std::string> g_reports;

class KeyConfigTest : public testing::InputTestBase {
 protected:
  void SetUp() override {
    InputTestBase::SetUp();
    g_reports.clear();
    SetKeyConfigReportFunction([](const std::string& m) { g_reports.push_back(m); });
  }
  void TearDown() override {
    // The hook goes first, so no report can arrive while the base fixture is taking the services
    // away.
    SetKeyConfigReportFunction(nullptr);
    InputTestBase::TearDown();
  }
};

TEST_F(KeyConfigTest, SettingAKeySwapsItWithTheSlotThatHeldIt) {
  struct Case {
    bool keyboard;
    int code, slot;
    std::vector<int> before, after;
  };
  // The slot that held the code takes the target's old value: 144 into slot 1 turns 144, 145 into
  // 145, 144. A code that no slot holds, such as 200, just overwrites. Pad code 320 is stored as
  // 0x10 << 19. Codes outside 100..355 or 301..320, and slot 3, change nothing.
  const Case cases[] = {
      {true, 144, 1, {144, 145, 146}, {145, 144, 146}},
      {true, 146, 0, {144, 145, 146}, {146, 145, 144}},
      {true, 200, 2, {144, 145, 146}, {144, 145, 200}},
      {true, 144, 2, {144, 144, 146}, {146, 146, 144}},  // both earlier slots take the old key
      {false, 301, 2, {0x10, 0x20, 0x40}, {0x40, 0x20, 0x10}},
      {false, 320, 0, {0x10, 0x20, 0x40}, {0x10 << 19, 0x20, 0x40}},
      {true, 356, 0, {144, 145, 146}, {144, 145, 146}},
      {true, 99, 0, {144, 145, 146}, {144, 145, 146}},
      {false, 300, 0, {0x10, 0x20, 0x40}, {0x10, 0x20, 0x40}},
      {true, 150, 3, {144, 145, 146}, {144, 145, 146}},
  };
  for (const Case& c : cases) {
    KeyConfigWords s;
    // Both tables are rows of three words, so one pointer lets the same checks serve keyboard and
    // pad.
    std::int32_t* fields = c.keyboard ? s.keyboardKeys : s.padMasks;
    for (int i = 0; i < 3; ++i) fields[i] = c.before[i];
    SetKeyConfig(c.code, c.slot, c.keyboard, &s);
    EXPECT_EQ(std::vector<int>(fields, fields + 3), c.after) << c.code << " -> " << c.slot;
  }
}

TEST_F(KeyConfigTest, ReadingTheConfigurationBack) {
  // Slot 0 held 301, so it receives slot 2's old mask 0x40, which reads back as 303.
  SetKeyConfig(301, 2, false);
  EXPECT_EQ(GetKeyConfig(2, false), 301);
  EXPECT_EQ(GetKeyConfig(0, false), 303);
  EXPECT_EQ(LiveKeyConfig().padMasks[0], 0x40);
  EXPECT_EQ(GetKeyConfig(1, true), 145);
  EXPECT_EQ(GetKeyConfig(3, true), 0);
  EXPECT_EQ(GetKeyConfig(-1, false), 0);
  // 0x30 has two bits set and so matches no single code; the code reads as 0 and the name as
  // empty.
  LiveKeyConfig().padMasks[1] = 0x30;  // not a single button
  EXPECT_EQ(GetKeyConfig(1, false), 0);
  EXPECT_EQ(GetKeyConfigName(1, false), "");
  EXPECT_EQ(GetKeyConfigName(2, false), "ボタン1");
  EXPECT_EQ(GetKeyConfigName(0, true), "Z");
  EXPECT_EQ(GetKeyConfigName(5, true), "");
}

TEST_F(KeyConfigTest, OutOfRangeCodesAreReportedOnlyInTestPlay) {
  // Just above each range while the test play flag is off; the codes just below follow once it is
  // on, so two reports are expected, not four.
  SetKeyConfig(356, 0, true);
  SetKeyConfig(321, 0, false);
  EXPECT_TRUE(g_reports.empty());
  StartUpState().TestPlayFlag = 1;
  SetKeyConfig(99, 0, true);
  SetKeyConfig(300, 0, false);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました");
  EXPECT_EQ(g_reports[1], "ERROR:キー設定(パッド)で範囲外(301～320外)の値を与えました");
  EXPECT_EQ(GetKeyConfig(0, true), 144);
}

TEST_F(KeyConfigTest, KeyNames) {
  const std::pair<int, const char*> cases[] = {
      {44, "Z"},   {46, "C"},          {2, "1"},          {10, "9"},   {11, "0"},     {1, "ESC"},  {59, "F1"},
      {68, "F10"}, {87, "F11"},        {29, "左Ctrl"},    {200, "↑"},  {43, "\\"},    {211, "DEL"}, {210, "???"},
      {0, "???"},  {13, "???"},        {212, "???"},      {255, "???"}, {-5, "???"},   {146, ":"},
  };
  for (const auto& [number, name] : cases) EXPECT_EQ(KeyNameTable(number), name) << number;
}

TEST_F(KeyConfigTest, KeyScanSkipsEditingAndShiftKeys) {
  // The fake keys are not released between rounds, so they pile up; the scan must still return 0
  // with all nine held.
  for (int skipped : {14, 28, 42, 54, 57, 58, 112, 147, 200}) {
    SetUp();
    devices.keys[skipped] = 1;
    Poll();
    std::int32_t last = 0;
    EXPECT_EQ(ScanPressedKey(false, false, last, -1), 0) << skipped;
  }
  // A specific code asks for that key, whatever the skip list says.
  devices.keys[28] = 1;
  Poll();
  std::int32_t last = 0;
  // 128 is key 28 plus 100, still held from the loop. Key 29 is not held, so asking for 129 gives
  // 0.
  EXPECT_EQ(ScanPressedKey(false, false, last, 128), 128);
  EXPECT_EQ(ScanPressedKey(false, false, last, 129), 0);
}

TEST_F(KeyConfigTest, KeyScanWithResetRemembersTheKeyHeldAtTheStart) {
  devices.keys[key::X] = 1;
  Poll();
  std::int32_t last = 0;
  // With reset the scan stores the key it finds, so the key that opened a prompt is not taken as
  // the answer.
  EXPECT_EQ(ScanPressedKey(true, false, last, -1), 145);
  EXPECT_EQ(last, key::X);
  Poll();
  EXPECT_EQ(ScanPressedKey(false, true, last, -1), 0);  // still the remembered key
  devices.keys[key::Z] = 1;
  Poll();
  EXPECT_EQ(ScanPressedKey(false, true, last, -1), 144);  // a new key; guard alone clears last
  EXPECT_EQ(last, 0);
  Poll();
  // Nothing is remembered any more, but guard also wants a key that went down in the last poll.
  // Without guard a held key is enough, and Z (44) is found before X (45).
  EXPECT_EQ(ScanPressedKey(false, true, last, -1), 0);  // both held since the last poll
  EXPECT_EQ(ScanPressedKey(false, false, last, -1), 144);
}

TEST_F(KeyConfigTest, PadScan) {
  struct Case {
    int bits;
    bool reset, guard;
    int lastBefore, code;
    int result, lastAfter;
  };
  // Code 302 is 0x20 and 315 is 0x40000. Guard rejects only the remembered button and leaves it
  // remembered; in the other rows without reset, last ends as 0 even if nothing is found.
  const Case cases[] = {
      {0x20, true, false, 0, -1, 302, 302},
      {0x20, false, true, 302, -1, 0, 302},
      {0x20 | 0x40, false, false, 302, -1, 302, 0},
      {0x40000, false, true, 0, -1, 315, 0},
      {0x80000, true, false, 0, -1, 0, 0},       // button 16 is never found
      {0x80000, false, false, 0, 316, 0, 0},
      {0x20, false, true, 302, 302, 0, 302},
      {0x20, true, false, 0, 302, 302, 302},
      {0x20, false, true, 5, 303, 0, 0},
      {0x10, false, false, 0, 300, 0, 0},
  };
  for (const Case& c : cases) {
    // The bits are written straight into the state without a poll, so the pad scan works from held
    // bits and needs no fresh press.
    GetInputState().padBits = c.bits;
    std::int32_t last = c.lastBefore;
    EXPECT_EQ(ScanPressedPadButton(c.reset, c.guard, last, c.code), c.result) << c.bits << " " << c.code;
    EXPECT_EQ(last, c.lastAfter) << c.bits << " " << c.code;
  }
}

}  // namespace
}  // namespace engine
