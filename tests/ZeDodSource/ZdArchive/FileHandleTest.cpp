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

// Two queued opens: each handle names its own queue slot, so closing one withdraws its own
// open and leaves the other to run.
TEST_F(ArchiveFolder, EachQueuedOpenKeepsItsOwnQueueSlot) {
  Write(root_ / "Data" / "a.bin", GameData(3000, 5));
  Write(root_ / "Data" / "b.bin", GameData(4000, 6));
  ASSERT_EQ(PrepareASyncLoader(), 0);  // no loader threads yet: the opens stay queued
  InitializeFileAccess();
  SetASyncLoadEnabled(1);
  const int first = OpenReadFile((root_ / "Data" / "a.bin").string().c_str());
  const int second = OpenReadFile((root_ / "Data" / "b.bin").string().c_str());
  SetASyncLoadEnabled(0);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_EQ(CountQueuedASyncLoads(), 2);
  const int firstSlot = LookupHandleRecord(first)->ASyncLoadIndex;
  const int secondSlot = LookupHandleRecord(second)->ASyncLoadIndex;
  EXPECT_GE(firstSlot, 0);
  ASSERT_NE(firstSlot, secondSlot);
  EXPECT_EQ(CloseReadFile(second), 0);  // withdraws the second open, not the first
  EXPECT_EQ(CountQueuedASyncLoads(), 1);
  EXPECT_EQ(IsHandleLoading(first), 1);
  LaunchASyncLoadThreads(2);
  Bytes out(3000);
  EXPECT_EQ(ReadFileHandle(out.data(), 3000, first), 3000);  // waits for its open
  EXPECT_EQ(out, GameData(3000, 5));
  EXPECT_EQ(CloseReadFile(first), 0);
  TerminateFileAccess();
  HaltASyncLoadThreads();
  DisposeASyncLoader();
}

// Loader threads open and read while the main thread waits on the handles, and a failed
// open deletes its handle in the step that ends its load: the main thread never finds a
// handle whose open has ended without a file. The file layer ends and starts again between
// rounds, as the library does at its end and a new start.
TEST_F(ArchiveFolder, AsynchronousOpensOfMissingFilesAreGoneWhenTheirLoadEnds) {
  const Bytes data = GameData(20000, 7);
  Write(root_ / "Data.moss", ArchivePacker::PackArchive({{"a.bin", data}}, PackOptions{}));
  SetArchiveExtension("moss");
  ASSERT_EQ(PrepareASyncLoader(), 0);
  LaunchASyncLoadThreads(4);
  const std::string present = (root_ / "Data" / "a.bin").string();
  const std::string missing = (root_ / "Data" / "none.bin").string();
  for (int round = 0; round < 40; ++round) {
    InitializeFileAccess();
    SetASyncLoadEnabled(1);
    int gone[4];
    for (int& h : gone) h = OpenReadFile(missing.c_str());
    const int h = OpenReadFile(present.c_str());
    Bytes out(data.size());
    const int queued = ReadFileHandle(out.data(), static_cast<int>(out.size()), h);
    SetASyncLoadEnabled(0);
    for (int g : gone) {
      ASSERT_NE(g, 0);
      EXPECT_EQ(FileHandleTell(g), -1) << round;
      EXPECT_EQ(CloseReadFile(g), -1) << round;
    }
    EXPECT_EQ(queued, 0) << round;
    EXPECT_EQ(FileHandleTell(h), std::int64_t(data.size())) << round;
    EXPECT_EQ(out, data) << round;
    EXPECT_EQ(CloseReadFile(h), 0) << round;
    TerminateFileAccess();
  }
  HaltASyncLoadThreads();
  DisposeASyncLoader();
}

}  // namespace
}  // namespace ZeDod
