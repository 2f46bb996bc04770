// Pictures saved through the save store, cleared, and loaded back: the load sets them up again
// (their file loaded by the player's picture host) and the band drawing shows them in a real
// window exactly where they were, compared with pixels computed here.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "app/PlayerGraphics.h"
#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "engine/core/EngineServices.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/map/save/SaveTestSupport.h"
#include "tests/support/EngineScreenWindow.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"

namespace {

// Draws two pictures from a small two-colour image, saves them, clears the list, loads the save
// and compares the whole window with an expected image built by hand. BandImageHost supplies the
// image from memory and counts its loads, so the test can tell that the load fetched the file
// again. SaveTestWorld keeps the save file in memory and collects reported errors. Colours are
// held as separate components and packed into one number for the pixel comparison.
struct SavedColour {
  int r, g, b;
};
constexpr SavedColour kTop = {230, 180, 30};
constexpr SavedColour kBottom = {30, 160, 90};
constexpr SavedColour kGround = {20, 20, 50};

// Packs as 0xRRGGBB, so kTop (230, 180, 30) becomes 0xE6B41E. Components must lie in 0..255, or
// they spill into their neighbours.
std::uint32_t PackSaved(SavedColour c) { return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | std::uint32_t(c.b); }

// The 40 x 20 test image: its top half one colour, its bottom half the other.
std::string TwoBandPng() {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const SavedColour c = y < 10 ? kTop : kBottom;
      rgb.insert(rgb.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
    }
  const std::vector<std::uint8_t> png = zd_test::EncodeRgbPng(40, 20, rgb);
  return std::string(png.begin(), png.end());
}

class BandImageHost : public PlayerPictureHost {
 public:
  // Counts successful name matches only; a request for another file returns -1 before reaching it.
  int loads = 0;
  bool PictureFileExists(const std::string& name) override { return name == "band.png"; }
  int LoadGraphFile(const std::string& name) override {
    if (name != "band.png") return -1;
    ++loads;
    return engine::GetScreenGraphics().LoadGraphFromMemory(TwoBandPng());
  }
  void ReportError(const std::string& message, const std::string&, const std::string&) override {
    reports.push_back(message);
  }
  std::vector<std::string> reports;
};

class SaveWindowTest : public zd_test::EngineScreenWindowTest {
 protected:
  // The base is constructed before the host member, so it may keep this address but must not call
  // through it yet.
  SaveWindowTest() : EngineScreenWindowTest(u"SaveWindowTest", &host) {}

  BandImageHost host;
  SaveTestWorld world;

  void SetUp() override {
    EngineScreenWindowTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    SetDatabaseTypeCount(GetVariableDatabase(), 1);
  }

  zd_test::WindowPixels DrawAndRead() {
    DrawPicturesOver(kGround.r, kGround.g, kGround.b);
    return zd_test::ReadWindowPixels(zd_test::SoftwareScreenWindowHandle());
  }
};

TEST_F(SaveWindowTest, PicturesLoadedFromASaveAreDrawnWhereTheyWereSaved) {
  // At its own size the image covers x 120..159 and y 80..99, with the colour changing at y 90.
  engine::PictureShowArgs plain;
  plain.x = 120, plain.y = 80;
  engine::ShowPictureRange(5, 5, "band.png", plain);
  engine::PictureShowArgs zoomed;
  // At 300 percent the 40 x 20 image becomes 120 x 60, so each band is 30 rows high.
  zoomed.x = 360, zoomed.y = 240, zoomed.zoomX = zoomed.zoomY = 300;
  engine::ShowPictureRange(8, 8, "band.png", zoomed);
  ASSERT_TRUE(host.reports.empty()) << host.reports.front();
  ASSERT_TRUE(world.store().SaveGame(1, "Save/SaveData"));

  // A fresh game shows nothing; the load brings both pictures back with their file.
  engine::ClearPictures(engine::ThePictureList(), true);
  // The point (130, 85) lies in the top band of the first picture, so finding the ground colour
  // there proves that the clear took effect. The mask drops the byte above the colour.
  EXPECT_EQ(DrawAndRead().At(130, 85) & 0xFFFFFF, PackSaved(kGround));
  const int loadsBefore = host.loads;
  ASSERT_TRUE(world.store().ReadSaveFile(1, true, false, "Save/SaveData"));
  EXPECT_TRUE(world.reports.empty());
  EXPECT_GT(host.loads, loadsBefore);
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 2u);

  const zd_test::WindowPixels shown = DrawAndRead();
  ASSERT_EQ(shown.width, 640);
  zd_test::SaveShownPng(shown);
  std::vector<std::uint32_t> expected(640 * 480, PackSaved(kGround));
  auto put = [&](int x, int y, SavedColour c) { expected[std::size_t(y * 640 + x)] = PackSaved(c); };
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) put(120 + x, 80 + y, y < 10 ? kTop : kBottom);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) put(360 + x, 240 + y, y < 30 ? kTop : kBottom);
  int wrong = 0, first = -1;
  // The first wrong index is kept for the message and turned back into a position: 51320 is 80 *
  // 640 + 120, so (120, 80).
  for (int i = 0; i < 640 * 480; ++i) {
    if ((shown.pixels[std::size_t(i)] & 0xFFFFFF) != expected[std::size_t(i)]) {
      if (first < 0) first = i;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "first at (" << first % 640 << ", " << first / 640 << ")";
}

}  // namespace
