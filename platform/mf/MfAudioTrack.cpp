#include "platform/mf/MfAudioTrack.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace zd_mf {

AudioTrack* AudioTrack::Open(AVStream* stream, bool declared, const AVStream* picture) {
  auto* track = new AudioTrack();
  track->stream_ = stream;
  track->frame_ = av_frame_alloc();
  track->packet_ = av_packet_alloc();
  if (track->frame_ == nullptr || track->packet_ == nullptr || !track->OpenDecoder()) {
    delete track;
    return nullptr;
  }
  // A stream that starts late (a transport stream's clock) counts from its start; one that
  // starts early (the priming of an encoder) is trimmed by the decoder, whose first frame then
  // carries time 0.
  if (stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0) track->start_ = stream->start_time;
  // A movie's sound goes with its picture: the samples an MPEG stream stamps before the
  // picture's first frame are its encoder's and decoder's delay (near-silence that would open
  // every loop, and put the whole sound that far behind its picture).
  if (picture != nullptr && picture->start_time != AV_NOPTS_VALUE) {
    const std::int64_t pictureStart = av_rescale_q(picture->start_time, picture->time_base, stream->time_base);
    const std::int64_t own = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (pictureStart > own && pictureStart > track->start_) {
      track->start_ = pictureStart;
      track->fromPicture_ = true;
    }
  }
  // An AAC track decodes to whole frames of 1024 samples, the last one filled up by the
  // encoder: the container's length is where the sound ends, and a loop wraps there.
  if (declared && stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    const std::int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    track->end_ = origin + stream->duration;
  }
  return track;
}

bool AudioTrack::OpenDecoder() {
  avcodec_free_context(&decoder_);
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (codec == nullptr) return false;
  decoder_ = avcodec_alloc_context3(codec);
  if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, stream_->codecpar) < 0) return false;
  decoder_->thread_count = 1;
  decoder_->pkt_timebase = stream_->time_base;
  return avcodec_open2(decoder_, codec, nullptr) >= 0;
}

AudioTrack::~AudioTrack() {
  swr_free(&converter_);
  av_channel_layout_uninit(&inLayout_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&decoder_);
}

int AudioTrack::CodedRate() const { return stream_->codecpar->sample_rate; }
int AudioTrack::CodedChannels() const { return stream_->codecpar->ch_layout.nb_channels; }

std::int64_t AudioTrack::DeclaredLength() const {
  if (end_ <= start_) return -1;
  return av_rescale_q(end_ - start_, stream_->time_base, AVRational{1, 10000000});
}

int AudioTrack::Decode(const PacketSource& packets) {
  if (decoder_ == nullptr) return -1;
  for (;;) {
    const int received = avcodec_receive_frame(decoder_, frame_);
    if (received == 0) {
      // Some decoders (MPEG audio) stamp a frame with the rate of the frame before it and
      // update the context with the frame's own: a file whose rate changes is read at the
      // true rate of each frame.
      if (decoder_->sample_rate > 0) frame_->sample_rate = decoder_->sample_rate;
      return 1;
    }
    if (received == AVERROR_EOF) return 0;
    if (received != AVERROR(EAGAIN)) return -1;
    if (draining_) return 0;
    const int got = packets(packet_);
    if (got < 0) return -1;
    if (got == 0) {
      draining_ = true;
      avcodec_send_packet(decoder_, nullptr);
      continue;
    }
    // A packet the decoder refuses is skipped, as players do with a damaged frame.
    avcodec_send_packet(decoder_, packet_);
    av_packet_unref(packet_);
  }
}

bool AudioTrack::FixFormat(const PacketSource& packets) {
  if (FormatFixed()) return true;
  if (!held_) {
    if (Decode(packets) != 1) return false;
    held_ = true;
  }
  if (frame_->sample_rate <= 0 || frame_->ch_layout.nb_channels <= 0) return false;
  outRate_ = frame_->sample_rate;
  outChannels_ = frame_->ch_layout.nb_channels;
  // A decoder whose first frame comes later than the stream's start (WMA's, stamped two packets
  // on) still gives the first sample of the stream: times count from that frame, so that after
  // a seek a time means the same sample as when reading through.
  const std::int64_t first = frame_->best_effort_timestamp;
  if (!moved_ && first != AV_NOPTS_VALUE && first > start_) start_ = first;
  if (end_ > start_) endFrame_ = av_rescale_q(end_ - start_, stream_->time_base, AVRational{1, outRate_});
  return true;
}

std::int64_t AudioTrack::FrameTime(const AVFrame* frame) const {
  const std::int64_t stamp = frame->best_effort_timestamp;
  if (stamp == AV_NOPTS_VALUE) return -1;
  const std::int64_t time = av_rescale_q(stamp - start_, stream_->time_base, AVRational{1, 10000000});
  return time < 0 ? 0 : time;
}

bool AudioTrack::Configure(const AVFrame* frame) {
  if (converter_ != nullptr && frame->format == inFormat_ && frame->sample_rate == inRate_ &&
      av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0) {
    return true;
  }
  swr_free(&converter_);
  av_channel_layout_uninit(&inLayout_);
  AVChannelLayout out{};
  av_channel_layout_default(&out, outChannels_);
  // Older releases of libswresample take the input layout as not const; it is only read.
  const int made = swr_alloc_set_opts2(&converter_, &out, AV_SAMPLE_FMT_S16, outRate_,
                                       const_cast<AVChannelLayout*>(&frame->ch_layout),
                                       static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&out);
  if (made < 0 || converter_ == nullptr || swr_init(converter_) < 0) {
    swr_free(&converter_);
    return false;
  }
  inFormat_ = frame->format;
  inRate_ = frame->sample_rate;
  av_channel_layout_copy(&inLayout_, &frame->ch_layout);
  return true;
}

bool AudioTrack::Drain(std::vector<std::uint8_t>& pcm) {
  if (converter_ == nullptr) return true;
  const int room = swr_get_out_samples(converter_, 0);
  if (room <= 0) return true;
  const std::size_t frameBytes = static_cast<std::size_t>(outChannels_) * 2;
  const std::size_t old = pcm.size();
  pcm.resize(old + static_cast<std::size_t>(room) * frameBytes);
  std::uint8_t* out = pcm.data() + old;
  const int n = swr_convert(converter_, &out, room, nullptr, 0);
  if (n < 0) return false;
  pcm.resize(old + static_cast<std::size_t>(n) * frameBytes);
  return true;
}

int AudioTrack::Next(const PacketSource& packets, std::vector<std::uint8_t>& pcm, std::int64_t& time) {
  pcm.clear();
  if (ended_) return 0;
  if (!FixFormat(packets)) {
    ended_ = true;
    return 0;
  }
  const std::size_t frameBytes = static_cast<std::size_t>(outChannels_) * 2;
  std::int64_t first = nextFrame_;
  while (pcm.empty()) {
    if (!held_) {
      const int decoded = Decode(packets);
      if (decoded < 0) return -1;
      if (decoded == 0) {
        if (!Drain(pcm)) return -1;
        ended_ = true;
        if (pcm.empty()) return 0;
        break;
      }
      held_ = true;
    }
    if (nextFrame_ < 0) {
      const std::int64_t at = FrameTime(frame_);
      nextFrame_ = at < 0 ? 0 : av_rescale(at, outRate_, 10000000);
      first = nextFrame_;
      const std::int64_t stamp = frame_->best_effort_timestamp;
      if (fromPicture_ && stamp != AV_NOPTS_VALUE && stamp < start_)
        drop_ = av_rescale_q(start_ - stamp, stream_->time_base, AVRational{1, outRate_});
    }
    // A frame of another format first gives out what the old converter holds back.
    if (converter_ != nullptr && (frame_->format != inFormat_ || frame_->sample_rate != inRate_ ||
                                  av_channel_layout_compare(&frame_->ch_layout, &inLayout_) != 0)) {
      if (!Drain(pcm)) return -1;
    }
    if (!Configure(frame_)) return -1;
    const int room = swr_get_out_samples(converter_, frame_->nb_samples);
    if (room < 0) return -1;
    const std::size_t old = pcm.size();
    pcm.resize(old + static_cast<std::size_t>(room) * frameBytes);
    std::uint8_t* out = pcm.data() + old;
    const int n = swr_convert(converter_, &out, room, const_cast<const std::uint8_t**>(frame_->extended_data),
                              frame_->nb_samples);
    av_frame_unref(frame_);
    held_ = false;
    if (n < 0) return -1;
    pcm.resize(old + static_cast<std::size_t>(n) * frameBytes);
    if (drop_ > 0) {
      const std::int64_t cut = std::min<std::int64_t>(drop_, n);
      pcm.erase(pcm.begin() + static_cast<std::ptrdiff_t>(old),
                pcm.begin() + static_cast<std::ptrdiff_t>(old + static_cast<std::size_t>(cut) * frameBytes));
      drop_ -= cut;
    }
  }
  // Nothing past the declared end: the block is cut there and the stream has ended.
  if (endFrame_ >= 0) {
    const auto frames = static_cast<std::int64_t>(pcm.size() / frameBytes);
    if (first >= endFrame_) {
      pcm.clear();
      ended_ = true;
      return 0;
    }
    if (first + frames > endFrame_) {
      pcm.resize(static_cast<std::size_t>(endFrame_ - first) * frameBytes);
      ended_ = true;
    }
  }
  // Stamps are rounded up to the next 100 ns, so that a block's start in output bytes is never
  // below the bytes before it.
  time = av_rescale_rnd(first, 10000000, outRate_, AV_ROUND_UP);
  nextFrame_ = first + static_cast<std::int64_t>(pcm.size() / frameBytes);
  return 1;
}

void AudioTrack::Flush() {
  moved_ = true;
  // A decoder made anew, not only flushed: some keep state a flush leaves (the noise
  // generator of AAC's noise bands), and the start read again must sound as the first time.
  const bool opened = OpenDecoder();
  if (!opened) avcodec_free_context(&decoder_);
  if (held_) av_frame_unref(frame_);
  held_ = false;
  draining_ = false;
  ended_ = !opened;
  nextFrame_ = -1;
  drop_ = 0;
  swr_free(&converter_);
  av_channel_layout_uninit(&inLayout_);
  inFormat_ = -1;
  inRate_ = 0;
}

std::int64_t AudioTrack::PeekTime(const PacketSource& packets) {
  if (!held_) {
    if (Decode(packets) != 1) return -1;
    held_ = true;
  }
  const std::int64_t at = FrameTime(frame_);
  return at < 0 ? 0 : at;
}

}  // namespace zd_mf
