// The save-state store: the shared snapshot of a path in any case, the cache and its drop
// after a load, deferred one-variable writes, confinement of names, replay, and a load that
// checks the whole file before it touches the running game.
#include <gtest/gtest.h>

#include "engine/core/EngineGlobals.h"
#include "engine/data/VariableDatabaseSave.h"
#include "tests/engine/map/save/SaveTestSupport.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {


// Each test runs the real store against SaveTestWorld, which keeps the files, file times, clock,
// writes and reports in memory where a test can set or inspect them. A test typically sets running
// game state, saves it, changes the state or the stored file, then peeks or loads and compares.
// Because a save leaves a snapshot that answers later peeks, tests that want the file's content
// clear the cache first, and the read counter tells which of the two was used. Slot 0 takes the
// name as the file itself, while slot 1 with "Save/SaveData" becomes game/save/savedata01.sav.
class SaveStoreTest : public ::testing::Test {
 protected:
  SaveTestWorld world;
  // Counts calls that reach the readFile hook, failed ones included, so zero means that no read
  // was even tried.
  int reads = 0;

  void SetUp() override {
    SetDatabaseTypeCount(GetVariableDatabase(), 1);
    auto& hooks = engine::save::SaveHooks();
    // The init capture copies the world's hook before the assignment replaces it, so inner is the
    // earlier function and the wrapper does not call itself.
    hooks.readFile = [this, inner = hooks.readFile](const std::string& path, std::vector<std::uint8_t>& out) {
      ++reads;
      return inner(path, out);
    };
  }
  engine::save::SaveStateStore& store() { return world.store(); }
};

TEST_F(SaveStoreTest, PathsDifferingInCaseShareOneSnapshot) {
  SetVariable(kVar, 12);
  ASSERT_TRUE(store().SaveGame(0, "Save/SaveData01.sav"));
  EXPECT_EQ(store().ReadSaveIntVariable(0, kVar, "save/savedata01.sav"), 12);
  EXPECT_EQ(store().snapshots.size(), 1u);
  EXPECT_EQ(reads, 0);  // served from the snapshot the save left
}

// Both the clock and the file's time matter: the first peek reads, one in the same second does
// not, and one in a later second with an unchanged file time does not either, which leaves the
// count at 1.
TEST_F(SaveStoreTest, PeeksReadTheFileOnlyWhenItChangedInALaterSecond) {
  SetVariable(kVar, 4);
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  store().ClearSaveStateCache();
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 4);
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 4);
  ++world.second;
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 4);
  EXPECT_EQ(reads, 1);
  // The bytes stay the same, so the value is 4 either way and only the count, going from 1 to 2,
  // shows the second read.
  ++world.times["game/save/savedata01.sav"];
  ++world.second;
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 4);
  EXPECT_EQ(reads, 2);
}

TEST_F(SaveStoreTest, AfterALoadTheNextPeekReadsTheFile) {
  SetVariable(kVar, 8);
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  SetVariable(kVar, 99);
  ASSERT_TRUE(store().ReadSaveFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(GetVariable(kVar), 8);
  EXPECT_TRUE(store().snapshots.empty());
  // The saved copy was taken before the running last slot became 1, so restoring it alone would
  // bring back the earlier value.
  EXPECT_EQ(GetSystemValue(engine::save::kLastSlotValue), 1);
  EXPECT_TRUE(engine::LoopState().StateReloadFlag);
  // Taken after the load, so the difference counts the peek alone, whatever the load itself read.
  const int before = reads;
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 8);
  EXPECT_EQ(reads, before + 1);
}

// A read after the cache was cleared fills the records the dropped snapshots had: what it
// gives is the file's content, never what those records held (a file changed on disk is read
// into its own snapshot's records the same way).
TEST_F(SaveStoreTest, ReadsIntoKeptRecordsGiveTheFilesContentOnly) {
  // Slot 1 gets three events and three pictures and slot 2 one of each, so reading slot 2 after
  // slot 1 must shrink the lists as well as overwrite them.
  MapBuilder three(8, 8);
  for (int id = 0; id < 3; ++id) three.Event(MapBuilder::MakeEvent(id, id, 1));
  three.Install(engine::TheMap());
  engine::ThePictureList().pictures = {SavedTestPicture(3, "a.png", 1), SavedTestPicture(4, "b.png", 2),
                                       SavedTestPicture(5, "c.png", 3)};
  SetVariable(kVar, 11);
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  MapBuilder one(8, 8);
  one.Event(MapBuilder::MakeEvent(7, 4, 4));
  one.Install(engine::TheMap());
  engine::TheMap().events[0].valueList = {70};
  engine::ThePictureList().pictures = {SavedTestPicture(9, "d.png", 4)};
  SetVariable(kVar, 22);
  ASSERT_TRUE(store().SaveGame(2, "Save/SaveData"));
  const engine::PictureList second = engine::ThePictureList();

  store().ClearSaveStateCache();
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 11);
  engine::save::GameStateSnapshot& first = store().Snapshot("game/save/savedata01.sav");
  ASSERT_EQ(first.map.events.size(), 3u);
  ASSERT_EQ(first.pictures.pictures.size(), 3u);
  // Marks the records with values that neither file holds, so that anything surviving the next
  // read shows up in the checks below.
  for (engine::Game_Event& e : first.map.events) {
    e.valueList = {1, 2};
    e.currentPage = 4;
    e.contexts.resize(1);
  }
  for (engine::Picture& p : first.pictures.pictures) {
    p.graph = 8;
    p.cellGraphs = {1};
  }
  // The reference first belongs to a snapshot dropped here and must not be used after this line.
  store().ClearSaveStateCache();
  EXPECT_EQ(store().ReadSaveIntVariable(2, kVar, "Save/SaveData"), 22);
  const engine::save::GameStateSnapshot& read = store().Snapshot("game/save/savedata02.sav");
  ASSERT_EQ(read.map.events.size(), 1u);
  const engine::Game_Event& e = read.map.events[0];
  EXPECT_EQ(e.characterId, 7);
  EXPECT_EQ(e.valueList, std::vector<std::int32_t>{70});
  EXPECT_EQ(e.currentPage, -1);
  EXPECT_TRUE(e.contexts.empty());
  ExpectSamePictures(read.pictures, second);
  EXPECT_EQ(read.pictures.pictures[0].graph, 0);
  EXPECT_TRUE(read.pictures.pictures[0].cellGraphs.empty());
  EXPECT_EQ(read.pictures.indexedCount, 1);

  // The file of slot 2 changes in a later second: the next peek reads it into the same
  // snapshot's records.
  SetVariable(kVar, 33);
  engine::ThePictureList().pictures.clear();
  ASSERT_TRUE(store().SaveGame(3, "Save/SaveData"));
  // Slot 2's file now holds slot 3's bytes: variable 33, the same single event and no pictures.
  // The snapshot of slot 2 still holds 22 until the time and the clock move on.
  world.files["game/save/savedata02.sav"] = world.files["game/save/savedata03.sav"];
  ++world.times["game/save/savedata02.sav"];
  ++world.second;
  store().Snapshot("game/save/savedata02.sav").map.events[0].currentPage = 5;
  EXPECT_EQ(store().ReadSaveIntVariable(2, kVar, "Save/SaveData"), 33);
  // read still refers to the snapshot taken before the file changed; it shows the new content
  // because the peek refills that object in place.
  ASSERT_EQ(read.map.events.size(), 1u);
  EXPECT_EQ(read.map.events[0].currentPage, -1);
  EXPECT_TRUE(read.pictures.pictures.empty());
}

TEST_F(SaveStoreTest, ALoadChecksTheWholeFileBeforeTheRunningGameChanges) {
  SetVariable(kVar, 8);
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  std::vector<std::uint8_t>& file = world.files["game/save/savedata01.sav"];
  // Flipping one bit is sure to change the byte, whatever the checksum was.
  file[7] ^= 1;  // the checksum's low byte
  SetVariable(kVar, 99);
  engine::ThePlayer().x = 33;
  // The save left a good snapshot of this slot in the cache, yet the load fails, so it is the
  // file's bytes that are judged.
  EXPECT_FALSE(store().ReadSaveFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(GetVariable(kVar), 99);
  EXPECT_EQ(engine::ThePlayer().x, 33);
  EXPECT_FALSE(engine::LoopState().StateReloadFlag);
  EXPECT_EQ(world.files.count("game/save/savedata01.sav.broken"), 1u);
}

// The first write raises the write count at once; the next two only change the snapshot, and the
// flush then puts both into the file with a single write.
TEST_F(SaveStoreTest, TwoVariableWritesInAFrameMakeOneDeferredWrite) {
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  store().ClearSaveStateCache();
  store().WriteSaveIntVariable(1, kVar, 5, "Save/SaveData");  // first write: rewritten at once
  const std::size_t afterFirst = world.writes.size();
  store().WriteSaveIntVariable(1, kVar + 1, 6, "Save/SaveData");
  store().WriteSaveStringVariable(1, 3000001, "text", "Save/SaveData");
  EXPECT_EQ(world.writes.size(), afterFirst);
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar, "Save/SaveData"), 5);  // the snapshot is the truth
  store().FlushPendingSaveWrites();
  EXPECT_EQ(world.writes.size(), afterFirst + 1);
  EXPECT_TRUE(store().pending.empty());
  store().ClearSaveStateCache();
  EXPECT_EQ(store().ReadSaveIntVariable(1, kVar + 1, "Save/SaveData"), 6);
  EXPECT_EQ(store().ReadSaveStringVariable(1, 3000001, "Save/SaveData"), "text");
}

TEST_F(SaveStoreTest, AWriteToAMissingSlotCreatesTheSave) {
  // Peeking at a slot without a file gives 0 and reports nothing, and the present value, read
  // through 9000000 plus its index, tells a missing save from a saved 0.
  EXPECT_EQ(store().ReadSaveIntVariable(4, kVar, "Save/SaveData"), 0);
  EXPECT_EQ(store().ReadSaveIntVariable(4, 9000000 + engine::save::kSavePresentValue, "Save/SaveData"), 0);
  store().WriteSaveIntVariable(4, kVar, 21, "Save/SaveData");
  ASSERT_NE(world.File("Game/Save/SaveData04.sav"), nullptr);
  EXPECT_FALSE(world.File("Game/Save/SaveData04.sav")->empty());
  store().FlushPendingSaveWrites();
  store().ClearSaveStateCache();
  EXPECT_EQ(store().ReadSaveIntVariable(4, kVar, "Save/SaveData"), 21);
  EXPECT_EQ(store().ReadSaveIntVariable(4, 9000000 + engine::save::kSavePresentValue, "Save/SaveData"), 1);
  EXPECT_TRUE(world.reports.empty());
}

TEST_F(SaveStoreTest, RefusedIdsAndSlots) {
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  const std::size_t writes = world.writes.size();
  // The first and last ids of two refused ranges, so a limit that is off by one shows up.
  for (std::int32_t id : {1100000, 1199999, 1600000, 1699999}) {
    store().WriteSaveIntVariable(1, id, 5, "Save/SaveData");
    EXPECT_EQ(store().ReadSaveIntVariable(1, id, "Save/SaveData"), 0) << id;
  }
  store().WriteSaveStringVariable(1, 1600000, "x", "Save/SaveData");
  EXPECT_EQ(store().ReadSaveStringVariable(1, 1600000, "Save/SaveData"), "");
  // A negative slot gives an error text for a string but a plain 0 for a number.
  EXPECT_EQ(store().ReadSaveStringVariable(-1, 3000000, "Save/SaveData"), "ERROR -1番目以下のデータを読みに行っています");
  EXPECT_EQ(store().ReadSaveIntVariable(-1, kVar, "Save/SaveData"), 0);
  // An entry may stay in pending with mark 0; only a nonzero mark means that a write is waiting.
  for (const auto& [path, mark] : store().pending) EXPECT_EQ(mark, 0) << path;
  EXPECT_EQ(world.writes.size(), writes);
}

TEST_F(SaveStoreTest, NamesThatCouldLeaveTheGameFolderWriteAndReadNothing) {
  // Covers a parent step, a drive path, a bare colon, a rooted path and a parent step behind a
  // backslash in mid-name.
  for (const std::string name : {"../up.sav", "C:\\abs.sav", "a:b.sav", "/root.sav", "Save/..\\x.sav"}) {
    world.reports.clear();
    EXPECT_FALSE(store().SaveGame(0, name)) << name;
    EXPECT_FALSE(store().ReadSaveFile(0, false, false, name)) << name;
    store().WriteSaveIntVariable(0, kVar, 1, name);
  }
  // A prefix that leaves the folder is refused for slots as well.
  EXPECT_FALSE(store().SaveGame(2, "../Save"));
  EXPECT_TRUE(world.files.empty());
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(store().pending.empty());

  world.reports.clear();
  store().SaveGame(0, "..\\x.sav");
  ASSERT_EQ(world.reports.size(), 1u);
  EXPECT_EQ(world.reports[0].detail, "ゲームフォルダ外部にはファイル出力できません。");
  // Outside test play the same name is still refused, but without a report.
  world.testPlay = false;
  world.reports.clear();
  store().SaveGame(0, "..\\x.sav");
  EXPECT_TRUE(world.reports.empty());
}

TEST_F(SaveStoreTest, ReplayPlaybackMakesSavingANoOp) {
  engine::World().replayPlaying = true;
  // The caller is told of success although no file is made.
  EXPECT_TRUE(store().SaveGame(1, "Save/SaveData"));
  EXPECT_TRUE(world.files.empty());
  // The flag lives in the global World() and not in the fixture, so the test puts it back itself.
  engine::World().replayPlaying = false;
}

TEST_F(SaveStoreTest, AReplayReadStartsANewGameWithTheSavedStream) {
  ASSERT_TRUE(store().SaveGame(1, "Save/SaveData"));
  // Starts from a nonzero scene so that the 0 below can only come from the read.
  engine::World().sceneIndex = 1;
  EXPECT_TRUE(store().ReadSaveFile(1, false, true, "Save/SaveData"));
  EXPECT_EQ(engine::World().sceneIndex, 0);
  EXPECT_TRUE(engine::World().replayPlaying);
  engine::World().replayPlaying = false;
}

TEST_F(SaveStoreTest, SavePresentAndLastSlotAreTheStoresOwnValues) {
  // The earlier save makes the running last slot 2, which is the value the copy for slot 3 then
  // picks up.
  ASSERT_TRUE(store().SaveGame(2, "Save/SaveData"));
  ASSERT_TRUE(store().SaveGame(3, "Save/SaveData"));
  // The snapshot of slot 3 was copied before the running last slot became 3.
  EXPECT_EQ(store().ReadSaveIntVariable(3, 9000000 + engine::save::kLastSlotValue, "Save/SaveData"), 2);
  EXPECT_EQ(GetSystemValue(engine::save::kLastSlotValue), 3);
}

}  // namespace
