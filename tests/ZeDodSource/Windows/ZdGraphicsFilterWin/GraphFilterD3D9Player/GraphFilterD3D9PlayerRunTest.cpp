// A game's picture filters in a real player run on Direct3D 9: command 290 blurs a picture
// and turns its hue; the player, started with Old_DirectX_Use=1, runs both on the device
// (work textures are made while it plays) and the window shows the references of the
// software forms applied to the picture's file, within 2 per channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/pictures/GaussHsbPictureRun.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"

namespace {

using namespace picture_run;

class PictureFiltersOnDirect3D9 : public PictureRunFixture {};

TEST_P(PictureFiltersOnDirect3D9, AGaussThenHsbFilteredPictureShowsTheReferenceFilters) {
  GameSetup setup;
  setup.extraIni = "Old_DirectX_Use=1\r\n";
  AppendGaussThenHsb(setup.script);
  FreshRun run;
  int api = -1;
  bool workTextureSeen = false;
  run.player.onPoll = [&](PictureRunPlayer&) {
    api = ZeDod::GetGraphicsApi();
    for (int i = 0; i < ZeDod::kD3D9FilterWorkTextures; ++i)
      workTextureSeen = workTextureSeen || ZeDod::D3D9FilterWorkTextureTable()[i] >= 0;
  };
  const auto shots = RunAndRead(setup, run.player, {{"filtered.txt", "gauss-hsb-direct3d9"}});
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(api, 1);
  EXPECT_TRUE(workTextureSeen);
  ExpectGaussThenHsbShown(shots[0], 2);
}

INSTANTIATE_TEST_SUITE_P(Direct3D9, PictureFiltersOnDirect3D9, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Direct3D9"; });

}  // namespace
