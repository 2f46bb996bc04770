// A media file of one stream written for a benchmark by libavformat and libavcodec (an MP4 in
// the temporary folder, named for the process), removed again when the process ends: the file
// the benchmarks that set our decoders beside a plain libavcodec loop both read.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zd_bench {

// The file's path, empty when the encoder failed; the file goes with the object.
struct BenchMediaFile {
  std::string path;
  BenchMediaFile(const BenchMediaFile&) = delete;
  BenchMediaFile& operator=(const BenchMediaFile&) = delete;
  explicit BenchMediaFile(std::string written) : path(std::move(written)) {}
  ~BenchMediaFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// Encodes the stream with the encoder of `codecId`: `configure` sets the encoder (and the
// stream) before it opens, `layout` the frame's format and size after, and `paint` fills frame
// n and gives its time stamp, false once the stream is over. The path of "<name>-<pid>.<ending>"
// in the temporary folder, or empty.
inline std::string WriteBenchMediaFile(const std::string& name, const char* ending, AVCodecID codecId,
                                       const std::function<void(AVCodecContext*, AVStream*)>& configure,
                                       const std::function<void(AVFrame*, const AVCodecContext*)>& layout,
                                       const std::function<bool(AVFrame*, std::int64_t)>& paint) {
  av_log_set_level(AV_LOG_QUIET);
  const std::string file =
      (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + "." + ending)).string();
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.c_str()) < 0) return std::string();
  const AVCodec* codec = avcodec_find_encoder(codecId);
  AVCodecContext* encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVStream* stream = avformat_new_stream(format, nullptr);
  bool ok = encoder != nullptr && stream != nullptr;
  if (ok) {
    configure(encoder, stream);
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(encoder, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
  }
  ok = ok && avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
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
    layout(frame, encoder);
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (std::int64_t n = 0; ok; ++n) {
      av_frame_make_writable(frame);
      if (!paint(frame, n)) break;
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
  return ok ? file : std::string();
}

}  // namespace zd_bench
