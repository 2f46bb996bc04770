// Plain files (direct and threaded), writing, memory streams, the archive setters and paths.
#include <memory>

#include "tests/ZeDodSource/ZdArchive/ArchiveTestSupport.h"
#include "ZeDodSource/Windows/ZdFileWin/OsFileThread.h"
#include "platform/kernel32/KernelObject.h"

namespace ZeDod {
namespace {

using namespace ArchiveTest;

// Checks the layers next to the archives: plain files read directly or through a thread, write
// handles, memory streams, the masked setters and the path functions. A threaded read gives its
// count before the bytes need be there, so the caller polls OsFileIdleCheck before touching the
// buffer. Counts of open kernel objects before and after show whether a thread or handle was left
// behind. The tests without the folder fixture have no teardown and must reset the settings they
// change.
TEST_F(ArchiveFolder, PlainFilesReadWholeItemsOnly) {
  Write(root_ / "ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  OsFileRecord* f = OsFileOpen(Wide(root_ / "ten.bin").c_str(), 0, 1, 0);
  ASSERT_NE(f, nullptr);
  std::uint8_t buffer[12];
  // Ten bytes hold two items of 4; the 2 bytes left make no whole item, so the next read gives 0
  // and the end is reported.
  EXPECT_EQ(OsFileRead(buffer, 4, 3, f), 2u);
  EXPECT_EQ(OsFileRead(buffer, 4, 3, f), 0u);
  EXPECT_EQ(OsFileEof(f), -1);
  // Targets outside the file are clamped and still count as success: -1 becomes 0, and 11 becomes
  // 10. Only the unknown origin 3 is refused.
  EXPECT_EQ(OsFileSeek(f, -1, 0), 0);
  EXPECT_EQ(OsFileTell(f), 0);
  EXPECT_EQ(OsFileSeek(f, 11, 0), 0);
  EXPECT_EQ(OsFileTell(f), 10);
  EXPECT_EQ(OsFileSeek(f, 0, 3), -1);
  EXPECT_EQ(OsFileClose(f), 0);
  EXPECT_EQ(OsFileOpen(Wide(root_ / "missing.bin").c_str(), 0, 1, 0), nullptr);
}

TEST_F(ArchiveFolder, ThreadedPlainFilesReadTheSameBytes) {
  const Bytes content = GameData(300000, 77);
  Write(root_ / "big.bin", content);
  struct Case {
    int cache;
    int asynchronous;
  };
  // Either flag alone is enough to put the file on a thread; with both at 0 it is read directly,
  // as in the test above.
  const Case cases[] = {{1, 0}, {0, 1}, {1, 1}};
  for (const Case& c : cases) {
    const std::size_t handlesBefore = ZdOpenKernelObjectCount();
    OsFileRecord* f = OsFileOpen(Wide(root_ / "big.bin").c_str(), c.cache, 1, c.asynchronous);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->threaded, 1);
    Bytes out;
    // 300000 bytes do not divide evenly by 70001: after four full pieces 19996 bytes are left for
    // a short one.
    Bytes piece(70001);
    for (;;) {
      const std::size_t n = OsFileRead(piece.data(), 1, piece.size(), f);
      // The thread may still be filling piece; copying it out, or starting the next read into it,
      // has to wait until this stops giving 0.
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
    // Checked right after the close, so the thread and its objects must be gone by the time
    // OsFileClose returns.
    EXPECT_EQ(ZdOpenKernelObjectCount(), handlesBefore);
  }
  const std::size_t handlesBefore = ZdOpenKernelObjectCount();
  EXPECT_EQ(OsFileOpen(Wide(root_ / "none.bin").c_str(), 1, 1, 0), nullptr);
  EXPECT_EQ(std::u16string(LastFileLayerLogLine()), u"ファイルのオープンに失敗しました\n");
  EXPECT_EQ(ZdOpenKernelObjectCount(), handlesBefore);  // no thread left running
}

TEST_F(ArchiveFolder, WritingReplacesAndTemporaryFilesAreNew) {
  const fs::path target = root_ / "shot.png";
  Write(target, Bytes(100, 1));
  HANDLE h = CreateFileForWrite(Wide(target).c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WriteFileBytes(h, "abcdef", 6), 0);
  EXPECT_EQ(RewindWriteFile(h), 0);
  // After the rewind only the first byte is overwritten and the rest stays. The result is 6 bytes
  // long, so the 100 bytes of the old file were dropped at the open.
  EXPECT_EQ(WriteFileBytes(h, "X", 1), 0);
  // Success is nonzero here, while the write and rewind calls give 0.
  EXPECT_NE(CloseWriteFile(h), 0);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Xbcdef");

  char16_t path[1536];
  HANDLE t = CreateTemporaryFile(path, u"ogg");
  ASSERT_NE(t, nullptr);
  const std::string name = ZdUtf16ToUtf8(path);
  // The extension is added after the whole unique name, .tmp included, so cutting the last 4
  // characters below gives that name back.
  EXPECT_EQ(name.substr(name.size() - 8), ".tmp.ogg");
  EXPECT_EQ(WriteFileBytes(t, "ogg", 3), 0);
  CloseWriteFile(t);
  const std::string linuxName = fs::path(name.substr(0, name.size() - 4)).filename().string();
  const fs::path tmp = fs::temp_directory_path();
  std::string stem = linuxName;
  // The path may use backslashes, which std::filesystem does not split at on Linux, so they are
  // turned before the last part is cut off.
  for (auto& c : stem) {
    if (c == '\\') c = '/';
  }
  const std::string leaf = stem.substr(stem.find_last_of('/') + 1);
  EXPECT_EQ(leaf.substr(0, 3), "tmp");
  EXPECT_TRUE(fs::exists(tmp / leaf));           // the unique name itself stays
  EXPECT_EQ(fs::file_size(tmp / (leaf + ".ogg")), 3u);
  // Both files lie outside the fixture's folder, so its teardown would not remove them.
  fs::remove(tmp / leaf);
  fs::remove(tmp / (leaf + ".ogg"));
}

// Unlike OsFileRead, a rest shorter than an item counts as one item: 10 bytes in items of 4 give
// 2, then 1, then 0. The end flag comes up only with the read that finds nothing, and a seek
// clears it.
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
  // An unknown origin is not ignored: the position goes from 10 to 0, and the offset 3 plays no
  // part.
  MemoryStreamSeek(m, 3, 7);
  EXPECT_EQ(MemoryStreamTell(m), 0);
  CloseMemoryStream(m);
}

// Asking for no items reads nothing, even where fewer bytes than an item are left: the
// short-item rule is for a count the rest cannot fill, never for a count of zero.
TEST(MemoryStream, ZeroItemsReadNothing) {
  const std::uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MemoryStream* m = CreateMemoryStream(data, 10);
  for (std::size_t itemSize : {std::size_t{1}, std::size_t{4}, std::size_t{16}}) {
    SCOPED_TRACE(itemSize);
    // Seven bytes are left here, enough for items of 1 and 4 but not for one of 16, the size that
    // would meet the short-item rule.
    MemoryStreamSeek(m, 3, 0);
    // A one-byte heap block: a copy of the rest would run past it (the sanitizer watches).
    auto one = std::make_unique<std::uint8_t[]>(1);
    one[0] = 0xEE;
    EXPECT_EQ(MemoryStreamRead(one.get(), itemSize, 0, m), 0u);
    EXPECT_EQ(one[0], 0xEE);
    EXPECT_EQ(MemoryStreamTell(m), 3);
    EXPECT_EQ(MemoryStreamEof(m), 0);
  }
  CloseMemoryStream(m);
}

TEST(ArchiveSetters, ExtensionAndKeyAreKeptMasked) {
  // 63 characters and the terminator just fill the 64 units. One more is refused, and the
  // extension set before is gone too, since unmasking then fails.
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
  // The first row drops DATA at the two dots and skips the single dot, leaving SAVE\A.SAV below
  // D:\GAME. A rooted path takes only the drive of the current folder, and a path with another
  // drive starts at that drive's root. Climbing too far stops at the drive or root. A current
  // folder in Linux form is kept as it is, with the rest joined by backslashes.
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
    // The size is passed in bytes, 1024 here, not in units.
    MakeFullPath(c.path, out, sizeof out, c.current);
    EXPECT_EQ(std::u16string(out), std::u16string(c.expected)) << ZdUtf16ToUtf8(c.path);
  }
  // A component beyond 1535 units is refused with an empty result.
  const std::u16string longComponent = u"D:\\" + std::u16string(1600, u'x');
  // The leading question mark shows that the refusal itself writes the empty result.
  char16_t refused[2048] = {u'?'};
  EXPECT_EQ(MakeFullPath(longComponent.c_str(), refused, sizeof refused, u"C:\\"), -1);
  EXPECT_EQ(refused[0], 0);
  char16_t name[64];
  char16_t folder[64];
  // The separator between the two parts belongs to neither of them.
  SplitFileName(u"A\\B\\X.TXT", name, sizeof name, folder, sizeof folder);
  EXPECT_EQ(std::u16string(name), u"X.TXT");
  EXPECT_EQ(std::u16string(folder), u"A\\B");
  SplitFileName(u"X.TXT", name, sizeof name, folder, sizeof folder);
  EXPECT_EQ(std::u16string(folder), u"");
  char16_t stem[512];
  char16_t ext[128];
  // The last dot divides, so A.B stays whole, and the dot itself is in neither part.
  SplitFileExtension(u"A.B.PNG", stem, ext);
  EXPECT_EQ(std::u16string(stem), u"A.B");
  EXPECT_EQ(std::u16string(ext), u"PNG");
  SplitFileExtension(u"README", stem, ext);
  EXPECT_EQ(std::u16string(ext), u"");
}

}  // namespace
}  // namespace ZeDod
