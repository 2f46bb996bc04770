// File handles of the public read interface, synchronous and asynchronous.
#include "tests/ZeDodSource/ZdArchive/ArchiveTestSupport.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {
namespace {

using namespace ArchiveTest;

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
