// The media framework's sound decoder beside a plain libavcodec + libswresample loop, in the
// same run on the same file: 60 s of 48 kHz stereo AAC at 128 kbit/s in MP4, encoded here by
// libavcodec. The decoder reads the file from memory through the sound converter (the byte
// stream, the source reader, its PCM samples copied block by block); the reference demuxes,
// decodes and converts the same stream to 16-bit PCM. Each iteration decodes one block of
// 4096 bytes (about 21 ms of sound). Goal: at most 1.2x the reference's time per block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/EncodedMediaFile.h"
#include "platform/acm/AcmModule.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kRate = 48000, kSeconds = 60;

// Writes the sound once per process; its path, or empty when the encoder failed.
const std::string& BenchSoundPath() {
  static const zd_bench::BenchMediaFile written(zd_bench::WriteBenchMediaFile(
      "zd-mf-sound-bench", "m4a", AV_CODEC_ID_AAC,
      [](AVCodecContext* encoder, AVStream*) {
        encoder->sample_rate = kRate;
        av_channel_layout_default(&encoder->ch_layout, 2);
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->bit_rate = 128000;
        encoder->time_base = AVRational{1, kRate};
      },
      [](AVFrame* frame, const AVCodecContext* encoder) {
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = encoder->frame_size;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
      },
      // Two sweeping tones with a little noise, so that every frame costs the coder real work.
      [noise = std::uint32_t{1}](AVFrame* frame, std::int64_t n) mutable {
        const std::int64_t at = n * frame->nb_samples;
        if (at >= static_cast<std::int64_t>(kRate) * kSeconds) return false;
        for (int i = 0; i < frame->nb_samples; ++i) {
          const double t = static_cast<double>(at + i) / kRate;
          noise = noise * 1664525u + 1013904223u;
          const float r = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
          reinterpret_cast<float*>(frame->data[0])[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * (200 + 30 * t) * t)) + 0.02f * r;
          reinterpret_cast<float*>(frame->data[1])[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (900 - 10 * t) * t)) - 0.02f * r;
        }
        frame->pts = at;
        return true;
      }));
  return written.path;
}

// One block a time through the decoder; at the end it seeks back to the start.
void MediaFoundationBlocks(benchmark::State& state) {
  const std::string& path = BenchSoundPath();
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (image.empty()) {
    state.SkipWithError("the sound could not be written");
    return;
  }
  ZdRegisterAcmModule();
  ZeDod::LoadWinApiTable();
  ZeDod::MemoryStream* stream = ZeDod::CreateMemoryStream(image.data(), static_cast<std::uint32_t>(image.size()));
  ZeDod::StreamSource source{ZeDod::GetMemoryStreamFunctions(), stream};
  ZeDod::SoundConverter c{};
  // Every try skipped but the media framework's.
  if (ZeDod::OpenSoundDecoder(&c, &source, 0x3F, 2, 0) != 0) {
    state.SkipWithError("the decoder did not open the sound");
    ZeDod::CloseMemoryStream(stream);
    return;
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    c.BytesLeft = 0;
    if (ZeDod::DecodeMediaFoundationBlock(&c) != 0) {
      ZeDod::SeekMediaFoundationDecoder(&c, 0);
      continue;
    }
    c.OutputPosition += c.BytesLeft;
    bytes += c.BytesLeft;
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations());
  ZeDod::CloseSoundDecoder(&c);
  ZeDod::CloseMemoryStream(stream);
  ZeDod::TerminatePlatformMovies();
}
BENCHMARK(MediaFoundationBlocks)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The plain loop: read a packet, decode, convert the frame to 16-bit PCM; at the end seek back.
void LibavcodecSwresampleLoop(benchmark::State& state) {
  const std::string& path = BenchSoundPath();
  AVFormatContext* format = nullptr;
  if (path.empty() || avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    state.SkipWithError("the sound could not be read");
    return;
  }
  avformat_find_stream_info(format, nullptr);
  const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[audio]->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, format->streams[audio]->codecpar);
  decoder->thread_count = 1;
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, 2);
  swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, kRate, &layout, AV_SAMPLE_FMT_FLTP, kRate, 0, nullptr);
  swr_init(swr);
  std::vector<std::uint8_t> pcm(16384);
  const auto next = [&] {
    for (;;) {
      if (avcodec_receive_frame(decoder, frame) == 0) return true;
      if (av_read_frame(format, packet) < 0) {
        av_seek_frame(format, audio, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        continue;
      }
      if (packet->stream_index == audio) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
  };
  std::int64_t bytes = 0;
  for (auto _ : state) {
    next();
    std::uint8_t* out = pcm.data();
    const int n = swr_convert(swr, &out, 4096, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    bytes += static_cast<std::int64_t>(n) * 4;
    benchmark::DoNotOptimize(pcm.data());
    av_frame_unref(frame);
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations());
  swr_free(&swr);
  av_channel_layout_uninit(&layout);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}
BENCHMARK(LibavcodecSwresampleLoop)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
