/*
 * Encodes interleaved 16-bit samples into whole Ogg streams in memory, as Vorbis or Opus, and
 * makes sine tones in the same sample layout. Both encoders hand packets to a libogg stream, whose
 * finished pages are copied to the output vector: first the header packets, then the audio, then a
 * forced flush. Encoder setup that fails gives an empty vector.
 */
#include "tools/sound/OggWriter.h"

#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

namespace zdtools {
namespace {

// The page only points into the stream's own buffers, so its bytes are copied out before the next
// libogg call on that stream.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Without force, a page normally comes out only once enough data has gathered, which keeps page
// overhead low; with force, whatever is pending is written, ending the page there.
void FlushPages(ogg_stream_state* stream, std::vector<std::uint8_t>& out, bool force) {
  ogg_page page;
  while (force ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) AppendPage(out, page);
}

// Low byte first: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00. At most 4 bytes, since shifting a
// 32-bit value by 32 is undefined.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> MakeOggVorbis(const OggVorbisSpec& spec, const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  if (spec.Channels < 1) return out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, spec.Channels, spec.Rate, spec.Quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  for (const std::string& c : spec.Comments) vorbis_comment_add(&comment, c.c_str());
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x5A44);
  ogg_packet header, commentPacket, codePacket;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codePacket);
  // The audio starts on a page of its own, as decoders expect.
  FlushPages(&stream, out, true);

  // An incomplete last frame is dropped: 7 stereo samples give 3 frames.
  const std::size_t frames = samples.size() / static_cast<std::size_t>(spec.Channels);
  const std::size_t chunk = 4096;
  // Takes every block the encoder can form so far. Analysis gets no packet of its own because
  // packets come from the bitrate layer, which may hold them back.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        FlushPages(&stream, out, false);
      }
    }
  };
  for (std::size_t at = 0; at < frames; at += chunk) {
    std::size_t n = frames - at < chunk ? frames - at : chunk;
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
      for (int ch = 0; ch < spec.Channels; ++ch) {
        // Scales to the encoder's float range: -32768 becomes -1.0 and 32767 just under 1.0.
        buffer[ch][i] = samples[(at + i) * spec.Channels + ch] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    drain();
  }
  // A write of zero frames marks the end of input; the drain after it collects the remaining
  // blocks, the last packet carrying the end-of-stream flag.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  FlushPages(&stream, out, true);

  // The block and the analysis state refer to the structures set up before them, so info is
  // cleared last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

// A length of zero or less leaves out LOOPLENGTH, so (1000, 0) gives just LOOPSTART=1000.
std::vector<std::string> OggLoopComments(std::int64_t start, std::int64_t length) {
  std::vector<std::string> c{"LOOPSTART=" + std::to_string(start)};
  if (length > 0) c.push_back("LOOPLENGTH=" + std::to_string(length));
  return c;
}

std::vector<std::uint8_t> MakeOggOpus(int channels, const std::vector<std::int16_t>& samples,
                                      const std::vector<std::string>& comments) {
  std::vector<std::uint8_t> out;
  // Channel mapping family 0, written in the header below, covers mono and stereo only.
  if (channels < 1 || channels > 2) return out;
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
  if (encoder == nullptr || error != OPUS_OK) return out;
  opus_int32 lookahead = 0;
  opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
  const std::int64_t preSkip = lookahead;
  // Frames are counted at 48000 Hz: the samples reach the encoder without resampling.
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / channels;

  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x5A45);
  std::vector<std::uint8_t> head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<std::uint8_t>(channels)};
  PutLe(head, static_cast<std::uint32_t>(preSkip), 2);
  PutLe(head, 44100, 4);  // the input rate is information only: decoders give 48000 Hz
  PutLe(head, 0, 2);
  // Mapping family 0, so no channel table follows.
  head.push_back(0);
  std::vector<std::uint8_t> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  const char vendor[] = "zdtools";
  PutLe(tags, sizeof vendor - 1, 4);
  tags.insert(tags.end(), vendor, vendor + sizeof vendor - 1);
  PutLe(tags, static_cast<std::uint32_t>(comments.size()), 4);
  for (const std::string& c : comments) {
    PutLe(tags, static_cast<std::uint32_t>(c.size()), 4);
    tags.insert(tags.end(), c.begin(), c.end());
  }
  ogg_packet packet{};
  packet.packet = head.data();
  packet.bytes = static_cast<long>(head.size());
  packet.b_o_s = 1;
  ogg_stream_packetin(&stream, &packet);
  FlushPages(&stream, out, true);
  packet = ogg_packet{};
  packet.packet = tags.data();
  packet.bytes = static_cast<long>(tags.size());
  packet.packetno = 1;
  ogg_stream_packetin(&stream, &packet);
  FlushPages(&stream, out, true);

  // The decoder drops pre-skip frames at the start, so the encoder is fed that many frames more
  // (silence at the end), and the last granule position cuts the padding of the last packet.
  const int frameSize = 960;  // 20 ms
  // With 1000 frames and a lookahead of 312, needed is 1312: two packets are made, with granule
  // positions 960 and 1312, and the decoder keeps 1312 - 312 = 1000 frames.
  const std::int64_t needed = frames + preSkip;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frameSize * channels));
  std::vector<std::uint8_t> data(4000);
  std::int64_t fed = 0;
  std::int64_t packetNo = 2;
  bool ok = true;
  while (fed < needed) {
    for (int i = 0; i < frameSize; ++i) {
      std::int64_t f = fed + i;
      for (int ch = 0; ch < channels; ++ch) {
        pcm[static_cast<std::size_t>(i * channels + ch)] =
            f < frames ? samples[static_cast<std::size_t>(f * channels + ch)] : 0;
      }
    }
    opus_int32 bytes = opus_encode(encoder, pcm.data(), frameSize, data.data(), static_cast<opus_int32>(data.size()));
    if (bytes < 0) {
      // Leaves the loop rather than returning, so the stream and encoder are still released before
      // the partial output is discarded.
      ok = false;
      break;
    }
    fed += frameSize;
    packet = ogg_packet{};
    packet.packet = data.data();
    packet.bytes = bytes;
    packet.packetno = packetNo++;
    packet.e_o_s = fed >= needed ? 1 : 0;
    packet.granulepos = fed >= needed ? needed : fed;
    ogg_stream_packetin(&stream, &packet);
    FlushPages(&stream, out, false);
  }
  FlushPages(&stream, out, true);
  ogg_stream_clear(&stream);
  opus_encoder_destroy(encoder);
  if (!ok) out.clear();
  return out;
}

// Each channel gets the same value, truncated toward zero: 12000 Hz at rate 48000 and amplitude
// 0.5 gives 16383 at frame 1. Amplitude must stay within -1 to 1 to fit 16 bits.
std::vector<std::int16_t> ToneSamples(long rate, int channels, double hz, std::int64_t frames, double amplitude) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames * channels));
  for (std::int64_t i = 0; i < frames; ++i) {
    auto v = static_cast<std::int16_t>(amplitude * 32767.0 * std::sin(2 * 3.14159265358979 * hz * i / rate));
    for (int ch = 0; ch < channels; ++ch) s[static_cast<std::size_t>(i * channels + ch)] = v;
  }
  return s;
}

}  // namespace zdtools
