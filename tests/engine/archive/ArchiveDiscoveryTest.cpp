/*
 * Builds small archives in a temporary game folder, mounts them, and reads their members through
 * the file layer by the paths they would have as loose files. An archive stands for the folder of
 * the same name, so Data.moss answers for paths under Data/. For the newest format the test first
 * applies the cipher layers that mounting has to remove. Mounted archives, the format mode, the
 * file extension and the current folder are shared by the whole process, which is why each test
 * unmounts and resets them before its folder is deleted.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/archive/ArchiveAes.h"
#include "engine/archive/ArchiveCipher.h"
#include "engine/archive/ArchiveDiscovery.h"
#include "platform/base/Utf16.h"
#include "tools/archive/ArchivePacker.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace ZeDod::ArchivePacker;

// Gives each test its own folder, named after the test, and a setup that points at it. Tests place
// files with Write, mount them, and compare what ReadThroughFileLayer returns.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zd_discovery_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Removes what an aborted earlier run may have left, as a stray archive would be found and
    // mounted too.
    fs::remove_all(root_);
    fs::create_directories(root_);
    setup_.exeFolder = root_.string() + "/";
    setup_.dataFolder = "Data/";
    setup_.basicDataFolders = {"BasicData/"};
    // The callback holds this fixture, which is fine as the setup that stores it is a member and
    // ends with it.
    setup_.processMessages = [this] { ++pumps_; };
    ZeDod::SetArchiveExtension("moss");
  }
  void TearDown() override {
    // Archives are let go before the folder is removed, and the mode, extension and key string go
    // back to their neutral values so that the next test starts without them.
    ReleasePreloadedArchives();
    ZeDod::TerminateArchiveAccess();
    SetArchiveFormatMode(0);
    ZeDod::SetArchiveExtension("");
    ZeDod::SetArchiveKeyString(nullptr);
    fs::remove_all(root_);
  }
  // Creates missing parent folders and replaces a file that is already there, which the test that
  // mounts Data.moss in several forms relies on.
  void Write(const fs::path& path, const Bytes& data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  // Returns an empty result when the file cannot be opened, so a missing file and an empty one
  // look alike. At most 65536 bytes are read, so members used with it must be no longer than that.
  Bytes ReadThroughFileLayer(const fs::path& path) {
    const std::u16string wide = ZdUtf8ToUtf16(path.string());
    const ZeDod::LowLevelFile f = ZeDod::LowLevelFileOpen(wide.c_str(), 0);
    if (f == 0) return {};
    Bytes out(1 << 16);
    out.resize(ZeDod::LowLevelFileRead(out.data(), 1, out.size(), f));
    ZeDod::LowLevelFileClose(f);
    return out;
  }
  // Makes only the 64 header bytes, low byte first: magic 0x5844 becomes 'D', 'X'. Flags go to
  // bytes 44 to 47 with the format number in their upper half, so 331 << 16 | 3 is stored as 03 00
  // 4B 01. Only the low byte of the version is written.
  static Bytes Header(std::uint16_t magic, std::uint16_t version, std::uint32_t flags) {
    Bytes h(64, 0);
    h[0] = static_cast<std::uint8_t>(magic);
    h[1] = static_cast<std::uint8_t>(magic >> 8);
    h[2] = static_cast<std::uint8_t>(version);
    for (int i = 0; i < 4; ++i) h[44 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
    return h;
  }
  fs::path root_;
  ArchiveMountSetup setup_;
  int pumps_ = 0;
};

// Positive answers name a format, and the rest tell why there is none: -2 for a file that is no
// archive, -3 for an unknown format number, 0 for a loose folder in the archive's place and -1 for
// nothing at all. The flags 0x0000FFFF still give 10, as only the upper 16 bits choose the format.
TEST_F(Discovery, ProbeTellsTheArchiveVersions) {
  struct Case {
    const char* name;
    Bytes bytes;
    int expected;
  };
  const Case cases[] = {
      {"text.moss", Bytes{'h', 'e', 'l', 'l', 'o'}, -2},
      {"old.moss", Header(0x5844, 7, 0), 9},
      {"plain.moss", Header(0x5844, 8, 0x0000FFFF), 10},
      {"v300.moss", Header(0x5844, 8, 300u << 16), 11},
      {"v314.moss", Header(0x5844, 8, 314u << 16), 12},
      {"v331.moss", Header(0x5844, 8, 331u << 16 | 3), 13},
      {"v400.moss", Header(0x5844, 8, 400u << 16), -3},
  };
  for (const Case& c : cases) {
    Write(root_ / c.name, c.bytes);
    EXPECT_EQ(ProbeArchiveVersion((root_ / c.name).string()), c.expected) << c.name;
  }
  fs::create_directories(root_ / "Loose");
  EXPECT_EQ(ProbeArchiveVersion((root_ / "Loose.moss").string()), 0);
  EXPECT_EQ(ProbeArchiveVersion((root_ / "Nothing.moss").string()), -1);
  // Turns a probe answer into a format number, with 0 for a loose folder.
  EXPECT_EQ(ArchiveVersionCode(10), 225);
  EXPECT_EQ(ArchiveVersionCode(13), 331);
  EXPECT_EQ(ArchiveVersionCode(0), 0);
}

// Three calls with different first arguments must leave one entry in the list, so mounting again
// does not load the archive twice. Each call also lets the window system run once, which gives
// three pumps.
TEST_F(Discovery, DataArchiveBesideTheGameIsPreloadedOnce) {
  PackOptions o;
  Write(root_ / "Data.moss", PackArchive({{"Map/a.mps", Bytes(500, 'm')}}, o));
  Write(root_ / "Data" / "other.moss", PackArchive({{"x", {1}}}, o));  // not searched
  EXPECT_TRUE(MountArchives(-1, 0, "QZKMVTLP", ".moss", setup_));
  EXPECT_TRUE(MountArchives(0, 0, "QZKMVTLP", ".moss", setup_));
  EXPECT_TRUE(MountArchives(1, 0, "QZKMVTLP", ".moss", setup_));
  EXPECT_EQ(PreloadedArchivePaths, std::vector<std::string>{(root_ / "Data.moss").string()});
  EXPECT_EQ(pumps_, 3);
  EXPECT_EQ(ReadThroughFileLayer(root_ / "Data" / "Map" / "a.mps"), Bytes(500, 'm'));
}

// Without a Data.moss beside the game, the archives inside the folder are taken. Sound.moss then
// serves Data/Sound/, so its member is read as Data/Sound/s.ogg. The empty BasicData folder adds
// nothing to the list.
TEST_F(Discovery, ArchivesInsideTheDataFolderAreEachPreloaded) {
  PackOptions o;
  Write(root_ / "Data" / "Picture.moss", PackArchive({{"p.png", Bytes(40, 'p')}}, o));
  Write(root_ / "Data" / "Sound.moss", PackArchive({{"s.ogg", Bytes(30, 's')}}, o));
  Write(root_ / "Data" / "notes.moss", Bytes{'n', 'o'});  // not an archive: ignored
  fs::create_directories(root_ / "Data" / "BasicData");
  EXPECT_TRUE(MountArchives(1, 0, "QZKMVTLP", ".moss", setup_));
  std::vector<std::string> names;
  for (const auto& p : PreloadedArchivePaths) names.push_back(fs::path(p).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"Picture.moss", "Sound.moss"}));
  EXPECT_EQ(ReadThroughFileLayer(root_ / "Data" / "Sound" / "s.ogg"), Bytes(30, 's'));
}

TEST_F(Discovery, PlainPreloadRefusesLargeArchivesAndLowMemory) {
  PackOptions o;
  Write(root_ / "Data.moss", PackArchive({{"a", {1}}}, o));
  // Reports 10 free bytes, too few for even this tiny archive. Without a callback, as set below,
  // the memory check cannot be what refuses the next one.
  setup_.availableMemory = [] { return std::uint64_t(10); };
  EXPECT_FALSE(PreloadArchive(0, "", (root_ / "Data.moss").string(), setup_));
  setup_.availableMemory = nullptr;
  const fs::path big = root_ / "Big.moss";
  Write(big, Header(0x5844, 8, 0));
  // Grows the file to exactly 128 MiB (134217728 bytes), the size at which loading is refused. The
  // valid header keeps the probe from turning the file away first.
  fs::resize_file(big, 134217728);
  EXPECT_FALSE(PreloadArchive(0, "", big.string(), setup_));
  EXPECT_TRUE(PreloadedArchivePaths.empty());
}

TEST_F(Discovery, NewestVersionIsPreloadedThroughItsCipherLayers) {
  InstallArchiveCipherLayer(nullptr);
  SetArchiveFormatMode(331);
  setup_.archiveMode = 2;
  const std::uint8_t s[15] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75};
  const std::uint8_t* tables = nullptr;
  PrepareArchiveCipher(11, 331, s, 0, nullptr, 0, 0, nullptr, &tables);
  const Bytes t(tables, tables + kArchiveCipherTablesSize);
  PackOptions o;
  o.formatNumber = 331;
  std::memcpy(o.reserved, s, 15);
  // This cipher covers the members and is removed as they are read, while the three steps below
  // cover the whole image and are removed when it is loaded.
  o.cipher = [&t](std::uint8_t* data, std::size_t n, std::uint64_t position) {
    ArchiveBlockCipher(data, t.data(), position, position + n, 1);
  };
  const Bytes member(5000, 'z');
  Bytes image = PackArchive({{"Map/m.mps", member}, {"b.txt", Bytes(3, 'b')}}, o);
  const std::string key = "a key string of the newest version!!";
  // The preload's layers, applied the other way round.
  DecryptArchiveImageAes(image.data(), 331, image.size(), s);
  PrepareArchiveCipher(0, 331, s, 0, image.data(), 64, image.size() - 64, key.c_str(), nullptr);
  DecryptArchiveHeader(image.data(), 331, s);
  Write(root_ / "Data.moss", image);
  EXPECT_EQ(ProbeArchiveVersion((root_ / "Data.moss").string()), 13);
  EXPECT_TRUE(MountArchives(0, 331, key, ".moss", setup_));
  // Stops the test if nothing was loaded, as the next line indexes the list.
  ASSERT_EQ(PreloadedArchiveImages.size(), 1u);
  EXPECT_EQ(PreloadedArchiveImages[0][0], 0x7F);  // the image's header is kept masked
  EXPECT_EQ(ReadThroughFileLayer(root_ / "Data" / "Map" / "m.mps"), member);
  // Folder and member are written in another case than in the archive, so this also shows that
  // lookup ignores case.
  EXPECT_EQ(ReadThroughFileLayer(root_ / "data" / "B.TXT"), Bytes(3, 'b'));
}

// Puts the current folder back however a test ends.
class CurrentFolderGuard {
 public:
  CurrentFolderGuard() : saved_(fs::current_path()) {}
  // Runs on early returns as well, such as the one a failed ASSERT makes.
  ~CurrentFolderGuard() { fs::current_path(saved_); }
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

 private:
  fs::path saved_;
};

// The loaders name their files relative to the game folder, which is the current folder once
// the archives are mounted; an archive must give the same member under a relative name as
// under the full one, whether it is read from its file, held whole or held in memory, and
// both names must be served by the one cache entry.
TEST_F(Discovery, RelativeAndFullNamesFindTheSameMemberInEveryMountedForm) {
  // The streamed form makes no mount call at all: the archive is found when a path under Data/ is
  // first opened.
  enum Mount { kStreamed, kWhole, kInMemory };
  struct Case {
    const char* name;
    Mount mount;
  };
  const Case cases[] = {
      {"plain archive read from its file", kStreamed},
      {"plain archive preloaded whole", kWhole},
      {"newest archive preloaded into memory", kInMemory},
  };
  // The temporary folder may be reached through a symbolic link, while the current folder is
  // reported resolved. Resolving the path here lets full and relative names agree.
  const fs::path game = fs::canonical(root_);
  setup_.exeFolder = game.string() + "/";
  Bytes member(7000);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
  // 1. A read from a wrong offset therefore shows up as a difference.
  for (std::size_t i = 0; i < member.size(); ++i) member[i] = static_cast<std::uint8_t>(i * 37 + i / 251);
  const std::string key = "a key string of the newest version!!";
  // Declared outside the loop, so the old folder is current again before TearDown deletes the
  // test's folder.
  CurrentFolderGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool newest = c.mount == kInMemory;
    InstallArchiveCipherLayer(nullptr);
    SetArchiveFormatMode(newest ? 331 : 0);
    setup_.archiveMode = newest ? 2 : 0;
    PackOptions o;
    const std::uint8_t s[15] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9};
    // Lives outside the block below because the cipher lambda refers to it when PackArchive runs
    // later.
    Bytes tables;
    if (newest) {
      const std::uint8_t* t = nullptr;
      PrepareArchiveCipher(11, 331, s, 0, nullptr, 0, 0, nullptr, &t);
      tables.assign(t, t + kArchiveCipherTablesSize);
      o.formatNumber = 331;
      std::memcpy(o.reserved, s, 15);
      o.cipher = [&tables](std::uint8_t* data, std::size_t n, std::uint64_t position) {
        ArchiveBlockCipher(data, tables.data(), position, position + n, 1);
      };
    }
    Bytes image = PackArchive({{"Map/m.mps", member}, {"x.txt", Bytes(5, 'x')}}, o);
    if (newest) {
      DecryptArchiveImageAes(image.data(), 331, image.size(), s);
      PrepareArchiveCipher(0, 331, s, 0, image.data(), 64, image.size() - 64, key.c_str(), nullptr);
      DecryptArchiveHeader(image.data(), 331, s);
    }
    Write(game / "Data.moss", image);
    fs::current_path(game);
    ZeDod::InitializeFileAccess();
    if (c.mount == kWhole) {
      ASSERT_TRUE(MountArchives(1, 0, "QZKMVTLP", ".moss", setup_));
      ASSERT_EQ(PreloadedArchivePaths.size(), 1u);
    } else if (c.mount == kInMemory) {
      ASSERT_TRUE(MountArchives(0, 331, key, ".moss", setup_));
      ASSERT_EQ(PreloadedArchiveImages.size(), 1u);
    }

    const std::string names[] = {
        "Data/Map/m.mps", "data\\MAP\\M.MPS", "./Data/../Data/Map/m.mps", (game / "Data" / "Map" / "m.mps").string(),
        "Data/Map/m.mps",  // after the full name: the routing memory of the full name
    };
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ZeDod::GetFileSizeByPath(name.c_str()), std::int64_t(member.size()));
      const int h = ZeDod::OpenReadFile(name.c_str());
      ASSERT_NE(h, 0);
      // The buffer is 10 bytes longer than the member, so the count of 7000 shows that reading
      // stops at the member's end.
      Bytes out(member.size() + 10);
      EXPECT_EQ(ZeDod::ReadFileHandle(out.data(), static_cast<int>(out.size()), h), int(member.size()));
      out.resize(member.size());
      EXPECT_EQ(out, member);
      EXPECT_EQ(ZeDod::CloseReadFile(h), 0);
    }
    // Folder searches are routed the same way.
    ZeDod::FindFileInfo info;
    const int search = ZeDod::FileFindFirst("Data/Map/*", &info);
    // A failed search answers -1, whereas a failed open answers 0.
    ASSERT_NE(search, -1);
    EXPECT_STREQ(info.name, "m.mps");
    EXPECT_EQ(ZeDod::FileFindClose(search), 0);
    EXPECT_EQ(ZeDod::ArchiveCacheEntryCount(), 1);

    // Everything is closed inside the loop, so the next form is not served from this one's cache
    // and Data.moss can be written anew.
    ZeDod::TerminateFileAccess();
    ReleasePreloadedArchives();
    ZeDod::TerminateArchiveAccess();
    fs::current_path(root_.parent_path());
  }
}

TEST(OverwriteKeyStringBuffer, LeavesNoKeyByte) {
  char buffer[64];
  std::memset(buffer, 'k', sizeof buffer);
  OverwriteKeyStringBuffer(buffer);
  int same = 0;
  for (char c : buffer) same += c == 'k';
  // A few matches are allowed because an overwritten byte may happen to come out as 'k' again.
  EXPECT_LT(same, 8);
}

}  // namespace
}  // namespace engine
