/*
 * Checks a list of int32 values whose storage can be carved from a block shared with other lists.
 * An ArgumentArena hands out the room, and the lists keep the block alive after the arena has
 * gone. Otherwise a list has to act like a std::vector, with copies of its own and moves that keep
 * the address. The last test follows such lists through writing and reading event commands.
 */
#include "engine/data/events/ArgumentList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/data/DataFileCursor.h"
#include "engine/data/events/EventCommand.h"
#include "tools/eventdata/EventDataWriter.h"

namespace {

using Values = std::vector<std::int32_t>;

TEST(ArgumentListTest, ListsFromOneArenaKeepTheirOwnValuesAndOutliveIt) {
  std::vector<ArgumentList> lists(3);
  {
    // The first two lists fill the block exactly, 2 + 2 = 4.
    ArgumentArena arena(4);  // the third list needs a second block
    arena.Give(lists[0], 2);
    arena.Give(lists[1], 2);
    arena.Give(lists[2], 3);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      for (std::size_t k = 0; k < lists[i].size(); ++k) lists[i][k] = static_cast<std::int32_t>(10 * i + k);
    }
  }
  // The arena is gone; the blocks stay while lists point into them (the sanitizer checks it).
  EXPECT_EQ(lists[0], (Values{0, 1}));
  EXPECT_EQ(lists[1], (Values{10, 11}));
  EXPECT_EQ(lists[2], (Values{20, 21, 22}));
  // Erasing moves the later lists down one place, and their values must follow.
  lists.erase(lists.begin());
  EXPECT_EQ(lists[0], (Values{10, 11}));
  EXPECT_EQ(lists[1], (Values{20, 21, 22}));
}

TEST(ArgumentListTest, EditsCopiesAndMovesBehaveAsAVector) {
  ArgumentList list;
  {
    ArgumentArena arena(16);
    arena.Give(list, 3);
  }
  list[0] = 7;
  list[1] = 8;
  list[2] = 9;
  const std::int32_t* before = list.data();
  ArgumentList moved = std::move(list);
  EXPECT_EQ(moved.data(), before);  // moving keeps the values where they are
  EXPECT_TRUE(list.empty());

  ArgumentList copy = moved;
  EXPECT_NE(copy.data(), moved.data());
  EXPECT_EQ(copy, moved);

  // Growing past the carved room, inserting and erasing, as a vector would.
  copy.push_back(10);
  copy.insert(copy.begin(), 6);
  const Values more{11, 12};
  copy.insert(copy.end(), more.begin(), more.end());
  EXPECT_EQ(copy, (Values{6, 7, 8, 9, 10, 11, 12}));
  // Removes the 7, leaving six values, so the resize to 8 adds two of -1.
  copy.erase(copy.begin() + 1);
  copy.resize(8, -1);
  EXPECT_EQ(copy, (Values{6, 8, 9, 10, 11, 12, -1, -1}));
  EXPECT_EQ(moved, (Values{7, 8, 9}));  // the copy's edits leave the original alone

  // The braces must give one value of -1, not a size.
  copy = {-1};
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0], -1);
  const Values asVector = moved;
  EXPECT_EQ(asVector, (Values{7, 8, 9}));
  EXPECT_FALSE(moved == copy);
}

// A command's code comes first among its arguments, so number 39 reads back as 121 followed by 39
// to 45.
TEST(ArgumentListTest, ReadCommandsKeepTheirArgumentsWhenTheListIsGone) {
  EventCommandList written;
  for (std::int32_t i = 0; i < 40; ++i) written.push_back(MakeCommand(121, 0, {i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6}));
  written.push_back(MakeCommand(0));
  DataBytes out;
  WriteCommandList(out, written);
  DataFileCursor cursor;
  cursor.Load(out.bytes());
  cursor.textIsUtf8 = 1;

  EventCommand kept;
  {
    EventCommandList read;
    ASSERT_TRUE(ReadCommandList(cursor, cursor.ReadInt32(), read));
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i + 1 < read.size(); ++i) EXPECT_EQ(read[i].args, written[i].args) << i;
    EXPECT_EQ(read.back().args, (Values{-1}));
    // Taken out just before the list it was read into is destroyed.
    kept = std::move(read[39]);
  }
  EXPECT_EQ(kept.args, (Values{121, 39, 40, 41, 42, 43, 44, 45}));
}

}  // namespace
