#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ZeDodSource/DoDovOVovUrer2AVediza4/CsmFramework.h"
#include "ZeDodSource/ZdChar/ZdChar.h"

namespace ZeDod {
namespace {

// The hash rule computed by hand over the bytes, last to first, with a 64-bit check of the
// wrap so the expectations do not come from the code under test.
TEST(CsmString, HashesFollowTheRule) {
  struct Case {
    const char* text;
    int hash;
  } const cases[] = {{"", 0},          {"a", 97},          {"ab", 3135},
                     {"ERROR", 78163624}, {"D_JsonNullValue", 843665479}, {"true", 3124978}};
  for (const Case& c : cases) {
    D_csmString s(c.text);
    EXPECT_EQ(s.GetHash(), c.hash) << c.text;
  }
  // One byte 0xFF taken signed is -1, which is kept free: it is stored as -2.
  const char minusOne[] = {static_cast<char>(0xFF), 0};
  EXPECT_EQ(D_csmString::ComputeHash(minusOne, 1), -2);
  EXPECT_EQ(D_csmString(minusOne).GetHash(), -2);
}

// Every length from empty to past two 32-byte steps, over bytes of both signs: each hash is the
// rule walked a byte at a time from the terminator back, in 64 bits and then wrapped.
TEST(CsmString, HashOfEveryLengthMatchesTheByteWalk) {
  std::string text;
  for (int n = 0; n <= 100; ++n) {
    if (n > 0) text.push_back(static_cast<char>((n * 73 + 11) % 255 + 1));  // 1..255, never 0
    std::uint64_t walk = 0;
    for (int i = n - 1; i >= 0; --i) walk = static_cast<std::uint64_t>(static_cast<signed char>(text[i])) + 31 * walk;
    auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(walk));
    if (expected == -1) expected = -2;
    EXPECT_EQ(D_csmString::ComputeHash(text.c_str(), n), expected) << n;
    const D_csmString s(text.c_str());
    EXPECT_EQ(s.GetHash(), expected) << n;
    EXPECT_EQ(s.GetLength(), n);
    EXPECT_EQ(s.GetRawString(), text);
  }
}

TEST(CsmString, SixtyTwoBytesStayInlineSixtyThreeGoToTheHeap) {
  const std::string inlineText(62, 'x');
  const std::string heapText(63, 'y');
  D_csmString a(inlineText.c_str());
  D_csmString b(heapText.c_str());
  EXPECT_FALSE(a.IsOnHeap());
  EXPECT_TRUE(b.IsOnHeap());
  EXPECT_EQ(a.GetRawString(), inlineText);
  EXPECT_EQ(b.GetRawString(), heapText);
  // Assigning a short text drops the heap copy.
  b.Assign("short");
  EXPECT_FALSE(b.IsOnHeap());
  EXPECT_STREQ(b.GetRawString(), "short");
  EXPECT_EQ(b.GetHash(), D_csmString("short").GetHash());
  D_csmString copy(a);
  EXPECT_TRUE(copy == a);
}

// Copies, self-assignment and assigning a string its own text (whole, a tail of it, or its own
// narrow form) on both sides of the inline limit, and back to empty.
TEST(CsmString, CopiesAndOwnTextAcrossTheInlineLimit) {
  UseUtf8CharCode();
  for (const int n : {0, 1, 62, 63, 150}) {
    std::string text;
    for (int i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    const int hash = D_csmString(text.c_str()).GetHash();
    D_csmString s(text.c_str());
    ASSERT_STREQ(s.GetNarrowString(), text.c_str());
    const D_csmString copy(s);
    EXPECT_EQ(copy.GetRawString(), text) << n;
    EXPECT_EQ(copy.GetHash(), hash) << n;
    EXPECT_EQ(copy.IsOnHeap(), n > 62) << n;
    EXPECT_TRUE(copy == s) << n;
    D_csmString assigned("something else entirely");
    assigned = copy;
    EXPECT_TRUE(assigned == text.c_str()) << n;
    EXPECT_EQ(assigned.GetHash(), hash) << n;
    D_csmString& self = s;
    s = self;
    EXPECT_EQ(s.GetRawString(), text) << n;
    EXPECT_EQ(s.GetHash(), hash) << n;
    EXPECT_EQ(s.Assign(s.GetRawString()), 0);
    EXPECT_EQ(s.GetRawString(), text) << n;
    EXPECT_EQ(s.GetHash(), hash) << n;
    EXPECT_EQ(s.Assign(s.GetNarrowString()), 0);
    EXPECT_EQ(s.GetRawString(), text) << n;
    if (n > 0) {
      ASSERT_EQ(s.Assign(s.GetRawString() + 1), 0);
      EXPECT_EQ(s.GetRawString(), text.substr(1)) << n;
      EXPECT_EQ(s.GetHash(), D_csmString(text.substr(1).c_str()).GetHash()) << n;
      EXPECT_EQ(s.IsOnHeap(), n - 1 > 62) << n;
    }
    EXPECT_EQ(s.Assign(""), 0);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetHash(), 0);
    EXPECT_FALSE(s.IsOnHeap());
    EXPECT_STREQ(s.GetRawString(), "");
  }
}

TEST(CsmString, EqualityUsesLengthThenHashBeforeBytes) {
  D_csmString a("parameter");
  D_csmString b("parameter");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == "parameter");
  EXPECT_FALSE(a == "paramete");
  // Same length, different hash: no byte is looked at.
  D_csmString c("parametez");
  ASSERT_NE(a.GetHash(), c.GetHash());
  const long before = D_csmString::ByteCompareCount();
  EXPECT_FALSE(a == c);
  EXPECT_EQ(D_csmString::ByteCompareCount(), before);
}

TEST(CsmString, NarrowFormOfALongTextIsConvertedOnceOnTheHeap) {
  UseUtf8CharCode();
  const std::string text(100, 'k');
  D_csmString s(text.c_str());
  const char* first = s.GetNarrowString();
  EXPECT_TRUE(s.NarrowOnHeap());
  EXPECT_EQ(std::string(first), text);
  EXPECT_EQ(s.GetNarrowString(), first);  // reused, not converted again
  D_csmString shortText("abc");
  EXPECT_STREQ(shortText.GetNarrowString(), "abc");
  EXPECT_FALSE(shortText.NarrowOnHeap());
  D_csmString wide("日本");
  EXPECT_EQ(std::u16string(wide.GetWideString()), u"日本");
}

class CsmJsonTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CsmStartFramework(), 0); }
  void TearDown() override { CsmEndFramework(); }
};

// One row per class: the kind tests 15-21 and the shared-constant test 27.
TEST_F(CsmJsonTest, KindTestsPerClass) {
  D_JsonValue base;
  D_JsonNullValue null;
  D_JsonBoolean yes(true);
  D_JsonString text("hello");
  D_JsonError error("bad", false);
  struct Row {
    const char* name;
    D_JsonValue* value;
    bool isError, isNull, isBoolean, isString, isStatic;
    const char* text;
  } const rows[] = {
      {"base", &base, false, false, false, false, false, ""},
      {"null", &null, false, true, false, false, true, "D_JsonNullValue"},
      {"boolean", &yes, false, false, true, false, true, "true"},
      {"string", &text, false, false, false, true, false, "hello"},
      {"error", &error, true, false, false, true, false, "bad"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.value->IsError(), r.isError);
    EXPECT_EQ(r.value->IsNull(), r.isNull);
    EXPECT_EQ(r.value->IsBoolean(), r.isBoolean);
    EXPECT_FALSE(r.value->IsNumber());
    EXPECT_EQ(r.value->IsString(), r.isString);
    EXPECT_FALSE(r.value->IsArray());
    EXPECT_FALSE(r.value->IsMap());
    EXPECT_EQ(r.value->IsStatic(), r.isStatic);
    EXPECT_STREQ(r.value->GetRawString(), r.text);
    // The defaults of 5-10 hand back their argument.
    EXPECT_EQ(r.value->GetValueOr(&base), &base);
    EXPECT_EQ(r.value->ToFloat(2.5f), 2.5f);
    EXPECT_EQ(r.value->ToInt(), 0);
    EXPECT_EQ(r.value->ToInt(7), 7);
    EXPECT_EQ(r.value->ToDouble(1.25), 1.25);
    EXPECT_EQ(r.value->GetKeys(), D_JsonValue::EmptyKeys());
    // Number equality is never true; text equality only for strings and errors.
    EXPECT_FALSE(r.value->Equals(0));
    EXPECT_FALSE(r.value->Equals(0.0f));
    EXPECT_EQ(r.value->Equals(r.text), r.isString);
    EXPECT_EQ(r.value->Equals(D_csmString(r.text)), r.isString);
    EXPECT_FALSE(r.value->Equals("other"));
    // A lookup on a non-container is the shared error with the mismatch message.
    for (D_JsonValue* lookup : {r.value->GetAt(0), r.value->GetByKey(D_csmString("k")), r.value->GetMap()}) {
      EXPECT_EQ(lookup, D_JsonValue::ErrorValue());
      EXPECT_STREQ(lookup->GetRawString(), "D_JsonError:type mismatch");
    }
  }
  EXPECT_TRUE(yes.ToBoolean(false));
  EXPECT_TRUE(base.ToBoolean(true));
  EXPECT_TRUE(yes.Equals(true));
  EXPECT_FALSE(yes.Equals(false));
  EXPECT_FALSE(text.Equals(true));
  // Operation 28: an error keeps the message and answers itself; others give the shared error.
  EXPECT_EQ(error.SetErrorMessage("kept"), &error);
  EXPECT_STREQ(error.GetRawString(), "kept");
  EXPECT_EQ(text.SetErrorMessage("lost"), D_JsonValue::ErrorValue());
  EXPECT_STREQ(text.GetRawString(), "hello");
}

TEST_F(CsmJsonTest, SharedValuesAreMadeAtTheStart) {
  ASSERT_NE(D_JsonValue::TrueValue(), nullptr);
  EXPECT_TRUE(D_JsonValue::TrueValue()->ToBoolean(false));
  EXPECT_FALSE(D_JsonValue::FalseValue()->ToBoolean(true));
  EXPECT_STREQ(D_JsonValue::ErrorValue()->GetRawString(), "ERROR");
  EXPECT_TRUE(D_JsonValue::ErrorValue()->IsStatic());
  EXPECT_STREQ(D_JsonValue::NullValue()->GetRawString(), "D_JsonNullValue");
  EXPECT_EQ(D_JsonValue::EmptyKeys()->GetSize(), 0);
}

TEST_F(CsmJsonTest, IdTableStartsZeroedAndFreesItsStrings) {
  CsmIdTable* table = CsmGetIdTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Count, 0);
  for (int i = 0; i < CsmIdTable::Capacity; ++i) ASSERT_EQ(table->Ids[i], nullptr) << i;
  const D_csmString* a = CsmGetId("ParamAngleX");
  const D_csmString* longId = CsmGetId(std::string(80, 'p').c_str());
  EXPECT_EQ(CsmGetId("ParamAngleX"), a);
  EXPECT_NE(a, longId);
  EXPECT_EQ(table->Count, 2);
  // The end (TearDown) frees both strings; LSan reports any left.
}

TEST(CsmFramework, EndTwiceAndWithoutStartFreesNothingTwice) {
  CsmEndFramework();
  ASSERT_EQ(CsmStartFramework(), 0);
  CsmRenderStateStore().PushBack(D_CubismRenderState_ZeDod::Stored{});
  CsmEndFramework();
  EXPECT_EQ(CsmRenderStateStore().GetSize(), 0);
  EXPECT_EQ(CsmRenderStateStore().GetCapacity(), 0);
  EXPECT_EQ(CsmGetIdTable(), nullptr);
  EXPECT_EQ(D_JsonValue::ErrorValue(), nullptr);
  CsmEndFramework();
}

TEST(CsmVector, StringElementsAreDestroyedAndTheArrayFreed) {
  D_csmVector<D_csmString> strings;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(strings.PushBack(D_csmString(std::string(70 + i, 'v').c_str())));
  EXPECT_EQ(strings.GetSize(), 20);
  EXPECT_EQ(strings[19].GetLength(), 89);
  EXPECT_TRUE(strings[19].IsOnHeap());
  strings.Clear();
  EXPECT_EQ(strings.GetSize(), 0);
  EXPECT_EQ(strings.GetCapacity(), 0);
}

}  // namespace
}  // namespace ZeDod
