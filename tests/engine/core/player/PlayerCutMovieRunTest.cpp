// A game plays a movie file cut at half its bytes as picture 1 in the built player: an MP4 whose
// index comes first (it still declares its whole length of 3 s), an AVI (also cut exactly
// between two chunks, where no packet is torn), an MP4 whose index came last (cut away with the
// second half, so the show itself fails) and an Ogg Theora movie.
// The game reads the movie's time every frame until it has stood still for a second and a
// half, then its length, and writes both. A movie that plays stops on the last frame its data
// holds whole: the time reads that frame's and the length the frames that are there. Each file
// whose container declares more is reported once as one that could not be read correctly (the
// report of the show that fails); an Ogg file declares no length, so its cut is a shorter movie
// to the player, as it is to libavcodec. The game goes on to its end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/core/player/ProbeGame.h"
#include "tests/support/CutMovieFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace probe_game;

// Variables: the movie's time, its length, the time read a frame before, their difference, the
// frames the time has stood still, and which press comes next.
constexpr std::int32_t kTime = 2000010, kLength = 2000011, kBefore = 2000012, kChange = 2000013, kStill = 2000014;
constexpr std::int32_t kParity = 2000015;
// The input simulation's press of the left mouse button.
constexpr std::int32_t kMouseLeft = 0x20000001;

EventCommand PictureValue(std::int32_t variable, std::int32_t id, std::int32_t query, std::int8_t indent) {
  return Cmd(cmd::kVariableOperationPlus, indent, {variable, 0x4000, id, query});
}

// Shows the file, then every frame presses confirm or the left mouse button, in turn, and reads
// the time, until it has not changed for 90 frames; then the length, and both into result.txt.
// The report of the cut file waits for either press: the press of a frame is still pending when
// the pictures step after the events, and is new to the wait's poll (the other was the last).
CommonEvent CutMovieGame(const std::string& file) {
  std::vector<EventCommand> c;
  // The show that fails reports at once: its confirm is pressed before it.
  Append(c, Wait(2));
  Append(c, Press(0x01));
  Append(c, ShowPicture(1, "Picture/" + file, false, 0, 0));
  Append(c, Set(kStill, 0));
  Append(c, Set(kBefore, -1));
  Append(c, Set(kParity, 0));
  Append(c, Cmd(cmd::kLoop, 0));
  Append(c, If(kParity, 2, 0, 1));
  Append(c, Press(0x01, 2));
  Append(c, Set(kParity, 1, 2));
  Append(c, Cmd(cmd::kElseCase, 1, {0}));
  Append(c, Press(kMouseLeft, 2));
  Append(c, Set(kParity, 0, 2));
  Append(c, EndIf(1));
  Append(c, Wait(1, 1));
  Append(c, PictureValue(kTime, 1, 21, 1));
  Append(c, Set(kChange, kTime, 1));
  Append(c, Cmd(cmd::kVariableOperation, 1, {kChange, kBefore, 0, 0x200}));
  Append(c, Add(kStill, 1, 1));
  Append(c, If(kChange, 5, 0, 1));
  Append(c, Set(kStill, 0, 2));
  Append(c, EndIf(1));
  Append(c, Set(kBefore, kTime, 1));
  Append(c, If(kStill, 1, 90, 1));
  Append(c, Cmd(cmd::kBreak, 2));
  Append(c, EndIf(1));
  Append(c, Cmd(cmd::kEmptyLine, 1));
  Append(c, Cmd(cmd::kLoopEnd, 0));
  Append(c, PictureValue(kLength, 1, 22, 0));
  Append(c, Line("time \\v[10] length \\v[11]", "result.txt"));
  Append(c, Cmd(cmd::kEndGame));
  return Event("切れたムービー", 0x21, 2000099, 0, c);
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(PlayerCutMovieRun, ACutMovieStopsOnItsLastWholeFrameReadsItsRealLengthAndIsReportedOnce) {
  const fs::path root = fs::temp_directory_path() / ("cut_movie_run_" + std::to_string(::getpid()));
  fs::create_directories(root);
  const std::string movies = std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/";
  const std::string indexFirst = (root / "index_first.mp4").string();
  ASSERT_TRUE(zd_cut_movie::CopyWithIndexFirst(movies + "tiny.mp4", indexFirst));
  struct Case {
    const char* file;  // as the game names it
    std::string whole;
    int headerBytes;  // before each frame's data, where the index points (AVI); -1 no index
    bool plays;       // the show opens it (its index is in the half kept)
    bool reported;    // its data ends before a length it declares
    bool betweenChunks = false;  // cut back to the start of the frame the half tears
  };
  const std::vector<Case> cases = {
      {"cut_first.mp4", indexFirst, 0, true, true},
      {"cut.avi", movies + "tiny.avi", 8, true, true},
      {"cut_between.avi", movies + "tiny.avi", 8, true, true, true},
      {"cut_last.mp4", movies + "tiny.mp4", 0, false, true},
      {"cut.ogv", movies + "title_loop.ogv", -1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path game = root / (std::string("game_") + c.file);
    ASSERT_TRUE(WriteProbeGame(game, {CutMovieGame(c.file)}));
    std::vector<std::uint8_t> half = zd_cut_movie::FirstHalf(c.whole);
    if (c.betweenChunks) {
      const std::int64_t start =
          zd_cut_movie::StartOfFirstTornFrame(c.whole, static_cast<std::int64_t>(half.size()), c.headerBytes);
      ASSERT_GT(start, 0);
      half.resize(static_cast<std::size_t>(start));
    }
    ASSERT_TRUE(zd_cut_movie::WriteBytes((game / "Data/Picture" / c.file).string(), half));
    {
      RunningPlayer player(ZD_PLAYER_PROGRAM, game, {}, kRunWithoutWindow);
      EXPECT_EQ(player.Wait(60), 0) << ReadFileText(game / "player_stderr.txt")
                                     << ReadFileText(game / "Game_ErrorLog.txt");
    }
    const std::string log = ReadFileText(game / "Game_ErrorLog.txt");
    EXPECT_EQ(Occurrences(log, std::string("Data/Picture/") + c.file + " ] could not be read correctly."),
              c.reported ? 1u : 0u)
        << log;
    const std::string result = ReadFileText(game / "result.txt");
    if (c.plays) {
      const int frames =
          c.headerBytes >= 0
              ? zd_cut_movie::WholeVideoFramesWithin(c.whole, static_cast<std::int64_t>(half.size()), c.headerBytes)
              : zd_cut_movie::DecodedVideoFrames((game / "Data/Picture" / c.file).string());
      ASSERT_GT(frames, 2);
      ASSERT_LT(frames, 20);
      EXPECT_EQ(result, "time " + std::to_string((frames - 1) * 100) + " length " + std::to_string(frames * 100) +
                            "\r\n");
    } else {
      // No picture: the game reads what it reads of none, and goes on all the same.
      EXPECT_EQ(result.rfind("time ", 0), 0u) << result;
    }
  }
  if (!HasFailure()) fs::remove_all(root);
}

}  // namespace
