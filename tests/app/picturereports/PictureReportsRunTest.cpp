// The reports of picture shows in the player name the command that asked: the error log holds,
// for each report of the game's common event, the event and line of the show that caused it.
// The report about divisions larger than the image gives that text as its detail instead, and
// leaves its third line empty.
#include <string>

#include "tests/app/pictures/PictureRunSupport.h"

namespace {

using namespace picture_run;

class PictureReportsRun : public PictureRunFixture {};

TEST_P(PictureReportsRun, EachReportNamesTheShowThatCausedIt) {
  GameSetup setup;
  auto show = [&](std::int32_t id, const std::string& name, std::int32_t dx, std::int32_t dy) {
    script::PictureOperands o;
    o.id = id;
    o.divisionsX = dx, o.divisionsY = dy;
    o.x = o.y = 40;
    o.name = name;
    setup.script.push_back(script::PictureCommand(o));
  };
  show(1, "Picture/missing.png", 1, 1);   // line 0: no such file
  show(2, "Picture/foe2.png", 100, 100);  // line 1: 10000 cells
  show(3, "Picture/foe2.png", 200, 1);    // line 2: more columns than the image's 40 pixels
  Append(setup.script, Report("shown.txt", "shown", 1));
  // The event starts again when it ends: it waits instead until the player closes.
  Append(setup.script, {script::Loop(), script::Wait(1, 1), script::LoopEnd()});
  FreshRun run;
  const std::vector<zd_test::WindowPixels> shown = RunAndRead(setup, run.player, {{"shown.txt", "picture-reports"}});
  ASSERT_EQ(shown.size(), 1u);
  const std::string log = ReadGameFile(engine::kErrorLogName);
  EXPECT_EQ(run.player.reports.size(), 3u) << log;
  // Each entry: message, detail, processing point, separator (the English UI's texts).
  const std::string separator = "--------------------\n";
  EXPECT_EQ(log,
            "Data/Picture/missing.png was not found\n"
            "[Show Picture] File Read Error\n"
            "Process mark:[CommonEv 0 Line 0] \n" +
                separator +
                "[Error] Picture 2 has 10000 or more divisions! > W100 H100\n"
                "This picture will not be shown. Please keep the divisions within 10000!\n"
                "Process mark:[CommonEv 0 Line 1] \n" +
                separator +
                "The divisions are too many for the image size! W200 divisions H1 divisions  Size X=40 Y=24\n"
                "Process mark:[CommonEv 0 Line 2] \n"
                "\n" +
                separator);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, PictureReportsRun, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Software"); });

}  // namespace
