#include "engine/data/events/EventCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/DataFileCursor.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/NoticeRecorder.h"

namespace {

DataFileCursor CursorOver(const std::vector<std::uint8_t>& bytes, bool utf8 = true) {
  DataFileCursor cursor;
  cursor.Load(bytes);
  cursor.textIsUtf8 = utf8 ? 1 : 0;
  return cursor;
}

MoveRouteRecord SampleRoute() {
  MoveRouteRecord route;
  route.moveType = 1;
  route.animationSpeed = 2;
  route.moveSpeed = 4;
  route.moveFrequency = 5;
  route.characterFlags = 0xC3;
  route.routeFlags = 5;
  route.commands = {{1, {}, ""}, {14, {3, -2}, ""}, {40, {7}, "画像.png"}};
  return route;
}

TEST(EventCommandTest, RecordsReadBackWithArgumentsIndentStringsAndRoute) {
  NoticeRecorder recorder;
  EventCommandList list = {MakeCommand(101, 0, {}, {"こんにちは", ""}),
                           MakeCommand(111, 1, {1, 2000000, 5, -7}),
                           MakeCommand(201, 2, {-2, 0}),
                           MakeCommand(0)};
  list[2].editMoveRoutes() = {SampleRoute()};
  DataBytes out;
  WriteCommandList(out, list);

  DataFileCursor reader = CursorOver(out.bytes());
  EventCommandList read;
  ASSERT_TRUE(ReadCommandList(reader, reader.ReadInt32(), read));
  EXPECT_EQ(static_cast<std::size_t>(reader.position), out.size());
  ASSERT_EQ(read.size(), 4u);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    EXPECT_EQ(read[i].args, list[i].args) << i;
    EXPECT_EQ(read[i].indent, list[i].indent) << i;
    EXPECT_EQ(read[i].stringArgs, list[i].stringArgs) << i;
    EXPECT_EQ(read[i].moveRoutes(), list[i].moveRoutes()) << i;
  }
  // The last record ends the list whatever the file holds there.
  EXPECT_EQ(read.back().code(), -1);
}

TEST(EventCommandTest, CopiesCarryTheirOwnRouteAndCompiledParts) {
  EventCommand original = MakeCommand(201, 0, {-2, 0});
  // A line that never had them reads as empty, and emptying them changes nothing.
  const EventCommand& plain = original;
  EXPECT_TRUE(plain.moveRoutes().empty());
  EXPECT_TRUE(plain.wideStringArgs().empty());
  original.clearCompiledOperands();
  original.clearResolvedSlots();
  EXPECT_TRUE(plain.compiledOperands().empty());
  EXPECT_TRUE(plain.resolvedSlots().empty());

  std::int32_t cell = 0;
  original.editMoveRoutes() = {SampleRoute()};
  original.editWideStringArgs() = {u"文字"};
  original.editCompiledOperands() = {1, 2, 3};
  original.editResolvedSlots() = {&cell};

  EventCommand copied = original;
  EventCommand assigned = MakeCommand(101);
  assigned.editCompiledOperands() = {9};
  assigned = original;
  for (const EventCommand* copy : {&copied, &assigned}) {
    EXPECT_EQ(copy->args, original.args);
    EXPECT_EQ(copy->moveRoutes(), std::vector<MoveRouteRecord>{SampleRoute()});
    EXPECT_EQ(copy->wideStringArgs(), std::vector<std::u16string>{u"文字"});
    EXPECT_EQ(copy->compiledOperands(), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(copy->resolvedSlots(), std::vector<std::int32_t*>{&cell});
  }
  // Each copy is its own: changing one leaves the others as they were.
  copied.editCompiledOperands()[0] = 7;
  copied.editMoveRoutes().clear();
  EXPECT_EQ(original.compiledOperands(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(assigned.compiledOperands(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(original.moveRoutes().size(), 1u);

  // Copying a line without them over one with them empties them.
  assigned = MakeCommand(101);
  EXPECT_TRUE(assigned.compiledOperands().empty());
  EXPECT_TRUE(assigned.moveRoutes().empty());

  // A moved line takes them along.
  EventCommand moved = std::move(original);
  EXPECT_EQ(moved.compiledOperands(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(moved.moveRoutes().size(), 1u);
}

TEST(EventCommandTest, FileOrderOfRouteBytesDiffersFromMemoryOrder) {
  DataBytes out;
  WriteMoveRoute(out, SampleRoute());
  const std::vector<std::uint8_t> head(out.bytes().begin(), out.bytes().begin() + 10);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{2, 4, 5, 1, 0xC3, 5, 3, 0, 0, 0}));
}

TEST(EventCommandTest, CommandStringsAreConvertedButMoveTextsAreNot) {
  NoticeRecorder recorder;
  GetDataServices().codePageToUtf8 = [](const std::string& text, const std::string&) {
    return "<" + text + ">";
  };
  EventCommand command = MakeCommand(201, 0, {}, {"abc"});
  command.editMoveRoutes() = {SampleRoute()};
  DataBytes out;
  WriteEventCommand(out, command);
  DataFileCursor reader = CursorOver(out.bytes(), false);
  EventCommand read;
  ASSERT_TRUE(ReadEventCommand(reader, read));
  EXPECT_EQ(read.stringArgs, std::vector<std::string>{"<abc>"});
  EXPECT_EQ(read.moveRoutes()[0].commands[2].text, "画像.png");
}

TEST(EventCommandTest, ZeroArgumentsAndNegativeRouteFlag) {
  // count 0, indent 3, no strings, route flag 0x80 (negative: no route follows)
  const std::vector<std::uint8_t> bytes = {0, 3, 0, 0x80};
  DataFileCursor reader = CursorOver(bytes);
  EventCommand command;
  EXPECT_EQ(command.args, std::vector<std::int32_t>{0});
  ASSERT_TRUE(ReadEventCommand(reader, command));
  EXPECT_TRUE(command.args.empty());
  EXPECT_EQ(command.indent, 3);
  EXPECT_TRUE(command.moveRoutes().empty());
  EXPECT_EQ(static_cast<std::size_t>(reader.position), 4u);
}

TEST(EventCommandTest, EndingAListWhoseLastRecordHasNoArgumentsStaysInside) {
  const std::vector<std::uint8_t> bytes = {0, 0, 0, 0};
  DataFileCursor reader = CursorOver(bytes);
  EventCommandList list;
  ASSERT_TRUE(ReadCommandList(reader, 1, list));
  EXPECT_EQ(list[0].args, std::vector<std::int32_t>{-1});
}

TEST(EventCommandTest, RouteCommandCountLimit) {
  struct Case {
    std::int32_t count;
    bool accepted;
  };
  for (const Case c : {Case{65536, true}, Case{65537, false}}) {
    MoveRouteRecord route;
    route.commands.assign(static_cast<std::size_t>(std::min(c.count, 65536)), MoveCommand{});
    DataBytes out;
    WriteMoveRoute(out, route);
    out.bytes()[6] = static_cast<std::uint8_t>(c.count);
    out.bytes()[7] = static_cast<std::uint8_t>(c.count >> 8);
    out.bytes()[8] = static_cast<std::uint8_t>(c.count >> 16);
    if (!c.accepted) out.Raw("\0\0\0", 3);  // one more command's bytes
    DataFileCursor reader = CursorOver(out.bytes());
    MoveRouteRecord read;
    EXPECT_EQ(ReadMoveRoute(reader, read), c.accepted) << c.count;
    EXPECT_FALSE(reader.broken);
    if (c.accepted) {
      EXPECT_EQ(read.commands.size(), 65536u);
    } else {
      EXPECT_TRUE(read.commands.empty());
      EXPECT_EQ(static_cast<std::size_t>(reader.position), 10u);  // the command reader goes on after the ten bytes
    }
  }
}

TEST(EventCommandTest, BrokenRecordsAreRefusedWithoutReadingPastTheEnd) {
  DataBytes whole;
  EventCommand command = MakeCommand(122, 1, {5, 6}, {"text"});
  command.editMoveRoutes() = {SampleRoute()};
  WriteEventCommand(whole, command);
  // Every truncation of a good record is broken.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::vector<std::uint8_t> bytes(whole.bytes().begin(), whole.bytes().begin() + size);
    DataFileCursor reader = CursorOver(bytes);
    EventCommand read;
    EXPECT_FALSE(ReadEventCommand(reader, read)) << size;
    EXPECT_TRUE(reader.broken) << size;
  }
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"negative argument count", {0xFF, 0, 0, 0}},
      {"negative string count", {0, 0, 0x90, 0}},
      {"negative string length", {0, 0, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0}},
      {"string longer than the data", {0, 0, 1, 0x00, 0x00, 0x01, 0x00, 'a', 0}},
      {"negative route count", {0, 0, 0, 1, 3, 3, 3, 0, 3, 2, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"route count beyond the data", {0, 0, 0, 1, 3, 3, 3, 0, 3, 2, 0x00, 0x10, 0, 0}},
  };
  for (const Case& c : cases) {
    DataFileCursor reader = CursorOver(c.bytes);
    EventCommand read;
    EXPECT_FALSE(ReadEventCommand(reader, read)) << c.what;
  }
}

TEST(EventCommandTest, MoveCommandsTakeTheirTextUpToItsFirstZeroAndReplaceWhatTheyHeld) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint8_t code;
    std::vector<std::int32_t> args;
    std::string text;
  };
  const Case cases[] = {
      {{7, 2, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 5, 'a', 'b', 0, 'c', 'd'}, 7, {1, -2}, "ab"},
      {{3, 0, 0}, 3, {}, ""},
      {{9, 0, 3, 'x', 'y', 'z'}, 9, {}, "xyz"},
  };
  for (const Case& c : cases) {
    DataFileCursor reader = CursorOver(c.bytes);
    MoveCommand read{99, {5, 5, 5}, "old"};
    ASSERT_TRUE(ReadMoveCommand(reader, read)) << c.bytes.size();
    EXPECT_EQ(read.code, c.code);
    EXPECT_EQ(read.args, c.args);
    EXPECT_EQ(read.text, c.text);
    // After all the stored bytes; the text length byte is the last item read.
    EXPECT_EQ(static_cast<std::size_t>(reader.position), c.bytes.size());
    EXPECT_EQ(reader.lastWidth, 1);
    EXPECT_FALSE(reader.broken);
  }
  const std::vector<std::uint8_t>& whole = cases[0].bytes;
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    DataFileCursor reader = CursorOver(bytes);
    MoveCommand read;
    EXPECT_FALSE(ReadMoveCommand(reader, read)) << size;
    EXPECT_TRUE(reader.broken) << size;
  }
}

TEST(EventCommandTest, ListsMixingShortAndManyTextLinesReadEveryText) {
  // A line whose text holds a zero inside, a line of nine texts, and the end line without
  // arguments, all written out by hand.
  std::vector<std::uint8_t> bytes = {1, 101, 0, 0, 0, 2, 1, 6, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0, 0,
                                     1, 102, 0, 0, 0, 1, 9};
  std::vector<std::string> many;
  for (char n = '0'; n <= '8'; ++n) {
    bytes.insert(bytes.end(), {3, 0, 0, 0, 't', static_cast<std::uint8_t>(n), 0});
    many.push_back(std::string("t") + n);
  }
  bytes.push_back(0);                       // no route
  bytes.insert(bytes.end(), {0, 0, 0, 0});  // the end line
  const std::size_t lines = 3;
  DataFileCursor reader = CursorOver(bytes);
  EventCommandList list;
  ASSERT_TRUE(ReadCommandList(reader, static_cast<std::int32_t>(lines), list));
  ASSERT_EQ(list.size(), lines);
  EXPECT_EQ(list[0].args, std::vector<std::int32_t>{101});
  EXPECT_EQ(list[0].indent, 2);
  EXPECT_EQ(list[0].stringArgs, std::vector<std::string>{"ab"});
  EXPECT_EQ(list[1].args, std::vector<std::int32_t>{102});
  EXPECT_EQ(list[1].indent, 1);
  EXPECT_EQ(list[1].stringArgs, many);
  EXPECT_EQ(list[2].args, std::vector<std::int32_t>{-1});
  EXPECT_EQ(static_cast<std::size_t>(reader.position), bytes.size());
  EXPECT_EQ(reader.lastWidth, 1);
}

TEST(EventCommandTest, TextsAndArgumentsOfEveryLengthReadAsStored) {
  // Stored texts of lengths around the eight- and sixteen-byte steps the reader copies in,
  // each with its first zero at every place (or none), and argument counts around the
  // sixteen-byte pieces; the last line ends right at the end of the bytes. Written by hand: a
  // line is its argument count, the arguments, the indent, the text count, the texts, and no
  // route.
  struct Line {
    std::vector<std::int32_t> args;
    std::vector<std::string> stored;  // the bytes as stored, zeros included
    std::vector<std::string> read;    // each up to its first zero
  };
  std::vector<Line> lines;
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40}) {
    for (std::size_t zeroAt = 0; zeroAt <= length; ++zeroAt) {
      std::string stored;
      for (std::size_t i = 0; i < length; ++i) stored += static_cast<char>('A' + i % 26);
      if (zeroAt < length) stored[zeroAt] = '\0';  // zeroAt == length: no zero at all
      Line line;
      line.args.assign(1 + zeroAt % 10, static_cast<std::int32_t>(-1000 - length));
      line.args[0] = 101;
      line.stored = {stored, "x" + std::string(1, '\0') + "tail"};
      line.read = {stored.substr(0, zeroAt), "x"};
      lines.push_back(line);
    }
  }
  lines.push_back({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, {}});  // more arguments than a piece
  lines.push_back({{0}, {}, {}});                          // the end line, at the very end
  std::vector<std::uint8_t> bytes;
  auto int32 = [&bytes](std::int32_t v) {
    for (int k = 0; k < 4; ++k)
      bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
  };
  for (const Line& line : lines) {
    bytes.push_back(static_cast<std::uint8_t>(line.args.size()));
    for (std::int32_t v : line.args) int32(v);
    bytes.push_back(3);  // indent
    bytes.push_back(static_cast<std::uint8_t>(line.stored.size()));
    for (const std::string& text : line.stored) {
      int32(static_cast<std::int32_t>(text.size()));
      bytes.insert(bytes.end(), text.begin(), text.end());
    }
    bytes.push_back(0);  // no route
  }
  // Read alone (blocks sized for short lines, which these overflow) and as a map reads its lists.
  for (bool shared : {false, true}) {
    DataFileCursor reader = CursorOver(bytes);
    CommandListStorage storage;
    EventCommandList list;
    ASSERT_TRUE(ReadCommandList(reader, static_cast<std::int32_t>(lines.size()), list,
                                shared ? &storage : nullptr));
    ASSERT_EQ(list.size(), lines.size());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(list[i].args, lines[i].args) << i;
      EXPECT_EQ(list[i].indent, 3) << i;
      EXPECT_EQ(list[i].stringArgs, lines[i].read) << i;
    }
    EXPECT_EQ(list.back().args, std::vector<std::int32_t>{-1});
    EXPECT_EQ(static_cast<std::size_t>(reader.position), bytes.size());
    const EventCommandList kept = list;  // copies own their storage
    list.clear();
    EXPECT_EQ(kept[5].stringArgs, lines[5].read);
  }
}

TEST(EventCommandTest, RoutesOfListsReadWithSharedStorageOutliveIt) {
  // Route lines whose step arguments come from the storage a map's lists share, read twice
  // into the same list (the second read replaces the first) and kept after the storage goes.
  EventCommandList written;
  for (std::int32_t i = 0; i < 30; ++i) {
    EventCommand line = MakeCommand(201, 1, {i});
    line.editMoveRoutes().push_back(SampleRoute());
    line.editMoveRoutes()[0].commands[1].args = {i, -i, 3 * i};
    written.push_back(line);
  }
  written.push_back(MakeCommand(0));
  DataBytes out;
  WriteCommandList(out, written);
  EventCommandList list;
  for (int pass = 0; pass < 2; ++pass) {
    DataFileCursor reader = CursorOver(out.bytes());
    CommandListStorage storage;
    ASSERT_TRUE(ReadCommandList(reader, reader.ReadInt32(), list, &storage));
  }
  ASSERT_EQ(list.size(), written.size());
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    ASSERT_EQ(list[i].moveRoutes().size(), 1u) << i;
    EXPECT_EQ(list[i].moveRoutes()[0], written[i].moveRoutes()[0]) << i;
    EXPECT_EQ(
        list[i].moveRoutes()[0].commands[1].args,
        (std::vector<std::int32_t>{static_cast<std::int32_t>(i), -static_cast<std::int32_t>(i),
                                   3 * static_cast<std::int32_t>(i)}));
  }
}

TEST(EventCommandTest, CommandListCountsBelowOneAreBroken) {
  const std::vector<std::uint8_t> bytes = {0, 0, 0, 0};
  for (std::int32_t count : {0, -1}) {
    DataFileCursor reader = CursorOver(bytes);
    EventCommandList list(1);
    EXPECT_FALSE(ReadCommandList(reader, count, list)) << count;
    EXPECT_TRUE(reader.broken);
  }
}

}  // namespace
