// The mask operation log over a recording mask host: what is logged, where image draws land,
// what a replay rebuilds, and mask names that would leave the game folder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/screen/MaskLog.h"

namespace {

// Stands in for the engine's mask host. Deletes, draws and mask screen operations go into one
// list, so a test can check their order across methods, while load attempts and missing names have
// lists of their own.
class RecordingMaskHost : public engine::MaskHost {
 public:
  std::map<std::string, std::pair<int, int>> files;  // full path -> size
  std::vector<std::string> calls;
  std::vector<std::string> loads;
  std::vector<std::string> missing;
  int scale = 1;
  int nextHandle = 1;
  std::map<int, std::pair<int, int>> sizes;

  // The path is recorded before the lookup, so a failed load shows up in loads too, and the result
  // is then -1. Handles count up from 1 and are not reused, so a file loaded again after a delete
  // gets a new number; the replay test relies on this to tell reloaded images from old ones.
  int LoadMaskFile(const std::string& path) override {
    loads.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return -1;
    sizes[nextHandle] = it->second;
    return nextHandle++;
  }
  void DeleteMask(int handle) override { calls.push_back("delete " + std::to_string(handle)); }
  void DeleteAllMasks() override { calls.push_back("deleteAll"); }
  bool GetMaskSize(int handle, int& w, int& h) override {
    auto it = sizes.find(handle);
    if (it == sizes.end()) return false;
    w = it->second.first, h = it->second.second;
    return true;
  }
  void DrawMaskData(int x, int y, int handle, int mode) override {
    calls.push_back("draw " + std::to_string(x) + "," + std::to_string(y) + " h" + std::to_string(handle) + " m" +
                    std::to_string(mode));
  }
  void PaintMaskScreen(int value) override { calls.push_back("paint " + std::to_string(value)); }
  void AllocateMaskScreen() override { calls.push_back("allocate"); }
  void ReleaseMaskScreen() override { calls.push_back("release"); }
  void SetMaskScreenUse(int flag) override { calls.push_back("use " + std::to_string(flag)); }
  int DrawScale() override { return scale; }
  std::string GameFolder() override { return "/game/"; }
  std::string DataFolder() override { return "Data/"; }
  void ReportMissingMask(const std::string& name) override { missing.push_back(name); }
};

class MaskLogTest : public ::testing::Test {
 protected:
  RecordingMaskHost host;
  // The log and the host pointer are global, so both are set afresh for each test. One test also
  // calls this by hand between its cases; that empties the log but leaves the host's recorded
  // calls, scale and handle counter as they were.
  void SetUp() override {
    engine::World().maskLog = engine::MaskOperationLog{};
    engine::SetMaskHost(&host);
    host.files["/game/Data/m.png"] = {64, 64};
    host.files["/game/Data/n.png"] = {10, 20};
  }
  // The host is a member of the fixture and dies with it, so the global pointer must be cleared
  // here or it would dangle into the next test.
  void TearDown() override {
    engine::SetMaskHost(nullptr);
    engine::World().maskLog = engine::MaskOperationLog{};
  }
  // Writes each log entry as "x,y,value:name". The names are in a list parallel to the entries, so
  // one index serves both. A fill has the position -9999,-1 and an empty name, so a fill with 0
  // reads "-9999,-1,0:".
  static std::vector<std::string> Entries() {
    std::vector<std::string> out;
    const auto& log = engine::TheMaskLog();
    for (std::size_t i = 0; i < log.entries.size(); ++i)
      out.push_back(std::to_string(log.entries[i].x) + "," + std::to_string(log.entries[i].y) + "," +
                    std::to_string(log.entries[i].value) + ":" + log.names[i]);
    return out;
  }
};

TEST_F(MaskLogTest, AFillDropsEverythingBeforeIt) {
  engine::LogPaintMaskScreen(1);
  engine::DrawMaskImage(5, 6, 0, 0, "m.png");
  engine::DrawMaskImage(7, 8, 1, 0, "n.png");
  engine::LogPaintMaskScreen(0);
  engine::DrawMaskImage(9, 10, 1, 0, "m.png");
  // The second fill covers the whole mask, so the first fill and both draws before it no longer
  // matter and are gone. Only the fill itself and the draw after it are left.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"-9999,-1,0:", "9,10,1:m.png"}));
  // Each file was loaded once, below the data folder.
  EXPECT_EQ(host.loads, (std::vector<std::string>{"/game/Data/m.png", "/game/Data/n.png"}));
}

TEST_F(MaskLogTest, TheFirstDrawCreatesTheMaskScreenWithAFill) {
  EXPECT_EQ(engine::LogSetMaskScreenUse(1), 0);  // no mask screen yet: nothing happens
  EXPECT_TRUE(host.calls.empty());
  engine::DrawMaskImage(1, 2, 0, 0, "m.png");
  EXPECT_EQ(engine::TheMaskLog().maskScreen, 1);
  // The log gains a fill entry of 0 ahead of the draw, but the host sees no paint call: allocating
  // the screen is all it is asked to do.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"allocate", "draw 1,2 h1 m0"}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"-9999,-1,0:", "1,2,0:m.png"}));
  // With a mask screen present both calls return 1, where the call before the first draw returned
  // 0. The host is left with flag 0, so the raw 7 is not what reaches it last.
  EXPECT_EQ(engine::LogSetMaskScreenUse(-1), 1);
  EXPECT_EQ(engine::LogSetMaskScreenUse(7), 1);
  EXPECT_EQ(host.calls.back(), "use 0");
}

// Final positions: scaled by the draw scale, then centred by half the image (toward zero).
TEST_F(MaskLogTest, ImageDrawsAreLoggedAtTheirFinalPosition) {
  struct Case {
    int x, y, scale, centred;
    const char* name;
    const char* logged;
  } cases[] = {
      {10, 10, 2, 1, "m.png", "-12,-12,0:m.png"},  // 64 x 64 centred on a doubled screen
      {10, 10, 1, 1, "m.png", "-22,-22,0:m.png"},
      {3, 4, 1, 1, "n.png", "-2,-6,0:n.png"},
      {10, 10, 2, 0, "m.png", "20,20,0:m.png"},
      {-20000, 5, 1, 0, "m.png", "-9998,5,0:m.png"},
  };
  for (const Case& c : cases) {
    // Starts each case with an empty log and no mask screen. The first entry is then the automatic
    // fill, which is why the check reads the last entry.
    SetUp();
    host.scale = c.scale;
    engine::DrawMaskImage(c.x, c.y, 0, c.centred, c.name);
    EXPECT_EQ(Entries().back(), c.logged) << c.x << "," << c.y << " scale " << c.scale;
  }
}

TEST_F(MaskLogTest, ModesOtherThanZeroAndOneDrawAndRecordNothing) {
  engine::DrawMaskImage(0, 0, 0, 0, "m.png");
  host.calls.clear();
  // The results here equal the mode less one: 2 gives 1 and -4 gives -5. A caller can't take a
  // nonzero result as proof that something was drawn.
  EXPECT_EQ(engine::DrawMaskImage(3, 3, 2, 0, "m.png"), 1);
  EXPECT_EQ(engine::DrawMaskImage(3, 3, -4, 0, "m.png"), -5);
  EXPECT_TRUE(host.calls.empty());
  // These two are the automatic fill and the draw from the first call, so neither refused mode
  // added an entry.
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(MaskLogTest, ReplayRebuildsTheMaskAtTheLoggedPositionsWithoutLogging) {
  // The scale stays at 2 during the replay on purpose. The logged -12 is already final; scaling
  // and centring it again would give -12 * 2 - 32 = -56.
  host.scale = 2;
  engine::DrawMaskImage(0, 0, 0, 0, "m.png");  // creates the mask screen
  engine::LogPaintMaskScreen(1);
  engine::DrawMaskImage(10, 10, 0, 1, "m.png");
  engine::DrawMaskImage(-20000, 0, 1, 0, "n.png");
  const auto before = Entries();
  host.calls.clear();
  host.loads.clear();
  engine::ReplayMaskOperations();
  // The old screen and images go first, then the screen is made again and the entries run in
  // order. The first draws took handles 1 and 2, so h3 and h4 prove that the replay loaded the
  // files anew instead of using deleted handles.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"release", "deleteAll", "allocate", "paint 1", "draw -12,-12 h3 m0",
                                                  "draw -9998,0 h4 m1"}));
  EXPECT_EQ(host.loads, (std::vector<std::string>{"/game/Data/m.png", "/game/Data/n.png"}));
  EXPECT_EQ(Entries(), before);
  // The replay must leave logging switched on, or later draws would be missing from the next
  // replay.
  EXPECT_EQ(engine::TheMaskLog().logging, 1);
  EXPECT_EQ(engine::TheMaskLog().maskScreen, 1);
}

TEST_F(MaskLogTest, ClearDeletesTheImagesAndLogsAFillOnlyWithAMaskScreen) {
  engine::ClearMaskScreen();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(Entries().empty());
  engine::DrawMaskImage(0, 0, 0, 0, "m.png");
  host.calls.clear();
  engine::ClearMaskScreen();
  // The cached image is deleted before the fill. The fill then also drops the earlier draw from
  // the log, which leaves a single entry.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"delete 1", "paint 0"}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"-9999,-1,0:"}));
  EXPECT_TRUE(engine::TheMaskLog().images.empty());
}

// Names from game data never leave the game folder; "<<" names are below the game folder.
TEST_F(MaskLogTest, MaskNamesResolveInsideTheGameFolder) {
  host.files["/game/Masks/g.png"] = {8, 8};
  engine::DrawMaskImage(0, 0, 0, 0, "<<Masks/g.png");
  EXPECT_EQ(host.loads, (std::vector<std::string>{"/game/Masks/g.png"}));
  EXPECT_TRUE(host.missing.empty());
  // Covers a parent step, an absolute path, both of these behind the "<<" prefix, a drive letter,
  // and a prefix with no name after it. Each is refused before the host is asked to load anything,
  // and is reported under the name as it was given.
  for (const char* bad : {"../secret.png", "/etc/passwd", "<</etc/passwd", "<<../x.png", "C:/x.png", "<<"}) {
    host.loads.clear();
    host.calls.clear();
    engine::DrawMaskImage(0, 0, 0, 0, bad);
    EXPECT_TRUE(host.loads.empty()) << bad;
    EXPECT_EQ(host.missing.back(), bad);
    EXPECT_TRUE(host.calls.empty()) << bad;  // nothing drawn with a refused name
  }
  // A missing file is reported once and drawing it again does nothing.
  host.missing.clear();
  engine::DrawMaskImage(0, 0, 0, 0, "none.png");
  engine::DrawMaskImage(0, 0, 0, 0, "none.png");
  EXPECT_EQ(host.missing, (std::vector<std::string>{"none.png"}));
}

}  // namespace
