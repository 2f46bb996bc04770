// The picture show's guard against too many graphs, in the player: three pictures of 99 x 99
// cells each (29403 graphs beside the player's own) show; the fourth would take the library's
// graph count to 32000 or more and is refused with its report, whose detail is the processing
// point.
#include <filesystem>
#include <string>

#include "tests/app/pictures/PictureRunSupport.h"

namespace {

using namespace picture_run;

class PictureGraphGuardRun : public PictureRunFixture {};

TEST_P(PictureGraphGuardRun, FourthPictureOfNineThousandCellsIsRefused) {
  GameSetup setup;
  for (int id = 1; id <= 4; ++id) {
    script::PictureOperands o;
    o.id = id;
    o.divisionsX = o.divisionsY = 99;
    o.x = 20 * id, o.y = 20;
    o.name = "Picture/cells" + std::to_string(id) + ".png";
    setup.script.push_back(script::PictureCommand(o));
  }
  Append(setup.script, Report("shown.txt", "shown", 1));
  // The event starts again when it ends: it waits instead until the player closes.
  Append(setup.script, {script::Loop(), script::Wait(1, 1), script::LoopEnd()});
  // Each picture its own image, so that no two share their cells.
  const fs::path pictures = folder_.Path() / "Data/Picture";
  fs::create_directories(pictures);
  for (int id = 1; id <= 4; ++id)
    ASSERT_TRUE(WritePngFile((pictures / ("cells" + std::to_string(id) + ".png")).string(),
                             RgbaImage(99, 99, 0xFF000000u | static_cast<std::uint32_t>(60 * id) << 8)));
  FreshRun run;
  const std::vector<zd_test::WindowPixels> shown = RunAndRead(setup, run.player, {{"shown.txt", "graph-guard"}});
  ASSERT_EQ(shown.size(), 1u);
  // Each picture shows its first cell, one pixel of its green; the fourth is not shown.
  for (int id = 1; id <= 4; ++id) {
    const std::uint32_t green = static_cast<std::uint32_t>(60 * id) << 8;
    EXPECT_EQ(Rgb(shown[0].At(20 * id, 20)) == green, id < 4) << "picture " << id;
  }
  const std::string log = ReadGameFile(engine::kErrorLogName);
  EXPECT_EQ(run.player.reports.size(), 1u) << "one report, the fourth show's:\n" << log;
  const std::string message =
      "The total number of sprites went over 32000! No more can be shown correctly. Please reduce the pictures "
      "shown or their divisions\n";
  const std::size_t at = log.find(message);
  ASSERT_NE(at, std::string::npos) << log;
  // The detail is the processing point of the fourth show (line 3 of common event 0); the
  // point itself is an empty line before the entry's separator.
  const std::string rest = log.substr(at + message.size());
  EXPECT_EQ(rest.rfind("Process mark:[CommonEv 0 Line 3] \n\n--------------------\n", 0), 0u) << rest;
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PictureGraphGuardRun, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Software"); });

}  // namespace
