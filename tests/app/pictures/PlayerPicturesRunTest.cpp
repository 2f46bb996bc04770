// The player's pictures seen for real: game folders written by the tools (the sample's basic
// data, common events of the script writer, a map of the map builder, images of our own PNG
// writer), run by the whole player in a real window on the software path and on Direct3D 11.
// The game writes what it asks of its pictures into files (the string command's file output);
// the window is read back once such a file appears, and the game is told to go on through a
// variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/pictures/GaussHsbPictureRun.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11.h"

namespace {

using namespace picture_run;

class PlayerPicturesRun : public PictureRunFixture {};

// The enemy image's pixels at (left, top), the ground just beside it.
void ExpectFoeOnGround(const zd_test::WindowPixels& shot, int left, int top) {
  EXPECT_EQ(Wrong(shot, left, top, 40, 24, FoePixel), 0);
  EXPECT_EQ(Rgb(shot.At(left - 1, top + 10)), kGround);
  EXPECT_EQ(Rgb(shot.At(left + 40, top + 10)), kGround);
}

TEST_P(PlayerPicturesRun, AFileNamedByAVariableIsFoundAndAMissingOneIsReportedInEnglish) {
  GameSetup setup;
  std::vector<EventCommand>& c = setup.script;
  c.push_back(Set(2000005, 2));
  c.push_back(Show(1, "Picture/foe\\v[5].png", 200, 300));
  c.push_back(PictureValue(2000010, 1, 2));
  c.push_back(PictureValue(2000011, 1, 3));
  Append(c, Report("found.txt", "size \\v[10] \\v[11]", 1));
  // Now the variable names a file that is not there: reported, confirmed, and the game goes on.
  c.push_back(Set(2000005, 9));
  c.push_back(Show(2, "Picture/foe\\v[5].png", 300, 300));
  c.push_back(PictureValue(2000012, 2, 9));
  Append(c, Report("went_on.txt", "went on, picture 2 exists: \\v[12]", 2));
  FreshRun run;
  const auto shots =
      RunAndRead(setup, run.player, {{"found.txt", "variable-name"}, {"went_on.txt", "went-on"}});
  ASSERT_EQ(shots.size(), 2u);

  EXPECT_EQ(ReadGameFile("found.txt"), "size 40 24");
  ExpectFoeOnGround(shots[0], 200, 300);

  // The band's first line is the English row of "%s が見つかりません" ("%s was not found") with
  // the expanded path, the game folder taken off; never the table's missing-key text.
  ASSERT_EQ(run.player.reports.size(), 1u);
  KeepShot(run.player.reports[0], "missing-file-band");
  const std::string log = ReadGameFile(engine::kErrorLogName);
  EXPECT_EQ(log.substr(0, log.find('\n')), "Data/Picture/foe9.png was not found") << log;
  EXPECT_EQ(log.find("<ERROR STRING>"), std::string::npos) << log;
  EXPECT_NE(log.find("[Show Picture] File Read Error"), std::string::npos) << log;
  // The band: rows 192 to 287 a dark green over the frame, with the lines' ink.
  const zd_test::WindowPixels& band = run.player.reports[0];
  ASSERT_EQ(band.width, 640);
  int green = 0, ink = 0;
  for (int y = 192; y < 288; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = Rgb(band.At(x, y));
      green += Channel(p, 16) < 0x30 && Channel(p, 0) < 0x30 && Channel(p, 8) > Channel(p, 16);
      ink += Channel(p, 16) > 200 && Channel(p, 8) > 200 && Channel(p, 0) > 200;
    }
  EXPECT_GE(green, 640 * 96 * 8 / 10);
  EXPECT_GT(ink, 100);
  EXPECT_EQ(ReadGameFile("went_on.txt"), "went on, picture 2 exists: 0");
}

TEST_P(PlayerPicturesRun, AMapLinkedPictureWrapsAroundAMapThatLoopsHorizontally) {
  GameSetup setup;
  setup.mapWidth = 40;  // 40 tiles of 32 pixels: the map is 1280 pixels wide
  setup.loopsHorizontally = true;
  std::vector<EventCommand>& c = setup.script;
  c.push_back(Set(9000104, 0));  // the scroll x in pixels
  // Linked to the map (bit 25 of the flags) at map x 10 while the view is at 0.
  c.push_back(Show(1, "Picture/foe2.png", 10, 300, 100, 1 << 25));
  c.push_back(Set(9000104, 1000));
  c.push_back(script::Wait(2));
  c.push_back(PictureValue(2000010, 1, 0));
  c.push_back(script::Operation(2000011, 9000104, 0, script::kSet));
  Append(c, Report("loop.txt", "x \\v[10] scroll \\v[11]", 1));
  FreshRun run;
  const auto shots = RunAndRead(setup, run.player, {{"loop.txt", "map-loop"}});
  ASSERT_EQ(shots.size(), 1u);
  // 10 - 1000 is left of the screen: one map width further right, 10 - 1000 + 1280 = 290. The
  // query gives x + loopShiftX - scroll = 10 + 1280 - 1000.
  EXPECT_EQ(ReadGameFile("loop.txt"), "x 290 scroll 1000");
  ExpectFoeOnGround(shots[0], 290, 300);
}

// Shape pictures a game shows zoomed far past the screen: a filled circle of radius 50 million
// whose centre lies that far below (its top at row 400), the diagonal line x = y of a million
// pixels, a gradient a million columns long over rows 200..239. Each shows its part of the
// screen as the shape covers it, white, the ground elsewhere.
TEST_P(PlayerPicturesRun, HugeShapePicturesShowTheirPartOfTheScreen) {
  const auto shape = [](std::int32_t id, const char* source, std::int32_t width, std::int32_t height,
                        std::int32_t x, std::int32_t y) {
    script::PictureOperands o;
    o.flags = 3 << 4;  // size mode
    o.id = id;
    o.divisionsX = width, o.divisionsY = height;
    o.x = x, o.y = y;
    o.name = source;
    return script::PictureCommand(o);
  };
  GameSetup setup;
  std::vector<EventCommand>& c = setup.script;
  // Values of a million and more are variable references in a command: the game passes the
  // circle's size (100,000,000) and place (320 - 50,000,000) through variables 6 and 7.
  c.push_back(script::Operation(2000006, 10000, 10000, script::kSet, script::kTimes));  // 2 far
  c.push_back(script::Operation(2000008, 5000, 10000, script::kSet, script::kTimes));   // far
  c.push_back(script::Operation(2000007, 320, 2000008, script::kSet, script::kMinus));
  c.push_back(shape(1, "<CIRCLE>", 2000006, 2000006, 2000007, 400));
  c.push_back(shape(2, "<LINE>", 999999, 999999, -499999, -499999));
  c.push_back(shape(3, "<GRADX-999-000>", 999999, 40, 0, 200));
  Append(c, Report("shapes.txt", "shown", 1));
  FreshRun run;
  const auto shots = RunAndRead(setup, run.player, {{"shapes.txt", "huge-shapes"}});
  ASSERT_EQ(shots.size(), 1u);
  const zd_test::WindowPixels& shot = shots[0];
  constexpr std::uint32_t white = 0xFFFFFF;
  // The circle: rows 400 on across the screen, none above.
  EXPECT_EQ(Wrong(shot, 0, 401, 640, 79, [](int, int) { return white; }), 0);
  EXPECT_EQ(Rgb(shot.At(320, 397)), kGround);
  // The line: one pixel a row on the diagonal, not on the slope 1.25 a clamp would give it.
  for (int y : {20, 100, 300, 390}) {
    EXPECT_EQ(Rgb(shot.At(y, y)), white) << y;
    EXPECT_EQ(Rgb(shot.At(y * 5 / 4 + 3, y)), kGround) << y;
  }
  // The gradient's shown columns, white (255 - 255 x 639 / 999999 rounds to 255).
  EXPECT_EQ(Wrong(shot, 0, 201, 640, 38, [](int, int) { return white; }), 0);
  EXPECT_EQ(Rgb(shot.At(320, 197)), kGround);
  EXPECT_EQ(Rgb(shot.At(320, 242)), kGround);
}

TEST_P(PlayerPicturesRun, PicturesBelowZeroTakeTheScreenTonesDarkening) {
  GameSetup setup;
  setup.editVersion = 306;
  std::vector<EventCommand>& c = setup.script;
  // Tone components 50, 100, 100 (100 neutral) at once: red (50 - 100) x 255 / 100 = -127
  // (truncated), green and blue 0.
  c.push_back(MakeCommand(cmd::kToneOrFlash, 0, {50 | 100 << 8 | 100 << 16, 0}));
  c.push_back(Show(-5, "Picture/foe2.png", 100, 300));
  c.push_back(Show(5, "Picture/foe2.png", 300, 300));
  Append(c, Report("tone.txt", "toned", 1));
  FreshRun run;
  const auto shots = RunAndRead(setup, run.player, {{"tone.txt", "tone"}});
  ASSERT_EQ(shots.size(), 1u);
  const zd_test::WindowPixels& shot = shots[0];
  // Picture -5: each channel's brightness is 255 plus the tone's (negative) value of that
  // channel: red x 128 / 255, green and blue as the file has them.
  const auto darkened = [](int x, int y) {
    const std::uint32_t p = FoePixel(x, y);
    return static_cast<std::uint32_t>(Channel(p, 16) * 128 / 255) << 16 | (p & 0xFFFF);
  };
  EXPECT_EQ(Wrong(shot, 100, 300, 40, 24, darkened, 1), 0);
  // Picture 5 is above the tone: the file's pixels.
  EXPECT_EQ(Wrong(shot, 300, 300, 40, 24, FoePixel, Software() ? 0 : 1), 0);
}

TEST_P(PlayerPicturesRun, CrispScalingReachesTheNextPictureAndTheGamesFilterComesBack) {
  struct Case {
    int filterSetting;
    bool secondBlends;  // on Direct3D 11; the software path always scales crisply
  } cases[] = {{1, true}, {0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.filterSetting);
    GameSetup setup;
    setup.filterSetting = k.filterSetting;
    std::vector<EventCommand>& c = setup.script;
    c.push_back(Set(9000123, 1));
    c.push_back(Show(1, "Picture/dots.png", 100, 300, 300));
    c.push_back(Set(9000123, 0));
    c.push_back(Show(2, "Picture/dots.png", 200, 300, 300));
    Append(c, Report("crisp.txt", "scaled", 1));
    FreshRun run;
    const auto shots = RunAndRead(
        setup, run.player, {{"crisp.txt", "crisp-filter" + std::to_string(k.filterSetting)}});
    ASSERT_EQ(shots.size(), 1u);
    const zd_test::WindowPixels& shot = shots[0];
    const auto block = [](int x, int y) { return DotPixel(x / 3, y / 3); };
    // The first picture: every texel a 3 x 3 block of its colour.
    EXPECT_EQ(Wrong(shot, 100, 300, 12, 12, block), 0);
    // The second one takes the filter the game draws with again: blended edges with the
    // game's bilinear filter, blocks with its nearest filter.
    const int blended = Wrong(shot, 200, 300, 12, 12, block);
    if (!Software() && k.secondBlends) {
      EXPECT_GT(blended, 12);
    } else {
      EXPECT_EQ(blended, 0);
    }
  }
}

TEST_P(PlayerPicturesRun, APictureWithMaskSettingOneIsDrawnOnlyWhereTheMaskLetsItThrough) {
  GameSetup setup;
  AppendHalfMaskedPicture(setup.script);
  Append(setup.script, Report("mask.txt", "masked", 1));
  FreshRun run;
  const auto shots = RunAndRead(setup, run.player, {{"mask.txt", "mask"}});
  ASSERT_EQ(shots.size(), 1u);
  const zd_test::WindowPixels& shot = shots[0];
  // Picture 1 (x 300 to 339): the ground where the mask holds, its own pixels from x 320 on.
  EXPECT_EQ(Wrong(shot, 300, 300, 20, 24, [](int, int) { return kGround; }), 0);
  EXPECT_EQ(Wrong(shot, 320, 300, 20, 24, [](int x, int y) { return FoePixel(x + 20, y); }), 0);
  // Picture 2 keeps mask setting 0: drawn whole.
  EXPECT_EQ(Wrong(shot, 300, 340, 40, 24, FoePixel), 0);
}

// The filter copy made again by the load: on the device it is read from the picture's own copy.
TEST_P(PlayerPicturesRun, AFilteredPictureLooksTheSameAfterASaveIsLoaded) {
  GameSetup setup;
  std::vector<EventCommand>& c = setup.script;
  // Slot 1's save-present value tells the first run of the event from the one after the load.
  c.push_back(MakeCommand(cmd::kReadSaveVariable, 0, {2000020, 1, 9000024}));
  c.push_back(script::NumberBranch({{2000020, 1, 2, true}}));
  c.push_back(script::Case(1));
  Append(c, Report("loaded.txt", "loaded", 2, 1));
  c.push_back(script::OtherCase(0));
  c.push_back(Show(1, "Picture/foe2.png", 200, 300, 200));
  c.push_back(script::EffectCommand(0, 23, 0, 1, 1, 3, 0, 0));  // Gauss, strength 3
  Append(c, Report("filtered.txt", "filtered", 1, 1));
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {0, 1}));
  c.push_back(MakeCommand(cmd::kSaveLoad, 1, {1, 1}));
  c.push_back(script::BranchEnd());
  FreshRun run;
  const auto shots =
      RunAndRead(setup, run.player,
                 {{"filtered.txt", "filter-before-save"}, {"loaded.txt", "filter-after-load"}});
  ASSERT_EQ(shots.size(), 2u);
  const zd_test::WindowPixels &before = shots[0], &after = shots[1];
  // The filter shows (the picture at zoom 200 is not its file's pixels) ...
  EXPECT_GT(Wrong(before, 200, 300, 80, 48, [](int x, int y) { return FoePixel(x / 2, y / 2); }),
            80 * 48 / 4);
  // ... and the loaded picture is drawn with the same pixels.
  EXPECT_EQ(Wrong(after, 200, 300, 80, 48,
                  [&](int x, int y) { return Rgb(before.At(200 + x, 300 + y)); }),
            0);
}

// The filters of command 290 on a picture, Gauss then hue: the software path shows the
// references of the two filters applied to the picture's file; the device, which reads the
// picture's own copy for them (not the screen) and draws that copy with its blurred alpha,
// shows the same within 2.
TEST_P(PlayerPicturesRun, AGaussThenHsbFilteredPictureShowsTheReferenceFilters) {
  GameSetup setup;
  AppendGaussThenHsb(setup.script);
  FreshRun run;
  const int devicePasses = ZeDod::GraphFilterD3D11DrawCount();
  const auto shots = RunAndRead(setup, run.player, {{"filtered.txt", "gauss-hsb"}});
  ASSERT_EQ(shots.size(), 1u);
  // On Direct3D 11 the passes ran on the device: two of the blur, one of the hue filter.
  if (Software())
    EXPECT_EQ(ZeDod::GraphFilterD3D11DrawCount(), devicePasses);
  else
    EXPECT_GE(ZeDod::GraphFilterD3D11DrawCount() - devicePasses, 3);
  ExpectGaussThenHsbShown(shots[0], Software() ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(SoftwareAndDirect3D11, PlayerPicturesRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Software" : "Direct3D11";
                         });

}  // namespace
