// Replacing writes behind the frame (ZD_FILE_FLAG_WRITE_BEHIND): the close hands the bytes to
// the writer thread; reads of the file see them at once, the newest of several writes wins in
// reads and on disk, failures the disk shows at once fail as any write does and later ones
// are kept for the caller, and the queue lands before the process ends.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/FileTemporaries.h"
#include "platform/kernel32/Kernel32Memory.h"
#include "platform/kernel32/KernelObject.h"
#include "tests/support/GameFolders.h"

namespace {

namespace fs = std::filesystem;

class WriteBehind : public zd_test::GameFolderTest {
 protected:
  void TearDown() override {
    ZdHoldWritesBehind(false);
    ZdFinishFileSyncs();
    ZdTakeFailedWritesBehind();
    GameFolderTest::TearDown();
  }
  // Opens behind the frame, writes the text, closes; the error of the first step that failed.
  static DWORD WriteBehindOf(const char16_t* path, const std::string& text, DWORD disposition = CREATE_ALWAYS) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, disposition, ZD_FILE_FLAG_WRITE_BEHIND, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    DWORD error = ERROR_SUCCESS;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) error = GetLastError();
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    return error;
  }
  // The file as the stand-ins read it (OPEN_EXISTING); "<none>" when it cannot be opened.
  static std::string ReadBack(const char16_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<none>";
    LARGE_INTEGER size{};
    std::string bytes;
    if (GetFileSizeEx(file, &size)) bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) bytes = "<read failed>";
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
  }
};

// While the writer is held nothing is on disk: what the reads see comes from the queue.
TEST_F(WriteBehind, AReadSeesTheNewestWriteBeforeAndAfterItIsInPlace) {
  Put("Counter.txt", "old");
  ZdHoldWritesBehind(true);
  ASSERT_EQ(WriteBehindOf(u"Counter.txt", "first"), ERROR_SUCCESS);
  EXPECT_EQ(ReadBack(u"COUNTER.TXT"), "first");
  EXPECT_EQ(Get("Counter.txt"), "old");
  // Several writes in a row: the newest one is read, and it is the one that lands.
  for (const char* text : {"second", "third, longer than the others", "last"}) {
    ASSERT_EQ(WriteBehindOf(u"counter.txt", text), ERROR_SUCCESS);
    EXPECT_EQ(ReadBack(u"Counter.txt"), text);
  }
  // A new file is read too; a read-only create of it finds it there.
  ASSERT_EQ(WriteBehindOf(u"Sub.txt", "new file"), ERROR_SUCCESS);
  EXPECT_EQ(ReadBack(u"sub.TXT"), "new file");
  EXPECT_FALSE(fs::exists(root_ / "Sub.txt"));
  EXPECT_EQ(CreateFileW(u"Sub.txt", GENERIC_READ, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // A read handle keeps the bytes it opened, whatever is written after.
  HANDLE held = CreateFileW(u"Counter.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(WriteBehindOf(u"Counter.txt", "after the open"), ERROR_SUCCESS);
  char buffer[16] = {};
  DWORD read = 0;
  ASSERT_EQ(SetFilePointer(held, 1, nullptr, FILE_BEGIN), 1u);
  ASSERT_TRUE(ReadFile(held, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "ast");
  CloseHandle(held);

  ZdHoldWritesBehind(false);
  ZdFinishFileSyncs();
  EXPECT_EQ(Get("Counter.txt"), "after the open");
  EXPECT_EQ(Get("Sub.txt"), "new file");
  EXPECT_EQ(ReadBack(u"Counter.txt"), "after the open");
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Counter.txt")));
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Sub.txt")));
  EXPECT_TRUE(ZdTakeFailedWritesBehind().empty());
}

// A game rewriting its file every frame reads each new content back at once; once the queue is
// done the last one is on disk with the old file's permissions.
TEST_F(WriteBehind, AFileRewrittenEveryFrameReadsBackItsNewestContent) {
  Put("Frame.txt", "old");
  fs::permissions(root_ / "Frame.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (int frame = 0; frame < 200; ++frame) {
    const std::string text = "frame=" + std::to_string(frame) + std::string(static_cast<std::size_t>(frame), 'x');
    ASSERT_EQ(WriteBehindOf(u"Frame.txt", text), ERROR_SUCCESS) << frame;
    ASSERT_EQ(ReadBack(u"Frame.txt"), text) << frame;
  }
  ZdFinishFileSyncs();
  EXPECT_EQ(Get("Frame.txt"), "frame=199" + std::string(199, 'x'));
  EXPECT_EQ(fs::status(root_ / "Frame.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Frame.txt")));
}

// The handle itself is a file: seeks, a write past the end (zeros between), a read of what it
// wrote, its size and a cut at the pointer, as on disk.
TEST_F(WriteBehind, TheHandleWorksLikeAFileOnDisk) {
  HANDLE file = CreateFileW(u"Shape.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            ZD_FILE_FLAG_WRITE_BEHIND, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "abcdef", 6, &done, nullptr));
  ASSERT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  ASSERT_TRUE(WriteFile(file, "XY", 2, &done, nullptr));
  ASSERT_EQ(SetFilePointer(file, 2, nullptr, FILE_END), 8u);
  ASSERT_TRUE(WriteFile(file, "Z", 1, &done, nullptr));
  EXPECT_EQ(GetFileSize(file, nullptr), 9u);
  ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), std::string("abXYef\0\0Z", 9));
  ASSERT_EQ(SetFilePointer(file, -2, nullptr, FILE_CURRENT), 7u);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_TRUE(FlushFileBuffers(file));
  ASSERT_TRUE(CloseHandle(file));
  ZdFinishFileSyncs();
  EXPECT_EQ(Get("Shape.bin"), std::string("abXYef\0", 7));
}

TEST_F(WriteBehind, FailuresTheDiskShowsAtOnceFailAsAnyWriteDoes) {
  Put("Note.txt", "old note");
  {
    zd_test::FileSizeLimit limit(4);
    HANDLE file = CreateFileW(u"Note.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, ZD_FILE_FLAG_WRITE_BEHIND, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(written, 4u);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  }
  EXPECT_EQ(ReadBack(u"Note.txt"), "old note");

  struct Case {
    const char* what;
    const char16_t* path;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {"a missing folder", u"Missing/Note.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"a missing file to truncate", u"Absent.txt", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
      {"a folder in the file's place", u"Folder", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"a link in the file's place", u"Link.txt", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
  };
  fs::create_directories(root_ / "Folder");
  PutAt(outside_ / "victim.txt", "outside");
  fs::create_symlink(outside_ / "victim.txt", root_ / "Link.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WriteBehindOf(c.path, "text", c.disposition), c.error);
  }
  EXPECT_EQ(GetAt(outside_ / "victim.txt"), "outside");
  EXPECT_FALSE(fs::exists(root_ / "Absent.txt"));

  // A folder that takes the file's place while it is written: the close reports it.
  HANDLE file = CreateFileW(u"Note.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, ZD_FILE_FLAG_WRITE_BEHIND, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  fs::remove(root_ / "Note.txt");
  fs::create_directories(root_ / "Note.txt" / "inner");
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ZdFinishFileSyncs();
  EXPECT_TRUE(ZdTakeFailedWritesBehind().empty());
}

// The queue is bounded: once 8 writes or 32 MiB wait for the disk, the next close waits until
// it is below that again, so a game that writes faster than the disk takes its writes never
// leaves the end of the process more than that to land. Writes land in turn: once the close
// of a write has returned, every write handed over 8 writes (or 32 MiB) before it is in place.
TEST_F(WriteBehind, TheQueueWaitingForTheDiskIsBounded) {
  const auto name = [](int i) { return "q" + std::to_string(i) + ".txt"; };
  const auto wide = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
  // Files that exist already: a new name would wait for the queue at its folder's listing.
  constexpr int kSmall = 48;
  for (int i = 0; i < kSmall; ++i) Put(name(i), "old");
  for (int k = 0; k < kSmall; ++k) {
    ASSERT_EQ(WriteBehindOf(wide(name(k)).c_str(), "new " + name(k)), ERROR_SUCCESS);
    if (k >= 8) {
      ASSERT_EQ(Get(name(k - 8)), "new " + name(k - 8));
    }
  }
  // Texts of 12 MiB: at most two wait (a third would pass 32 MiB).
  constexpr int kLarge = 5;
  for (int k = 0; k < kLarge; ++k) Put(name(100 + k), "old");
  for (int k = 0; k < kLarge; ++k) {
    ASSERT_EQ(WriteBehindOf(wide(name(100 + k)).c_str(), std::string(std::size_t{12} << 20, static_cast<char>('a' + k))),
              ERROR_SUCCESS);
    if (k >= 2) {
      ASSERT_EQ(Get(name(100 + k - 2)), std::string(std::size_t{12} << 20, static_cast<char>('a' + k - 2)));
    }
  }
  ZdFinishFileSyncs();
  for (int k = 0; k < kSmall; ++k) EXPECT_EQ(Get(name(k)), "new " + name(k));
}

// What only the writer thread finds keeps the old file and is kept for the caller.
TEST_F(WriteBehind, AFailureOnTheWriterThreadKeepsTheOldFileAndIsKept) {
  Put("Late.txt", "old late");
  ZdHoldWritesBehind(true);
  ASSERT_EQ(WriteBehindOf(u"Late.txt", "never lands"), ERROR_SUCCESS);
  ASSERT_EQ(WriteBehindOf(u"Fine.txt", "lands"), ERROR_SUCCESS);
  // Where the writer makes its file.
  fs::create_directories(root_ / ZdTemporaryNameFor("Late.txt") / "inner");
  ZdHoldWritesBehind(false);
  ZdFinishFileSyncs();
  EXPECT_EQ(Get("Late.txt"), "old late");
  EXPECT_EQ(ReadBack(u"Late.txt"), "old late");
  EXPECT_EQ(Get("Fine.txt"), "lands");
  EXPECT_TRUE(fs::exists(root_ / ZdTemporaryNameFor("Late.txt") / "inner"));
  const std::vector<ZdFailedWrite> failed = ZdTakeFailedWritesBehind();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(fs::path(failed[0].path).filename(), "Late.txt");
  EXPECT_EQ(failed[0].error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ZdTakeFailedWritesBehind().empty());
}

// Every other call on the file waits for its write behind, so it acts on the new file: a
// write-through, an append, a delete, a move and the attribute query come after it.
TEST_F(WriteBehind, OtherCallsOnTheFileComeAfterItsWrite) {
  ASSERT_EQ(WriteBehindOf(u"Order.txt", "behind"), ERROR_SUCCESS);
  HANDLE through = CreateFileW(u"Order.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr);
  ASSERT_NE(through, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(through, "through", 7, &done, nullptr));
  ASSERT_TRUE(CloseHandle(through));
  EXPECT_EQ(Get("Order.txt"), "through");

  ASSERT_EQ(WriteBehindOf(u"Order.txt", "behind again"), ERROR_SUCCESS);
  HANDLE append = CreateFileW(u"Order.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(append, INVALID_HANDLE_VALUE);
  ASSERT_NE(SetFilePointer(append, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  ASSERT_TRUE(WriteFile(append, "+", 1, &done, nullptr));
  CloseHandle(append);
  EXPECT_EQ(Get("Order.txt"), "behind again+");

  ASSERT_EQ(WriteBehindOf(u"Gone.txt", "deleted"), ERROR_SUCCESS);
  EXPECT_NE(GetFileAttributesW(u"Gone.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileW(u"Gone.txt"));
  ASSERT_EQ(WriteBehindOf(u"Moved.txt", "moved"), ERROR_SUCCESS);
  EXPECT_TRUE(MoveFileW(u"Moved.txt", u"Landed.txt"));
  ZdFinishFileSyncs();
  EXPECT_FALSE(fs::exists(root_ / "Gone.txt"));
  EXPECT_FALSE(fs::exists(root_ / "Moved.txt"));
  EXPECT_EQ(Get("Landed.txt"), "moved");
}

// The program itself, started again on the game folder, writes behind and ends at once, by
// exit and by ExitProcess: its writer has taken no write yet (held until just before the end),
// and once it is gone every file is whole on disk. (A separate program rather than a fork: a
// forked child of a process with threads may start no thread of its own under ThreadSanitizer.)
const char* const kEndWrites[] = {"End1.dat", "End2.dat", "End3.dat"};
const std::size_t kEndSize = 3u << 20;

TEST(WriteBehindEnd, WritesAndEnds) {
  const char* folder = std::getenv("ZD_WRITE_BEHIND_END_FOLDER");
  const char* how = std::getenv("ZD_WRITE_BEHIND_END_BY");
  if (folder == nullptr || how == nullptr) GTEST_SKIP() << "run by TheEndOfTheProcessLandsEveryQueuedWrite";
  ASSERT_EQ(chdir(folder), 0);
  const std::string big(kEndSize, 'b');
  ZdHoldWritesBehind(true);
  bool ok = true;
  for (const char* name : kEndWrites) {
    const std::u16string wide(name, name + std::strlen(name));
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, ZD_FILE_FLAG_WRITE_BEHIND, nullptr);
    DWORD written = 0;
    ok = ok && file != INVALID_HANDLE_VALUE &&
         WriteFile(file, big.data(), static_cast<DWORD>(big.size()), &written, nullptr) && CloseHandle(file);
  }
  ZdHoldWritesBehind(false);
  if (std::string(how) == "ExitProcess") ExitProcess(ok ? 0 : 3);
  std::exit(ok ? 0 : 3);
}

TEST_F(WriteBehind, TheEndOfTheProcessLandsEveryQueuedWrite) {
  for (const char* how : {"exit", "ExitProcess"}) {
    SCOPED_TRACE(how);
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    const std::string folderSetting = "ZD_WRITE_BEHIND_END_FOLDER=" + root_.string();
    const std::string howSetting = std::string("ZD_WRITE_BEHIND_END_BY=") + how;
    std::vector<std::string> environment = {folderSetting, howSetting};
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=WriteBehindEnd.WritesAndEnds";
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const char* name : kEndWrites) {
      std::error_code ec;
      EXPECT_EQ(fs::file_size(root_ / name, ec), kEndSize) << name;
      EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor(name))) << name;
      fs::remove(root_ / name, ec);
    }
  }
}

}  // namespace
