// A regular file mapped read-only into memory: only the pages that are read are ever brought
// in, so a decoder that reads a file in place pays for what it reads, not for what follows.
// The mapping is private to the process and stays valid while the file is replaced (the
// file stand-ins replace a file by renaming a new one into its place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ZdMappedFile {
 public:
  ZdMappedFile() = default;
  ~ZdMappedFile() { Unmap(); }
  ZdMappedFile(ZdMappedFile&& other) noexcept;
  ZdMappedFile& operator=(ZdMappedFile&& other) noexcept;
  ZdMappedFile(const ZdMappedFile&) = delete;
  ZdMappedFile& operator=(const ZdMappedFile&) = delete;

  // Maps the regular file at the (Linux) path, after the writes handed over for it have landed;
  // false when it is no regular file, is empty or cannot be mapped.
  bool Map(const std::string& path);
  void Unmap();
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};
