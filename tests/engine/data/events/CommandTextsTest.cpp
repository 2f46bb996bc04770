#include "engine/data/events/CommandTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/events/EventCommand.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/NoticeRecorder.h"

namespace {

using Texts = std::vector<std::string>;

TEST(CommandTextsTest, ListsFromOneArenaKeepTheirTextsAndOutliveIt) {
  // Texts longer than a string's inline room, in lists that overflow a small first block.
  const std::string longText(40, 'x');
  std::vector<CommandTexts> lists(4);
  {
    CommandTextArena arena(64);
    const std::string_view a[] = {"こんにちは、旅の人。", ""};
    const std::string_view b[] = {longText};
    const std::string_view c[] = {"L", "\\v[1]", longText};
    arena.Give(lists[0], a, 2);
    arena.Give(lists[1], b, 1);
    arena.Give(lists[2], c, 3);
    arena.Give(lists[3], c, 0);
  }
  // The arena is gone; the blocks stay while lists point into them (the sanitizer checks it).
  EXPECT_EQ(lists[0], (Texts{"こんにちは、旅の人。", ""}));
  EXPECT_EQ(lists[1], (Texts{longText}));
  EXPECT_EQ(lists[2], (Texts{"L", "\\v[1]", longText}));
  EXPECT_TRUE(lists[3].empty());
  lists.erase(lists.begin());
  EXPECT_EQ(lists[0], (Texts{longText}));
  EXPECT_EQ(lists[1][2], longText);
  lists.clear();
}

TEST(CommandTextsTest, CopiesMovesAndAssignmentsBehaveAsAVectorOfStrings) {
  CommandTexts texts = {"MessageBox:abc", "x"};
  const char* before = texts[0].data();
  CommandTexts moved = std::move(texts);
  EXPECT_EQ(moved[0].data(), before);  // moving keeps the bytes where they are
  EXPECT_TRUE(texts.empty());

  CommandTexts copy = moved;
  EXPECT_NE(copy[0].data(), moved[0].data());
  EXPECT_EQ(copy, moved);
  copy = Texts{"y"};
  EXPECT_EQ(copy, (Texts{"y"}));
  EXPECT_EQ(moved, (Texts{"MessageBox:abc", "x"}));  // the copy's change leaves the original alone
  EXPECT_FALSE(copy == moved);
  const CommandTexts& same = copy;
  copy = same;  // a list assigned its own texts keeps them
  EXPECT_EQ(copy, (Texts{"y"}));

  // Each text reads as a view and turns into a string.
  EXPECT_EQ(moved[0].rfind("MessageBox:", 0), 0u);
  EXPECT_EQ(moved[0].find("abc"), 11u);
  const std::string asString = moved[0];
  EXPECT_EQ(asString, "MessageBox:abc");
  std::string joined;
  for (const std::string& text : moved) joined += text + ";";
  EXPECT_EQ(joined, "MessageBox:abc;x;");
  EXPECT_EQ(moved.ToVector(), (Texts{"MessageBox:abc", "x"}));
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved, Texts{});
}

TEST(CommandTextsTest, ReadListsKeepTheirTextsConvertedOrAsStored) {
  NoticeRecorder recorder;
  // Conversion makes every text longer than stored: the blocks sized by the stored bytes
  // must still hold them.
  GetDataServices().codePageToUtf8 = [](const std::string& text, const std::string&) {
    return "<<<<" + text + ">>>>";
  };
  EventCommandList written;
  for (int i = 0; i < 300; ++i) {
    written.push_back(MakeCommand(101, 0, {}, {"文" + std::to_string(i), "", std::string(i % 50, 'a')}));
  }
  written.push_back(MakeCommand(0));
  DataBytes out;
  WriteCommandList(out, written);
  for (const bool utf8 : {true, false}) {
    EventCommandList read;
    {
      DataFileCursor cursor;
      cursor.Load(out.bytes());
      cursor.textIsUtf8 = utf8 ? 1 : 0;
      CommandListStorage storage;
      ASSERT_TRUE(ReadCommandList(cursor, cursor.ReadInt32(), read, &storage));
      EXPECT_EQ(static_cast<std::size_t>(cursor.position), out.size());
    }
    // The cursor and the storage are gone: the texts live on in their blocks.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i + 1 < written.size(); ++i) {
      Texts expected = written[i].stringArgs.ToVector();
      if (!utf8) {
        for (std::string& text : expected) {
          if (!text.empty()) text = "<<<<" + text + ">>>>";
        }
      }
      ASSERT_EQ(read[i].stringArgs, expected) << i << (utf8 ? " utf8" : " code page");
    }
    // Re-reading over a list lets the old texts go (the sanitizer checks none leaks).
    EventCommandList again = read;
    EXPECT_EQ(again[7].stringArgs, read[7].stringArgs);
  }
}

}  // namespace
