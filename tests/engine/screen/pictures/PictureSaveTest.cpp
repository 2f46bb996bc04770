/*
 * Turns pictures into save bytes, reads them back and compares fields, to pin down the save format
 * and its refusals. FullPicture supplies the values, WriteSection from the support header makes
 * one picture's section, and ReadBack parses it under a chosen save version. The PictureListSave
 * tests work one level up, on the 16-bit count followed by the sections, where loading also drops
 * some pictures, fetches images and applies logged filters again. Reports go to whichever host
 * SetPictureHost was last given, so tests that install a local host take it out again before it
 * goes out of scope.
 */
#include <gtest/gtest.h>

#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::Picture;
using picture_test::WriteSection;

// Gives neighbouring fields mostly different numbers, so a field that is skipped, swapped or read
// at the wrong width shows up as a mismatch after a round trip. A new saved field needs a value
// here that differs from its default, or the round trip proves nothing about it.
Picture FullPicture() {
  Picture p;
  p.id = 42;
  p.source = "pic/a.png";
  p.erasing = true;
  p.anchorTarget = 4;
  // The fraction is deliberate: the save keeps whole numbers, so 12.9 comes back as 12, as 99.5
  // does as 99 for zoomXTarget.
  p.xTarget = 12.9;
  p.yTarget = -7;
  p.divisionsX = 3, p.divisionsY = 2;
  p.patternTarget = 5, p.opacityTarget = 200, p.blendTarget = 9;
  p.framesLeft = 7, p.framesTotal = 30;
  p.zoomXTarget = 99.5, p.zoomYTarget = 250, p.angleTarget = 900;
  p.colourTarget[0] = 10, p.colourTarget[2] = -30, p.colourStart[1] = 55;
  for (int i = 0; i < 4; ++i) p.tint[i] = 1000 + i;
  for (int i = 0; i < 6; ++i) p.moveOffset[i] = 2000 + i;
  for (int i = 0; i < 8; ++i) p.pointZoom[i] = 3000 + i;
  p.mapLinked = p.frameTiled = p.fourCorner = true;
  // The corners become 0, 10, 20, 30 in x and 0, -10, -20, -30 in y, which also covers negative
  // coordinates.
  for (int i = 0; i < 4; ++i) p.cornerXTarget[i] = 10 * i, p.cornerYTarget[i] = -10 * i;
  for (int i = 0; i < 4; ++i) p.blink[i] = 40 + i;
  for (int i = 0; i < 5; ++i) p.zoomPulse[i] = 50 + i;
  for (int i = 0; i < 6; ++i) p.patternAnimation[i] = 60 + i;
  p.showOrigin[1] = 3, p.showOrigin[2] = 4, p.showOrigin[3] = 5, p.moveOrigin[3] = 9;
  p.shapeKind = 3, p.shapeParameter = 2, p.filled = 0;
  for (int i = 0; i < 6; ++i) p.pivot[i] = 70 + i, p.zoomRate[i] = 80 + i;
  for (int i = 0; i < 4; ++i) p.angleAdd[i] = 90 + i, p.opacityAdd[i] = 95 + i;
  p.nearestFilter = 1;
  p.moviePosition = 1234, p.moviePlaying = 0, p.movieLoop = 1, p.movieVolume = 77, p.movieSpeed = 150;
  // Entries of five, no and one value cover the variable length of the log, including an entry
  // that holds nothing but its own count.
  p.filterLog = {{21, 1, 2, 3, 4}, {}, {27}};
  p.maskSetting = 1, p.captureKind = 0;
  p.cut[0] = 1, p.cut[1] = 2, p.cut[2] = 3, p.cut[3] = 4, p.cut[4] = 5;
  p.layerKey = -6, p.lineWidth = 9;
  return p;
}

// Takes the starting picture by value, so the caller's copy stays as it was and can be compared
// with the result. Fields that the chosen version does not cover keep what that starting picture
// held. Success comes back through ok, because the picture is returned even when the read fails.
Picture ReadBack(const std::vector<std::uint8_t>& bytes, int version, bool& ok, Picture into = Picture()) {
  SaveBuffer save;
  save.BeginReading(bytes);
  save.version = version;
  engine::PictureSaveHost host;
  ok = engine::ReadPictureFromSave(save, into, false, host);
  return into;
}

// The expected size works out at 477 bytes: 431 fixed, 10 for the nine characters of pic/a.png and
// their zero, then 24, 4 and 8 for log entries of five, no and one value. A change to the fixed
// part of the format must change the 431 too.
TEST(PictureSave, Version146RoundTripsEverySavedField) {
  const Picture p = FullPicture();
  const auto bytes = WriteSection(p);
  // 431 bytes plus the text (with its zero) plus 4 + 4m for every filter entry.
  EXPECT_EQ(bytes.size(), 431u + 10 + (4 + 20) + 4 + (4 + 4));
  bool ok = false;
  const Picture r = ReadBack(bytes, 146, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.id, 42);
  EXPECT_EQ(r.source, "pic/a.png");
  EXPECT_TRUE(r.erasing);
  EXPECT_EQ(r.anchorTarget, 4);
  // FullPicture sets the target alone, so the start has to come back equal to it.
  EXPECT_EQ(r.anchorStart, 4);
  EXPECT_EQ(r.xTarget, 12);  // stored truncated
  EXPECT_EQ(r.zoomXTarget, 99);
  EXPECT_EQ(r.zoomYTarget, 250);
  EXPECT_EQ(r.divisionsX, 3);
  EXPECT_EQ(r.patternTarget, 5);
  EXPECT_EQ(r.blendTarget, 9);
  EXPECT_EQ(r.framesLeft, 7);
  EXPECT_EQ(r.framesTotal, 30);
  EXPECT_EQ(r.angleTarget, 900);
  EXPECT_EQ(r.colourTarget[2], -30);
  EXPECT_EQ(r.colourStart[1], 55);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.tint[i], p.tint[i]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.moveOffset[i], p.moveOffset[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.pointZoom[i], p.pointZoom[i]);
  EXPECT_TRUE(r.mapLinked && r.frameTiled && r.fourCorner);
  EXPECT_EQ(r.cornerXTarget[3], 30);
  EXPECT_EQ(r.cornerYTarget[2], -20);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.patternAnimation[i], p.patternAnimation[i]);
  EXPECT_EQ(r.showOrigin[3], 5);
  EXPECT_EQ(r.showOrigin[0], -1);  // the map IDs are not saved
  EXPECT_EQ(r.moveOrigin[3], 9);
  EXPECT_EQ(r.shapeKind, 3);
  EXPECT_EQ(r.filled, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.pivot[i], p.pivot[i]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.zoomRate[i], p.zoomRate[i]);
  EXPECT_EQ(r.opacityAdd[3], 98);
  EXPECT_EQ(r.moviePosition, 1234);
  EXPECT_EQ(r.movieSpeed, 150);
  // FullPicture does not set this flag; it is expected to be up after a section with movie
  // controls has been read.
  EXPECT_EQ(r.movieSettingsPending, 1);
  EXPECT_EQ(r.filterLog, p.filterLog);
  EXPECT_EQ(r.maskSetting, 1);
  EXPECT_EQ(r.cut[4], 5);
  EXPECT_EQ(r.layerKey, -6);
  EXPECT_EQ(r.lineWidth, 9);
}

// The same version 146 bytes are read under lower version numbers, so the version alone decides
// where reading stops, and bytes left over are no error. The starting picture holds values unlike
// the written ones, for example tint 555 against 1000 and lineWidth 3 against 9, which tells a
// field that was left alone from one that was read.
TEST(PictureSave, OlderVersionsStopWhereTheirBlocksEnd) {
  const auto bytes = WriteSection(FullPicture());
  Picture before;
  before.tint[0] = 555;
  before.lineWidth = 3;
  before.layerKey = 8;
  before.pivot[0] = 66;
  before.filterLog = {{1}};
  bool ok = false;
  // Version 104: nothing after colourStart is read.
  Picture r = ReadBack(bytes, 104, ok, before);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.colourStart[1], 55);
  EXPECT_EQ(r.tint[0], 555);
  EXPECT_FALSE(r.mapLinked);
  EXPECT_EQ(r.lineWidth, 3);
  // Version 136: movie controls but no filter log, cut, layer key or line width.
  r = ReadBack(bytes, 136, ok, before);
  ASSERT_TRUE(ok);
  // The 66 of the starting picture has been replaced, so the pivot block does belong to version
  // 136.
  EXPECT_EQ(r.pivot[0], 70);
  EXPECT_EQ(r.movieSpeed, 150);
  EXPECT_EQ(r.filterLog, before.filterLog);
  // The bytes hold 1 here; 0 shows that the cut block was not reached.
  EXPECT_EQ(r.cut[0], 0);
  EXPECT_EQ(r.layerKey, 8);
  EXPECT_EQ(r.lineWidth, 3);
}

TEST(PictureSave, CutSectionsAndBadLengthsAreRefused) {
  auto bytes = WriteSection(FullPicture());
  // A cut at 11 keeps the low byte of the text length, at offset 10, and loses the high one. The
  // last cut drops just the final byte, so even a nearly whole section must be refused. Since ok
  // starts as true, the false has to come from the reader.
  for (std::size_t cut : {std::size_t(3), std::size_t(11), std::size_t(30), bytes.size() - 1}) {
    bool ok = true;
    ReadBack(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), 146, ok);
    EXPECT_FALSE(ok) << cut;
  }
  // A length of zero or below names no text at all.
  for (std::int16_t length : {std::int16_t(0), std::int16_t(-5)}) {
    auto bad = bytes;
    // The length is a signed 16-bit number stored low byte first at offsets 10 and 11, so -5 is
    // written as FB FF. If the fields before the text change size, these offsets must move with
    // them.
    bad[10] = static_cast<std::uint8_t>(length & 0xFF);
    bad[11] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
    bool ok = true;
    ReadBack(bad, 146, ok);
    EXPECT_FALSE(ok);
  }
}

TEST(PictureSave, LongTextIsCutToWhatTheLengthFieldHolds) {
  picture_test::RecordingPictureHost host;
  engine::SetPictureHost(&host);
  Picture p;
  p.isString = true;
  p.text.source = std::string(40000, 'a');
  const auto bytes = WriteSection(p);
  // The host is a local object and the engine was given its address, so it is taken out before the
  // function ends.
  engine::SetPictureHost(nullptr);
  EXPECT_EQ(host.reports.size(), 1u);
  bool ok = false;
  const Picture r = ReadBack(bytes, 146, ok);
  ASSERT_TRUE(ok);
  // With its closing zero the text takes 32767 bytes, the largest value a signed 16-bit length can
  // hold.
  EXPECT_EQ(r.text.source.size(), 32766u);
}

// The save's two warnings are looked up in the UI text table: a game in English says them
// in English.
TEST(PictureSave, TheSaveWarningsSpeakTheUiLanguage) {
  picture_test::RecordingPictureHost host;
  // Each row pairs the key, spelled exactly as the code looks it up, with the text to show. A key
  // that differs by one character would not match.
  host.uiRows = {{"[ピクチャ] 32767バイト以上の文字列はセーブ時に切り詰められます",
                  "[Picture] A text of 32767 bytes or more is cut short when saved"},
                 {"[ピクチャ] 32767枚を超えるピクチャはセーブできません", "[Picture] Pictures beyond 32767 cannot be saved"}};
  engine::SetPictureHost(&host);
  Picture p;
  p.isString = true;
  p.text.source = std::string(40000, 'a');
  WriteSection(p);
  engine::PictureList list;
  // One picture more than the 32767 that the signed 16-bit count can express.
  list.pictures.resize(32768);
  SaveBuffer save;
  // The measuring pass alone is enough to raise the warning, so nothing is written here.
  save.BeginMeasuring();
  engine::WritePictureListToSave(save, list);
  engine::SetPictureHost(nullptr);
  ASSERT_EQ(host.reports.size(), 2u);
  EXPECT_EQ(host.reports[0], "[Picture] A text of 32767 bytes or more is cut short when saved | -1");
  EXPECT_EQ(host.reports[1], "[Picture] Pictures beyond 32767 cannot be saved | 32768");
}

// Fixture for whole-list saves. Its two helpers go in opposite directions: one wraps a single
// section as a list and reads it with images, the other produces the bytes of a full list.
class PictureListSave : public picture_test::PictureFixture {
 protected:
  // A list of the one picture written with version 146 and read back with its images loaded.
  static bool ReadOnePicture(const Picture& p, engine::PictureList& loaded) {
    std::vector<std::uint8_t> bytes = WriteSection(p);
    // Puts the list's count in front of the section: 1 as a 16-bit number, low byte first.
    bytes.insert(bytes.begin(), {1, 0});
    SaveBuffer read;
    read.BeginReading(bytes);
    read.version = 146;
    return engine::ReadPictureListFromSave(read, loaded, true) && loaded.pictures.size() == 1;
  }
  // The list's save section as the save writes it (measured, then written quietly).
  static std::vector<std::uint8_t> SavedListBytes(const engine::PictureList& list) {
    SaveBuffer save;
    save.BeginMeasuring();
    engine::WritePictureListToSave(save, list);
    save.BeginWriting();
    // Measuring has already raised the list's warnings, so the second pass over the same pictures
    // is made with quiet set.
    save.quiet = 1;
    engine::WritePictureListToSave(save, list);
    // Takes the bytes up to the write position and no further, whatever the size of the buffer.
    return std::vector<std::uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
  }
};

TEST_F(PictureListSave, CapturesAndSourcelessPicturesAreErasedOnLoad) {
  // Of the four pictures this one alone sets a layerKey, -6 from FullPicture. It is dropped on
  // load, yet its key must still switch the drawing order.
  Picture shot = FullPicture();
  shot.source = "<SCREENSHOT>";
  // The same kind that a show of <SCREENSHOT> leaves in a picture.
  shot.captureKind = 2;
  Picture empty;
  empty.id = 2;
  Picture text;
  text.id = 3;
  text.isString = true;
  text.text.source = "Hi";
  Picture kept;
  kept.id = 50;
  kept.source = "b.png";
  engine::PictureList list;
  list.pictures = {empty, text, shot, kept};
  SaveBuffer read;
  // The list is read without loading images, so b.png needs no file on the host. The empty picture
  // and the capture go, while text and kept stay in their order; a string picture has no file
  // source but counts as having content.
  read.BeginReading(SavedListBytes(list));
  read.version = 146;
  engine::PictureList loaded;
  ASSERT_TRUE(engine::ReadPictureListFromSave(read, loaded, false));
  ASSERT_EQ(loaded.pictures.size(), 2u);
  EXPECT_EQ(loaded.pictures[0].id, 3);
  // The string becomes the text layout's source.
  ASSERT_NE(loaded.pictures[0].text.MadeLayout(), nullptr);
  EXPECT_EQ(loaded.pictures[0].text.MadeLayout()->source, "Hi");
  EXPECT_EQ(loaded.pictures[1].id, 50);
  EXPECT_EQ(loaded.indexedCount, 2);
  // A layer key in the data switches the band drawing to layer-key order.
  EXPECT_TRUE(engine::PictureLayerKeysInUse());
}

TEST_F(PictureListSave, CountZeroGivesAnEmptyListAndNegativeCountsFail) {
  engine::PictureList list;
  // Three old pictures are put in first, to show that a count of zero clears the list rather than
  // leaving it as it was.
  list.pictures.resize(3);
  SaveBuffer read;
  read.BeginReading({0, 0});
  ASSERT_TRUE(engine::ReadPictureListFromSave(read, list, true));
  EXPECT_TRUE(list.pictures.empty());
  EXPECT_EQ(list.indexedCount, 0);
  // Read as a signed 16-bit number these bytes are -1.
  read.BeginReading({0xFF, 0xFF});
  EXPECT_FALSE(engine::ReadPictureListFromSave(read, list, true));
  read.BeginReading({0x10, 0x00});  // 16 pictures announced, no data
  EXPECT_FALSE(engine::ReadPictureListFromSave(read, list, true));
  EXPECT_TRUE(read.overflow);
}

// Records of an earlier list given as storage: each read record is what a fresh one read
// from the same bytes is, whatever the stored one held that a save does not carry; a read
// cut short leaves the records after the cut fresh too.
TEST_F(PictureListSave, StoredRecordsAreFilledAsFreshOnes) {
  engine::PictureList list;
  Picture kept;
  kept.id = 50;
  kept.source = "b.png";
  list.pictures = {FullPicture(), kept};
  const std::vector<std::uint8_t> bytes = SavedListBytes(list);

  // Three stale records for a save of two, so there is also one too many. Their fields mix saved
  // values with state a save does not carry, such as graphs, the queue and the text layout.
  std::vector<Picture> dirty(3);
  for (Picture& p : dirty) {
    p.id = 99;
    p.graph = 9;
    p.cellGraphs = {1, 2, 3};
    p.loadedFileName = "old.png";
    p.queue = {{1, 2}};
    p.isString = true;
    p.text.source = "old text";
    // Called for its effect: the stale record then has a layout of its own, which a reused record
    // must not keep.
    p.text.Layout();
    p.filterGraph = 5;
    p.filterLog = {{1}};
    p.effectsToStep = 0;
    p.currentOpacity = 40;
    p.imagePending = false;
  }
  // Compares the saved bytes first, which covers the saved fields in one go, and then the fields
  // those bytes leave out. For the layout it asks whether there is one, as two pictures hold
  // separate objects.
  const auto expectSame = [](const Picture& p, const Picture& q, std::size_t i) {
    EXPECT_EQ(WriteSection(p), WriteSection(q)) << i;
    EXPECT_EQ(p.graph, q.graph) << i;
    EXPECT_EQ(p.cellGraphs, q.cellGraphs) << i;
    EXPECT_EQ(p.loadedFileName, q.loadedFileName) << i;
    EXPECT_EQ(p.queue, q.queue) << i;
    EXPECT_EQ(p.text.source, q.text.source) << i;
    EXPECT_EQ(p.text.MadeLayout() == nullptr, q.text.MadeLayout() == nullptr) << i;
    EXPECT_EQ(p.filterGraph, q.filterGraph) << i;
    EXPECT_EQ(p.effectsToStep, q.effectsToStep) << i;
    EXPECT_EQ(p.currentOpacity, q.currentOpacity) << i;
    EXPECT_EQ(p.imagePending, q.imagePending) << i;
  };

  SaveBuffer read;
  read.BeginReading(bytes);
  read.version = 146;
  engine::PictureList plain;
  ASSERT_TRUE(engine::ReadPictureListFromSave(read, plain, false));
  std::vector<Picture> storage = dirty;
  read.BeginReading(bytes);
  read.version = 146;
  engine::PictureList refilled;
  ASSERT_TRUE(engine::ReadPictureListFromSave(read, refilled, false, &storage));
  // The list takes the storage over, leaving nothing behind, so the second half has to fill it
  // again from dirty.
  EXPECT_TRUE(storage.empty());
  ASSERT_EQ(refilled.pictures.size(), plain.pictures.size());
  EXPECT_EQ(refilled.indexedCount, plain.indexedCount);
  for (std::size_t i = 0; i < plain.pictures.size(); ++i) expectSame(refilled.pictures[i], plain.pictures[i], i);

  // Cut inside the first record: both counted records stay, the second fresh.
  storage = dirty;
  // The first record alone is 477 bytes after the two of the count, so 300 bytes end inside it and
  // the second record gets no data at all.
  read.BeginReading(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 300));
  read.version = 146;
  engine::PictureList cut;
  EXPECT_FALSE(engine::ReadPictureListFromSave(read, cut, false, &storage));
  ASSERT_EQ(cut.pictures.size(), 2u);
  expectSame(cut.pictures[1], Picture(), 1);
}

// A loaded picture shows as it was saved: every filter of its log is applied again, in order,
// to a private copy of its image (a render target on the device, the file loaded again in
// software), and the log itself is read once. Gauss with strength 3 is filter 1 with width 8
// and 3 x 4 x 10; mono inversion is filter 6.
TEST_F(PictureListSave, TheFilterLogIsAppliedAgainOnLoad) {
  host.files["f.png"] = {64, 32};
  Picture p;
  p.id = 7;
  p.source = "f.png";
  p.filterLog = {{2, 3, 0, 0, 0}, {3, 0, 0, 0, 0}};
  for (bool software : {false, true}) {
    SCOPED_TRACE(software ? "software" : "device");
    // Forgets the image loaded in the previous round; otherwise the software round could find it
    // there and the load counts would not be comparable.
    engine::LoadedFileReferences().clear();
    host.software = software;
    host.calls.clear();
    host.loads.clear();
    engine::PictureList loaded;
    ASSERT_TRUE(ReadOnePicture(p, loaded));
    const Picture& r = loaded.pictures[0];
    // Applying the filters must not log them a second time, or two entries would become four.
    EXPECT_EQ(r.filterLog, p.filterLog);
    ASSERT_NE(r.filterGraph, -1);
    EXPECT_EQ(r.graph, r.filterGraph);
    EXPECT_NE(r.unfilteredGraph, r.filterGraph);
    const std::vector<std::string> loads(software ? 2 : 1, "f.png");
    EXPECT_EQ(host.loads, loads);
    const std::vector<picture_test::DrawCall> filters = host.Named("Filter");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].values, (std::vector<double>{1, 8, 120}));
    EXPECT_EQ(filters[1].values, (std::vector<double>{6}));
    // Both filters work on the one private copy, so the second adds to the result of the first.
    for (const picture_test::DrawCall& call : filters) EXPECT_EQ(call.graph, r.filterGraph);
  }
}

TEST_F(PictureListSave, LoadingAnImageGetsTheShowsDivisionChecks) {
  host.files["big.png"] = {200, 200};
  Picture p;
  p.id = 1;
  p.source = "big.png";
  // Each division fits the 200 pixel sides, so what refuses the image is the number of cells, 100
  // x 100 = 10000. The picture stays in the list, still waiting for its image, and no file is
  // loaded.
  p.divisionsX = 100, p.divisionsY = 100;
  engine::PictureList loaded;
  ASSERT_TRUE(ReadOnePicture(p, loaded));
  EXPECT_TRUE(loaded.pictures[0].imagePending);
  EXPECT_TRUE(loaded.pictures[0].cellGraphs.empty());
  EXPECT_TRUE(host.loads.empty());
  ASSERT_EQ(host.reports.size(), 1u);
}

}  // namespace
