// The audio half of the source reader: one audio stream of the container decoded by libavcodec
// and turned by libswresample into interleaved 16-bit PCM of one fixed format, the rate and
// channels of the stream's first decoded frame. The reader owns the container and hands the
// track the stream's packets on request.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
}

namespace zd_mf {

// Puts the stream's next packet into the packet: 1, 0 at the end of the container, -1 when the
// container cannot be read.
using PacketSource = std::function<int(AVPacket*)>;

class AudioTrack {
 public:
  // Null when the stream's codec has no decoder here or cannot be opened. With `declared`
  // the stream's duration is the length its container declares (an edit list's), and the
  // decoded sound ends there: the encoder's padding after it is never handed out. With the
  // movie's `picture` stream, a sound stamped to start before the picture counts its time from
  // the picture's start, and what it holds before that is never handed out either.
  static AudioTrack* Open(AVStream* stream, bool declared = false, const AVStream* picture = nullptr);
  ~AudioTrack();
  AudioTrack(const AudioTrack&) = delete;
  AudioTrack& operator=(const AudioTrack&) = delete;

  // Decodes the first frame (kept for the first block) and takes its rate and channels as the
  // output format; false when the stream yields no frame. Once fixed the format stays.
  bool FixFormat(const PacketSource& packets);
  bool FormatFixed() const { return outRate_ > 0; }
  int Rate() const { return outRate_; }
  int Channels() const { return outChannels_; }
  // The stream's coded rate and channels, before any frame is decoded.
  int CodedRate() const;
  int CodedChannels() const;
  // How long the sound handed out runs (100 ns), from its first sample to the declared end;
  // -1 when the container declares no end for it.
  std::int64_t DeclaredLength() const;

  // The next block of PCM in `pcm` with its start in 100-ns units: 1, 0 at the end of the stream,
  // -1 on a failure of the container or the converter.
  int Next(const PacketSource& packets, std::vector<std::uint8_t>& pcm, std::int64_t& time);

  // After the container moved: forgets the decoder's and converter's state; the next block's
  // time comes from its frame's stamp.
  void Flush();
  // Decodes the first frame after a move and answers its start (100 ns), -1 when none comes;
  // the frame is kept for the next block.
  std::int64_t PeekTime(const PacketSource& packets);

 private:
  AudioTrack() = default;
  // A fresh decoder for the stream (the old one freed); false when it cannot be opened.
  bool OpenDecoder();
  // 1 with a frame in frame_, 0 at the end, -1 on failure.
  int Decode(const PacketSource& packets);
  bool Configure(const AVFrame* frame);
  // Appends what the converter holds back; false on failure.
  bool Drain(std::vector<std::uint8_t>& pcm);
  std::int64_t FrameTime(const AVFrame* frame) const;

  AVStream* stream_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* converter_ = nullptr;
  bool held_ = false;      // frame_ holds a decoded frame not yet converted
  bool draining_ = false;  // the decoder has been told the stream ended
  bool ended_ = false;     // everything, the converter's tail too, is delivered
  int inFormat_ = -1, inRate_ = 0;
  AVChannelLayout inLayout_{};
  int outRate_ = 0, outChannels_ = 0;
  std::int64_t start_ = 0;      // the stream's first sample in its time base
  bool moved_ = false;          // the container has moved since the open
  std::int64_t nextFrame_ = -1;  // the next output sample frame's number; -1 unknown
  std::int64_t end_ = -1;        // the declared end in the stream's time base; -1 none
  std::int64_t endFrame_ = -1;   // the same in output sample frames, once the format is fixed
  bool fromPicture_ = false;     // start_ is the picture's start, later than the sound's own
  std::int64_t drop_ = 0;        // output sample frames still to leave out before start_
};

}  // namespace zd_mf
