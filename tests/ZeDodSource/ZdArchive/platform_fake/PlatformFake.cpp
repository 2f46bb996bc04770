// A test fake of the kernel and file stand-ins the archive tests need, for builds where the
// real stand-ins are not linked in. Every definition is weak: when the real stand-in is in
// the link, it is the one used.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/PathResolve.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/kernel32/KernelObject.h"

#define ZD_WEAK __attribute__((weak))

namespace {

struct FakeTable {
  std::mutex lock;
  std::map<std::intptr_t, std::shared_ptr<ZdKernelObject>> objects;
  std::intptr_t next = 16;
};
FakeTable& Table() {
  static FakeTable* table = new FakeTable;
  return *table;
}

class FakeFile : public ZdKernelObject {
 public:
  int fd = -1;
  ~FakeFile() override {
    if (fd >= 0) close(fd);
  }
};

// Each name of the path matched case-insensitively against the real folder.
std::string Resolve(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::string out = path.size() && path[0] == '/' ? "/" : "";
  std::size_t i = out.size();
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty()) {
      const std::string folder = out.empty() ? "." : out;
      std::string actual = part;
      struct stat st {};
      if (stat((out + part).c_str(), &st) != 0) {
        if (DIR* dir = opendir(folder.c_str())) {
          while (dirent* d = readdir(dir)) {
            if (strcasecmp(d->d_name, part.c_str()) == 0) {
              actual = d->d_name;
              break;
            }
          }
          closedir(dir);
        }
      }
      out += actual;
      if (j < path.size()) out += "/";
    }
    i = j + 1;
  }
  return out;
}

}  // namespace

ZD_WEAK HANDLE ZdAddKernelObject(std::shared_ptr<ZdKernelObject> object) {
  FakeTable& t = Table();
  std::lock_guard guard(t.lock);
  const std::intptr_t id = t.next++;
  t.objects[id] = std::move(object);
  return reinterpret_cast<HANDLE>(id);
}

ZD_WEAK std::shared_ptr<ZdKernelObject> ZdFindKernelObject(HANDLE handle) {
  FakeTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::intptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

ZD_WEAK BOOL CloseHandle(HANDLE handle) {
  FakeTable& t = Table();
  std::lock_guard guard(t.lock);
  if (t.objects.erase(reinterpret_cast<std::intptr_t>(handle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

ZD_WEAK std::size_t ZdOpenKernelObjectCount() {
  FakeTable& t = Table();
  std::lock_guard guard(t.lock);
  return t.objects.size();
}

ZD_WEAK std::string ZdResolvePath(std::u16string_view path) { return Resolve(ZdUtf16ToUtf8(path)); }
ZD_WEAK std::string ZdResolvePathUtf8(std::string_view path) { return Resolve(std::string(path)); }
ZD_WEAK void ZdForgetFolderListings() {}

ZD_WEAK HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD,
                           HANDLE) {
  const std::string linuxPath = ZdResolvePath(path);
  int flags = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (disposition == CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
  if (disposition == OPEN_ALWAYS) flags |= O_CREAT;
  struct stat st {};
  if (stat(linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = open(linuxPath.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto file = std::make_shared<FakeFile>();
  file->fd = fd;
  return ZdAddKernelObject(file);
}

ZD_WEAK BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD want, DWORD* got, OVERLAPPED*) {
  auto f = ZdFindKernelObjectAs<FakeFile>(h);
  if (!f) return FALSE;
  const ssize_t n = read(f->fd, buffer, want);
  if (n < 0) return FALSE;
  if (got) *got = static_cast<DWORD>(n);
  return TRUE;
}

ZD_WEAK BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD want, DWORD* done, OVERLAPPED*) {
  auto f = ZdFindKernelObjectAs<FakeFile>(h);
  if (!f) return FALSE;
  const ssize_t n = write(f->fd, buffer, want);
  if (n < 0) return FALSE;
  if (done) *done = static_cast<DWORD>(n);
  return TRUE;
}

ZD_WEAK BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) {
  auto f = ZdFindKernelObjectAs<FakeFile>(h);
  if (!f) return FALSE;
  const off_t r = lseek(f->fd, distance.QuadPart, method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END);
  if (r < 0) return FALSE;
  if (position) position->QuadPart = r;
  return TRUE;
}

ZD_WEAK DWORD SetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method) {
  LARGE_INTEGER d;
  d.QuadPart = high ? (static_cast<LONGLONG>(*high) << 32 | static_cast<DWORD>(distance)) : distance;
  LARGE_INTEGER p{};
  if (!SetFilePointerEx(h, d, &p, method)) return INVALID_SET_FILE_POINTER;
  if (high) *high = p.u.HighPart;
  return p.u.LowPart;
}

ZD_WEAK BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
  auto f = ZdFindKernelObjectAs<FakeFile>(h);
  if (!f) return FALSE;
  struct stat st {};
  if (fstat(f->fd, &st) != 0) return FALSE;
  size->QuadPart = st.st_size;
  return TRUE;
}

ZD_WEAK BOOL DeleteFileW(LPCWSTR path) { return unlink(ZdResolvePath(path).c_str()) == 0; }

ZD_WEAK DWORD GetTickCount() {
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}
