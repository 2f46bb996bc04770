/*
 * Checks the rules for paths and folders: which names are accepted, how a game path becomes a
 * folder below a base plus a file name, and how one folder's contents are moved into another. The
 * name checks work on strings alone, while the folder tests act on real files in a scratch folder
 * and look at the disk afterwards. Refusals are reported through the return value, as false, 0 or
 * an empty string, and several tests also check that a refused call left nothing behind.
 */
#include "engine/core/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/core/TestSupport.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::RecordingServices;
using testing::ScratchGameFolder;
using testing::ServicesScope;

TEST(IsSafeFilePathTest, KeepsGameDataInsideTheGameFolder) {
  const struct {
    const char* path;
    bool safe;
  } cases[] = {
      {"../a", false},        {"a/../b", false},     {"..", false},
      {"X:/a", false},        {"%TEMP%/a", false},   {"./a", false},
      {".\\a", false},        {"//server/a", false}, {"\\\\server\\a", false},
      {"/Save/a.sav", false}, {"\\Save\\a.sav", false},
      {"Save/a.sav", true},   {"a.b", true},         {"Save\\Sub\\x.dat", true},
  };
  for (const auto& c : cases) {
    // The verdict on these paths must be the same with strict off and on.
    for (int strict : {0, 1}) {
      EXPECT_EQ(IsSafeFilePath(c.path, strict), c.safe) << c.path << " strict " << strict;
    }
  }
}

// The last four characters decide, dot included and letter case ignored: .mp4 alone counts, while
// mp4 without a dot and a.mpeg do not.
TEST(IsMovieFileNameTest, TellsMoviesByTheirEnding) {
  const struct {
    const char* name;
    bool movie;
  } cases[] = {{"OP.MP4", true}, {"a.Ogv", true}, {"x.avi", true}, {"b.mpg", true},
               {"mp4", false},   {"a.mpeg", false}, {".mp4", true}, {"a.png", false}};
  for (const auto& c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}

// Kinds 0 and 2 give the text back, kind 1 ignores it and gives the game folder with a closing
// slash, and the unknown kind 3 gives an empty string.
TEST(GetFolderByKindTest, KindsZeroTwoAndOne) {
  ScratchGameFolder folder;
  EXPECT_EQ(GetFolderByKind("abc", 0), "abc");
  EXPECT_EQ(GetFolderByKind("abc", 2), "abc");
  EXPECT_EQ(GetFolderByKind("abc", 1), folder.Path().string() + "/");
  EXPECT_EQ(GetFolderByKind("abc", 3), "");
}

class FolderTest : public ::testing::Test {
 protected:
  RecordingServices services;
  ServicesScope scope{services};
  ScratchGameFolder folder;
};

// The result is only the last part of the path; the parts before it become folders under the base.
// A drive letter makes the whole path refused, unlike "..", which is skipped.
TEST_F(FolderTest, NormalizeGamePathCreatesTheFoldersBelowTheBase) {
  const std::string base = folder.Path().string() + "/";
  EXPECT_EQ(NormalizeGamePath("Save\\Sub\\x.dat", base), "x.dat");
  EXPECT_TRUE(fs::is_directory(folder.Path() / "Save" / "Sub"));
  EXPECT_EQ(NormalizeGamePath("y.dat", base), "y.dat");
  EXPECT_EQ(NormalizeGamePath("X:\\x", base), "");
  // ".." is dropped, so the folders stay below the base.
  EXPECT_EQ(NormalizeGamePath("../../Out/z.dat", base), "z.dat");
  EXPECT_TRUE(fs::is_directory(folder.Path() / "Out"));
  EXPECT_EQ(fs::current_path(), folder.Path());
}

TEST_F(FolderTest, NormalizeGamePathRefusesALinkLeadingOutside) {
  // The outside folder's name begins with the full name of the game folder, so comparing the two
  // as plain text without a closing slash would take it for a folder inside.
  const fs::path outside = folder.Path().string() + "_outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, folder.Path() / "Link");
  EXPECT_EQ(NormalizeGamePath("Link/Deep/x.dat", folder.Path().string() + "/"), "");
  EXPECT_FALSE(fs::exists(outside / "Deep"));
  // This folder lies beside the scratch folder, not in it, so the test removes it itself.
  fs::remove_all(outside);
}

// Files already in the target are replaced. Stage/Sub and Stage/SUB both end up in the existing
// Data/Sub, whose spelling wins, and the emptied subfolder goes away. The file whose name starts
// with a dot is left where it was.
TEST_F(FolderTest, MoveFolderContentsMovesFilesAndSubfolders) {
  folder.WriteFile("Stage/a.txt", "new");
  folder.WriteFile("Stage/Sub/b.txt", "b");
  folder.WriteFile("Stage/.hidden", "h");
  folder.WriteFile("Data/a.txt", "old");
  // Names land as the game's file commands find them, whatever their letter case.
  folder.WriteFile("Stage/SUB/Case.TXT", "new case");
  folder.WriteFile("Data/Sub/case.txt", "old case");
  const std::string source = (folder.Path() / "Stage").string();
  const std::string target = (folder.Path() / "Data").string();
  EXPECT_EQ(MoveFolderContents(source.c_str(), target.c_str()), 1);
  EXPECT_EQ(folder.ReadFile("Data/a.txt"), "new");
  EXPECT_EQ(folder.ReadFile("Data/Sub/b.txt"), "b");
  EXPECT_EQ(folder.ReadFile("Data/Sub/case.txt"), "new case");
  EXPECT_FALSE(fs::exists(folder.Path() / "Data" / "SUB"));
  EXPECT_FALSE(fs::exists(folder.Path() / "Stage" / "a.txt"));
  EXPECT_FALSE(fs::exists(folder.Path() / "Stage" / "Sub"));
  EXPECT_TRUE(fs::exists(folder.Path() / "Stage" / ".hidden"));
}

TEST_F(FolderTest, MoveFolderContentsRefusesWhatItCannotDo) {
  const std::string missing = (folder.Path() / "Missing").string();
  const std::string target = (folder.Path() / "T").string();
  EXPECT_EQ(MoveFolderContents(missing.c_str(), target.c_str()), 0);
  // The source is checked before the target is made, so a failed call leaves no empty folder.
  EXPECT_FALSE(fs::exists(folder.Path() / "T"));
  EXPECT_EQ(MoveFolderContents(nullptr, target.c_str()), 0);
  folder.WriteFile("S/x", "x");
  const std::string source = (folder.Path() / "S").string();
  const std::string sameUpper = (folder.Path() / "s").string();
  EXPECT_EQ(MoveFolderContents(source.c_str(), source.c_str()), 0);
  const std::string longPath = source + "/" + std::string(300, 'a');
  EXPECT_EQ(MoveFolderContents(source.c_str(), longPath.c_str()), 0);
  (void)sameUpper;
}

// A Windows file time counts steps of 100 nanoseconds from the year 1601. A Unix time in seconds,
// around 1.7 billion, would fall far below the lower bound. A missing file gives 0.
TEST_F(FolderTest, FileWriteTimeIsAWindowsFileTime) {
  EXPECT_EQ(GetFileWriteTime(u"missing.txt"), 0u);
  folder.WriteFile("t.txt", "x");
  const std::uint64_t t = GetFileWriteTime(u"t.txt");
  // After 2020-01-01 (132223104000000000) and before 2200.
  EXPECT_GT(t, 132223104000000000ull);
  EXPECT_LT(t, 200000000000000000ull);
}

TEST_F(FolderTest, EmptyClipboardTextIsRefused) {
  EXPECT_FALSE(PutClipboardUtf8Text(""));
  // The refusal comes before any service is called, so the clipboard is not touched.
  EXPECT_TRUE(services.calls.empty());
}

}  // namespace
}  // namespace engine
