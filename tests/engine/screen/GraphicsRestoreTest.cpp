// The engine's graphics restore in its order: the screen services' steps by the names a
// recording services holder sees, the pictures' files into their old graphs, the mask screen
// rebuilt and the tileset reload asked for the next update.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/screen/GraphicsRestore.h"
#include "engine/screen/MaskLog.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

class NamesSeen : public engine::EngineServices {
 public:
  std::vector<std::string> names;
  void Note(const char* name) override { names.push_back(name); }
};

class RestoreHost : public picture_test::RecordingPictureHost {
 public:
  NamesSeen* seen = nullptr;
  void ReloadGraphFile(const std::string& name, int graph) override {
    seen->names.push_back("reload " + name + "@" + std::to_string(graph));
  }
};

class RestoreMaskHost : public engine::MaskHost {
 public:
  NamesSeen* seen = nullptr;
  void AllocateMaskScreen() override { seen->names.push_back("mask screen"); }
  void PaintMaskScreen(int value) override { seen->names.push_back("paint " + std::to_string(value)); }
};

TEST(GraphicsRestore, EveryGraphicAgainInItsOrder) {
  NamesSeen services;
  engine::SetEngineServices(&services);
  RestoreHost host;
  host.seen = &services;
  host.files["a.png"] = {8, 8};
  engine::SetPictureHost(&host);
  RestoreMaskHost mask;
  mask.seen = &services;
  engine::SetMaskHost(&mask);
  engine::ClearPictures(engine::ThePictureList(), false);
  engine::LoadedFileReferences().clear();
  engine::PictureShowArgs a;
  engine::ShowPictureRange(1, 1, "a.png", a);
  const int graph = engine::ThePictureList().pictures[0].graph;
  engine::World().maskLog.maskScreen = 1;
  engine::RecordMaskOperation(-1, 0, 0, 1, "");
  services.names.clear();

  engine::RestoreEngineGraphics(0);
  const std::vector<std::string> want = {"LoadChoiceWindowGraphics", "LoadMessageWindowGraphic", "ReloadMapGraphics",
                                         "LoadIconImages",
                                         "reload a.png@" + std::to_string(graph), "mask screen", "paint 1",
                                         "CreateTransitionScreens"};
  std::vector<std::string> seen;
  for (const std::string& name : services.names)
    if (std::find(want.begin(), want.end(), name) != want.end()) seen.push_back(name);
  EXPECT_EQ(seen, want);
  EXPECT_EQ(engine::ThePictureList().pictures[0].graph, graph);
  EXPECT_TRUE(engine::World().tileFlagsRefreshRequest);

  engine::ClearPictures(engine::ThePictureList(), false);
  engine::LoadedFileReferences().clear();
  engine::World().maskLog = engine::MaskOperationLog{};
  engine::SetMaskHost(nullptr);
  engine::SetPictureHost(nullptr);
  engine::SetEngineServices(nullptr);
}

// After a screen-mode change every graph and font is gone: the back screen is the draw target
// again, the game fonts are made as a load makes them, and then every engine graphic anew.
TEST(GraphicsRestore, AScreenModeChangeMakesTheFontsAndThenEveryGraphicAnew) {
  NamesSeen services;
  engine::SetEngineServices(&services);
  engine::RestoreAfterScreenModeChange();
  const std::vector<std::string> want = {"SetDrawTarget",           "SetupGameFonts",    "LoadChoiceWindowGraphics",
                                         "LoadMessageWindowGraphic", "ReloadMapGraphics", "LoadIconImages",
                                         "CreateTransitionScreens"};
  std::vector<std::string> seen;
  for (const std::string& name : services.names)
    if (std::find(want.begin(), want.end(), name) != want.end()) seen.push_back(name);
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(engine::World().tileFlagsRefreshRequest);
  engine::SetEngineServices(nullptr);
}

}  // namespace
