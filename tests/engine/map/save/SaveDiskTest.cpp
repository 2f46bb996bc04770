// The store's files on a real disk through the platform stand-ins: free space as statvfs
// reports it, whole-file replacement, the empty file of a first variable write that never
// empties an existing save, and renames that never replace and find names in any case.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/map/save/SaveStateStore.h"
#include "platform/fileio/DiskSpace.h"

namespace {

namespace fs = std::filesystem;

class SaveDiskTest : public ::testing::Test {
 protected:
  fs::path root = fs::temp_directory_path() / ("save_disk_" + std::to_string(::getpid()));
  engine::save::SaveOutside hooks;
  void SetUp() override {
    fs::create_directories(root / "Save");
    engine::save::ConnectSaveOutside(hooks);
  }
  void TearDown() override { fs::remove_all(root); }
  std::string P(const std::string& name) const { return (root / name).string(); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The store asks for the free space of the file's own folder: a Save/ folder on another file
// system (memory-backed here) gives that file system's count, not the game folder's.
TEST_F(SaveDiskTest, FreeSpaceIsMeasuredWhereTheFileGoes) {
  const fs::path other = fs::path("/dev/shm") / ("save_disk_other_" + std::to_string(::getpid()));
  std::error_code error;
  fs::create_directories(other, error);
  if (error) GTEST_SKIP() << "no /dev/shm";
  struct statvfs info {};
  ASSERT_EQ(statvfs(other.c_str(), &info), 0);
  const double expected = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
  const std::uint64_t measured = hooks.freeBytes((other / "SaveData01.sav").string());
  fs::remove_all(other);
  EXPECT_NEAR(static_cast<double>(measured), expected, 64.0 * 1024 * 1024);
}

TEST_F(SaveDiskTest, FreeSpaceIsWhatStatvfsGivesTheCaller) {
  struct statvfs info {};
  ASSERT_EQ(statvfs(root.c_str(), &info), 0);
  ULARGE_INTEGER free{}, total{}, totalFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &free, &total, &totalFree));
  EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(info.f_frsize) * info.f_blocks);
  // Other programs write meanwhile: the free counts agree within a few megabytes.
  const double expected = static_cast<double>(info.f_frsize) * static_cast<double>(info.f_bavail);
  EXPECT_NEAR(static_cast<double>(free.QuadPart), expected, 64.0 * 1024 * 1024);
  EXPECT_GE(totalFree.QuadPart, free.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA((root / "missing" / "deeper").c_str(), &free, nullptr, nullptr));
}

TEST_F(SaveDiskTest, WritesReplaceWholeAndTheFirstVariableWriteKeepsAnExistingSave) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
  ASSERT_TRUE(hooks.writeFile(P("Save/SaveData01.sav"), bytes));
  ASSERT_TRUE(hooks.touchFile(P("save/SAVEDATA01.sav")));
  EXPECT_EQ(Read(root / "Save/SaveData01.sav"), std::string("\x01\x02\x03\x04"));
  ASSERT_TRUE(hooks.touchFile(P("Save/SaveData02.sav")));
  EXPECT_TRUE(fs::exists(root / "Save/SaveData02.sav"));
  EXPECT_EQ(fs::file_size(root / "Save/SaveData02.sav"), 0u);
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(hooks.readFile(P("SAVE/savedata01.SAV"), back));
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(hooks.fileSize(P("Save/SaveData01.sav")), 4);
  EXPECT_EQ(hooks.fileSize(P("Save/none.sav")), -1);
  EXPECT_NE(hooks.fileWriteTime(P("Save/SaveData01.sav")), 0u);
}

TEST_F(SaveDiskTest, RenamesNeverReplaceAndFindTheRealName) {
  std::ofstream(root / "Save/SaveData01.sav") << "old";
  std::ofstream(root / "Save/savedata01.sav.broken") << "kept";
  EXPECT_FALSE(hooks.renameNoReplace(P("Save/SaveData01.sav"), P("save/savedata01.sav.broken")));
  EXPECT_EQ(Read(root / "Save/savedata01.sav.broken"), "kept");
  EXPECT_TRUE(hooks.renameNoReplace(P("SAVE/SAVEDATA01.SAV"), P("save/savedata01.sav.brokenx")));
  EXPECT_EQ(Read(root / "Save/savedata01.sav.brokenx"), "old");
  EXPECT_FALSE(fs::exists(root / "Save/SaveData01.sav"));
}

}  // namespace
