/*
 * Checks that the map's section of a save survives writing and reading, that sections in older
 * layouts are converted while they are read, and that damaged bytes are refused. Written turns a
 * manager into bytes, Reading wraps bytes for ReadMapStateFromSave, and OldSection puts together
 * by hand the layouts of other versions. Reading works on the manager it is called on, so the
 * tests use a second manager where the source has to stay intact for the comparison.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/data/SaveBuffer.h"
#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/mapbuilder/MapBuilder.h"
#include "tests/support/SavedBytes.h"

namespace {

using engine::MapManager;
using engine::TheMap;

std::vector<std::uint8_t> Written(const MapManager& m) {
  return zd_test::SavedBytes([&](SaveBuffer& out) { m.WriteMapStateToSave(out); });
}

// The section starts with the map number and carries no version, so the caller names the layout to
// read. The bytes come by value, which lets a test pass a shortened or altered copy.
SaveBuffer Reading(std::vector<std::uint8_t> bytes, int version) {
  SaveBuffer in;
  in.BeginReading(std::move(bytes));
  in.version = version;
  return in;
}

class MapSaveTest : public ::testing::Test {
 protected:
  MapTestScope scope;
};

TEST_F(MapSaveTest, RoundTrip) {
  MapBuilder b(6, 4);
  b.Tile(1, 2, 3, 77).Event(MapBuilder::MakeEvent(1, 1, 1)).Event(MapBuilder::MakeEvent(2, 3, 2));
  b.Install(TheMap());
  TheMap().scrollX = 12;
  TheMap().tileImageNames[0] = "base.png";
  TheMap().tileImageNames[31] = "last.png";
  TheMap().tileFlags[5] = 0x25;
  TheMap().events[1].x = 9;
  TheMap().zoom.targetPercent = 150;
  const std::vector<std::uint8_t> bytes = Written(TheMap());

  MapManager copy;
  SaveBuffer in = Reading(bytes, 140);
  ASSERT_TRUE(copy.ReadMapStateFromSave(in, false));
  // A reader that stops early or late would misplace whatever is read next from the same buffer.
  EXPECT_EQ(in.position, static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(copy.scrollX, 12);
  EXPECT_EQ(copy.map.layers, TheMap().map.layers);
  EXPECT_EQ(copy.tileImageNames, TheMap().tileImageNames);
  EXPECT_EQ(copy.tileFlags, TheMap().tileFlags);
  ASSERT_EQ(copy.events.size(), 2u);
  EXPECT_EQ(copy.events[1].x, 9);
  EXPECT_EQ(copy.events[1].characterId, 2);
  EXPECT_EQ(copy.zoom.targetPercent, 150);
  EXPECT_FALSE(copy.mapTilesPending);
  // Writing the copy again also covers saved fields that are not compared one by one above.
  EXPECT_EQ(Written(copy), bytes);
}

// A section written by hand in an older layout: map 0, scroll 0, 0, then what the version
// holds.
SaveBuffer OldSection(int version, const std::vector<std::int32_t>& flags, bool tiles, int w, int h) {
  SaveBuffer out;
  out.BeginMeasuring();
  out.BeginWriting();
  for (std::int32_t v : {0, 0, 0}) out.WriteInt32(v);
  if (version >= 105) {
    out.WriteInt32(w);
    out.WriteInt32(h);
    if (tiles) {
      for (int i = 0; i < 3 * w * h; ++i) out.WriteInt32(i);
    } else {
      // -1 where the first tile would be tells the reader that the section holds a size but no
      // tiles.
      out.WriteInt32(-1);
    }
  }
  // This is the last index, not the count: the loop includes it, which gives 8, 16 or 32 names.
  const int names = version < 115 ? 7 : version < 138 ? 15 : 31;
  for (int i = 0; i <= names; ++i) {
    const std::string text = "n" + std::to_string(i);
    if (version >= 111) {
      out.WriteString(text);
    } else {
      // Older saves count their texts in 16 bits.
      out.WriteInt16(static_cast<std::int16_t>(text.size() + 1));
      // c_str() supplies the closing zero that the count includes: "n0" is stored as the count 3
      // and three bytes.
      out.WriteBytes(text.c_str(), static_cast<std::int32_t>(text.size() + 1));
    }
  }
  out.WriteInt32(static_cast<std::int32_t>(flags.size()));
  for (std::int32_t f : flags) out.WriteInt32(f);
  out.WriteInt32(0);  // events
  if (version >= 114) {
    for (int i = 0; i < 11; ++i) out.WriteInt32(100 + i);
  }
  out.WriteInt32(0);  // reserved
  // Cut at the write position, so that the reader meets the end right after the reserved word.
  return Reading(std::vector<std::uint8_t>(out.buffer.begin(), out.buffer.begin() + out.position), version);
}

TEST_F(MapSaveTest, OlderLayouts) {
  MapBuilder b(3, 2);
  b.Tile(0, 1, 1, 9).Install(TheMap());
  const auto layers = TheMap().map.layers;
  // Version 104 stores neither size nor tiles, so the layers of the installed 3 x 2 map must stay
  // as they are.
  SaveBuffer v104 = OldSection(104, {1, 2}, false, 0, 0);
  ASSERT_TRUE(TheMap().ReadMapStateFromSave(v104, false));
  EXPECT_EQ(TheMap().map.layers, layers);
  EXPECT_EQ(TheMap().GetMapWidth(), 3);
  EXPECT_EQ(TheMap().tileImageNames[7], "n7");
  EXPECT_EQ(TheMap().zoom.targetPercent, 100);  // no zoom before 114

  // Reading version 137 puts 16 zero flags behind the first 16, which gives 40 + 16 = 56 flags:
  // old flag 16 moves to index 32 and old flag 39 to index 55. Counting from 1000 makes each flag
  // tell its old index and keeps it apart from the zeros.
  std::vector<std::int32_t> flags(40);
  for (int i = 0; i < 40; ++i) flags[static_cast<std::size_t>(i)] = 1000 + i;
  SaveBuffer v137 = OldSection(137, flags, true, 2, 2);
  ASSERT_TRUE(TheMap().ReadMapStateFromSave(v137, false));
  ASSERT_EQ(TheMap().tileFlags.size(), 56u);
  EXPECT_EQ(TheMap().tileFlags[15], 1015);
  EXPECT_EQ(TheMap().tileFlags[16], 0);
  EXPECT_EQ(TheMap().tileFlags[31], 0);
  EXPECT_EQ(TheMap().tileFlags[32], 1016);
  EXPECT_EQ(TheMap().tileFlags[55], 1039);
  // The tiles are the numbers 0 to 11, layer by layer, so the last of the 3 x 2 x 2 values belongs
  // in the last cell of the top layer.
  EXPECT_EQ(TheMap().map.layers[2][1][1], 11);
  // The first of the eleven values 100 to 110 that stand behind the events.
  EXPECT_EQ(TheMap().zoom.targetX, 100);

  SaveBuffer noTiles = OldSection(140, {}, false, 4, 3);
  ASSERT_TRUE(TheMap().ReadMapStateFromSave(noTiles, false));
  // The layers still take the saved size, with the column as the first index, and hold zeros; the
  // flag records that the tiles themselves have not been filled in.
  EXPECT_TRUE(TheMap().mapTilesPending);
  EXPECT_EQ(TheMap().map.layers[0].size(), 4u);
  EXPECT_EQ(TheMap().map.layers[0][3][2], 0);
}

// Saves ten events, then reads them over a map file that has only events 0 to 7. Event 9 keeps its
// saved position but gets mapId -1, and the two surplus events lead to a single report.
TEST_F(MapSaveTest, MoreSavedEventsThanTheMapHas) {
  MapBuilder ten(10, 8);
  for (int id = 0; id < 10; ++id) ten.Event(MapBuilder::MakeEvent(id, id, 1));
  ten.Install(TheMap());
  TheMap().events[9].x = 17;
  const std::vector<std::uint8_t> bytes = Written(TheMap());

  MapBuilder eight(10, 8);
  for (int id = 0; id < 8; ++id) eight.Event(MapBuilder::MakeEvent(id, id, 1));
  scope.strings[0][0] = "MapData/Map000.mps";
  scope.files["MapData/Map000.mps"] = WriteMapFileImage(eight.map);
  // The bytes are already taken, so the ten-event map can go. The fresh manager is given its
  // tilesets by hand because the second builder is never installed.
  engine::RenewMapWorld();
  TheMap().tilesets = eight.tilesets;
  SaveBuffer in = Reading(bytes, 140);
  ASSERT_TRUE(TheMap().ReadMapStateFromSave(in, true));
  ASSERT_EQ(TheMap().events.size(), 10u);
  EXPECT_EQ(scope.reports.size(), 1u);
  EXPECT_EQ(TheMap().events[9].x, 17);
  EXPECT_EQ(TheMap().events[9].mapId, -1);
}

// Records of an earlier state given as storage: whatever they held (pages, contexts, lists,
// a running page), each read record is what a fresh event read from the same bytes is, and
// the stored layers take the new shape and values.
TEST_F(MapSaveTest, StoredRecordsAreFilledAsFreshOnes) {
  MapBuilder big(5, 5);
  for (int id = 0; id < 3; ++id) big.Event(MapBuilder::MakeEvent(10 + id, id, 2));
  big.Tile(0, 4, 4, 55).Install(TheMap());
  // Three used records meet two saved ones, and 5 x 5 layers meet a 6 x 4 map, so both the count
  // and the shape have to change.
  engine::MapStateStorage dirty;
  dirty.events = TheMap().events;
  for (engine::Game_Event& e : dirty.events) {
    e.currentPage = 3;
    e.contexts.resize(2);
    e.valueList = {1, 2, 3};
    e.overlayNames = {"old.png"};
    e.graphicFile = "a long graphic file name that is not small.png";
    e.erased = 1;
    e.trail = {4, 5};
    e.shiftHistoryX = {6};
    e.eraseLength = 20;
  }
  dirty.layers = TheMap().map.layers;

  MapBuilder small(6, 4);
  small.Tile(1, 5, 3, 77).Event(MapBuilder::MakeEvent(1, 1, 1)).Event(MapBuilder::MakeEvent(2, 3, 2));
  small.Install(TheMap());
  TheMap().events[1].x = 9;
  TheMap().events[0].valueList = {8};
  const std::vector<std::uint8_t> bytes = Written(TheMap());

  MapManager plain;
  SaveBuffer in = Reading(bytes, 140);
  ASSERT_TRUE(plain.ReadMapStateFromSave(in, false));
  const auto expectFresh = [&](const engine::Game_Event& e, const engine::Game_Event& f, std::size_t i) {
    EXPECT_EQ(e.characterId, f.characterId) << i;
    EXPECT_EQ(e.x, f.x) << i;
    EXPECT_EQ(e.fineX, f.fineX) << i;
    EXPECT_EQ(e.currentPage, f.currentPage) << i;
    EXPECT_EQ(e.mapId, f.mapId) << i;
    EXPECT_EQ(e.contexts.size(), f.contexts.size()) << i;
    EXPECT_EQ(e.record.pages.size(), f.record.pages.size()) << i;
    EXPECT_EQ(e.commands.size(), f.commands.size()) << i;
    EXPECT_EQ(e.valueList, f.valueList) << i;
    EXPECT_EQ(e.overlayNames, f.overlayNames) << i;
    EXPECT_EQ(e.graphicFile, f.graphicFile) << i;
    EXPECT_EQ(e.erased, f.erased) << i;
    EXPECT_EQ(e.trail, f.trail) << i;
    EXPECT_EQ(e.shiftHistoryX, f.shiftHistoryX) << i;
    EXPECT_EQ(e.eraseLength, f.eraseLength) << i;
    EXPECT_EQ(e.graphicKind, f.graphicKind) << i;
  };

  // Works on a copy, because reading takes the records out of the storage and the shortened read
  // further down needs them again.
  engine::MapStateStorage storage = dirty;
  MapManager refilled;
  in = Reading(bytes, 140);
  ASSERT_TRUE(refilled.ReadMapStateFromSave(in, false, &storage));
  EXPECT_TRUE(storage.events.empty());
  EXPECT_EQ(Written(refilled), bytes);
  EXPECT_EQ(refilled.map.layers, plain.map.layers);
  EXPECT_EQ(refilled.map.layers, TheMap().map.layers);
  ASSERT_EQ(refilled.events.size(), plain.events.size());
  for (std::size_t i = 0; i < plain.events.size(); ++i) expectFresh(refilled.events[i], plain.events[i], i);

  // Cut short inside the second record: the first is read, the second is as far as it got,
  // and no record keeps what the storage held.
  const std::size_t eventsAt = bytes.size() - 4 * (11 + 1) - 60;
  // The 4 x (11 + 1) = 48 bytes are the eleven view values and the reserved word behind the
  // events, so the cut falls 60 bytes before the end of the last record.
  storage = dirty;
  MapManager cut;
  in = Reading(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(eventsAt)), 140);
  EXPECT_FALSE(cut.ReadMapStateFromSave(in, false, &storage));
  ASSERT_EQ(cut.events.size(), 2u);
  expectFresh(cut.events[0], plain.events[0], 0);
  // A fresh record's value, not the 3 that the storage held.
  EXPECT_EQ(cut.events[1].currentPage, -1);
  EXPECT_TRUE(cut.events[1].contexts.empty());
  EXPECT_TRUE(cut.events[1].trail.empty());
}

TEST_F(MapSaveTest, DamagedSectionsAreRefusedBeforeAnythingIsResized) {
  MapBuilder(4, 4).Event(MapBuilder::MakeEvent(1, 1, 1)).Install(TheMap());
  std::vector<std::uint8_t> bytes = Written(TheMap());
  // A huge width and height, then a huge flag count: refused, nothing allocated.
  for (std::size_t at : {12u, 16u}) {
    std::vector<std::uint8_t> broken = bytes;
    const std::int32_t huge = 0x7FFFFFF0;
    std::memcpy(broken.data() + at, &huge, 4);
    MapManager m;
    SaveBuffer in = Reading(broken, 140);
    EXPECT_FALSE(m.ReadMapStateFromSave(in, false)) << at;
    // The refusal has to show in the buffer too, not just in the return value.
    EXPECT_EQ(in.overflow, 1) << at;
  }
  // Tries the lengths 0, 13, 26 and so on; as 13 is no multiple of 4, cuts also fall inside a
  // number.
  for (std::size_t n = 0; n < bytes.size(); n += 13) {
    MapManager m;
    SaveBuffer in = Reading(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), 140);
    EXPECT_FALSE(m.ReadMapStateFromSave(in, false)) << n;
  }
}

}  // namespace
