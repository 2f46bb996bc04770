// The reference for sound read by the media framework: what `ffmpeg -i FILE -f s16le` gives,
// the file's first audio stream decoded by libavcodec and turned by libswresample into
// interleaved 16-bit samples at the rate and channels of its first decoded frame (frames of
// another format resampled to it). Link Zd::AVFORMAT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace zd_test {

struct PlainAudio {
  // Stays zero until the first decoded frame sets it; DecodePlainAudio reads that zero as "output
  // format not chosen yet".
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved
};

namespace plain_audio_detail {

// Converts one frame (null: what the converter holds back) and appends it.
inline bool Append(SwrContext* swr, const AVFrame* frame, PlainAudio& out) {
  // An upper bound in samples per channel, counting what the converter still holds. The vector
  // grows to that bound and is cut back to what was really written: with 2 channels, 1000 old
  // values and room 1024 it grows to 3048, and n = 1000 leaves 3000.
  const int room = swr_get_out_samples(swr, frame != nullptr ? frame->nb_samples : 0);
  if (room < 0) return false;
  if (room == 0) return true;
  const std::size_t old = out.samples.size();
  out.samples.resize(old + static_cast<std::size_t>(room) * out.channels);
  // Taken after the resize, which may move the storage. One pointer is enough because packed
  // 16-bit output has a single plane.
  auto* to = reinterpret_cast<std::uint8_t*>(out.samples.data() + old);
  const int n = swr_convert(swr, &to, room, frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                            frame != nullptr ? frame->nb_samples : 0);
  if (n < 0) return false;
  out.samples.resize(old + static_cast<std::size_t>(n) * out.channels);
  return true;
}

}  // namespace plain_audio_detail

// On false, `out` may still hold the samples decoded before the failure.
inline bool DecodePlainAudio(const std::string& path, PlainAudio& out) {
  using namespace plain_audio_detail;
  out = PlainAudio{};
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(format, nullptr) >= 0;
  int index = -1;
  // If the stream info failed, index stays -1, so codec and decoder stay null and ok ends up false
  // below.
  for (unsigned i = 0; ok && i < format->nb_streams && index < 0; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) index = static_cast<int>(i);
  const AVCodec* codec = index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  ok = decoder != nullptr && avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) >= 0;
  if (ok) decoder->pkt_timebase = format->streams[index]->time_base;
  ok = ok && avcodec_open2(decoder, codec, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  int inFormat = -1, inRate = 0;
  AVChannelLayout inLayout{};
  bool ended = false;
  while (ok && !ended) {
    const int read = av_read_frame(format, packet);
    if (read < 0) {
      // A null packet starts draining: the receive loop below then collects the frames the decoder
      // had delayed. A read error ends the loop just like the end of the file.
      avcodec_send_packet(decoder, nullptr);
      ended = true;
    } else {
      if (packet->stream_index == index) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
    // One packet can give no frame or several, so the decoder is emptied before the next packet is
    // sent.
    while (ok && avcodec_receive_frame(decoder, frame) == 0) {
      if (out.rate == 0) {
        out.rate = frame->sample_rate;
        out.channels = frame->ch_layout.nb_channels;
      }
      if (swr == nullptr || frame->format != inFormat || frame->sample_rate != inRate ||
          av_channel_layout_compare(&frame->ch_layout, &inLayout) != 0) {
        // Samples held by the old converter must come out before it is freed, or they would be
        // lost at the change. The output rate stays: after a 48000 Hz start, 44100 Hz frames are
        // resampled to 48000.
        if (swr != nullptr) ok = Append(swr, nullptr, out);
        swr_free(&swr);
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, out.channels);
        ok = ok && swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, out.rate, &frame->ch_layout,
                                       static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) >= 0 &&
             swr_init(swr) >= 0;
        av_channel_layout_uninit(&layout);
        inFormat = frame->format;
        inRate = frame->sample_rate;
        av_channel_layout_uninit(&inLayout);
        // A copy of its own, since the frame is unreferenced before the next comparison.
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
      }
      ok = ok && Append(swr, frame, out);
      av_frame_unref(frame);
    }
  }
  if (ok && swr != nullptr) ok = Append(swr, nullptr, out);
  // Reached on failure too; these calls accept null pointers.
  swr_free(&swr);
  av_channel_layout_uninit(&inLayout);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return ok && out.rate > 0 && !out.samples.empty();
}

}  // namespace zd_test
