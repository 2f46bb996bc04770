// The reader on memory images: every member form, lookups, seeks, searches and damaged archives.
#include "tests/ZeDodSource/ZdArchive/ArchiveTestSupport.h"

#include <limits>

#include "platform/base/FileReadRoom.h"

namespace ZeDod {
namespace {

using namespace ArchiveTest;

TEST(ArchiveReader, EveryFormReadsBackFromAMemoryImage) {
  const auto entries = SampleEntries();
  for (const Form& f : kForms) {
    Bytes image = ArchivePacker::PackArchive(entries, OptionsOf(f));
    const Bytes original = image;
    MountedArchive a;
    InitializeMountedArchive(a);
    ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 0, 0, f.key.c_str(), u"mem"), 0) << f.name;
    for (const PackEntry& e : entries) {
      MemberStream s;
      ASSERT_EQ(ArchiveMemberOpen(s, a, e.path.c_str(), 0), 0) << f.name << " " << e.path;
      EXPECT_EQ(GetArchiveMemberSize(s), std::int64_t(e.data.size()));
      EXPECT_EQ(ReadInPieces(s, 777), e.data) << f.name << " " << e.path;
      EXPECT_EQ(ArchiveMemberEof(s), -1);
      ArchiveMemberClose(s);
    }
    ReleaseMountedArchiveData(a);
    // The caller's image, deciphered in place while mounted, is given back as it was.
    EXPECT_EQ(image, original) << f.name;
  }
}

TEST(ArchiveReader, KeptEncipheredAndCopiedImagesReadTheSameBytes) {
  const auto entries = SampleEntries();
  const Form& f = kForms[0];
  for (int copy : {0, 1}) {
    Bytes image = ArchivePacker::PackArchive(entries, OptionsOf(f));
    const Bytes original = image;
    MountedArchive a;
    InitializeMountedArchive(a);
    ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), copy, 1, nullptr, nullptr), 0);
    EXPECT_EQ(image, original);  // kept enciphered (or copied): the caller's bytes untouched
    MemberStream s;
    ASSERT_EQ(ArchiveMemberOpen(s, a, "picture\\FACE\\A.PNG", 0), 0);
    // Reads at odd offsets decipher from the right key byte.
    ArchiveMemberSeek(s, 12345, 0);
    Bytes part(1001);
    EXPECT_EQ(ArchiveMemberRead(s, part.data(), part.size()), part.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), entries[2].data.begin() + 12345));
    ArchiveMemberClose(s);
    ReleaseMountedArchiveData(a);
  }
}

TEST(ArchiveReader, LookupAndSeekRules) {
  PackOptions stored;
  stored.form = ArchivePacker::kStored;
  Bytes image = ArchivePacker::PackArchive(
      {{"P/Q", {1, 2, 3}}, {"P/R.PNG", {4}}, {"P/S/T.PNG", Bytes(10, 9)}}, stored);
  MountedArchive a;
  InitializeMountedArchive(a);
  ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"P\\Q\\R.PNG", false},  // Q is a file, not a folder
      {"P\\S", false},         // a folder is no member
      {"P/r.png", true},       {"\\P\\S\\T.PNG", true}, {"P\\X\\T.PNG", false},
      {"R.PNG", false},        {"p/s/t.png", true},
  };
  for (const Case& c : cases) {
    MemberStream s;
    EXPECT_EQ(ArchiveMemberOpen(s, a, c.path, 0) == 0, c.found) << c.path;
    if (c.found) ArchiveMemberClose(s);
  }
  MemberStream s;
  ASSERT_EQ(ArchiveMemberOpen(s, a, "P/S/T.PNG", 0), 0);
  ArchiveMemberSeek(s, 10 + 10, 0);
  EXPECT_EQ(ArchiveMemberTell(s), 10);
  std::uint8_t b;
  EXPECT_EQ(ArchiveMemberRead(s, &b, 1), 0u);
  EXPECT_EQ(ArchiveMemberEof(s), -1);
  ArchiveMemberSeek(s, -3, 2);
  EXPECT_EQ(ArchiveMemberEof(s), 0);
  EXPECT_EQ(ArchiveMemberTell(s), 7);
  ArchiveMemberSeek(s, -100, 1);
  EXPECT_EQ(ArchiveMemberTell(s), 0);
  ArchiveMemberClose(s);
  std::int32_t offset = 0;
  std::int32_t size = 0;
  EXPECT_EQ(GetArchiveMemberLocation(a, 1200, u"P\\Q", &offset, &size), 0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(image[offset], 1);  // a stored member, deciphered in place
  ReleaseMountedArchiveData(a);
}

std::vector<std::string> ListArchive(MountedArchive& a, const char* pattern) {
  std::vector<std::string> names;
  FindFileInfoW info;
  ArchiveFindRecord* find = ArchiveFindFirst(a, pattern, &info);
  if (find == nullptr) return names;
  do {
    names.push_back(ZdUtf16ToUtf8(info.name) + (info.directory ? "/" : ""));
  } while (ArchiveFindNext(find, &info) == 0);
  ArchiveFindClose(find);
  return names;
}


TEST(ArchiveReader, FolderSearchesFollowTheArchiveWildcardRule) {
  PackOptions o;
  o.form = ArchivePacker::kStored;
  Bytes image = ArchivePacker::PackArchive({{"Pic/A.PNG", {1}},
                                            {"Pic/a.b.png", {2}},
                                            {"Pic/sub", {}, true},
                                            {"Pic/Note.txt", {3}},
                                            {"top.png", {4}}},
                                           o);
  MountedArchive a;
  InitializeMountedArchive(a);
  ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Pic\\*", {"A.PNG", "a.b.png", "sub/", "Note.txt", "./", "../"}},
      {"*", {"Pic/", "top.png", "./"}},  // the root has no ".."
      // '*' stops at the first '.', so a.b.png does not match (kept as the archive does it).
      {"pic/*.png", {"A.PNG"}},
      {"PIC/?OTE.TXT", {"Note.txt"}},
      {"Pic/*.zzz", {}},
      {"Missing/*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListArchive(a, c.pattern), c.names) << c.pattern;
  EXPECT_EQ(MatchArchiveWildcard("A.PNG", "*.PNG"), 0);
  EXPECT_EQ(MatchArchiveWildcard("A.B.PNG", "*.PNG"), -1);
  EXPECT_EQ(MatchArchiveWildcard("ABC", "A*"), 0);
  EXPECT_EQ(MatchArchiveWildcard("", "**"), 0);
  ReleaseMountedArchiveData(a);
}

TEST(ArchiveFormat, NameEntriesAndPartialHuffmanLayout) {
  PackOptions o;
  o.form = ArchivePacker::kHuffman;
  o.huffmanSpanKB = 1;
  o.tableStored = true;
  Bytes image = ArchivePacker::PackArchive({{"abcd", GameData(2048, 1)}, {"e", GameData(2049, 2)}}, o);
  MountedArchive a;
  InitializeMountedArchive(a);
  ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  std::uint64_t fileOffset = 0;
  std::uint64_t folder = 0;
  ASSERT_TRUE(FindArchiveMember(a, "ABCD", fileOffset, folder));
  ArchiveFileEntry f{};
  ASSERT_TRUE(ReadArchiveFileEntry(a, fileOffset, f));
  // A 4-byte name takes two units: upper-case form, parity, then the name as written.
  const std::uint8_t expected[20] = {2, 0, 0x0A, 0x01, 'A', 'B', 'C', 'D', 0, 0, 0, 0,
                                     'a', 'b', 'c', 'd', 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(a.tableBlock + f.nameOffset, expected, sizeof expected));
  std::uint64_t stored = 0;
  ASSERT_TRUE(ArchiveStoredLength(a, f, stored));
  EXPECT_EQ(stored, f.huffmanSize);  // 2048 bytes with K = 1: coded whole
  ASSERT_TRUE(FindArchiveMember(a, "e", fileOffset, folder));
  ASSERT_TRUE(ReadArchiveFileEntry(a, fileOffset, f));
  ASSERT_TRUE(ArchiveStoredLength(a, f, stored));
  EXPECT_EQ(stored, f.huffmanSize + 1);  // 2049: head and tail coded, one raw byte after them
  ReleaseMountedArchiveData(a);
}

TEST(ArchiveReader, MemoryImagesReadNamesAs932) {
  PackOptions o;
  o.codePage = 65001;
  Bytes image = ArchivePacker::PackArchive({{"顔.png", {1, 2}}, {"a.png", {3}}}, o);
  MountedArchive a;
  InitializeMountedArchive(a);
  ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(a.codePage, 932);
  std::int32_t offset = 0;
  std::int32_t size = 0;
  EXPECT_EQ(GetArchiveMemberLocation(a, 1200, u"A.PNG", &offset, &size), 0);
  EXPECT_EQ(GetArchiveMemberLocation(a, 1200, u"顔.png", &offset, &size), -1);
  EXPECT_EQ(GetArchiveMemberLocation(a, 65001, "a.png", &offset, &size), 0);
  EXPECT_EQ(size, 1);
  ReleaseMountedArchiveData(a);
}

// A compressed member costs nothing to open or to measure: it is decoded at its first read,
// straight into the reader's buffer when the read takes it whole, else into a buffer of its
// own whose size - the one the member declares - is taken from the read's room first. A
// member declaring far more than it holds is never decoded into that much.
TEST(ArchiveReader, AMemberIsDecodedOnlyWhenReadWithinTheReadsRoom) {
  Bytes data(300000);
  std::mt19937 random(21);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
  PackEntry honest{"honest.bin", data};
  PackEntry claims{"claims.bin", data};
  // As much as its LZ stage could give (an LZ stage of 300,000 bytes gives at most 2,732 times
  // that): opening it must not allocate it.
  const std::int64_t kClaimed = std::int64_t{512} << 20;
  claims.declaredSize = static_cast<std::uint64_t>(kClaimed);
  for (const Form& f : kForms) {
    if (f.form != ArchivePacker::kLz && f.form != ArchivePacker::kLzHuffman) continue;
    SCOPED_TRACE(f.name);
    Bytes image = ArchivePacker::PackArchive({honest, claims}, OptionsOf(f));
    MountedArchive a;
    InitializeMountedArchive(a);
    ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 1, 0, f.key.c_str(), nullptr), 0);
    struct Case {
      const char* what;
      const char* member;
      std::int64_t room;
      std::size_t piece;  // bytes read at once from the start
      std::size_t read;   // bytes it gives
      std::int64_t asked;  // the room it asked for and was refused (0: none)
      std::int64_t left;   // the room left
    };
    const Case cases[] = {
        {"read whole into a small room", "honest.bin", 10, data.size(), data.size(), 0, 10},
        {"read in pieces past the room", "honest.bin", 299999, 777, 0, 300000, 299999},
        {"read in pieces within the room", "honest.bin", 300000, 777, 777, 0, 0},
        {"a claim read in pieces", "claims.bin", 256 << 20, 777, 0, kClaimed, 256 << 20},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      MemberStream s;
      ZdFileReadRoom().store(c.room);
      ZdFileReadRefused().store(0);
      ASSERT_EQ(ArchiveMemberOpen(s, a, c.member, 0), 0);
      EXPECT_EQ(ZdFileReadRoom().load(), c.room);
      EXPECT_EQ(GetArchiveMemberSize(s), c.member == std::string("honest.bin") ? 300000 : kClaimed);
      Bytes out(c.piece);
      EXPECT_EQ(ArchiveMemberRead(s, out.data(), out.size()), c.read);
      if (c.read > 0) {
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.read, data.begin()));
      }
      EXPECT_EQ(ZdFileReadRefused().load(), c.asked);
      EXPECT_EQ(ZdFileReadRoom().load(), c.left);
      ArchiveMemberClose(s);
    }
    ZdFileReadRoom().store(std::numeric_limits<std::int64_t>::max());
    ZdFileReadRefused().store(0);
    ReleaseMountedArchiveData(a);
  }
}

// Mounts the image and reads every member; the result is how many members read back.
int MountAndReadAll(Bytes image, const std::vector<PackEntry>& entries) {
  MountedArchive a;
  InitializeMountedArchive(a);
  if (OpenArchiveFromMemoryImage(a, image.data(), image.size(), 1, 0, nullptr, nullptr) != 0) return -1;
  int good = 0;
  for (const PackEntry& e : entries) {
    MemberStream s;
    if (ArchiveMemberOpen(s, a, e.path.c_str(), 0) != 0) continue;
    Bytes out(e.data.size() + 16);
    const std::size_t n = ArchiveMemberRead(s, out.data(), out.size());
    if (n == e.data.size() && std::equal(e.data.begin(), e.data.end(), out.begin())) ++good;
    ArchiveMemberClose(s);
  }
  ReleaseMountedArchiveData(a);
  return good;
}


TEST(DamagedArchive, FailsTheMountOrTheMemberNeverCrashes) {
  const std::vector<PackEntry> entries = {{"a.bin", GameData(9000, 11)}, {"d/b.bin", GameData(3000, 12)}};
  PackOptions o;
  o.form = ArchivePacker::kLzHuffman;
  const Bytes good = ArchivePacker::PackArchive(entries, o);
  ASSERT_EQ(MountAndReadAll(good, entries), 2);
  const std::uint64_t tableOffset = [&] {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(good[16 + i]) << (8 * i);
    return v;
  }();
  struct Case {
    const char* what;
    Bytes image;
    int expected;  // -1: the mount fails; else members that still read back
  };
  std::vector<Case> cases;
  cases.push_back({"truncated table block", Bytes(good.begin(), good.end() - 5), -1});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 64), -1});
  cases.push_back({"shorter than a header", Bytes(good.begin(), good.begin() + 20), -1});
  {
    Bytes b = good;
    b[2] = 9;  // version
    cases.push_back({"wrong version", b, -1});
  }
  {
    Bytes b = good;
    Put64(b, 16, good.size() + 100);
    cases.push_back({"table block past the end", b, -1});
  }
  {
    Bytes b = good;
    Put64(b, 32, 1u << 30);
    cases.push_back({"directory table past the block", b, -1});
  }
  {
    Bytes b = good;
    Put64(b, 8, 1ull << 40);
    cases.push_back({"data start past the end", b, 0});
  }
  {
    // Member bytes damaged: the LZ copies or Huffman codes go wrong, the member fails alone.
    Bytes b = good;
    for (std::size_t i = 64; i < 64 + 200; ++i) b[i] ^= 0x5A;
    cases.push_back({"member stream damaged", b, 1});
  }
  {
    Bytes b = good;
    b.erase(b.begin() + 64, b.begin() + static_cast<std::ptrdiff_t>(tableOffset) - 10);
    Put64(b, 16, 64 + 10);
    cases.push_back({"member data cut out", b, 0});
  }
  for (const Case& c : cases) EXPECT_EQ(MountAndReadAll(c.image, entries), c.expected) << c.what;
  // A header whose first four bytes add up to 0xF5 is accepted whatever its magic says.
  Bytes f5 = good;
  f5[0] = 0xF5;
  f5[1] = f5[2] = f5[3] = 0;
  EXPECT_EQ(MountAndReadAll(f5, entries), 2);
}

}  // namespace
}  // namespace ZeDod
