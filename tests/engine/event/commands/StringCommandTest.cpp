#include <functional>
#include <map>
#include <vector>

#include "engine/event/TextCodes.h"
#include "tests/engine/event/commands/DataCommandTestSupport.h"

namespace datacmdtest {
namespace {

struct TextCase {
  const char* name;
  std::string destination;  // string variable 0 before
  std::string source;       // string variable 1 before
  EventCommand command;
  std::string wantDestination;
  std::string wantSource;
};

class StringCommandTest : public DataCommandTest {};

TEST_F(StringCommandTest, TextOperations) {
  const std::string bs = kLiteralBackslashCode;
  const TextCase cases[] = {
      {"set literal", "old", "", StringOp(kStr, 0x000, 0, "abc"), "abc", ""},
      {"append literal", "ab", "", StringOp(kStr, 0x100, 0, "cd"), "abcd", ""},
      {"0xF00 appends", "ab", "", StringOp(kStr, 0xF00, 0, "cd"), "abcd", ""},
      {"unknown operation sets", "ab", "", StringOp(kStr, 0xC00, 0, "cd"), "cd", ""},
      {"set from a string variable", "", "xyz", StringOp(kStr, 0x001, kStr + 1), "xyz", "xyz"},
      {"source kind 4 is empty", "ab", "", StringOp(kStr, 0x004, 0, "cd"), "", ""},
      {"copy first line", "", "ab\r\ncd", StringOp(kStr, 0x201, kStr + 1), "ab", "ab\r\ncd"},
      {"cut first line", "", "ab\r\ncd", StringOp(kStr, 0x301, kStr + 1), "ab", "cd"},
      {"cut a line without line feed", "", "abc", StringOp(kStr, 0x301, kStr + 1), "abc", ""},
      {"cut first character of three bytes", "", "あいう", StringOp(kStr, 0x401, kStr + 1), "あ", "いう"},
      {"cut first character of nothing", "x", "", StringOp(kStr, 0x401, kStr + 1), "", ""},
      {"cut first internal code", "", std::string("\x01\x03zz") + "q", StringOp(kStr, 0x401, kStr + 1),
       std::string("\x01\x03zz"), "q"},
      {"cut last character", "", "abc", StringOp(kStr, 0x40101, kStr + 1), "c", "ab"},
      {"cut last multibyte character", "", "aあ", StringOp(kStr, 0x40101, kStr + 1), "あ", "a"},
      {"cut last over a stray byte", "", "ab\xFF", StringOp(kStr, 0x40101, kStr + 1), "\xFF", "ab"},
      {"cut last over stray bytes only", "", "\x80\x80", StringOp(kStr, 0x40101, kStr + 1), "\x80", "\x80"},
      {"erase every occurrence", "aaaa", "", StringOp(kStr, 0x800, 0, "aa"), "", ""},
      {"erase joins new occurrences", "abcbcd", "", StringOp(kStr, 0x800, 0, "bc"), "ad", ""},
      {"erase nothing", "abc", "", StringOp(kStr, 0x800, 0, ""), "abc", ""},
      // The search steps over internal codes for short patterns: "b" inside the code stays.
      {"erase steps over a code", std::string("ab\x01\x02") + "bbcb", "", StringOp(kStr, 0x800, 0, "b"),
       std::string("a\x01\x02") + "bc", ""},
      // After each removal the search starts again and steps over the code before the rest.
      {"erase around a code", std::string("bb\x01\x02") + "bbbbb", "", StringOp(kStr, 0x800, 0, "bb"),
       std::string("\x01\x02") + "b", ""},
      {"erase nested joins", "aaabbbcc", "", StringOp(kStr, 0x800, 0, "ab"), "cc", ""},
      {"erase a long pattern joined", "abcabcdefdef", "", StringOp(kStr, 0x800, 0, "abcdef"), "", ""},
      {"replace steps over a code", std::string("b\x01\x02") + "bb", "", StringOp(kStr, 0x900, 0, "b", "c"),
       std::string("c\x01\x02") + "bc", ""},
      {"replace never searches the replacement", "aaa", "", StringOp(kStr, 0x900, 0, "a", "aa"), "aaaaaa", ""},
      {"replace by nothing", "a-b-c", "", StringOp(kStr, 0x900, 0, "-", ""), "abc", ""},
      {"keep before", "hello world", "", StringOp(kStr, 0xA00, 0, " "), "hello", ""},
      {"keep after", "hello world", "", StringOp(kStr, 0xB00, 0, " "), "world", ""},
      {"keep before absent", "hello", "", StringOp(kStr, 0xA00, 0, "x"), "<<NotFound>>", ""},
      {"keep after an empty search", "hello", "", StringOp(kStr, 0xB00, 0, ""), "<<NotFound>>", ""},
      {"keep after a backslash", "C:\\dir", bs, StringOp(kStr, 0xB01, kStr + 1), "dir", bs},
      // Decoded, then expanded again by the result step: a backslash comes back as its code.
      {"escape codes decoded", "old", "a" + bs + "Z", StringOp(kStr, 0x40001, kStr + 1), "a" + bs + "Z", "a" + bs + "Z"},
  };
  for (const TextCase& c : cases) {
    SetS(0, c.destination);
    SetS(1, c.source);
    reports.clear();
    Run({c.command});
    EXPECT_EQ(S(0), c.wantDestination) << c.name;
    EXPECT_EQ(S(1), c.wantSource) << c.name;
    EXPECT_TRUE(reports.empty()) << c.name << ": " << (reports.empty() ? "" : reports[0].message);
  }
}

// A text may hold 16 MB (16777216 bytes). A command whose text would pass that stores
// nothing and reports it once; an expansion leaves out the value that would pass it.
TEST_F(StringCommandTest, TextsPastTheLimitAreReportedAndNotStored) {
  constexpr std::size_t kLimit = 16u << 20;
  const std::string nineMegabytes(9u << 20, 'n');
  struct Case {
    const char* name;
    std::string destination;  // string variable 0 before
    std::string source;       // string variable 1 before
    EventCommand command;
    std::string wantDestination;
  };
  const Case cases[] = {
      {"the variable appended to itself", nineMegabytes, "", StringOp(kStr, 0x101, kStr), nineMegabytes},
      {"a literal appended to a full variable", std::string(kLimit, 'f'), "", StringOp(kStr, 0x100, 0, "x"),
       std::string(kLimit, 'f')},
      {"a variable appended to a full one", std::string(kLimit, 'f'), "y", StringOp(kStr, 0x101, kStr + 1),
       std::string(kLimit, 'f')},
      {"an expansion of two long values", "old", nineMegabytes, StringOp(kStr, 0x000, 0, "\\s[1]\\s[1]"),
       nineMegabytes},
      {"a replacement that grows past it", "a-a", nineMegabytes, StringOp(kStr, 0x900, 0, "a", "\\s[1]"), "a-a"},
  };
  for (const Case& c : cases) {
    SetS(0, c.destination);
    SetS(1, c.source);
    reports.clear();
    Run({c.command});
    EXPECT_EQ(S(0).size(), c.wantDestination.size()) << c.name;
    EXPECT_TRUE(S(0) == c.wantDestination) << c.name;
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].message,
              "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)")
        << c.name;
  }
  // Up to the limit itself a text is stored.
  SetS(0, std::string(kLimit - 1, 'f'));
  reports.clear();
  Run({StringOp(kStr, 0x100, 0, "x")});
  EXPECT_EQ(S(0).size(), kLimit);
  EXPECT_TRUE(reports.empty());
}

TEST_F(StringCommandTest, SourceNamedByAVariableAndIndirectDestination) {
  SetS(1, "ab\ncd");
  SetV(5, kStr + 1);
  SetV(6, kStr + 2);
  Run({StringOp(kVar + 6, 0x312, kVar + 5)});
  EXPECT_EQ(S(2), "ab");
  EXPECT_EQ(S(1), "cd");
}

TEST_F(StringCommandTest, NumbersIntoIntegerDestinations) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  const Case cases[] = {{"  -42xyz", -42}, {"+17", 17}, {"abc", 0}, {"99999999999", 2147483647},
                        {"-99999999999", -2147483647 - 1}};
  for (const Case& c : cases) {
    Run({StringOp(kVar + 3, 0, 0, c.text)});
    EXPECT_EQ(V(3), c.want) << c.text;
  }
}

TEST_F(StringCommandTest, ValueReferencesExpand) {
  SetV(5, 42);
  Run({StringOp(kStr, 0, 0, "\\v[5]"), StringOp(kVar + 3, 0, 0, "\\v[5]"), StringOp(kStr + 1, 0x100, 0, "=\\v[5]")});
  EXPECT_EQ(S(0), "42");
  EXPECT_EQ(V(3), 42);
  EXPECT_EQ(S(1), "=42");
}

// Appends reach every kind of destination as a write of the joined text would: the variable
// itself as source, lists that grow, this common event's self strings, indirect destinations
// and the places (system strings) that only take whole texts.
TEST_F(StringCommandTest, AppendsToEveryKindOfDestination) {
  struct EngineStrings : EngineSystemAccess {
    std::map<std::int32_t, std::string> held;
    std::string EngineString(std::int32_t kind) override { return held[kind]; }
    void SetEngineString(std::int32_t kind, const std::string& value) override { held[kind] = value; }
  } engineStrings;
  SetEngineSystemAccess(&engineStrings);
  struct Restore {
    ~Restore() { SetEngineSystemAccess(nullptr); }
  } restore;
  SetV(6, kStr + 2);
  struct Case {
    const char* name;
    std::int32_t id;  // where the result is read (common event 0 runs the command)
    EventCommand command;
    std::string want;
  };
  const Case cases[] = {
      {"the variable to itself", kStr, StringOp(kStr, 0x101, kStr), "abab"},
      {"a variable beyond the list", kStr + 500, StringOp(kStr + 500, 0x100, 0, "cd"), "cd"},
      {"a variable by 0xF00", kStr + 4, StringOp(kStr + 4, 0xF00, 0, "cd"), "abcd"},
      {"this common event's self string", 15000006, StringOp(1600006, 0x100, 0, "cd"), "abcd"},
      {"a common event's self string", 15000105, StringOp(15000105, 0x100, 0, "cd"), "abcd"},
      {"an indirect destination", kStr + 2, StringOp(kVar + 6, 0x110, 0, "cd"), "abcd"},
      {"a system string", 9900020, StringOp(9900020, 0x100, 0, "cd"), "abcd"},
  };
  for (const Case& c : cases) {
    if (c.id != kStr + 500) SetStringVariable(c.id, nullptr, "ab");
    reports.clear();
    Run({c.command});
    EXPECT_EQ(GetStringVariable(c.id), c.want) << c.name;
    EXPECT_EQ(GetVariableStore().mapIdOverride, -1) << c.name;
    EXPECT_TRUE(reports.empty()) << c.name << ": " << (reports.empty() ? "" : reports[0].message);
  }
  // Repeated appends keep every piece in order.
  SetS(3, "");
  std::string want;
  std::vector<EventCommand> commands;
  for (int i = 0; i < 50; ++i) {
    commands.push_back(StringOp(kStr + 3, 0x100, 0, std::to_string(i) + ","));
    want += std::to_string(i) + ",";
  }
  Run(commands, 50);
  EXPECT_EQ(S(3), want);
}

TEST_F(StringCommandTest, FirstCharacterThatBeginsNoCharacterIsReportedAndCut) {
  SetS(1, "\xFF" "ab");
  Run({StringOp(kStr, 0x401, kStr + 1)});
  EXPECT_EQ(S(0), "\xFF");
  EXPECT_EQ(S(1), "ab");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            "【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)");
}

class TextInputTest : public DataCommandTest {
 protected:
  EventCommandList list;
  // One turn of a context on the command (then the end of the list).
  void Turn(EventContext& context, const EventCommand& command) {
    list = {command, script::End()};
    StartEventContext(context, &list, -1, -1);
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }
};

TEST_F(TextInputTest, OpensTheFieldWithLimitCancelAndStartText) {
  services.nextHandle = 7;
  GetBasicData().stringSettings[3] = "IPA Gothic";
  GetBasicData().byteSettings[14] = 0;
  SetS(0, "pre" + kLiteralBackslashCode + "x");
  EventContext context;
  Turn(context, StringOp(kStr, 0x3 | 0x100 | 0x1000 | 0x2000, 10));
  EXPECT_EQ(context.textInputHandle, 7);
  EXPECT_EQ(context.textInputLimit, 10);
  EXPECT_EQ(context.textInputNoCancel, 0);
  EXPECT_TRUE(services.openedCancel);
  EXPECT_EQ(services.startText, "pre\\x");
  EXPECT_EQ(context.textInputTarget, kStr);
  EXPECT_EQ(context.textInputText, "pre" + kLiteralBackslashCode + "x");
  EXPECT_EQ(S(0), "");
  EXPECT_EQ(GetEventTextInput().inputOpen, 1);
  EXPECT_EQ(GetEventTextInput().inputState, 1);
  EXPECT_EQ(services.fontFace, "IPA Gothic");
  EXPECT_EQ(services.fontType, 2);

  // A second input waits while the first is open, changing nothing.
  SetS(1, "keep");
  EventContext other;
  Turn(other, StringOp(kStr + 1, 0x3, 10));
  EXPECT_EQ(other.line, 0);
  EXPECT_EQ(other.textInputHandle, 0);
  EXPECT_EQ(S(1), "keep");

  // Once the run loop has ended the first input, the next one opens.
  GetEventTextInput().inputOpen = 0;
  Turn(other, StringOp(kStr + 1, 0x3, 10));
  EXPECT_EQ(other.textInputHandle, 7);
}

TEST_F(TextInputTest, LimitIsBoundedAndWidenedForOlderData) {
  struct Case {
    std::int32_t limit;
    std::int32_t editVersion;
    std::int32_t want;
  };
  const Case cases[] = {{2, 350, 4}, {9999, 350, 5000}, {10, 220, 15}, {10, 350, 10}, {-5, 350, 4}};
  services.nextHandle = 3;
  for (const Case& c : cases) {
    GetBasicData().shortSettings[15] = static_cast<std::int16_t>(c.editVersion);
    GetEventTextInput().inputOpen = 0;
    EventContext context;
    Turn(context, StringOp(kStr, 0x3, c.limit));
    EXPECT_EQ(services.openedLimit, c.want) << c.limit << " at " << c.editVersion;
  }
}

TEST_F(TextInputTest, FieldThatCannotOpenLeavesNoInputOpen) {
  services.nextHandle = 0;
  EventContext context;
  Turn(context, StringOp(kStr, 0x3, 10));
  EXPECT_EQ(context.textInputHandle, 0);
  EXPECT_EQ(GetEventTextInput().inputOpen, 0);
  EXPECT_TRUE(context.Idle());
}

// An open input ends as cancelled whichever way its context stops: its target gets the prefix,
// the field is released, system value 39 reads -1 and the next input opens. A copy of the
// context (a save's snapshot of the map) going away ends nothing; a context that moves takes
// its input along.
TEST_F(TextInputTest, AnInputEndsAsCancelledHoweverItsContextStops) {
  using Contexts = std::vector<EventContext>;
  struct Case {
    const char* name;
    // Stops the context that holds the input (the first of the list).
    std::function<void(Contexts&)> stop;
  };
  const Case cases[] = {
      {"destroyed", [](Contexts& c) { DestroyEventContext(c[0]); }},
      {"reset", [](Contexts& c) { ResetEventContext(c[0], 1); }},
      {"started on another list", [](Contexts& c) { StartEventContext(c[0], nullptr, -1, -1); }},
      {"dropped with its list", [](Contexts& c) { c.clear(); }},
      {"its list replaced", [](Contexts& c) { c = Contexts(1); }},
      {"moved, then dropped",
       [](Contexts& c) {
         EventContext moved = std::move(c[0]);
         c.clear();
         EXPECT_EQ(GetEventTextInput().inputOpen, 1) << "the moved context still holds it";
       }},
      {"copied: a copy ends nothing, while the input is open or after it has ended",
       [](Contexts& c) {
         Contexts kept = c;
         { const Contexts copy = c; }
         EXPECT_EQ(GetEventTextInput().inputOpen, 1);
         c.clear();
         kept.clear();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> freed;
    GetEventTextInput().freeHandle = [&](int handle) { freed.push_back(handle); };
    services.nextHandle = 7;
    SetS(0, "pre");
    Contexts contexts(1);
    Turn(contexts[0], StringOp(kStr, 0x3 | 0x100, 10));
    ASSERT_EQ(contexts[0].textInputHandle, 7);
    ASSERT_EQ(S(0), "");
    c.stop(contexts);
    EXPECT_EQ(GetEventTextInput().inputOpen, 0);
    EXPECT_EQ(GetEventTextInput().inputState, -1);
    EXPECT_EQ(S(0), "pre");
    EXPECT_EQ(freed, std::vector<int>{7});
    // The next input opens.
    services.nextHandle = 8;
    EventContext next;
    Turn(next, StringOp(kStr + 1, 0x3, 10));
    EXPECT_EQ(next.textInputHandle, 8);
    DestroyEventContext(next);
    GetEventTextInput() = EventTextInputAccess();
  }
}

// Every 1024 bytes a command fetches, stores, reads or writes count one command's worth of
// the frame's work. With 51200 commands left in the frame, a loop of such commands over
// 256 KiB reaches the limit (and its report) after 51200 / (the units of one pass) passes;
// counted as one command each, it would run some 17000 passes.
TEST_F(StringCommandTest, CommandsCountTheBytesTheyMoveAgainstTheFrame) {
  constexpr std::size_t kText = std::size_t{256} << 10;
  WriteBytes("m.txt", std::string(kText, 'm'));
  struct Case {
    const char* name;
    EventCommand command;
    // Counted by hand: 256 KiB fetched or stored is 256 units, a file operation adds 50, the
    // Base64 text of 256 KiB has 4 x ceil(262144 / 3) = 349528 bytes (341 units), and the
    // pass adds its loop end, its addition and the turn's own count.
    double units;
  };
  const Case cases[] = {
      {"a copy", StringOp(kStr + 2, 0x001, kStr + 1), 256 + 256 + 3},
      {"a text read", StringOp(kStr + 2, 0x500, 0, "m.txt"), 50 + 256 + 256 + 3},
      {"a Base64 read", StringOp(kStr + 2, 0xE00, 0, "m.txt"), 50 + 256 + 341 + 3},
      {"a text write", StringOp(kStr + 1, 0x600, 0, "out.txt"), 256 + 50 + 256 + 3},
  };
  constexpr std::int32_t kRoom = 51200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetS(1, std::string(kText, 's'));
    SetV(0, 0);
    reports.clear();
    EventCommand inLoop = c.command;
    inLoop.indent = 1;
    ASSERT_EQ(script::LoadCommonEvents({script::MakeCommonEvent(
                  {script::Loop(), inLoop,
                   script::Operation(2000000, 1, 0, script::kAdd, script::kPlus, script::kXLiteral, 0, 1),
                   script::LoopEnd()})}),
              1);
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    engine::World().commandsThisFrame = kCommandLimit - kRoom;
    RunEventContext(context);
    ASSERT_EQ(Messages(), std::vector<std::string>{"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"});
    const double expected = kRoom / c.units;
    EXPECT_GE(V(0), expected * 0.95);
    EXPECT_LE(V(0), expected * 1.05 + 1);
  }
  // The writes behind the frame land before the folder goes.
  EXPECT_EQ(ReadBytes("out.txt").size(), kText);
}

}  // namespace
}  // namespace datacmdtest
