// CopyFileA and CreateDirectoryA: copies go through a temporary file beside the destination,
// so a failed copy keeps the old destination and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/base/LastError.h"
#include "platform/fileio/FileCopy.h"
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

TEST_F(FileCopy, CreateDirectoryMakesOneLevelAndRefusesAnExistingOne) {
  EXPECT_TRUE(CreateDirectoryA("made", nullptr));
  EXPECT_TRUE(fs::is_directory("made"));
  EXPECT_FALSE(CreateDirectoryA("made", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("a/b", nullptr));
  EXPECT_FALSE(fs::exists("a"));
}

}  // namespace
