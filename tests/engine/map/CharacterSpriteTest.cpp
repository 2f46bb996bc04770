/*
 * Checks how a character's state becomes draw calls: the cell of the sheet, its place, blending,
 * overlays, shadow, flash and the loading of images. The map and the hero supply the state, and a
 * recording host stands in for the screen: it serves images by name and size and keeps the draws,
 * loads and requests that the tests compare. Building a CharacterSprite already draws it once, so
 * settings must be in place before that, and DrawCharacterSprite then draws it again. A test that
 * builds a second sprite for the hero clears hero.sprite first.
 */
#include "engine/map/CharacterSprite.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/EngineGlobals.h"
#include "engine/map/GameCharacter.h"
#include "engine/map/MapWorld.h"
#include "tests/engine/map/MapTestSupport.h"
#include "tests/engine/map/RecordingViewHost.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::TheMap;

class CharacterSpriteTest : public ::testing::Test {
 protected:
  MapTestScope scope;
  RecordingViewHost host;
  engine::Game_Character hero;

  // The globals are reset before the map is installed and again in the destructor, so soft mode,
  // shadow or screen scale set by one test does not reach the next.
  CharacterSpriteTest() {
    engine::ResetEngineGlobals();
    MapBuilder b(20, 20);
    // Chip 1 (index 33) is a bush tile.
    b.Tile(0, 5, 6, 1).Tile(0, 6, 6, 1).Flag(33, 0x40);
    b.Install(TheMap());
    host.images["hero.png"] = {144, 128};  // 6 columns of 24 x 32
    host.images["heroT.png"] = {192, 128};
    hero.graphicFile = "hero.png";
    hero.eightDirections = 1;
    hero.x = 10;  // cells: tile (5, 5), feet on row 6
    hero.y = 10;
    // The fine position counts 64 to a half tile. Writing x and y directly does not update it, so
    // tests that move the hero set both.
    hero.fineX = 10 * 64;
    hero.fineY = 10 * 64;
  }
  ~CharacterSpriteTest() override { engine::ResetEngineGlobals(); }

  // Searches backward for the latest draw from slot 1, passing over draws from other slots, and
  // returns an empty record when there is none.
  RecordedDraw LastChipDraw() const {
    for (auto it = host.draws.rbegin(); it != host.draws.rend(); ++it) {
      if (it->Slot() == 1) return *it;
    }
    return {};
  }
};

TEST_F(CharacterSpriteTest, CellFollowsDirectionPatternAndKind) {
  // The eight-direction sheet has 6 columns, and pattern 0 is the middle one of its three.
  // Direction 6 is row 2, so pattern 1 gives 2 x 6 + 2 = 14; direction 9 uses the right-hand three
  // columns of row 3, so pattern 0 gives 3 x 6 + 3 + 1 = 22.
  struct Case {
    const char* name;
    int kind, eight, direction, pattern, animate, index;
  } cases[] = {
      {"hero.png", 0, 1, 6, 1, 0, 14}, {"hero.png", 0, 1, 9, 0, 0, 22},  {"hero.png", 0, 1, 2, 0, 0, 1},
      {"hero.png", 0, 0, 7, 0, 0, 7},  // four directions: 7 shows row 2 of 3 columns
      {"heroT.png", 1, 1, 2, 1, 0, 1},  {"heroT.png", 1, 1, 2, 2, 1, 4},
  };
  for (const Case& c : cases) {
    host.draws.clear();
    hero.graphicFile = c.name;
    hero.graphicKind = static_cast<std::int16_t>(c.kind);
    hero.eightDirections = static_cast<std::uint8_t>(c.eight);
    hero.direction = static_cast<std::int16_t>(c.direction);
    hero.pattern = static_cast<std::int16_t>(c.pattern);
    hero.animateStanding = c.animate;
    engine::CharacterSprite sprite(&hero);
    EXPECT_EQ(sprite.chipIndex, c.index) << c.name << " d" << c.direction << " p" << c.pattern;
    EXPECT_EQ(host.draws.back().Entry(), c.index);
    // The sprite is local to this round, so the hero must not still point at it when the next one
    // is built.
    hero.sprite = nullptr;
  }
  EXPECT_EQ(hero.effects[0], 24);  // cell size published to the character
  EXPECT_EQ(hero.effects[1], 32);
}

TEST_F(CharacterSpriteTest, PlainDrawStandsOnTheFootCentre) {
  engine::CharacterSprite sprite(&hero);
  const RecordedDraw d = host.draws.back();
  EXPECT_EQ(d.op, "Blit");
  // The screen position is the middle of the feet, so the 24 x 32 cell begins half its width to
  // the left and its full height above.
  EXPECT_EQ(d.x1, hero.GetCharacterScreenX(true) - 12);
  EXPECT_EQ(d.y1, hero.GetCharacterScreenY(true) - 32);
  EXPECT_EQ(d.blend, engine::kBlendNone);
  EXPECT_TRUE(d.transparent);
}

TEST_F(CharacterSpriteTest, BushCutsTheLowerRowsAtOneThirdOpacity) {
  hero.y = 11;  // feet on the bush row
  hero.fineY = 11 * 64;
  engine::CharacterSprite sprite(&hero);
  // The 32 rows of the cell are drawn as two pieces: first the lower 16 at 85, a third of 255,
  // then the upper 16 at full strength.
  const std::vector<RecordedDraw> parts = host.DrawsOf("Rect");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].blend, engine::kBlendAlpha);
  EXPECT_EQ(parts[0].blendParameter, 85);
  EXPECT_EQ(parts[0].h, 16);  // the lower half tile
  EXPECT_EQ(parts[0].sy, 32 - 16);
  EXPECT_EQ(parts[1].blend, engine::kBlendAlpha);
  EXPECT_EQ(parts[1].blendParameter, 255);
  EXPECT_EQ(parts[1].h, 16);
  EXPECT_EQ(parts[1].sy, 0);
}

TEST_F(CharacterSpriteTest, OpacityRulesAndSoftMode) {
  hero.effects2 = {-100, 0, 0, 1};  // a fade of -100 from 100: exactly 0
  hero.opacity = 100;
  engine::CharacterSprite faded(&hero);
  // At opacity 0 the draw is left out altogether, not issued with strength 0.
  EXPECT_TRUE(host.draws.empty());
  hero.sprite = nullptr;
  hero.effects2 = {0, 0, 0, 0};
  hero.opacity = 255;
  engine::ViewValues().softModeFlag = 1;
  // Soft mode sends even a fully opaque character through alpha blending, at 254, where it would
  // otherwise be drawn with no blending.
  engine::CharacterSprite soft(&hero);
  ASSERT_FALSE(host.draws.empty());
  EXPECT_EQ(host.draws.back().blend, engine::kBlendAlpha);
  EXPECT_EQ(host.draws.back().blendParameter, 254);
}

TEST_F(CharacterSpriteTest, OverlayOfAnotherSizeIsReportedOnceAndDropped) {
  host.images["coat.png"] = {150, 128};
  host.images["hat.png"] = {144, 128};
  hero.overlayNames = {"coat.png", "hat.png"};
  hero.overlaysChanged = 1;
  engine::CharacterSprite sprite(&hero);
  ASSERT_EQ(scope.reports.size(), 1u);
  EXPECT_NE(scope.reports[0].message.find("150"), std::string::npos);
  EXPECT_NE(scope.reports[0].message.find("144 x 128"), std::string::npos);
  // The refused name is blanked in the character itself, while the overlay of the right size keeps
  // its slot.
  EXPECT_EQ(hero.overlayNames[0], "");
  EXPECT_EQ(sprite.overlaySlots[0], -1);
  EXPECT_NE(sprite.overlaySlots[1], -1);
  // The flag makes the next draw go through the names again; as the bad one is now empty, no
  // second report follows.
  hero.overlaysChanged = 1;
  engine::DrawCharacterSprite(sprite);
  EXPECT_EQ(scope.reports.size(), 1u);
  EXPECT_EQ(host.draws.back().Slot(), host.slots["hat.png"]);
}

TEST_F(CharacterSpriteTest, ShadowShrinksAsTheCharacterRises) {
  host.images["shadow.png"] = {144, 32};  // 6 columns of 24 x 8: half width 12
  scope.strings[3][0] = "shadow.png";
  hero.pageOptions = {3};
  hero.height = 40;
  engine::ViewValues().shadowSetting = 1;
  engine::CharacterSprite sprite(&hero);
  // At normal scale the sheet itself is drawn with Blit, so the single Stretch is the shadow. At
  // height 40 it loses 9 pixels on each side, leaving 6 of its 24.
  const std::vector<RecordedDraw> stretched = host.DrawsOf("Stretch");
  ASSERT_EQ(stretched.size(), 1u);
  const int x = sprite.screenX, base = sprite.baseY;
  EXPECT_EQ(stretched[0].x1, x - 12 + 9);
  EXPECT_EQ(stretched[0].x2, x + 12 - 9);
  EXPECT_EQ(stretched[0].y1, base - 8 + 5);
  EXPECT_EQ(stretched[0].y2, base - 5);
}

TEST_F(CharacterSpriteTest, FlashTintsInTwoPassesAndPutsTheToneBack) {
  hero.effects[2] = 0xC83264;  // red +100, green -50, blue neutral (100 is neutral)
  hero.effects[3] = 10;        // flash length
  hero.effects[4] = 5;         // half of it left: f = 500
  engine::CharacterSprite sprite(&hero);
  // Brightness stops at 255, so the first pass can only darken: green becomes 255 - 63 = 192. The
  // red gain of 127 needs a second pass that adds the sheet on top.
  const std::vector<RecordedDraw> blits = host.DrawsOf("Blit");
  ASSERT_EQ(blits.size(), 2u);
  // delta = trunc(trunc((c - 100) x 500 / 1000) x 2.55): red 127, green -63, blue 0.
  EXPECT_EQ((std::vector<int>{blits[0].bright[0], blits[0].bright[1], blits[0].bright[2]}),
            (std::vector<int>{255, 192, 255}));
  EXPECT_EQ(blits[1].blend, engine::kBlendAdd);
  EXPECT_EQ((std::vector<int>{blits[1].bright[0], blits[1].bright[1], blits[1].bright[2]}),
            (std::vector<int>{127, 0, 0}));
  EXPECT_EQ(host.toneApplied, 1);
}

// A character off the screen measures its sheet without asking for it to be drawn (so the
// cache may give the sheet back to make room); on the screen again it asks and is drawn.
TEST_F(CharacterSpriteTest, ACharacterOffTheScreenDoesNotAskForItsSheet) {
  engine::CharacterSprite sprite(&hero);
  ASSERT_EQ(host.asked, (std::vector<std::int32_t>{1}));
  const std::size_t drawn = host.draws.size();
  // The request made while building the sprite is dropped, so that any entry found later comes
  // from the draws below.
  host.asked.clear();
  hero.x = 80;  // 2560 pixels to the right of the view
  hero.fineX = 80 * 64;
  engine::DrawCharacterSprite(sprite);
  EXPECT_TRUE(host.asked.empty());
  EXPECT_EQ(host.draws.size(), drawn);
  hero.x = 10;
  hero.fineX = 10 * 64;
  engine::DrawCharacterSprite(sprite);
  EXPECT_EQ(host.asked, (std::vector<std::int32_t>{1}));
  EXPECT_GT(host.draws.size(), drawn);
}

// A sheet refused for want of room is no broken file: the sprite draws nothing meanwhile and
// asks again at each draw, and draws it once it loads. A missing file is asked for once.
TEST_F(CharacterSpriteTest, ASheetRefusedForRoomIsAskedAgainAndDrawnOnceItLoads) {
  const auto loadsOf = [&](const std::string& name) {
    // A load entry starts with the file name and a space; matching the space too keeps a longer
    // name from being counted.
    return std::count_if(host.loads.begin(), host.loads.end(),
                         [&](const std::string& load) { return load.rfind(name + " ", 0) == 0; });
  };
  engine::World().GraphicRefreshFlag = false;  // no frame asks for every sheet again
  host.roomShort.insert("hero.png");
  engine::CharacterSprite sprite(&hero);
  engine::DrawCharacterSprite(sprite);
  EXPECT_TRUE(host.draws.empty());
  EXPECT_EQ(sprite.loadFailed, 0);
  // One load came from building the sprite and one from the draw, as loadFailed stayed 0 after the
  // refusal.
  EXPECT_EQ(loadsOf("hero.png"), 2);
  host.roomShort.clear();
  engine::DrawCharacterSprite(sprite);
  ASSERT_FALSE(host.draws.empty());
  EXPECT_EQ(LastChipDraw().Slot(), 1);
  EXPECT_EQ(hero.effects[0], 24);
  engine::DrawCharacterSprite(sprite);
  // The third load succeeded, and the draw after it used the loaded sheet without a fourth.
  EXPECT_EQ(loadsOf("hero.png"), 3);

  hero.sprite = nullptr;
  hero.graphicFile = "gone.png";
  engine::CharacterSprite missing(&hero);
  engine::DrawCharacterSprite(missing);
  // Here loadFailed is set, and it stops the second draw from trying the file again.
  EXPECT_EQ(missing.loadFailed, 1);
  EXPECT_EQ(loadsOf("gone.png"), 1);
}

TEST_F(CharacterSpriteTest, DoubledScreenStretchesEveryCorner) {
  engine::StartUpState().ScreenScale = 2;
  engine::StartUpState().ScreenWidth = 1280;
  engine::StartUpState().ScreenHeight = 960;
  engine::CharacterSprite sprite(&hero);
  const std::vector<RecordedDraw> stretched = host.DrawsOf("Stretch");
  ASSERT_EQ(stretched.size(), 1u);
  // The sprite's own position stays in unscaled pixels; only the corners handed to the host are
  // doubled, so the 24 x 32 cell covers 48 x 64.
  const int x = sprite.screenX, y = sprite.screenY;
  EXPECT_EQ((std::vector<int>{stretched[0].x1, stretched[0].y1, stretched[0].x2, stretched[0].y2}),
            (std::vector<int>{2 * (x - 12), 2 * (y - 32), 2 * (x + 12), 2 * y}));
}

}  // namespace
