// CopyFileA and CreateDirectoryA: copies go through a temporary file beside the destination,
// so a failed or stopped copy keeps the old destination and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/base/LastError.h"
#include "platform/base/QuitRequest.h"
#include "platform/fileio/FileCopy.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/FileTemporaries.h"
#include "tests/support/GameFolders.h"

namespace {

namespace fs = std::filesystem;

class FileCopy : public zd_test::GameFolderTest {
 protected:
  std::size_t EntriesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::current_path() / folder)) ++n;
    return n;
  }
};

TEST_F(FileCopy, CopyReplacesTheDestinationWholeAndKeepsTheMode) {
  Put("from.txt", std::string(200000, 'x') + "end");
  Put("sub/to.txt", "old");
  chmod("from.txt", 0640);
  ASSERT_TRUE(CopyFileA("from.txt", "sub/to.txt", FALSE));
  EXPECT_EQ(Get("sub/to.txt"), std::string(200000, 'x') + "end");
  struct stat info {};
  ASSERT_EQ(stat("sub/to.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(EntriesIn("sub"), 1u);
  // Names are found whatever their case, as the game names them.
  ASSERT_TRUE(CopyFileA("FROM.TXT", "copy.txt", FALSE));
  EXPECT_EQ(Get("copy.txt"), Get("from.txt"));
}

TEST_F(FileCopy, FailuresKeepTheOldDestinationAndReportTheirError) {
  Put("from.txt", "new");
  Put("to.txt", "old");
  struct Case {
    const char* from;
    const char* to;
    BOOL failIfExists;
    DWORD error;
  };
  const Case cases[] = {
      {"missing.txt", "to.txt", FALSE, ERROR_FILE_NOT_FOUND},
      {"from.txt", "to.txt", TRUE, ERROR_FILE_EXISTS},
      {"from.txt", "no/such/folder/to.txt", FALSE, ERROR_PATH_NOT_FOUND},
      {".", "to.txt", FALSE, ERROR_ACCESS_DENIED},
      {"from.txt", "", FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_FALSE(CopyFileA(c.from, c.to, c.failIfExists));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(Get("to.txt"), "old");
    EXPECT_EQ(EntriesIn("."), 2u);
  }
  EXPECT_TRUE(CopyFileA("from.txt", "new.txt", TRUE));
  EXPECT_EQ(Get("new.txt"), "new");
  EXPECT_EQ(EntriesIn("."), 3u);
}

// A request to quit stops a copy between two of its pieces: the copy fails as cancelled, its
// temporary goes, and the destination is as it was (the old file, or none).
TEST_F(FileCopy, ARequestToQuitStopsTheCopyAndLeavesNothingBehind) {
  Put("from.txt", std::string(std::size_t{1} << 20, 'n'));
  Put("old.txt", "old");
  ZdListenForQuitRequests(true);
  ZdNoteQuitRequest();
  for (const char* to : {"old.txt", "none.txt"}) {
    SCOPED_TRACE(to);
    EXPECT_FALSE(CopyFileA("from.txt", to, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
  }
  ZdForgetQuitRequest();
  ZdListenForQuitRequests(false);
  EXPECT_EQ(Get("old.txt"), "old");
  EXPECT_FALSE(fs::exists("none.txt"));
  EXPECT_EQ(EntriesIn("."), 2u);
  // A program that does not listen copies on.
  ZdNoteQuitRequest();
  EXPECT_TRUE(CopyFileA("from.txt", "old.txt", FALSE));
  ZdForgetQuitRequest();
  EXPECT_EQ(Get("old.txt"), Get("from.txt"));
}

// While a copy is written, its temporary is the program's own (the end of the process removes
// it); a copy over a file whose replacing write is open meets that write's temporary.
TEST_F(FileCopy, TheTemporaryIsTheProgramsOwnAndSharedWithAReplacingWrite) {
  Put("from.txt", "new");
  Put("to.txt", "old");
  HANDLE open = CreateFileW(u"to.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::exists(ZdTemporaryNameFor("to.txt")));
  EXPECT_FALSE(CopyFileA("from.txt", "to.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  ASSERT_TRUE(CloseHandle(open));
  EXPECT_TRUE(CopyFileA("from.txt", "to.txt", FALSE));
  EXPECT_EQ(Get("to.txt"), "new");
  EXPECT_EQ(EntriesIn("."), 2u);
}

TEST_F(FileCopy, CreateDirectoryMakesOneLevelAndRefusesAnExistingOne) {
  EXPECT_TRUE(CreateDirectoryA("made", nullptr));
  EXPECT_TRUE(fs::is_directory("made"));
  EXPECT_FALSE(CreateDirectoryA("made", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("a/b", nullptr));
  EXPECT_FALSE(fs::exists("a"));
}

}  // namespace
