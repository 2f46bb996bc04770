// The store's files on a real disk through the platform stand-ins: free space as statvfs
// reports it, whole-file replacement, a save written in pieces and the room it takes, the
// empty file of a first variable write that never empties an existing save, and renames that
// never replace and find names in any case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "engine/map/save/SaveFormat.h"
#include "engine/map/save/SaveStateStore.h"
#include "engine/map/save/SaveStream.h"
#include "platform/fileio/DiskSpace.h"
#include "platform/fileio/FileTemporaries.h"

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
  ASSERT_EQ(hooks.writeFile(P("Save/SaveData01.sav"), bytes), engine::save::SaveWriteResult::kWritten);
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

// The writer of a save in pieces on the real disk, watched: after every step, the blocks its
// new file (its temporary beside the save) takes on the disk.
class WatchedFile : public engine::save::SaveImageFile {
 public:
  WatchedFile(engine::save::SaveFileWriter& file, std::string temporary) : file_(file), temporary_(std::move(temporary)) {}
  std::uint64_t peak = 0;
  bool WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
    const bool ok = file_.WriteAt(offset, bytes, count);
    Look();
    return ok;
  }
  bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) override {
    return file_.ReadAt(offset, bytes, count);
  }
  bool SetSize(std::uint64_t size) override { return file_.SetSize(size); }
  void Release(std::uint64_t offset, std::uint64_t count) override { file_.Release(offset, count); }

 private:
  void Look() {
    struct stat info {};
    if (::stat(temporary_.c_str(), &info) == 0) peak = std::max<std::uint64_t>(peak, std::uint64_t(info.st_blocks) * 512);
  }
  engine::save::SaveFileWriter& file_;
  std::string temporary_;
};

// A save of 60 MiB of random letters - long runs of literals, sent ahead into the file and
// moved to their place later - written through the file stand-ins takes at its peak no more
// than 5 % over its final size on the disk, and its bytes are those of the whole-body writer.
TEST_F(SaveDiskTest, AStreamedSaveTakesLittleMoreRoomThanItsFile) {
  std::mt19937 rng(61);
  std::vector<std::uint8_t> body(std::size_t{60} << 20);
  for (std::uint8_t& b : body) b = static_cast<std::uint8_t>('a' + rng() % 26);
  body[0] = 25;
  engine::save::SaveImageRandom random;
  random.keys = {9, 41, 200};
  std::unique_ptr<engine::save::SaveFileWriter> file = hooks.openFileWriter(P("Save/SaveData09.sav"));
  ASSERT_NE(file, nullptr);
  WatchedFile watched(*file, P("Save/" + ZdTemporaryNameFor("SaveData09.sav")));
  std::uint64_t size = 0;
  {
    engine::save::StreamedSaveImage image(watched, static_cast<std::int64_t>(body.size()), random);
    for (std::size_t at = 0; at < body.size(); at += std::size_t{1} << 20) {
      ASSERT_TRUE(image.Feed(body.data() + at, std::min(std::size_t{1} << 20, body.size() - at)));
    }
    ASSERT_TRUE(image.Finish(size));
  }
  ASSERT_TRUE(file->Commit());
  EXPECT_FALSE(file->LackedRoom());
  const std::string written = Read(root / "Save/SaveData09.sav");
  ASSERT_EQ(written.size(), size);
  std::vector<std::uint8_t> plain(engine::save::kPackedBodyStart, 0);
  plain.insert(plain.end(), body.begin(), body.end());
  body = std::vector<std::uint8_t>();
  std::vector<std::uint8_t> whole;
  std::size_t wholeSize = 0;
  ASSERT_TRUE(engine::save::BuildSaveImage(plain, static_cast<std::int32_t>(plain.size()), random, whole, wholeSize));
  ASSERT_EQ(wholeSize, size);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), whole.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  std::printf("[ disk     ] file %llu bytes, peak %llu bytes on the disk (%.3f)\n",
              static_cast<unsigned long long>(size), static_cast<unsigned long long>(watched.peak),
              static_cast<double>(watched.peak) / static_cast<double>(size));
  EXPECT_GT(watched.peak, size / 2) << "the temporary was watched";
  EXPECT_LE(static_cast<double>(watched.peak), 1.05 * static_cast<double>(size));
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
