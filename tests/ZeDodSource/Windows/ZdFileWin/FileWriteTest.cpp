// The library's writing side: a file replaces the old one only once it is whole, and never
// through a link in its place.
#include <gtest/gtest.h>

#include <string>

#include "ZeDodSource/Windows/ZdFileWin/ZdFileWin.h"
#include "platform/base/Utf16.h"
#include "tests/support/GameFolders.h"

namespace ZeDod {
namespace {

namespace fs = std::filesystem;

using FileWrite = zd_test::GameFolderTest;

TEST_F(FileWrite, TheOldFileStaysUntilTheNewOneIsWhole) {
  Put("ScreenShot/shot.png", "old picture");
  HANDLE file = CreateFileForWrite(u"screenshot\\SHOT.PNG");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(WriteFileBytes(file, "new picture", 11), 0);
  EXPECT_EQ(Get("ScreenShot/shot.png"), "old picture");
  EXPECT_NE(CloseWriteFile(file), 0);
  EXPECT_EQ(Get("ScreenShot/shot.png"), "new picture");

  {
    zd_test::FileSizeLimit limit(5);
    file = CreateFileForWrite(u"ScreenShot/shot.png");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteFileBytes(file, "a picture too large", 19), -1);
    EXPECT_EQ(CloseWriteFile(file), 0);
  }
  EXPECT_EQ(Get("ScreenShot/shot.png"), "new picture");
  EXPECT_FALSE(fs::exists(root_ / "ScreenShot" / "shot.png.tmp"));
}

TEST_F(FileWrite, ALinkInTheFilesPlaceIsNeverFollowed) {
  PutAt(outside_ / "victim.png", "outside");
  fs::create_symlink(outside_ / "victim.png", root_ / "shot.png");
  fs::create_symlink(outside_ / "new.png", root_ / "other.png");
  for (const char16_t* path : {u"shot.png", u"other.png"}) {
    HANDLE file = CreateFileForWrite(path);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) {
      WriteFileBytes(file, "overwritten", 11);
      CloseWriteFile(file);
    }
  }
  EXPECT_EQ(GetAt(outside_ / "victim.png"), "outside");
  EXPECT_FALSE(fs::exists(outside_ / "new.png"));
  EXPECT_TRUE(fs::is_symlink(root_ / "shot.png"));
}

// Writes keep to the game folder as reads do, judged on the UTF-16 name the file is opened
// under: an upper folder, an absolute path outside and a folder link leading out are refused
// and what lies outside stays as it was.
TEST_F(FileWrite, NoWriteLeavesTheGameFolder) {
  PutAt(outside_ / "victim.png", "outside");
  fs::create_symlink(outside_, root_ / "Out");
  const std::u16string outsideName = ZdUtf8ToUtf16(OutsideRelative("victim.png"));
  const std::u16string absolute = ZdUtf8ToUtf16((outside_ / "victim.png").string());
  struct Case {
    std::u16string path;
    bool written;
  };
  const Case cases[] = {
      {outsideName, false},
      {u"Sub/../../" + outsideName.substr(3), false},
      {absolute, false},
      {u"Out/victim.png", false},
      {u"Out\\new.png", false},
      {u"inside.png", true},
      {u"Sub/../inside2.png", true},
  };
  fs::create_directories(root_ / "Sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(ZdUtf16ToUtf8(c.path));
    HANDLE file = CreateFileForWrite(c.path.c_str());
    EXPECT_EQ(file != nullptr, c.written);
    if (file != nullptr) {
      EXPECT_EQ(WriteFileBytes(file, "written", 7), 0);
      EXPECT_NE(CloseWriteFile(file), 0);
    }
  }
  EXPECT_EQ(GetAt(outside_ / "victim.png"), "outside");
  EXPECT_FALSE(fs::exists(outside_ / "new.png"));
  EXPECT_EQ(Get("inside.png"), "written");
  EXPECT_EQ(Get("inside2.png"), "written");
}

}  // namespace
}  // namespace ZeDod
