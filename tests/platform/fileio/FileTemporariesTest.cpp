// The temporaries the program writes beside a file: their names are its own and recognised as
// such, never a name someone else's file merely resembles; the end of the process removes those
// in progress, and a start removes those that ended processes left, nothing else.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/FileTemporaries.h"
#include "tests/support/GameFolders.h"
#include "tests/support/PollUntil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(TemporaryNames, TheProgramsOwnNamesAreRecognisedWithTheirOwner) {
  for (const std::string leaf : {"Save01.sav", "Game.ini", "a", ".hidden", "日本語の名前.txt"}) {
    SCOPED_TRACE(leaf);
    const std::string name = ZdTemporaryNameFor(leaf);
    EXPECT_EQ(name.rfind(leaf + ".~zd", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    pid_t owner = 0;
    EXPECT_TRUE(ZdIsTemporaryName(name, &owner)) << name;
    EXPECT_EQ(owner, getpid());
    EXPECT_FALSE(ZdIsTemporaryName(leaf));
  }
}

// A name too long for the folder with the temporary's ending keeps what fits of the name, cut
// between two characters, and a mark of the whole: two names that differ only past the cut get
// two temporaries.
TEST(TemporaryNames, NamesTooLongForTheFolderStayDistinctAndWithinItsLimit) {
  const std::string base(200, 'a');
  const std::string first = base + std::string(55, 'x');
  const std::string second = base + std::string(54, 'x') + "y";
  const std::string japanese = [] {
    std::string text;
    for (int i = 0; i < 85; ++i) text += "あ";  // 255 bytes
    return text;
  }();
  for (const std::string& leaf : {first, second, japanese}) {
    const std::string name = ZdTemporaryNameFor(leaf);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(ZdIsTemporaryName(name)) << name;
  }
  EXPECT_NE(ZdTemporaryNameFor(first), ZdTemporaryNameFor(second));
  // Whole characters only before the mark of the whole name.
  const std::string cut = ZdTemporaryNameFor(japanese);
  EXPECT_EQ(cut.find('~') % 3, 0u) << cut;
}

// Names that look like the program's temporaries but are not its making.
TEST(TemporaryNames, NamesThatMerelyLookAlikeAreNotTheProgramsOwn) {
  const std::string real = ZdTemporaryNameFor("Save01.sav");
  std::string upper = real;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  std::string otherCheck = real;
  otherCheck[otherCheck.size() - 5] = otherCheck[otherCheck.size() - 5] == '0' ? '1' : '0';
  const std::string otherStart = "Save02.sav" + real.substr(std::string("Save01.sav").size());
  for (const std::string& name :
       {std::string("Save01.sav.tmp"), std::string("Save01.sav.~zd1f-00000000.tmp"), upper,
        otherCheck, otherStart, real + ".tmp", real.substr(std::string("Save01.sav").size()),
        std::string(".~zd1-12345678.tmp"),
        std::string("x.~zd0-") + real.substr(real.size() - 12)}) {
    EXPECT_FALSE(ZdIsTemporaryName(name)) << name;
  }
}

constexpr const char* kChildFolder = "ZD_TEMPORARY_CHILD_FOLDER";
constexpr const char* kChildStays = "ZD_TEMPORARY_CHILD_STAYS";

// Run by the test below as a program of its own: it leaves its temporary of "a.txt" in the
// folder, a folder and a link in the names of "b.txt" and "c.txt", and ends, or stays running.
TEST(TemporaryLeftoverChild, LeavesItsTemporaries) {
  const char* folder = std::getenv(kChildFolder);
  if (folder == nullptr) GTEST_SKIP() << "run by AStartRemovesWhatEndedProcessesLeftAndNothingElse";
  const fs::path at(folder);
  std::ofstream(at / ZdTemporaryNameFor("a.txt")) << "left by a write cut off";
  fs::create_directories(at / ZdTemporaryNameFor("b.txt"));
  fs::create_symlink(at / "user.txt", at / ZdTemporaryNameFor("c.txt"));
  fs::create_directories(at / "Below");
  std::ofstream(at / "Below" / ZdTemporaryNameFor("d.txt")) << "below";
  std::ofstream(at / (ZdTemporaryNameFor("e.txt") + ".done"));
  if (std::getenv(kChildStays) != nullptr) {
    for (;;) pause();
  }
}

class TemporaryLeftovers : public zd_test::GameFolderTest {
 protected:
  // This program again, leaving its temporaries in `folder`; it has ended once its mark is
  // there, unless it stays.
  pid_t LeaveTemporaries(const fs::path& folder, bool stays) {
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> environment = {std::string(kChildFolder) + "=" + folder.string()};
    if (stays) environment.push_back(std::string(kChildStays) + "=1");
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=TemporaryLeftoverChild.LeavesItsTemporaries";
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    if (!stays) {
      waitpid(child, nullptr, 0);
      return child;
    }
    zd_test::PollUntil([&] {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".done") return true;
      }
      return false;
    });
    return child;
  }
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TemporaryLeftovers, AStartRemovesWhatEndedProcessesLeftAndNothingElse) {
  const fs::path ended = root_ / "Ended";
  const fs::path running = root_ / "Running";
  fs::create_directories(ended);
  fs::create_directories(running);
  ASSERT_GT(LeaveTemporaries(ended, false), 0);
  const pid_t stays = LeaveTemporaries(running, true);
  ASSERT_GT(stays, 0);
  // The user's own files, which only look like temporaries, in both folders; a leftover of an
  // earlier process that had this one's number; this process's own write in progress.
  const std::string ownLeftover = ZdTemporaryNameFor("own.txt");
  const std::vector<std::string> users = {"user.txt", "Save01.sav.tmp",
                                          "notes.txt.~zd1f-00000000.tmp",
                                          "y.~zd" + ZdTemporaryNameFor("x").substr(5)};
  for (const fs::path& folder : {ended, running}) {
    for (const std::string& name : users) PutAt(folder / name, "the user's");
  }
  PutAt(ended / ownLeftover, "left");
  PutAt(ended / "open.txt", "old");
  HANDLE open = CreateFileA((ended / "open.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);

  const std::vector<std::string> runningBefore = Names(running);
  const std::vector<std::string> belowBefore = Names(ended / "Below");
  EXPECT_EQ(ZdRemoveLeftoverTemporaries(ended.string()), 2);
  EXPECT_EQ(ZdRemoveLeftoverTemporaries(running.string()), 0);
  EXPECT_EQ(Names(running), runningBefore);
  EXPECT_EQ(Names(ended / "Below"), belowBefore);
  for (const std::string& name : users) EXPECT_EQ(GetAt(ended / name), "the user's") << name;
  EXPECT_FALSE(fs::exists(ended / ownLeftover));
  EXPECT_TRUE(fs::exists(ended / ZdTemporaryNameFor("open.txt")));
  // The folder and the link of the ended process are no regular files: they stay.
  std::size_t left = 0;
  for (const std::string& name : Names(ended)) left += ZdIsTemporaryName(name) ? 1 : 0;
  EXPECT_EQ(left, 3u);  // the folder, the link, the write in progress
  EXPECT_TRUE(CloseHandle(open));
  EXPECT_EQ(GetAt(ended / "open.txt"), "");

  kill(stays, SIGKILL);
  waitpid(stays, nullptr, 0);
  EXPECT_EQ(ZdRemoveLeftoverTemporaries(running.string()), 1);
}

// The end of the process removes the temporaries still written: the files they were to replace
// stay as they were.
TEST_F(TemporaryLeftovers, TheEndRemovesTheTemporariesInProgress) {
  Put("a.txt", "old");
  HANDLE open = CreateFileW(u"a.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(open, "new", 3, &written, nullptr));
  ASSERT_TRUE(fs::exists(root_ / ZdTemporaryNameFor("a.txt")));
  ZdRemoveTemporariesInProgress();
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("a.txt")));
  EXPECT_FALSE(CloseHandle(open));
  EXPECT_EQ(Get("a.txt"), "old");
}

}  // namespace
