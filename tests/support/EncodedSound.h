// Compressed sound files written at test time by FFmpeg's own encoders, so that a test knows the
// exact samples that went in: stereo 16-bit-range waves of a given length, encoded by "aac"
// into an MP4 audio file (.m4a: the encoder's priming and the length in the edit list) or by
// "libmp3lame" into an MP3 (its Xing/Info frame with the LAME tag: the encoder's delay and
// padding). Link Zd::AVFORMAT.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zd_test {

// The wave's value (-1..1) at a sample frame, per channel (0 left, 1 right).
using Wave = std::function<double(std::int64_t frame, int channel)>;

namespace encoded_sound_detail {

inline bool Send(AVCodecContext* encoder, const AVFrame* frame, AVFormatContext* out, AVStream* stream,
                 AVPacket* packet) {
  if (avcodec_send_frame(encoder, frame) < 0) return false;
  for (;;) {
    const int got = avcodec_receive_packet(encoder, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(out, packet) < 0) return false;
  }
}

}  // namespace encoded_sound_detail

// Encodes `frames` sample frames of the wave at `rate` with the named encoder into `path`,
// whose extension picks the container unless `container` names it (an .m4a file with MP3 in it
// is written by the "mp4" muxer); false when the encoder or the muxer is missing or fails.
inline bool WriteEncodedSound(const std::string& path, const char* encoderName, int rate, std::int64_t frames,
                              const Wave& wave, std::int64_t bitRate = 128000, const char* container = nullptr) {
  using namespace encoded_sound_detail;
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (codec == nullptr || codec->sample_fmts == nullptr) return false;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0 || out == nullptr) return false;
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = encoder != nullptr && stream != nullptr && frame != nullptr && packet != nullptr;
  const AVSampleFormat format = codec->sample_fmts[0];
  ok = ok && (format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S32P);
  if (ok) {
    encoder->sample_rate = rate;
    av_channel_layout_default(&encoder->ch_layout, 2);
    encoder->sample_fmt = format;
    encoder->bit_rate = bitRate;
    encoder->time_base = AVRational{1, rate};
    if ((out->oformat->flags & AVFMT_GLOBALHEADER) != 0) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(encoder, codec, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
  }
  ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(out, nullptr) >= 0;
  const int step = encoder != nullptr && encoder->frame_size > 0 ? encoder->frame_size : 1024;
  for (std::int64_t done = 0; ok && done < frames;) {
    const int n = static_cast<int>(std::min<std::int64_t>(step, frames - done));
    frame->nb_samples = n;
    frame->format = format;
    frame->sample_rate = rate;
    av_channel_layout_default(&frame->ch_layout, 2);
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int c = 0; ok && c < 2; ++c) {
      for (int i = 0; i < n; ++i) {
        const double v = wave(done + i, c);
        if (format == AV_SAMPLE_FMT_FLTP) reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(v);
        else if (format == AV_SAMPLE_FMT_S16P) reinterpret_cast<std::int16_t*>(frame->data[c])[i] = static_cast<std::int16_t>(v * 32767);
        else reinterpret_cast<std::int32_t*>(frame->data[c])[i] = static_cast<std::int32_t>(v * 2147483647.0);
      }
    }
    frame->pts = done;
    done += n;
    ok = ok && Send(encoder, frame, out, stream, packet);
    av_frame_unref(frame);
  }
  ok = ok && Send(encoder, nullptr, out, stream, packet);
  ok = ok && av_write_trailer(out) >= 0;
  if (out->pb != nullptr) avio_closep(&out->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  avformat_free_context(out);
  return ok;
}

}  // namespace zd_test
