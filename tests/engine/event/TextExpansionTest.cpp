/*
 * Checks how a text is expanded: value references are replaced by current values, and display
 * notations by control codes whose numbers are clamped. SetUp binds expansion to the test's thread
 * and fills the variables and strings the expected texts rest on; Expand then calls the function
 * with fixed event numbers. Errors gather in the shared reports list, so a test can check the text
 * and the number of errors together. One test sends the codes back through ConvertTextControls to
 * show that nothing is lost.
 */
#include "engine/event/TextExpansion.h"

#include <thread>

#include "engine/event/TextCodes.h"
#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

std::string Code(std::uint8_t code, std::int32_t stored) { return EncodeTextCode(code, stored); }
const std::string kBackslash = kLiteralBackslashCode;

class TextExpansionTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // Expansion hands a text back unchanged on a thread other than the bound one, so this must
    // come before the first Expand.
    BindTextExpansionToThisThread();
    GetSystemDatabase().types[15].records.resize(10);  // spare variables of set 1
    GetVariableStore().Reset(13);
    // 2100004 is variable 4 of set 1, the one \v1[4] reads.
    SetVariable(2100004, 41);
    SetV(0, 33);
    SetV(1, 9);
    SetV(3, 7);
    SetV(5, -12);
    SetV(7, 70);
    // The stored text holds a reference itself, which shows whether \s[1] expands what it inserts.
    SetStringVariable(3000001, nullptr, "\\v[1]");
    SetStringVariable(3000002, nullptr, "two");
    // 15001207 is 15000000 + 12 * 100 + 7: value 7 of common event 12, the number Expand passes
    // second. \cself[7] reads it as text, while \cself[3] reads a number.
    SetStringVariable(15001207, nullptr, "seven");
    SetVariable(15001203, 3);
    GetVariableStore().mapIdOverride = 3;
    // This gives 1000043, value 3 of event 4, which \self[3] finds because Expand passes 4 first.
    SetVariable(1000000 + 4 * 10 + 3, 55);
  }

  std::string Expand(const std::string& text, bool valuesOnly = false) {
    // The wrap flag, both wrap texts and the "@" line handling are off here; tests that need them
    // call ExpandTextValues directly.
    return ExpandTextValues(4, 12, 3, valuesOnly, false, nullptr, nullptr, false, text);
  }
};

// Inner references are resolved first: in \v[\v[3]] variable 3 gives 7, and variable 7 gives 70.
// Empty brackets read number 0, and a space before the number is skipped.
TEST_F(TextExpansionTest, ValueReferences) {
  struct Row {
    std::string text;
    std::string expanded;
  };
  const Row rows[] = {
      {"\\v[5]", "-12"},
      {"x\\v[ 5]y", "x-12y"},
      {"\\v[]", "33"},
      {"\\v[\\v[3]]", "70"},
      {"\\s[2]/\\s[1]", "two/\\v[1]"},  // inserted strings are not expanded again
      {"\\self[3]", "55"},
      {"\\v1[4]", "41"},
      {"\\cself[7]", "seven"},
      {"\\cself[3]", "3"},
      {"\\udb[0]", "Items"},
      {"\\udb[0:1]", "Shield"},
      {"\\udb[0:1:0]", "21"},
      {"\\pic[3]", "<<NotFound>>"},
      {"\\\\v[1]", kBackslash + "v[1]"},
      {"\\z", kBackslash + "z"},
      {"\\vx", "\\vx"},
      {"a\rb", "ab"},
  };
  for (const Row& row : rows) EXPECT_EQ(Expand(row.text), row.expanded) << row.text;
  EXPECT_TRUE(reports.empty());
  // Without its "]" a reference ends after its first letter; its number is still read.
  EXPECT_EQ(Expand("\\v1[4"), "411[4");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "エラー：\\v?の「]」が見つかりません");
}

TEST_F(TextExpansionTest, DatabaseTextsAreExpandedInASecondPass) {
  // A database string holding "\v[1]" is expanded again; the field after the two numbers.
  EXPECT_EQ(Expand("\\udb[0:1:2]"), "second 9");
  // One number, but a ":" later in the text: type and the number after that ":".
  EXPECT_EQ(Expand("\\udb[0] a:1]"), "Shield");
  EXPECT_TRUE(reports.empty());
  // Unlike \v1[4, a database reference with no closing bracket stays in the text as written; both
  // cases are reported.
  EXPECT_EQ(Expand("\\udb[0:1"), "\\udb[0:1");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "エラー：\\?dbの「]」が見つかりません");
}

// Numbers are clamped before their offset is added: \-[150] becomes 100 and is stored as 100 + 120
// = 220. Not every clamp is reported: \c[12000] is, but \c[-5] quietly becomes 0.
TEST_F(TextExpansionTest, DisplayNotationsAreCheckedAndEncoded) {
  struct Row {
    std::string text;
    std::string expanded;
    std::size_t reports;
  };
  const Row rows[] = {
      {"\\c[12000]", Code(0x02, 9999), 1},
      {"\\c[-5]", Code(0x02, 0), 0},
      {"\\sp[0]", Code(0x0C, 65535), 0},
      {"\\space[-2000]", Code(0x12, 0), 0},
      {"\\-[150]", Code(0x07, 220), 1},
      {"\\m[5000]", Code(0x04, 640), 0},
      {"\\font[5]", Code(0x11, 19), 1},
      {"\\f[1]", Code(0x03, 2), 0},
      {"\\cE[-1]", Code(0x21, 0), 0},
      {"\\wE[9]", Code(0x23, 5), 0},
      {"<C>\\E\\sh+", Code(0x14, 0) + Code(0x05, 0) + Code(0x28, 0), 0},
      {"\\img[face.png]", Code(0x17, 0) + "face.png]", 0},
      {"\\c[3", Code(0x02, 3) + "[3", 1},
  };
  for (const Row& row : rows) {
    // Clearing here makes the count below belong to this row alone.
    reports.clear();
    EXPECT_EQ(Expand(row.text), row.expanded) << row.text;
    EXPECT_EQ(reports.size(), row.reports) << row.text;
  }
  reports.clear();
  Expand("\\c[12000]");
  EXPECT_EQ(reports[0].detail, "指定色 > 12000");
  // The "\-" range is reported only in test play; the clamp applies always.
  testPlay = false;
  reports.clear();
  EXPECT_EQ(Expand("\\-[150]"), Code(0x07, 220));
  EXPECT_TRUE(reports.empty());
}

// The numbers must lie within each notation's range, since a clamped one would decode to the limit
// instead. For example, \-[-7] is stored as 113 and decodes to 113 - 120.
TEST_F(TextExpansionTest, NotationsRoundTripThroughTheCodes) {
  const char* notations[] = {"\\c[5]",    "\\f[20]",  "\\m[100]", "\\-[-7]",  "\\sp[3]",    "\\font[2]",
                             "\\space[-5]", "\\i[12]", "\\mx[-4000]", "\\cE[-1]", "\\wE[3]", "\\isize[50]",
                             "\\bx[5]",   "\\f+[-2]", "\\iS[8]",  "\\cS[7]",  "\\ay[1]",    "\\E",
                             "\\N",       "\\<",      "\\>",      "\\.",      "\\!",        "\\^",
                             "<L>",       "<R>",      "\\A+",     "\\A-",     "\\sh-",      "\\r[",
                             "\\imgS["};
  for (const char* notation : notations) {
    EXPECT_EQ(ConvertTextControls(Expand(notation)), notation);
  }
}

TEST_F(TextExpansionTest, ValuesOnlyKeepsDisplayNotations) {
  // The last \v[1] becomes 9, while the one before it follows an escaped backslash and is kept.
  EXPECT_EQ(Expand("\\c[1]<C>\r\\pic[1]\\\\v[1]\\v[1]", true), "\\c[1]<C>\r\\pic[1]\\\\v[1]9");
}

// The number after "@" goes to variable 9000000 and the whole line leaves the text, even when no
// line break follows. Ten digits are reported and store 0, although 1234567890 would fit in 32
// bits.
TEST_F(TextExpansionTest, AtLineSetsSystemValueZero) {
  auto at = [](const std::string& text) {
    return ExpandTextValues(-1, -1, 0, false, false, nullptr, nullptr, true, text);
  };
  EXPECT_EQ(at("@12\nHello"), "Hello");
  EXPECT_EQ(GetVariable(9000000), 12);
  EXPECT_EQ(at("@12"), "");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(at("@1234567890\nX"), "X");
  EXPECT_EQ(GetVariable(9000000), 0);
  EXPECT_EQ(reports.size(), 1u);
  // Wrap texts come after the "@" line.
  const std::string head = "[";
  const std::string tail = "]";
  EXPECT_EQ(ExpandTextValues(-1, -1, 0, false, true, &head, &tail, true, "@1\n\\v[1]"), "[9]");
}

// A lone "<" or an unknown tag such as <b> is ordinary text, and codes already encoded pass
// through untouched. A carriage return is dropped in full expansion but kept with valuesOnly.
TEST_F(TextExpansionTest, PlainTextsComeBackAsTheyAreAndNotationsStillExpand) {
  struct Row {
    std::string text;
    bool valuesOnly;
    std::string expanded;
  };
  const std::string code = Code(0x02, 5);
  const Row rows[] = {
      {"", false, ""},
      {"plain text, no notation", false, "plain text, no notation"},
      {"1 < 2 > 0 <b> <LC>", false, "1 < 2 > 0 <b> <LC>"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", false, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"line\nnext\ttab", false, "line\nnext\ttab"},
      {"a" + code + "b", false, "a" + code + "b"},
      {"a\rb<C>", true, "a\rb<C>"},
      {"x\\v[5]y", false, "x-12y"},
      {"x\\v[5]y", true, "x-12y"},
      {"a\rb", false, "ab"},
      {"<R>", false, Code(0x15, 0)},
      {"end\\", false, "end" + kBackslash},
      {"a" + code + "\\v[1]", false, "a" + code + "9"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Expand(row.text, row.valuesOnly), row.expanded) << row.text;
  }
  EXPECT_TRUE(reports.empty());
  // The wrap texts are expanded with the text, and around a plain text they are only joined.
  const std::string head = "\\v[5]<";
  const std::string tail = ">";
  EXPECT_EQ(ExpandTextValues(4, 12, 3, false, true, &head, &tail, false, "mid"), "-12<mid>");
  const std::string plainHead = "(";
  // A null wrap text adds nothing on its side.
  EXPECT_EQ(ExpandTextValues(4, 12, 3, false, true, &plainHead, nullptr, false, "mid"), "(mid");
}

TEST_F(TextExpansionTest, NeverRunsOnAnotherThread) {
  std::string result;
  std::thread worker([&] { result = Expand("\\v[1]\\c[1]"); });
  // The join puts the worker's write to result before the read below.
  worker.join();
  EXPECT_EQ(result, "\\v[1]\\c[1]");
  EXPECT_EQ(Expand("\\v[1]"), "9");
}

}  // namespace
