// The platform movie player's frame rate beside a plain libavformat/libavcodec loop, in the
// same run on the same file: 30 s of 640 x 480 MPEG-4 Part 2 at 25 fps in MP4, encoded here
// by libavcodec. The player reads each frame as planes through Media Foundation's source
// reader (one compact I420 sample, copied into the Y and interleaved UV planes); the reference
// demuxes and decodes the same stream with nothing after it. Goal: at most 1.15x the
// reference's time per frame. Also the close of the byte stream the reader reads through, with
// no read pending: its read thread ends within one of its 16 ms looks (goal: under 50 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench/support/EncodedMediaFile.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MFByteStream.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kWidth = 640, kHeight = 480, kRate = 25, kSeconds = 30;

// A detailed moving picture: a noise texture scrolling under a band of fresh noise each frame,
// so that every frame costs the decoder motion compensation and residual work.
std::uint8_t Noise(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ z * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<std::uint8_t>(h);
}

void PaintFrame(AVFrame* frame, int index) {
  const auto i = static_cast<std::uint32_t>(index);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool band = y >= kHeight / 2 && y < kHeight / 2 + kHeight / 8;
      const std::uint8_t texture = Noise((static_cast<std::uint32_t>(x) + i * 3) / 4, (static_cast<std::uint32_t>(y) + i) / 4, 0);
      frame->data[0][y * frame->linesize[0] + x] = band ? Noise(x, y, i + 1) : texture;
    }
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x) {
      frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(96 + (Noise(x / 4 + i, y / 4, 7) >> 2));
      frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(96 + (Noise(x / 4, y / 4 + i, 9) >> 2));
    }
}

// Writes the movie once per process; its path, or empty when the encoder failed.
const std::string& BenchMoviePath() {
  static const zd_bench::BenchMediaFile written(zd_bench::WriteBenchMediaFile(
      "zd-platform-movie-bench", "mp4", AV_CODEC_ID_MPEG4,
      [](AVCodecContext* encoder, AVStream* stream) {
        encoder->width = kWidth;
        encoder->height = kHeight;
        encoder->time_base = AVRational{1, kRate};
        encoder->framerate = AVRational{kRate, 1};
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->gop_size = 25;
        encoder->bit_rate = 2000000;
        stream->avg_frame_rate = encoder->framerate;
      },
      [](AVFrame* frame, const AVCodecContext*) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kWidth;
        frame->height = kHeight;
      },
      [](AVFrame* frame, std::int64_t n) {
        if (n >= kRate * kSeconds) return false;
        PaintFrame(frame, static_cast<int>(n));
        frame->pts = n;
        return true;
      }));
  return written.path;
}

// Every frame through the player: the target moves on by one, the sample is read and copied
// into the planes; at the end the reader seeks back to the start.
void PlatformPlayerFrames(benchmark::State& state) {
  const std::string& path = BenchMoviePath();
  if (path.empty()) {
    state.SkipWithError("the movie could not be written");
    return;
  }
  ZdRegisterMfModules();
  ZeDod::LoadWinApiTable();
  auto* movie = new ZeDod::MovieRecord{};
  movie->YGraph = movie->UVGraph = -1;
  movie->Sound = -1;
  const std::u16string wide(path.begin(), path.end());
  int width = 0, height = 0;
  if (ZeDod::OpenPlatformMovie(movie, wide.c_str(), &width, &height, 0) < 0) {
    state.SkipWithError("the player did not open the movie");
    delete movie;
    return;
  }
  ZeDod::PlatformMoviePlayer* player = ZeDod::GetPlatformMoviePlayer(movie);
  for (auto _ : state) {
    if (player->TargetFrame + 1 >= player->TotalFrames) {
      ZeDod::SeekPlatformMovieFrame(movie, 0);
    } else {
      ++player->TargetFrame;
      player->PlanesDone = player->RgbDone = 0;
    }
    benchmark::DoNotOptimize(ZeDod::DecodeMediaFoundationFrame(movie, 0, 1, 0));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames"] = player->TotalFrames;
  ZeDod::ReleasePlatformMovie(movie);
  ZeDod::TerminatePlatformMovies();
  delete movie;
}
BENCHMARK(PlatformPlayerFrames)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The plain loop: read a packet, decode, take the frame; at the end seek back to the start.
void LibavcodecLoop(benchmark::State& state) {
  const std::string& path = BenchMoviePath();
  AVFormatContext* format = nullptr;
  if (path.empty() || avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    state.SkipWithError("the movie could not be read");
    return;
  }
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[video]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[video]->codecpar);
  decoder->thread_count = 1;
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto next = [&] {
    for (;;) {
      if (avcodec_receive_frame(decoder, frame) == 0) return true;
      if (av_read_frame(format, packet) < 0) {
        av_seek_frame(format, video, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        continue;
      }
      if (packet->stream_index == video) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(next());
    av_frame_unref(frame);
  }
  state.SetItemsProcessed(state.iterations());
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}
BENCHMARK(LibavcodecLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A byte stream over a small memory image, its read thread started (untimed) and closed with
// no read pending (timed).
void ByteStreamClose(benchmark::State& state) {
  static std::uint8_t image[4096] = {};
  ZeDod::StreamSource source{ZeDod::GetMemoryStreamFunctions(), ZeDod::CreateMemoryStream(image, sizeof image)};
  ZeDod::D_SoundConvertMFByteStream* stream = ZeDod::CreateMFByteStream(&source, sizeof image);
  if (stream == nullptr) {
    state.SkipWithError("no byte stream");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (stream->StartReader() != S_OK) {
      state.SkipWithError("the read thread did not start");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(stream->Close());
  }
  stream->Release();
  ZeDod::CloseMemoryStream(source.data);
}
BENCHMARK(ByteStreamClose)->Unit(benchmark::kMillisecond);

}  // namespace
