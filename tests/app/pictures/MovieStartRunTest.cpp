// An MPEG-1 program stream with a keyframe every 12 frames (gop12.mpg, whose frames are decoded
// a frame before they are shown) as a picture, on Direct3D 11, Direct3D 9 and the software
// path: the player shows the movie from its first frame. The movie clock is the test's: it
// stands still while the window is read after the show, so the frame in the window is the one
// the show's seek to the start delivered, and then moves to 0.2 s and 0.5 s (frames 5 and
// 12). Each read is matched against libavcodec's decode of every frame, turned into RGB by
// libswscale (BT.601, studio and full range both tried, so that the match names the frame
// whatever range rule the back end follows).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tools/eventdata/MovieGame.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "tests/support/PlayerInProcess.h"

namespace {

using namespace picture_run;

enum class StartBackEnd { kDirect3D11, kDirect3D9, kSoftware };

std::atomic<std::int64_t> gStartMovieClockUs{1000000};
std::uint64_t StartMovieClock() { return static_cast<std::uint64_t>(gStartMovieClockUs.load()); }

// The platform player's target frame of the game's one movie, -1 while there is none.
int StartShownFrame() {
  const ZeDod::HandleTypeInfo& info = ZeDod::HandleTypeTable[ZeDod::HANDLETYPE_MOVIE];
  for (int i = info.LowestIndex; info.UsedFlag && info.Slots != nullptr && i <= info.HighestIndex; ++i) {
    if (info.Slots[i] == nullptr) continue;
    auto* movie = reinterpret_cast<ZeDod::MovieRecord*>(info.Slots[i]);
    const ZeDod::PlatformMoviePlayer* player = ZeDod::GetPlatformMoviePlayer(movie);
    return player != nullptr ? player->TargetFrame : -1;
  }
  return -1;
}

#if ZD_HAVE_SWSCALE
using StartRgb = std::vector<std::uint8_t>;

// The decoded frames as RGB24 in the given range.
std::vector<StartRgb> StartReferenceRgb(const zd_mf_test::ReferenceMovie& movie, bool fullRange) {
  std::vector<StartRgb> frames;
  const int w = movie.width, h = movie.height;
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
  if (sws == nullptr) return frames;
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(sws, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  for (const zd_mf_test::Planes& planes : movie.frames) {
    std::vector<std::uint8_t> u, v;
    for (std::size_t i = 0; i + 1 < planes.uv.size(); i += 2) u.push_back(planes.uv[i]), v.push_back(planes.uv[i + 1]);
    const std::uint8_t* in[3] = {planes.y.data(), u.data(), v.data()};
    const int strides[3] = {w, w / 2, w / 2};
    StartRgb rgb(static_cast<std::size_t>(w) * h * 3);
    std::uint8_t* out[1] = {rgb.data()};
    const int outStride[1] = {w * 3};
    sws_scale(sws, in, strides, 0, h, out, outStride);
    frames.push_back(std::move(rgb));
  }
  sws_freeContext(sws);
  return frames;
}

// PSNR of the window's rectangle at (0, 0) against the frame.
double StartPsnr(const zd_test::WindowPixels& shot, const StartRgb& frame, int w, int h) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = shot.At(x, y);
      const std::uint8_t* e = &frame[(static_cast<std::size_t>(y) * w + x) * 3];
      for (int c = 0; c < 3; ++c) {
        const double d = Channel(p, 16 - 8 * c) - e[c];
        sum += d * d;
      }
    }
  const double mse = sum / (3.0 * w * h);
  return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}
#endif

class MovieStartRun : public ::testing::TestWithParam<StartBackEnd> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  engine::testing::ScratchGameFolder folder_;
};

TEST_P(MovieStartRun, AProgramStreamShowsFromItsFirstFrame) {
#if !ZD_HAVE_SWSCALE
  GTEST_SKIP() << "the reference frames need libswscale";
#else
  const std::string movie = zd_mf_test::MovieFixturePath("gop12.mpg");
  const zd_mf_test::ReferenceMovie reference = zd_mf_test::DecodeReference(movie);
  ASSERT_EQ(reference.frames.size(), 50u);
  ASSERT_EQ(reference.width, 352);
  ASSERT_EQ(reference.height, 288);
  const std::vector<StartRgb> studio = StartReferenceRgb(reference, false), full = StartReferenceRgb(reference, true);
  ASSERT_EQ(studio.size(), 50u);

  ASSERT_TRUE(WriteMovieGame(folder_.Path().string(), movie));
  const StartBackEnd backEnd = GetParam();
  folder_.WriteFile("Game.ini", std::string("[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\nSoftModeFlag=") +
                                    (backEnd == StartBackEnd::kSoftware ? "1" : "0") + "\r\n" +
                                    (backEnd == StartBackEnd::kDirect3D9 ? "Old_DirectX_Use=1\r\n" : ""));
  // The movie times of the three reads (microseconds after the show) and their frames.
  const std::vector<std::pair<std::int64_t, int>> stops = {{0, 0}, {200000, 5}, {500000, 12}};
  std::vector<zd_test::WindowPixels> reads;
  std::vector<int> targets;
  {
    FreshRun run;
    PictureRunPlayer& player = run.player;
    player.folder = folder_.Path();
    player.lastPoll = 2000;
    player.awaited = {"never_written.txt"};
    int shownAt = -1;
    player.onPoll = [&](PictureRunPlayer& p) {
      if (shownAt < 0) {
        if (!fs::exists(p.folder / kMovieGameShownFile) || StartShownFrame() < 0) return;
        shownAt = p.frames;
      }
      // Each stop is held for a few player frames, then the window is read: by then it shows
      // a draw made at that movie time.
      const std::size_t k = reads.size();
      if (k >= stops.size()) return;
      if (p.frames == shownAt + 6 * static_cast<int>(k) + 6) {
        reads.push_back(zd_test::ReadWindowPixels(p.Handle()));
        targets.push_back(StartShownFrame());
        if (k + 1 < stops.size()) {
          gStartMovieClockUs += stops[k + 1].first - stops[k].first;
        } else {
          PostMessageW(p.Handle(), WM_CLOSE, 0, 0);
        }
      }
    };
    gStartMovieClockUs = 1000000;
    ZeDod::SetMovieClock(StartMovieClock);
    zd_test::RunPlayerInProcess(player);
    ZeDod::SetMovieClock(nullptr);
  }
  ASSERT_EQ(reads.size(), stops.size()) << "the movie was not shown";
  // Kept as PNGs when ZD_PICTURE_SHOTS names a folder.
  if (const char* keep = std::getenv("ZD_PICTURE_SHOTS"); keep != nullptr) {
    for (std::size_t k = 0; k < reads.size(); ++k) {
      RgbaImage image(reads[k].width, reads[k].height);
      for (std::size_t i = 0; i < reads[k].pixels.size(); ++i) image.pixels[i] = 0xFF000000u | reads[k].pixels[i];
      std::error_code error;
      fs::create_directories(keep, error);
      WritePngFile((fs::path(keep) / ("gop12-" + std::to_string(k) + "-" +
                                      std::to_string(static_cast<int>(backEnd)) + ".png")).string(), image);
    }
  }
  for (std::size_t k = 0; k < reads.size(); ++k) {
    SCOPED_TRACE("the read at " + std::to_string(stops[k].first / 1000) + " ms");
    ASSERT_GE(reads[k].width, 352);
    ASSERT_GE(reads[k].height, 288);
    EXPECT_EQ(targets[k], stops[k].second);
    // The frame the window shows best, in either range.
    int best = -1;
    double bestPsnr = 0, second = 0;
    for (int f = 0; f < 50; ++f) {
      const double psnr = std::max(StartPsnr(reads[k], studio[static_cast<std::size_t>(f)], 352, 288),
                                   StartPsnr(reads[k], full[static_cast<std::size_t>(f)], 352, 288));
      if (psnr > bestPsnr) second = bestPsnr, bestPsnr = psnr, best = f;
      else if (psnr > second) second = psnr;
    }
    EXPECT_EQ(best, stops[k].second) << "PSNR " << bestPsnr;
    // A picture of the movie, not something that merely resembles it most.
    EXPECT_GE(bestPsnr, 30.0);
    EXPECT_GE(bestPsnr, second + 3.0) << "the frames are told apart";
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(BackEnds, MovieStartRun,
                         ::testing::Values(StartBackEnd::kDirect3D11, StartBackEnd::kDirect3D9, StartBackEnd::kSoftware),
                         [](const ::testing::TestParamInfo<StartBackEnd>& info) {
                           return info.param == StartBackEnd::kDirect3D11  ? std::string("Direct3D11")
                                  : info.param == StartBackEnd::kDirect3D9 ? std::string("Direct3D9")
                                                                           : std::string("Software");
                         });

}  // namespace
