#include <gtest/gtest.h>

#include <climits>

#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::FindPictureIndex;
using engine::PictureList;

PictureList ListOfIds(std::initializer_list<int> ids) {
  PictureList list;
  for (int id : ids) {
    engine::Picture p;
    p.id = id;
    list.pictures.push_back(p);
  }
  return list;
}

TEST(PictureListIndex, LookupsFindTheFirstPictureNotBelowTheId) {
  PictureList empty;
  EXPECT_EQ(FindPictureIndex(empty, 5), 0);
  PictureList list;
  for (int i = 0; i < 100; ++i) {
    engine::Picture p;
    p.id = i * 10;
    list.pictures.push_back(p);
  }
  engine::RebuildPictureIndex(list);
  EXPECT_EQ(FindPictureIndex(list, 100000), 100);
  EXPECT_EQ(FindPictureIndex(list, -3), 0);
  EXPECT_EQ(FindPictureIndex(list, 500), 50);  // equal to a sample: that picture, not the next
  EXPECT_EQ(FindPictureIndex(list, 501), 51);
  // Inserting below the samples without a rebuild: later lookups still land right.
  for (int k = 0; k < 40; ++k) {
    engine::Picture p;
    p.id = -1000 + k;
    list.pictures.insert(list.pictures.begin() + k, p);
  }
  for (int id : {-1000, -961, 0, 330, 331, 990, 991})
    EXPECT_EQ(FindPictureIndex(list, id),
              std::lower_bound(list.pictures.begin(), list.pictures.end(), id,
                               [](const engine::Picture& p, int v) { return p.id < v; }) -
                  list.pictures.begin())
        << id;
}

TEST(PictureListIndex, ClearKeepsLastFoundIndexAndZeroesSamples) {
  PictureList list = ListOfIds({1, 2, 3});
  engine::RebuildPictureIndex(list);
  list.lastFoundIndex = 7;
  engine::ClearPictures(list, false);
  EXPECT_TRUE(list.pictures.empty());
  EXPECT_EQ(list.lastFoundIndex, 7);
  for (int sample : list.sampleIds) EXPECT_EQ(sample, 0);
  EXPECT_TRUE(engine::PictureOrderChanged());  // the old order pointed into the emptied vector
}

TEST(PictureListIndex, DrawOrderIsLayerKeyThenId) {
  engine::Picture a, b, c, d;
  a.id = 900, a.layerKey = 0;
  b.id = 3, b.layerKey = 5;
  c.id = 7, c.layerKey = -1;
  d.id = 2, d.layerKey = 5;
  std::vector<engine::Picture*> order = {&a, &b, &c, &d};
  std::sort(order.begin(), order.end(), engine::ComparePictureDrawOrder);
  EXPECT_EQ(order[0]->id, 7);
  EXPECT_EQ(order[1]->id, 900);
  EXPECT_EQ(order[2]->id, 2);
  EXPECT_EQ(order[3]->id, 3);
}

class PictureRanges : public picture_test::PictureFixture {
 protected:
  engine::PictureShowArgs Square() {
    engine::PictureShowArgs a;
    a.kind = 4;
    a.divisionsX = 10, a.divisionsY = 10;
    return a;
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (const auto& p : engine::ThePictureList().pictures) ids.push_back(p.id);
    return ids;
  }
};

TEST_F(PictureRanges, RangesInsertInOrderAndReuseWhatExists) {
  engine::ShowPictureRange(6, 6, "<SQUARE>", Square());
  engine::ThePictureList().pictures[0].layerKey = 77;  // kept by the reuse in place
  engine::ShowPictureRange(5, 7, "<SQUARE>", Square());
  EXPECT_EQ(Ids(), (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(engine::ThePictureList().pictures[1].layerKey, 77);
  engine::ShowPictureRange(9, 8, "<SQUARE>", Square());  // last below first: nothing
  EXPECT_EQ(Ids().size(), 3u);
  engine::ShowPictureRange(-100000, -100000, "<SQUARE>", Square());
  engine::ShowPictureRange(100000, 100000, "<SQUARE>", Square());
  EXPECT_EQ(Ids().front(), -100000);
  EXPECT_EQ(Ids().back(), 100000);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(PictureRanges, WideRangesWarnAndAreShownWhole) {
  engine::ShowPictureRange(0, 9999, "<SQUARE>", Square());  // 10000 IDs: no warning
  EXPECT_TRUE(host.reports.empty());
  EXPECT_EQ(Ids().size(), 10000u);
  engine::ClearPictures(engine::ThePictureList(), false);
  engine::ShowPictureRange(5, 7, "<SQUARE>", Square());
  // 10001 IDs warn, then every ID is shown: those that exist again, the others made.
  engine::PictureShowArgs moved = Square();
  moved.x = 77;
  EXPECT_TRUE(engine::ShowPictureRange(0, 10000, "<SQUARE>", moved));
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0],
            "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！ | 0 - 10000");
  const std::vector<int> ids = Ids();
  ASSERT_EQ(ids.size(), 10001u);
  for (std::size_t k = 0; k < ids.size(); ++k) ASSERT_EQ(ids[k], static_cast<int>(k));
  for (const auto& p : engine::ThePictureList().pictures) ASSERT_EQ(p.xTarget, 77);
  // The warning stands alone in a command that shows the range in pieces.
  EXPECT_TRUE(engine::WarnOfWidePictureRange(10, 10010));
  EXPECT_FALSE(engine::WarnOfWidePictureRange(10, 10009));
  EXPECT_TRUE(engine::WarnOfWidePictureRange(10010, 10));
  EXPECT_EQ(host.reports.size(), 3u);
}

// The list holds at most the host's limit of pictures: the whole int32 range (whose width
// overflows 32 bits) is warned of and shown from its first ID until the list is full, then
// stops with the report; the pictures that exist stay as they were.
TEST_F(PictureRanges, AShowStopsWhereTheListIsFull) {
  host.recordLimit = 300;
  engine::ShowPictureRange(50, 50, "<SQUARE>", Square());
  engine::ShowPictureRange(INT_MAX - 1, INT_MAX, "<SQUARE>", Square());
  engine::PictureShowArgs moved = Square();
  moved.x = 77;
  EXPECT_FALSE(engine::ShowPictureRange(INT_MIN, INT_MAX, "<SQUARE>", moved));
  const std::vector<int> ids = Ids();
  ASSERT_EQ(ids.size(), 300u);
  for (std::size_t k = 0; k < 297; ++k) ASSERT_EQ(ids[k], INT_MIN + static_cast<int>(k));
  EXPECT_EQ(ids[297], 50);
  EXPECT_EQ(ids[298], INT_MAX - 1);
  EXPECT_EQ(ids[299], INT_MAX);
  EXPECT_EQ(engine::ThePictureList().pictures[296].xTarget, 77);
  EXPECT_EQ(engine::ThePictureList().pictures[297].xTarget, 0);
  ASSERT_EQ(host.reports.size(), 2u);
  EXPECT_NE(host.reports[0].find("-2147483648 - 2147483647"), std::string::npos);
  EXPECT_EQ(host.reports[1],
            "エラー：メモリが足りないため、処理を中止しました | 300 pictures held, at most 300");
  // A show of pictures that exist still sets them up.
  EXPECT_TRUE(engine::ShowPictureRange(50, 50, "<SQUARE>", moved));
  EXPECT_EQ(engine::ThePictureList().pictures[297].xTarget, 77);
}

TEST_F(PictureRanges, UpdateRemovesErasedRunsAndKeepsQueuedOnes) {
  engine::ShowPictureRange(1, 6, "<SQUARE>", Square());
  auto& pictures = engine::ThePictureList().pictures;
  pictures[1].erased = pictures[2].erased = pictures[3].erased = true;
  pictures[5].erased = true;
  pictures[5].queue.push_back({3, 0});
  engine::UpdatePictures();
  EXPECT_EQ(Ids(), (std::vector<int>{1, 5, 6}));
  EXPECT_EQ(engine::ThePictureList().indexedCount, 3);
}

TEST_F(PictureRanges, LayerKeysOrderTheBandUntilEveryKeyIsZero) {
  host.files["a.png"] = {4, 4};
  host.files["b.png"] = {4, 4};
  engine::PictureShowArgs a;
  engine::ShowPictureRange(3, 3, "a.png", a);
  engine::ShowPictureRange(900, 900, "b.png", a);
  auto& pictures = engine::ThePictureList().pictures;
  pictures[0].layerKey = 5;
  engine::PictureLayerKeysInUse() = true;
  engine::PictureOrderChanged() = true;
  engine::UpdatePictures();
  host.calls.clear();
  engine::DrawPictureBand(0);
  auto blits = host.Named("Stretched");
  ASSERT_EQ(blits.size(), 2u);
  // ID 900 (key 0) first, then ID 3 (key 5).
  EXPECT_EQ(blits[0].graph, engine::ThePictureList().pictures[1].cellGraphs[0]);
  EXPECT_EQ(blits[1].graph, engine::ThePictureList().pictures[0].cellGraphs[0]);
  EXPECT_NE(blits[0].graph, blits[1].graph);
  engine::ThePictureList().pictures[0].layerKey = 0;
  engine::PictureOrderChanged() = true;
  engine::UpdatePictures();
  EXPECT_FALSE(engine::PictureLayerKeysInUse());
}

TEST(PictureBands, BandsCoverTheirIdRanges) {
  struct Case {
    int band;
    std::int64_t low, high;
  };
  for (const Case& c : {Case{-2, INT_MIN, -100000}, Case{-1, -99999, -1}, Case{0, 0, 99999},
                        Case{1, 100000, INT_MAX}}) {
    std::int64_t low = 0, high = 0;
    ASSERT_TRUE(engine::PictureBandRange(c.band, low, high));
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
  }
  std::int64_t low = 0, high = 0;
  EXPECT_FALSE(engine::PictureBandRange(2, low, high));
}

}  // namespace

namespace {

class PictureCopies : public picture_test::PictureFixture {
 protected:
  void Show(int id, int x) {
    engine::PictureShowArgs a;
    a.kind = 4, a.divisionsX = a.divisionsY = 10, a.x = x;
    engine::ShowPictureRange(id, id, "<SQUARE>", a);
  }
  std::vector<std::pair<int, int>> IdsAndX() {
    std::vector<std::pair<int, int>> out;
    for (const auto& p : engine::ThePictureList().pictures) out.push_back({p.id, static_cast<int>(p.xTarget)});
    return out;
  }
};

TEST_F(PictureCopies, CopyAndMoveOverRanges) {
  Show(2, 20);
  Show(5, 50);
  Show(9, 90);
  engine::ApplyPictureRangeOperation(4, 6, 15, 9, 0, 0, 0);  // copy 9 onto 4..6
  EXPECT_EQ(IdsAndX(), (std::vector<std::pair<int, int>>{{2, 20}, {4, 90}, {5, 90}, {6, 90}, {9, 90}}));
  engine::ApplyPictureRangeOperation(1, 2, 16, 5, 0, 0, 0);  // move 5 onto 1..2
  EXPECT_EQ(IdsAndX(),
            (std::vector<std::pair<int, int>>{{1, 90}, {2, 90}, {4, 90}, {6, 90}, {9, 90}}));
  const auto before = IdsAndX();
  engine::ApplyPictureRangeOperation(1, 3, 15, 7, 0, 0, 0);  // source not shown: nothing
  engine::ApplyPictureRangeOperation(9, 9, 16, 9, 0, 0, 0);  // first = last = source: nothing
  EXPECT_EQ(IdsAndX(), before);
}

// A copy to IDs no picture holds adds records: as a show over a range does, it stops with the
// report of a command short of memory where the list would pass the host's limit, and the IDs
// before that point hold their copies. Copies onto pictures that exist, and a move (which
// frees its source's record), go on while the list is full.
TEST_F(PictureCopies, ACopyStopsWhereTheListIsFull) {
  // A report of memory under its own title, not the text-length one.
  const std::string full = "エラー：メモリが足りないため、処理を中止しました | ";
  host.recordLimit = 6;
  Show(2, 20);
  Show(5, 50);
  Show(9, 90);
  struct Step {
    const char* name;
    int first, last, code, source;
    std::vector<std::pair<int, int>> expected;
    std::vector<std::string> reports;  // those the step adds
  };
  const Step steps[] = {
      {"copy 9 onto 4..8: 4, 6 and 7 fit, 8 does not", 4, 8, 15, 9,
       {{2, 20}, {4, 90}, {5, 90}, {6, 90}, {7, 90}, {9, 90}}, {full + "6 pictures held, at most 6"}},
      {"copy 2 onto 4..6, which exist: the full list takes them", 4, 6, 15, 2,
       {{2, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 90}, {9, 90}}, {}},
      {"move 9 onto 10..12: its record goes to 10, 11 does not fit", 10, 12, 16, 9,
       {{2, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 90}, {10, 90}}, {full + "6 pictures held, at most 6"}},
  };
  std::size_t reported = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    engine::ApplyPictureRangeOperation(step.first, step.last, step.code, step.source, 0, 0, 0);
    EXPECT_EQ(IdsAndX(), step.expected);
    ASSERT_EQ(host.reports.size(), reported + step.reports.size());
    for (std::size_t k = 0; k < step.reports.size(); ++k) EXPECT_EQ(host.reports[reported + k], step.reports[k]);
    reported = host.reports.size();
  }
  // The whole int32 range (a width past 32 bits) ends at the limit too, from its first ID.
  engine::ClearPictures(engine::ThePictureList(), false);
  host.recordLimit = 300;
  Show(9, 90);
  engine::ApplyPictureRangeOperation(INT_MIN, INT_MAX, 15, 9, 0, 0, 0);
  const auto copied = IdsAndX();
  ASSERT_EQ(copied.size(), 300u);
  for (std::size_t k = 0; k < 299; ++k) ASSERT_EQ(copied[k], std::make_pair(INT_MIN + static_cast<int>(k), 90));
  EXPECT_EQ(copied[299], std::make_pair(9, 90));
  EXPECT_EQ(host.reports.back(), full + "300 pictures held, at most 300");
}

TEST_F(PictureCopies, MaskSettingsFollowTheRange) {
  Show(1, 0);
  Show(2, 0);
  Show(3, 0);
  engine::ApplyPictureRangeOperation(2, 3, 1001, 0, 0, 0, 0);
  engine::ApplyPictureRangeOperation(3, 2, 1002, 0, 0, 0, 0);  // first above last: nothing
  const auto& pictures = engine::ThePictureList().pictures;
  EXPECT_EQ(pictures[0].maskSetting, 0);
  EXPECT_EQ(pictures[1].maskSetting, 1);
  EXPECT_EQ(pictures[2].maskSetting, 1);
}

}  // namespace
