// Shared pieces of the archive tests: game-like data, a sample folder of members, the
// member forms the packer writes, and a fixture with a temporary game folder.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZeDodSource/Windows/ZdFileWin/ZdFileWin.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/base/Utf16.h"
#include "tools/archive/ArchivePacker.h"

namespace ZeDod::ArchiveTest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ArchivePacker::PackEntry;
using ArchivePacker::PackOptions;

// Little-endian 64-bit value at a byte offset (the archive's table fields).
inline void Put64(Bytes& b, std::uint64_t at, std::uint64_t v) {
  // Writes in place, so b must already hold at least at + 8 bytes. With v = 0x0102 and at = 4,
  // b[4] becomes 2, b[5] becomes 1 and the next six bytes 0.
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Mixes random bytes with copies of earlier stretches, so the LZ forms find matches and the data
// is still not trivial. The same size and seed give the same bytes, which lets a test build its
// expected data again instead of keeping it.
inline Bytes GameData(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    if (out.size() > 64 && rng() % 2) {
      // The copy starts at least 33 bytes before the end and is 4 to 63 bytes long, so a long one
      // runs into bytes it has just written, as overlapping LZ matches do. The size check above
      // keeps the modulus above zero.
      const std::size_t from = rng() % (out.size() - 32);
      const std::size_t len = 4 + rng() % 60;
      for (std::size_t i = 0; i < len && out.size() < n; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return out;
}

// The sizes cover the edges: empty, one byte, 2048 and 2049, and one large member. Tests pick
// entries by position, such as 0 for x.ogg and 2 for a.png, and expect searches to list them in
// this order, so add new ones at the end.
inline std::vector<PackEntry> SampleEntries() {
  return {
      {"BGM/x.ogg", GameData(5000, 1)},
      {"BGM/Title.ogg", GameData(2049, 2)},
      {"Picture/face/a.png", GameData(70000, 3)},
      {"Picture/b.png", GameData(2048, 4)},
      {"Picture/c.b.png", GameData(10, 5)},
      {"Map/empty.mps", {}},
      {"Map/one.mps", {42}},
      {"readme.txt", GameData(300, 6)},
  };
}

// Reads a member whole through the stream in uneven pieces.
inline Bytes ReadInPieces(MemberStream& s, std::size_t piece) {
  // A read of 0 bytes is taken as the end, so piece must not be 0.
  Bytes out;
  Bytes buffer(piece);
  for (;;) {
    const std::size_t n = ArchiveMemberRead(s, buffer.data(), piece);
    if (n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

struct Form {
  const char* name;
  int form;
  int spanKB;
  bool encipher;
  bool tableStored;
  std::string key;
};

inline const Form kForms[] = {
    {"stored", ArchivePacker::kStored, 255, true, false, "QZKMVTLP"},
    {"stored plain", ArchivePacker::kStored, 255, false, true, "QZKMVTLP"},
    {"lz", ArchivePacker::kLz, 255, true, false, "another key string"},
    {"huffman whole", ArchivePacker::kHuffman, 255, true, true, "k"},
    {"huffman partial", ArchivePacker::kHuffman, 1, true, false, "QZKMVTLP"},
    {"lz huffman whole", ArchivePacker::kLzHuffman, 255, true, false, "0123456789012345678901234567890123456789"
                                                                      "0123456789012345678901234567890123456789"},
    {"lz huffman partial", ArchivePacker::kLzHuffman, 1, false, false, "QZKMVTLP"},
    {"lz huffman span 0", ArchivePacker::kLzHuffman, 0, true, true, "abcd"},
};

// Options not named by the form keep the packer's defaults.
inline PackOptions OptionsOf(const Form& f) {
  PackOptions o;
  o.form = f.form;
  o.huffmanSpanKB = f.spanKB;
  o.encipher = f.encipher;
  o.tableStored = f.tableStored;
  o.keyString = f.key;
  return o;
}

inline std::string Cut63(const std::string& key) { return key.size() > 63 ? key.substr(0, 63) : key; }

class ArchiveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zd_archive_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run of the same test may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    // Mounts are ended before their files are deleted, and the settings are reset because the next
    // test may run in the same process.
    TerminateArchiveAccess();
    SetArchiveBaseFolder(nullptr);
    SetArchiveKeyString(nullptr);
    SetArchiveExtension("");
    fs::remove_all(root_);
  }
  void Write(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    // Replaces an existing file; the stream closes on return, so the bytes can be read back at
    // once.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::u16string Wide(const fs::path& p) { return ZdUtf8ToUtf16(p.string()); }
  Bytes ReadLowLevel(const fs::path& p, std::size_t piece, int* inArchive = nullptr) {
    const LowLevelFile f = LowLevelFileOpen(Wide(p).c_str(), 0);
    // A failed open gives four nines, which no caller expects as content, and leaves inArchive as
    // the caller set it.
    if (f == 0) return {9, 9, 9, 9};
    if (inArchive) *inArchive = LowLevelFileIsInArchive(f);
    Bytes out;
    Bytes buffer(piece);
    for (;;) {
      // With items of one byte the result is a byte count, and a short last piece is not lost.
      const std::size_t n = LowLevelFileRead(buffer.data(), 1, piece, f);
      if (n == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(LowLevelFileEof(f), -1);
    LowLevelFileClose(f);
    return out;
  }
  fs::path root_;
};


}  // namespace ZeDod::ArchiveTest
