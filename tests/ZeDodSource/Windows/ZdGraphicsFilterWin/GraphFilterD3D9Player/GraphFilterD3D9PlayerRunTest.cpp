// A game's picture filters in a real player run on Direct3D 9: command 290 blurs a picture
// and turns its hue; the player, started with Old_DirectX_Use=1, runs both on the device
// (work textures are made while it plays) and the window shows the references of the
// software forms applied to the picture's file, within 2 per channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/GaussReference.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/D3D9GraphFilter.h"

namespace {

using namespace picture_run;

class PictureFiltersOnDirect3D9 : public PictureRunFixture {};

TEST_P(PictureFiltersOnDirect3D9, AGaussThenHsbFilteredPictureShowsTheReferenceFilters) {
  GameSetup setup;
  setup.extraIni = "Old_DirectX_Use=1\r\n";
  std::vector<EventCommand>& c = setup.script;
  c.push_back(Show(1, "Picture/gradient.png", 200, 150));
  c.push_back(script::EffectCommand(0, 23, 0, 1, 1, 8, 0, 0));
  c.push_back(script::EffectCommand(0, 21, 0, 1, 1, 90, 0, 0));
  Append(c, Report("filtered.txt", "filtered", 1));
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
  const zd_test::WindowPixels& shot = shots[0];
  zd_filter_test::Pixels file{64, 64, std::vector<std::uint32_t>(64 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) file.At(x, y) = 0xFF000000u | GradientPixel(x, y);
  zd_filter_test::Pixels want = zd_filter_test::ReferenceGauss(file, 16, 7.2f);
  for (std::uint32_t& word : want.Words) {
    const zd_filter_ref::Px p{static_cast<int>(word & 255), static_cast<int>(word >> 8 & 255),
                              static_cast<int>(word >> 16 & 255), static_cast<int>(word >> 24)};
    const zd_filter_ref::Px h = zd_filter_ref::RefHsb(p, 0, 90, 0, 0);
    word = static_cast<std::uint32_t>(h[3]) << 24 | static_cast<std::uint32_t>(h[2]) << 16 |
           static_cast<std::uint32_t>(h[1]) << 8 | static_cast<std::uint32_t>(h[0]);
  }
  EXPECT_EQ(Wrong(shot, 200, 150, 64, 64, [&](int x, int y) { return Rgb(want.At(x, y)); }, 2), 0);
  EXPECT_GT(Wrong(shot, 200, 150, 64, 64, GradientPixel, 2), 64 * 64 / 2);
  EXPECT_EQ(Rgb(shot.At(199, 180)), kGround);
}

INSTANTIATE_TEST_SUITE_P(Direct3D9, PictureFiltersOnDirect3D9, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return "Direct3D9"; });

}  // namespace
