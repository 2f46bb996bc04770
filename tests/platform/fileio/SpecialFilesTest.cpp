// A pipe, a socket or a device where a game names a file: the file layer reads it as no file at
// all (an open of a pipe would wait for a writer, a read of a device for an end that never
// comes), and a write puts a file in its place.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileCopy.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/fileio/WholeFile.h"
#include "tests/support/GameFolders.h"
#include "tests/support/PollUntil.h"

namespace {

namespace fs = std::filesystem;

struct Kind {
  const char* what;
  std::function<bool(const fs::path&)> make;
  bool replaceable;  // a write may put a file in its place (a link to a device is refused as any link)
};

bool MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the socket's name stays in the folder
  return bound;
}

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"a named pipe", [](const fs::path& p) { return mkfifo(p.c_str(), 0666) == 0; }, true},
      {"a socket", MakeSocket, true},
      // A read of it never ends: its bytes never run out.
      {"a link to a device", [](const fs::path& p) { return symlink("/dev/zero", p.c_str()) == 0; }, false},
  };
  return kinds;
}

class SpecialFiles : public zd_test::GameFolderTest {
 protected:
  // Makes the kind under the name; every step on it below ends by itself (the watchdog aborts
  // the program when one waits for the other end of the pipe instead).
  bool Make(const Kind& kind, const std::string& name) {
    fs::create_directories(root_ / "Data");
    return kind.make(root_ / name);
  }
};

TEST_F(SpecialFiles, ReadsFindNoFile) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    const std::string name = "Data/thing.png";
    ASSERT_TRUE(Make(kind, name));
    zd_test::Watchdog watchdog(std::string("a read of ") + kind.what);
    const std::u16string wide = ZdUtf8ToUtf16(name);
    for (const DWORD access : {GENERIC_READ, GENERIC_READ | GENERIC_WRITE}) {
      SetLastError(ERROR_SUCCESS);
      EXPECT_EQ(CreateFileW(wide.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
                INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << access;
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    std::string bytes = "left";
    EXPECT_FALSE(ZdReadPlainFile((root_ / name).string(), bytes));
    EXPECT_FALSE(CopyFileA(name.c_str(), "Data/copy.png", FALSE));
    EXPECT_FALSE(fs::exists(root_ / "Data/copy.png"));
    // Nothing was put in its place.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(root_ / name)));
    fs::remove_all(root_ / "Data");
  }
}

TEST_F(SpecialFiles, WritesPutAFileInItsPlace) {
  struct Write {
    const char* what;
    std::function<bool(const std::string&)> write;
  };
  const std::vector<Write> writes = {
      {"a whole-file write", [](const std::string& n) { return ZdWriteWholeFile(n, "new text") == ERROR_SUCCESS; }},
      {"an append", [](const std::string& n) { return ZdAppendToFile(n, "new text") == ERROR_SUCCESS; }},
  };
  for (const Kind& kind : Kinds()) {
    for (const Write& write : writes) {
      SCOPED_TRACE(std::string(kind.what) + ", " + write.what);
      const std::string name = "Data/thing.txt";
      ASSERT_TRUE(Make(kind, name));
      zd_test::Watchdog watchdog(std::string(write.what) + " to " + kind.what);
      EXPECT_EQ(write.write(name), kind.replaceable);
      if (kind.replaceable) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / name)));
        EXPECT_EQ(Get(name), "new text");
      } else {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / name)));
      }
      fs::remove_all(root_ / "Data");
    }
  }
}

}  // namespace
