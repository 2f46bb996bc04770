// The save file: checksum, names, the frame's layouts as another writer makes them, the
// round trip through the player's own writer, and every refusal and repair path.
#include <gtest/gtest.h>

#include <lz4.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>

#include "engine/data/DataFileCursor.h"

#include "engine/data/VariableDatabaseSave.h"
#include "tests/engine/map/save/SaveTestSupport.h"
#include "tools/savefixture/SaveFixture.h"

namespace {

using engine::save::GameStateSnapshot;
using engine::save::SaveChecksum;
using engine::save::SaveSlotFileName;


TEST(SaveChecksumTest, SpecExamplesForEachSeedKind) {
  struct Case {
    std::string bytes;
    std::uint8_t seed;
    std::uint16_t expected;
  };
  const Case cases[] = {{"", 0, 17}, {"", 1, 70}, {"", 2, 146}, {"abc", 0, 689}, {"abc", 1, 38}, {"abc", 2, 65394}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(20, 0xEE);  // the header never counts
    buffer.insert(buffer.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(SaveChecksum(buffer.data(), static_cast<std::int32_t>(buffer.size()), c.seed), c.expected)
        << "'" << c.bytes << "' seed " << int(c.seed);
  }
}

// The XOR runs over a body in wide lanes with a word and a byte tail: one byte of 0x60 (the
// XOR of "abc") anywhere in runs of zeros across those widths gives the example's checksums.
TEST(SaveChecksumTest, OneByteAnywhereInLongRuns) {
  const std::uint16_t expected[3] = {689, 38, 65394};
  for (std::size_t n : {1, 7, 8, 9, 63, 64, 65, 71, 127, 128, 129, 200, 1000, 4099}) {
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::vector<std::uint8_t> buffer(20, 0xEE);
      buffer.resize(20 + n, 0);
      buffer[20 + at] = 0x60;
      for (std::uint8_t seed = 0; seed < 3; ++seed) {
        EXPECT_EQ(SaveChecksum(buffer.data(), static_cast<std::int32_t>(buffer.size()), seed),
                  expected[seed])
            << n << " bytes, the byte at " << at << ", seed " << int(seed);
      }
    }
  }
}

TEST(SaveSlotNameTest, TwoDigitsAtLeastAndTheNameForSlotZero) {
  EXPECT_EQ(SaveSlotFileName("Save/SaveData", 7), "Save/SaveData07.sav");
  EXPECT_EQ(SaveSlotFileName("Save/SaveData", 123), "Save/SaveData123.sav");
  EXPECT_EQ(SaveSlotFileName("Own/file.dat", 0), "Own/file.dat");
  EXPECT_EQ(engine::save::SaveKey("Game/Save/SaveData01.SAV"), "game/save/savedata01.sav");
}

class SaveFileTest : public ::testing::Test {
 protected:
  SaveTestWorld world;

  void SetUp() override { SetDatabaseTypeCount(GetVariableDatabase(), 1); }

  // A save of the running game with variable 5 at the value, through the player's writer.
  void SaveWith(std::int32_t value, std::int32_t slot = 1) {
    SetVariable(kVar, value);
    ASSERT_TRUE(world.store().SaveGame(slot, "Save/SaveData"));
  }
  std::int32_t Peek(std::int32_t slot = 1) { return world.store().ReadSaveIntVariable(slot, kVar, "Save/SaveData"); }
  // A fixture file of the layout whose variable 5 holds the value.
  void PutFixture(int layout, std::int32_t value, const std::string& path = "Game/Save/SaveData01.sav",
                  savefixture::FixtureKeys keys = savefixture::FixtureKeys()) {
    GameStateSnapshot snapshot;
    snapshot.variables.variableSets.assign(1, std::vector<std::int32_t>(10, 0));
    snapshot.variables.variableSets[0][5] = value;
    SetDatabaseTypeCount(snapshot.variableDb, 1);
    world.files[engine::save::SaveKey(path)] =
        savefixture::WriteSaveImage(layout, savefixture::SnapshotBody(snapshot, world.title), keys);
  }
};

TEST_F(SaveFileTest, WrittenSaveReadsBackTheSameSnapshotAndConsumesTheBody) {
  world.map.files.clear();
  engine::ThePlayer().x = 14;
  engine::ThePlayer().y = 6;
  engine::ThePictureList().pictures = {SavedTestPicture(3, "pic.png", 1)};
  SetStringVariable(3000002, nullptr, "kept text");
  SaveWith(77);
  const std::vector<std::uint8_t>* file = world.File("Game/Save/SaveData01.sav");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ((*file)[8], 2);
  EXPECT_EQ((*file)[6], 'U');

  // The body the reader sees: the end marker right after the last section.
  SaveBuffer body;
  ASSERT_EQ(engine::save::UnpackSaveImage(*file, body), engine::save::SaveUnpack::kReady);
  std::uint8_t marker = 0;
  body.ReadByte(marker);
  std::int16_t titleLength = 0;
  body.ReadInt16(titleLength);
  body.position += titleLength;
  std::int16_t version = 0;
  body.ReadInt16(version);
  body.version = version;
  GameStateSnapshot copy;
  ASSERT_TRUE(copy.ReadSections(body));
  EXPECT_EQ(body.position, body.size - 1);
  EXPECT_EQ(body.buffer.back(), 25);
  EXPECT_TRUE(engine::save::SaveImageIntact(body, body.size));
  EXPECT_EQ(copy.party.player.x, 14);
  EXPECT_EQ(copy.party.player.y, 6);
  ExpectSamePictures(copy.pictures, engine::ThePictureList());
  EXPECT_EQ(copy.variables.GetStringVariable(3000002), "kept text");

  world.store().ClearSaveStateCache();
  EXPECT_EQ(Peek(), 77);
  EXPECT_TRUE(world.reports.empty());
}

TEST_F(SaveFileTest, KeysThatComeOutZeroTwiceLeaveTheBodyPlain) {
  // Every draw 0: both rounds of keys are zero, so the encoder leaves the bytes as they are.
  GetDataServices().runtimeRandomSeed = [](std::uint32_t) {};
  GetDataServices().runtimeRandomDraw = [] { return 0; };
  SaveWith(31);
  const std::vector<std::uint8_t>& file = *world.File("Game/Save/SaveData01.sav");
  EXPECT_EQ(file[0], 0);
  EXPECT_EQ(file[1], 0);
  EXPECT_EQ(file[5], 0);
  EXPECT_EQ(file[3], 0);  // no check byte either
  std::int32_t plainSize = 0, packedSize = 0;
  std::memcpy(&plainSize, file.data() + 20, 4);
  std::memcpy(&packedSize, file.data() + 24, 4);
  ASSERT_EQ(packedSize, static_cast<std::int32_t>(file.size()) - 28);
  std::vector<char> plain(static_cast<std::size_t>(plainSize));
  ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(file.data() + 28), plain.data(), packedSize, plainSize),
            plainSize);
  EXPECT_EQ(plain.front(), 25);
  EXPECT_EQ(plain.back(), 25);
  world.store().ClearSaveStateCache();
  EXPECT_EQ(Peek(), 31);
}

TEST_F(SaveFileTest, EveryLayoutFromAnotherWriterIsRead) {
  for (int layout : {0, 1, 2}) {
    for (bool zeroKeys : {false, true}) {
      world.store().ClearSaveStateCache();
      savefixture::FixtureKeys keys;
      if (zeroKeys) keys.keys = {0, 0, 0};
      PutFixture(layout, 500 + layout, "Game/Save/SaveData01.sav", keys);
      EXPECT_EQ(Peek(), 500 + layout) << "layout " << layout << " zero keys " << zeroKeys;
    }
  }
  EXPECT_TRUE(world.reports.empty());
}

TEST_F(SaveFileTest, BrokenSavesAreRenamedAndTheNextNameIsTakenWhenUsed) {
  for (int layout : {0, 1, 2}) {
    world.store().ClearSaveStateCache();
    world.files.clear();
    world.reports.clear();
    PutFixture(layout, 9);
    // A flipped body byte: the 8-bit sum or the checksum no longer matches (or a section
    // or the packed block no longer reads).
    std::vector<std::uint8_t>& file = world.files["game/save/savedata01.sav"];
    file[file.size() - 3] ^= 0x40;
    world.files["game/save/savedata01.sav.broken"] = {1};
    EXPECT_EQ(Peek(), 0) << "layout " << layout;
    EXPECT_EQ(world.files.count("game/save/savedata01.sav"), 0u);
    EXPECT_EQ(world.files.count("game/save/savedata01.sav.brokenx"), 1u);
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_EQ(world.reports[0].message, "セーブデータが破損しています、.brokenファイルに置き換えました");
    EXPECT_EQ(world.reports[0].detail, "game/save/savedata01.sav.brokenx");
    EXPECT_EQ(engine::World().sceneIndex, 0);  // the game goes on
  }
}

TEST_F(SaveFileTest, DamagedFramesAreRefusedWithoutCrashOrAllocation) {
  PutFixture(2, 4);
  const std::vector<std::uint8_t> good = world.files["game/save/savedata01.sav"];
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool renamed;
  };
  auto unscrambled = [](std::vector<std::uint8_t>& f, std::size_t at, std::int32_t value) {
    // The sizes sit behind the scramble: put them in place as the table scramble would.
    std::vector<std::uint8_t> plain = f;
    const std::uint8_t keys[3] = {f[0], f[1], f[5]};
    DecodeDataFile(plain, 20, static_cast<std::int32_t>(plain.size()), 3, keys, 0, nullptr, 2, "");
    std::memcpy(plain.data() + at, &value, 4);
    DecodeDataFile(plain, 20, static_cast<std::int32_t>(plain.size()), 3, keys, 0, nullptr, 2, "");
    f = plain;
  };
  const Case cases[] = {
      {"cut inside the sizes", [](auto& f) { f.resize(22); }, false},
      {"huge plain size", [&](auto& f) { unscrambled(f, 20, 0x7FFFFFF0); }, true},
      {"negative plain size", [&](auto& f) { unscrambled(f, 20, -5); }, true},
      {"packed size beyond the bytes", [&](auto& f) { unscrambled(f, 24, 1 << 20); }, true},
      {"packed block cut short", [](auto& f) { f.resize(f.size() - 10); }, true},
      {"header only", [](auto& f) { f.resize(20); }, false},
  };
  for (const Case& c : cases) {
    world.store().ClearSaveStateCache();
    world.files.clear();
    world.reports.clear();
    std::vector<std::uint8_t> file = good;
    c.damage(file);
    world.files["game/save/savedata01.sav"] = file;
    EXPECT_EQ(Peek(), 0) << c.what;
    EXPECT_EQ(world.files.count("game/save/savedata01.sav.broken"), c.renamed ? 1u : 0u) << c.what;
  }
}

// A layout this program does not know is a save of a newer program: a peek sees no save and
// the game goes on, the file kept; only a load refuses it, ending the game as an error end.
TEST_F(SaveFileTest, NewerLayoutIsNoSaveToAPeekAndEndsTheGameOnlyOnALoad) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  PutFixture(2, 4);
  std::vector<std::uint8_t> newer = world.files["game/save/savedata01.sav"];
  newer[8] = 3;
  const Case cases[] = {{"layout 3", newer}, {"random bytes, layout 7", savefixture::RandomSaveImage(77, 302, 7)}};
  for (const Case& c : cases) {
    world.store().ClearSaveStateCache();
    world.files.clear();
    world.reports.clear();
    FailedDataFileReads() = 0;
    world.files["game/save/savedata01.sav"] = c.file;
    engine::World().sceneIndex = 1;
    EXPECT_EQ(Peek(), 0) << c.what;
    EXPECT_EQ(Peek(), 0) << c.what;
    EXPECT_EQ(engine::World().sceneIndex, 1) << c.what;
    EXPECT_TRUE(world.reports.empty()) << c.what;
    EXPECT_FALSE(world.store().ReadSaveFile(1, true, false, "Save/SaveData")) << c.what;
    EXPECT_EQ(engine::World().sceneIndex, -1) << c.what;
    EXPECT_EQ(FailedDataFileReads(), 1) << c.what;  // the player exits 1
    EXPECT_EQ(world.files.count("game/save/savedata01.sav"), 1u) << c.what;
    ASSERT_EQ(world.reports.size(), 1u) << c.what;
    EXPECT_TRUE(world.reports[0].flush);
  }
  FailedDataFileReads() = 0;
}

// Map sections that declare more than any map file can hold (or more than the bytes left)
// make the save broken: no allocation of their size, no overflow of their product.
TEST_F(SaveFileTest, MapSectionSizesBeyondTheMapLimitOrTheBytesAreBrokenSaves) {
  struct Case {
    std::int32_t width, height;
    bool noTiles;
  };
  const Case cases[] = {{2147483647, 0, false},     {0, 2147483647, false}, {50000, 50000, true},
                        {2147483647, 2147483647, false}, {65537, 0, true},  {2049, 2049, true},
                        {400, 400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.noTiles ? " no tiles" : ""));
    world.store().ClearSaveStateCache();
    world.files.clear();
    world.reports.clear();
    const std::vector<std::uint8_t> body = savefixture::MapSizeBody(world.title, c.width, c.height, c.noTiles);
    ASSERT_FALSE(body.empty());
    world.files["game/save/savedata01.sav"] = savefixture::WriteSaveImage(2, body);
    engine::World().sceneIndex = 1;
    EXPECT_EQ(Peek(), 0);
    EXPECT_EQ(world.files.count("game/save/savedata01.sav.broken"), 1u);
    EXPECT_EQ(engine::World().sceneIndex, 1);
  }
  // The unchanged 1 x 1 section reads.
  world.store().ClearSaveStateCache();
  world.files.clear();
  world.files["game/save/savedata01.sav"] = savefixture::WriteSaveImage(2, savefixture::MapSizeBody(world.title, 1, 1, false));
  world.store().ReadSaveIntVariable(1, kVar, "Save/SaveData");
  EXPECT_EQ(world.files.count("game/save/savedata01.sav.broken"), 0u);
}

TEST_F(SaveFileTest, AnotherGameOrANewerVersionIsRenamedAndTheGameGoesOn) {
  struct Case {
    std::string title;
    std::int32_t version;
  };
  for (const Case& c : {Case{"Test Game", 147}, Case{"Other Game", 146}}) {
    world.store().ClearSaveStateCache();
    world.files.clear();
    world.reports.clear();
    GameStateSnapshot snapshot;
    world.files["game/save/savedata01.sav"] =
        savefixture::WriteSaveImage(2, savefixture::SnapshotBody(snapshot, c.title, c.version));
    engine::World().sceneIndex = 1;
    EXPECT_EQ(Peek(), 0);
    EXPECT_EQ(engine::World().sceneIndex, 1);
    EXPECT_EQ(world.files.count("game/save/savedata01.sav.anothergame"), 1u) << c.title;
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_EQ(world.reports[0].message, "【セーブエラー】");
    EXPECT_EQ(world.reports[0].third, "ファイル 「game/save/savedata01.sav.anotherGame」 を削除して下さい");
  }
}

TEST_F(SaveFileTest, TitleLengthBeyondTheBytesIsNoCrash) {
  std::vector<std::uint8_t> body = {25, 0xFF, 0x7F, 'a'};
  world.files["game/save/savedata01.sav"] = savefixture::WriteSaveImage(2, body);
  EXPECT_EQ(Peek(), 0);
}

TEST_F(SaveFileTest, ThirtyTwoThousandPicturesRoundTrip) {
  engine::PictureList& pictures = engine::ThePictureList();
  pictures.pictures.resize(32767);
  for (std::size_t i = 0; i < pictures.pictures.size(); ++i) {
    pictures.pictures[i].id = static_cast<std::int32_t>(i);
    pictures.pictures[i].angleTarget = static_cast<std::int32_t>(i * 3);
    // A picture without a source is erased as it is read: each shows a file.
    pictures.pictures[i].source = "p.png";
  }
  pictures.pictures.back().source = "last.png";
  SaveWith(1);
  world.store().ClearSaveStateCache();
  ASSERT_EQ(Peek(), 1);
  ExpectSamePictures(world.store().snapshots.begin()->second.pictures, pictures);
}

// The store writes a body in one pass into the room the last body needed and a quarter more,
// and measures first only where it does not fit (the first save, a body that grew): every
// body, whatever the one before it, is the two-pass writer's, byte for byte.
TEST_F(SaveFileTest, EachBodyIsTheMeasuredWritersWhateverTheLastOneWas) {
  // The files written, by picture count: the same state saved again after a larger save is the
  // same file to the byte (the writer keeps its room between saves; nothing of an earlier,
  // longer save may show through).
  std::map<std::int32_t, std::vector<std::uint8_t>> files;
  for (const std::int32_t count : {0, 10, 10, 4000, 10, 3, 0}) {
    SCOPED_TRACE(count);
    std::vector<engine::Picture>& pictures = engine::ThePictureList().pictures;
    pictures.clear();
    for (std::int32_t i = 0; i < count; ++i) pictures.push_back(SavedTestPicture(i, "p" + std::to_string(i) + ".png", i));
    SaveWith(count);
    const std::vector<std::uint8_t>* file = world.File("Game/Save/SaveData01.sav");
    ASSERT_NE(file, nullptr);
    SaveBuffer body;
    ASSERT_EQ(engine::save::UnpackSaveImage(*file, body), engine::save::SaveUnpack::kReady);
    const std::vector<std::uint8_t> written(body.buffer.begin() + body.position, body.buffer.end());
    GameStateSnapshot& snapshot = world.store().snapshots.at(engine::save::SaveKey("Game/Save/SaveData01.sav"));
    EXPECT_EQ(written, savefixture::SnapshotBody(snapshot, world.title));
    const auto [earlier, first] = files.emplace(count, *file);
    if (!first) {
      EXPECT_TRUE(earlier->second == *file) << "the file differs from the first save of this state";
    }
  }
  EXPECT_TRUE(world.reports.empty());
}

// A route the layout cannot hold is told once per save in test play: on the first save, whose
// body is measured first, and on the next, whose body is written in one pass.
TEST_F(SaveFileTest, AnUnsavableRouteIsToldOncePerSave) {
  const auto testPlayBefore = GetDataServices().isTestPlay;
  GetDataServices().isTestPlay = [] { return true; };
  const MoveRouteRecord routeBefore = engine::ThePlayer().runningRoute;
  engine::ThePlayer().runningRoute.commands = {{1, std::vector<std::int32_t>(256, 1), ""}};
  const auto routeReports = [&] {
    return std::count_if(world.reports.begin(), world.reports.end(), [](const SaveReport& r) {
      return r.message.find("移動ルート") != std::string::npos;
    });
  };
  SaveWith(1);
  EXPECT_EQ(routeReports(), 1);
  SaveWith(2);
  EXPECT_EQ(routeReports(), 2);
  engine::ThePlayer().runningRoute = routeBefore;
  GetDataServices().isTestPlay = testPlayBefore;
}

TEST_F(SaveFileTest, TooLittleSpaceOrNoAccessWritesNothingAndReports) {
  world.freeBytes = 10;
  SetVariable(kVar, 3);
  EXPECT_FALSE(world.store().SaveGame(1, "Save/SaveData"));
  // Measured where the file goes, not on the game folder.
  ASSERT_FALSE(world.freeSpacePaths.empty());
  EXPECT_EQ(world.freeSpacePaths.back(), "Game/Save/SaveData01.sav");
  world.freeBytes = 1u << 30;
  world.writable = false;
  EXPECT_FALSE(world.store().SaveGame(1, "Save/SaveData"));
  EXPECT_TRUE(world.files.empty());
  ASSERT_EQ(world.reports.size(), 2u);
  EXPECT_EQ(world.reports[0].message, "セーブ処理エラー：ハードディスク容量が足りませんでした");
  EXPECT_EQ(world.reports[1].detail, "Game/Save/SaveData01.sav");
  EXPECT_FALSE(world.reports[1].flush);
}

TEST_F(SaveFileTest, TheFuzzCorpusHoldsTheFixturesOfEveryLayout) {
  // ZD_UPDATE_SAVE_CORPUS=1 writes them anew after a deliberate change of the fixtures.
  const bool update = std::getenv("ZD_UPDATE_SAVE_CORPUS") != nullptr;
  for (int layout : {0, 1, 2}) {
    GameStateSnapshot snapshot;
    snapshot.variables.variableSets.assign(1, std::vector<std::int32_t>(10, 0));
    snapshot.variables.variableSets[0][5] = 70 + layout;
    snapshot.party.player.x = 3;
    snapshot.pictures.pictures = {SavedTestPicture(1, "a.png", 2)};
    SetDatabaseTypeCount(snapshot.variableDb, 1);
    const std::vector<std::uint8_t> image =
        savefixture::WriteSaveImage(layout, savefixture::SnapshotBody(snapshot, world.title));
    const std::string path = std::string(ZD_SAVE_CORPUS_DIR) + "/layout" + std::to_string(layout) + ".sav";
    if (update) {
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                  static_cast<std::streamsize>(image.size()));
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(stored, image) << path;
    world.store().ClearSaveStateCache();
    world.files["game/save/savedata01.sav"] = stored;
    EXPECT_EQ(Peek(), 70 + layout);
  }
}

}  // namespace
