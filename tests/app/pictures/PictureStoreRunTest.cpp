// What a picture keeps of what a game asks, in a real player run on Direct3D 11 (the sample's
// back end): a ruby group without a comma draws its base alone, pixel for pixel as the same
// text without the group and as wide; opacities beyond 0..255 read back clamped, by show and
// by move; and a show over 10,001 IDs warns once and then shows every one of them.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"
#include "tests/app/pictures/PictureRunSupport.h"

// Named: the program's sources are compiled as one unit.
namespace picture_store_run {

using namespace picture_run;

// The game's variables the script fills (the sample's normal variables run to 2000099).
constexpr std::int32_t kRubyWidth = 2000020, kPlainWidth = 2000021;
constexpr std::int32_t kFirstOpacity = 2000030;  // one per row of the opacity table
constexpr std::int32_t kLastX = 2000050;         // x of the range's last picture

// The range: 10,001 IDs, one past the width that goes without the warning.
constexpr std::int32_t kRangeFirst = 1000, kRangeLast = 11000;
constexpr std::int32_t kRangeX = 300, kRangeY = 400;

// Texts drawn as string pictures, their top-left corners 100 rows apart.
constexpr int kTextX = 40, kRubyY = 100, kPlainY = 200;

EventCommand ShowText(std::int32_t id, const std::string& text, std::int32_t x, std::int32_t y) {
  script::PictureOperands o;
  o.flags = 0x20;  // a string
  o.id = id;
  o.x = x, o.y = y;
  o.name = text;
  return script::PictureCommand(o);
}

EventCommand ShowDots(std::int32_t id, std::int32_t opacity, std::int32_t x, std::int32_t y) {
  script::PictureOperands o;
  o.id = id;
  o.x = x, o.y = y;
  o.opacity = opacity;
  o.name = "Picture/dots.png";
  return script::PictureCommand(o);
}

EventCommand MoveOpacity(std::int32_t id, std::int32_t opacity) {
  script::PictureOperands o;
  o.flags = 1;  // move
  o.id = id;
  o.pattern = engine::kPictureKeep;
  o.opacity = opacity;
  o.x = 500, o.y = 20 + 10 * id;
  o.zoom = engine::kPictureKeep;
  o.angle = engine::kPictureKeep;
  o.colour = 0x1000000;  // keeps the colour
  return script::PictureCommand(o);
}

// A picture shown with one opacity and moved with another (none: the show alone), and what
// each reads back afterwards: the stored value, within 0..255.
struct OpacityRow {
  std::int32_t shown;
  bool moved;
  std::int32_t movedTo;
  std::int32_t expected;
};
const OpacityRow kOpacityRows[] = {
    {300, false, 0, 255},  {-20, false, 0, 0},    {128, false, 0, 128},     {256, false, 0, 255},
    {-1, false, 0, 0},     {128, true, 400, 255}, {128, true, -5, 0},       {0, true, 1000, 255},
    {255, true, 200, 200}, {40, true, -999999, 0}};

GameSetup StoreGame() {
  GameSetup setup;
  std::vector<EventCommand>& c = setup.script;
  c.push_back(ShowText(1, "\\r[AA]", kTextX, kRubyY));
  c.push_back(ShowText(2, "AA", kTextX, kPlainY));
  c.push_back(PictureValue(kRubyWidth, 1, 2));
  c.push_back(PictureValue(kPlainWidth, 2, 2));
  std::string text = "widths \\v[20] \\v[21]\nopacities";
  for (std::size_t i = 0; i < std::size(kOpacityRows); ++i) {
    const OpacityRow& row = kOpacityRows[i];
    const std::int32_t id = 10 + static_cast<std::int32_t>(i);
    c.push_back(ShowDots(id, row.shown, 500, 20 + 10 * id));
    if (row.moved) c.push_back(MoveOpacity(id, row.movedTo));
    c.push_back(PictureValue(kFirstOpacity + static_cast<std::int32_t>(i), id, 5));
    text += " \\v[" + std::to_string(30 + i) + "]";
  }
  // Waits until the texts have typed out.
  c.push_back(script::Wait(20));
  Append(c, Report("stored.txt", text, 1));
  script::PictureOperands range;
  range.flags = 0x1000000;  // over the ID range up to argument 15
  range.id = kRangeFirst;
  range.lastId = kRangeLast;
  range.x = kRangeX, range.y = kRangeY;
  range.name = "Picture/dots.png";
  c.push_back(script::PictureCommand(range));
  c.push_back(PictureValue(kLastX, kRangeLast, 0));
  Append(c, Report("range.txt", "last x \\v[50]", 2));
  // The event starts again when it ends: it waits instead until the player closes.
  Append(c, {script::Loop(), script::Wait(1, 1), script::LoopEnd()});
  return setup;
}

class PictureStoreRun : public PictureRunFixture {};

TEST_P(PictureStoreRun, RubyOpacityAndWideRangesKeepWhatTheGameAsked) {
  const GameSetup setup = StoreGame();
  // The line of the range command, which the warning names.
  const int rangeLine = LineOf(setup.script, cmd::kPicture, 2, kRangeFirst);
  ASSERT_GE(rangeLine, 0);
  FreshRun run;
  std::size_t rangePictures = 0;
  bool counted = false;
  run.player.onPoll = [&](PictureRunPlayer& player) {
    // The window has been read for the range, and the game waits: its pictures are there.
    if (player.shown.size() == 2 && !counted) {
      for (const engine::Picture& p : engine::ThePictureList().pictures)
        rangePictures += p.id >= kRangeFirst && p.id <= kRangeLast && !p.erased;
      counted = true;
    }
  };
  const std::vector<zd_test::WindowPixels> shown =
      RunAndRead(setup, run.player, {{"stored.txt", "picture-store"}, {"range.txt", "picture-range"}});
  ASSERT_EQ(shown.size(), 2u);

  // The ruby group's base is as wide as the plain text, and stands where the plain text
  // stands, 100 rows higher, pixel for pixel.
  const std::string stored = ReadGameFile("stored.txt");
  int rubyWidth = -1, plainWidth = -1;
  ASSERT_EQ(std::sscanf(stored.c_str(), "widths %d %d", &rubyWidth, &plainWidth), 2) << stored;
  EXPECT_GT(plainWidth, 0);
  EXPECT_EQ(rubyWidth, plainWidth);
  std::string opacities = "opacities";
  for (const OpacityRow& row : kOpacityRows) opacities += " " + std::to_string(row.expected);
  EXPECT_EQ(stored.substr(stored.find('\n') + 1), opacities);
  const zd_test::WindowPixels& texts = shown[0];
  int ink = 0, differing = 0;
  for (int y = -10; y < 60; ++y)
    for (int x = kTextX - 10; x < kTextX + 120; ++x) {
      const std::uint32_t ruby = Rgb(texts.At(x, kRubyY + y)), plain = Rgb(texts.At(x, kPlainY + y));
      ink += plain != kGround;
      differing += ruby != plain;
    }
  EXPECT_GT(ink, 20) << "the plain text was not drawn";
  EXPECT_EQ(differing, 0);

  // The range: one warning naming it, then all of its 10,001 pictures, the last one placed.
  EXPECT_EQ(rangePictures, 10001u);
  EXPECT_EQ(ReadGameFile("range.txt"), "last x " + std::to_string(kRangeX));
  EXPECT_EQ(run.player.reports.size(), 1u);
  EXPECT_EQ(ReadGameFile(engine::kErrorLogName),
            "PictureControl error: Picture range is exceeded 10,000.\n1000 - 11000\nProcess mark:[CommonEv 0 Line " +
                std::to_string(rangeLine) + "] \n--------------------\n");
}

INSTANTIATE_TEST_SUITE_P(Direct3D11, PictureStoreRun, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Direct3D11"); });

}  // namespace picture_store_run
