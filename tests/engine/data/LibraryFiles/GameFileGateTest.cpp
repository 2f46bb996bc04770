// The one gate of game-file reads through the library: the budget is asked for what a read
// allocates (a loose file's size, an archive member's declared size) before it allocates, and
// reclaims first; a loose file read in place is mapped, so what follows its image costs
// nothing; the data files are capped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/data/DataServices.h"
#include "engine/data/LibraryFiles/DataLibraryFiles.h"
#include "engine/data/MemoryBudget.h"
#include "tests/support/DataServicesFake.h"
#include "tools/archive/ArchivePacker.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kGateDetail = "memory for tests: %lld bytes held, %lld more asked, at most %lld";

class GameFileGateTest : public ::testing::Test {
 protected:
  DataStateScope dataState;
  fs::path folder;
  std::vector<std::string> reports;

  void SetUp() override {
    folder = fs::temp_directory_path() / ("game_file_gate_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder / "Data");
    ConnectDataFilesToLibrary();
    GetDataServices().reportError = [this](bool, const std::string& m, const std::string& d, const std::string&) {
      reports.push_back(m + "|" + d);
    };
    GetDataServices().messageBox = [this](const std::string& caption, const std::string& text) {
      reports.push_back(caption + "|" + text);
    };
  }
  void TearDown() override {
    ZeDod::TerminateArchiveAccess();
    ZeDod::SetArchiveKeyString(nullptr);
    ZeDod::SetArchiveExtension("");
    fs::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The bytes followed by `tail` bytes that take no room on the disk.
  void WriteWithSparseTail(const std::string& name, const Bytes& bytes, std::int64_t tail) const {
    Write(name, bytes);
    ASSERT_EQ(::truncate(Path(name).c_str(), static_cast<off_t>(bytes.size() + tail)), 0);
  }
};

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// A loose file read in place is mapped: its bytes are there without the budget being asked,
// whatever follows them; read into memory the same file asks for its whole size.
TEST_F(GameFileGateTest, ALooseFileReadInPlaceIsMappedAndAsksNothing) {
  const Bytes head = RandomBytes(5000, 1);
  WriteWithSparseTail("tail.png", head, std::int64_t{1} << 30);
  MemoryBudget budget(nullptr, 4096, kGateDetail);
  GameFileReadOptions inPlace;
  inPlace.mapLoose = true;
  GameFileBytes bytes;
  ASSERT_EQ(ReadGameFileWithin(Path("tail.png"), budget, bytes, inPlace), GameFileRead::kRead);
  EXPECT_TRUE(bytes.Mapped());
  EXPECT_EQ(bytes.size(), head.size() + (std::size_t{1} << 30));
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.data()));
  bytes.Clear();
  EXPECT_EQ(ReadGameFileWithin(Path("tail.png"), budget, bytes), GameFileRead::kRefused);
  MemoryBudget::Refusal refusal;
  ASSERT_TRUE(budget.LastRefused(refusal));
  EXPECT_EQ(refusal.asked, static_cast<std::int64_t>(head.size() + (std::size_t{1} << 30)));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ReadGameFileWithin(Path("none.png"), budget, bytes, inPlace), GameFileRead::kMissing);
}

// Archive members are asked for the size their record declares before anything is read, an
// unused holding making way first; a member read whole is one buffer.
TEST_F(GameFileGateTest, AnArchiveMemberAsksForItsDeclaredSizeBeforeItIsRead) {
  const Bytes data = RandomBytes(600000, 2);
  ZeDod::ArchivePacker::PackEntry honest{"honest.bin", data};
  honest.form = ZeDod::ArchivePacker::kLz;
  ZeDod::ArchivePacker::PackEntry claims{"claims.bin", data};
  claims.form = ZeDod::ArchivePacker::kLz;
  claims.declaredSize = 1500000000;
  ZeDod::ArchivePacker::PackOptions options;
  options.keyString = "gate key";
  Write("Data.moss", ZeDod::ArchivePacker::PackArchive({honest, claims}, options));
  ZeDod::SetArchiveExtension("moss");
  ZeDod::SetArchiveKeyString("gate key");
  ZeDod::EnableArchiveAccess();

  struct Case {
    const char* what;
    const char* member;
    std::int64_t cached;  // held, and freed by the reclaimer when asked
    std::uint64_t most;
    GameFileRead result;
    std::int64_t asked;
    bool reclaimed;
  };
  const std::uint64_t kAll = ~std::uint64_t{0};
  const Case cases[] = {
      {"a member that fits", "honest.bin", 0, kAll, GameFileRead::kRead, 0, false},
      {"fits once the cache made way", "honest.bin", 600000, kAll, GameFileRead::kRead, 0, true},
      {"a declaration past the budget", "claims.bin", 0, kAll, GameFileRead::kRefused, 1500000000, false},
      {"a declaration read in part", "claims.bin", 0, 100, GameFileRead::kRefused, 1500000000, false},
      {"a part needs the member whole", "honest.bin", 500000, 100, GameFileRead::kRead, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t cached = c.cached;
    bool reclaimed = false;
    MemoryBudget budget(nullptr, 1000000, kGateDetail, [&] { return cached; });
    budget.AddReclaimer(this, [&](std::int64_t) {
      if (cached == 0) return false;
      cached = 0;
      reclaimed = true;
      return true;
    });
    GameFileReadOptions options;
    options.most = c.most;
    GameFileBytes bytes;
    EXPECT_EQ(ReadGameFileWithin(Path(std::string("Data/") + c.member), budget, bytes, options), c.result);
    EXPECT_EQ(reclaimed, c.reclaimed);
    MemoryBudget::Refusal refusal;
    EXPECT_EQ(budget.LastRefused(refusal), c.asked != 0);
    if (c.asked != 0) {
      EXPECT_EQ(refusal.asked, c.asked);
      EXPECT_EQ(budget.RefusalText(refusal),
                "memory for tests: 0 bytes held, " + std::to_string(c.asked) + " more asked, at most 1000000");
      EXPECT_TRUE(bytes.empty());
    } else {
      ASSERT_EQ(bytes.size(), std::min<std::uint64_t>(data.size(), c.most));
      EXPECT_TRUE(std::equal(bytes.data(), bytes.data() + bytes.size(), data.begin()));
      EXPECT_FALSE(bytes.Mapped());
    }
  }
}

// The data readers' whole-file loads are capped: a file past the cap is refused before it is
// read, with the message of a data file that cannot be read, which names memory.
TEST_F(GameFileGateTest, DataFilesPastTheCapAreRefusedWithAReport) {
  const Bytes head = RandomBytes(100, 3);
  WriteWithSparseTail("Map.mps", head, (std::int64_t{256} << 20));
  std::vector<std::uint8_t> out;
  EXPECT_FALSE(GetDataServices().loadFile(Path("Map.mps"), out));
  EXPECT_TRUE(DataFileLoadRefused());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("memory for a data file: 0 bytes held, 268435556 more asked, at most 268435456"),
            std::string::npos)
      << reports[0];
  Write("Small.mps", head);
  EXPECT_TRUE(GetDataServices().loadFile(Path("Small.mps"), out));
  EXPECT_FALSE(DataFileLoadRefused());
  EXPECT_EQ(out, head);
}

}  // namespace
