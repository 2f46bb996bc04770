// Ogg writers for tests, benchmarks and the sample game: Ogg Vorbis through libvorbisenc, with
// free comments (the loop tags LOOPSTART and LOOPLENGTH among them), and a plain Ogg Opus
// stream through libopus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdtools {

struct OggVorbisSpec {
  int Channels = 2;
  long Rate = 44100;
  float Quality = 0.4f;               // libvorbisenc's VBR quality, -0.1 to 1.0
  std::vector<std::string> Comments;  // "NAME=value" each
};

// The Ogg Vorbis image of interleaved 16-bit samples (frames x channels values). Empty when
// the encoder refuses these settings.
std::vector<std::uint8_t> MakeOggVorbis(const OggVorbisSpec& spec, const std::vector<std::int16_t>& samples);

// The loop tags of a looping piece: "LOOPSTART=start" and, when length > 0, "LOOPLENGTH=length"
// (sample frames at the file's rate).
std::vector<std::string> OggLoopComments(std::int64_t start, std::int64_t length);

// The Ogg Opus image of interleaved 16-bit samples at 48000 Hz (1 or 2 channels); the stream
// decodes to exactly samples.size() / channels frames. Empty when the encoder refuses.
std::vector<std::uint8_t> MakeOggOpus(int channels, const std::vector<std::int16_t>& samples,
                                      const std::vector<std::string>& comments = {});

// Interleaved 16-bit sine tone of the given frames and channels (every channel the same).
std::vector<std::int16_t> ToneSamples(long rate, int channels, double hz, std::int64_t frames,
                                      double amplitude);

}  // namespace zdtools
