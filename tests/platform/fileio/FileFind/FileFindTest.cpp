/*
 * Checks the Windows-style find, attribute, folder and time calls against a real folder on disk.
 * The fixture builds the same small tree before each test and deletes it afterwards. List runs one
 * whole search, from FindFirstFileW through FindNextFileW to FindClose, and the listing tests
 * compare the names it returns or their number. Failures are read with GetLastError straight after
 * the failing call, because a later call may overwrite the code.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileFind.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "tests/support/QuitRequestScope.h"

namespace {

namespace fs = std::filesystem;

class FileFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name keeps the folders of different tests apart, and remove_all clears what
    // an interrupted run left.
    root_ = fs::temp_directory_path() / ("zd_find_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Sub");
    for (const char* name : {"A.png", "b.PNG", "c.txt", "d.png.bak"}) std::ofstream(root_ / name) << name;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::u16string W(const std::string& s) { return ZdUtf8ToUtf16(s); }
  // An empty result can mean no match or a failed search, so tests that need the reason call
  // FindFirstFileW themselves.
  std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data{};
    HANDLE h = FindFirstFileW(W(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(ZdUtf16ToUtf8(data.cFileName) + ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
    } while (FindNextFileW(h, &data));
    // Checked before FindClose can change it: any other code means the listing broke off early.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  fs::path root_;
};

TEST_F(FileFindTest, PatternsMatchIgnoringCaseWithDotEntriesFirst) {
  const std::string base = root_.string();
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  };
  // Vectors compare in order: after the dot entries names come by character code, so Sub/ falls
  // between A.png and b.PNG. The file d.png.bak shows that *.png must reach the end of the name.
  const Case cases[] = {
      {base + "/*.png", {"A.png", "b.PNG"}},
      {base + "\\?.TXT", {"c.txt"}},
      {base + "/*", {"./", "../", "A.png", "Sub/", "b.PNG", "c.txt", "d.png.bak"}},
      {base + "/*.zip", {}},
      {base + "/missing/*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(List(c.pattern), c.names) << c.pattern;
  WIN32_FIND_DATAW data{};
  EXPECT_EQ(FindFirstFileW(W(base + "/missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(W(base + "/*.zip").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Stopping the star at the first dot would leave .b.png against .PNG and fail; it has to grow to
  // a.b.
  EXPECT_TRUE(ZdWildcardMatch(u"a.b.png", u"*.PNG"));  // the platform's rule backtracks
  EXPECT_FALSE(ZdWildcardMatch(u"a.png", u"?.txt"));
}

// A request to quit ends the listing of a folder of thousands of names between its pieces
// (ERROR_OPERATION_ABORTED); a folder of fewer than 4096 names is still listed whole, and
// without a request the large one is too.
TEST_F(FileFindTest, ARequestToQuitEndsTheListingOfAFolderOfThousandsOfNames) {
  fs::create_directories(root_ / "Many");
  for (int i = 0; i < 5000; ++i) std::ofstream(root_ / "Many" / ("f" + std::to_string(i)));
  const std::string many = root_.string() + "/Many/*";
  const std::string few = root_.string() + "/*";
  // 5000 files plus the two dot entries.
  EXPECT_EQ(List(many).size(), 5002u);
  zd_test::QuitRequestScope quit;
  WIN32_FIND_DATAW data{};
  EXPECT_EQ(FindFirstFileW(W(many).c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  // Still under the quit request: two dot entries, four files, Sub and Many make 8.
  EXPECT_EQ(List(few).size(), 8u);
}

TEST_F(FileFindTest, FoldersAttributesAndTimes) {
  const std::string base = root_.string();
  EXPECT_EQ(GetFileAttributesW(W(base + "/sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(W(base + "/A.PNG").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(W(base + "/none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(CreateDirectoryW(W(base + "/New").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(W(base + "/New").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(RemoveDirectoryW(W(base + "/new").c_str()));
  EXPECT_FALSE(PathFileExistsW(W(base + "/New").c_str()));

  // FILETIME counts from 1601, so Unix second 0 has to land on 1 January 1970.
  const FILETIME epoch = ZdUnixTimeToFileTime(0, 0);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&epoch, &st));
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 1);
  const FILETIME later = ZdUnixTimeToFileTime(951782400 + 3661, 0);  // 2000-02-29 01:01:01
  ASSERT_TRUE(FileTimeToSystemTime(&later, &st));
  EXPECT_EQ(st.wYear, 2000);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wHour, 1);
  EXPECT_EQ(st.wSecond, 1);
}

TEST_F(FileFindTest, CurrentFolderRoundTrips) {
  WCHAR before[1024];
  // The current folder belongs to the whole process, so it is saved here and put back before
  // TearDown deletes the folder it points into.
  ASSERT_GT(GetCurrentDirectoryW(1024, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(W(root_.string() + "/SUB").c_str()));
  WCHAR now[1024];
  GetCurrentDirectoryW(1024, now);
  EXPECT_EQ(ZdUtf16ToUtf8(now), (root_ / "Sub").string());
  EXPECT_EQ(GetCurrentDirectoryW(2, now), (root_ / "Sub").string().size() + 1);  // too small: size needed
  EXPECT_FALSE(SetCurrentDirectoryW(W(root_.string() + "/none").c_str()));
  ASSERT_TRUE(SetCurrentDirectoryW(before));
}

}  // namespace
