/*
 * Unpacks byte streams coded with a Huffman tree that is rebuilt from 256 weights in the stream's
 * own header, and supplies the bit reader and writer for such headers. DecodeHuffman parses the
 * header, builds the tree, derives a nine-bit lookup table from it and then walks the code bits
 * until the stated size is written. Header fields are taken from the highest bit of a byte down
 * but code bits from the lowest bit up, so the code part has its own bit buffer instead of the
 * reader.
 */
#include <cstring>

#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"

namespace ZeDod {

void BitReaderInit(BitReader& reader, const void* buffer, std::size_t size) {
  reader.buffer = static_cast<const std::uint8_t*>(buffer);
  reader.size = size;
  reader.bytePosition = 0;
  reader.bitIndex = 0;
  reader.overrun = false;
}

// Bits come highest first: from byte 0xB4, reading 3 bits gives 5 and then 2 bits gives 2. Past
// the end the bits read as zero and overrun stays set, so a caller may check once after a group of
// reads.
std::uint64_t BitReaderRead(BitReader& reader, int n) {
  std::uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    int bit = 0;
    if (reader.bytePosition < reader.size) {
      bit = (reader.buffer[reader.bytePosition] >> (7 - reader.bitIndex)) & 1;
    } else {
      reader.overrun = true;
    }
    value = (value << 1) | static_cast<std::uint64_t>(bit);
    if (++reader.bitIndex == 8) {
      reader.bitIndex = 0;
      ++reader.bytePosition;
    }
  }
  return value;
}

// A partly read byte counts as used, because the code part starts on a byte boundary.
std::uint64_t BitReaderBytePosition(const BitReader& reader) {
  return reader.bytePosition + (reader.bitIndex != 0 ? 1 : 0);
}

void BitWriterInit(BitWriter& writer, void* buffer) {
  writer.buffer = static_cast<std::uint8_t*>(buffer);
  writer.bytePosition = 0;
  writer.bitIndex = 0;
  writer.buffer[0] = 0;
}

// The buffer must have one byte beyond the last full one, since filling a byte clears the next at
// once. That clearing is needed because bits are only ever ORed in.
void BitWriterWrite(BitWriter& writer, int n, std::uint64_t value) {
  for (int i = n - 1; i >= 0; --i) {
    if ((value >> i) & 1) writer.buffer[writer.bytePosition] |= std::uint8_t(0x80 >> writer.bitIndex);
    if (++writer.bitIndex == 8) {
      writer.bitIndex = 0;
      writer.buffer[++writer.bytePosition] = 0;
    }
  }
}

// The 256 leaves are nodes 0 to 255 and the 255 merges make nodes 256 to 510, with 510 as the
// root. Weights of zero take part too, so every byte value gets a code. The tie rule must not
// change, or the same weights would give other codes.
void BuildHuffmanTree(const std::uint16_t weights[256], HuffmanTree& tree) {
  for (int i = 0; i < 511; ++i) {
    tree.weight[i] = i < 256 ? weights[i] : 0;
    tree.parent[i] = -1;
    tree.child[i][0] = tree.child[i][1] = -1;
  }
  // Each merge takes the two parentless nodes of smallest weight, the lower number first
  // on equal weights; the smaller becomes child 0.
  for (int made = 256; made < 511; ++made) {
    int first = -1;
    int second = -1;
    for (int n = 0; n < made; ++n) {
      if (tree.parent[n] != -1) continue;
      if (first == -1 || tree.weight[n] < tree.weight[first]) {
        second = first;
        first = n;
      } else if (second == -1 || tree.weight[n] < tree.weight[second]) {
        second = n;
      }
    }
    tree.weight[made] = tree.weight[first] + tree.weight[second];
    tree.child[made][0] = static_cast<std::int16_t>(first);
    tree.child[made][1] = static_cast<std::int16_t>(second);
    tree.parent[first] = tree.parent[second] = static_cast<std::int16_t>(made);
  }
  // Codes from the root down: node 510 has the empty code.
  std::memset(tree.codeBits, 0, sizeof tree.codeBits);
  tree.codeLength[510] = 0;
  // A merged node always has a higher number than its children, so counting down completes a
  // parent's code before it is copied to them.
  for (int n = 510; n >= 256; --n) {
    for (int side = 0; side < 2; ++side) {
      const int c = tree.child[n][side];
      std::memcpy(tree.codeBits[c], tree.codeBits[n], sizeof tree.codeBits[n]);
      const int len = tree.codeLength[n];
      // Bit number len of the code is stored lowest bit first, the order in which the decoder
      // consumes bits.
      if (side) tree.codeBits[c][len >> 3] |= std::uint8_t(1u << (len & 7));
      tree.codeLength[c] = static_cast<std::uint16_t>(len + 1);
    }
  }
}

namespace {

struct HuffmanHeader {
  std::uint64_t decodedSize = 0;
  std::uint16_t weights[256] = {};
  std::uint64_t codeStart = 0;
};

bool ReadHuffmanHeader(const std::uint8_t* stream, std::size_t size, HuffmanHeader& h, bool sizeOnly) {
  BitReader r;
  BitReaderInit(r, stream, size);
  const int k = static_cast<int>(BitReaderRead(r, 6));
  h.decodedSize = BitReaderRead(r, k + 1);
  const int k2 = static_cast<int>(BitReaderRead(r, 6));
  BitReaderRead(r, k2 + 1);  // the encoded size; the decoder does not need it
  if (r.overrun) return false;
  if (sizeOnly) return true;
  int n = static_cast<int>(BitReaderRead(r, 3));
  BitReaderRead(r, 1);
  std::uint16_t w = static_cast<std::uint16_t>(BitReaderRead(r, (n + 1) * 2));
  h.weights[0] = w;
  // Each weight is stored as a difference from the one before: 3 bits n, a sign bit, then (n + 1)
  // * 2 bits of magnitude. After a weight of 10, n = 0 with the sign set and magnitude 3 gives 7.
  // Sums wrap at 16 bits.
  for (int i = 1; i < 256; ++i) {
    n = static_cast<int>(BitReaderRead(r, 3));
    const bool minus = BitReaderRead(r, 1) != 0;
    const auto m = static_cast<std::uint16_t>(BitReaderRead(r, (n + 1) * 2));
    w = minus ? static_cast<std::uint16_t>(w - m) : static_cast<std::uint16_t>(w + m);
    h.weights[i] = w;
  }
  if (r.overrun) return false;
  h.codeStart = BitReaderBytePosition(r);
  return true;
}

}  // namespace

std::int64_t DecodeHuffman(const void* stream, std::size_t streamSize, void* out, std::size_t outSize) {
  if (stream == nullptr) return -1;
  const auto* src = static_cast<const std::uint8_t*>(stream);
  HuffmanHeader header;
  if (!ReadHuffmanHeader(src, streamSize, header, out == nullptr)) return -1;
  if (header.decodedSize > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  if (out == nullptr) return static_cast<std::int64_t>(header.decodedSize);
  if (header.decodedSize > outSize) return -1;

  HuffmanTree tree;
  BuildHuffmanTree(header.weights, tree);

  // One lookup resolves up to nine code bits: for each 9-bit value, the node reached from
  // the root by its bits (a leaf as soon as one is met) and how many bits that took.
  std::int16_t tableNode[512];
  std::uint8_t tableBits[512];
  // The low bit of v is the first code bit. A leaf with a 3-bit code therefore fills the 64
  // entries that share those low bits, each recording 3 bits used.
  for (int v = 0; v < 512; ++v) {
    int node = 510;
    int bits = 0;
    while (node >= 256 && bits < 9) {
      node = tree.child[node][(v >> bits) & 1];
      ++bits;
    }
    tableNode[v] = static_cast<std::int16_t>(node);
    tableBits[v] = static_cast<std::uint8_t>(bits);
  }

  const std::uint8_t* code = src + header.codeStart;
  const std::uint64_t codeBytes = streamSize - header.codeStart;
  std::uint64_t bytePos = 0;
  std::uint64_t buffer = 0;  // code bits, the next one in bit 0
  int held = 0;
  auto* o = static_cast<std::uint8_t*>(out);
  std::uint8_t* const end = o + header.decodedSize;

  auto refill = [&]() {
    // The fast path loads eight bytes but counts only whole bytes that fit: with 5 bits held it
    // advances 7 bytes and holds 61. Bits above held may already be in the buffer; the next refill
    // ORs the same values over them, so they do no harm.
    if (bytePos + 8 <= codeBytes) {
      std::uint64_t word;
      std::memcpy(&word, code + bytePos, 8);  // little-endian host
      buffer |= word << held;
      bytePos += static_cast<unsigned>(63 - held) >> 3;
      held |= 56;
    } else {
      while (held <= 56 && bytePos < codeBytes) {
        buffer |= std::uint64_t(code[bytePos++]) << held;
        held += 8;
      }
    }
  };

  while (o < end) {
    if (held < 9) refill();
    int node = 510;
    // A table entry can use up to nine bits, so with fewer held the walk starts at the root
    // instead and checks for bits at every step.
    if (held >= 9) {
      const unsigned v = static_cast<unsigned>(buffer) & 511u;
      node = tableNode[v];
      buffer >>= tableBits[v];
      held -= tableBits[v];
    }
    // Codes longer than nine bits (and the last bits of the stream) go one bit at a time.
    while (node >= 256) {
      if (held == 0) {
        refill();
        if (held == 0) return -1;  // the code bits ran out
      }
      node = tree.child[node][buffer & 1];
      buffer >>= 1;
      --held;
    }
    *o++ = static_cast<std::uint8_t>(node);
  }
  return static_cast<std::int64_t>(header.decodedSize);
}

}  // namespace ZeDod
