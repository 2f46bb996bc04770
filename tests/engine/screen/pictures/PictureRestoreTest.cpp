// Loaded-file references released when no picture shows a file any more, and the picture
// reloads after a device loss (same handles) and with fresh graphs.
#include <gtest/gtest.h>

#include "engine/core/EngineServices.h"
#include "engine/screen/MaskLog.h"
#include "engine/screen/PictureFiles.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::Picture;
using engine::PictureShowArgs;

// Notes each reload as name@handle, so one list shows both the order of the files and the handle
// each went into.
class ReloadRecordingHost : public picture_test::RecordingPictureHost {
 public:
  std::vector<std::string> reloads;
  int captureRemakes = 0;
  void ReloadGraphFile(const std::string& name, int graph) override {
    reloads.push_back(name + "@" + std::to_string(graph));
  }
  void RemakeCaptureGraphs() override { ++captureRemakes; }
};

// These tests work on global state: the picture list, the file references, the step hooks and the
// mask log. What one test leaves there would change the entry counts of the next.
class LoadedFileTest : public ::testing::Test {
 protected:
  ReloadRecordingHost host;
  engine::MaskHost maskHost;
  void SetUp() override {
    engine::SetPictureHost(&host);
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::InstallPictureMoves();
    host.files["a.png"] = {32, 32};
    host.files["b.png"] = {16, 16};
    engine::UpdatePictures();  // no notes left from another test
  }
  // The host is a member of the fixture, so the global pointer to it is dropped before it is
  // destroyed, but only after the pictures are cleared.
  void TearDown() override {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
    engine::ThePictureStepHooks() = {};
    engine::SetPictureHost(nullptr);
    engine::World().maskLog = engine::MaskOperationLog{};
  }
  void Show(int id, const std::string& name, int divisions = 1) {
    PictureShowArgs a;
    a.divisionsX = divisions;
    engine::ShowPictureRange(id, id, name, a);
  }
  // Call it only for an ID that is in the list, as the found index is used without a check.
  Picture& ById(int id) {
    auto& list = engine::ThePictureList();
    return list.pictures[static_cast<std::size_t>(engine::FindPictureIndex(list, id))];
  }
  // A file has a separate entry for each division it is loaded with, so the count can be above 1.
  static int Entries(const std::string& name) {
    int n = 0;
    for (const auto& file : engine::LoadedFileReferences()) n += file.name == name ? 1 : 0;
    return n;
  }
};

TEST_F(LoadedFileTest, AFileStaysWhileAnyPictureShowsIt) {
  Show(1, "a.png");
  Show(2, "a.png");
  Show(1, "b.png");  // picture 1 leaves a.png, picture 2 still shows it
  engine::UpdatePictures();
  EXPECT_EQ(Entries("a.png"), 1);
  Show(3, "a.png", 2);  // a second entry of the same file, other divisions
  EXPECT_EQ(Entries("a.png"), 2);
  engine::ErasePicture(ById(3), 0, 0, 0x1000000);
  engine::ErasePicture(ById(2), 0, 0, 0x1000000);
  // a.png was loaded first, so entry 0 is its undivided graph. The handle is read now because the
  // update drops the entry.
  const int graph = engine::LoadedFileReferences()[0].graph;
  engine::UpdatePictures();
  EXPECT_EQ(Entries("a.png"), 0);  // every division of it
  EXPECT_EQ(host.graphs.count(graph), 0u);
  EXPECT_EQ(Entries("b.png"), 1);
}

TEST_F(LoadedFileTest, AFileShownAgainInTheSameFrameIsKept) {
  Show(1, "a.png");
  Show(1, "b.png");
  // Files are released in the update, not when a picture leaves them, so only what is shown by
  // then counts.
  Show(1, "a.png");  // a.png is a candidate, then shown again
  engine::UpdatePictures();
  EXPECT_EQ(Entries("a.png"), 1);
  EXPECT_EQ(Entries("b.png"), 0);
}

TEST_F(LoadedFileTest, ADeviceLossKeepsEveryHandleAndReplaysTheMask) {
  Show(1, "a.png", 2);
  Show(2, "b.png");
  engine::World().maskLog.maskScreen = 1;
  engine::RecordMaskOperation(-1, 0, 0, 1, "");
  const Picture before = ById(1);
  engine::ReloadAllPictures(0);
  EXPECT_EQ(ById(1).graph, before.graph);
  EXPECT_EQ(ById(1).cellGraphs, before.cellGraphs);
  // a.png is reloaded once, into its whole graph, although it is cut into two cells.
  EXPECT_EQ(host.reloads, (std::vector<std::string>{"a.png@" + std::to_string(before.graph),
                                                    "b.png@" + std::to_string(ById(2).graph)}));
  EXPECT_EQ(host.captureRemakes, 1);
  EXPECT_EQ(engine::TheMaskLog().maskScreen, 1);
  // A replay that recorded its own operation would leave 2 entries here.
  EXPECT_EQ(engine::TheMaskLog().entries.size(), 1u);
}

TEST_F(LoadedFileTest, FreshGraphsLoadFilesAgainButNotShapesOrCaptures) {
  Show(1, "a.png", 2);
  Show(2, "<SQUARE>");
  ById(2).source = "<SQUARE>";
  const int old = ById(1).graph;
  // Forgets the loads made by Show, so the list holds just what the reload fetched.
  host.loads.clear();
  engine::ReloadAllPictures(1);
  EXPECT_EQ(host.loads, (std::vector<std::string>{"a.png"}));
  EXPECT_NE(ById(1).graph, old);
  EXPECT_EQ(host.graphs.count(old), 0u);
  ASSERT_EQ(ById(1).cellGraphs.size(), 2u);
  EXPECT_EQ(host.graphs[ById(1).cellGraphs[1]].parent, ById(1).graph);
  // The cells are cut again from the new graph: 32 pixels over 2 divisions make cells 16 wide, so
  // the second starts at x 16.
  EXPECT_EQ(host.graphs[ById(1).cellGraphs[1]].x, 16);
}

}  // namespace
