// Whole-file writes and appends of the files the player keeps: exact bytes, never outside
// the game folder, and a failure keeps the old file and is passed on.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/LastError.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/FileTemporaries.h"
#include "platform/fileio/WholeFile.h"
#include "tests/support/GameFolders.h"

namespace {

namespace fs = std::filesystem;

using WholeFile = zd_test::GameFolderTest;

// Fills the string from the index alone, so each run compares the same bytes: index 1 gives 7919
// >> 3 = 989, cut to the byte 0xDD. The values run over the whole byte range, zeros and line-end
// bytes among them.
std::string Binary(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7919) >> 3);
  return out;
}

TEST_F(WholeFile, WritesAndAppendsGiveTheExactBytes) {
  // The explicit length 5 keeps the bytes after the embedded zero; without it the string would end
  // at "a". The last case is 3 MiB.
  const std::string cases[] = {"", "x", std::string("a\0b\r\n", 5), Binary(3 << 20)};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    // Put back each round, because the append below leaves a tail. At 24 bytes it is longer than
    // the first three cases, so a write that failed to cut the old file would show.
    Put("Save/Save01.sav", "older and longer contents");
    EXPECT_EQ(ZdWriteWholeFile("save\\SAVE01.SAV", bytes), ERROR_SUCCESS);
    EXPECT_EQ(Get("Save/Save01.sav"), bytes);
    EXPECT_FALSE(fs::exists(root_ / "Save" / ZdTemporaryNameFor("Save01.sav")));
    EXPECT_EQ(ZdAppendToFile("Save/Save01.sav", "+tail"), ERROR_SUCCESS);
    EXPECT_EQ(Get("Save/Save01.sav"), bytes + "+tail");
  }
  EXPECT_EQ(ZdAppendToFile("Game_ErrorLog.txt", "first\r\n"), ERROR_SUCCESS);  // made when missing
  // The absolute path in other letter case must reach the file made just above, not start a second
  // one.
  EXPECT_EQ(ZdAppendToFile((root_ / "game_errorlog.TXT").string(), "second\r\n"), ERROR_SUCCESS);
  EXPECT_EQ(Get("Game_ErrorLog.txt"), "first\r\nsecond\r\n");
  EXPECT_EQ(ZdWriteWholeFile((root_ / "Game.ini").string(), "[DEFAULT]\r\n"), ERROR_SUCCESS);
  EXPECT_EQ(Get("Game.ini"), "[DEFAULT]\r\n");
}

TEST_F(WholeFile, NothingIsWrittenOutsideTheGameFolder) {
  PutAt(outside_ / "victim.txt", "outside");
  fs::create_symlink(outside_ / "victim.txt", root_ / "Game.ini");
  fs::create_symlink(outside_ / "victim.txt", root_ / "Game_ErrorLog.txt");
  fs::create_symlink(outside_, root_ / "Save");
  // The target does not exist, so an open that followed the link would create it outside; the
  // entry count below would then be 2.
  fs::create_symlink(outside_ / "new.txt", root_ / "Dangling.txt");
  const std::string paths[] = {
      "Game.ini",          "game_errorlog.txt",         "Save/Save01.sav",  "Dangling.txt",
      OutsideRelative("x.sav"), (outside_ / "x.sav").string(), "Data/../../x.sav", "C:\\x.sav", "",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Cleared so that the check after the write sees the code this write set, not one left from
    // the round before.
    SetLastError(0);
    EXPECT_EQ(ZdWriteWholeFile(path, "overwritten"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ZdAppendToFile(path, "appended"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetAt(outside_ / "victim.txt"), "outside");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(outside_), fs::directory_iterator()), 1);
  // A write that renamed its temporary over the name would have left a regular file here.
  EXPECT_TRUE(fs::is_symlink(root_ / "Game.ini"));
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Game.ini")));
}

TEST_F(WholeFile, AFailedWriteKeepsTheOldFileAndPassesTheErrorOn) {
  Put("Game.ini", "Start=0\r\n");
  {
    // The new text is 22 bytes, so it runs out of room after 4.
    zd_test::FileSizeLimit limit(4);
    EXPECT_EQ(ZdWriteWholeFile("Game.ini", "Start=1\r\nFrameSkip=0\r\n"), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  }
  EXPECT_EQ(Get("Game.ini"), "Start=0\r\n");
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Game.ini")));

  // The folder occupies the temporary's name, and its entry "x" keeps a plain remove from clearing
  // it.
  fs::create_directories(root_ / ZdTemporaryNameFor("Game.ini") / "x");
  EXPECT_EQ(ZdWriteWholeFile("Game.ini", "Start=1\r\n"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("Game.ini"), "Start=0\r\n");
  fs::create_directories(root_ / "Game.ini.folder");
  EXPECT_EQ(ZdWriteWholeFile("Game.ini.folder", "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ZdWriteWholeFile("NoFolder/Game.ini", "x"), ERROR_PATH_NOT_FOUND);
}

TEST_F(WholeFile, AFailedAppendKeepsTheErrorLog) {
  const std::string log = "line one\r\nline two\r\n";
  Put("Game_ErrorLog.txt", log);
  {
    // The log is 20 bytes and the limit 23, so 3 of the line's 24 bytes would fit; the log must
    // still come back without them.
    zd_test::FileSizeLimit limit(log.size() + 3);
    EXPECT_EQ(ZdAppendToFile("Game_ErrorLog.txt", "a line too long to fit\r\n"), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    // Here the same line is one byte over the limit, and no partial new file may stay.
    EXPECT_EQ(ZdAppendToFile("New_ErrorLog.txt", "a line too long to fit\r\n"), ERROR_FILE_TOO_LARGE);
  }
  EXPECT_EQ(Get("Game_ErrorLog.txt"), log);
  EXPECT_FALSE(fs::exists(root_ / "New_ErrorLog.txt"));
  fs::create_directory(root_ / "Folder_ErrorLog.txt");
  EXPECT_EQ(ZdAppendToFile("Folder_ErrorLog.txt", "x"), ERROR_ACCESS_DENIED);
}

}  // namespace
