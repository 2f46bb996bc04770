// Movie files whose data ends before their declared length, for the tests of such a movie: a
// committed movie copied by libavformat with its index first (the layout of ffmpeg's
// "+faststart", which keeps the declared length readable when the file is cut), a file's first
// half, and how many video frames a cut keeps whole, read from the whole file's own index.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zd_cut_movie {

// Copies the streams of `from` into a new MP4 at `to` with its index (moov) before its data.
inline bool CopyWithIndexFirst(const std::string& from, const std::string& to) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, from.c_str(), nullptr, nullptr) < 0) return false;
  AVFormatContext* out = nullptr;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, "mp4", to.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
    AVStream* stream = avformat_new_stream(out, nullptr);
    ok = stream != nullptr && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
    if (ok) {
      stream->codecpar->codec_tag = 0;
      stream->time_base = in->streams[i]->time_base;
    }
  }
  AVDictionary* options = nullptr;
  av_dict_set(&options, "movflags", "+faststart", 0);
  ok = ok && avio_open(&out->pb, to.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, &options) >= 0;
  av_dict_free(&options);
  AVPacket* packet = av_packet_alloc();
  while (ok && packet != nullptr && av_read_frame(in, packet) >= 0) {
    av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                         out->streams[packet->stream_index]->time_base);
    packet->pos = -1;
    ok = av_interleaved_write_frame(out, packet) >= 0;
  }
  ok = ok && packet != nullptr && av_write_trailer(out) >= 0;
  av_packet_free(&packet);
  if (out != nullptr) avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  return ok;
}

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first half of the file's bytes (rounded down); empty when it cannot be read.
inline std::vector<std::uint8_t> FirstHalf(const std::string& path) {
  std::vector<std::uint8_t> bytes = FileBytes(path);
  bytes.resize(bytes.size() / 2);
  return bytes;
}

inline bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The video frames of the whole file, in its index's order, whose data lies whole within its
// first `kept` bytes, up to the first that does not (the frames after a missing one are never
// reached). `headerBytes` is the chunk header before each frame's data (8 in AVI, whose index
// points at the header; 0 in MP4). -1 when the file has no video index.
inline int WholeVideoFramesWithin(const std::string& whole, std::int64_t kept, int headerBytes) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, whole.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int frames = -1;
  if (video >= 0) {
    AVStream* stream = format->streams[video];
    const int entries = avformat_index_get_entries_count(stream);
    frames = entries > 0 ? 0 : -1;
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
      if (entry == nullptr || entry->pos + headerBytes + entry->size > kept) break;
      frames = i + 1;
    }
  }
  avformat_close_input(&format);
  return frames;
}

// Where the first video frame starts whose data the file's first `kept` bytes do not hold
// whole (its chunk header in AVI): a cut there tears no packet. -1 when there is none.
inline std::int64_t StartOfFirstTornFrame(const std::string& whole, std::int64_t kept, int headerBytes) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, whole.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  std::int64_t start = -1;
  if (video >= 0) {
    AVStream* stream = format->streams[video];
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries && start < 0; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
      if (entry != nullptr && entry->pos + headerBytes + entry->size > kept) start = entry->pos;
    }
  }
  avformat_close_input(&format);
  return start;
}

// The video frames libavcodec decodes from the file (an Ogg file cut short holds no index to
// count by: its frames are those its whole pages carry). -1 when it cannot be decoded.
inline int DecodedVideoFrames(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(format, nullptr);
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = video >= 0 ? avcodec_find_decoder(format->streams[video]->codecpar->codec_id) : nullptr;
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  int frames = -1;
  if (decoder != nullptr && avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) >= 0 &&
      avcodec_open2(decoder, codec, nullptr) >= 0) {
    frames = 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto take = [&] {
      while (avcodec_receive_frame(decoder, frame) == 0) {
        ++frames;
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
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return frames;
}

}  // namespace zd_cut_movie
