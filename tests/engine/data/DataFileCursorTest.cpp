#include <array>
#include <cstdint>
#include <random>

#include "engine/data/DataFileCursor.h"
#include "tests/engine/data/DataTestSupport.h"

namespace {

using gamedata::Bytes;

// MT19937 written out from its published description (624 words, multiplier 1812433253 for
// the seeding, twist constant 0x9908B0DF, the four tempering steps), independent of the code
// under test.
class ReferenceMt19937 {
 public:
  explicit ReferenceMt19937(std::uint32_t seed) {
    state_[0] = seed;
    for (std::uint32_t i = 1; i < kWords; ++i) {
      state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + i;
    }
  }
  std::uint32_t Next() {
    if (index_ == kWords) Twist();
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
  }

 private:
  static constexpr std::uint32_t kWords = 624;
  void Twist() {
    for (std::uint32_t i = 0; i < kWords; ++i) {
      const std::uint32_t y = (state_[i] & 0x80000000u) | (state_[(i + 1) % kWords] & 0x7FFFFFFFu);
      state_[i] = state_[(i + 397) % kWords] ^ (y >> 1) ^ ((y & 1) != 0 ? 0x9908B0DFu : 0u);
    }
    index_ = 0;
  }
  std::uint32_t state_[kWords];
  std::uint32_t index_ = kWords;
};

// The reference gives the published outputs for the default seed 5489 (the first three and the
// 10000th), and the scramble table of the data files is the low bytes of its first 128 outputs
// for the seed the three seed bytes give after the shifts (x values worked out by hand).
TEST(DataFileDecoderTest, StandardMersenneTwisterKnownAnswer) {
  ReferenceMt19937 reference(5489u);
  EXPECT_EQ(reference.Next(), 3499211612u);
  EXPECT_EQ(reference.Next(), 581869302u);
  EXPECT_EQ(reference.Next(), 3890346734u);
  for (int i = 4; i < 10000; ++i) reference.Next();
  EXPECT_EQ(reference.Next(), 4123659995u);

  std::mt19937 standard(5489u);  // the generator the decoder is built on
  standard.discard(9999);
  EXPECT_EQ(standard(), 4123659995u);

  const struct {
    std::uint8_t seeds[3];
    std::uint32_t x;
  } cases[] = {{{0x12, 0x34, 0x56}, 0x9582345Au},
               {{0x00, 0x00, 0x01}, 0x00042021u},
               {{0xFF, 0xFF, 0xFF}, 0x1F0C6F9Fu},
               {{0xAB, 0xCD, 0xEF}, 0x5BD43DE4u},
               {{0x00, 0x00, 0x00}, 0x00000000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    ReferenceMt19937 generator(c.x);
    std::array<std::uint8_t, 128> expected{};
    for (auto& entry : expected) entry = static_cast<std::uint8_t>(generator.Next() & 0xFF);
    EXPECT_EQ(MersenneScrambleTable(c.seeds), expected);
  }
}

// The runtime generator seeded with 1 draws 41, 18467, 6334, 26500, 19169, 15724, 11478,
// 29358, 26962, 24464; each byte of the first pass changes by draw >> 12.
TEST(DataFileDecoderTest, RuntimeScrambleKnownAnswer) {
  DataTestEnvironment env;
  std::vector<std::uint8_t> data(10, 0);
  const std::uint8_t seed = 1;
  EXPECT_TRUE(DecodeDataFile(data, 0, 10, 1, &seed, 0, nullptr, 1, "x"));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0, 4, 1, 6, 4, 3, 2, 7, 6, 5}));
}

// Seeds 12 34 56 give x = 0x9582345A after the shifts; the table was computed separately.
TEST(DataFileDecoderTest, MersenneTableKnownAnswer) {
  const std::uint8_t seeds[3] = {0x12, 0x34, 0x56};
  const auto table = MersenneScrambleTable(seeds);
  EXPECT_EQ((std::vector<std::uint8_t>(table.begin(), table.begin() + 8)),
            (std::vector<std::uint8_t>{202, 189, 41, 184, 12, 194, 182, 16}));
  EXPECT_EQ(table[20], 125);
  EXPECT_EQ(table[127], 114);
  EXPECT_EQ(table, gamedata::MersenneTable({0x12, 0x34, 0x56}));
}

TEST(DataFileDecoderTest, MersenneUsesAbsoluteOffsets) {
  DataTestEnvironment env;
  std::vector<std::uint8_t> data(30, 0);
  const std::uint8_t seeds[3] = {0x12, 0x34, 0x56};
  DecodeDataFile(data, 20, 24, 3, seeds, 0, nullptr, 2, "x");
  EXPECT_EQ(data[19], 0);
  EXPECT_EQ(data[20], 125);  // table[20], not table[0]
  EXPECT_EQ(data[23], 241);
  EXPECT_EQ(data[24], 0);
  // The writer's kind-2 scramble from the same offset is undone by the decoder, and the sum
  // of the restored bytes passes a positive-mode test.
  Bytes plain(300);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13 + 1);
  Bytes scrambled = plain;
  gamedata::ScrambleMersenne(scrambled, 20, scrambled.size(), {0x12, 0x34, 0x56});
  std::uint8_t sum = gamedata::Checksum(plain, 20, plain.size());
  EXPECT_TRUE(DecodeDataFile(scrambled, 20, 300, 3, seeds, 3, &sum, 2, "save"));
  EXPECT_EQ(scrambled, plain);
}

struct ScrambleCase {
  const char* name;
  std::vector<std::uint8_t> seeds;
  std::int32_t start;
};

class RuntimeScrambleTest : public ::testing::TestWithParam<ScrambleCase> {};

// The writer's encoder and the decoder undo each other; the passes run per seed given.
TEST_P(RuntimeScrambleTest, WriterAndDecoderAgree) {
  DataTestEnvironment env;
  const ScrambleCase& c = GetParam();
  Bytes plain(257);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  Bytes data = plain;
  gamedata::ScrambleRuntime(data, static_cast<std::size_t>(c.start), data.size(), c.seeds);
  for (std::int32_t i = 0; i < c.start; ++i)
    EXPECT_EQ(data[static_cast<std::size_t>(i)], plain[static_cast<std::size_t>(i)]);
  EXPECT_TRUE(DecodeDataFile(data, c.start, static_cast<std::int32_t>(data.size()),
                             static_cast<std::int32_t>(c.seeds.size()), c.seeds.data(), 0, nullptr,
                             1, "x"));
  EXPECT_EQ(data, plain);
}

INSTANTIATE_TEST_SUITE_P(Passes, RuntimeScrambleTest,
                         ::testing::Values(ScrambleCase{"one", {200}, 10},
                                           ScrambleCase{"two", {3, 250}, 10},
                                           ScrambleCase{"three", {9, 0, 77}, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pass k of kind 1 touches every (1, 2, 5)-th byte counted from start: with the earlier
// passes' seeds fixed, a different seed for pass k changes only those bytes.
TEST(DataFileDecoderTest, EachPassHasItsStep) {
  struct Case {
    std::int32_t seedCount;
    std::int32_t step;
  };
  for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 5}}) {
    DataTestEnvironment env;
    const std::int32_t start = 3;
    std::vector<std::uint8_t> a(60, 0), b(60, 0);
    std::uint8_t seedsA[3] = {9, 9, 9};
    std::uint8_t seedsB[3] = {9, 9, 9};
    seedsB[c.seedCount - 1] = 200;
    DecodeDataFile(a, start, 60, c.seedCount, seedsA, 0, nullptr, 1, "x");
    DecodeDataFile(b, start, 60, c.seedCount, seedsB, 0, nullptr, 1, "x");
    int differing = 0;
    for (std::int32_t i = 0; i < 60; ++i) {
      const bool onStep = i >= start && (i - start) % c.step == 0;
      if (!onStep) {
        EXPECT_EQ(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]) << c.step << "@" << i;
      }
      differing += a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)];
    }
    EXPECT_GT(differing, 0) << c.step;
  }
}

TEST(DataFileDecoderTest, AllZeroSeedsDoNothing) {
  DataTestEnvironment env;
  std::vector<std::uint8_t> data = {1, 2, 3, 4};
  const std::uint8_t seeds[3] = {0, 0, 0};
  std::uint8_t sum = 0xAA;
  EXPECT_TRUE(DecodeDataFile(data, 0, 4, 3, seeds, -3, &sum, 1, "x"));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(sum, 0xAA);  // no checksum computed either
}

TEST(DataFileDecoderTest, NegativeModeStoresTheSumBeforeScrambling) {
  DataTestEnvironment env;
  std::vector<std::uint8_t> data = {200, 100, 7, 1};
  const std::uint8_t seeds[3] = {1, 2, 3};
  std::uint8_t sum = 0;
  DecodeDataFile(data, 0, 4, 3, seeds, -3, &sum, 2, "x");
  EXPECT_EQ(sum, static_cast<std::uint8_t>(308));
  // Restoring with a positive mode compares the restored sum: the same value passes.
  EXPECT_TRUE(DecodeDataFile(data, 0, 4, 3, seeds, 3, &sum, 2, "x"));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{200, 100, 7, 1}));
  EXPECT_TRUE(env.reports.empty());
}

TEST(DataFileDecoderTest, RangeOutsideTheBufferIsClipped) {
  DataTestEnvironment env;
  std::vector<std::uint8_t> data(8, 0);
  const std::uint8_t seeds[3] = {5, 6, 7};
  EXPECT_TRUE(DecodeDataFile(data.data(), 8, -5, 1000, 3, seeds, 0, nullptr, 2, "x"));
}

TEST(BrokenDataFileTest, FailedChecksumRenamesReportsAndEnds) {
  DataTestEnvironment env;
  env.files["Data/a.dat"] = {1};
  std::vector<std::uint8_t> data = {1, 2, 3};
  std::uint8_t wrong = 0;
  EXPECT_FALSE(DecodeDataFile(data, 0, 3, 0, nullptr, 3, &wrong, 1, "Data/a.dat"));
  EXPECT_EQ(env.files.count("Data/a.dat.broken"), 1u);
  ASSERT_EQ(env.reports.size(), 1u);
  EXPECT_EQ(env.reports[0].message,
            "ファイル Data/a.dat "
            "が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
  EXPECT_EQ(env.endCodes, std::vector<int>{1});
}

// Before a game runs (a database read at start-up) the game-side reporter takes no report:
// the reason then goes into the error log itself, once; while a game runs the report writes it.
TEST(BrokenDataFileTest, TheErrorLogHoldsTheReasonAlsoBeforeAGameRuns) {
  const std::string reason =
      "ファイル Data/b.dat が改竄されたか、破損している可能性があります。\nファイル名を変更しました。";
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "a game runs" : "start-up");
    DataTestEnvironment env;
    GetDataServices().reportsTaken = [taken] { return taken; };
    env.files["Data/b.dat"] = {1};
    testing::internal::CaptureStderr();
    HandleBrokenDataFile("Data/b.dat");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(env.files.count("Data/b.dat.broken"), 1u);
    if (taken) {
      ASSERT_EQ(env.reports.size(), 1u);
      EXPECT_EQ(env.reports[0].message, reason);
      EXPECT_TRUE(env.errorLogLines.empty());
    } else {
      EXPECT_TRUE(env.reports.empty());
      EXPECT_EQ(env.errorLogLines, (std::vector<std::string>{reason, "--------------------"}));
    }
    EXPECT_EQ(env.endCodes, std::vector<int>{1});
  }
}

TEST(BrokenDataFileTest, ReasonAlsoGoesToStandardError) {
  DataTestEnvironment env;
  env.files["Data/c.dat"] = {1};
  testing::internal::CaptureStderr();
  HandleBrokenDataFile("Data/c.dat");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ファイル Data/c.dat が改竄されたか、破損している可能性があります。"),
            std::string::npos)
      << err;
  EXPECT_EQ(env.endCodes, std::vector<int>{1});
}

TEST(BrokenDataFileTest, ExistingNamesGetMoreLettersX) {
  DataTestEnvironment env;
  env.files["m.dat"] = {1};
  env.files["m.dat.broken"] = {2};
  env.files["m.dat.brokenx"] = {3};
  HandleBrokenDataFile("m.dat");
  EXPECT_EQ(env.files.count("m.dat.brokenxx"), 1u);
  EXPECT_EQ(env.files["m.dat.broken"], (std::vector<std::uint8_t>{2}));  // never replaced
  EXPECT_EQ(env.endCodes.size(), 1u);
}

TEST(BrokenDataFileTest, RenameThatNeverWorksStopsAfterBoundedTries) {
  DataTestEnvironment env;  // the file exists nowhere (an archive member): every rename fails
  HandleBrokenDataFile("Data/inside.moss.dat");
  EXPECT_EQ(env.renameAttempts, kBrokenRenameTries);
  EXPECT_EQ(env.reports.size(), 1u);
  EXPECT_EQ(env.endCodes, std::vector<int>{1});
}

TEST(DataFileCursorTest, ReadsAreBoundedByTheBytesPresent) {
  DataFileCursor cursor;
  gamedata::ByteWriter w;
  w.Int32(-2).Int16(300).Byte(9).String("ab").Int32(1000).Byte(1);
  cursor.Load(w.bytes);
  cursor.textIsUtf8 = 1;
  EXPECT_EQ(cursor.ReadInt32(), -2);
  EXPECT_EQ(cursor.ReadInt16(), 300);
  EXPECT_EQ(cursor.ReadByte(), 9);
  EXPECT_EQ(cursor.ReadString(), "ab");
  EXPECT_FALSE(cursor.broken);
  // A string whose count runs past the end: nothing read, position kept, file broken.
  const std::int32_t before = cursor.position;
  EXPECT_EQ(cursor.ReadString(), "");
  EXPECT_TRUE(cursor.broken);
  EXPECT_EQ(cursor.position, before);
  cursor.broken = false;
  EXPECT_EQ(cursor.ReadInt32(), 1000);
  EXPECT_EQ(cursor.ReadInt32(), 0);  // only one byte left
  EXPECT_TRUE(cursor.broken);
}

TEST(DataFileCursorTest, CountsAreBoundedBeforeUse) {
  struct Case {
    std::int32_t count;
    std::int32_t itemBytes;
    std::int32_t expected;
  };
  for (const Case& c : {Case{2, 4, 2}, Case{3, 4, -1}, Case{-1, 4, -1}, Case{0x7FFFFFFF, 1, -1}}) {
    DataFileCursor cursor;
    gamedata::ByteWriter w;
    w.Int32(c.count).Int32(0).Int32(0);
    cursor.Load(w.bytes);
    EXPECT_EQ(cursor.ReadCount(c.itemBytes), c.expected) << c.count;
    EXPECT_EQ(cursor.broken, c.expected < 0);
  }
}

TEST(DataFileCursorTest, CodePageTextIsConverted) {
  DataTestEnvironment env;
  GetDataServices().codePageToUtf8 = [](const std::string& text, const std::string& locale) {
    return locale + ":" + text;
  };
  GameLanguageRow = 2;
  DataFileCursor cursor;
  cursor.Load(gamedata::ByteWriter().String("x").bytes);
  EXPECT_EQ(cursor.ReadString(), "KOR_KOR.949:x");
}

TEST(DataFileFunctionsTest, PathLengthCountsUtf16Units) {
  DataTestEnvironment env;
  EXPECT_FALSE(CheckPathLength(std::string(254, 'a')));
  EXPECT_TRUE(CheckPathLength(std::string(255, 'a')));
  // 127 characters outside the basic plane take 254 units; one more letter reaches 255.
  std::string wide;
  for (int i = 0; i < 127; ++i) wide += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(CheckPathLength(wide));
  EXPECT_TRUE(CheckPathLength(wide + "a"));
  ASSERT_EQ(env.reports.size(), 2u);
  EXPECT_EQ(env.reports[0].message, "【エラー】ファイルのパスが長すぎます！");
  EXPECT_EQ(env.reports[0].point, "[point]");
}

TEST(DataFileFunctionsTest, WriteTextFileReportsAFileThatCannotBeOpened) {
  DataTestEnvironment env;
  std::string written;
  GetDataServices().writeTextFile = [&written](const std::string& path, const std::string& text) {
    if (path == "locked.txt") return false;
    written = text;
    return true;
  };
  EXPECT_TRUE(WriteTextFile(std::string("abc\0def", 7), "log.txt"));
  EXPECT_EQ(written, "abc");
  EXPECT_FALSE(WriteTextFile("abc", "locked.txt"));
  ASSERT_EQ(env.messageBoxes.size(), 1u);
  EXPECT_EQ(env.messageBoxes[0].first, "書き込みエラー");
}

// A whole file through the shared loading steps: a scrambled database file is restored and
// its checksum tested over the bytes read.
TEST(DataFileLoadingTest, ScrambledFileRestoresAndPassesItsChecksum) {
  DataTestEnvironment env;
  gamedata::ByteWriter body;
  body.Int32(77).String("text");
  env.files["f.dat"] =
      gamedata::WrapDataFile(body.bytes, gamedata::kDatabaseLayout, {true, {9, 8, 7}, true});
  ASSERT_TRUE(LoadDataFileIntoCursor("f.dat", kDatabaseHeader));
  DataFileCursor& cursor = GetDataFileCursor();
  EXPECT_EQ(cursor.textIsUtf8, 1);
  EXPECT_EQ(cursor.ReadInt32(), 77);
  EXPECT_EQ(cursor.ReadString(), "text");
  EXPECT_TRUE(TestDataFileChecksum("f.dat", kDatabaseHeader));
  EXPECT_TRUE(env.reports.empty());
  EXPECT_FALSE(LoadDataFileIntoCursor("missing.dat", kDatabaseHeader));
}

TEST(DataFileLoadingTest, ChecksumCoversOnlyTheBytesRead) {
  DataTestEnvironment env;
  gamedata::ByteWriter body;
  body.Int32(5);
  Bytes file =
      gamedata::WrapDataFile(body.bytes, gamedata::kDatabaseLayout, {false, {1, 0, 0}, false});
  file.push_back(0x55);  // trailing garbage after the checksummed body
  PrepareDataFileCursor(file, "g.dat", kDatabaseHeader);
  EXPECT_EQ(GetDataFileCursor().ReadInt32(), 5);
  EXPECT_TRUE(TestDataFileChecksum("g.dat", kDatabaseHeader));
  // The signature matches, so the body was not restored, but the checksum is still tested.
  file[12] ^= 1;
  env.files["g.dat"] = file;
  PrepareDataFileCursor(file, "g.dat", kDatabaseHeader);
  GetDataFileCursor().ReadInt32();
  EXPECT_FALSE(TestDataFileChecksum("g.dat", kDatabaseHeader));
  EXPECT_EQ(env.files.count("g.dat.broken"), 1u);
}

}  // namespace
