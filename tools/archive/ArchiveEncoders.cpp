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
constexpr std::size_t kMaxDistance = std::size_t(1) << 24;
constexpr int kHashBits = 16;
constexpr int kChainDepth = 24;

std::uint32_t Hash4(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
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
  out.reserve(size / 2 + 16);
  out[8] = static_cast<std::uint8_t>(escape);
  std::vector<std::int64_t> head(std::size_t(1) << kHashBits, -1);
  std::vector<std::int64_t> chain(size, -1);
  std::size_t lastDistance = 1;
  auto insert = [&](std::size_t pos) {
    if (pos + kMinMatch > size) return;
    const std::uint32_t h = Hash4(data + pos);
    chain[pos] = head[h];
    head[h] = static_cast<std::int64_t>(pos);
  };
  std::size_t i = 0;
  while (i < size) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    if (i + kMinMatch <= size) {
      std::int64_t candidate = head[Hash4(data + i)];
      const std::size_t limit = size - i < kMaxMatch ? size - i : kMaxMatch;
      for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        const std::size_t distance = i - static_cast<std::size_t>(candidate);
        if (distance > kMaxDistance) break;
        const std::uint8_t* a = data + candidate;
        const std::uint8_t* b = data + i;
        std::size_t length = 0;
        while (length < limit && a[length] == b[length]) ++length;
        if (length > bestLength || (length == bestLength && distance == lastDistance)) {
          bestLength = length;
          bestDistance = distance;
          if (length == limit) break;
        }
        candidate = chain[static_cast<std::size_t>(candidate)];
      }
    }
    if (bestLength >= kMinMatch) {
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
      for (std::size_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      out.push_back(data[i]);
      if (data[i] == escape) out.push_back(data[i]);
      insert(i);
      ++i;
    }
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
  for (std::size_t i = 0; i < size; ++i) {
    const int s = data[i];
    const int length = tree->codeLength[s];
    for (int b = 0; b < length; ++b, ++bit) {
      if ((tree->codeBits[s][b >> 3] >> (b & 7)) & 1) code[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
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
