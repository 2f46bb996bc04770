// Writes through the file stand-ins never reach through a link in the file's place, replace a
// file only once the new data is whole, and renames never replace what appears meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/FileTemporaries.h"
#include "platform/kernel32/KernelObject.h"
#include "tests/support/GameFolders.h"

namespace {

namespace fs = std::filesystem;

class FileReplace : public zd_test::GameFolderTest {
 protected:
  // Opens, writes the text, closes; the error of the first step that failed, else 0.
  DWORD WriteThrough(const char16_t* path, DWORD disposition, const std::string& text) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD written = 0;
    DWORD error = ERROR_SUCCESS;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) error = GetLastError();
    if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
    return error;
  }
};

// With FILE_FLAG_WRITE_THROUGH or without it (its data then synced behind the writer's back).
TEST_F(FileReplace, TheOldFileStaysUntilTheNewOneIsClosed) {
  for (const DWORD flags : {DWORD{0}, FILE_FLAG_WRITE_THROUGH}) {
    for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
      SCOPED_TRACE(disposition);
      SCOPED_TRACE(flags);
      Put("Game.ini", "old contents");
      chmod((root_ / "Game.ini").c_str(), 0640);
      HANDLE file = CreateFileW(u"GAME.ini", GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, flags, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), disposition == CREATE_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      DWORD written = 0;
      ASSERT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
      EXPECT_EQ(Get("Game.ini"), "old contents");  // a reader meanwhile sees the whole old file
      LARGE_INTEGER size{};
      ASSERT_TRUE(GetFileSizeEx(file, &size));
      EXPECT_EQ(size.QuadPart, 3);  // the handle itself starts empty
      ASSERT_TRUE(CloseHandle(file));
      EXPECT_EQ(Get("Game.ini"), "new");
      EXPECT_EQ(fs::status(root_ / "Game.ini").permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      EXPECT_FALSE(fs::exists(root_ / "GAME.ini"));
      EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Game.ini")));
    }
  }
  EXPECT_EQ(WriteThrough(u"missing.txt", TRUNCATE_EXISTING, "x"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("missing.txt")));
}

// A game rewriting its file every frame: each new content is in place when the close returns,
// the next writer is never refused, and once the syncs are done no descriptor of theirs is left.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(FileReplace, AFileRewrittenEveryFrameIsInPlaceAtEachClose) {
  ZdFinishFileSyncs();
  const int before = OpenDescriptors();
  for (int frame = 0; frame < 200; ++frame) {
    const std::string text = "counter=" + std::to_string(frame);
    ASSERT_EQ(WriteThrough(u"Counter.txt", CREATE_ALWAYS, text), ERROR_SUCCESS) << frame;
    ASSERT_EQ(Get("Counter.txt"), text);
  }
  ZdFinishFileSyncs();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Counter.txt")));
}

TEST_F(FileReplace, AWriteOpenNeverFollowsALinkInTheFilesPlace) {
  PutAt(outside_ / "victim.txt", "outside");
  fs::create_symlink(outside_ / "victim.txt", root_ / "Game.ini");
  fs::create_symlink(outside_ / "created.txt", root_ / "Log.txt");  // leads to no file yet
  struct Case {
    const char16_t* path;
    DWORD access;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {u"Game.ini", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {u"game.INI", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
      {u"Game.ini", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {u"Game.ini", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"Game.ini", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {u"Log.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {u"Log.txt", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {u"Log.txt", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.disposition) + " " + std::to_string(c.path[0]));
    EXPECT_EQ(WriteThrough(c.path, c.disposition, "overwritten"), c.error);
    EXPECT_EQ(GetAt(outside_ / "victim.txt"), "outside");
    EXPECT_FALSE(fs::exists(outside_ / "created.txt"));
    EXPECT_TRUE(fs::is_symlink(root_ / "Game.ini"));
    EXPECT_TRUE(fs::is_symlink(root_ / "Log.txt"));
  }
  // Reading is not writing: the stand-in still reads through the link.
  HANDLE file = CreateFileW(u"Game.ini", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
}

// Whether any descriptor of this process refers to the file with this identity.
bool HeldOpen(const struct stat& file) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat info{};
    if (stat(entry.path().c_str(), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino) return true;
  }
  return false;
}

// A replacing write holds the file it replaces until its rename is done and lets it go on the
// sync thread (where freeing its blocks waits for the device): once the syncs are done no
// descriptor is left on it, with the write through to the disk or without.
std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Once the sync thread is started, a replacing write hands its syncs over without starting a
// thread of its own (one started while a library loads would wait for the dynamic loader).
TEST_F(FileReplace, AStartedSyncThreadTakesTheWritesSyncs) {
  ZdStartFileSyncThread();
  ZdStartFileSyncThread();
  const std::size_t threads = ThreadCount();
  PutAt(root_ / "Game.ini", "the old contents");
  struct stat old{};
  ASSERT_EQ(stat((root_ / "Game.ini").c_str(), &old), 0);
  HANDLE file = CreateFileW(u"Game.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ThreadCount(), threads);
  ZdFinishFileSyncs();
  EXPECT_FALSE(HeldOpen(old));
  EXPECT_EQ(GetAt(root_ / "Game.ini"), "new");
}

TEST_F(FileReplace, TheReplacedFileIsLetGoOnceTheSyncsAreDone) {
  for (const DWORD flags : {DWORD{0}, DWORD{FILE_FLAG_WRITE_THROUGH}}) {
    SCOPED_TRACE(flags);
    PutAt(root_ / "Game.ini", "the old contents");
    struct stat old{};
    ASSERT_EQ(stat((root_ / "Game.ini").c_str(), &old), 0);
    HANDLE file = CreateFileW(u"Game.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, flags, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(GetAt(root_ / "Game.ini"), "new");
    ZdFinishFileSyncs();
    EXPECT_FALSE(HeldOpen(old));
  }
}

TEST_F(FileReplace, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  Put("Save01.sav", "old save");
  {
    zd_test::FileSizeLimit limit(4);
    HANDLE file = CreateFileW(u"Save01.sav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(written, 4u);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  }
  EXPECT_EQ(Get("Save01.sav"), "old save");
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Save01.sav")));

  // A folder where the new file would go: nothing is written.
  fs::create_directories(root_ / ZdTemporaryNameFor("Save01.sav") / "inner");
  EXPECT_EQ(WriteThrough(u"Save01.sav", CREATE_ALWAYS, "new save"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("Save01.sav"), "old save");
  EXPECT_TRUE(fs::exists(root_ / ZdTemporaryNameFor("Save01.sav") / "inner"));
  fs::remove_all(root_ / ZdTemporaryNameFor("Save01.sav"));

  // A folder that takes the file's place while it is written: the close reports it.
  HANDLE file = CreateFileW(u"Save01.sav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  fs::remove(root_ / "Save01.sav");
  fs::create_directories(root_ / "Save01.sav" / "inner");
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(fs::exists(root_ / ZdTemporaryNameFor("Save01.sav")));
}

TEST_F(FileReplace, LeftoversInTheTemporaryPlaceAreReplacedNeverFollowed) {
  PutAt(outside_ / "victim.txt", "outside");
  Put(ZdTemporaryNameFor("a.txt"), "left by a write that was cut off");
  fs::create_symlink(outside_ / "victim.txt", root_ / ZdTemporaryNameFor("b.txt"));
  fs::create_symlink(outside_ / "created.txt", root_ / ZdTemporaryNameFor("c.txt"));
  for (const char16_t* name : {u"a.txt", u"b.txt", u"c.txt"}) {
    EXPECT_EQ(WriteThrough(name, CREATE_ALWAYS, "fresh"), ERROR_SUCCESS);
  }
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(Get(name), "fresh") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / ZdTemporaryNameFor(name)))) << name;
  }
  EXPECT_EQ(GetAt(outside_ / "victim.txt"), "outside");
  EXPECT_FALSE(fs::exists(outside_ / "created.txt"));
}

TEST_F(FileReplace, ASecondReplacingWriterWaitsForTheFirstToClose) {
  HANDLE first = CreateFileW(u"shared.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(first, "first", 5, &written, nullptr));
  EXPECT_EQ(CreateFileW(u"SHARED.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_EQ(WriteThrough(u"shared.dat", CREATE_ALWAYS, "second"), ERROR_SUCCESS);
  EXPECT_EQ(Get("shared.dat"), "second");
}

TEST_F(FileReplace, RenamesWithoutReplacingKeepEveryExistingTarget) {
  PutAt(outside_ / "victim.txt", "outside");
  Put("a.dat", "data");
  Put("b.dat", "kept");
  fs::create_symlink(outside_ / "victim.txt", root_ / "c.dat");
  fs::create_symlink(outside_ / "nothing", root_ / "d.dat");
  fs::create_directory(root_ / "folder");
  for (const char16_t* target : {u"B.DAT", u"c.dat", u"d.dat", u"Folder"}) {
    EXPECT_FALSE(MoveFileW(u"a.dat", target));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  }
  EXPECT_EQ(Get("a.dat"), "data");
  EXPECT_EQ(Get("b.dat"), "kept");
  EXPECT_TRUE(fs::is_symlink(root_ / "c.dat"));
  EXPECT_TRUE(fs::is_symlink(root_ / "d.dat"));
  EXPECT_EQ(GetAt(outside_ / "victim.txt"), "outside");
  EXPECT_TRUE(MoveFileW(u"folder", u"folder2"));  // folders move too
  EXPECT_TRUE(fs::is_directory(root_ / "folder2"));
}

// Another writer creates the target over and over while the file is renamed over and over:
// every file it made must still be its own when it looks again.
TEST_F(FileReplace, ARenameNeverReplacesAFileThatAppearsMeanwhile) {
  const std::string target = (root_ / "map.mps.broken").string();
  std::atomic<bool> stop{false};
  std::atomic<int> replaced{0};
  std::thread rival([&] {
    while (!stop) {
      const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      struct stat mine{}, now{};
      fstat(fd, &mine);
      close(fd);
      std::this_thread::yield();
      if (lstat(target.c_str(), &now) != 0 || now.st_ino != mine.st_ino) {
        ++replaced;
      } else {
        unlink(target.c_str());
      }
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int moved = 0;
  for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < end; ++i) {
    const int fd = open("map.mps", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    if (MoveFileW(u"map.mps", u"map.mps.broken")) {
      ++moved;
      unlink(target.c_str());
    } else {
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    }
  }
  stop = true;
  rival.join();
  EXPECT_EQ(replaced.load(), 0) << moved << " renames went through";
}

}  // namespace
