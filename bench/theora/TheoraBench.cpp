// The Theora decoder's frame rate beside libtheora's own decode loop, and the table conversion
// of a frame beside libswscale, each pair in the same run on the same data:
// - a 640 x 480, 30 s, 30 fps 4:2:0 movie (written here by libtheora's encoder): one frame a
//   step through AdvanceTheoraFrames (1) and ConvertTheoraFrame (RGB), beside libtheora's
//   packet-in / YUV-out loop over the same file. Goal: at least 0.85x the reference's frames
//   per second.
// - a 1280 x 720 frame: ConvertLumaChromaToBaseImage (the studio-range tables, 2 x 2 pixels a
//   chroma sample) beside sws_scale YUV420P -> BGRA on the same planes. Goal: within 4x.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

#ifdef ZD_HAVE_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace ZeDod;
using Bytes = std::vector<std::uint8_t>;

constexpr int MovieWidth = 640, MovieHeight = 480, MovieFps = 30, MovieFrames = 30 * 30;

void AppendPages(ogg_stream_state* stream, Bytes* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  }
}

// Moving gradients with a little noise, encoded by libtheora (quality 32, a keyframe every 64).
Bytes EncodeBenchMovie() {
  theora_info info;
  theora_info_init(&info);
  info.width = info.frame_width = MovieWidth;
  info.height = info.frame_height = MovieHeight;
  info.offset_x = info.offset_y = 0;
  info.fps_numerator = MovieFps;
  info.fps_denominator = 1;
  info.aspect_numerator = info.aspect_denominator = 1;
  info.colorspace = OC_CS_UNSPECIFIED;
  info.pixelformat = OC_PF_420;
  info.quality = 32;
  info.quick_p = 1;
  info.keyframe_auto_p = 1;
  info.keyframe_frequency = info.keyframe_frequency_force = 64;
  info.keyframe_auto_threshold = 80;
  info.keyframe_mindistance = 8;
  info.noise_sensitivity = 1;
  theora_state state;
  theora_encode_init(&state, &info);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1234);
  Bytes out;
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

  Bytes y(static_cast<std::size_t>(MovieWidth) * MovieHeight), u(y.size() / 4), v(y.size() / 4);
  unsigned seed = 1;
  for (int frame = 0; frame < MovieFrames; ++frame) {
    for (int row = 0; row < MovieHeight; ++row) {
      for (int x = 0; x < MovieWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        y[row * MovieWidth + x] = static_cast<std::uint8_t>((x + row + frame * 3) / 3 + ((seed >> 16) & 7));
      }
    }
    for (int row = 0; row < MovieHeight / 2; ++row) {
      for (int x = 0; x < MovieWidth / 2; ++x) {
        u[row * MovieWidth / 2 + x] = static_cast<std::uint8_t>(x - frame);
        v[row * MovieWidth / 2 + x] = static_cast<std::uint8_t>(row + frame * 2);
      }
    }
    yuv_buffer yuv{MovieWidth, MovieHeight, MovieWidth, MovieWidth / 2, MovieHeight / 2, MovieWidth / 2,
                   y.data(), u.data(), v.data()};
    theora_encode_YUVin(&state, &yuv);
    theora_encode_packetout(&state, frame == MovieFrames - 1, &packet);
    ogg_stream_packetin(&stream, &packet);
    AppendPages(&stream, &out, false);
  }
  AppendPages(&stream, &out, true);
  ogg_stream_clear(&stream);
  theora_comment_clear(&comment);
  theora_clear(&state);
  theora_info_clear(&info);
  return out;
}

const Bytes& BenchMovie() {
  static const Bytes movie = EncodeBenchMovie();
  return movie;
}

void DecoderAdvanceAndConvert(benchmark::State& state) {
  FillYuvTables();
  const Bytes& movie = BenchMovie();
  MemoryStream* stream = CreateMemoryStream(movie.data(), static_cast<std::uint32_t>(movie.size()));
  TheoraDecoder* decoder = OpenTheoraDecoder(&GetMemoryStreamFunctions(), stream, 1, 0);
  if (decoder == nullptr) {
    state.SkipWithError("the movie did not open");
    CloseMemoryStream(stream);
    return;
  }
  for (auto _ : state) {
    AdvanceTheoraFrames(decoder, 1);
    benchmark::DoNotOptimize(ConvertTheoraFrame(decoder, 1, 0, 0, 0));
  }
  state.SetItemsProcessed(state.iterations());
  CloseTheoraDecoder(decoder);
  CloseMemoryStream(stream);
}
// Wall time: the decoding runs on the decoder's own thread, which CPU time of this one would leave out.
BENCHMARK(DecoderAdvanceAndConvert)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// libtheora's own loop: pages from the sync state, packets in, each frame out; at the end the
// file starts again.
void LibtheoraDecodeLoop(benchmark::State& state) {
  const Bytes& movie = BenchMovie();
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state stream;
  theora_info info;
  theora_comment comment;
  theora_info_init(&info);
  theora_comment_init(&comment);
  std::size_t read = 0;
  const auto feed = [&]() {
    if (read >= movie.size()) return false;
    const std::size_t n = std::min<std::size_t>(4096, movie.size() - read);
    std::memcpy(ogg_sync_buffer(&sync, 4096), movie.data() + read, n);
    ogg_sync_wrote(&sync, static_cast<long>(n));
    read += n;
    return true;
  };
  ogg_page page;
  ogg_packet packet;
  int headers = 0;
  bool streamMade = false;
  while (headers < 3) {
    if (streamMade && ogg_stream_packetout(&stream, &packet) == 1) {
      theora_decode_header(&info, &comment, &packet);
      ++headers;
      continue;
    }
    if (ogg_sync_pageout(&sync, &page) == 1) {
      if (!streamMade) ogg_stream_init(&stream, ogg_page_serialno(&page));
      streamMade = true;
      ogg_stream_pagein(&stream, &page);
    } else if (!feed()) {
      state.SkipWithError("no headers");
      return;
    }
  }
  theora_state decoder;
  theora_decode_init(&decoder, &info);
  yuv_buffer yuv;
  for (auto _ : state) {
    for (;;) {
      if (ogg_stream_packetout(&stream, &packet) == 1) {
        if (theora_packet_iskeyframe(&packet) < 0) continue;
        theora_decode_packetin(&decoder, &packet);
        theora_decode_YUVout(&decoder, &yuv);
        benchmark::DoNotOptimize(yuv.y);
        break;
      }
      if (ogg_sync_pageout(&sync, &page) == 1) {
        ogg_stream_pagein(&stream, &page);
      } else if (!feed()) {
        ogg_sync_reset(&sync);
        ogg_stream_reset(&stream);
        read = 0;
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
  theora_clear(&decoder);
  ogg_stream_clear(&stream);
  theora_comment_clear(&comment);
  theora_info_clear(&info);
  ogg_sync_clear(&sync);
}
BENCHMARK(LibtheoraDecodeLoop)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

constexpr int FrameWidth = 1280, FrameHeight = 720;

struct Planes {
  Bytes y, u, v, uv;
  Planes() : y(static_cast<std::size_t>(FrameWidth) * FrameHeight), u(y.size() / 4), v(y.size() / 4), uv(y.size() / 2) {
    unsigned seed = 7;
    for (auto& b : y) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (std::size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
      v[i] = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
      uv[i * 2] = u[i];
      uv[i * 2 + 1] = v[i];
    }
  }
};

void TableConversion720p(benchmark::State& state) {
  FillYuvTables();
  const Planes planes;
  BaseImage image{};
  CreateXrgb8BaseImage(FrameWidth, FrameHeight, &image);
  for (auto _ : state) {
    ConvertLumaChromaToBaseImage(planes.y.data(), FrameWidth, FrameWidth, FrameHeight, planes.uv.data(), FrameWidth,
                                 FrameWidth / 2, FrameHeight / 2, &image);
    benchmark::DoNotOptimize(image.Data);
  }
  state.SetBytesProcessed(state.iterations() * FrameWidth * FrameHeight * 4);
  DisposeBaseImage(&image);
}
BENCHMARK(TableConversion720p)->Unit(benchmark::kMicrosecond);

#ifdef ZD_HAVE_SWSCALE
void SwscaleYuv420ToBgra720p(benchmark::State& state) {
  const Planes planes;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(FrameWidth) * FrameHeight);
  // Its fast unscaled path: nearest chroma, as the table conversion takes it.
  SwsContext* context = sws_getContext(FrameWidth, FrameHeight, AV_PIX_FMT_YUV420P, FrameWidth, FrameHeight,
                                       AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  const std::uint8_t* source[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
  const int sourcePitch[3] = {FrameWidth, FrameWidth / 2, FrameWidth / 2};
  std::uint8_t* destination[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
  const int destinationPitch[1] = {FrameWidth * 4};
  for (auto _ : state) {
    sws_scale(context, source, sourcePitch, 0, FrameHeight, destination, destinationPitch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * FrameWidth * FrameHeight * 4);
  sws_freeContext(context);
}
BENCHMARK(SwscaleYuv420ToBgra720p)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
