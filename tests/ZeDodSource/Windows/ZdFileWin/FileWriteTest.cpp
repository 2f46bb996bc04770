// The library's writing side: a file replaces the old one only once it is whole, and never
// through a link in its place.
#include <gtest/gtest.h>

#include <string>

#include "ZeDodSource/Windows/ZdFileWin/ZdFileWin.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileTemporaries.h"
#include "tests/support/GameFolders.h"

namespace ZeDod {
namespace {

namespace fs = std::filesystem;

using FileWrite = zd_test::GameFolderTest;

TEST_F(FileWrite, TheOldFileStaysUntilTheNewOneIsWhole) {
  Put("ScreenShot/shot.png", "old picture");
  // The name is asked for in another letter case and with a backslash, yet it must reach the
  // existing ScreenShot/shot.png: the checks read it back under the original spelling.
  HANDLE file = CreateFileForWrite(u"screenshot\\SHOT.PNG");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(WriteFileBytes(file, "new picture", 11), 0);
  // The write has already reported success here, but the new bytes reach the final name only
  // through CloseWriteFile.
  EXPECT_EQ(Get("ScreenShot/shot.png"), "old picture");
  EXPECT_NE(CloseWriteFile(file), 0);
  EXPECT_EQ(Get("ScreenShot/shot.png"), "new picture");

  {
    // The limit of 5 is below the 19 bytes written, so the write fails. The inner scope ends the
    // limit before the folder is checked.
    zd_test::FileSizeLimit limit(5);
    file = CreateFileForWrite(u"ScreenShot/shot.png");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteFileBytes(file, "a picture too large", 19), -1);
    // The two calls report in opposite ways: CloseWriteFile gives 0 on failure, while
    // WriteFileBytes gives 0 on success.
    EXPECT_EQ(CloseWriteFile(file), 0);
  }
  EXPECT_EQ(Get("ScreenShot/shot.png"), "new picture");
  EXPECT_FALSE(fs::exists(root_ / "ScreenShot" / ZdTemporaryNameFor("shot.png")));
}

TEST_F(FileWrite, ALinkInTheFilesPlaceIsNeverFollowed) {
  PutAt(outside_ / "victim.png", "outside");
  fs::create_symlink(outside_ / "victim.png", root_ / "shot.png");
  // This link's target does not exist, so following it would create new.png outside the root.
  fs::create_symlink(outside_ / "new.png", root_ / "other.png");
  for (const char16_t* path : {u"shot.png", u"other.png"}) {
    HANDLE file = CreateFileForWrite(path);
    EXPECT_EQ(file, nullptr);
    // Runs only if the open wrongly succeeded; the write then lets the checks below show whether
    // it went through the link.
    if (file != nullptr) {
      WriteFileBytes(file, "overwritten", 11);
      CloseWriteFile(file);
    }
  }
  EXPECT_EQ(GetAt(outside_ / "victim.png"), "outside");
  EXPECT_FALSE(fs::exists(outside_ / "new.png"));
  EXPECT_TRUE(fs::is_symlink(root_ / "shot.png"));
}

}  // namespace
}  // namespace ZeDod
