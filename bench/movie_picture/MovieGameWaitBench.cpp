// A game's wait beside a movie picture, the built player on make_movie_game's game (the movie
// shown as picture 1, then a wait of 240 frames, then the end of the game), on each back end
// (Direct3D 11, Direct3D 9 with Old_DirectX_Use=1, the software path with SoftModeFlag=1). The
// movies are 2 s of 2 frames (1 fps), MPEG-4 Part 2 in MP4 written here by libavcodec at
// 1920 x 1080, 3840 x 2160 and 8000 x 8000 (inside the 64-megapixel picture budget), and a
// Theora of 7984 x 7984 written here by libtheora; beside them the cut-scenes games ship, 8 s
// at 30 fps of a panning picture: H.264 (x264) in MP4 at 1920 x 1080 and 8 Mb/s and at
// 3840 x 2160 and 20 Mb/s, and Theora at 3840 x 2160 and 20 Mb/s (written once per process,
// which takes a while for the 4K ones). The same game without a movie is the reference.
// Reported per run: wait_s, from the game's note that it showed the movie to the player's end
// (the wait, the end of the game and the process's exit); cpu_after_end, the cores the player
// used from 3.0 s to 3.8 s after the show (a second after the short movies' last frame; the
// cut-scenes still play then); peak_mb, the player's VmHWM. Goals: wait_s within 5 % of the
// reference game's beside the 1080p movie, within 25 % beside the 4K one, within 2x beside the
// 8000 x 8000 one; cpu_after_end within 0.05 of the reference game's; peak_mb under 1024 for
// the Theora. Beside the cut-scenes, with the player held to three cores (taskset -c with
// three, as a busy machine leaves it): wait_s within 10 % of the reference game's beside the
// 1080p one on every back end; beside the 4K ones within 25 % on the software path and 50 % on
// the two devices.
// Run under xvfb-run; each run is one player process.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <signal.h>
#include <sys/wait.h>
#include <theora/theora.h>
#include <theora/theoraenc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/EncodedMediaFile.h"
#include "tools/eventdata/MovieGame.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

namespace fs = std::filesystem;

enum BackEnd { kDirect3D11, kDirect3D9, kSoftware };
enum Movie { kNoMovie, kMovie1080, kMovie4K, kMovie8000, kTheora7984, kCut1080, kCut4K, kCutTheora4K, kMovieKinds };

constexpr int kGameSeconds = 4;
constexpr long long kGiveUpNs = 40'000'000'000LL;

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// User and system CPU of the process so far, in seconds (every thread), or -1.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 3 onwards: utime is the 14th field, stime the 15th.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long long PeakResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

std::uint8_t Noise(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ z * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<std::uint8_t>(h);
}

// A 4:2:0 video stream of `fps` frames a second, a keyframe every `gop` frames.
void SetUpVideo(AVCodecContext* encoder, AVStream* stream, int width, int height, int fps, int gop,
                std::int64_t bitRate) {
  encoder->width = width;
  encoder->height = height;
  encoder->time_base = AVRational{1, fps};
  encoder->framerate = AVRational{fps, 1};
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->gop_size = gop;
  encoder->bit_rate = bitRate;
  stream->avg_frame_rate = encoder->framerate;
}

void SetUpFrame(AVFrame* frame, int width, int height) {
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
}

// 2 frames at 1 fps of a gradient with a little noise, MPEG-4 Part 2 in MP4.
std::string WriteMp4(const std::string& name, int width, int height) {
  return zd_bench::WriteBenchMediaFile(
      name, "mp4", AV_CODEC_ID_MPEG4,
      [=](AVCodecContext* encoder, AVStream* stream) { SetUpVideo(encoder, stream, width, height, 1, 2, 8000000); },
      [=](AVFrame* frame, const AVCodecContext*) { SetUpFrame(frame, width, height); },
      [=](AVFrame* frame, std::int64_t n) {
        if (n >= 2) return false;
        const auto i = static_cast<std::uint32_t>(n);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            frame->data[0][static_cast<std::ptrdiff_t>(y) * frame->linesize[0] + x] = static_cast<std::uint8_t>(
                (x + y) * 200 / (width + height) + (Noise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), i) & 15));
        for (int y = 0; y < height / 2; ++y)
          for (int x = 0; x < width / 2; ++x) {
            frame->data[1][static_cast<std::ptrdiff_t>(y) * frame->linesize[1] + x] = static_cast<std::uint8_t>(100 + i * 40);
            frame->data[2][static_cast<std::ptrdiff_t>(y) * frame->linesize[2] + x] = static_cast<std::uint8_t>(150 - i * 30);
          }
        frame->pts = n;
        return true;
      });
}

void AppendPages(ogg_stream_state* stream, std::vector<std::uint8_t>* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  }
}

// A cut-scene's picture: a field of fine noise over a gradient, panning 8 pixels a frame, with
// its colour drifting; every frame is new to the encoder, as a real scene is. Each frame's rows
// are cut from one wide texture.
class PanningScene {
 public:
  PanningScene(int width, int height, int frames)
      : width_(width), height_(height), wide_(width + 8 * frames), luma_(static_cast<std::size_t>(wide_) * height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < wide_; ++x)
        luma_[static_cast<std::size_t>(y) * wide_ + x] = static_cast<std::uint8_t>(
            16 + (x % 512 + y) * 150 / (512 + height) +
            (Noise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 7) & 63));
  }
  void Paint(std::int64_t n, std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v, int cStride) const {
    const auto shift = static_cast<std::size_t>(8 * n);
    for (int row = 0; row < height_; ++row)
      std::memcpy(y + static_cast<std::ptrdiff_t>(row) * yStride, luma_.data() + static_cast<std::size_t>(row) * wide_ + shift,
                  static_cast<std::size_t>(width_));
    for (int row = 0; row < height_ / 2; ++row) {
      std::memset(u + static_cast<std::ptrdiff_t>(row) * cStride, static_cast<int>(96 + (n + row / 8) % 64), static_cast<std::size_t>(width_ / 2));
      std::memset(v + static_cast<std::ptrdiff_t>(row) * cStride, static_cast<int>(160 - (n + row / 8) % 64), static_cast<std::size_t>(width_ / 2));
    }
  }

 private:
  int width_, height_, wide_;
  std::vector<std::uint8_t> luma_;
};

// A cut-scene as games ship it: 8 s at 30 fps, H.264 in MP4 at the given bit rate (x264, a
// keyframe every 2 s).
std::string WriteCutScene(const std::string& name, int width, int height, std::int64_t bitRate) {
  constexpr int kFrames = 240;
  const PanningScene scene(width, height, kFrames);
  return zd_bench::WriteBenchMediaFile(
      name, "mp4", AV_CODEC_ID_H264,
      [=](AVCodecContext* encoder, AVStream* stream) {
        SetUpVideo(encoder, stream, width, height, 30, 60, bitRate);
        encoder->rc_max_rate = bitRate;
        encoder->rc_buffer_size = static_cast<int>(bitRate);
        av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
      },
      [=](AVFrame* frame, const AVCodecContext*) { SetUpFrame(frame, width, height); },
      [&scene](AVFrame* frame, std::int64_t n) {
        if (n >= kFrames) return false;
        scene.Paint(n, frame->data[0], frame->linesize[0], frame->data[1], frame->data[2], frame->linesize[1]);
        frame->pts = n;
        return true;
      });
}

struct TheoraMovie {
  int width, height;
  int fps;
  int frames;
  int quality;           // 0..63
  std::int64_t bitRate;  // bits a second, 0 for quality alone
  std::function<void(std::int64_t, std::uint8_t*, std::uint8_t*, std::uint8_t*)> paint;  // Y, U, V of frame n
};

// An Ogg Theora movie, 4:2:0, written by libtheora.
std::string WriteTheora(const std::string& name, const TheoraMovie& movie) {
  theora_info info;
  theora_info_init(&info);
  info.width = info.frame_width = static_cast<ogg_uint32_t>(movie.width);
  info.height = info.frame_height = static_cast<ogg_uint32_t>(movie.height);
  info.fps_numerator = static_cast<ogg_uint32_t>(movie.fps);
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.colorspace = OC_CS_UNSPECIFIED;
  info.pixelformat = OC_PF_420;
  info.quality = movie.quality;
  info.target_bitrate = static_cast<int>(movie.bitRate);
  info.keyframe_auto_p = 1;
  info.keyframe_frequency = info.keyframe_frequency_force = 64;
  info.keyframe_auto_threshold = 80;
  info.keyframe_mindistance = 8;
  theora_state state;
  if (theora_encode_init(&state, &info) != 0) return std::string();
  // The encoder's fastest search: the large movies take long enough to write as it is.
  int level = 2;
  theora_control(&state, TH_ENCCTL_SET_SPLEVEL, &level, sizeof level);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 77);
  std::vector<std::uint8_t> out;
  ogg_packet packet;
  theora_encode_header(&state, &packet);
  ogg_stream_packetin(&stream, &packet);
  AppendPages(&stream, &out, true);
  theora_comment comment;
  theora_comment_init(&comment);
  theora_encode_comment(&comment, &packet);
  ogg_stream_packetin(&stream, &packet);
  std::free(packet.packet);
  theora_encode_tables(&state, &packet);
  ogg_stream_packetin(&stream, &packet);
  AppendPages(&stream, &out, true);
  const int w = movie.width, h = movie.height;
  const std::size_t luma = static_cast<std::size_t>(w) * h;
  std::vector<std::uint8_t> y(luma), u(luma / 4), v(luma / 4);
  for (int frame = 0; frame < movie.frames; ++frame) {
    movie.paint(frame, y.data(), u.data(), v.data());
    yuv_buffer yuv{w, h, w, w / 2, h / 2, w / 2, y.data(), u.data(), v.data()};
    theora_encode_YUVin(&state, &yuv);
    theora_encode_packetout(&state, frame == movie.frames - 1, &packet);
    ogg_stream_packetin(&stream, &packet);
    AppendPages(&stream, &out, false);
  }
  AppendPages(&stream, &out, true);
  ogg_stream_clear(&stream);
  theora_comment_clear(&comment);
  theora_clear(&state);
  theora_info_clear(&info);
  const std::string file = (fs::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".ogv")).string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                              static_cast<std::streamsize>(out.size()));
  return file;
}

// 2 flat frames at 1 fps: a file of a few kilobytes.
std::string WriteFlatTheora(const std::string& name, int side) {
  const auto flat = [side](std::int64_t n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    const std::size_t luma = static_cast<std::size_t>(side) * side;
    std::memset(y, static_cast<int>(90 + n * 60), luma);
    std::memset(u, 110, luma / 4);
    std::memset(v, 140, luma / 4);
  };
  return WriteTheora(name, TheoraMovie{side, side, 1, 2, 16, 0, flat});
}

// The cut-scene's picture as Theora: 8 s at 30 fps.
std::string WriteTheoraCutScene(const std::string& name, int width, int height, std::int64_t bitRate) {
  constexpr int kFrames = 240;
  auto scene = std::make_shared<PanningScene>(width, height, kFrames);
  const auto paint = [scene, width](std::int64_t n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    scene->Paint(n, y, width, u, v, width / 2);
  };
  return WriteTheora(name, TheoraMovie{width, height, 30, kFrames, 0, bitRate, paint});
}

// Each movie written once per process (removed at its end); empty for none or a failure.
const std::string& MoviePath(int movie) {
  static std::unique_ptr<zd_bench::BenchMediaFile> files[kMovieKinds];
  if (movie == kNoMovie) {
    static const std::string none;
    return none;
  }
  std::unique_ptr<zd_bench::BenchMediaFile>& file = files[movie];
  if (file == nullptr) {
    std::string written;
    switch (movie) {
      case kMovie1080: written = WriteMp4("zd-wait-1080", 1920, 1080); break;
      case kMovie4K: written = WriteMp4("zd-wait-4k", 3840, 2160); break;
      case kMovie8000: written = WriteMp4("zd-wait-8000", 8000, 8000); break;
      case kTheora7984: written = WriteFlatTheora("zd-wait-theora", 7984); break;
      case kCut1080: written = WriteCutScene("zd-wait-cut-1080", 1920, 1080, 8000000); break;
      case kCut4K: written = WriteCutScene("zd-wait-cut-4k", 3840, 2160, 20000000); break;
      default: written = WriteTheoraCutScene("zd-wait-cut-theora-4k", 3840, 2160, 20000000); break;
    }
    file = std::make_unique<zd_bench::BenchMediaFile>(written);
  }
  return file->path;
}

struct RunResult {
  bool ok = false;
  double waitSeconds = 0;
  double cpuAfterEnd = -1;
  long long peakKb = -1;
};

RunResult RunGame(const fs::path& game) {
  RunResult result;
  const fs::path shownFile = game / kMovieGameShownFile;
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string log = game.string() + ".output.txt";
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), 2);
    ::setenv("ZD_HEADLESS", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::execl(ZD_PLAYER_PROGRAM, ZD_PLAYER_PROGRAM, game.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return result;
  const long long start = MonotonicNs();
  long long shown = -1;
  double cpuFrom = -1, cpuTo = -1;
  int status = 0;
  for (;;) {
    const long long now = MonotonicNs();
    result.peakKb = std::max(result.peakKb, PeakResidentKb(child));
    if (shown < 0 && fs::exists(shownFile)) shown = now;
    if (shown >= 0 && cpuFrom < 0 && now - shown >= 3'000'000'000LL) cpuFrom = ProcessCpuSeconds(child);
    if (shown >= 0 && cpuTo < 0 && now - shown >= 3'800'000'000LL) cpuTo = ProcessCpuSeconds(child);
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (shown >= 0) result.waitSeconds = static_cast<double>(MonotonicNs() - shown) / 1e9;
      break;
    }
    if (now - start > kGiveUpNs) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.waitSeconds = shown >= 0 ? static_cast<double>(MonotonicNs() - shown) / 1e9 : -1;
      return result;
    }
    ::usleep(2000);
  }
  if (cpuFrom >= 0 && cpuTo >= 0) result.cpuAfterEnd = (cpuTo - cpuFrom) / 0.8;
  result.ok = shown >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

void MovieGameWait(benchmark::State& state) {
  const int backEnd = static_cast<int>(state.range(0));
  const int movie = static_cast<int>(state.range(1));
  const std::string& moviePath = MoviePath(movie);
  if (movie != kNoMovie && moviePath.empty()) {
    state.SkipWithError("the movie could not be written");
    return;
  }
  const fs::path game = fs::temp_directory_path() / ("zd-movie-wait-" + std::to_string(getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code error;
    fs::remove_all(game, error);
    if (!WriteMovieGame(game.string(), moviePath, "", kGameSeconds)) {
      state.SkipWithError("the game could not be written");
      return;
    }
    std::string ini = "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n";
    if (backEnd == kDirect3D9) ini += "Old_DirectX_Use=1\r\n";
    if (backEnd == kSoftware) ini += "SoftModeFlag=1\r\n";
    std::ofstream(game / "Game.ini", std::ios::binary) << ini;
    state.ResumeTiming();
    const RunResult run = RunGame(game);
    state.PauseTiming();
    state.counters["wait_s"] = run.waitSeconds;
    state.counters["cpu_after_end"] = run.cpuAfterEnd;
    state.counters["peak_mb"] = static_cast<double>(run.peakKb) / 1024.0;
    if (!run.ok) {
      std::ifstream output(game.string() + ".output.txt");
      std::fprintf(stderr, "the run failed or did not end within %lld s (wait_s %.1f):\n%s\n", kGiveUpNs / 1000000000LL,
                   run.waitSeconds, std::string(std::istreambuf_iterator<char>(output), {}).c_str());
    }
    fs::remove_all(game, error);
    fs::remove(game.string() + ".output.txt", error);
    if (!run.ok) {
      state.SkipWithError("the player did not run the game to its end in time (run under xvfb-run)");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(MovieGameWait)
    ->ArgNames({"BackEnd", "Movie"})
    ->ArgsProduct({{kDirect3D11, kDirect3D9, kSoftware},
                   {kNoMovie, kMovie1080, kMovie4K, kMovie8000, kTheora7984, kCut1080, kCut4K, kCutTheora4K}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
