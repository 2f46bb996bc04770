// The screen state and the picture list inside a save: the body's section order, the picture
// section's bytes against its layout (the screen section's own offsets are tested with the
// screen), the readers' rules for old and cut sections, the system values kept in screen
// fields, and a save with pictures and screen values loaded into a fresh game.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/data/VariableDatabaseSave.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/ScreenStateSave.h"
#include "tests/engine/map/save/SaveTestSupport.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::save::GameStateSnapshot;

// The bytes one writer leaves, in the buffer's two passes, for the newest version.
std::vector<std::uint8_t> WrittenBytes(const std::function<void(SaveBuffer&)>& write) {
  SaveBuffer save;
  save.BeginMeasuring();
  save.version = 146;
  write(save);
  save.BeginWriting();
  save.version = 146;
  write(save);
  return {save.buffer.begin(), save.buffer.begin() + save.position};
}

// Little-endian values read by hand, independent of the save buffer.
std::int32_t Int32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24));
}
std::int16_t Int16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

class SaveScreenSectionTest : public ::testing::Test {
 protected:
  SaveTestWorld world;
  picture_test::RecordingPictureHost host;

  void SetUp() override {
    SetDatabaseTypeCount(GetVariableDatabase(), 1);
    host.files["pic.png"] = {64, 32};
    engine::SetPictureHost(&host);
  }
  void TearDown() override {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::SetPictureHost(nullptr);
  }
};

TEST_F(SaveScreenSectionTest, TheBodyHoldsEachSectionOfItsOwnWriterInOrder) {
  GameStateSnapshot snapshot;
  snapshot.screen.messageX = 123;
  snapshot.screen.panoramaFile = "pano.png";
  snapshot.pictures.pictures = {SavedTestPicture(4, "pic.png", 3), SavedTestPicture(9, "b.png", 5)};
  snapshot.party.player.x = 7;
  SetDatabaseTypeCount(snapshot.variableDb, 1);

  std::vector<std::uint8_t> expected;
  auto append = [&](const std::function<void(SaveBuffer&)>& write) {
    const std::vector<std::uint8_t> bytes = WrittenBytes(write);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  };
  append([&](SaveBuffer& s) { snapshot.map.WriteMapStateToSave(s); });
  append([&](SaveBuffer& s) { engine::WriteScreenStateToSave(s, snapshot.screen); });
  append([&](SaveBuffer& s) { snapshot.variables.WriteVariablesToSave(s); });
  append([&](SaveBuffer& s) { engine::save::WritePartyToSave(s, snapshot.party); });
  append([&](SaveBuffer& s) {
    s.WriteInt16(2);  // the picture count, then each picture
    for (const engine::Picture& p : snapshot.pictures.pictures) engine::WritePictureToSave(s, p);
  });
  append([&](SaveBuffer& s) { WriteVariableDatabaseToSave(s, snapshot.variableDb); });
  EXPECT_EQ(WrittenBytes([&](SaveBuffer& s) { snapshot.WriteSections(s); }), expected);
}

TEST_F(SaveScreenSectionTest, PictureSectionHeadSitsAtItsOffsets) {
  engine::PictureList list;
  engine::Picture p = SavedTestPicture(-7, "a.png", 0);
  p.anchorTarget = 5;
  p.erasing = true;
  p.xTarget = 12.9;   // stored truncated toward zero
  p.yTarget = -3.7;
  p.divisionsX = 2;
  p.patternTarget = 3;
  p.opacityTarget = 128;
  p.zoomYTarget = 75.5;
  p.colourStart[2] = -9;
  list.pictures = {p};
  const std::vector<std::uint8_t> b = WrittenBytes([&](SaveBuffer& save) { engine::WritePictureListToSave(save, list); });
  EXPECT_EQ(Int16At(b, 0), 1);  // the count
  const std::size_t at = 2;
  EXPECT_EQ(Int32At(b, at + 0), -7);
  EXPECT_EQ(b[at + 4], 1);
  EXPECT_EQ(b[at + 5], 0);
  EXPECT_EQ(Int16At(b, at + 6), 5);
  EXPECT_EQ(b[at + 8], 0);
  EXPECT_EQ(b[at + 9], 0);
  EXPECT_EQ(Int16At(b, at + 10), 6);
  EXPECT_EQ(std::memcmp(&b[at + 12], "a.png\0", 6), 0);
  const std::size_t base = at + 12 + 6;
  const std::int32_t head[] = {12, -3, 2, 1, 3, 128, 0, 0, 0, 150, 75, 0, 0, 0, 0, 0, 0, -9};
  for (std::size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(Int32At(b, base + 4 * i), head[i]) << i;
}

TEST_F(SaveScreenSectionTest, OldOrCutScreenSectionKeepsTheFieldsItDoesNotHold) {
  engine::ScreenState saved;
  saved.messageX = 5;
  saved.messageFontSize = 40;
  saved.keyConfig = {{101, 102, 103}, {0x100, 0x200, 0x400}};
  saved.shadowDistance = 9;

  // Version 100 holds no key-configuration words: the reader keeps the current ones.
  SaveBuffer old;
  old.BeginMeasuring();
  old.version = 100;
  engine::WriteScreenStateToSave(old, saved);
  old.BeginWriting();
  old.version = 100;
  engine::WriteScreenStateToSave(old, saved);
  SaveBuffer in;
  in.BeginReading({old.buffer.begin(), old.buffer.begin() + old.position});
  in.version = 100;
  engine::ScreenState current;
  current.keyConfig = {{107, 107, 107}, {0x80, 0x80, 0x80}};
  ASSERT_TRUE(engine::ReadScreenStateFromSave(in, current));
  EXPECT_EQ(in.position, in.size);
  EXPECT_EQ(current.messageX, 5);
  EXPECT_EQ(current.shadowDistance, 9);
  EXPECT_EQ(current.keyConfig.keyboardKeys[0], 107);

  // Cut inside the font size (offset 94): what lies before it is read, the rest kept.
  const std::vector<std::uint8_t> full = WrittenBytes([&](SaveBuffer& save) { engine::WriteScreenStateToSave(save, saved); });
  SaveBuffer cut;
  cut.BeginReading({full.begin(), full.begin() + 96});
  cut.version = 146;
  engine::ScreenState kept;
  kept.messageFontSize = 11;
  kept.shadowDistance = 12;
  EXPECT_FALSE(engine::ReadScreenStateFromSave(cut, kept));
  EXPECT_NE(cut.overflow, 0);
  EXPECT_EQ(kept.messageX, 5);
  EXPECT_EQ(kept.messageFontSize, 11);
  EXPECT_EQ(kept.shadowDistance, 12);

  // A picture list cut inside its second picture fails without reading beyond the bytes.
  engine::PictureList two;
  two.pictures = {SavedTestPicture(1, "a.png", 1), SavedTestPicture(2, "b.png", 2)};
  const std::vector<std::uint8_t> pictures = WrittenBytes([&](SaveBuffer& save) { engine::WritePictureListToSave(save, two); });
  SaveBuffer cutPictures;
  cutPictures.BeginReading({pictures.begin(), pictures.end() - 20});
  cutPictures.version = 146;
  engine::PictureList read;
  EXPECT_FALSE(engine::ReadPictureListFromSave(cutPictures, read, false));
}

TEST_F(SaveScreenSectionTest, SystemValuesReachTheScreenStateFieldsAndTravelWithTheSave) {
  struct Kind {
    std::int32_t kind, value;
    std::int32_t engine::ScreenState::*field;
  };
  const Kind kinds[] = {{1, 48, &engine::ScreenState::messageX},
                        {8, 26, &engine::ScreenState::messageFontSize},
                        {9, 61, &engine::ScreenState::messageSpeed},
                        {17, 4, &engine::ScreenState::decisionSound},
                        {100, 70, nullptr},
                        {125, 8, &engine::ScreenState::fontThickness}};
  for (const Kind& k : kinds) {
    SetSystemValue(GetVariableStore(), k.kind, k.value);
    if (k.field != nullptr) {
      EXPECT_EQ(world.screen.*k.field, k.value) << k.kind;
    }
  }
  EXPECT_EQ(world.screen.sound.bgmMasterVolume, 70);
  SetSystemValue(GetVariableStore(), 5, 0x12345);  // a 16-bit kind
  EXPECT_EQ(world.screen.cursorX, 0x2345);
  SetSystemValue(GetVariableStore(), 61, 3);  // fog number
  EXPECT_EQ(world.screen.panoramaFogWords[0], 3);
  ASSERT_TRUE(world.store().SaveGame(1, "Save/SaveData"));

  world.store().ClearSaveStateCache();
  for (const Kind& k : kinds) {
    EXPECT_EQ(world.store().ReadSaveIntVariable(1, 9000000 + k.kind, "Save/SaveData"), k.value) << k.kind;
  }
  EXPECT_EQ(world.store().ReadSaveIntVariable(1, 9000024, "Save/SaveData"), 1);  // the save is there
  EXPECT_EQ(world.store().ReadSaveIntVariable(1, 9000061, "Save/SaveData"), 3);
}

TEST_F(SaveScreenSectionTest, ASaveMadeFromAFreshStateHoldsTheDefaultInputSettings) {
  // A one-variable write to a missing save writes a fresh state: a later load must find the
  // key repeat, pointer and pad direction settings at their defaults, not at zero.
  world.store().WriteSaveIntVariable(4, kVar, 1, "Save/SaveData");
  world.store().FlushPendingSaveWrites();
  world.store().ClearSaveStateCache();
  const std::pair<std::int32_t, std::int32_t> defaults[] = {{15, 16}, {16, 5}, {74, 1}, {134, 1}, {135, 1}, {100, 100}};
  for (const auto& [kind, value] : defaults) {
    EXPECT_EQ(world.store().ReadSaveIntVariable(4, 9000000 + kind, "Save/SaveData"), value) << kind;
  }
}

TEST_F(SaveScreenSectionTest, ALoadIntoAFreshGameGivesBackPicturesWithTheirFilesAndScreenValues) {
  engine::PictureList& pictures = engine::ThePictureList();
  pictures.pictures = {SavedTestPicture(2, "pic.png", 4), SavedTestPicture(30, "pic.png", 6)};
  engine::RebuildPictureIndex(pictures);
  world.screen.messageFontSize = 27;
  world.screen.panoramaFile = "sky.png";
  world.screen.stages[1].blur = 4;
  world.screen.keyFlags[10] = 0;
  SetVariable(kVar, 5);
  ASSERT_TRUE(world.store().SaveGame(3, "Save/SaveData"));
  const std::vector<engine::Picture> saved = pictures.pictures;

  // A fresh game: no pictures, a new screen state, another variable value.
  engine::ClearPictures(pictures, true);
  world.screen.Renew();
  SetVariable(kVar, 0);
  host.loads.clear();
  ASSERT_TRUE(world.store().ReadSaveFile(3, true, false, "Save/SaveData"));
  EXPECT_TRUE(world.reports.empty());
  EXPECT_EQ(GetVariable(kVar), 5);
  EXPECT_EQ(world.screen.messageFontSize, 27);
  EXPECT_EQ(world.screen.panoramaFile, "sky.png");
  EXPECT_EQ(world.screen.stages[1].blur, 4);
  EXPECT_EQ(world.screen.keyFlags[10], 0);
  EXPECT_EQ(world.screen.lastSlot, 3);
  ASSERT_EQ(pictures.pictures.size(), 2u);
  engine::PictureList expected;
  expected.pictures = saved;
  ExpectSamePictures(pictures, expected);
  // Set up again: each picture shows a graph of its loaded file.
  EXPECT_FALSE(host.loads.empty());
  for (const engine::Picture& p : pictures.pictures) {
    EXPECT_FALSE(p.imagePending) << p.id;
    EXPECT_NE(p.graph, 0) << p.id;
    EXPECT_EQ(p.imageWidth, 64) << p.id;
  }
  EXPECT_EQ(engine::FindPictureIndex(pictures, 30), 1);
}

}  // namespace
