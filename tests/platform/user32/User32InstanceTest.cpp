// The double-start lock's folder: used only when it is this user's own, so nobody else can
// receive the lock files and hold the lock to keep a game from starting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/support/OtherInstance.h"

namespace {

namespace fs = std::filesystem;

// A private XDG_RUNTIME_DIR while it lives, so the lock folder below it is the test's.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    std::string pattern = (fs::temp_directory_path() / "zd_runtime_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = pattern;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  const fs::path& Path() const { return path_; }
  fs::path LockFolder() const { return path_ / ("zedod-instances-" + std::to_string(getuid())); }

 private:
  fs::path path_;
  std::optional<std::string> saved_;
};

TEST(User32InstanceLockFolder, OurOwnFolderCarriesTheLock) {
  RuntimeFolder runtime;
  ZdSetModuleFolder("/tmp/zd-user32-lock-folder-" + std::to_string(getpid()));
  zd_test::OtherInstance other(u"Lock Folder Title");
  ASSERT_TRUE(other.Started());
  EXPECT_TRUE(other.Acquired());
  EXPECT_TRUE(ZdIsInstanceLockHeldElsewhere(u"Lock Folder Title"));
  struct stat info{};
  ASSERT_EQ(lstat(runtime.LockFolder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::is_empty(runtime.LockFolder()));
  other.End();
  ZdSetModuleFolder("");
}

// A folder in the lock folder's place that someone else made - another owner, open to others,
// or a link to a folder that is ours - receives no lock file. The start goes on without a
// lock (a second start is then not detected), and stderr says so.
TEST(User32InstanceLockFolder, AFolderSomeoneElseControlsIsNotUsed) {
  struct FolderCase {
    const char* name;
    // Makes what stands in the lock folder's place; returns the folder lock files would reach.
    fs::path (*make)(const RuntimeFolder& runtime);
    bool needsRoot;
  };
  const FolderCase cases[] = {
      {"another owner",
       [](const RuntimeFolder& runtime) {
         fs::create_directory(runtime.LockFolder());
         chmod(runtime.LockFolder().c_str(), 0700);
         if (chown(runtime.LockFolder().c_str(), 65534, 65534) != 0)
           ADD_FAILURE() << "chown failed";
         return runtime.LockFolder();
       },
       true},
      {"open to everyone",
       [](const RuntimeFolder& runtime) {
         fs::create_directory(runtime.LockFolder());
         chmod(runtime.LockFolder().c_str(), 0777);
         return runtime.LockFolder();
       },
       false},
      {"a link to a folder of ours",
       [](const RuntimeFolder& runtime) {
         const fs::path target = runtime.Path() / "elsewhere";
         fs::create_directory(target);
         chmod(target.c_str(), 0700);
         fs::create_directory_symlink(target, runtime.LockFolder());
         return target;
       },
       false},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a folder to another owner
    RuntimeFolder runtime;
    const fs::path reached = c.make(runtime);
    ZdSetModuleFolder("/tmp/zd-user32-lock-folder-" + std::to_string(getpid()));
    testing::internal::CaptureStderr();
    zd_test::OtherInstance other(u"Lock Folder Title");
    ASSERT_TRUE(other.Started());
    EXPECT_TRUE(other.Acquired());  // the start goes on
    EXPECT_FALSE(ZdIsInstanceLockHeldElsewhere(u"Lock Folder Title"));
    EXPECT_TRUE(ZdAcquireInstanceLock(u"Lock Folder Title"));
    ZdReleaseInstanceLock(u"Lock Folder Title");
    other.End();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_empty(reached));
    EXPECT_NE(said.find(runtime.LockFolder().string()), std::string::npos) << said;
    ZdSetModuleFolder("");
  }
}

}  // namespace
