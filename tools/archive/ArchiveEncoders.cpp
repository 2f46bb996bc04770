#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "tools/archive/ArchivePacker.h"

namespace ZeDod::ArchivePacker {

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxMatch = 8191 + 4;

// The match finder: a table of small buckets over the hash of the next four bytes, each
// bucket holding the last few positions with those four bytes beside them, so a candidate
// whose bytes differ costs no read of the data. Its size is fixed whatever the input, and
// positions further back than the window are never taken, so packing takes time and
// memory in proportion to the input.
constexpr int kHashBits = 14;
constexpr std::size_t kBucketWays = 4;
constexpr std::size_t kWindow = std::size_t(1) << 22;
// After this many positions without a match the search steps over positions, one more for
// every further run of as many (data that does not compress is passed through quickly).
constexpr int kSkipShift = 5;
constexpr std::size_t kMaxSkip = 64;

struct Candidate {
  std::uint32_t position;
  std::uint32_t bytes;
};

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint32_t Hash4(std::uint32_t v) { return (v * 2654435761u) >> (32 - kHashBits); }

// The length of the common run of a and b, at most `limit`.
std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

int BitsFor(std::uint64_t v) {
  int bits = 1;
  while (bits < 64 && (v >> bits) != 0) ++bits;
  return bits;
}

}  // namespace

std::vector<std::uint8_t> EncodeLz(const std::uint8_t* data, std::size_t size) {
  // The escape byte is the byte that occurs least, so literals rarely need doubling.
  std::array<std::size_t, 256> counts{};
  for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
  int escape = 0;
  for (int b = 1; b < 256; ++b) {
    if (counts[b] < counts[escape]) escape = b;
  }
  std::vector<std::uint8_t> out(9, 0);
  // Room for the input and its escaped literals, so the output never moves while it grows
  // (a move would hold the old and the new buffer at once).
  out.reserve(9 + size + counts[static_cast<std::size_t>(escape)] + 16);
  out[8] = static_cast<std::uint8_t>(escape);
  // Positions are stored one up, so 0 marks an empty way.
  std::vector<Candidate> table((std::size_t(1) << kHashBits) * kBucketWays, Candidate{0, 0});
  std::vector<std::uint8_t> nextWay(std::size_t(1) << kHashBits, 0);
  std::size_t lastDistance = 1;
  auto insert = [&](std::size_t pos) {
    const std::uint32_t bytes = Load32(data + pos);
    const std::uint32_t h = Hash4(bytes);
    std::uint8_t& way = nextWay[h];
    table[h * kBucketWays + way] = {static_cast<std::uint32_t>(pos + 1), bytes};
    way = static_cast<std::uint8_t>((way + 1) % kBucketWays);
  };
  auto literal = [&](std::uint8_t byte) {
    out.push_back(byte);
    if (byte == escape) out.push_back(byte);
  };
  std::size_t misses = 0;
  std::size_t i = 0;
  while (i < size) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    if (i + kMinMatch <= size) {
      const std::size_t limit = size - i < kMaxMatch ? size - i : kMaxMatch;
      const std::uint8_t* here = data + i;
      // The last distance first: it costs no distance bytes.
      if (lastDistance <= i) {
        const std::size_t length = CommonLength(here - lastDistance, here, limit);
        if (length >= kMinMatch) {
          bestLength = length;
          bestDistance = lastDistance;
        }
      }
      const std::uint32_t bytes = Load32(here);
      const Candidate* bucket = &table[Hash4(bytes) * kBucketWays];
      for (std::size_t w = 0; w < kBucketWays && bestLength < limit; ++w) {
        const Candidate c = bucket[w];
        if (c.position == 0 || c.bytes != bytes) continue;
        const std::size_t candidate = c.position - 1;
        const std::size_t distance = i - candidate;
        if (distance > kWindow) continue;
        const std::size_t length = CommonLength(data + candidate, here, limit);
        if (length > bestLength ||
            (length == bestLength && bestDistance != lastDistance && distance < bestDistance)) {
          bestLength = length;
          bestDistance = distance;
        }
      }
    }
    // A match is taken only when its code is shorter than the bytes it stands for, so the
    // output never outgrows the room kept for it.
    if (bestLength >= kMinMatch) {
      const std::size_t d = bestDistance - 1;
      const std::size_t cost = 2 + (bestLength - kMinMatch >= 32 ? 1 : 0) +
                               (bestDistance == lastDistance ? 0
                                                             : (d < 0x100     ? 1
                                                                : d < 0x10000 ? 2
                                                                              : 3));
      if (cost >= bestLength) bestLength = 0;
    }
    if (bestLength >= kMinMatch) {
      misses = 0;
      const std::size_t l = bestLength - kMinMatch;
      const unsigned low = static_cast<unsigned>(l & 31);
      const bool extended = l >= 32;
      unsigned field;
      const std::size_t d = bestDistance - 1;
      const unsigned explicitField = d < 0x100 ? 0 : (d < 0x10000 ? 1 : 2);
      field = bestDistance == lastDistance ? 3 : explicitField;
      unsigned c = low << 3 | (extended ? 4u : 0u) | field;
      if (c == 255) {  // the one value no code byte can carry
        field = explicitField;
        c = low << 3 | 4u | field;
      }
      out.push_back(static_cast<std::uint8_t>(escape));
      out.push_back(static_cast<std::uint8_t>(c < static_cast<unsigned>(escape) ? c : c + 1));
      if (extended) out.push_back(static_cast<std::uint8_t>(l >> 5));
      if (field != 3) {
        for (unsigned k = 0; k <= field; ++k) out.push_back(static_cast<std::uint8_t>(d >> (8 * k)));
      }
      lastDistance = bestDistance;
      // Every position of a short match goes into the table; of a long one its first and
      // last few, which is where later matches of the same text start.
      const std::size_t end = i + bestLength;
      const std::size_t last = end + kMinMatch <= size ? end : size - kMinMatch + 1;
      for (std::size_t k = i; k < last; ++k) {
        if (bestLength > 64 && k >= i + 16 && k + 16 < last) k = last - 16;
        insert(k);
      }
      i = end;
    } else {
      if (i + kMinMatch <= size) insert(i);
      literal(data[i]);
      ++i;
      // A long run without matches: the positions stepped over go out as literals unsearched.
      const std::size_t skip = std::min<std::size_t>(++misses >> kSkipShift, kMaxSkip);
      for (std::size_t k = 0; k < skip && i < size; ++k, ++i) literal(data[i]);
    }
  }
  PutU32(out, 0, static_cast<std::uint32_t>(size));
  PutU32(out, 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> EncodeLzZeros(std::uint64_t size) {
  // The escape is 1, a byte the data never holds; the first zero goes as a literal, the rest as
  // copies of the byte before (the last distance, 1 at the start) of 8,194 bytes in 3 bytes each.
  constexpr std::uint8_t kEscape = 1;
  std::vector<std::uint8_t> out(9, 0);
  out[8] = kEscape;
  auto copy = [&](std::uint64_t length) {
    const unsigned l = static_cast<unsigned>(length - kMinMatch);
    const bool extended = l >= 32;
    unsigned c = (l & 31) << 3 | (extended ? 4u : 0u) | 3u;
    const bool explicitDistance = c == 255;  // the one value no code byte can carry
    if (explicitDistance) c = (l & 31) << 3 | 4u;
    out.push_back(kEscape);
    out.push_back(static_cast<std::uint8_t>(c < kEscape ? c : c + 1));
    if (extended) out.push_back(static_cast<std::uint8_t>(l >> 5));
    if (explicitDistance) out.push_back(0);
  };
  std::uint64_t left = size;
  if (left > 0) {
    out.push_back(0);
    --left;
  }
  constexpr std::uint64_t kLongest = 8190 + kMinMatch;
  while (left > 0) {
    if (left < kMinMatch) {
      out.insert(out.end(), static_cast<std::size_t>(left), 0);
      break;
    }
    std::uint64_t n = std::min<std::uint64_t>(left, kLongest);
    if (left - n > 0 && left - n < kMinMatch) n -= kMinMatch;
    copy(n);
    left -= n;
  }
  PutU32(out, 0, static_cast<std::uint32_t>(size));
  PutU32(out, 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> EncodeHuffman(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint64_t, 256> counts{};
  for (std::size_t i = 0; i < size; ++i) ++counts[data[i]];
  std::uint64_t top = 0;
  for (auto c : counts) top = c > top ? c : top;
  std::uint16_t weights[256];
  for (int s = 0; s < 256; ++s) {
    // Scaled into 16 bits; a symbol that occurs keeps a weight of at least 1.
    std::uint64_t w = top > 65535 ? (counts[s] * 65535 + top - 1) / top : counts[s];
    if (counts[s] && w == 0) w = 1;
    weights[s] = static_cast<std::uint16_t>(w);
  }
  auto tree = std::make_unique<HuffmanTree>();
  BuildHuffmanTree(weights, *tree);
  std::uint64_t codeBits = 0;
  for (int s = 0; s < 256; ++s) codeBits += counts[s] * tree->codeLength[s];
  const std::uint64_t codeBytes = (codeBits + 7) / 8;

  // Header bits: everything but the encoded-size field, whose width depends on the total.
  std::uint64_t weightBits = 0;
  std::vector<std::pair<int, std::uint64_t>> fields;  // (bits, value)
  auto nFor = [](std::uint32_t m) {
    int n = 0;
    while (n < 7 && (m >> ((n + 1) * 2)) != 0) ++n;
    return n;
  };
  {
    const int n = nFor(weights[0]);
    fields.push_back({3, std::uint64_t(n)});
    fields.push_back({1, 0});
    fields.push_back({(n + 1) * 2, weights[0]});
    for (int s = 1; s < 256; ++s) {
      const bool minus = weights[s] < weights[s - 1];
      const std::uint32_t m = minus ? weights[s - 1] - weights[s] : weights[s] - weights[s - 1];
      const int k = nFor(m);
      fields.push_back({3, std::uint64_t(k)});
      fields.push_back({1, minus ? 1u : 0u});
      fields.push_back({(k + 1) * 2, m});
    }
    for (auto& f : fields) weightBits += f.first;
  }
  const int sizeBits = BitsFor(size);
  std::uint64_t total = 0;
  int totalBits = 1;
  for (int round = 0; round < 4; ++round) {
    const std::uint64_t headerBits = 6 + sizeBits + 6 + totalBits + weightBits;
    total = (headerBits + 7) / 8 + codeBytes;
    const int need = BitsFor(total);
    if (need == totalBits) break;
    totalBits = need;
  }
  std::vector<std::uint8_t> out(total + 16, 0);
  BitWriter w;
  BitWriterInit(w, out.data());
  BitWriterWrite(w, 6, sizeBits - 1);
  BitWriterWrite(w, sizeBits, size);
  BitWriterWrite(w, 6, totalBits - 1);
  BitWriterWrite(w, totalBits, total);
  for (auto& f : fields) BitWriterWrite(w, f.first, f.second);
  std::uint64_t at = w.bytePosition + (w.bitIndex ? 1 : 0);
  std::uint64_t bit = 0;
  std::uint8_t* code = out.data() + at;
  // Codes of at most 56 bits go out whole through a 64-bit accumulator, lowest bit first as
  // the stream holds them; longer ones (only from extremely skewed counts) bit by bit.
  int longest = 0;
  std::uint64_t codes[256];
  for (int s = 0; s < 256; ++s) {
    const int length = tree->codeLength[s];
    if (counts[s] != 0 && length > longest) longest = length;
    codes[s] = 0;
    for (int b = 0; b < length && b < 64; ++b) {
      if ((tree->codeBits[s][b >> 3] >> (b & 7)) & 1) codes[s] |= std::uint64_t{1} << b;
    }
  }
  if (longest <= 56) {
    std::uint64_t held = 0;
    int heldBits = 0;
    std::uint8_t* to = code;
    for (std::size_t i = 0; i < size; ++i) {
      const int s = data[i];
      held |= codes[s] << heldBits;
      heldBits += tree->codeLength[s];
      while (heldBits >= 8) {
        *to++ = static_cast<std::uint8_t>(held);
        held >>= 8;
        heldBits -= 8;
      }
    }
    if (heldBits > 0) *to = static_cast<std::uint8_t>(held);
    bit = static_cast<std::uint64_t>(to - code) * 8 + static_cast<std::uint64_t>(heldBits);
  } else {
    for (std::size_t i = 0; i < size; ++i) {
      const int s = data[i];
      const int length = tree->codeLength[s];
      for (int b = 0; b < length; ++b, ++bit) {
        if ((tree->codeBits[s][b >> 3] >> (b & 7)) & 1)
          code[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
      }
    }
  }
  out.resize(at + (bit + 7) / 8);
  return out;
}

std::string EncodeTextBlob(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> lz = EncodeLz(data, size);
  std::string text(EncodeSixBitText(lz.data(), lz.size(), nullptr), '\0');
  EncodeSixBitText(lz.data(), lz.size(), text.data());
  return text;
}

}  // namespace ZeDod::ArchivePacker
