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

namespace ZeDod {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ArchivePacker::PackEntry;
using ArchivePacker::PackOptions;

Bytes GameData(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    if (out.size() > 64 && rng() % 2) {
      const std::size_t from = rng() % (out.size() - 32);
      const std::size_t len = 4 + rng() % 60;
      for (std::size_t i = 0; i < len && out.size() < n; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return out;
}

std::vector<PackEntry> SampleEntries() {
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
Bytes ReadInPieces(MemberStream& s, std::size_t piece) {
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

const Form kForms[] = {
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

PackOptions OptionsOf(const Form& f) {
  PackOptions o;
  o.form = f.form;
  o.huffmanSpanKB = f.spanKB;
  o.encipher = f.encipher;
  o.tableStored = f.tableStored;
  o.keyString = f.key;
  return o;
}

std::string Cut63(const std::string& key) { return key.size() > 63 ? key.substr(0, 63) : key; }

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

class ArchiveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zd_archive_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    TerminateArchiveAccess();
    SetArchiveKeyString(nullptr);
    SetArchiveExtension("");
    fs::remove_all(root_);
  }
  void Write(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  std::u16string Wide(const fs::path& p) { return ZdUtf8ToUtf16(p.string()); }
  Bytes ReadLowLevel(const fs::path& p, std::size_t piece, int* inArchive = nullptr) {
    const LowLevelFile f = LowLevelFileOpen(Wide(p).c_str(), 0);
    if (f == 0) return {9, 9, 9, 9};
    if (inArchive) *inArchive = LowLevelFileIsInArchive(f);
    Bytes out;
    Bytes buffer(piece);
    for (;;) {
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

TEST_F(ArchiveFolder, StreamedAndWholeMountsReadEveryForm) {
  const auto entries = SampleEntries();
  for (const Form& f : kForms) {
    const fs::path file = root_ / "Data.moss";
    const Bytes image = ArchivePacker::PackArchive(entries, OptionsOf(f));
    Write(file, image);
    for (int whole : {0, 1}) {
      MountedArchive a;
      InitializeMountedArchive(a);
      const std::string key = Cut63(f.key);
      const int r = whole ? OpenArchiveWholeFile(a, Wide(file).c_str(), f.key.c_str(), 0)
                          : OpenArchiveStreamed(a, Wide(file).c_str(), f.key.c_str());
      ASSERT_EQ(r, 0) << f.name << " whole " << whole;
      for (const PackEntry& e : entries) {
        MemberStream s;
        ASSERT_EQ(ArchiveMemberOpen(s, a, e.path.c_str(), 0), 0) << f.name << " " << e.path;
        EXPECT_EQ(ReadInPieces(s, 1023), e.data) << f.name << " " << e.path << " whole " << whole;
        ArchiveMemberClose(s);
      }
      CloseMountedArchive(a);
    }
  }
}

TEST_F(ArchiveFolder, RoutingFindsTheFolderArchiveAndFallsBackToPlainFiles) {
  PackOptions o;
  o.keyString = "route key";
  Write(root_ / "Data.moss", ArchivePacker::PackArchive(SampleEntries(), o));
  Write(root_ / "Data" / "BGM" / "loose.ogg", {1, 2, 3});
  Write(root_ / "Data" / "BGM" / "x.ogg", {7, 7});  // shadowed by the archive member
  SetArchiveExtension("moss");
  SetArchiveKeyString("route key");
  EnableArchiveAccess();
  PreferArchiveOverFiles();
  int inArchive = -1;
  EXPECT_EQ(ReadLowLevel(root_ / "Data" / "BGM" / "x.ogg", 333, &inArchive), SampleEntries()[0].data);
  EXPECT_EQ(inArchive, 1);
  EXPECT_EQ(ReadLowLevel(root_ / "data" / "bgm" / "X.OGG", 4096), SampleEntries()[0].data);
  EXPECT_EQ(ReadLowLevel(root_ / "Data" / "BGM" / "loose.ogg", 2, &inArchive), (Bytes{1, 2, 3}));
  EXPECT_EQ(inArchive, 0);
  EXPECT_EQ(LowLevelFileOpen(Wide(root_ / "Data" / "none.bin").c_str(), 0), 0u);

  // Two opens of one member share one cache entry.
  int index = -1;
  ASSERT_EQ(RouteArchivePath(Wide(root_ / "Data" / "BGM" / "x.ogg").c_str(), index, nullptr, 0), 0);
  const int before = ArchiveCacheReferenceCount(index);
  const LowLevelFile f1 = LowLevelFileOpen(Wide(root_ / "Data" / "BGM" / "x.ogg").c_str(), 0);
  const LowLevelFile f2 = LowLevelFileOpen(Wide(root_ / "Data" / "readme.txt").c_str(), 0);
  EXPECT_EQ(ArchiveCacheReferenceCount(index), before + 2);
  LowLevelFileClose(f1);
  LowLevelFileClose(f2);
  EXPECT_EQ(ArchiveCacheReferenceCount(index), before);
  EXPECT_EQ(LowLevelFileClose(f1), -1);

  // Folder searches inside the archive; no plain-folder fallback once an archive is found.
  FindFileInfoW info;
  const std::int32_t search = LowLevelFindFirst(Wide(root_ / "Data" / "BGM" / "*.ogg").c_str(), &info);
  ASSERT_NE(search, -1);
  std::vector<std::string> names{ZdUtf16ToUtf8(info.name)};
  while (LowLevelFindNext(search, &info) == 0) names.push_back(ZdUtf16ToUtf8(info.name));
  EXPECT_EQ(LowLevelFindClose(search), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"x.ogg", "Title.ogg"}));
  EXPECT_EQ(LowLevelFindFirst(Wide(root_ / "Data" / "BGM" / "loose*").c_str(), &info), -1);
}

TEST_F(ArchiveFolder, WithoutAnExtensionTheDefaultOneIsTried) {
  PackOptions o;
  Write(root_ / "Data.ZDA", ArchivePacker::PackArchive({{"a.txt", {5, 6}}}, o));
  int inArchive = -1;
  EXPECT_EQ(ReadLowLevel(root_ / "Data" / "a.txt", 10, &inArchive), (Bytes{5, 6}));
  EXPECT_EQ(inArchive, 1);
}

TEST_F(ArchiveFolder, PlainFilesReadWholeItemsOnly) {
  Write(root_ / "ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  OsFileRecord* f = OsFileOpen(Wide(root_ / "ten.bin").c_str(), 0, 1, 0);
  ASSERT_NE(f, nullptr);
  std::uint8_t buffer[12];
  EXPECT_EQ(OsFileRead(buffer, 4, 3, f), 2u);
  EXPECT_EQ(OsFileRead(buffer, 4, 3, f), 0u);
  EXPECT_EQ(OsFileEof(f), -1);
  EXPECT_EQ(OsFileSeek(f, -1, 0), 0);
  EXPECT_EQ(OsFileTell(f), 0);
  EXPECT_EQ(OsFileSeek(f, 11, 0), 0);
  EXPECT_EQ(OsFileTell(f), 10);
  EXPECT_EQ(OsFileSeek(f, 0, 3), -1);
  EXPECT_EQ(OsFileClose(f), 0);
  EXPECT_EQ(OsFileOpen(Wide(root_ / "missing.bin").c_str(), 0, 1, 0), nullptr);
}

TEST(MemoryStream, ShortLastItemsAndEndFlag) {
  const std::uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MemoryStream* m = CreateMemoryStream(data, 10);
  std::uint8_t buffer[12] = {};
  EXPECT_EQ(MemoryStreamRead(buffer, 4, 3, m), 2u);
  EXPECT_EQ(MemoryStreamRead(buffer, 4, 3, m), 1u);  // the last 2 bytes as one item
  EXPECT_EQ(buffer[0], 8);
  EXPECT_EQ(MemoryStreamEof(m), 0);
  EXPECT_EQ(MemoryStreamRead(buffer, 4, 3, m), 0u);
  EXPECT_EQ(MemoryStreamEof(m), 1);
  MemoryStreamSeek(m, -5, 0);
  EXPECT_EQ(MemoryStreamTell(m), 0);
  EXPECT_EQ(MemoryStreamEof(m), 0);
  MemoryStreamSeek(m, 100, 2);
  EXPECT_EQ(MemoryStreamTell(m), 10);
  MemoryStreamSeek(m, 3, 7);
  EXPECT_EQ(MemoryStreamTell(m), 0);
  CloseMemoryStream(m);
}

TEST(ArchiveSetters, ExtensionAndKeyAreKeptMasked) {
  SetArchiveExtension(std::string(63, 'e').c_str());
  char16_t ext[64];
  ASSERT_TRUE(UnmaskArchiveExtension(ext));
  EXPECT_EQ(std::u16string(ext), std::u16string(63, u'e'));
  SetArchiveExtension(std::string(64, 'e').c_str());
  EXPECT_FALSE(UnmaskArchiveExtension(ext));
  SetArchiveKeyString("secret-key");
  char key[64];
  ASSERT_TRUE(UnmaskArchiveKeyString(key));
  EXPECT_STREQ(key, "secret-key");
  SetArchiveKeyString(nullptr);
  EXPECT_FALSE(UnmaskArchiveKeyString(key));
  SetArchiveExtension("");
}

TEST(Paths, MakeFullPathAndSplits) {
  struct Case {
    const char16_t* path;
    const char16_t* current;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"DATA\\..\\SAVE\\.\\A.SAV", u"D:\\GAME", u"D:\\GAME\\SAVE\\A.SAV"},
      {u"\\MAP.MPS", u"D:\\GAME", u"D:\\MAP.MPS"},
      {u"E:X\\Y", u"D:\\GAME", u"E:\\X\\Y"},
      {u"D:\\GAME\\..\\..", u"C:\\", u"D:"},
      {u"a/b//c", u"D:\\GAME", u"D:\\GAME\\a\\b\\c"},
      {u"\\\\server\\share\\..\\x", u"D:\\", u"\\\\server\\x"},
      {u"Data/x.png", u"/home/game", u"/home/game\\Data\\x.png"},
      {u"/tmp/../../x", u"/home/game", u"\\x"},
  };
  for (const Case& c : cases) {
    char16_t out[512];
    MakeFullPath(c.path, out, sizeof out, c.current);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected)) << ZdUtf16ToUtf8(c.path);
  }
  // A component beyond 1535 units is refused with an empty result.
  const std::u16string longComponent = u"D:\\" + std::u16string(1600, u'x');
  char16_t refused[2048] = {u'?'};
  EXPECT_EQ(MakeFullPath(longComponent.c_str(), refused, sizeof refused, u"C:\\"), -1);
  EXPECT_EQ(refused[0], 0);
  char16_t name[64];
  char16_t folder[64];
  SplitFileName(u"A\\B\\X.TXT", name, sizeof name, folder, sizeof folder);
  EXPECT_EQ(std::u16string(name), u"X.TXT");
  EXPECT_EQ(std::u16string(folder), u"A\\B");
  SplitFileName(u"X.TXT", name, sizeof name, folder, sizeof folder);
  EXPECT_EQ(std::u16string(folder), u"");
  char16_t stem[512];
  char16_t ext[128];
  SplitFileExtension(u"A.B.PNG", stem, ext);
  EXPECT_EQ(std::u16string(stem), u"A.B");
  EXPECT_EQ(std::u16string(ext), u"PNG");
  SplitFileExtension(u"README", stem, ext);
  EXPECT_EQ(std::u16string(ext), u"");
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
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

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, FileHandlesReadMembersAndPlainFilesAlike) {
  PackOptions o;
  o.form = ArchivePacker::kLzHuffman;
  const auto entries = SampleEntries();
  Write(root_ / "Data.moss", ArchivePacker::PackArchive(entries, o));
  Write(root_ / "Data" / "plain.txt", {'p', 'l', 'a', 'i', 'n'});
  SetArchiveExtension("moss");
  InitializeFileAccess();
  const std::string member = (root_ / "Data" / "Picture" / "face" / "a.png").string();
  EXPECT_EQ(GetFileSizeByPath(member.c_str()), std::int64_t(entries[2].data.size()));  // decoded size
  const int h = OpenReadFile(member.c_str());
  ASSERT_NE(h, 0);
  Bytes out(entries[2].data.size() + 100);
  EXPECT_EQ(ReadFileHandle(out.data(), 1000, h), 1000);
  EXPECT_EQ(FileHandleSeek(h, 69990, 0), 0);
  EXPECT_EQ(ReadFileHandle(out.data(), 100, h), 10);  // asked for more than remains
  EXPECT_EQ(ReadFileHandle(out.data(), 100, h), 0);
  EXPECT_EQ(CloseReadFile(h), 0);
  EXPECT_EQ(CloseReadFile(h), -1);
  EXPECT_EQ(ReadFileHandle(out.data(), 1, h), -1);

  EXPECT_EQ(OpenReadFile((root_ / "Data" / "nothing.bin").string().c_str()), 0);
  EXPECT_EQ(GetFileSizeByPath((root_ / "Data" / "nothing.bin").string().c_str()), -1);
  // A path longer than 512 units still opens.
  std::string longPath = (root_ / "Data").string();
  for (int i = 0; i < 120; ++i) longPath += "/./.";
  longPath += "/plain.txt";
  const int p = OpenReadFile(longPath.c_str());
  ASSERT_NE(p, 0);
  char text[8] = {};
  EXPECT_EQ(ReadFileHandle(text, 8, p), 5);
  EXPECT_STREQ(text, "plain");

  FindFileInfo info;
  const int search = FileFindFirst((root_ / "Data" / "Picture" / "*").string().c_str(), &info);
  ASSERT_NE(search, -1);
  EXPECT_STREQ(info.name, "face");
  EXPECT_EQ(info.directory, 1u);
  ASSERT_EQ(FileFindNext(search, &info), 0);
  EXPECT_STREQ(info.name, "b.png");
  EXPECT_EQ(info.size, 2048u);
  EXPECT_EQ(FileFindClose(search), 0);

  TerminateFileAccess();
  EXPECT_EQ(ReadFileHandle(text, 1, p), -1);
}

}  // namespace
}  // namespace ZeDod

#include "ZeDodSource/Windows/ZdFileWin/OsFileThread.h"
#include "platform/kernel32/KernelObject.h"

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, ThreadedPlainFilesReadTheSameBytes) {
  const Bytes content = GameData(300000, 77);
  Write(root_ / "big.bin", content);
  struct Case {
    int cache;
    int asynchronous;
  };
  const Case cases[] = {{1, 0}, {0, 1}, {1, 1}};
  for (const Case& c : cases) {
    const std::size_t handlesBefore = ZdOpenKernelObjectCount();
    OsFileRecord* f = OsFileOpen(Wide(root_ / "big.bin").c_str(), c.cache, 1, c.asynchronous);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->threaded, 1);
    Bytes out;
    Bytes piece(70001);
    for (;;) {
      const std::size_t n = OsFileRead(piece.data(), 1, piece.size(), f);
      while (OsFileIdleCheck(f) == 0) {
      }
      if (n == 0) break;
      out.insert(out.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_EQ(out, content) << c.cache << c.asynchronous;
    EXPECT_EQ(OsFileSeek(f, 123457, 0), 0);
    std::uint8_t b[3];
    EXPECT_EQ(OsFileRead(b, 3, 1, f), 1u);
    while (OsFileIdleCheck(f) == 0) {
    }
    EXPECT_TRUE(std::equal(b, b + 3, content.begin() + 123457));
    EXPECT_EQ(OsFileClose(f), 0);
    EXPECT_EQ(ZdOpenKernelObjectCount(), handlesBefore);
  }
  const std::size_t handlesBefore = ZdOpenKernelObjectCount();
  EXPECT_EQ(OsFileOpen(Wide(root_ / "none.bin").c_str(), 1, 1, 0), nullptr);
  EXPECT_EQ(std::u16string(LastFileLayerLogLine()), u"ファイルのオープンに失敗しました\n");
  EXPECT_EQ(ZdOpenKernelObjectCount(), handlesBefore);  // no thread left running
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, WritingReplacesAndTemporaryFilesAreNew) {
  const fs::path target = root_ / "shot.png";
  Write(target, Bytes(100, 1));
  HANDLE h = CreateFileForWrite(Wide(target).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WriteFileBytes(h, "abcdef", 6), 0);
  EXPECT_EQ(RewindWriteFile(h), 0);
  EXPECT_EQ(WriteFileBytes(h, "X", 1), 0);
  EXPECT_NE(CloseWriteFile(h), 0);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Xbcdef");

  char16_t path[1536];
  HANDLE t = CreateTemporaryFile(path, u"ogg");
  ASSERT_NE(t, nullptr);
  const std::string name = ZdUtf16ToUtf8(path);
  EXPECT_EQ(name.substr(name.size() - 8), ".tmp.ogg");
  EXPECT_EQ(WriteFileBytes(t, "ogg", 3), 0);
  CloseWriteFile(t);
  const std::string linuxName = fs::path(name.substr(0, name.size() - 4)).filename().string();
  const fs::path tmp = fs::temp_directory_path();
  std::string stem = linuxName;
  for (auto& c : stem) {
    if (c == '\\') c = '/';
  }
  const std::string leaf = stem.substr(stem.find_last_of('/') + 1);
  EXPECT_EQ(leaf.substr(0, 3), "tmp");
  EXPECT_TRUE(fs::exists(tmp / leaf));           // the unique name itself stays
  EXPECT_EQ(fs::file_size(tmp / (leaf + ".ogg")), 3u);
  fs::remove(tmp / leaf);
  fs::remove(tmp / (leaf + ".ogg"));
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, NamesInEveryCodePageAreFoundByTheirUnicodePath) {
  struct Case {
    std::uint32_t codePage;
    std::string folder;  // UTF-8
    std::string file;
  };
  const Case cases[] = {
      {65001, "画像", "顔グラ.png"}, {932, "画像", "顔ソ表.png"},  // ソ and 表 have trail byte 0x5C
      {936, "图像", "脸.png"},        {1200, "画像", "face.png"},
      {1201, "Bild", "gesicht.png"}, {32766, "画像", "😀.png"},
      {1252, "Bilder", "Fäce.png"},
  };
  for (const Case& c : cases) {
    PackOptions o;
    o.codePage = c.codePage;
    o.keyString = "code page key";
    const Bytes data = GameData(3000, c.codePage);
    Write(root_ / "Data.moss", ArchivePacker::PackArchive({{"Pic/" + c.folder + "/" + c.file, data}}, o));
    SetArchiveExtension("moss");
    SetArchiveKeyString("code page key");
    const fs::path path = root_ / "Data" / "pic" / fs::u8path(c.folder) / fs::u8path(c.file);
    int inArchive = -1;
    EXPECT_EQ(ReadLowLevel(path, 1000, &inArchive), data) << c.codePage;
    EXPECT_EQ(inArchive, 1) << c.codePage;
    TerminateArchiveAccess();  // the next case writes a new archive of the same name
  }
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

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, OpenFileTableLimitAndDispatchSlots) {
  PackOptions o;
  o.form = ArchivePacker::kStored;
  Write(root_ / "Data.moss", ArchivePacker::PackArchive({{"m.bin", {1, 2, 3}}}, o));
  SetArchiveExtension("moss");
  ASSERT_EQ(OpenArchiveWhole((root_ / "Data.moss").string().c_str()), 0);  // members read from memory
  const std::u16string member = Wide(root_ / "Data" / "m.bin");
  std::vector<LowLevelFile> open;
  for (int i = 0; i < 32768; ++i) {
    const LowLevelFile f = ArchiveFileOpen(member.c_str(), 0, 1, 0);
    ASSERT_NE(f, 0u) << i;
    open.push_back(f);
  }
  EXPECT_EQ(ArchiveFileOpen(member.c_str(), 0, 1, 0), 0u);
  EXPECT_EQ(std::u16string(LastFileLayerLogLine()), u"同時に開けるファイルの数が限界を超えました\n");
  ArchiveFileClose(open.back());
  open.pop_back();
  const LowLevelFile again = ArchiveFileOpen(member.c_str(), 0, 1, 0);
  EXPECT_NE(again, 0u);
  open.push_back(again);
  for (LowLevelFile f : open) ArchiveFileClose(f);

  // Values that name no open file.
  const LowLevelFile bad = 0xF0000000u | 12345;
  EXPECT_EQ(ArchiveFileTell(bad), -1);
  EXPECT_EQ(ArchiveFileSeek(bad, 0, 0), -1);
  EXPECT_EQ(ArchiveFileEof(bad), -1);
  EXPECT_EQ(ArchiveFileIsInArchive(bad), -1);
  EXPECT_EQ(ArchiveFileClose(0x1234), -1);
  EXPECT_EQ(IsSelectedLowLevelSetInstalled(), 1);
  EXPECT_EQ(CloseArchiveByPath("/no/such/archive.moss"), 0);
  EXPECT_EQ(CloseArchiveByPath((root_ / "Data.moss").string().c_str()), 0);
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, FolderChangesWholeReadsAndEntryTimes) {
  PackOptions o;
  o.fileTime = 125911584000000000ull;  // 2000-01-01 00:00:00 UTC
  Bytes image = ArchivePacker::PackArchive({{"A/B/c.txt", {'c'}}}, o);
  MountedArchive a;
  InitializeMountedArchive(a);
  ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ArchiveChangeDirectoryChar(a, 1200, u"a\\b"), 0);
  EXPECT_EQ(ArchiveChangeDirectoryChar(a, 1200, u"..\\..\\.."), -1);  // restored on failure
  MemberStream s;
  EXPECT_EQ(ArchiveMemberOpen(s, a, "C.TXT", 0), 0);  // relative to the folder entered
  ArchiveMemberClose(s);
  EXPECT_EQ(ArchiveChangeDirectory(a, "..", 0), 0);
  EXPECT_EQ(ArchiveChangeDirectory(a, "/", 0), 0);
  EXPECT_EQ(ArchiveChangeDirectory(a, "..", 0), -1);  // the root has no parent
  FindFileInfoW info;
  ArchiveFindRecord* find = ArchiveFindFirst(a, "A/*", &info);
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(info.lastWriteTime.year >= 1999 && info.lastWriteTime.year <= 2000, true);
  ArchiveFindClose(find);
  ReleaseMountedArchiveData(a);

  Write(root_ / "Data.moss", image);
  SetArchiveExtension("moss");
  char buffer[4] = {};
  EXPECT_EQ(ReadWholeArchiveFile(Wide(root_ / "Data" / "A" / "B" / "c.txt").c_str(), buffer, sizeof buffer), 1u);
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_EQ(ReadWholeArchiveFile(Wide(root_ / "Data" / "none").c_str(), buffer, sizeof buffer), 0u);
}

}  // namespace
}  // namespace ZeDod

#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, AsynchronousOpensAndReadsFinishBeforeTheHandleIsUsed) {
  PackOptions o;
  const Bytes data = GameData(40000, 99);
  Write(root_ / "Data.moss", ArchivePacker::PackArchive({{"a.bin", data}}, o));
  SetArchiveExtension("moss");
  ASSERT_EQ(PrepareASyncLoader(), 0);
  LaunchASyncLoadThreads(2);
  for (int round = 0; round < 3; ++round) {
    // A loader thread runs the queued open and read; the next operation waits for them (or
    // has the reserved thread run the pending record at once).
    InitializeFileAccess();
    SetASyncLoadEnabled(1);
    const int h = OpenReadFile((root_ / "Data" / "a.bin").string().c_str());
    ASSERT_NE(h, 0);
    Bytes out(data.size());
    EXPECT_EQ(ReadFileHandle(out.data(), static_cast<int>(out.size()), h), 0);  // queued
    EXPECT_EQ(FileHandleTell(h), std::int64_t(data.size()));                   // waits for the read
    EXPECT_EQ(out, data);
    SetASyncLoadEnabled(0);
    EXPECT_EQ(CloseReadFile(h), 0);
    // A queued open of a missing file deletes its handle.
    SetASyncLoadEnabled(1);
    const int missing = OpenReadFile((root_ / "Data" / "none.bin").string().c_str());
    SetASyncLoadEnabled(0);
    ASSERT_NE(missing, 0);
    EXPECT_EQ(FileHandleTell(missing), -1);
    EXPECT_EQ(CloseReadFile(missing), -1);
    TerminateFileAccess();
  }
  HaltASyncLoadThreads();
  DisposeASyncLoader();
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

TEST_F(ArchiveFolder, AsynchronousMemberReadsGiveTheSameBytes) {
  const auto entries = SampleEntries();
  for (int form : {ArchivePacker::kStored, ArchivePacker::kLzHuffman}) {
    PackOptions o;
    o.form = form;
    o.huffmanSpanKB = 1;
    Write(root_ / "Data.moss", ArchivePacker::PackArchive(entries, o));
    MountedArchive a;
    InitializeMountedArchive(a);
    ASSERT_EQ(OpenArchiveStreamed(a, Wide(root_ / "Data.moss").c_str(), nullptr), 0);
    for (const PackEntry& e : entries) {
      MemberStream s;
      ASSERT_EQ(ArchiveMemberOpen(s, a, e.path.c_str(), 1), 0) << e.path;
      Bytes out;
      Bytes piece(4099);
      for (;;) {
        const std::size_t n = ArchiveMemberRead(s, piece.data(), piece.size());
        while (ProcessArchiveMemberLoad(s) == 0) {
        }
        if (n == 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + n);
      }
      EXPECT_EQ(out, e.data) << form << " " << e.path;
      ArchiveMemberClose(s);
    }
    CloseMountedArchive(a);
  }
}

}  // namespace
}  // namespace ZeDod
