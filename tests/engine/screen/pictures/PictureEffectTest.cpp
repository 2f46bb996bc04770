/*
 * Applies picture effects by kind number and checks the state they leave in a picture, the filter
 * calls the recording host receives, and the image handles that filters swap in and out. Most
 * tests build a picture by hand, call ApplyPictureEffect and read the picture's arrays directly;
 * some then run the queue update or an erase to see how the stored state behaves later. The
 * closing test looks pictures up by ID and reloads them by file name. The host, picture list,
 * loaded file references and step hooks outlive a single picture, so loops reset what they
 * compare.
 */
#include <gtest/gtest.h>

#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::Picture;

class PictureEffects : public picture_test::PictureFixture {
 protected:
  // Gives a picture that counts as shown with its image ready, without loading a file. Tests that
  // need real cells or a file reference must load an image themselves.
  Picture Shown() {
    Picture p;
    p.id = 1;
    p.graph = 100;
    p.erased = p.imagePending = false;
    return p;
  }
};

TEST_F(PictureEffects, FramesFollowTheFrameRate) {
  struct Case {
    int step, frames, stored;
  };
  // The frame count is divided by the host's step, rounding down but never below 1: 3 / 2 is
  // stored as 1, 10 / 2 as 5, and 1 / 2 as 1 instead of 0.
  for (const Case c : {Case{2, 3, 1}, Case{2, 1, 1}, Case{1, 3, 3}, Case{2, 10, 5}}) {
    host.step = c.step;
    Picture p = Shown();
    engine::ApplyPictureEffect(p, 0, 0, 0, 0, c.frames);
    EXPECT_EQ(p.flash[1], c.stored) << "step " << c.step << " frames " << c.frames;
  }
}

TEST_F(PictureEffects, ColourParametersArePackedAndClamped) {
  struct Case {
    int parameter, component;
  };
  // A parameter is halved toward zero, added to 100 and held within 0 to 200. So 50 gives 125, -3
  // gives 100 - 1 = 99, and 255 would give 227 but is held at 200.
  for (const Case c : {Case{255, 200}, Case{-255, 0}, Case{0, 100}, Case{-3, 99}, Case{50, 125}})
    EXPECT_EQ(engine::PictureEffectComponent(c.parameter), c.component) << c.parameter;
  Picture p = Shown();
  engine::ApplyPictureEffect(p, 0, 255, -255, 0, 10);
  // The first parameter takes the highest byte, so 200, 0 and 100 pack to 13107300.
  EXPECT_EQ(p.flash[0], 200 * 65536 + 0 * 256 + 100);
}

TEST_F(PictureEffects, FlashKeepsARunningTintAndASecondTintStartsWhereItIs) {
  Picture p = Shown();
  engine::ApplyPictureEffect(p, 1, 200, 0, 0, 10);  // to (200, 100, 100) from neutral
  p.tint[3] = 5;                                     // half way
  engine::ApplyPictureEffect(p, 0, 100, 100, 100, 4);
  // Flash and tint keep separate arrays, so starting a flash must not disturb the tint's counter
  // or its target colour.
  EXPECT_EQ(p.tint[3], 5);
  EXPECT_EQ(p.tint[0], 200 * 65536 + 100 * 256 + 100);
  engine::ApplyPictureEffect(p, 1, 0, 0, 0, 10);
  // The new tint starts from the visible colour, or the picture would jump. At 5 of 10 frames the
  // first component is 100 + (200 - 100) * 5 / 10 = 150.
  EXPECT_EQ(p.tint[1], 150 * 65536 + 100 * 256 + 100);  // the colour shown half way
}

TEST_F(PictureEffects, PointZoomFromRestJumpsToThePoint) {
  Picture p = Shown();
  // With no point zoom running there is no earlier point to glide from, so 50,60 is taken at once
  // and not approached over the 10 frames.
  engine::ApplyPictureEffect(p, 4, 50, 60, 200, 10);
  EXPECT_EQ(p.pointZoom[1], 50);
  EXPECT_EQ(p.pointZoom[3], 60);
  EXPECT_EQ(p.pointZoom[4], 200);
  EXPECT_EQ(p.pointZoom[5], 100);
}

TEST_F(PictureEffects, ResetAndFilterRemovalKeepEachOther) {
  Picture p = Shown();
  engine::ApplyPictureEffect(p, 18, 150, 0, 0, 0);
  engine::ApplyPictureEffect(p, 21, 30, 0, 0, 0);
  engine::ApplyPictureEffect(p, 3, 5, 5, 3, 4);
  // Poses as a picture with a filtered copy in place, so that removing the filters has an image to
  // go back to.
  p.filterGraph = 300, p.unfilteredGraph = 100;
  host.graphs[300] = {8, 8};
  // Kind 25 stops the shake but keeps the movie speed and the filters. Kind 27 below does the
  // reverse: it drops the filters, restores graph 100 and leaves the new shake running.
  engine::ApplyPictureEffect(p, 25, 0, 0, 0, 0);
  EXPECT_EQ(p.shake[2], 0);
  EXPECT_EQ(p.movieSpeed, 150);
  EXPECT_EQ(p.filterLog.size(), 1u);
  EXPECT_EQ(p.filterGraph, 300);
  engine::ApplyPictureEffect(p, 3, 5, 5, 3, 4);
  engine::ApplyPictureEffect(p, 27, 0, 0, 0, 0);
  EXPECT_EQ(p.shake[2], 3);
  EXPECT_EQ(p.filterGraph, -1);
  EXPECT_EQ(p.graph, 100);
  EXPECT_TRUE(p.filterLog.empty());
}

TEST_F(PictureEffects, FilterKindsAppendToTheLogAndCallTheFilter) {
  struct Case {
    int kind, a, b, c, frames;
    std::vector<double> call;  // filter, parameters
  };
  // The filter call gets converted values: 190 becomes 190 - 360 = -170, and in the last row 300
  // and -1 are held at 255 and 0. For kind 23, 9 gives 9 * 10 * 10 = 900, while 20 has its first
  // factor held at 16, giving 16 * 21 * 10 = 3360.
  const Case cases[] = {
      {21, 190, 10, 20, 0, {5, 0, -170, 10, 20}},
      {22, 1, 2, 3, 0, {5, 1, 1, 2, 3}},
      {23, 9, 0, 0, 0, {1, 16, 9 * 10 * 10}},
      {23, 20, 0, 0, 0, {1, 32, 16 * 21 * 10}},
      {24, 0, 0, 0, 0, {6}},
      {26, 300, -1, 40, 7, {7, 255, 0, 100, 40, 7}},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    Picture p = Shown();
    engine::ApplyPictureEffect(p, c.kind, c.a, c.b, c.c, c.frames);
    ASSERT_EQ(p.filterLog.size(), 1u);
    // The log keeps the parameters as they were given, such as 300 and not 255, under the kind
    // less 21.
    EXPECT_EQ(p.filterLog[0], (std::vector<std::int32_t>{c.kind - 21, c.a, c.b, c.c, c.frames}));
    const auto calls = host.Named("Filter");
    ASSERT_EQ(calls.size(), 1u) << "kind " << c.kind;
    EXPECT_EQ(calls[0].values, c.call) << "kind " << c.kind;
  }
  Picture text = Shown();
  // A text picture takes no filter, so nothing may be logged for it either.
  text.isString = true;
  engine::ApplyPictureEffect(text, 21, 1, 2, 3, 0);
  EXPECT_TRUE(text.filterLog.empty());
}

// A filter never touches the image other pictures share: it works on a private copy, loaded
// again in software mode and drawn into a render target on a device; kind 27 gives the shared
// image back.
TEST_F(PictureEffects, FiltersWorkOnAPrivateCopy) {
  host.files["a.png"] = {64, 32};
  for (bool software : {true, false}) {
    SCOPED_TRACE(software ? "software" : "device");
    host.software = software;
    host.calls.clear();
    // The references are global, and the count of 1 checked below holds only if the previous pass
    // left none behind.
    engine::LoadedFileReferences().clear();
    Picture p = Shown();
    p.source = "a.png";
    ASSERT_TRUE(engine::LoadPictureImage(p, 2, 1, "a.png"));
    const int shared = p.graph;
    // Copied, because filtering replaces the picture's cells with ones cut from the private copy.
    const std::vector<int> sharedCells = p.cellGraphs;
    engine::ApplyPictureEffect(p, 24, 0, 0, 0, 0);
    engine::ApplyPictureEffect(p, 21, 10, 0, 0, 0);
    EXPECT_NE(p.graph, shared);
    EXPECT_EQ(p.filterGraph, p.graph);
    EXPECT_EQ(p.unfilteredGraph, shared);
    ASSERT_EQ(p.cellGraphs.size(), 2u);
    EXPECT_EQ(host.graphs[p.cellGraphs[1]].parent, p.graph);
    // The 64 wide image has two columns, so the second cell starts at 64 / 2 = 32 in the copy,
    // just as it does in the shared image.
    EXPECT_EQ(host.graphs[p.cellGraphs[1]].x, 32);
    const auto filters = host.Named("Filter");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].graph, p.graph);
    EXPECT_EQ(filters[1].graph, p.graph);  // one copy for every filter of the log
    EXPECT_EQ(host.Named("Target").size(), software ? 0u : 1u);
    // The private copy is not listed as a loaded file. Only the shared image is, so no other
    // picture can pick up the filtered one by name.
    EXPECT_EQ(engine::LoadedFileReferences().size(), 1u);
    EXPECT_EQ(engine::LoadedFileReferences()[0].graph, shared);
    const int copy = p.graph;
    engine::ApplyPictureEffect(p, 27, 0, 0, 0, 0);
    EXPECT_EQ(p.graph, shared);
    EXPECT_EQ(p.cellGraphs, sharedCells);
    // The copy belongs to this picture alone, so removing the filters must also free it.
    EXPECT_EQ(host.graphs.count(copy), 0u);
    EXPECT_TRUE(p.filterLog.empty());
  }
}

// Periods and frame counts of any int: the doubled ones are held at the int32 range, and the
// per-frame step never leaves it.
TEST_F(PictureEffects, HugePeriodsStayInRange) {
  struct Case {
    int kind, frames;
  };
  for (const Case c : {Case{3, 2000000000}, Case{5, 2000000000}, Case{6, 2147483647}, Case{7, 2000000000}}) {
    Picture p = Shown();
    engine::ApplyPictureEffect(p, c.kind, 1, 1, 1, c.frames);
    for (int i = 0; i < 3; ++i) engine::UpdatePictureQueue(p);
    EXPECT_GE(p.shake[4], 0) << c.kind;
    EXPECT_GE(p.blink[2], 0) << c.kind;
  }
  Picture p = Shown();
  engine::ApplyPictureEffect(p, 3, 1, 1, 1, 2000000000);
  // Twice 2000000000 is 4000000000, past the int32 range, so the stored value stops at 2147483647
  // instead of wrapping to a negative one.
  EXPECT_EQ(p.shake[4], 2147483647);
  p.blink[1] = 5, p.blink[2] = 2147483647;  // a counter as a save may hold it
  engine::UpdatePictureQueue(p);
  // The step to 2147483648 has to be taken in 64 bits before the remainder by the doubled period,
  // 2 * 5 = 10, which leaves 8.
  EXPECT_EQ(p.blink[2], static_cast<int>(2147483648LL % 10));
}

TEST_F(PictureEffects, LayerKeyTurnsLayerOrderOn) {
  Picture p = Shown();
  engine::ApplyPictureEffect(p, 28, 7, 0, 0, 0);
  EXPECT_EQ(p.layerKey, 7);
  // Besides the picture's own key, both global flags must be set, since they tell the next update
  // to sort by layer.
  EXPECT_TRUE(engine::PictureLayerKeysInUse());
  EXPECT_TRUE(engine::PictureOrderChanged());
}

TEST_F(PictureEffects, ZeroFrameEraseResetsEffectsOnNewerData) {
  engine::InstallPictureMoves();
  // 330 is the first version at which an erase over zero frames also clears effects and the layer
  // key. With 329 the shake of 3 and the key of 2 survive the erase.
  for (const int version : {329, 330}) {
    host.editVersion = version;
    Picture p = Shown();
    engine::ApplyPictureEffect(p, 3, 5, 5, 3, 4);
    p.layerKey = 2;
    engine::ErasePicture(p, 0, 0, 0x1000000);
    EXPECT_TRUE(p.erased);
    EXPECT_EQ(p.shake[2], version >= 330 ? 0 : 3) << version;
    EXPECT_EQ(p.layerKey, version >= 330 ? 0 : 2) << version;
  }
  // The hooks are global, so they are emptied again to keep the installed moves out of later
  // tests.
  engine::ThePictureStepHooks() = {};
}

}  // namespace

#include "engine/screen/PictureFiles.h"

namespace {

class PictureFileNames : public picture_test::PictureFixture {};

TEST_F(PictureFileNames, NamesByIdAndReloadsIgnoringCase) {
  host.files["A.PNG"] = {16, 16};
  auto& list = engine::ThePictureList();
  for (int id : {2, 5, 8}) {
    Picture p;
    p.id = id;
    p.source = id == 8 ? "other.png" : "A.PNG";
    if (id == 5) p.isString = true, p.text.source = "raw \\v[1]";
    list.pictures.push_back(p);
  }
  // The pictures were pushed straight into the list, so its index has to be rebuilt before any
  // lookup by ID.
  engine::RebuildPictureIndex(list);
  EXPECT_EQ(engine::PictureFileName(2), "A.PNG");
  // ID 3 falls in the gap between 2 and 5, and 9 lies past the end. Neither may return the
  // neighbour that the search lands on.
  EXPECT_EQ(engine::PictureFileName(3), "<<NotFound>>");
  // A text picture answers with its raw text, even though its source field names a file.
  EXPECT_EQ(engine::PictureFileName(5), "raw \\v[1]");
  EXPECT_EQ(engine::PictureFileName(9), "<<NotFound>>");
  engine::LoadedFileReferences().push_back({});
  engine::LoadedFileReferences().back().name = "a.Png";
  // The argument, the reference and the picture's source differ only in case and still match. The
  // file is loaded once, under the picture's own spelling, and "other.png" is left alone.
  engine::ReloadPicturesShowingFile("a.png");
  EXPECT_TRUE(engine::LoadedFileReferences().size() <= 1u);
  EXPECT_EQ(host.loads, (std::vector<std::string>{"A.PNG"}));
  EXPECT_GE(list.pictures[0].graph, 100);
}

}  // namespace
