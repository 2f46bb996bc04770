// Movie colours seen for real: the player runs make_movie_game's folder with each movie of a
// table (Theora of odd sizes, whose colour planes are (w + 1) / 2 x (h + 1) / 2; Theora,
// H.264, Motion JPEG 4:2:0 and 4:4:4 in studio and in full range; H.264 colour bars coded with
// BT.709's matrix, as HD video is, in both ranges) on the software path, on
// Direct3D 11 and on Direct3D 9, and reads the window at every player frame while the movie
// plays. Every read must be within 45 dB PSNR of the frame the movie showed as ffmpeg decodes
// it: libavcodec's frame turned into (full-range) RGB by libswscale with the colour matrix the
// frame states (BT.601 when it states none; an odd frame made even first, see
// ColourReferenceFrames), studio-range black 0 and white 255, full-range video as it is. The movies
// run on a clock of the player's frames, and the reads must see most of the movie's frames.
// Beside the committed movies, frames above 720p (2048 x 1152, MPEG-4 and Theora written here by
// libavcodec), which the devices take as a picture converted on the CPU rather than as planes:
// the window shows their top-left 640 x 480. On Direct3D 9 the frames of these go straight into
// the picture's texture (no RGB image between), from either player: the reads see them so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/pictures/MovieRunSupport.h"
#include "tests/app/pictures/PictureRunSupport.h"
#include "tools/eventdata/MovieGame.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"
#include "tests/support/PlayerInProcess.h"

#if ZD_HAVE_SWSCALE
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace picture_run;

struct ColourMovie {
  const char* file;
  int width, height;  // as the player shows it (the platform reader crops odd sizes to even)
  double floorDb;     // the lowest PSNR a read may have
  bool written = false;  // written at the first use into the temporary folder, not committed
};

// The movies of tools/eventdata/movies/make_range_movies.sh and title_loop.ogv.
const ColourMovie kColourMovies[] = {
    {"odd_321x241.ogv", 321, 241, 45.0},    {"odd_320x241.ogv", 320, 241, 45.0},
    {"odd_321x240.ogv", 321, 240, 45.0},    {"title_loop.ogv", 160, 120, 45.0},
    {"range_h264_tv.mp4", 160, 120, 45.0},  {"range_h264_pc.mp4", 160, 120, 45.0},
    {"range_mjpeg420.avi", 160, 120, 45.0}, {"range_mjpeg444.avi", 160, 120, 45.0},
    {"range_h264_bt709_tv.mp4", 160, 120, 45.0}, {"range_h264_bt709_pc.mp4", 160, 120, 45.0},
    {"large_2048x1152.mp4", 640, 480, 45.0, true}, {"large_2048x1152.ogv", 640, 480, 45.0, true},
};

enum ColourBackEnd { kColourSoftware = 0, kColourDirect3D11 = 1, kColourDirect3D9 = 2 };

using ColourFrame = std::vector<std::uint8_t>;  // rgb24, width x height

#if ZD_HAVE_SWSCALE
// ffmpeg's RGB of every frame of the movie: libavcodec's decode in presentation order, each
// frame through libswscale into RGB24 (the frame's own colour matrix, BT.709 or else BT.601,
// and its own YUV range; full-range RGB).
std::vector<ColourFrame> ColourReferenceFrames(const std::string& path, int width, int height) {
  std::vector<ColourFrame> frames;
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return frames;
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = video >= 0 ? avcodec_find_decoder(format->streams[video]->codecpar->codec_id) : nullptr;
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder == nullptr || avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return frames;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  AVFrame* padded = av_frame_alloc();
  AVFrame* rgb = av_frame_alloc();
  const auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const auto pixelFormat = static_cast<AVPixelFormat>(frame->format);
      const char* name = av_get_pix_fmt_name(pixelFormat);
      const bool full = frame->color_range == AVCOL_RANGE_JPEG || (name != nullptr && std::string(name).find("yuvj") == 0);
      // An odd 4:2:0 frame is given an even size first (its last luma column and row repeated;
      // its chroma planes already cover it), so that libswscale converts it with the converter
      // it uses for every even frame, whose chroma sample serves the two pixels above it:
      // for an odd size it would take another path that places the chroma between pixels.
      const AVFrame* source = frame;
      const int w = (frame->width + 1) & ~1, h = (frame->height + 1) & ~1;
      if ((w != frame->width || h != frame->height) && (pixelFormat == AV_PIX_FMT_YUV420P || pixelFormat == AV_PIX_FMT_YUVJ420P)) {
        av_frame_unref(padded);
        padded->format = frame->format;
        padded->width = w;
        padded->height = h;
        if (av_frame_get_buffer(padded, 0) < 0) break;
        for (int y = 0; y < h; ++y) {
          const std::uint8_t* row = frame->data[0] + std::min(y, frame->height - 1) * frame->linesize[0];
          std::uint8_t* out = padded->data[0] + y * padded->linesize[0];
          std::copy_n(row, frame->width, out);
          out[w - 1] = row[frame->width - 1];
        }
        for (int plane = 1; plane < 3; ++plane)
          for (int y = 0; y < h / 2; ++y)
            std::copy_n(frame->data[plane] + y * frame->linesize[plane], w / 2,
                        padded->data[plane] + y * padded->linesize[plane]);
        source = padded;
      }
      sws = sws_getCachedContext(sws, source->width, source->height, pixelFormat, source->width, source->height,
                                 AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
      const int* coefficients =
          sws_getCoefficients(frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
      sws_setColorspaceDetails(sws, coefficients, full ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
      // Aligned rows, as libswscale's fast converters want them.
      av_frame_unref(rgb);
      rgb->format = AV_PIX_FMT_RGB24;
      rgb->width = source->width;
      rgb->height = source->height;
      if (av_frame_get_buffer(rgb, 64) < 0) break;
      sws_scale(sws, source->data, source->linesize, 0, source->height, rgb->data, rgb->linesize);
      // The shown part: the top-left width x height.
      ColourFrame shown(static_cast<std::size_t>(width) * height * 3);
      for (int y = 0; y < height && y < source->height; ++y)
        std::copy_n(rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0], width * 3,
                    shown.begin() + static_cast<std::ptrdiff_t>(y) * width * 3);
      frames.push_back(std::move(shown));
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video) avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    take();
  }
  avcodec_send_packet(decoder, nullptr);
  take();
  sws_freeContext(sws);
  av_frame_free(&padded);
  av_frame_free(&rgb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return frames;
}
#endif

#if ZD_HAVE_SWSCALE
// 10 frames at 10 fps of 2048 x 1152 at a fine quantiser, studio range, MPEG-4 Part 2 in MP4 or
// (a path ending in .ogv) Theora in Ogg: smooth ramps that move by frame, so that each frame
// differs from the others everywhere.
bool WriteLargeMovie(const std::string& path) {
  constexpr int kWidth = 2048, kHeight = 1152, kFrames = 10;
  const bool theora = fs::path(path).extension() == ".ogv";
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, theora ? "ogg" : "mp4", path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(theora ? AV_CODEC_ID_THEORA : AV_CODEC_ID_MPEG4);
  AVCodecContext* encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVStream* stream = avformat_new_stream(format, nullptr);
  bool ok = encoder != nullptr && stream != nullptr;
  if (ok) {
    encoder->width = kWidth;
    encoder->height = kHeight;
    encoder->time_base = AVRational{1, 10};
    encoder->framerate = AVRational{10, 1};
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = 5;
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 2;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    stream->avg_frame_rate = encoder->framerate;
    ok = avcodec_open2(encoder, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
  }
  ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  const auto drain = [&] {
    while (avcodec_receive_packet(encoder, packet) == 0) {
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  if (ok) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int n = 0; ok && n < kFrames; ++n) {
      av_frame_make_writable(frame);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          frame->data[0][static_cast<std::ptrdiff_t>(y) * frame->linesize[0] + x] =
              static_cast<std::uint8_t>(16 + ((x / 4 + y / 3 + n * 12) % 220));
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
          frame->data[1][static_cast<std::ptrdiff_t>(y) * frame->linesize[1] + x] =
              static_cast<std::uint8_t>(40 + ((x / 3 + n * 9) % 180));
          frame->data[2][static_cast<std::ptrdiff_t>(y) * frame->linesize[2] + x] =
              static_cast<std::uint8_t>(40 + ((y / 2 + n * 7) % 180));
        }
      frame->pts = n;
      avcodec_send_frame(encoder, frame);
      drain();
    }
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(format);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  if (format->pb != nullptr) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}
#endif

// The movie's file: a committed one, or one written into the test's folder at the first use.
std::string ColourMoviePath(const ColourMovie& movie, const fs::path& folder) {
  if (!movie.written) return std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/" + movie.file;
  const std::string path = (folder / movie.file).string();
#if ZD_HAVE_SWSCALE
  if (!fs::exists(path) && !WriteLargeMovie(path)) return std::string();
#endif
  return path;
}

// PSNR of the window's rectangle at (0, 0) against the frame, over red, green and blue.
double ColourPsnr(const zd_test::WindowPixels& shot, const ColourFrame& frame, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = shot.At(x, y);
      const std::uint8_t* e = &frame[(static_cast<std::size_t>(y) * width + x) * 3];
      const int d[3] = {Channel(p, 16) - e[0], Channel(p, 8) - e[1], Channel(p, 0) - e[2]};
      for (int c : d) sum += static_cast<double>(c) * c;
    }
  const double mse = sum / (static_cast<double>(width) * height * 3);
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The movies' clock in these runs: a thirtieth of a second a player frame, so that each frame
// of the 10 fps movies is drawn three times however slow the machine (the first use of the
// device's filters compiles their shaders).
std::uint64_t gColourClockUs = 1000000;
std::uint64_t ColourRunClock() { return gColourClockUs; }

struct ColourRead {
  zd_test::WindowPixels pixels;
  std::vector<int> recentFrames;  // the movie's frame at this player frame and the two before
};

class MovieColourRun : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the window needs a display (run under xvfb-run)";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  int BackEnd() const { return std::get<0>(GetParam()); }
  const ColourMovie& Movie() const { return kColourMovies[std::get<1>(GetParam())]; }

  // Runs the player on the movie game and reads the window at each player frame after the
  // movie was shown, until the reads have seen every frame or 200 player frames passed. The
  // API the player drew with in *api; in *intoTexture the movie's FrameIntoTexture as the
  // reads ended; in *theoraRgb whether a Theora decoder ever held an RGB image of its frames.
  std::vector<ColourRead> RunAndRead(int frameCount, int* api, int* intoTexture, bool* theoraRgb) {
    const std::string movie = ColourMoviePath(Movie(), folder_.Path());
    EXPECT_TRUE(WriteMovieGame(folder_.Path().string(), movie));
    folder_.WriteFile("Game.ini", std::string("[DEFAULT]\r\r\nStart=0\r\nWindowModeFlag=1\r\nSoftModeFlag=") +
                                      (BackEnd() == kColourSoftware ? "1" : "0") + "\r\n" +
                                      (BackEnd() == kColourDirect3D9 ? "Old_DirectX_Use=1\r\n" : ""));
    std::vector<ColourRead> reads;
    std::set<int> seen;
    std::vector<int> recent;
    int polls = 0, lastStanding = 0;
    bool closing = false;
    FreshRun run;
    PictureRunPlayer& player = run.player;
    player.folder = folder_.Path();
    player.lastPoll = 3000;
    player.awaited = {"never_written.txt"};
    player.onPoll = [&](PictureRunPlayer& p) {
      gColourClockUs += 33334;
      *api = ZeDod::GetGraphicsApi();
      if (closing || !fs::exists(p.folder / kMovieGameShownFile)) return;
      const ZeDod::MovieRecord* shown = PlayedMovie();
      if (shown == nullptr) return;
      *intoTexture = shown->FrameIntoTexture;
      if (shown->Theora) *theoraRgb = *theoraRgb || ZeDod::PeekTheoraFrameImage(shown->Decoder)->Data != nullptr;
      recent.push_back(MovieShownFrame(shown));
      if (recent.size() > 3) recent.erase(recent.begin());
      // The first read waits until the movie has been drawn twice.
      if (++polls < 2) return;
      reads.push_back(ColourRead{zd_test::ReadWindowPixels(p.Handle()), recent});
      seen.insert(recent.back());
      // Also when the movie has stood on its last frame for a while (a movie without sound is
      // not restarted at once).
      lastStanding = recent.back() == frameCount - 1 ? lastStanding + 1 : 0;
      if (static_cast<int>(seen.size()) >= frameCount || lastStanding >= 10 || polls >= 200) {
        closing = true;
        PostMessageW(p.Handle(), WM_CLOSE, 0, 0);
      }
    };
    gColourClockUs = 1000000;
    ZeDod::SetMovieClock(ColourRunClock);
    zd_test::RunPlayerInProcess(player);
    ZeDod::SetMovieClock(nullptr);
    return reads;
  }

  // Keeps a read as a PNG when ZD_PICTURE_SHOTS names a folder.
  void KeepColourShot(const zd_test::WindowPixels& shot, const std::string& name) const {
    const char* keep = std::getenv("ZD_PICTURE_SHOTS");
    if (keep == nullptr || shot.pixels.empty()) return;
    RgbaImage image(shot.width, shot.height);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) image.pixels[i] = 0xFF000000u | shot.pixels[i];
    std::error_code error;
    fs::create_directories(keep, error);
    WritePngFile((fs::path(keep) / (name + ".png")).string(), image);
  }

  engine::testing::ScratchGameFolder folder_;
};

TEST_P(MovieColourRun, EveryReadIsTheShownFrameAsFfmpegDecodesIt) {
#if !ZD_HAVE_SWSCALE
  GTEST_SKIP() << "the reference frames need libswscale";
#else
  const ColourMovie& movie = Movie();
  const std::string path = ColourMoviePath(movie, folder_.Path());
  ASSERT_FALSE(path.empty()) << "the movie could not be written";
  const std::vector<ColourFrame> frames = ColourReferenceFrames(path, movie.width, movie.height);
  ASSERT_GE(frames.size(), 10u);
  const int frameCount = static_cast<int>(frames.size());
  int api = -1, intoTexture = 0;
  bool theoraRgb = false;
  const std::vector<ColourRead> reads = RunAndRead(frameCount, &api, &intoTexture, &theoraRgb);
  EXPECT_EQ(api, BackEnd() == kColourSoftware ? 0 : BackEnd() == kColourDirect3D11 ? 2 : 1);
  // Direct3D 9 converts the frames above 720p into the texture itself, the platform player's and
  // the Theora decoder's alike.
  const bool picture = std::string(movie.file).starts_with("large_2048x1152.");
  EXPECT_EQ(intoTexture == 1, BackEnd() == kColourDirect3D9 && picture) << "FrameIntoTexture " << intoTexture;
  // Nor does the Theora decoder make an RGB image of them there.
  if (BackEnd() == kColourDirect3D9 && picture) {
    EXPECT_FALSE(theoraRgb);
  }
  ASSERT_FALSE(reads.empty()) << "the movie was never shown";
  const std::string name = std::string(movie.file) + "-" + std::to_string(BackEnd());
  KeepColourShot(reads[reads.size() / 2].pixels, name);
  std::set<int> matched;
  double lowest = 99.0;
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const ColourRead& read = reads[k];
    // The window shows the draw of this player frame or of one of the two before it.
    double best = 0;
    int bestFrame = -1;
    for (int f : read.recentFrames) {
      if (f < 0 || f >= frameCount) continue;
      const double psnr = ColourPsnr(read.pixels, frames[static_cast<std::size_t>(f)], movie.width, movie.height);
      if (psnr > best) best = psnr, bestFrame = f;
    }
    lowest = std::min(lowest, best);
    EXPECT_GE(best, movie.floorDb) << "read " << k << " (movie frame " << read.recentFrames.back() << ")";
    if (best < movie.floorDb) KeepColourShot(read.pixels, name + "-wrong-" + std::to_string(k));
    if (bestFrame >= 0) matched.insert(bestFrame);
  }
  std::printf("%s on back end %d: %zu reads, %zu of %d frames, lowest %.1f dB\n", movie.file, BackEnd(),
              reads.size(), matched.size(), frameCount, lowest);
  // A loaded machine may skip a frame now and then; most must have been seen.
  EXPECT_GE(static_cast<int>(matched.size()) * 10, frameCount * 7);
#endif
}

std::string ColourCaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  static const char* const kBackEnds[] = {"Software", "Direct3D11", "Direct3D9"};
  std::string file = kColourMovies[std::get<1>(info.param)].file;
  for (char& c : file)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return std::string(kBackEnds[std::get<0>(info.param)]) + "_" + file;
}

INSTANTIATE_TEST_SUITE_P(Movies, MovieColourRun,
                         ::testing::Combine(::testing::Values(kColourSoftware, kColourDirect3D11, kColourDirect3D9),
                                            ::testing::Range(0, static_cast<int>(std::size(kColourMovies)))),
                         ColourCaseName);

}  // namespace
