// A movie with sound written at test time by FFmpeg's own libraries, so that a test knows the
// exact picture and sound that went in: H.264 by x264 (B-frames and all, as cut-scenes ship)
// beside a sound track by the named encoder ("aac", "libmp3lame", "mp2", ...), interleaved by
// libavformat into the container the path's extension names (an MP4 keeps the audio encoder's
// priming in its edit list; an AVI or an MPEG program stream has no such list). Frame n's picture is a flat
// grey of its own (luma 16 + 8 n, wrapping), so that a read of the frame names it. Link
// Zd::AVFORMAT.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "tests/support/EncodedSound.h"

namespace zd_test {

struct EncodedMovieSpec {
  int width = 160, height = 120;
  int fps = 30;
  int frames = 90;
  const char* audioEncoder = "aac";
  int rate = 48000;
  std::int64_t audioFrames = 144000;  // sample frames of sound (as long as the video by default)
  Wave wave;                          // the sound; stereo
  std::int64_t audioBitRate = 128000;
};

// The luma frame n is painted with.
inline int EncodedMovieLuma(std::int64_t n) { return 16 + static_cast<int>((n * 8) % 216); }

namespace encoded_movie_detail {

struct Track {
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
};

inline bool Flow(Track& t, const AVFrame* frame, AVFormatContext* out, AVPacket* packet) {
  if (avcodec_send_frame(t.encoder, frame) < 0) return false;
  for (;;) {
    const int got = avcodec_receive_packet(t.encoder, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    av_packet_rescale_ts(packet, t.encoder->time_base, t.stream->time_base);
    packet->stream_index = t.stream->index;
    if (av_interleaved_write_frame(out, packet) < 0) return false;
  }
}

}  // namespace encoded_movie_detail

// Writes the movie to `path` (.mp4, .avi, .mpg); false when an encoder or the muxer is missing or
// fails.
inline bool WriteEncodedMovie(const std::string& path, const EncodedMovieSpec& spec) {
  using namespace encoded_movie_detail;
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_H264);
  const AVCodec* audioCodec = avcodec_find_encoder_by_name(spec.audioEncoder);
  if (videoCodec == nullptr || audioCodec == nullptr || audioCodec->sample_fmts == nullptr || !spec.wave) return false;
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0 || out == nullptr) return false;
  Track video, audio;
  video.encoder = avcodec_alloc_context3(videoCodec);
  video.stream = avformat_new_stream(out, nullptr);
  audio.encoder = avcodec_alloc_context3(audioCodec);
  audio.stream = avformat_new_stream(out, nullptr);
  AVFrame* picture = av_frame_alloc();
  AVFrame* sound = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = video.encoder != nullptr && video.stream != nullptr && audio.encoder != nullptr &&
            audio.stream != nullptr && picture != nullptr && sound != nullptr && packet != nullptr;
  const bool global = (out->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  if (ok) {
    AVCodecContext* v = video.encoder;
    v->width = spec.width;
    v->height = spec.height;
    v->time_base = AVRational{1, spec.fps};
    v->framerate = AVRational{spec.fps, 1};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->gop_size = spec.fps;
    v->bit_rate = 400000;
    if (global) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "preset", "veryfast", 0);
    video.stream->avg_frame_rate = v->framerate;
    ok = avcodec_open2(v, videoCodec, nullptr) >= 0 && avcodec_parameters_from_context(video.stream->codecpar, v) >= 0;
    video.stream->time_base = v->time_base;
  }
  const AVSampleFormat format = audioCodec->sample_fmts[0];
  ok = ok && (format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S32P ||
              format == AV_SAMPLE_FMT_S16);
  if (ok) {
    AVCodecContext* a = audio.encoder;
    a->sample_rate = spec.rate;
    av_channel_layout_default(&a->ch_layout, 2);
    a->sample_fmt = format;
    a->bit_rate = spec.audioBitRate;
    a->time_base = AVRational{1, spec.rate};
    if (global) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(a, audioCodec, nullptr) >= 0 && avcodec_parameters_from_context(audio.stream->codecpar, a) >= 0;
    audio.stream->time_base = a->time_base;
  }
  ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  if (ok) {
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = spec.width;
    picture->height = spec.height;
    ok = av_frame_get_buffer(picture, 0) >= 0;
  }
  const int step = audio.encoder != nullptr && audio.encoder->frame_size > 0 ? audio.encoder->frame_size : 1152;
  std::int64_t soundDone = 0;
  // Video frame by video frame, the sound up to the frame's end in between, so the muxer
  // interleaves as it goes.
  for (std::int64_t n = 0; ok && (n < spec.frames || soundDone < spec.audioFrames); ++n) {
    if (n < spec.frames) {
      ok = av_frame_make_writable(picture) >= 0;
      for (int row = 0; ok && row < spec.height; ++row)
        std::memset(picture->data[0] + static_cast<std::ptrdiff_t>(row) * picture->linesize[0], EncodedMovieLuma(n),
                    static_cast<std::size_t>(spec.width));
      for (int row = 0; ok && row < spec.height / 2; ++row) {
        std::memset(picture->data[1] + static_cast<std::ptrdiff_t>(row) * picture->linesize[1], 128,
                    static_cast<std::size_t>(spec.width / 2));
        std::memset(picture->data[2] + static_cast<std::ptrdiff_t>(row) * picture->linesize[2], 128,
                    static_cast<std::size_t>(spec.width / 2));
      }
      picture->pts = n;
      ok = ok && Flow(video, picture, out, packet);
    }
    const std::int64_t soundUpTo =
        n + 1 >= spec.frames ? spec.audioFrames : std::min(spec.audioFrames, (n + 1) * spec.rate / spec.fps);
    while (ok && soundDone < soundUpTo) {
      const int count = static_cast<int>(std::min<std::int64_t>(step, spec.audioFrames - soundDone));
      sound->nb_samples = count;
      sound->format = format;
      sound->sample_rate = spec.rate;
      av_channel_layout_default(&sound->ch_layout, 2);
      ok = av_frame_get_buffer(sound, 0) >= 0;
      for (int c = 0; ok && c < 2; ++c)
        for (int i = 0; i < count; ++i) {
          const double x = spec.wave(soundDone + i, c);
          if (format == AV_SAMPLE_FMT_FLTP) reinterpret_cast<float*>(sound->data[c])[i] = static_cast<float>(x);
          else if (format == AV_SAMPLE_FMT_S16P) reinterpret_cast<std::int16_t*>(sound->data[c])[i] = static_cast<std::int16_t>(x * 32767);
          else if (format == AV_SAMPLE_FMT_S16) reinterpret_cast<std::int16_t*>(sound->data[0])[2 * i + c] = static_cast<std::int16_t>(x * 32767);
          else reinterpret_cast<std::int32_t*>(sound->data[c])[i] = static_cast<std::int32_t>(x * 2147483647.0);
        }
      sound->pts = soundDone;
      soundDone += count;
      ok = ok && Flow(audio, sound, out, packet);
      av_frame_unref(sound);
    }
  }
  ok = ok && Flow(video, nullptr, out, packet) && Flow(audio, nullptr, out, packet);
  ok = ok && av_write_trailer(out) >= 0;
  if (out->pb != nullptr) avio_closep(&out->pb);
  av_packet_free(&packet);
  av_frame_free(&sound);
  av_frame_free(&picture);
  avcodec_free_context(&audio.encoder);
  avcodec_free_context(&video.encoder);
  avformat_free_context(out);
  return ok;
}

}  // namespace zd_test
