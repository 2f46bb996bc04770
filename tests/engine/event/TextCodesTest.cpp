/*
 * Checks the conversions between message notations such as \c[2] and the control codes stored
 * inside a text, and the change from an older code layout that has no length byte. In the newer
 * layout a code is 0x01, a length counting itself and the bytes after it, the code byte and its
 * arguments. Tables pair inputs with expected outputs, and one encoded value is decoded again. The
 * tokenizer works on the notations themselves and gives kind numbers with positions.
 */
#include "engine/event/TextCodes.h"

#include <gtest/gtest.h>

namespace {

// Appending byte by byte keeps zero bytes, where a C string would end.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}

// Most number arguments are base-64 digits, highest first, each stored plus 14: 0x0E 0x0E 0x10
// means 0, 0, 2. Code 7 holds one raw byte with an offset, so 20 reads as 20 - 120 = -100.
TEST(TextCodesTest, DecodesEveryClass) {
  struct Row {
    std::string coded;
    std::string plain;
  };
  const Row rows[] = {
      {Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1}), "\\c[2]"},
      {Bytes({1, 3, 7, 0x14}), "\\-[-100]"},
      {Bytes({1, 4, 0x12, 0x0E, 0x0E}), "\\space[-1000]"},
      {Bytes({1, 5, 0x21, 0x0E, 0x0E, 0x0E}), "\\cE[-1]"},
      {Bytes({1, 4, 0x11, 0x10, 1}), "\\font[2]"},
      {Bytes({1, 5, 0x18, 0x0E, 0x0E, 1}), "\\mx[-5000]"},
      {"a" + Bytes({1, 2, 1}) + "b" + Bytes({1, 2, 0x14}), "a\\b<C>"},
      {Bytes({1, 2, 0}) + "x", Bytes({0}) + "x"},  // code byte 0 loses only 0x01 0x02
      {Bytes({1, 2, 0x08}) + "x", "x"},             // unknown codes vanish
      {Bytes({1, 6, 2, 0x0E}), Bytes({1, 6, 2, 0x0E})},  // cut off by the end: kept
      {"plain", "plain"},
  };
  for (const Row& row : rows) EXPECT_EQ(ConvertTextControls(row.coded), row.plain) << row.plain;
}

// 9999 is 2 * 4096 + 28 * 64 + 15, so its digits become 0x10, 0x2A and 0x1D.
TEST(TextCodesTest, EncodesInBase64DigitsFromFourteen) {
  EXPECT_EQ(EncodeTextCode(0x02, 9999), Bytes({1, 6, 2, 0x10, 0x2A, 0x1D, 1}));
  EXPECT_EQ(EncodeTextCode(0x07, 20), Bytes({1, 3, 7, 20}));
  EXPECT_EQ(EncodeTextCode(0x12, 0), Bytes({1, 4, 0x12, 0x0E, 0x0E}));
  // Values beyond two digits keep their lead digit whole, so they decode back.
  EXPECT_EQ(ConvertTextControls(EncodeTextCode(0x18, 10000)), "\\mx[5000]");
}

// Converted codes gain the length byte, and 0x1F turns into code 1, the literal backslash; 0x08
// and 0x21 stay as they are.
TEST(TextCodesTest, OldCodesBecomeTheClassForm) {
  struct Row {
    std::string old;
    std::string converted;
  };
  const Row rows[] = {
      {"no codes", "no codes"},
      {"a" + Bytes({1, 5}) + "b", "a" + Bytes({1, 2, 5}) + "b"},
      {Bytes({1, 0x1F, 1, 5}), Bytes({1, 2, 1, 1, 2, 5})},
      {Bytes({1, 2, 0x0E, 0x0E, 0x10, 1}) + "z", Bytes({1, 6, 2, 0x0E, 0x0E, 0x10, 1}) + "z"},
      {Bytes({1, 0x08, 1, 0x21}), Bytes({1, 0x08, 1, 0x21})},
      {Bytes({1, 7, 0x14}), Bytes({1, 3, 7, 0x14})},
  };
  for (const Row& row : rows) EXPECT_EQ(ConvertOldEscapeCodes(row.old), row.converted);
}

// Unescaping touches the backslash code and leaves code 5 in place.
TEST(TextCodesTest, UnescapeAndOneLine) {
  EXPECT_EQ(UnescapeBackslashes("a" + Bytes({1, 2, 1}) + "b" + Bytes({1, 2, 5})), "a\\b" + Bytes({1, 2, 5}));
  EXPECT_EQ(ConvertTextControlsOneLine("a\nb\n" + Bytes({1, 2, 6})), "a\\nb\\n\\N");
}

// Positions are byte offsets, so a three-byte character puts the \E after it at 3.
TEST(TextCodesTest, Tokenizer) {
  struct Row {
    std::string text;
    bool valuesOnly;
    std::vector<std::int32_t> kinds;
    std::vector<std::int32_t> positions;
  };
  const Row rows[] = {
      {"\\v[1]\\v2[3]", false, {10, 12}, {0, 5}},
      {"\\\\v[1]", false, {1}, {0}},
      {"\\\\v[1]", true, {}, {}},
      {"\\z\\vx", false, {2}, {0}},
      {"\\c[1]<C>\r\\v[1]", true, {10}, {9}},
      {"\\c[1]<C>\r\\v[1]", false, {101, 124, 100, 10}, {0, 5, 8, 9}},
      {"<X><C", false, {}, {}},
      {"\\self[1]\\sysS[2]\\space[3]\\sh-", false, {30, 41, 122, 149}, {0, 8, 16, 25}},
      {"\\udb[1]\\cdb[2]\\sdb[3]\\cself[4]", false, {50, 51, 52, 31}, {0, 7, 14, 21}},
      {"\\pic[", false, {}, {}},
      {"\\pic[1", false, {150}, {0}},
      {"\\", false, {2}, {0}},
      // An internal code is passed over even when its argument byte is a backslash.
      {Bytes({1, 3, 7, '\\'}) + "v[1]", false, {}, {}},
      {"\xE3\x81\x82\\E", false, {105}, {3}},
  };
  for (const Row& row : rows) {
    std::vector<std::int32_t> kinds;
    std::vector<std::int32_t> positions;
    TokenizeMessageText(row.text, row.valuesOnly, kinds, positions);
    EXPECT_EQ(kinds, row.kinds) << row.text;
    EXPECT_EQ(positions, row.positions) << row.text;
  }
}

}  // namespace
