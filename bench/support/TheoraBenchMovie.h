// bench/theora's movie: 640 x 480, 30 s at 30 fps, 4:2:0, moving gradients with a little noise,
// encoded by libtheora (quality 32, a keyframe every 64). The movie benchmarks decode it.
#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zd_bench {

using Bytes = std::vector<std::uint8_t>;

// Builds an Ogg Theora movie in memory and plays it back endlessly through libtheora.
// EncodeBenchMovie writes the headers, then draws and encodes frame after frame, while AppendPages
// moves finished Ogg pages into the byte vector; BenchMovie keeps the one result. LibtheoraLoop
// goes the other way: Feed hands bytes to the sync state, which yields pages for the stream state,
// which yields packets for the decoder. Its constructor must get through the headers before
// NextFrame may be called, and Ok tells whether it did.
constexpr int MovieWidth = 640, MovieHeight = 480, MovieFps = 30, MovieFrames = 30 * 30;

// Without flush a page comes out only once enough data has gathered; with it, a partly filled page
// is forced out too. The page points into the stream's own memory, so its bytes are copied before
// the next call.
inline void AppendPages(ogg_stream_state* stream, Bytes* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  }
}

inline Bytes EncodeBenchMovie() {
  theora_info info;
  theora_info_init(&info);
  // Theora codes frames in multiples of 16 (640 = 40 x 16, 480 = 30 x 16), so the visible picture
  // fills the coded one with no offset.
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
  // Ogg Theora wants the first header alone on its page, hence a flush before the comment packet.
  AppendPages(&stream, &out, true);
  theora_comment comment;
  theora_comment_init(&comment);
  theora_encode_comment(&comment, &packet);
  ogg_stream_packetin(&stream, &packet);
  // The comment packet's memory is the caller's to free, and packetin has already copied it; the
  // other packets belong to the encoder.
  std::free(packet.packet);
  theora_encode_tables(&state, &packet);
  ogg_stream_packetin(&stream, &packet);
  // Ends the header page here, so that the first frame starts a new one.
  AppendPages(&stream, &out, true);

  Bytes y(static_cast<std::size_t>(MovieWidth) * MovieHeight), u(y.size() / 4), v(y.size() / 4);
  unsigned seed = 1;
  for (int frame = 0; frame < MovieFrames; ++frame) {
    for (int row = 0; row < MovieHeight; ++row) {
      for (int x = 0; x < MovieWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        // The gradient moves 3 pixels a frame and wraps at 256: x = 300 in row 0 of frame 0 gives
        // 100 plus noise of 0 to 7.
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

// The first call encodes the whole movie, so make it before the timed loop.
inline const Bytes& BenchMovie() {
  static const Bytes movie = EncodeBenchMovie();
  return movie;
}


// libtheora's own decode loop over a movie in memory: pages from the sync state, packets in,
// each frame out; at the end the file starts again.
class LibtheoraLoop {
 public:
  explicit LibtheoraLoop(const Bytes& movie) : movie_(movie) {
    ogg_sync_init(&sync_);
    theora_info_init(&info_);
    theora_comment_init(&comment_);
    ogg_page page;
    ogg_packet packet;
    int headers = 0;
    while (headers < 3) {
      // Packets are drained before another page is read, since one page can hold several. The
      // stream exists only after the first page has given its serial number.
      if (streamMade_ && ogg_stream_packetout(&stream_, &packet) == 1) {
        theora_decode_header(&info_, &comment_, &packet);
        ++headers;
        continue;
      }
      if (ogg_sync_pageout(&sync_, &page) == 1) {
        if (!streamMade_) ogg_stream_init(&stream_, ogg_page_serialno(&page));
        streamMade_ = true;
        ogg_stream_pagein(&stream_, &page);
      } else if (!Feed()) {
        return;
      }
    }
    theora_decode_init(&decoder_, &info_);
    ok_ = true;
  }
  ~LibtheoraLoop() {
    if (ok_) theora_clear(&decoder_);
    if (streamMade_) ogg_stream_clear(&stream_);
    theora_comment_clear(&comment_);
    theora_info_clear(&info_);
    ogg_sync_clear(&sync_);
  }
  LibtheoraLoop(const LibtheoraLoop&) = delete;
  LibtheoraLoop& operator=(const LibtheoraLoop&) = delete;
  bool Ok() const { return ok_; }
  // The next frame's planes (the first again after the last).
  void NextFrame(yuv_buffer* yuv) {
    ogg_page page;
    ogg_packet packet;
    for (;;) {
      if (ogg_stream_packetout(&stream_, &packet) == 1) {
        // Negative means a header packet, met again after each rewind; the decoder is already set
        // up, so it is skipped.
        if (theora_packet_iskeyframe(&packet) < 0) continue;
        theora_decode_packetin(&decoder_, &packet);
        theora_decode_YUVout(&decoder_, yuv);
        return;
      }
      if (ogg_sync_pageout(&sync_, &page) == 1) {
        ogg_stream_pagein(&stream_, &page);
      } else if (!Feed()) {
        // Resetting both states drops the old position and end mark. The decoder is kept, because
        // the movie's first frame is a keyframe.
        ogg_sync_reset(&sync_);
        ogg_stream_reset(&stream_);
        read_ = 0;
      }
    }
  }

 private:
  // Gives the next 4096 bytes or what is left, and false at the end: 10000 bytes go as 4096, 4096
  // and 1808.
  bool Feed() {
    if (read_ >= movie_.size()) return false;
    const std::size_t n = std::min<std::size_t>(4096, movie_.size() - read_);
    std::memcpy(ogg_sync_buffer(&sync_, 4096), movie_.data() + read_, n);
    ogg_sync_wrote(&sync_, static_cast<long>(n));
    read_ += n;
    return true;
  }
  // Only a reference, so the movie must outlive the loop.
  const Bytes& movie_;
  ogg_sync_state sync_{};
  ogg_stream_state stream_{};
  theora_info info_{};
  theora_comment comment_{};
  theora_state decoder_{};
  std::size_t read_ = 0;
  bool streamMade_ = false, ok_ = false;
};

}  // namespace zd_bench
