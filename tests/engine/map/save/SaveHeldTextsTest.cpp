// Saves held in memory against the texts' budget, and saves read in pieces. A peek of a save
// whose texts do not fit beside those held gives its one value and keeps nothing; a variable
// written into a save is refused with the budget's report once the save's texts would pass
// it; a snapshot kept counts, so the running game's own stores meet the budget with it. A save
// read in pieces (its body unpacked as the readers ask) gives what the whole read gives, for
// good files and damaged ones alike, and unpacks as LZ4 unpacks the same block.
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/data/TextBudget.h"
#include "engine/map/save/SaveFormat.h"
#include "engine/map/save/SaveStream.h"
#include "tests/engine/map/save/SaveTestSupport.h"

namespace {

using engine::save::SaveImageSource;
using engine::save::SaveStateStore;
using engine::save::StreamedSaveBody;
using engine::save::SaveUnpack;

constexpr const char* kTextRefused =
    "エラー：文字列が長すぎるか、メモリが足りないため、処理を中止しました(文字列は16MBまで)";
constexpr const char* kSlotKey = "game/save/savedata01.sav";

// A file image in memory, read in pieces; the largest piece asked for is noted.
class MemorySource : public SaveImageSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
    largest = std::max(largest, count);
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }
  std::size_t largest = 0;

 private:
  const std::vector<std::uint8_t>& bytes_;
};

class SaveHeldTextsTest : public ::testing::Test {
 protected:
  SaveTestWorld world;
  int fileReads = 0;

  void SetUp() override {
    // The Variable DB: one type of a number field and a text field.
    Database& db = GetVariableDatabase();
    DatabaseType type;
    type.fieldCodes = {1000, 2000};
    type.records = {{{5}, {"cell text"}, {}}};
    db.types = {type};
    db.settings = {InitDatabaseTypeSettings()};
    GetVariableStore().commonEventSelfStrings.assign(2, std::vector<std::string>(5));
    auto& hooks = engine::save::SaveHooks();
    hooks.readFile = [this, inner = hooks.readFile](const std::string& path, std::vector<std::uint8_t>& out) {
      ++fileReads;
      return inner(path, out);
    };
  }
  void TearDown() override {
    store().wholeBodyLimit = SaveStateStore::kWholeBodyLimit;
    SetHeldTextBudget(0);
  }
  SaveStateStore& store() { return world.store(); }
  // Saves read in pieces from the world's files (every layout-2 body past the limit).
  void ReadInPieces(std::int32_t wholeBodyLimit) {
    store().wholeBodyLimit = wholeBodyLimit;
    engine::save::SaveHooks().openFileReader = [this](const std::string& path) -> std::unique_ptr<SaveImageSource> {
      const auto it = world.files.find(engine::save::SaveKey(path));
      if (it == world.files.end()) return nullptr;
      ++fileReads;
      return std::make_unique<MemorySource>(it->second);
    };
  }
  std::size_t Refusals() const {
    return static_cast<std::size_t>(std::count_if(world.reports.begin(), world.reports.end(),
                                                  [](const SaveReport& r) { return r.message == kTextRefused; }));
  }
};

// Slot 1 saved with six texts of `each` bytes, a common event's text, a Variable DB cell's
// and number 7; the running game's texts are emptied afterwards and the cache dropped.
void SaveSixTexts(SaveStateStore& store, std::size_t each) {
  std::vector<std::string>& texts = GetVariableStore().stringVariables;
  for (std::size_t i = 0; i < 6; ++i) texts[i] = std::string(each, static_cast<char>('a' + i));
  GetVariableStore().commonEventSelfStrings[1][0] = "self text";
  SetVariable(kVar, 7);
  ASSERT_TRUE(store.SaveGame(1, "Save/SaveData"));
  for (std::size_t i = 0; i < 6; ++i) std::string().swap(texts[i]);
  store.ClearSaveStateCache();
  store.unheld.clear();
}

constexpr std::int32_t kCommonSelfText = 15000000 + 100 + 5;
constexpr std::int32_t kDbTextCell = 1100000000 + 1;

// A save of 6 x 100 KB of texts peeked under a budget with room for 300 KB beside the running
// game: every value comes right - a number, a text past the room, a common event's text and a
// Variable DB cell's - and the snapshot holds none of the texts afterwards, so every peek reads
// the file again and the budget counts the running game's texts alone. With room for the save
// it is kept, counted, and the file read once.
TEST_F(SaveHeldTextsTest, APeekPastTheRoomGivesItsValueAndKeepsNothing) {
  constexpr std::size_t kEach = 100000;
  SaveSixTexts(store(), kEach);
  const std::size_t running = RecountHeldTexts();
  for (bool pieces : {false, true}) {
    SCOPED_TRACE(pieces ? "read in pieces" : "read whole");
    if (pieces) ReadInPieces(0);
    SetHeldTextBudget(running + 3 * kEach);
    fileReads = 0;
    EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 7);
    EXPECT_EQ(store().ReadSaveStringVariable(1, 3000005, "Save/SaveData"), std::string(kEach, 'f'));
    EXPECT_EQ(store().ReadSaveStringVariable(1, 3000000, "Save/SaveData"), std::string(kEach, 'a'));
    EXPECT_EQ(store().ReadSaveStringVariable(1, kCommonSelfText, "Save/SaveData"), "self text");
    EXPECT_EQ(store().ReadSaveStringVariable(1, kDbTextCell, "Save/SaveData"), "cell text");
    EXPECT_EQ(fileReads, 5);
    EXPECT_LT(engine::save::SnapshotTextBytes(store().snapshots[kSlotKey]), kEach);
    EXPECT_LT(RecountHeldTexts(), running + kEach);
    EXPECT_TRUE(world.reports.empty());

    // Room for it: kept and counted; the next peeks are served from it.
    SetHeldTextBudget(running + 7 * kEach);
    store().ClearSaveStateCache();
    fileReads = 0;
    EXPECT_EQ(store().ReadSaveStringVariable(1, 3000004, "Save/SaveData"), std::string(kEach, 'e'));
    EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 7);
    EXPECT_EQ(fileReads, 1);
    EXPECT_GE(RecountHeldTexts(), running + 6 * kEach);
    // A store of the running game that the budget would refuse beside the snapshot makes the
    // snapshot give its texts up (it only copies its file): the store is made, and the next
    // peek reads the file again (now past the room: its value only).
    SetStringVariable(3000010, nullptr, std::string(2 * kEach, 'r'));
    EXPECT_EQ(Refusals(), 0u);
    EXPECT_EQ(GetStringVariable(3000010), std::string(2 * kEach, 'r'));
    fileReads = 0;
    EXPECT_EQ(store().ReadSaveStringVariable(1, 3000001, "Save/SaveData"), std::string(kEach, 'b'));
    EXPECT_EQ(fileReads, 1);
    EXPECT_TRUE(store().unheld[kSlotKey]);
    SetStringVariable(3000010, nullptr, "");
    store().ClearSaveStateCache();
    world.reports.clear();
  }
}

// Texts written into a save one by one wait in its snapshot for the end of the frame: they
// count (and, the only copy of what was written, never give way), and the one that would pass
// the budget is refused with its report and marks nothing to write; once written, the
// snapshot gives way to a write into another save. A save whose texts do not fit beside those held takes no variable at all (the
// write would need all of it): refused with the report, its file left as it was.
TEST_F(SaveHeldTextsTest, VariableWritesIntoSavesMeetTheBudget) {
  constexpr std::size_t kEach = 10000;
  SetHeldTextBudget(RecountHeldTexts() + 5 * kEach + kEach / 2);
  for (std::int32_t i = 0; i < 8; ++i) {
    store().WriteSaveStringVariable(2, 3000000 + i, std::string(kEach, static_cast<char>('a' + i)), "Save/SaveData");
  }
  EXPECT_EQ(Refusals(), 3u);
  // Written but not yet in the file, the texts are the only copy: they do not give way.
  SetStringVariable(3000050, nullptr, std::string(kEach, 'r'));
  EXPECT_EQ(Refusals(), 4u);
  store().FlushPendingSaveWrites();
  // Written to its file, slot 2's snapshot only copies it: a write into another save makes it
  // give way.
  store().WriteSaveStringVariable(3, 3000000, std::string(4 * kEach, 'z'), "Save/SaveData");
  EXPECT_EQ(Refusals(), 4u);
  EXPECT_TRUE(store().unheld["game/save/savedata02.sav"]);
  store().FlushPendingSaveWrites();
  store().ClearSaveStateCache();
  SetHeldTextBudget(0);
  for (std::int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(store().ReadSaveStringVariable(2, 3000000 + i, "Save/SaveData"),
              i < 5 ? std::string(kEach, static_cast<char>('a' + i)) : std::string())
        << i;
  }

  store().ClearSaveStateCache();
  world.reports.clear();
  SaveSixTexts(store(), 4 * kEach);
  const std::vector<std::uint8_t> before = *world.File("Game/Save/SaveData01.sav");
  const std::size_t running = RecountHeldTexts();
  SetHeldTextBudget(running + 10 * kEach);
  store().WriteSaveIntVariable(1, kVar, 99, "Save/SaveData");
  EXPECT_EQ(Refusals(), 1u);
  EXPECT_NE(store().pending["Game/Save/SaveData01.sav"], 1);
  store().FlushPendingSaveWrites();
  EXPECT_TRUE(*world.File("Game/Save/SaveData01.sav") == before);
  EXPECT_LT(RecountHeldTexts(), running + kEach);
}

// The saves of the store's own tests, read whole and read in pieces, good and damaged (bytes
// changed anywhere in the packed body, files cut short, sizes that lie): each gives the same
// answers, the same reports and the same renames both ways.
TEST_F(SaveHeldTextsTest, ASaveReadInPiecesGivesWhatTheWholeReadGives) {
  std::vector<std::string>& texts = GetVariableStore().stringVariables;
  std::mt19937 rng(5);
  for (std::size_t i = 0; i < 10; ++i) {
    std::string text(30000 + i * 7001, 'x');
    for (char& c : text) c = i % 2 ? static_cast<char>('a' + rng() % 26) : 'q';
    texts[i] = std::move(text);
  }
  engine::ThePictureList().pictures = {SavedTestPicture(3, "a.png", 1), SavedTestPicture(9, "b.png", 2)};
  SetVariable(kVar, 41);
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  const std::vector<std::uint8_t> good = *world.File("Game/Save/SaveData01.sav");
  ASSERT_GT(good.size(), std::size_t{100000});

  struct Seen {
    std::int32_t number;
    std::string text, last;
    std::vector<std::string> reports, files;
    bool operator==(const Seen&) const = default;
  };
  auto peek = [&](const std::vector<std::uint8_t>& image, bool pieces) {
    world.files.clear();
    world.files[kSlotKey] = image;
    world.reports.clear();
    store().ClearSaveStateCache();
    store().unheld.clear();
    if (pieces) {
      ReadInPieces(0);
    } else {
      engine::save::SaveHooks().openFileReader = nullptr;
      store().wholeBodyLimit = SaveStateStore::kWholeBodyLimit;
    }
    Seen seen;
    seen.number = store().ReadSaveIntVariable(1, kVar, "Save/SaveData");
    seen.text = store().ReadSaveStringVariable(1, 3000003, "Save/SaveData");
    seen.last = store().ReadSaveStringVariable(1, 3000009, "Save/SaveData");
    for (const SaveReport& r : world.reports) seen.reports.push_back(r.message + "|" + r.detail);
    for (const auto& [name, bytes] : world.files) seen.files.push_back(name);
    return seen;
  };
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {{"good", good}};
  for (std::size_t at : {std::size_t{29}, std::size_t{40}, std::size_t{1000}, good.size() / 3, good.size() / 2,
                         good.size() - 300, good.size() - 20, good.size() - 1}) {
    for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<std::uint8_t> bad = good;
      bad[at] ^= flip;
      cases.push_back({"byte " + std::to_string(at) + " ^ " + std::to_string(flip), bad});
    }
  }
  for (std::size_t length : {std::size_t{10}, std::size_t{27}, std::size_t{28}, std::size_t{500}, good.size() / 2,
                             good.size() - 1}) {
    cases.push_back({"cut at " + std::to_string(length), std::vector<std::uint8_t>(good.begin(), good.begin() + length)});
  }
  for (int field : {20, 24}) {
    // The plain size or the packed size, as stored, made larger or smaller (the bytes are
    // scrambled: a changed byte changes the size as unscrambled).
    for (std::uint8_t flip : {0x01, 0x10}) {
      std::vector<std::uint8_t> bad = good;
      bad[static_cast<std::size_t>(field)] ^= flip;
      cases.push_back({"size at " + std::to_string(field) + " ^ " + std::to_string(flip), bad});
    }
  }
  for (const auto& [name, image] : cases) {
    SCOPED_TRACE(name);
    const Seen whole = peek(image, false);
    const Seen pieces = peek(image, true);
    EXPECT_EQ(pieces.number, whole.number);
    EXPECT_TRUE(pieces.text == whole.text);
    EXPECT_TRUE(pieces.last == whole.last);
    EXPECT_EQ(pieces.reports, whole.reports);
    EXPECT_EQ(pieces.files, whole.files);
    if (name == "good") {
      EXPECT_EQ(whole.number, 41);
      EXPECT_TRUE(whole.last == texts[9]);
    }
  }
}

// A body taken in pieces by the readers, of random sizes, is the block LZ4 unpacks, and a
// block LZ4 refuses (bytes changed anywhere in it) is refused by the reader too; the file is
// read a piece at a time, never whole.
TEST_F(SaveHeldTextsTest, ABodyReadInPiecesIsTheBlockLz4Unpacks) {
  std::mt19937 rng(11);
  const auto body = [&](std::size_t size) {
    std::vector<std::uint8_t> plain(engine::save::kPackedBodyStart + size);
    for (std::size_t i = engine::save::kPackedBodyStart; i < plain.size(); ++i) {
      // Runs, repeats at every distance and bytes that do not pack.
      const std::size_t k = i / 4096;
      plain[i] = k % 3 == 0 ? static_cast<std::uint8_t>(rng()) : k % 3 == 1 ? 'r' : plain[i - 1 - (k % 700)];
    }
    return plain;
  };
  int refused = 0, taken = 0;
  for (std::size_t size : {std::size_t{70000}, std::size_t{300000}, std::size_t{2500000}}) {
    const std::vector<std::uint8_t> plain = body(size);
    const engine::save::SaveImageRandom random = engine::save::DrawSaveImageRandom(static_cast<std::uint32_t>(size));
    std::vector<std::uint8_t> image;
    std::size_t imageSize = 0;
    ASSERT_TRUE(engine::save::BuildSaveImage(plain, static_cast<std::int32_t>(plain.size()), random, image, imageSize));
    image.resize(imageSize);
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<std::uint8_t> file = image;
      if (trial > 0) {
        // Bytes changed in the packed block (trial 0 is the good file): a few, or many.
        const int changes = trial % 2 == 1 ? 1 + trial % 3 : 200;
        for (int c = 0; c < changes; ++c) file[28 + rng() % (file.size() - 28)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      }
      SCOPED_TRACE("size " + std::to_string(size) + " trial " + std::to_string(trial));
      SaveBuffer whole;
      const SaveUnpack wholeResult = engine::save::UnpackSaveImage(file, whole);
      MemorySource source(file);
      StreamedSaveBody streamed(source);
      SaveBuffer save;
      ASSERT_EQ(streamed.Begin(save), SaveUnpack::kReady);
      std::vector<std::uint8_t> read;
      while (true) {
        std::uint8_t piece[70000];
        const std::int32_t want =
            static_cast<std::int32_t>(std::min<std::int64_t>(1 + rng() % sizeof piece, save.size - save.position));
        if (want <= 0) break;
        if (!save.ReadBytes(piece, want)) {
          // A body shorter than it says: what is left of it, byte by byte.
          for (std::uint8_t byte = 0; save.ReadByte(byte);) read.push_back(byte);
          break;
        }
        read.insert(read.end(), piece, piece + want);
      }
      const bool unpacked = streamed.Finish(save);
      ASSERT_EQ(unpacked, wholeResult == SaveUnpack::kReady);
      EXPECT_LE(source.largest, std::size_t{1} << 20);
      if (!unpacked) {
        ++refused;
        continue;
      }
      ++taken;
      ASSERT_EQ(read.size(), whole.buffer.size() - 28);
      EXPECT_TRUE(std::equal(read.begin(), read.end(), whole.buffer.begin() + 28));
      EXPECT_EQ(streamed.Intact(save), engine::save::SaveImageIntact(whole, whole.size, engine::save::SaveBodyXor(whole)));
    }
  }
  // Both kinds were met.
  EXPECT_GT(refused, 10);
  EXPECT_GE(taken, 3);
}

}  // namespace
