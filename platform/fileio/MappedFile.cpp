/*
 * Holds a whole regular file as a read-only private mapping, where a null pointer with size 0
 * stands for nothing mapped; moves hand that pair over, and Map drops any earlier mapping before
 * it tries the new file.
 */
#include "platform/fileio/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/fileio/FileIo.h"
#include "platform/fileio/PlainFiles.h"

ZdMappedFile::ZdMappedFile(ZdMappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZdMappedFile& ZdMappedFile::operator=(ZdMappedFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool ZdMappedFile::Map(const std::string& path) {
  Unmap();
  ZdWaitForWritesBehind(path);
  const int fd = ZdOpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat info {};
  bool mapped = false;
  // mmap refuses a length of zero, so an empty file ends as false with nothing mapped.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    void* at = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at != MAP_FAILED) {
      data_ = static_cast<std::uint8_t*>(at);
      size_ = static_cast<std::size_t>(info.st_size);
      mapped = true;
    }
  }
  // A mapping outlives its descriptor, so none stays open.
  close(fd);
  return mapped;
}

void ZdMappedFile::Unmap() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}
