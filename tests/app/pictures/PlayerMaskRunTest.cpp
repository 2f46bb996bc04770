// The mask screen in real player runs: a game masks a picture with a mask image (command 290's
// picture and mask-image kinds) and then masks the map layers, and the window shows the same
// frames on Direct3D 11 and on Direct3D 9 (Old_DirectX_Use=1) as on the software path.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/map/MapViewHost.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"

namespace {

using namespace picture_run;

class PlayerMaskRun : public PictureRunFixture {
 protected:
  // The frames of the software run, the reference of the device runs.
  static std::map<std::string, zd_test::WindowPixels>& SoftwareFrames() {
    static std::map<std::string, zd_test::WindowPixels> frames;
    return frames;
  }
  static GameSetup MaskedGame() {
    GameSetup setup;
    std::vector<EventCommand>& c = setup.script;
    AppendHalfMaskedPicture(c);
    Append(c, Report("picture.txt", "picture masked", 1));
    c.push_back(script::EffectCommand(3, 9, 0, 0, 0, 0, 0, 0));  // the map layers masked
    Append(c, Report("map.txt", "map masked", 2));
    return setup;
  }
  // Runs the game (Direct3D 9 when asked) and reads the window at both reports; the API the
  // player drew with in *api.
  std::vector<zd_test::WindowPixels> Run(bool direct3D9, int* api) {
    GameSetup setup = MaskedGame();
    setup.extraIni = direct3D9 ? "Old_DirectX_Use=1\r\n" : "";
    FreshRun run;
    run.player.onPoll = [api](PictureRunPlayer&) { *api = ZeDod::GetGraphicsApi(); };
    auto shots = RunAndRead(setup, run.player,
                            {{"picture.txt", std::string("mask-picture") + (direct3D9 ? "-d3d9" : "")},
                             {"map.txt", std::string("mask-map") + (direct3D9 ? "-d3d9" : "")}});
    // The map's mask setting outlives the player in this process: the next run starts without.
    engine::ViewValues().mapMask = 0;
    return shots;
  }
};

// The pixels that differ from the reference by more than the blend's rounding.
int Differing(const zd_test::WindowPixels& shot, const zd_test::WindowPixels& reference, int* firstX, int* firstY) {
  int differing = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t a = shot.At(x, y), b = reference.At(x, y);
      bool differs = false;
      for (int shift : {0, 8, 16}) differs = differs || std::abs(Channel(a, shift) - Channel(b, shift)) > 2;
      if (differs && differing++ == 0) *firstX = x, *firstY = y;
    }
  return differing;
}

TEST_P(PlayerMaskRun, MaskedPictureAndMaskedMapLookAsOnTheSoftwarePath) {
  const std::vector<bool> device = Software() ? std::vector<bool>{false} : std::vector<bool>{false, true};
  for (bool direct3D9 : device) {
    SCOPED_TRACE(Software() ? "software" : direct3D9 ? "direct3d9" : "direct3d11");
    int api = -1;
    const auto shots = Run(direct3D9, &api);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(api, Software() ? 0 : direct3D9 ? 1 : 2);
    const zd_test::WindowPixels& picture = shots[0];
    // Picture 1 (x 300 to 339): the ground where the mask holds, its own pixels from x 320 on;
    // picture 2 keeps mask setting 0 and is drawn whole.
    EXPECT_EQ(Wrong(picture, 300, 300, 20, 24, [](int, int) { return kGround; }), 0);
    EXPECT_EQ(Wrong(picture, 320, 300, 20, 24, [](int x, int y) { return FoePixel(x + 20, y); }), 0);
    EXPECT_EQ(Wrong(picture, 300, 340, 40, 24, FoePixel), 0);
    // With the map masked the left half keeps what lay there before the map was drawn; the
    // right half shows the map.
    EXPECT_EQ(Wrong(shots[1], 400, 100, 200, 100, [](int, int) { return kGround; }), 0);
    EXPECT_GT(Wrong(shots[1], 0, 100, 300, 100, [](int, int) { return kGround; }), 0);
    if (Software()) {
      SoftwareFrames()["picture"] = shots[0];
      SoftwareFrames()["map"] = shots[1];
      continue;
    }
    if (SoftwareFrames().size() != 2) GTEST_SKIP() << "the software run did not run before this one";
    int x = -1, y = -1;
    EXPECT_EQ(Differing(shots[0], SoftwareFrames()["picture"], &x, &y), 0) << "first at (" << x << ", " << y << ")";
    EXPECT_EQ(Differing(shots[1], SoftwareFrames()["map"], &x, &y), 0) << "first at (" << x << ", " << y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(SoftwareAndDevices, PlayerMaskRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Devices";
                         });

}  // namespace
