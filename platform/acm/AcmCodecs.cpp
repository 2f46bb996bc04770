/*
 * Decodes PCM variants, G.711, IMA ADPCM and Microsoft ADPCM to 16-bit PCM, and hands MPEG Layer 3
 * to MakeMpegCodec. SuggestPcm validates a source format and describes its output; MakeCodec
 * repeats that check before it builds a codec, so the block decoders rely on nonzero channels and
 * a layout that fits the block. BlockCodec::Convert then cuts the input into whole blocks and
 * passes each to the subclass's DecodeBlock, which writes a fixed number of interleaved frames.
 * These blocks decode independently: no sample state is carried from one to the next.
 */
#include "platform/acm/AcmCodecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zd_acm {
namespace {

// Assembling the value from bytes works at odd addresses, and the cast restores the sign.
std::int16_t Le16(const BYTE* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }
void Put16(BYTE* p, std::int16_t v) {
  p[0] = static_cast<BYTE>(v & 0xFF);
  p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

// The extra bytes of a format, when its cbSize promises that many.
WORD ExtraWord(const WAVEFORMATEX* f, int index) {
  // The index counts 16-bit words directly behind the WAVEFORMATEX. Nothing is checked here, so
  // the caller must first compare cbSize with what it wants to read.
  const BYTE* extra = reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX);
  return static_cast<WORD>(extra[index * 2] | (extra[index * 2 + 1] << 8));
}

enum class PcmKind { None, Unsigned8, Signed16, Signed24, Signed32, Float32 };

// The sample size comes from the block size per channel, not from wBitsPerSample: stereo with
// 6-byte blocks is Signed24. The channel count must already be known to be nonzero, because it is
// a divisor here.
PcmKind KindOfPcm(const WAVEFORMATEX* f) {
  WORD tag = f->wFormatTag;
  bool isFloat = tag == WAVE_FORMAT_IEEE_FLOAT;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // The extensible part is 22 bytes long; with less, SubFormat would be read beyond the format.
    if (f->cbSize < 22) return PcmKind::None;
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
    if (SameGuid(ext->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
      isFloat = true;
    } else if (!SameGuid(ext->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
      return PcmKind::None;
    }
  } else if (tag != WAVE_FORMAT_PCM && !isFloat) {
    return PcmKind::None;
  }
  if (f->nBlockAlign % f->nChannels != 0) return PcmKind::None;
  int bytes = f->nBlockAlign / f->nChannels;
  if (isFloat) return bytes == 4 ? PcmKind::Float32 : PcmKind::None;
  switch (bytes) {
    case 1: return PcmKind::Unsigned8;
    case 2: return PcmKind::Signed16;
    case 3: return PcmKind::Signed24;
    case 4: return PcmKind::Signed32;
    default: return PcmKind::None;
  }
}

// Codecs of fixed-size source blocks that each give a fixed number of output frames.
class BlockCodec : public Codec {
 public:
  BlockCodec(DWORD sourceBlock, DWORD framesPerBlock, WORD channels)
      : sourceBlock_(sourceBlock), outBlock_(framesPerBlock * channels * 2u), channels_(channels) {}
  // Stops at whichever runs out first, whole input blocks or room for whole output blocks. With
  // 4-byte source blocks, 10 input bytes and ample room, it uses 8. Having converted nothing still
  // returns true, so callers must look at the two counts.
  bool Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, bool, DWORD* srcUsed,
               DWORD* dstUsed) override {
    // Every codec here works on whole blocks; a partial block waits for the rest.
    DWORD blocks = std::min(srcLength / sourceBlock_, dstLength / outBlock_);
    // DecodeBlock gets no lengths; the block count above is what keeps its reads and writes in
    // bounds.
    for (DWORD b = 0; b < blocks; ++b) DecodeBlock(src + b * sourceBlock_, dst + b * outBlock_);
    *srcUsed = blocks * sourceBlock_;
    *dstUsed = blocks * outBlock_;
    return true;
  }
  // Rounds down as Convert does, so a trailing partial block adds no output.
  DWORD OutputFor(DWORD sourceBytes) const override { return sourceBytes / sourceBlock_ * outBlock_; }

 protected:
  virtual void DecodeBlock(const BYTE* src, BYTE* dst) = 0;
  DWORD sourceBlock_;
  DWORD outBlock_;
  WORD channels_;
};

class PcmCodec : public BlockCodec {
 public:
  // One source block is one frame, so nBlockAlign covers one sample of every channel.
  PcmCodec(PcmKind kind, const WAVEFORMATEX* f) : BlockCodec(f->nBlockAlign, 1, f->nChannels), kind_(kind) {}

 private:
  void DecodeBlock(const BYTE* s, BYTE* d) override {
    for (WORD c = 0; c < channels_; ++c, d += 2) {
      switch (kind_) {
        // Unsigned 8-bit samples are centred on 128: 0 becomes -32768 and 255 becomes 32512.
        case PcmKind::Unsigned8: Put16(d, static_cast<std::int16_t>((s[c] - 128) << 8)); break;
        case PcmKind::Signed16: std::memcpy(d, s + c * 2, 2); break;
        // Little-endian samples keep their upper two bytes, which drops the low byte here and the
        // low two bytes of 32-bit samples without rounding.
        case PcmKind::Signed24: std::memcpy(d, s + c * 3 + 1, 2); break;
        case PcmKind::Signed32: std::memcpy(d, s + c * 4 + 2, 2); break;
        case PcmKind::Float32: {
          float v;
          std::memcpy(&v, s + c * 4, 4);
          // Full scale 1.0 scales to 32768, one more than 16 bits hold; without the clamp it would
          // wrap to -32768.
          Put16(d, Clamp16(static_cast<int>(std::lround(v * 32768.0f))));
          break;
        }
        case PcmKind::None: break;
      }
    }
  }
  PcmKind kind_;
};

class G711Codec : public BlockCodec {
 public:
  // SuggestPcm accepts G.711 only when the block is one byte per channel, so a block is exactly
  // one frame.
  G711Codec(bool alaw, const WAVEFORMATEX* f) : BlockCodec(f->nChannels, 1, f->nChannels), alaw_(alaw) {}

 private:
  void DecodeBlock(const BYTE* s, BYTE* d) override {
    for (WORD c = 0; c < channels_; ++c) Put16(d + c * 2, alaw_ ? DecodeALaw(s[c]) : DecodeMuLaw(s[c]));
  }
  bool alaw_;
};

// Indexed by the whole nibble. Both halves are equal because the sign bit does not affect the step
// size.
constexpr int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// IMA ADPCM in WAVE blocks: per channel a 4-byte header (first sample, step index), then
// groups of 4 bytes per channel holding 8 samples each, low nibble first.
class ImaCodec : public BlockCodec {
 public:
  ImaCodec(const WAVEFORMATEX* f, DWORD samplesPerBlock)
      : BlockCodec(f->nBlockAlign, samplesPerBlock, f->nChannels), samples_(samplesPerBlock) {}

 private:
  void DecodeBlock(const BYTE* s, BYTE* d) override {
    for (WORD c = 0; c < channels_; ++c) {
      int predictor = Le16(s + c * 4);
      // The header byte can hold up to 255, but the step table ends at index 88.
      int index = std::clamp<int>(s[c * 4 + 2], 0, 88);
      // The header's sample is itself the first output frame, so the loop below starts at 1.
      Put16(d + c * 2, static_cast<std::int16_t>(predictor));
      const BYTE* data = s + channels_ * 4 + c * 4;
      for (DWORD i = 1; i < samples_; ++i) {
        DWORD k = i - 1;
        // Groups of 4 bytes alternate between the channels. In stereo, k = 9 lies in the channel's
        // second group: 1 * 2 * 4 + 0 = byte 8, high nibble.
        BYTE byte = data[(k / 8) * channels_ * 4 + (k % 8) / 2];
        int nibble = (k & 1) ? byte >> 4 : byte & 0x0F;
        int step = kImaStep[index];
        // The three magnitude bits add a whole, a half and a quarter step to an eighth that is
        // always there. Step 7 with nibble 7 gives 0 + 7 + 3 + 1 = 11.
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
        // The step for this sample was read before the index moves; the new index applies from the
        // channel's next sample on.
        index = std::clamp(index + kImaIndex[nibble], 0, 88);
        Put16(d + (i * channels_ + c) * 2, static_cast<std::int16_t>(predictor));
      }
    }
  }
  DWORD samples_;
};

// Step factors in 1/256, indexed by the raw nibble, so entries 8 to 15 belong to -8 to -1. 230
// shrinks the step, 768 triples it.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// 768 is the largest factor in kMsAdapt, so a step at this limit can be multiplied by any entry
// without overflow. A larger factor in the table would need a new divisor here.
constexpr int kMsDeltaLimit = std::numeric_limits<int>::max() / 768;
// Weights in 1/256 for the newest and the second newest sample; {512, -256} continues a straight
// line.
constexpr int kMsCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// Microsoft ADPCM blocks: per channel a predictor number, delta, and the two newest samples
// (the older one plays first), then signed nibbles, high nibble first, channels interleaved.
class MsAdpcmCodec : public BlockCodec {
 public:
  MsAdpcmCodec(const WAVEFORMATEX* f, DWORD samplesPerBlock, std::vector<std::pair<int, int>> coefs)
      : BlockCodec(f->nBlockAlign, samplesPerBlock, f->nChannels), samples_(samplesPerBlock), coefs_(std::move(coefs)) {}

 private:
  void DecodeBlock(const BYTE* s, BYTE* d) override {
    int ch = channels_;
    // Eight entries suffice because MsAdpcmLayout refuses more channels.
    int c1[8], c2[8], delta[8], s1[8], s2[8];
    for (int c = 0; c < ch; ++c) {
      // A predictor number beyond the table uses the last pair. The list must not be empty, or the
      // subtraction would wrap; MsAdpcmLayout always supplies at least one pair.
      std::size_t p = std::min<std::size_t>(s[c], coefs_.size() - 1);
      c1[c] = coefs_[p].first;
      c2[c] = coefs_[p].second;
      delta[c] = Le16(s + ch + c * 2);
      s1[c] = Le16(s + ch * 3 + c * 2);
      s2[c] = Le16(s + ch * 5 + c * 2);
      Put16(d + c * 2, static_cast<std::int16_t>(s2[c]));
      Put16(d + (ch + c) * 2, static_cast<std::int16_t>(s1[c]));
    }
    const BYTE* data = s + ch * 7;
    // The header already gave two frames. A samples_ below 2 would wrap this unsigned count, which
    // MsAdpcmLayout rules out.
    DWORD nibbles = (samples_ - 2) * ch;
    for (DWORD n = 0; n < nibbles; ++n) {
      int c = static_cast<int>(n % ch);
      int raw = (n & 1) ? data[n / 2] & 0x0F : data[n / 2] >> 4;
      // Turns the nibble into -8 to 7, so 15 means -1. With weights {512, -256} and samples 100
      // and 90, the prediction is (51200 - 23040) >> 8 = 110, to which the nibble times the step
      // is added.
      int signedNibble = raw >= 8 ? raw - 16 : raw;
      // Two products of 16-bit values may together pass 31 bits.
      // (The shift is arithmetic: it rounds toward minus infinity.)
      const std::int64_t predict = (std::int64_t{s1[c]} * c1[c] + std::int64_t{s2[c]} * c2[c]) >> 8;
      const int sample =
          static_cast<int>(std::clamp<std::int64_t>(predict + std::int64_t{signedNibble} * delta[c], -32768, 32767));
      s2[c] = s1[c];
      s1[c] = sample;
      // A run of large nibbles grows the step without end; held where its next product still
      // fits an int (far beyond the largest sample step), as other decoders hold it.
      delta[c] = std::clamp((kMsAdapt[raw] * delta[c]) >> 8, 16, kMsDeltaLimit);
      Put16(d + (2 * ch + n) * 2, static_cast<std::int16_t>(sample));
    }
  }
  DWORD samples_;
  std::vector<std::pair<int, int>> coefs_;
};

}  // namespace

// The XOR undoes the alternate bit inversion of A-law. Segment 0 is linear, while higher ones gain
// a leading bit and a shift. 0xD5 decodes to 8, 0x2A to -32256.
std::int16_t DecodeALaw(std::uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

// Mu-law bytes are stored inverted. The bias 0x84 is added before the shift and removed
// afterwards, so 0xFF gives 0 and 0x00 gives -32124.
std::int16_t DecodeMuLaw(std::uint8_t u) {
  u = static_cast<std::uint8_t>(~u);
  int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// Declared between the unnamed namespaces so it keeps external linkage; inside one it would name a
// function local to this file.
std::unique_ptr<Codec> MakeMpegCodec(const WAVEFORMATEX* source);

namespace {

// MS ADPCM's samples per block and predictor pairs from the format's extra bytes.
bool MsAdpcmLayout(const WAVEFORMATEX* f, DWORD* spb, std::vector<std::pair<int, int>>* coefs) {
  if (f->nChannels > 8 || f->nBlockAlign < 7u * f->nChannels) return false;
  // Each channel's 7-byte header yields two samples, and every further byte holds two nibbles.
  // Stereo with 1024-byte blocks gives 1010 * 2 / 2 + 2 = 1012.
  DWORD fromAlign = (f->nBlockAlign - 7u * f->nChannels) * 2u / f->nChannels + 2u;
  *spb = f->cbSize >= 2 ? ExtraWord(f, 0) : fromAlign;
  // A format may declare fewer samples than its block holds, but not more, since DecodeBlock would
  // then read past the block.
  if (*spb < 2 || *spb > fromAlign) return false;
  WORD count = f->cbSize >= 4 ? ExtraWord(f, 1) : 0;
  // The format's own pairs are used only when cbSize covers the entire list; otherwise the seven
  // built-in pairs apply. Words 0 and 1 hold the sample count and pair count, so pairs start at
  // word 2.
  if (count > 0 && f->cbSize >= 4 + count * 4) {
    for (WORD i = 0; i < count; ++i) {
      coefs->emplace_back(static_cast<std::int16_t>(ExtraWord(f, 2 + i * 2)),
                          static_cast<std::int16_t>(ExtraWord(f, 3 + i * 2)));
    }
  } else {
    for (const auto& c : kMsCoef) coefs->emplace_back(c[0], c[1]);
  }
  return true;
}

bool ImaLayout(const WAVEFORMATEX* f, DWORD* spb) {
  // The data behind the headers must be at least one group per channel and divide evenly into such
  // groups. A mono block of 256 bytes gives 252 * 8 / 4 + 1 = 505 samples.
  if (f->nBlockAlign <= 4u * f->nChannels || (f->nBlockAlign - 4u * f->nChannels) % (4u * f->nChannels)) return false;
  *spb = (f->nBlockAlign - 4u * f->nChannels) * 8u / (4u * f->nChannels) + 1u;
  return true;
}

}  // namespace

// Returns false for a format that cannot be decoded and leaves pcm untouched then; on success pcm
// must point to a writable structure. Channel count and rate are carried over, as nothing here
// resamples or mixes.
bool SuggestPcm(const WAVEFORMATEX* f, WAVEFORMATEX* pcm) {
  // The output block (channels x 2 bytes) must fit its 16-bit field.
  if (f == nullptr || f->nChannels == 0 || f->nChannels > 0x7FFF || f->nSamplesPerSec == 0 || f->nBlockAlign == 0) return false;
  DWORD spb = 0;
  std::vector<std::pair<int, int>> coefs;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_MPEGLAYER3:
      if (f->nChannels > 2) return false;
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      if (f->nBlockAlign != f->nChannels) return false;
      break;
    case WAVE_FORMAT_IMA_ADPCM:
      if (!ImaLayout(f, &spb)) return false;
      break;
    case WAVE_FORMAT_ADPCM:
      if (!MsAdpcmLayout(f, &spb, &coefs)) return false;
      break;
    default:
      if (KindOfPcm(f) == PcmKind::None) return false;
      break;
  }
  std::memset(pcm, 0, sizeof *pcm);
  pcm->wFormatTag = WAVE_FORMAT_PCM;
  pcm->nChannels = f->nChannels;
  pcm->nSamplesPerSec = f->nSamplesPerSec;
  pcm->wBitsPerSample = 16;
  pcm->nBlockAlign = static_cast<WORD>(f->nChannels * 2);
  pcm->nAvgBytesPerSec = pcm->nSamplesPerSec * pcm->nBlockAlign;
  return true;
}

std::unique_ptr<Codec> MakeCodec(const WAVEFORMATEX* f, const WAVEFORMATEX* pcm) {
  WAVEFORMATEX expected;
  // SuggestPcm comes first so that expected is filled before it is compared, and so that a null
  // source ends the test early.
  if (!SuggestPcm(f, &expected) || pcm == nullptr || pcm->wFormatTag != WAVE_FORMAT_PCM ||
      pcm->nChannels != expected.nChannels || pcm->nSamplesPerSec != expected.nSamplesPerSec ||
      pcm->wBitsPerSample != 16) {
    return nullptr;
  }
  DWORD spb = 0;
  std::vector<std::pair<int, int>> coefs;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_MPEGLAYER3:
      return MakeMpegCodec(f);
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      return std::make_unique<G711Codec>(f->wFormatTag == WAVE_FORMAT_ALAW, f);
    case WAVE_FORMAT_IMA_ADPCM:
      // The results can be ignored here and for Microsoft ADPCM below: SuggestPcm has just
      // accepted the same format through the same layout functions, and these calls only fetch the
      // values.
      ImaLayout(f, &spb);
      return std::make_unique<ImaCodec>(f, spb);
    case WAVE_FORMAT_ADPCM:
      MsAdpcmLayout(f, &spb, &coefs);
      return std::make_unique<MsAdpcmCodec>(f, spb, std::move(coefs));
    default:
      return std::make_unique<PcmCodec>(KindOfPcm(f), f);
  }
}

}  // namespace zd_acm
