// The reference of the platform movie tests: a plain libavformat/libavcodec decode of a movie
// file's first video stream, each frame as compact Y and interleaved U, V planes of the even
// frame size. 4:4:4 frames keep their chroma planes whole (U, V of the frame's size, as the
// player asks the reader for them); frames of another format than 4:2:0 go through libswscale
// (bicubic) to 4:2:0 in their own range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace zd_mf_test {

struct Planes {
  std::vector<std::uint8_t> y, uv;
};

struct ReferenceMovie {
  int width = 0, height = 0;
  AVRational rate{0, 1};
  std::vector<Planes> frames;
  std::vector<char> types;  // each frame's picture type as libavcodec names it ('I', 'P', 'B')
};

inline ReferenceMovie DecodeReference(const std::string& path) {
  ReferenceMovie movie;
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return movie;
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = video >= 0 ? avcodec_find_decoder(format->streams[video]->codecpar->codec_id) : nullptr;
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder == nullptr || avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return movie;
  }
  movie.rate = format->streams[video]->avg_frame_rate;
  const int w = decoder->width & ~1, h = decoder->height & ~1;
  movie.width = w, movie.height = h;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* converted = av_frame_alloc();
  SwsContext* sws = nullptr;
  const auto take = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const AVFrame* source = frame;
      const bool whole = frame->format == AV_PIX_FMT_YUV444P || frame->format == AV_PIX_FMT_YUVJ444P;
      if (!whole && frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                   nullptr);
        // Only the chroma is resampled: the frame keeps its own range (the reader's type
        // tells it), as JPEG-range MJPEG stays full range.
        const bool full = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ444P ||
                          frame->format == AV_PIX_FMT_YUVJ422P;
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(sws, coefficients, full ? 1 : 0, coefficients, full ? 1 : 0, 0, 1 << 16, 1 << 16);
        av_frame_unref(converted);
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = frame->width;
        converted->height = frame->height;
        av_frame_get_buffer(converted, 0);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
        source = converted;
      }
      Planes planes;
      for (int y = 0; y < h; ++y)
        planes.y.insert(planes.y.end(), source->data[0] + y * source->linesize[0],
                        source->data[0] + y * source->linesize[0] + w);
      const int cw = whole ? w : w / 2, ch = whole ? h : h / 2;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          planes.uv.push_back(source->data[1][y * source->linesize[1] + x]);
          planes.uv.push_back(source->data[2][y * source->linesize[2] + x]);
        }
      movie.frames.push_back(std::move(planes));
      movie.types.push_back(av_get_picture_type_char(frame->pict_type));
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
  av_frame_free(&converted);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return movie;
}

inline std::string MovieFixturePath(const std::string& name) {
  return std::string(ZD_SOURCE_ROOT) + "/tools/eventdata/movies/" + name;
}

}  // namespace zd_mf_test
