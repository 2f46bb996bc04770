// Reads of the paths game data names stay inside the game folder, through plain files and
// archives alike; the library's own files are read wherever it names them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/base/Utf16.h"
#include "tests/support/GameFolders.h"
#include "tools/archive/ArchivePacker.h"

namespace ZeDod {
namespace {

namespace fs = std::filesystem;

// Each test starts with one readable map under root_, two files under outside_, and two links
// inside the game folder that lead to those outside files. The outside files really exist, so a
// refusal comes from where the path leads and not from a missing file.
class GameDataReads : public zd_test::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    Put("Data/Map/a.mps", "map inside");
    PutAt(outside_ / "x.mps", "secret map");
    PutAt(outside_ / "BasicData" / "Game.dat", "secret basic data");
    // One link stands for a whole folder and the other for a single file. Neither path has a ".."
    // in it, so a check of the spelling alone would let both through.
    fs::create_symlink(outside_ / "BasicData", root_ / "Data" / "BasicData");
    fs::create_symlink(outside_ / "x.mps", root_ / "Data" / "Map" / "linked.mps");
  }
  // The archive key, extension and access switch are set through free functions and outlive the
  // fixture object, so they are put back here before the base class cleans up its folders.
  // Otherwise the next test would start with archive lookup still on.
  void TearDown() override {
    TerminateArchiveAccess();
    SetArchiveKeyString(nullptr);
    SetArchiveExtension("");
    GameFolderTest::TearDown();
  }
  // The whole file through the File handles, or "refused" when it cannot be opened.
  static std::string ReadThroughHandles(const std::string& path) {
    // Zero is the failure value of this call, while FileFindFirst reports failure with -1.
    const int handle = OpenReadFile(path.c_str());
    if (handle == 0) return "refused";
    std::string out(256, '\0');
    const int n = ReadFileHandle(out.data(), static_cast<int>(out.size()), handle);
    CloseReadFile(handle);
    // A failed or empty read gives an empty string, which stays distinct from "refused". Contents
    // beyond 256 bytes would be cut, so test files must be shorter.
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }
};

// Each path goes through four entry points: the file handles, the size query, the search and the
// low-level open. They have to agree, since a path refused by one but answered by another would
// still reveal something about the outside file.
TEST_F(GameDataReads, PathsLeadingOutsideAreRefusedLikeMissingFiles) {
  struct Case {
    std::string path;
    std::string contents;  // "refused" when nothing may be read
  } cases[] = {
      {"Data/Map/a.mps", "map inside"},
      {"DATA\\MAP\\A.MPS", "map inside"},
      {(root_ / "Data/Map/a.mps").string(), "map inside"},
      {"Data/Map/../Map/a.mps", "map inside"},
      {OutsideRelative("x.mps"), "refused"},
      {"../../../../../../../../.." + outside_.string() + "/x.mps", "refused"},
      {"Data/../../" + outside_.filename().string() + "/x.mps", "refused"},
      {(outside_ / "x.mps").string(), "refused"},
      {"Data/BasicData/Game.dat", "refused"},
      {"data\\basicdata\\game.dat", "refused"},
      {"Data/Map/linked.mps", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const bool readable = c.contents != "refused";
    EXPECT_EQ(ReadThroughHandles(c.path), c.contents);
    // A refused path must give -1, the size query's failure value, and not the real size. For "map
    // inside" the expected size is 10.
    EXPECT_EQ(GetFileSizeByPath(c.path.c_str()), readable ? static_cast<std::int64_t>(c.contents.size()) : -1);
    FindFileInfo info{};
    const int search = FileFindFirst(c.path.c_str(), &info);
    EXPECT_EQ(search != -1, readable);
    if (search != -1) FileFindClose(search);
    const std::u16string wide = ZdUtf8ToUtf16(c.path);
    const LowLevelFile file = LowLevelFileOpen(wide.c_str(), 0);
    EXPECT_EQ(file != 0, readable);
    if (file != 0) LowLevelFileClose(file);
  }
  // A search of a folder behind a link that leads out finds nothing.
  FindFileInfo info{};
  EXPECT_EQ(FileFindFirst("Data/BasicData/*", &info), -1);
}

// The member packed as Map/m.mps is read as Data/Map/m.mps, because the archive Data.moss stands
// in for the Data folder.
TEST_F(GameDataReads, ArchiveMembersStillReadAndStayInsideToo) {
  ArchivePacker::PackOptions options;
  options.keyString = "route key";
  const std::vector<std::uint8_t> image =
      ArchivePacker::PackArchive({{"Map/m.mps", {'m', 'e', 'm', 'b', 'e', 'r'}}}, options);
  PutAt(root_ / "Data.moss", std::string(image.begin(), image.end()));
  // The same archive is also put outside, so the last two refusals cannot be explained by an
  // absent archive or a wrong key.
  PutAt(outside_ / "Data.moss", std::string(image.begin(), image.end()));
  SetArchiveExtension("moss");
  SetArchiveKeyString("route key");
  EnableArchiveAccess();
  PreferArchiveOverFiles();
  EXPECT_EQ(ReadThroughHandles("Data/Map/m.mps"), "member");
  EXPECT_EQ(ReadThroughHandles((root_ / "Data/Map/m.mps").string()), "member");
  EXPECT_EQ(ReadThroughHandles("Data/Map/a.mps"), "map inside");  // plain files beside the archive
  EXPECT_EQ(ReadThroughHandles(OutsideRelative("Data/Map/m.mps")), "refused");
  EXPECT_EQ(ReadThroughHandles((outside_ / "Data/Map/m.mps").string()), "refused");
}

// This opens the same outside file that the table above expects LowLevelFileOpen to refuse. Only
// the function called makes the difference.
TEST_F(GameDataReads, TheLibrarysOwnFilesAreReadWhereverItNamesThem) {
  const std::u16string path = ZdUtf8ToUtf16((outside_ / "x.mps").string());
  const LowLevelFile file = LowLevelFileOpenOwnFile(path.c_str(), 0);
  ASSERT_NE(file, 0u);
  char buffer[32] = {};
  // The call asks for 32 items of one byte and gets the 10 that the file holds. The zeroed buffer
  // supplies the terminator for the string comparison below.
  EXPECT_EQ(LowLevelFileRead(buffer, 1, sizeof buffer, file), 10u);
  EXPECT_EQ(std::string(buffer), "secret map");
  EXPECT_EQ(LowLevelFileClose(file), 0);
}

}  // namespace
}  // namespace ZeDod
