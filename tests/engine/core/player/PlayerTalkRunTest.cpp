// The sample game's opening message seen for real: the player's window, read back from the X
// server, shows the message's glyphs in the message area; an injected confirm closes it and
// the opening event goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/StartUp.h"
#include "engine/core/input/InputState.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventCommandCodes.h"
#include "platform/user32/User32.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/ScriptedPlayer.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/PlayerInProcess.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/eventdata/SampleEventData.h"
#include "tools/gamedata/GameDataWriter.h"
#include "tools/gamedata/PngWriter.h"
#include "tools/gamedata/SampleGame.h"
#include "tools/scripts/ScriptWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace {

namespace fs = std::filesystem;

// The player with a scripted frame: reads the window at two polls and presses confirm at one.
class TalkProbePlayer : public zd_test::ScriptedPlayer {
 public:
  int probeTypedAt = 40, downAt = -1, confirmAt = 50, probeClosedAt = 60, closeAt = 66;
  zd_test::WindowPixels typed, closed;
  int openingDoneBeforeConfirm = -1;

 protected:
  void OnFrame() override {
    if (frames == probeTypedAt) typed = zd_test::ReadWindowPixels(LibraryWindow());
    if (frames == downAt) engine::GetInputState().verticalRepeat = 2;  // down went down
    if (frames == confirmAt) {
      openingDoneBeforeConfirm = GetVariable(2000001);
      engine::GetInputState().buttonPressed[0] = 1;  // the confirm key went down
    }
    if (frames == probeClosedAt) closed = zd_test::ReadWindowPixels(LibraryWindow());
    if (frames == closeAt) CloseWindow();
  }
};

// Columns of the message band (y 300..339) that hold ink, grouped into runs.
std::vector<std::pair<int, int>> InkRuns(const zd_test::WindowPixels& shot, int& top, int& bottom, int bandTop = 300,
                                         int bandBottom = 340) {
  std::vector<std::pair<int, int>> runs;
  top = shot.height, bottom = -1;
  int start = -1;
  for (int x = 0; x <= shot.width; ++x) {
    bool ink = false;
    for (int y = bandTop; x < shot.width && y < bandBottom && y < shot.height; ++y) {
      if ((shot.At(x, y) & 0xFFFFFF) != 0) {
        ink = true;
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (ink && start < 0) start = x;
    if (!ink && start >= 0) runs.emplace_back(start, x - 1), start = -1;
  }
  return runs;
}

void SaveShot(const zd_test::WindowPixels& shot, const std::string& path) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t p : shot.pixels)
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p), 255});
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  gamedata::WriteFileBytes(path, gamedata::EncodePngRgba(shot.width, shot.height, rgba));
}

// The sample's map images turned black at their own sizes, so the map scene behind the
// message leaves the message area's ink as the only light pixels.
void BlackenMapImages(const fs::path& game) {
  // The tiles, the characters and the shadow chip under the characters.
  std::vector<fs::path> images = {game / "Data" / gamedata::kSampleShadowFile};
  for (const char* folder : {"Data/MapChip", "Data/CharaChip"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(game / folder, error))
      images.push_back(entry.path());
  }
  for (const fs::path& image : images) {
    std::ifstream in(image, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    if (png.size() < 24) continue;
    // The IHDR chunk's width and height, big-endian, at bytes 16 and 20.
    const auto at = [&png](std::size_t i) {
      return static_cast<int>(png[i] << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3]);
    };
    const int w = at(16), h = at(20);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
    for (std::size_t k = 3; k < rgba.size(); k += 4) rgba[k] = 255;
    gamedata::WriteFileBytes(image.string(), gamedata::EncodePngRgba(w, h, rgba));
  }
}

// Runs the player on a copy of the sample game (changed by `adjust`) until it closes.
template <typename Adjust>
void RunSampleCopy(TalkProbePlayer& player, Adjust adjust) {
  engine::testing::ScratchGameFolder folder;
  std::error_code error;
  fs::copy(ZD_SAMPLE_GAME_DIR, folder.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           error);
  ASSERT_FALSE(error);
  // The software renderer: the glyph checks compare with its pixels.
  folder.WriteFile("Game.ini", "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n");
  BlackenMapImages(folder.Path());
  adjust(folder.Path().string());
  zd_test::InstallPlayer(player);
  engine::testing::RunStartUpAndShutdown("");
  zd_test::RemovePlayer();
}

TEST(PlayerTalkRun, SampleOpeningMessageShowsAndConfirmClosesIt) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine::testing::CoreStateScope state;
  TalkProbePlayer player;
  RunSampleCopy(player, [](const std::string&) {});

  ASSERT_EQ(player.typed.width, 640);
  SaveShot(player.typed, "/tmp/shots/talk-opening-message.png");
  int top = 0, bottom = 0;
  const auto runs = InkRuns(player.typed, top, bottom);
  // "冒険の始まりです。": nine glyphs from the message origin (16, 304) rightwards, each its own
  // run of ink columns (a glyph of separate strokes may split, none may join its neighbour).
  ASSERT_GE(runs.size(), 9u);
  EXPECT_GE(runs.front().first, 16);
  EXPECT_LE(runs.front().first, 20);
  EXPECT_GE(top, 304);
  EXPECT_LE(bottom, 304 + 30);
  // Nothing above the message area.
  int above = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 640; ++x) above += (player.typed.At(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
  EXPECT_EQ(above, 0);
  // The opening waited for the message; the confirm closed it and the event went on.
  EXPECT_EQ(player.openingDoneBeforeConfirm, 0);
  EXPECT_EQ(GetVariable(2000001), 1);
  ASSERT_EQ(player.closed.width, 640);
  int inkAfter = 0, t2 = 0, b2 = 0;
  for (const auto& run : InkRuns(player.closed, t2, b2)) inkAfter += run.second - run.first + 1;
  EXPECT_EQ(inkAfter, 0);
}

}  // namespace

namespace {

struct InkBox {
  int left, top, right, bottom;  // inclusive
};

// FreeType's monochrome glyphs of `text` (ASCII) in the face at `path`, `ppem` pixels, laid
// out from (x, baseline) by their rounded advances: each glyph's ink box.
std::vector<InkBox> FreeTypeMonoBoxes(const std::string& path, int ppem, const std::string& text, int x,
                                      int baseline) {
  std::vector<InkBox> boxes;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return boxes;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) == 0) {
    int pen = x;
    for (char c : text) {
      if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        break;
      const FT_GlyphSlot g = face->glyph;
      // The bitmap's inked rows and columns.
      int l = 1 << 20, r = -1, t = 1 << 20, b = -1;
      for (unsigned row = 0; row < g->bitmap.rows; ++row)
        for (unsigned col = 0; col < g->bitmap.width; ++col)
          if (g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col / 8] & (0x80 >> (col % 8))) {
            l = std::min(l, static_cast<int>(col)), r = std::max(r, static_cast<int>(col));
            t = std::min(t, static_cast<int>(row)), b = std::max(b, static_cast<int>(row));
          }
      if (r >= 0)
        boxes.push_back({pen + g->bitmap_left + l, baseline - g->bitmap_top + t, pen + g->bitmap_left + r,
                         baseline - g->bitmap_top + b});
      pen += static_cast<int>((g->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return boxes;
}

// The ink box of each column run of the band.
std::vector<InkBox> CapturedBoxes(const zd_test::WindowPixels& shot, int bandTop, int bandBottom) {
  int top = 0, bottom = 0;
  std::vector<InkBox> boxes;
  for (const auto& [l, r] : InkRuns(shot, top, bottom, bandTop, bandBottom)) {
    InkBox box{l, 1 << 20, r, -1};
    for (int y = bandTop; y < bandBottom; ++y)
      for (int x = l; x <= r; ++x)
        if ((shot.At(x, y) & 0xFFFFFF) != 0) box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
    boxes.push_back(box);
  }
  return boxes;
}

TEST(PlayerTalkRun, PlainGlyphsMatchFreeTypeAndKeysChooseTheSecondChoice) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  engine::testing::CoreStateScope state;
  TalkProbePlayer player;
  player.probeTypedAt = 40, player.downAt = 45, player.confirmAt = 50, player.probeClosedAt = 60, player.closeAt = 62;
  RunSampleCopy(player, [](const std::string& game) {
    // Plain glyphs (font smoothing 1).
    gamedata::GameDatContents dat = gamedata::DefaultGameDat();
    dat.bytes[14] = 1;
    gamedata::WriteFileBytes(game + "/Data/BasicData/Game.dat", gamedata::WriteGameDat(dat));
    // The opening: a message in two lines, the second in colour 2, then three choices whose
    // case sets variable 2000020 to 1, 2 or 3 (a variable the sample leaves alone).
    std::vector<CommonEvent> events = SampleCommonEvents();
    events[1].commands = {script::Message("Hello\n\\c[2]World"),
                          script::Choice({"One", "Two", "Three"}),
                          script::Case(2),
                          script::Operation(2000020, 1, 0, script::kSet, script::kPlus, 0, 0, 1),
                          script::Case(3),
                          script::Operation(2000020, 2, 0, script::kSet, script::kPlus, 0, 0, 1),
                          script::Case(4),
                          script::Operation(2000020, 3, 0, script::kSet, script::kPlus, 0, 0, 1),
                          script::BranchEnd(),
                          script::Operation(2000001, 1, 0, script::kSet),
                          MakeCommand(cmd::kEmptyLine)};
    CommonEventFileOptions options;
    WriteBytesToFile(game + "/Data/BasicData/CommonEvent.dat", WriteCommonEventFileImage(events, options));
  });
  ASSERT_EQ(player.typed.width, 640);
  SaveShot(player.typed, "/tmp/shots/talk-hello-world.png");
  // "Hello" against FreeType's monochrome rendering of the same face at the same size, drawn
  // from the message origin (16, 304) with the face's ascent as the baseline.
  const std::string face = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
  const std::vector<InkBox> captured = CapturedBoxes(player.typed, 300, 329);
  int ascent = 0;
  {
    FT_Library library = nullptr;
    FT_Face f = nullptr;
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, face.c_str(), 0, &f) == 0) {
      const TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
      const double units = f->units_per_EM;
      ascent = static_cast<int>(std::lround(os2->usWinAscent * 22.0 / units));
      FT_Done_Face(f);
    }
    FT_Done_FreeType(library);
  }
  const std::vector<InkBox> reference = FreeTypeMonoBoxes(face, 22, "Hello", 16, 304 + ascent);
  ASSERT_EQ(reference.size(), 5u);
  ASSERT_EQ(captured.size(), reference.size());
  for (std::size_t k = 0; k < reference.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(captured[k].left, reference[k].left, 1);
    EXPECT_NEAR(captured[k].right, reference[k].right, 1);
    EXPECT_NEAR(captured[k].top, reference[k].top, 1);
    EXPECT_NEAR(captured[k].bottom, reference[k].bottom, 1);
  }
  // "World" in colour 2 of the System DB (80, 200, 255), every inked pixel of it.
  int world = 0, otherColour = 0;
  for (int y = 330; y < 362; ++y)
    for (int x = 0; x < 200; ++x) {
      const std::uint32_t p = player.typed.At(x, y) & 0xFFFFFF;
      if (p == 0) continue;
      (p == 0x50C8FFu ? world : otherColour) += 1;
    }
  EXPECT_GT(world, 50);
  EXPECT_EQ(otherColour, 0);
  // The choice cursor (the sample's 24 x 24 image, white border) frames the first line: its
  // top-left corner, blended at the cursor's blink opacity (185..255) over black. A new game
  // writes -1 to the choice position's system values, which stores their defaults (x 320,
  // y 170): the window's top is at y 170, not centred on it as for a position of -1.
  const std::uint32_t corner = player.typed.At(289, 181);
  EXPECT_GE(corner >> 16 & 0xFF, 180u);
  EXPECT_GE(corner & 0xFF, 180u);
  // Down, then confirm on the three choices: the second choice's case ran.
  EXPECT_EQ(GetVariable(2000020), 2);
  EXPECT_EQ(GetVariable(2000001), 1);
}

}  // namespace
