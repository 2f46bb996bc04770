/*
 * Checks path resolution and the basic Windows file calls on real files: opening, reading,
 * writing, seeking, moving and deleting. Tests put files into a fresh folder, often reach them
 * under another spelling, and compare the result, the last error and what is on disk. The last
 * error is read before a CloseHandle or another call can change it. Steps within a test build on
 * each other, as later expectations depend on the files and positions earlier ones left.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/LastError.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"
#include "tests/support/GameFolders.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, made the current folder so relative Windows paths land in it.
using FileIoFolder = zd_test::GameFolderTest;

TEST_F(FileIoFolder, NamesResolveCaseInsensitivelyWithEitherSeparator) {
  Put("Data/BasicData/Game.dat", "x");
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"data\\basicdata\\GAME.DAT", "Data/BasicData/Game.dat"},
      {"Data/BasicData/Game.dat", "Data/BasicData/Game.dat"},
      {".\\DATA\\.\\BasicData\\..\\BasicData\\game.dat", "Data/BasicData/Game.dat"},
      {"DATA\\new\\file.txt", "Data/new/file.txt"},  // missing names keep their spelling
      {"ＤＡＴＡ", "ＤＡＴＡ"},
  };
  for (const Case& c : cases) EXPECT_EQ(ZdResolvePathUtf8(c.given), c.expected) << c.given;
  // With no such entry the full-width name above came back unchanged; now that its lower-case form
  // exists it must be found, so case folding goes beyond ASCII letters.
  Put("ｄａｔａ/x", "");
  EXPECT_EQ(ZdResolvePathUtf8("ＤＡＴＡ\\X"), "ｄａｔａ/x");
  EXPECT_EQ(ZdResolvePath(u"data\\BASICDATA"), "Data/BasicData");
  EXPECT_EQ(ZdResolvePathUtf8((root_.string() + "\\DATA").c_str()), root_.string() + "/Data");
}

TEST_F(FileIoFolder, ListingIsReReadWhenTheFolderChanges) {
  Put("dir/a.txt", "");
  EXPECT_EQ(ZdResolvePathUtf8("dir\\A.TXT"), "dir/a.txt");
  // Added after the first lookup in dir. With a stale listing the name would count as missing and
  // come back as dir/LATER.TXT.
  Put("dir/Later.txt", "");
  EXPECT_EQ(ZdResolvePathUtf8("DIR\\LATER.TXT"), "dir/Later.txt");
}

TEST_F(FileIoFolder, WriteThenReadBack) {
  HANDLE file = CreateFileW(u"Save01.sav", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  DWORD got = 0;
  char buffer[8] = {};
  EXPECT_FALSE(ReadFile(file, buffer, 5, &got, nullptr));  // write-only handle
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(CloseHandle(file));

  file = CreateFileA("SAVE01.SAV", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(file, nullptr), 5u);
  // Asking for 8 bytes of a 5-byte file succeeds with a short count, so the text below is built
  // from got, not from the size asked for.
  ASSERT_TRUE(ReadFile(file, buffer, 8, &got, nullptr));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::string(buffer, got), "hello");
  ASSERT_TRUE(ReadFile(file, buffer, 8, &got, nullptr));  // at the end: success, 0 bytes
  EXPECT_EQ(got, 0u);
  CloseHandle(file);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileIoFolder, DispositionsFollowWindows) {
  Put("old.txt", "12345");
  // Rows run in order on one folder: CREATE_ALWAYS empties old.txt, so the rows after it expect
  // empty content.
  struct Case {
    const char16_t* path;
    DWORD disposition;
    bool opens;
    DWORD error;
    const char* contentAfter;  // of old.txt
  } cases[] = {
      {u"OLD.txt", CREATE_NEW, false, ERROR_FILE_EXISTS, "12345"},
      {u"none.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "12345"},
      {u"nofolder\\none.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND, "12345"},
      {u"nofolder\\none.txt", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, "12345"},
      {u"old.TXT", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "12345"},
      {u"Old.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {u"fresh.txt", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {u".", OPEN_EXISTING, false, ERROR_ACCESS_DENIED, ""},
  };
  for (const Case& c : cases) {
    // A marker no row expects: a successful open must set the code itself, so fresh.txt ends with
    // ERROR_SUCCESS and not 12345.
    SetLastError(12345);
    HANDLE file = CreateFileW(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
    EXPECT_EQ(GetLastError(), c.error) << c.disposition;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // Read after the close, because a replacing open puts its new content in place only then.
    EXPECT_EQ(Get("old.txt"), c.contentAfter) << c.disposition;
  }
  EXPECT_TRUE(fs::exists(root_ / "fresh.txt"));
  EXPECT_FALSE(fs::exists(root_ / "OLD.txt"));
}

TEST_F(FileIoFolder, FilePointerMovesAndRefusesNegativePositions) {
  Put("f.bin", "0123456789");
  HANDLE file = CreateFileW(u"f.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 10 - 3 = 7; reading one byte then moves the position to 8, so the -20 below would reach -12.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  char c = 0;
  DWORD got = 0;
  ReadFile(file, &c, 1, &got, nullptr);
  EXPECT_EQ(c, '7');
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // With this pointer the distance is 64 bits wide: high gives its upper half and receives that of
  // the new position.
  LONG high = 0;
  EXPECT_EQ(SetFilePointer(file, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(high, 0);
  LARGE_INTEGER move{}, position{};
  move.QuadPart = 1;
  ASSERT_TRUE(SetFilePointerEx(file, move, &position, FILE_CURRENT));
  EXPECT_EQ(position.QuadPart, 3);
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);
  CloseHandle(file);
}

TEST_F(FileIoFolder, DeleteAndMove) {
  Put("Game.ini", "new");
  Put("Game.ini.bak", "old");
  // The target is matched ignoring case, so game.ini.BAK counts as existing; the replacing move
  // below then keeps the spelling Game.ini.bak.
  EXPECT_FALSE(MoveFileW(u"GAME.INI", u"game.ini.BAK"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExW(u"GAME.INI", u"game.ini.BAK", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Get("Game.ini.bak"), "new");
  EXPECT_FALSE(fs::exists(root_ / "Game.ini"));
  // Both names resolve to the same file, which must not count as an existing target.
  EXPECT_TRUE(MoveFileA("game.ini.bak", "GAME.INI.BAK"));  // a change of case only
  EXPECT_TRUE(fs::exists(root_ / "GAME.INI.BAK"));
  EXPECT_TRUE(DeleteFileW(u"game.INI.bak"));
  EXPECT_FALSE(DeleteFileW(u"game.INI.bak"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  fs::create_directory(root_ / "folder");
  EXPECT_FALSE(DeleteFileA("FOLDER"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileW(u"missing", u"other"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
