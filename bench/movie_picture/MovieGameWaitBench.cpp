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
//
// MovieGameSharedCores: the player held to three cores (the last three the benchmark may run
// on: run it under taskset -c 5-7) which busy threads share, none, one or two pinned to each
// core, as other programs share a user's machine. The movies are cut-scenes as users run them,
// 10 s at 30 fps of the panning picture, H.264 at 1920 x 1080 (8 Mb/s) and 3840 x 2160
// (20 Mb/s) and Theora at 3840 x 2160 (20 Mb/s), each frame's number drawn as a bar code across
// its top band; the game waits 240 frames after the show, and then on past 20 s. Its window is
// read every 4 ms (XGetImage of the top band from this process). Reported per back end, movie
// and load: wait_ratio, the 240-frame wait beside the movie over the plain game's under the
// same load (wait_s, plain_wait_s); shown_fps, the distinct movie frames read in the first 4 s,
// a second; longest_hold_ms, the longest one frame stayed while the movie played (its clock
// running); last_frame_late_ms, how long after its time on the clock the movie's last frame
// first stood in the window (-1: never seen); cpu_after_end, the player's cores from 2 s to 10 s
// after the movie's end less the plain game's over the same span; load1, the machine's load
// average as the case began. Goals: with one busy loop a core the 4K wait_ratio at most 1.25
// and shown_fps at least 25 on every back end (Direct3D 9 among them, for H.264 and Theora
// alike); with two at most 1.5, no longest_hold_ms over 300 and last_frame_late_ms within 500;
// without busy loops 1.00 and 29 frames a second; cpu_after_end within 0.03 everywhere. Rounds
// are repetitions (--benchmark_repetitions=5). ZD_BENCH_PLAYER names
// another player to run (an earlier build's, for a figure before and after a change).
// Run under xvfb-run; each run is one player process.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <theora/theora.h>
#include <theora/theoraenc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/EncodedMediaFile.h"
#include "tools/eventdata/MovieGame.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

namespace fs = std::filesystem;

enum BackEnd { kDirect3D11, kDirect3D9, kSoftware };
enum Movie {
  kNoMovie, kMovie1080, kMovie4K, kMovie8000, kTheora7984, kCut1080, kCut4K, kCutTheora4K,
  kBarCut1080, kBarCut4K, kBarCutTheora4K,  // the shared-cores runs' 10 s cut-scenes, bar-coded
  kMovieKinds
};

constexpr int kGameSeconds = 4;
constexpr int kSharedMovieFrames = 300, kSharedMovieFps = 30;  // the bar-coded cut-scenes: 10 s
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

// The bar code of the shared-cores runs: a frame's number (16 bits, lowest first) as blocks of
// white for 1 and black for 0 across the top band, then the same bits again inverted, so that a
// read of the window names a frame only when every block is plainly black or white and each
// pair disagrees (a torn or blended read names none). Blocks of 16 x 32 pixels come through
// 4:2:0 and the encoder whole.
constexpr int kBarBits = 16;
constexpr int kBarBlockWidth = 16, kBarBlockHeight = 32;
constexpr int kBarWidth = 2 * kBarBits * kBarBlockWidth;

void PaintBarCode(std::int64_t n, std::uint8_t* y, int yStride, std::uint8_t* u, std::uint8_t* v, int cStride) {
  for (int row = 0; row < kBarBlockHeight; ++row)
    for (int block = 0; block < 2 * kBarBits; ++block) {
      const bool white = (((n >> (block % kBarBits)) & 1) != 0) != (block >= kBarBits);
      std::memset(y + static_cast<std::ptrdiff_t>(row) * yStride + block * kBarBlockWidth, white ? 235 : 16,
                  kBarBlockWidth);
    }
  for (int row = 0; row < kBarBlockHeight / 2; ++row) {
    std::memset(u + static_cast<std::ptrdiff_t>(row) * cStride, 128, kBarWidth / 2);
    std::memset(v + static_cast<std::ptrdiff_t>(row) * cStride, 128, kBarWidth / 2);
  }
}

// A cut-scene as games ship it: `frames` at 30 fps (8 s unless told), H.264 in MP4 at the given
// bit rate (x264, a keyframe every 2 s), with the bar code when asked.
std::string WriteCutScene(const std::string& name, int width, int height, std::int64_t bitRate, int frames = 240,
                          bool barCode = false) {
  const PanningScene scene(width, height, frames);
  return zd_bench::WriteBenchMediaFile(
      name, "mp4", AV_CODEC_ID_H264,
      [=](AVCodecContext* encoder, AVStream* stream) {
        SetUpVideo(encoder, stream, width, height, 30, 60, bitRate);
        encoder->rc_max_rate = bitRate;
        encoder->rc_buffer_size = static_cast<int>(bitRate);
        av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
      },
      [=](AVFrame* frame, const AVCodecContext*) { SetUpFrame(frame, width, height); },
      [&scene, frames, barCode](AVFrame* frame, std::int64_t n) {
        if (n >= frames) return false;
        scene.Paint(n, frame->data[0], frame->linesize[0], frame->data[1], frame->data[2], frame->linesize[1]);
        if (barCode)
          PaintBarCode(n, frame->data[0], frame->linesize[0], frame->data[1], frame->data[2], frame->linesize[1]);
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

// The cut-scene's picture as Theora: `frames` at 30 fps (8 s unless told), with the bar code
// when asked.
std::string WriteTheoraCutScene(const std::string& name, int width, int height, std::int64_t bitRate,
                                int frames = 240, bool barCode = false) {
  auto scene = std::make_shared<PanningScene>(width, height, frames);
  const auto paint = [scene, width, barCode](std::int64_t n, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    scene->Paint(n, y, width, u, v, width / 2);
    if (barCode) PaintBarCode(n, y, width, u, v, width / 2);
  };
  return WriteTheora(name, TheoraMovie{width, height, 30, frames, 0, bitRate, paint});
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
      case kBarCut1080:
        written = WriteCutScene("zd-shared-cut-1080", 1920, 1080, 8000000, kSharedMovieFrames, true);
        break;
      case kBarCut4K:
        written = WriteCutScene("zd-shared-cut-4k", 3840, 2160, 20000000, kSharedMovieFrames, true);
        break;
      case kBarCutTheora4K:
        written = WriteTheoraCutScene("zd-shared-cut-theora-4k", 3840, 2160, 20000000, kSharedMovieFrames, true);
        break;
      default: written = WriteTheoraCutScene("zd-wait-cut-theora-4k", 3840, 2160, 20000000); break;
    }
    file = std::make_unique<zd_bench::BenchMediaFile>(written);
  }
  return file->path;
}

// The player run: ZD_BENCH_PLAYER when set (another build's, to set figures side by side),
// else the one built beside this program.
const char* PlayerProgram() {
  const char* other = std::getenv("ZD_BENCH_PLAYER");
  return other != nullptr && other[0] != 0 ? other : ZD_PLAYER_PROGRAM;
}

struct RunResult {
  bool ok = false;
  double waitSeconds = 0;
  double cpuAfterEnd = -1;
  long long peakKb = -1;
};

// The player started on the game, its output into a file beside it; held to the cores when
// some are given. The child's pid, or -1.
pid_t StartPlayer(const fs::path& game, const std::vector<int>& cores) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!cores.empty()) {
      cpu_set_t held;
      CPU_ZERO(&held);
      for (const int core : cores) CPU_SET(core, &held);
      sched_setaffinity(0, sizeof held, &held);
    }
    const std::string log = game.string() + ".output.txt";
    std::FILE* out = std::freopen(log.c_str(), "w", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), 2);
    ::setenv("ZD_HEADLESS", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::execl(PlayerProgram(), PlayerProgram(), game.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

RunResult RunGame(const fs::path& game) {
  RunResult result;
  const fs::path shownFile = game / kMovieGameShownFile;
  const pid_t child = StartPlayer(game, {});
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

// ---------------------------------------------------------------- shared cores

constexpr int kSharedWaitSeconds = 4;   // the opening's wait after the show: 240 frames
constexpr int kSharedTailSeconds = 17;  // then on to 21 s after the show, past the span below
constexpr long long kSharedMovieEndNs = 10'000'000'000LL;
constexpr long long kSharedCpuFromNs = kSharedMovieEndNs + 2'000'000'000LL;
constexpr long long kSharedCpuToNs = kSharedMovieEndNs + 10'000'000'000LL;
constexpr long long kSharedFramesSpanNs = 4'000'000'000LL;
constexpr long long kSharedReadEveryNs = 4'000'000;
constexpr long long kSharedGiveUpNs = 90'000'000'000LL;

// The cores the player is held to: the last three this program may run on (taskset -c 5-7
// gives 5, 6 and 7).
std::vector<int> PlayerCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
  if (cores.size() > 3) cores.erase(cores.begin(), cores.end() - 3);
  return cores;
}

// Threads that spin without pause, `perCore` of them pinned to each core: the other programs
// of a busy machine, at the player's own priority.
class BusyLoops {
 public:
  BusyLoops(const std::vector<int>& cores, int perCore) {
    for (const int core : cores)
      for (int i = 0; i < perCore; ++i)
        threads_.emplace_back([this, core] {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(core, &one);
          pthread_setaffinity_np(pthread_self(), sizeof one, &one);
          std::uint32_t x = static_cast<std::uint32_t>(core);
          while (!stop_.load(std::memory_order_relaxed))
            for (int k = 0; k < 4096; ++k) x = x * 1664525u + 1013904223u;
          sink_.fetch_add(x, std::memory_order_relaxed);
        });
  }
  ~BusyLoops() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> sink_{0};
  std::vector<std::thread> threads_;
};

// A failed request (the window gone, or not mapped yet) is a read that names no frame.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The viewable top-level window of the process, or None.
Window WindowOfProcess(Display* display, pid_t pid) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return None;
  Window root = 0, parent = 0, found = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return None;
  for (unsigned i = 0; i < count && found == None; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && items == 1 && format == 32 &&
        *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.width >= kBarWidth && attributes.height >= kBarBlockHeight)
        found = children[i];
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The frame number the window's top band shows, or -1 (no bar code, or an unclear one).
int ReadBarCode(XImage* image) {
  bool bits[2 * kBarBits];
  for (int block = 0; block < 2 * kBarBits; ++block) {
    long sum = 0, count = 0;
    // The block's middle, away from its edges' ringing.
    for (int y = kBarBlockHeight / 4; y < kBarBlockHeight * 3 / 4; y += 2)
      for (int x = block * kBarBlockWidth + 4; x < (block + 1) * kBarBlockWidth - 4; x += 2) {
        const unsigned long p = XGetPixel(image, x, y);
        sum += static_cast<long>(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255));
        count += 3;
      }
    const long mean = sum / count;
    if (mean > 70 && mean < 185) return -1;
    bits[block] = mean >= 185;
  }
  int frame = 0;
  for (int i = 0; i < kBarBits; ++i) {
    if (bits[i] == bits[i + kBarBits]) return -1;
    frame |= (bits[i] ? 1 : 0) << i;
  }
  return frame;
}

struct WindowRead {
  long long at;  // MonotonicNs
  int frame;     // -1: none read
};

// Reads the player's window every 4 ms on a thread of its own (its own X connection), from the
// moment the window is up until Stop.
class WindowFrameReader {
 public:
  explicit WindowFrameReader(pid_t pid) : pid_(pid), thread_([this] { Run(); }) {}
  ~WindowFrameReader() { Stop(); }
  std::vector<WindowRead> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return std::move(reads_);
  }

 private:
  void Run() {
    XSetErrorHandler(IgnoreXError);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    Window window = None;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop_.load()) {
      if (window == None) window = WindowOfProcess(display, pid_);
      if (window != None) {
        XImage* image = XGetImage(display, window, 0, 0, kBarWidth, kBarBlockHeight, AllPlanes, ZPixmap);
        reads_.push_back({MonotonicNs(), image != nullptr ? ReadBarCode(image) : -1});
        if (image != nullptr) XDestroyImage(image);
      }
      next.tv_nsec += kSharedReadEveryNs;
      if (next.tv_nsec >= 1'000'000'000L) {
        next.tv_nsec -= 1'000'000'000L;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    XCloseDisplay(display);
  }

  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::vector<WindowRead> reads_;
  std::thread thread_;
};

struct SharedRun {
  bool ok = false;
  double waitSeconds = -1;  // from the show's note to the wait's note: 240 frames
  double cpuAfterEnd = -1;  // cores used 2 s to 10 s after the movie's end
  long long shown = -1;     // MonotonicNs of the show's note
  std::vector<WindowRead> reads;
};

// One player on the game, held to the cores, its window read throughout.
SharedRun RunSharedGame(const fs::path& game, const std::vector<int>& cores) {
  SharedRun result;
  const fs::path shownFile = game / kMovieGameShownFile, waitedFile = game / kMovieGameWaitedFile;
  const pid_t child = StartPlayer(game, cores);
  if (child < 0) return result;
  WindowFrameReader reader(child);
  const long long start = MonotonicNs();
  long long waited = -1;
  double cpuFrom = -1, cpuTo = -1;
  int status = 0;
  bool ended = false;
  while (!ended) {
    const long long now = MonotonicNs();
    if (result.shown < 0 && fs::exists(shownFile)) result.shown = now;
    if (result.shown >= 0 && waited < 0 && fs::exists(waitedFile)) waited = now;
    if (result.shown >= 0 && cpuFrom < 0 && now - result.shown >= kSharedCpuFromNs) cpuFrom = ProcessCpuSeconds(child);
    if (result.shown >= 0 && cpuTo < 0 && now - result.shown >= kSharedCpuToNs) cpuTo = ProcessCpuSeconds(child);
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
    } else if (now - start > kSharedGiveUpNs) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    } else {
      ::usleep(2000);
    }
  }
  result.reads = reader.Stop();
  if (result.shown >= 0 && waited >= 0) result.waitSeconds = static_cast<double>(waited - result.shown) / 1e9;
  if (cpuFrom >= 0 && cpuTo >= 0) result.cpuAfterEnd = (cpuTo - cpuFrom) / ((kSharedCpuToNs - kSharedCpuFromNs) / 1e9);
  result.ok = ended && result.waitSeconds > 0 && cpuTo >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// The movie frames the reads saw in the first 4 s after the show, a second.
double FramesShownPerSecond(const SharedRun& run) {
  std::set<int> seen;
  for (const WindowRead& read : run.reads)
    if (read.frame >= 0 && read.at >= run.shown && read.at - run.shown < kSharedFramesSpanNs) seen.insert(read.frame);
  return static_cast<double>(seen.size()) / (kSharedFramesSpanNs / 1e9);
}

// The longest time one frame stayed in the window while the movie played, from the first read
// that saw it to the first read that saw another (ms).
double LongestHoldMs(const SharedRun& run) {
  long long longest = 0, since = -1;
  int current = -1;
  for (const WindowRead& read : run.reads) {
    if (read.frame < 0 || read.at < run.shown || read.at - run.shown > kSharedMovieEndNs) continue;
    if (read.frame != current) {
      if (current >= 0) longest = std::max(longest, read.at - since);
      current = read.frame;
      since = read.at;
    }
  }
  return static_cast<double>(longest) / 1e6;
}

// How long after its time the movie's last frame first stood in the window (ms): the clock
// reaches the last frame kSharedMovieFrames - 1 frame times after the show. -1 when no read saw it.
double LastFrameLateMs(const SharedRun& run) {
  const long long due = run.shown + (kSharedMovieFrames - 1) * 1000000000LL / kSharedMovieFps;
  for (const WindowRead& read : run.reads)
    if (read.frame == kSharedMovieFrames - 1 && read.at >= run.shown) return static_cast<double>(read.at - due) / 1e6;
  return -1;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

// Writes the game (the movie, or none) for the back end and runs it under the load.
SharedRun RunSharedCase(int backEnd, int movie, int loopsPerCore, const std::vector<int>& cores, std::string* error) {
  const std::string& moviePath = MoviePath(movie);
  if (movie != kNoMovie && moviePath.empty()) {
    *error = "the movie could not be written";
    return {};
  }
  const fs::path game = fs::temp_directory_path() / ("zd-movie-shared-" + std::to_string(getpid()));
  std::error_code removed;
  fs::remove_all(game, removed);
  if (!WriteMovieGame(game.string(), moviePath, "", kSharedWaitSeconds, kSharedTailSeconds)) {
    *error = "the game could not be written";
    return {};
  }
  std::string ini = "[DEFAULT]\r\nStart=0\r\nWindowModeFlag=1\r\n";
  if (backEnd == kDirect3D9) ini += "Old_DirectX_Use=1\r\n";
  if (backEnd == kSoftware) ini += "SoftModeFlag=1\r\n";
  std::ofstream(game / "Game.ini", std::ios::binary) << ini;
  SharedRun run;
  {
    const BusyLoops load(cores, loopsPerCore);
    run = RunSharedGame(game, cores);
  }
  if (!run.ok) {
    std::ifstream output(game.string() + ".output.txt");
    std::fprintf(stderr, "the run failed or did not end in time (wait_s %.1f):\n%s\n", run.waitSeconds,
                 std::string(std::istreambuf_iterator<char>(output), {}).c_str());
    *error = "the player did not run the game to its end in time (run under xvfb-run)";
  }
  fs::remove_all(game, removed);
  fs::remove(game.string() + ".output.txt", removed);
  return run;
}

// The movie game beside the plain one, both with the player held to three cores that busy loops
// share (none, one or two a core). The plain game runs once per back end and load in a process.
void MovieGameSharedCores(benchmark::State& state) {
  const int backEnd = static_cast<int>(state.range(0));
  const int movie = static_cast<int>(state.range(1));
  const int loops = static_cast<int>(state.range(2));
  const std::vector<int> cores = PlayerCores();
  static std::map<std::pair<int, int>, SharedRun> plainRuns;
  for (auto _ : state) {
    state.counters["load1"] = LoadAverage();
    std::string error;
    auto plain = plainRuns.find({backEnd, loops});
    if (plain == plainRuns.end()) {
      SharedRun run = RunSharedCase(backEnd, kNoMovie, loops, cores, &error);
      if (!run.ok) {
        state.SkipWithError(error.c_str());
        break;
      }
      plain = plainRuns.emplace(std::make_pair(backEnd, loops), std::move(run)).first;
    }
    const SharedRun run = RunSharedCase(backEnd, movie, loops, cores, &error);
    if (!run.ok) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.counters["cores"] = static_cast<double>(cores.size());
    state.counters["wait_s"] = run.waitSeconds;
    state.counters["plain_wait_s"] = plain->second.waitSeconds;
    state.counters["wait_ratio"] = run.waitSeconds / plain->second.waitSeconds;
    state.counters["shown_fps"] = FramesShownPerSecond(run);
    state.counters["longest_hold_ms"] = LongestHoldMs(run);
    state.counters["last_frame_late_ms"] = LastFrameLateMs(run);
    state.counters["cpu_after_end"] = run.cpuAfterEnd - plain->second.cpuAfterEnd;
  }
}
BENCHMARK(MovieGameSharedCores)
    ->ArgNames({"BackEnd", "Movie", "LoopsPerCore"})
    ->ArgsProduct({{kDirect3D11, kDirect3D9, kSoftware}, {kBarCut1080, kBarCut4K, kBarCutTheora4K}, {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
