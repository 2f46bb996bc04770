// The streamed save image against the whole-image writer: for bodies of every kind (runs the
// packer matches, bytes it cannot, long literal runs that wait in the file, matches that
// reach back into them), fed in pieces of many sizes, the file is byte for byte the image
// BuildSaveImage makes of the same body with the same keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "engine/data/TextBudget.h"
#include "engine/map/save/SaveFormat.h"
#include "engine/map/save/SaveStream.h"
#include "tests/engine/map/save/SaveTestSupport.h"

namespace {

using engine::save::SaveImageRandom;
using engine::save::StreamedSaveImage;

// A file in memory that grows as it is written (the bytes between stay zero, as a sparse file's).
class MemoryImageFile : public engine::save::SaveImageFile {
 public:
  std::vector<std::uint8_t> bytes;
  std::uint64_t largest = 0;
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override {
    if (offset + count > bytes.size()) bytes.resize(offset + count);
    std::memcpy(bytes.data() + offset, data, count);
    largest = std::max<std::uint64_t>(largest, bytes.size());
    return true;
  }
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
    if (offset + count > bytes.size()) return false;
    std::memcpy(data, bytes.data() + offset, count);
    return true;
  }
  bool SetSize(std::uint64_t size) override {
    bytes.resize(size);
    return true;
  }
};

SaveImageRandom Keys(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  SaveImageRandom random;
  random.keys = {a, b, c};
  for (std::size_t i = 0; i < random.header.size(); ++i) random.header[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return random;
}

// What packing the whole body at once writes.
std::vector<std::uint8_t> WholeImage(const std::vector<std::uint8_t>& body, const SaveImageRandom& random) {
  std::vector<std::uint8_t> plain(engine::save::kPackedBodyStart, 0);
  plain.insert(plain.end(), body.begin(), body.end());
  std::vector<std::uint8_t> image;
  std::size_t size = 0;
  EXPECT_TRUE(engine::save::BuildSaveImage(plain, static_cast<std::int32_t>(plain.size()), random, image, size));
  image.resize(size);
  return image;
}

std::vector<std::uint8_t> Streamed(const std::vector<std::uint8_t>& body, const SaveImageRandom& random,
                                   std::size_t piece, std::int64_t hold) {
  MemoryImageFile file;
  StreamedSaveImage image(file, static_cast<std::int64_t>(body.size()), random, hold);
  for (std::size_t at = 0; at < body.size(); at += piece) {
    EXPECT_TRUE(image.Feed(body.data() + at, std::min(piece, body.size() - at)));
  }
  std::uint64_t size = 0;
  EXPECT_TRUE(image.Finish(size));
  EXPECT_EQ(size, file.bytes.size());
  return file.bytes;
}

// Bodies that exercise each rule of the packer.
std::vector<std::uint8_t> Body(int kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> body(size);
  switch (kind) {
    case 0:  // bytes without repeats: one literal run of the whole body
      for (auto& b : body) b = static_cast<std::uint8_t>(rng());
      break;
    case 1:  // texts of letters with words repeated near and far
      for (std::size_t i = 0; i < size;) {
        if (i > 70000 && rng() % 4 == 0) {
          const std::size_t back = 1 + rng() % (rng() % 2 ? 200 : 70000);
          const std::size_t n = std::min<std::size_t>(size - i, 4 + rng() % 300);
          for (std::size_t k = 0; k < n; ++k, ++i) body[i] = body[i - back];
        } else {
          body[i++] = static_cast<std::uint8_t>('a' + rng() % 26);
        }
      }
      break;
    case 2:  // long runs of one byte between random stretches (long matches, long lengths)
      for (std::size_t i = 0; i < size;) {
        const std::size_t n = std::min<std::size_t>(size - i, 1 + rng() % 90000);
        const bool run = rng() % 2 == 0;
        const std::uint8_t value = static_cast<std::uint8_t>(rng());
        for (std::size_t k = 0; k < n; ++k, ++i) body[i] = run ? value : static_cast<std::uint8_t>(rng());
      }
      break;
    case 3: {  // random stretches, then a stretch repeating with a period under 64 KiB: the
               // search, stepping far after the random bytes, finds it late and the match
               // reaches back over many literals
      const std::size_t period = 3000 + rng() % 60000;
      std::vector<std::uint8_t> unit(period);
      for (auto& b : unit) b = static_cast<std::uint8_t>(rng());
      for (std::size_t i = 0; i < size;) {
        const std::size_t n = std::min<std::size_t>(size - i, 200000 + rng() % 400000);
        const bool random = rng() % 2 == 0;
        for (std::size_t k = 0; k < n; ++k, ++i) body[i] = random ? static_cast<std::uint8_t>(rng()) : unit[k % period];
      }
      break;
    }
    default:  // a body of section-like records: small numbers, zero runs and texts
      for (std::size_t i = 0; i < size;) {
        const std::uint32_t what = rng() % 3;
        const std::size_t n = std::min<std::size_t>(size - i, what == 2 ? 1 + rng() % 5000 : 4);
        for (std::size_t k = 0; k < n; ++k, ++i) {
          body[i] = what == 0 ? static_cast<std::uint8_t>(rng() % 4) : what == 1 ? 0 : static_cast<std::uint8_t>(' ' + rng() % 90);
        }
      }
      break;
  }
  body[0] = 25;
  return body;
}

TEST(SaveStreamTest, TheStreamedImageIsTheWholeImageForEveryKindOfBodyAndPiece) {
  struct Case {
    int kind;
    std::size_t size;
    std::size_t piece;
    std::int64_t hold;
  };
  const Case cases[] = {
      {0, engine::save::kSmallestStreamedBody, 4096, 1 << 22},   // the smallest body taken
      {0, 3'000'001, 65536, 1},                                   // every literal goes ahead
      {0, 3'000'001, 1 << 20, 1 << 22},                           // held in memory
      {1, 2'500'003, 7, 1 << 22},                                 // pieces of a few bytes
      {1, 2'500'003, 1 << 20, 1},
      {2, 4'000'000, 100'000, 1},
      {2, 4'000'000, 1 << 20, 1 << 22},
      {3, 6'000'000, 65536, 1},
      {3, 6'000'000, 333'333, 200'000},
      {4, 3'000'000, 1 << 20, 1},
      {4, 3'000'000, 4093, 1 << 22},
  };
  const SaveImageRandom keys[] = {Keys(7, 200, 33), Keys(0, 0, 0)};
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    for (const SaveImageRandom& random : keys) {
      SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " size " << c.size << " piece " << c.piece
                                        << " hold " << c.hold << " key " << int(random.keys[0]));
      const std::vector<std::uint8_t> body = Body(c.kind, c.size, ++seed);
      const std::vector<std::uint8_t> whole = WholeImage(body, random);
      const std::vector<std::uint8_t> streamed = Streamed(body, random, c.piece, c.hold);
      ASSERT_EQ(streamed.size(), whole.size());
      const auto diff = std::mismatch(streamed.begin(), streamed.end(), whole.begin());
      ASSERT_TRUE(diff.first == streamed.end()) << "first difference at " << (diff.first - streamed.begin());
    }
  }
}

TEST(SaveStreamTest, ABodyOfAnotherSizeThanAnnouncedIsNoImage) {
  const std::vector<std::uint8_t> body = Body(1, 200'000, 5);
  for (const std::size_t fed : {body.size() - 1, body.size() + 1}) {
    MemoryImageFile file;
    StreamedSaveImage image(file, 200'000, Keys(1, 2, 3), 1 << 22);
    std::vector<std::uint8_t> bytes = body;
    bytes.resize(fed, 0);
    image.Feed(bytes.data(), bytes.size());
    std::uint64_t size = 0;
    EXPECT_FALSE(image.Finish(size)) << fed;
  }
}

// The running game with texts whose ends fall near the ends of the writer's 1 MiB pieces,
// random ones and repeated ones, and a picture and a map event beside them.
void HoldTexts(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string>& texts = GetVariableStore().stringVariables;
  const std::size_t piece = std::size_t{1} << 20;
  std::size_t at = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    // Each text ends a few bytes before, at or after a piece's end (its 4-byte length and
    // its zero byte around it).
    const std::size_t end = (i / 3 + 1) * piece + (i % 3) * 3 - 4;
    const std::size_t length = end > at + 600 ? end - at - 500 : 100;
    std::string text(length, 'x');
    for (std::size_t k = 0; k < length; ++k) {
      text[k] = i % 2 == 0 ? static_cast<char>('a' + rng() % 26) : "the words of a game "[k % 20];
    }
    texts[i] = std::move(text);
    at = end;
  }
  engine::ThePictureList().pictures = {SavedTestPicture(3, "a.png", 1)};
  SetVariable(kVar, 77);
}

class SaveStreamStoreTest : public ::testing::Test {
 protected:
  SaveTestWorld world;
  void TearDown() override {
    world.store().wholeBodyLimit = engine::save::SaveStateStore::kWholeBodyLimit;
    SetHeldTextBudget(0);
  }
};

// Today's writer - the running game copied into the snapshot, the body built whole and
// packed at once - and the save that leaves no copy - written from the running game in
// pieces - give the same file for the same game.
TEST_F(SaveStreamStoreTest, ASaveWrittenInPiecesFromTheRunningGameIsTheWholeImageOfItsCopy) {
  SetDatabaseTypeCount(GetVariableDatabase(), 1);
  HoldTexts(9);
  auto& store = world.store();
  store.wholeBodyLimit = 0x7FFFFFFF;
  ASSERT_TRUE(store.SaveGame(1, "Save/SaveData"));
  const std::vector<std::uint8_t> whole = *world.File("Game/Save/SaveData01.sav");
  EXPECT_EQ(store.unheld.count("game/save/savedata01.sav"), 0u);

  // The copy does not fit a budget of 1 MiB: none is made, and the body goes in pieces.
  store.wholeBodyLimit = 0;
  SetHeldTextBudget(1 << 20);
  ASSERT_TRUE(store.SaveGame(1, "Save/SaveData"));
  EXPECT_TRUE(store.unheld["game/save/savedata01.sav"]);
  const std::vector<std::uint8_t>& streamed = *world.File("Game/Save/SaveData01.sav");
  ASSERT_GT(whole.size(), std::size_t{1} << 20);
  ASSERT_EQ(streamed.size(), whole.size());
  EXPECT_TRUE(streamed == whole);
  EXPECT_TRUE(world.reports.empty());

  // The next peek reads the file; the snapshot's last slot is the one before the save.
  SetHeldTextBudget(0);
  EXPECT_EQ(store.ReadSaveIntVariable(1, kVar, "Save/SaveData"), 77);
  EXPECT_EQ(store.ReadSaveIntVariable(1, 9000000 + engine::save::kLastSlotValue, "Save/SaveData"), 1);
  EXPECT_EQ(store.ReadSaveStringVariable(1, 3000001, "Save/SaveData"), GetVariableStore().stringVariables[1]);
}

// A quit asked for while a save is written in pieces leaves the old file as it was and tells
// nothing; a file that cannot be made is told.
TEST_F(SaveStreamStoreTest, AQuitBetweenPiecesKeepsTheOldFileAndAFileNotMadeIsTold) {
  auto& store = world.store();
  store.wholeBodyLimit = 0;
  SetVariable(kVar, 1);
  ASSERT_TRUE(store.SaveGame(1, "Save/SaveData"));
  const std::vector<std::uint8_t> before = *world.File("Game/Save/SaveData01.sav");
  HoldTexts(3);
  world.quit = true;
  EXPECT_FALSE(store.SaveGame(1, "Save/SaveData"));
  EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == before);
  EXPECT_TRUE(world.reports.empty());
  world.quit = false;
  world.writable = false;
  EXPECT_FALSE(store.SaveGame(1, "Save/SaveData"));
  ASSERT_EQ(world.reports.size(), 1u);
  EXPECT_EQ(world.reports[0].detail, "Game/Save/SaveData01.sav");
  EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == before);
}

// A write of a variable pending when a request to quit comes: the frame's flush, cut short
// between its pieces, leaves the old file and keeps the write pending - also through a load in
// the same frame, which keeps the snapshot the write comes from - and the end's flush (the
// request no longer cuts it once the end has begun) lands it.
TEST_F(SaveStreamStoreTest, AWritePendingAtAQuitLandsAtTheEnd) {
  SetDatabaseTypeCount(GetVariableDatabase(), 1);
  auto& store = world.store();
  store.wholeBodyLimit = 0;
  HoldTexts(4);
  ASSERT_TRUE(store.SaveGame(1, "Save/SaveData"));
  ASSERT_TRUE(store.SaveGame(2, "Save/SaveData"));
  const std::vector<std::uint8_t> before = *world.File("Game/Save/SaveData01.sav");
  store.WriteSaveIntVariable(1, kVar, 99, "Save/SaveData");
  const auto pendingMark = [&] {
    const auto it = store.pending.find("Game/Save/SaveData01.sav");
    return it == store.pending.end() ? 0 : it->second;
  };
  world.quit = true;
  store.FlushPendingSaveWrites();
  EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == before);
  EXPECT_EQ(pendingMark(), 1);
  // The load command flushes first; the cut flush leaves the write pending across the load,
  // and across a new game begun meanwhile (a reset to the title).
  ASSERT_TRUE(store.ReadSaveFile(2, true, false, "Save/SaveData"));
  EXPECT_EQ(store.ReadSaveIntVariable(1, kVar, "Save/SaveData"), 99);
  engine::save::RenewSaveStateStore();
  EXPECT_EQ(pendingMark(), 1);
  EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == before);
  world.quit = false;
  store.FlushPendingSaveWrites();
  EXPECT_TRUE(store.pending.empty());
  EXPECT_TRUE(world.reports.empty());
  store.ClearSaveStateCache();
  EXPECT_EQ(store.ReadSaveIntVariable(1, kVar, "Save/SaveData"), 99);
  EXPECT_EQ(store.ReadSaveStringVariable(1, 3000001, "Save/SaveData"), GetVariableStore().stringVariables[1]);
}

// A write that finds the disk full - whatever the free space said before - is told as a save
// without room, for a body written whole and one written in pieces; the old file stays.
TEST_F(SaveStreamStoreTest, AWriteThatFindsTheDiskFullIsToldAsNoRoom) {
  auto& store = world.store();
  SetVariable(kVar, 5);
  ASSERT_TRUE(store.SaveGame(1, "Save/SaveData"));
  const std::vector<std::uint8_t> before = *world.File("Game/Save/SaveData01.sav");
  world.diskFull = true;
  for (const std::int32_t limit : {engine::save::SaveStateStore::kWholeBodyLimit, 0}) {
    SCOPED_TRACE(limit);
    store.wholeBodyLimit = limit;
    world.reports.clear();
    SetVariable(kVar, 6);
    HoldTexts(5);
    EXPECT_FALSE(store.SaveGame(1, "Save/SaveData"));
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_EQ(world.reports[0].message, "セーブ処理エラー：ハードディスク容量が足りませんでした");
    EXPECT_EQ(world.reports[0].detail, "不要なデータを削除して、ファイル容量を増やしてください");
    EXPECT_EQ(world.reports[0].third, "[point]");
    EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == before);
  }
}

// A disk of a given room, counted in blocks of 4 KiB as a file system allocates them: bytes
// written take their blocks, released blocks and those past a cut go back; a write beyond the
// room finds the disk full.
class SmallDiskFile : public engine::save::SaveFileWriter {
 public:
  static constexpr std::uint64_t kBlock = 4096;
  std::uint64_t room = 0;
  // The most the file took, kept where the test reads it after the file is gone.
  std::uint64_t* peak = nullptr;
  MemoryImageFile file;
  std::vector<bool> taken;
  std::function<bool(std::vector<std::uint8_t>&)> commit;
  bool lackedRoom = false;

  std::uint64_t Used() const { return static_cast<std::uint64_t>(std::count(taken.begin(), taken.end(), true)) * kBlock; }
  bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count) override {
    if (count == 0) return true;
    const std::uint64_t last = (offset + count - 1) / kBlock;
    if (taken.size() <= last) taken.resize(last + 1, false);
    std::uint64_t more = 0;
    for (std::uint64_t b = offset / kBlock; b <= last; ++b) more += taken[b] ? 0 : kBlock;
    if (Used() + more > room) {
      lackedRoom = true;
      return false;
    }
    for (std::uint64_t b = offset / kBlock; b <= last; ++b) taken[b] = true;
    *peak = std::max(*peak, Used());
    return file.WriteAt(offset, data, count);
  }
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override {
    return file.ReadAt(offset, data, count);
  }
  bool SetSize(std::uint64_t size) override {
    if (taken.size() > (size + kBlock - 1) / kBlock) taken.resize((size + kBlock - 1) / kBlock);
    return file.SetSize(size);
  }
  void Release(std::uint64_t offset, std::uint64_t count) override {
    const std::uint64_t end = std::min<std::uint64_t>(offset + count, file.bytes.size());
    for (std::uint64_t b = (offset + kBlock - 1) / kBlock; (b + 1) * kBlock <= end && b < taken.size(); ++b) {
      taken[b] = false;
      std::memset(file.bytes.data() + b * kBlock, 0, kBlock);
    }
  }
  bool Commit() override { return commit(file.bytes); }
  bool LackedRoom() const override { return lackedRoom; }
};

// A save of 60 MiB of random letters (long runs of literals the packer sends ahead) on a disk
// of little more room than its file: written, the same bytes as on a large disk, never taking
// more than 5 % over the file; on a disk below its size, told as too little room, the old file
// whole.
TEST_F(SaveStreamStoreTest, ALargeSaveNeedsLittleMoreRoomThanItsFile) {
  auto& store = world.store();
  SetVariable(kVar, 1);
  ASSERT_TRUE(store.SaveGame(1, "Save/SaveData"));
  const std::vector<std::uint8_t> old = *world.File("Game/Save/SaveData01.sav");
  std::mt19937 rng(60);
  std::string text(std::size_t{60} << 20, 'a');
  for (char& c : text) c = static_cast<char>('a' + rng() % 26);
  GetVariableStore().stringVariables[1] = std::move(text);
  SetVariable(kVar, 2);

  std::uint64_t room = ~std::uint64_t{0};
  std::uint64_t peak = 0;
  engine::save::SaveHooks().openFileWriter = [&](const std::string& path) -> std::unique_ptr<engine::save::SaveFileWriter> {
    auto file = std::make_unique<SmallDiskFile>();
    file->room = room;
    file->peak = &peak;
    file->commit = [this, path](std::vector<std::uint8_t>& bytes) {
      world.files[engine::save::SaveKey(path)] = std::move(bytes);
      return true;
    };
    return file;
  };
  auto save = [&](std::uint64_t withRoom) {
    room = withRoom;
    peak = 0;
    world.reports.clear();
    return store.SaveGame(1, "Save/SaveData");
  };
  ASSERT_TRUE(save(~std::uint64_t{0}));
  const std::vector<std::uint8_t> roomy = *world.File("Game/Save/SaveData01.sav");
  const std::uint64_t size = roomy.size();
  ASSERT_GT(size, std::uint64_t{60} << 20);

  world.files["game/save/savedata01.sav"] = old;
  ASSERT_TRUE(save(size + size / 10)) << world.reports.size();
  EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == roomy);
  EXPECT_LE(static_cast<double>(peak), 1.05 * static_cast<double>(size));
  EXPECT_TRUE(world.reports.empty());

  world.files["game/save/savedata01.sav"] = old;
  EXPECT_FALSE(save(size - size / 10));
  ASSERT_EQ(world.reports.size(), 1u);
  EXPECT_EQ(world.reports[0].message, "セーブ処理エラー：ハードディスク容量が足りませんでした");
  EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == old);
}

// A name whose place leads out of the game folder (a link to elsewhere or to a device) takes
// no save, and says so as a save that could not be written does, for the save and for a
// variable written into the save; a peek stays silent.
TEST_F(SaveStreamStoreTest, ASaveWhosePlaceLeadsOutOfTheFolderIsTold) {
  engine::save::SaveHooks().pathStaysInGameFolder = [](const std::string& path) {
    return path.rfind("Game/", 0) == 0 && path.find("Out") == std::string::npos;
  };
  auto& store = world.store();
  EXPECT_FALSE(store.SaveGame(2, "Save/Out"));
  store.WriteSaveIntVariable(0, kVar, 5, "Save/Out.sav");
  EXPECT_EQ(store.ReadSaveIntVariable(0, kVar, "Save/Out.sav"), 0);
  ASSERT_EQ(world.reports.size(), 2u);
  for (const SaveReport& report : world.reports) {
    EXPECT_FALSE(report.flush);
    EXPECT_EQ(report.message, "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください");
    EXPECT_EQ(report.third, "[point]");
  }
  EXPECT_EQ(world.reports[0].detail, "Game/Save/Out02.sav");
  EXPECT_EQ(world.reports[1].detail, "Game/Save/Out.sav");
  EXPECT_TRUE(world.files.empty());
}

}  // namespace
