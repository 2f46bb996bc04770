#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "tools/archive/ArchivePacker.h"

namespace ZeDod {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::size_t n, std::uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
  return out;
}

// Text-like data with long repeats, the kind game data is made of.
Bytes RepetitiveBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < n) {
    if (out.size() > 64 && rng() % 3) {
      const std::size_t from = rng() % (out.size() - 32);
      const std::size_t len = 4 + rng() % 200;
      for (std::size_t i = 0; i < len && out.size() < n; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<std::uint8_t>('a' + rng() % 20));
    }
  }
  return out;
}

Bytes LzStream(std::uint32_t decoded, std::uint8_t escape, const Bytes& tokens) {
  Bytes s(9);
  const std::uint32_t stored = static_cast<std::uint32_t>(9 + tokens.size());
  for (int i = 0; i < 4; ++i) {
    s[i] = static_cast<std::uint8_t>(decoded >> (8 * i));
    s[4 + i] = static_cast<std::uint8_t>(stored >> (8 * i));
  }
  s[8] = escape;
  s.insert(s.end(), tokens.begin(), tokens.end());
  return s;
}

TEST(RuntimeRandom, SeedOneGivesThePublishedSequence) {
  RuntimeRandomSeed(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int e : expected) EXPECT_EQ(RuntimeRandom(), e);
}

TEST(Crc32, KnownAnswerAndAgreesWithZlib) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  for (std::size_t n : {1u, 7u, 8u, 9u, 63u, 1000u, 65537u}) {
    const Bytes data = RandomBytes(n, static_cast<std::uint32_t>(n));
    EXPECT_EQ(Crc32(data.data(), n), crc32(0, data.data(), static_cast<uInt>(n))) << n;
    // Continuing over two pieces equals one pass.
    const std::size_t half = n / 2;
    EXPECT_EQ(Crc32Update(Crc32(data.data(), half), data.data() + half, n - half), Crc32(data.data(), n));
  }
}

TEST(DeriveArchiveKey, TakesTheCrcsOfEvenAndOddBytes) {
  struct Case {
    std::string key;
    std::string effective;  // what the CRCs are taken over
  };
  const Case cases[] = {
      {"QZKMVTLP", "QZKMVTLP"},
      {"abcd", "abcd"},            // exactly 4 bytes: not lengthened
      {"abc", "abcQZKMVTLP"},      // shorter: the default key string follows
      {"x", "xQZKMVTLP"},
      {"GameKey-0123456789", "GameKey-0123456789"},
  };
  for (const Case& c : cases) {
    std::string even;
    std::string odd;
    for (std::size_t i = 0; i < c.effective.size(); ++i) (i % 2 ? odd : even) += c.effective[i];
    const std::uint32_t e = crc32(0, reinterpret_cast<const Bytef*>(even.data()), static_cast<uInt>(even.size()));
    const std::uint32_t o = crc32(0, reinterpret_cast<const Bytef*>(odd.data()), static_cast<uInt>(odd.size()));
    std::uint8_t key[7];
    DeriveArchiveKey(c.key.data(), c.key.size(), key);
    const std::uint8_t expected[7] = {std::uint8_t(e), std::uint8_t(e >> 8), std::uint8_t(e >> 16),
                                      std::uint8_t(e >> 24), std::uint8_t(o), std::uint8_t(o >> 8),
                                      std::uint8_t(o >> 16)};
    EXPECT_EQ(0, std::memcmp(key, expected, 7)) << c.key;
    std::uint8_t byLength0[7];
    DeriveArchiveKey(c.key.c_str(), 0, byLength0);
    EXPECT_EQ(0, std::memcmp(key, byLength0, 7)) << c.key;
  }
}

TEST(ArchiveDecipherAtOffset, StartsAtThePositionsKeyByteAndUndoesItself) {
  const std::uint8_t key[7] = {1, 2, 4, 8, 16, 32, 64};
  for (std::uint64_t position : {0ull, 3ull, 10ull, 1000003ull}) {
    for (std::size_t length : {0u, 1u, 6u, 7u, 55u, 56u, 57u, 200u}) {
      Bytes data(length, 0);
      ArchiveDecipherAtOffset(data.data(), length, position, key);
      for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(data[i], key[(position + i) % 7]) << position << " " << i;
      ArchiveDecipherAtOffset(data.data(), length, position, key);
      EXPECT_EQ(data, Bytes(length, 0));
    }
  }
}

TEST(DecodeLz, DecodesTheTokenForms) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes expected;
  };
  const std::uint8_t E = 0x80;
  const Case cases[] = {
      {"escape twice is the escape byte", LzStream(1, E, {E, E}), {E}},
      // c = 0x30: length (6) + 4 = 10, distance field 0, one byte 0 -> distance 1.
      {"distance 1 repeats the last byte", LzStream(11, E, {'z', E, 0x30, 0x00}), Bytes(11, 'z')},
      // A code byte above the escape stands for one less: 0x81 -> c = 0x80 -> length 20.
      {"code above the escape", LzStream(21, E, {'q', E, 0x81, 0x00}), Bytes(21, 'q')},
      {"stored size 9 decodes nothing", LzStream(0, E, {}), {}},
      // Field 3 takes the previous copy's distance (2 here): "ab" then copies of 4.
      {"field 3 reuses the previous distance",
       LzStream(10, E, {'a', 'b', E, 0x00, 0x01, E, 0x03}), {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
      // Field 3 before any copy: distance 1.
      {"field 3 first is distance 1", LzStream(5, E, {'k', E, 0x03}), Bytes(5, 'k')},
      // Distance 2 with 2 bytes written: the copy starts at the first output byte.
      {"copy from the output start", LzStream(6, E, {'a', 'b', E, 0x00, 0x01}), {'a', 'b', 'a', 'b', 'a', 'b'}},
      // c = 0x04 | 0: extended length: (0 | 1 << 5) + 4 = 36.
      {"extended length", LzStream(37, E, {'m', E, 0x04, 0x01, 0x00}), Bytes(37, 'm')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeLz(c.stream.data(), c.stream.size(), nullptr, 0), std::int64_t(c.expected.size())) << c.what;
    Bytes out(c.expected.size() + 1, 0xEE);
    EXPECT_EQ(DecodeLz(c.stream.data(), c.stream.size(), out.data(), c.expected.size()),
              std::int64_t(c.expected.size()))
        << c.what;
    out.resize(c.expected.size());
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(DecodeLz, RefusesBrokenStreams) {
  const std::uint8_t E = 0x80;
  struct Case {
    const char* what;
    Bytes stream;
    std::size_t outSize;
  };
  const Case cases[] = {
      {"copy before the output start", LzStream(10, E, {'a', E, 0x30, 0x05}), 10},
      // Length 4 fits the 6 bytes and the stream would end exactly there: only the copy's
      // start, 3 bytes back with 2 written, is wrong (its twin with distance 2 decodes).
      {"copy start one byte before the output", LzStream(6, E, {'a', 'b', E, 0x00, 0x02}), 6},
      {"copy past the decoded size", LzStream(5, E, {'a', E, 0x30, 0x00}), 5},
      {"tokens produce too little", LzStream(8, E, {'a', 'b'}), 8},
      {"escape at the very end", LzStream(2, E, {'a', E}), 2},
      {"distance bytes cut off", LzStream(6, E, {'a', E, 0x01, 0x00}), 6},
      {"output smaller than the decoded size", LzStream(3, E, {'a', 'b', 'c'}), 2},
      {"header only five bytes", Bytes{1, 0, 0, 0, 9}, 1},
  };
  for (const Case& c : cases) {
    Bytes out(c.outSize + 1);
    EXPECT_EQ(DecodeLz(c.stream.data(), c.stream.size(), out.data(), c.outSize), -1) << c.what;
  }
  // A stored size beyond the bytes given.
  Bytes cut = LzStream(3, E, {'a', 'b', 'c'});
  cut.pop_back();
  Bytes out(3);
  EXPECT_EQ(DecodeLz(cut.data(), cut.size(), out.data(), 3), -1);
}

TEST(Huffman, EqualWeightsGiveTheBytesAsCodes) {
  std::uint16_t weights[256];
  for (auto& w : weights) w = 1;
  auto tree = std::make_unique<HuffmanTree>();
  BuildHuffmanTree(weights, *tree);
  EXPECT_EQ(tree->child[256][0], 0);
  EXPECT_EQ(tree->child[256][1], 1);
  for (int s : {0, 1, 0x5A, 255}) {
    ASSERT_EQ(tree->codeLength[s], 8);
    // Bit k of the stored code (from the root) is bit 7 - k of the symbol.
    for (int k = 0; k < 8; ++k) EXPECT_EQ((tree->codeBits[s][0] >> k) & 1, (s >> (7 - k)) & 1) << s;
  }
}

TEST(Huffman, RoundTripsAndRefusesShortStreams) {
  const Bytes inputs[] = {{}, {7}, Bytes(17, 3), RandomBytes(18, 5), RandomBytes(5000, 6, 4), RandomBytes(70000, 7),
                          RepetitiveBytes(100000, 8)};
  for (const Bytes& in : inputs) {
    const Bytes coded = ArchivePacker::EncodeHuffman(in.data(), in.size());
    EXPECT_EQ(DecodeHuffman(coded.data(), coded.size(), nullptr, 0), std::int64_t(in.size()));
    Bytes out(in.size());
    ASSERT_EQ(DecodeHuffman(coded.data(), coded.size(), out.data(), out.size()), std::int64_t(in.size()));
    EXPECT_EQ(out, in);
    if (in.size() > 20) {
      // The code bits run out: refused, never read past the end.
      const Bytes cut(coded.begin(), coded.end() - 3);
      EXPECT_EQ(DecodeHuffman(cut.data(), cut.size(), out.data(), out.size()), -1);
      EXPECT_EQ(DecodeHuffman(coded.data(), coded.size(), out.data(), out.size() - 1), -1);
    }
  }
  EXPECT_EQ(DecodeHuffman(Bytes{0xFF}.data(), 1, nullptr, 0), -1);
}

TEST(Lz, EncoderOutputRoundTrips) {
  const Bytes inputs[] = {{}, {0}, Bytes(100000, 0), RandomBytes(3000, 1), RepetitiveBytes(300000, 2),
                          RandomBytes(4000, 3, 2)};
  for (const Bytes& in : inputs) {
    const Bytes coded = ArchivePacker::EncodeLz(in.data(), in.size());
    Bytes out(in.size());
    ASSERT_EQ(DecodeLz(coded.data(), coded.size(), out.data(), out.size()), std::int64_t(in.size()));
    EXPECT_EQ(out, in);
  }
}

// The test writer's stream of zeros decodes to exactly that many zeros at any size (the copy
// whose code byte cannot be carried included), and is a 2,731st of the size it stands for.
TEST(Lz, AStreamOfZerosDecodesToItsSize) {
  for (const std::uint64_t size : {0ull, 1ull, 3ull, 4ull, 5ull, 8ull, 68ull, 8195ull, 8198ull, 8199ull, 100000ull}) {
    SCOPED_TRACE(size);
    const Bytes coded = ArchivePacker::EncodeLzZeros(size);
    Bytes out(size + 1, 7);
    ASSERT_EQ(DecodeLz(coded.data(), coded.size(), out.data(), size), std::int64_t(size));
    EXPECT_EQ(std::count(out.begin(), out.end() - 1, 0), std::int64_t(size));
  }
  EXPECT_LE(ArchivePacker::EncodeLzZeros(1500000000).size(), 1500000000u / 2731 + 16);
}

// Inputs larger than the encoder's match window: repeats from further back than the window
// and from just inside it, a run of incompressible bytes, and a match that runs to the very
// end. Every stream decodes to its input, and none is longer than the input with its escaped
// literals and the header (the encoder never takes a match that costs more than its bytes).
TEST(Lz, LongInputsRoundTripWithinTheirSize) {
  const Bytes noise = RandomBytes(1 << 20, 11);
  Bytes farRepeats = noise;
  farRepeats.resize(5 << 20, 'x');  // 4 MB of one byte after the noise
  farRepeats.insert(farRepeats.end(), noise.begin(), noise.end());  // 5 MB back
  const Bytes text = RepetitiveBytes(3 << 20, 12);
  Bytes nearRepeats = text;
  nearRepeats.insert(nearRepeats.end(), text.begin(), text.end());  // 3 MB back
  const Bytes inputs[] = {farRepeats, nearRepeats, RandomBytes(2 << 20, 13)};
  for (const Bytes& in : inputs) {
    const Bytes coded = ArchivePacker::EncodeLz(in.data(), in.size());
    std::size_t counts[256] = {};
    for (std::uint8_t b : in) ++counts[b];
    const std::size_t escapes = *std::min_element(std::begin(counts), std::end(counts));
    EXPECT_LE(coded.size(), in.size() + escapes + 9);
    Bytes out(in.size());
    ASSERT_EQ(DecodeLz(coded.data(), coded.size(), out.data(), out.size()),
              std::int64_t(in.size()));
    EXPECT_EQ(out, in);
  }
}

TEST(TextPacking, CountsAndRoundTrips) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 100u}) {
    const Bytes data = RandomBytes(n, static_cast<std::uint32_t>(n + 100));
    const std::size_t six = EncodeSixBitText(data.data(), n, nullptr);
    EXPECT_EQ(six, 6 + 4 * (n / 3) + (n % 3 ? n % 3 + 1 : 0));
    std::string text(six, 0);
    EncodeSixBitText(data.data(), n, text.data());
    Bytes out(n);
    EXPECT_EQ(DecodeSixBitText(text.data(), text.size(), out.data(), n), std::int64_t(n));
    EXPECT_EQ(out, data);
    if (n) {
      EXPECT_EQ(DecodeSixBitText(text.data(), text.size() - 1, out.data(), n), -1);
    }

    const std::size_t seven = EncodeSevenBitText(data.data(), n, nullptr);
    EXPECT_EQ(seven, 5 + n + (n + 6) / 7);
    std::string text7(seven, 0);
    EncodeSevenBitText(data.data(), n, text7.data());
    Bytes out7(n);
    EXPECT_EQ(DecodeSevenBitText(text7.data(), text7.size(), out7.data(), n), std::int64_t(n));
    EXPECT_EQ(out7, data);
  }
  EXPECT_EQ(EncodeSixBitText(nullptr, 0, nullptr), 6u);
  EXPECT_EQ(EncodeSixBitText("x", 1, nullptr), 8u);
  EXPECT_EQ(EncodeSixBitText("wxyz", 4, nullptr), 12u);
}

TEST(TextBlob, PackedBlobsDecodeAndBrokenOnesAreRefused) {
  const Bytes shader = RepetitiveBytes(20000, 42);
  const std::string text = ArchivePacker::EncodeTextBlob(shader.data(), shader.size());
  Bytes out;
  ASSERT_TRUE(DecodeTextBlob(text.data(), text.size(), out));
  EXPECT_EQ(out, shader);
  EXPECT_FALSE(DecodeTextBlob(text.data(), text.size() / 2, out));
  std::string bad = text;
  bad[10] = ' ';  // outside the alphabet
  EXPECT_FALSE(DecodeTextBlob(bad.data(), bad.size(), out));
}

TEST(BitReader, AStartedByteCountsWhole) {
  const std::uint8_t data[] = {0xA5, 0x80, 0x00};
  BitReader r;
  BitReaderInit(r, data, sizeof data);
  EXPECT_EQ(BitReaderRead(r, 4), 0xAu);
  EXPECT_EQ(BitReaderRead(r, 5), 0x0Bu);  // 0101 then the first bit of 0x80
  EXPECT_EQ(BitReaderBytePosition(r), 2u);
  EXPECT_EQ(BitReaderRead(r, 0), 0u);
  BitReaderRead(r, 64);
  EXPECT_TRUE(r.overrun);
}

}  // namespace
}  // namespace ZeDod
