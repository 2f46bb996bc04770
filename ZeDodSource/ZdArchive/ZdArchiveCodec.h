// The archive codecs: CRC-32, the LZ and Huffman stages of archive members and table
// blocks, and the six-bit and seven-bit text packings of the library's built-in blobs.
// Every decoder is bounded by the bytes it is given and by the room of its output: a stream
// that would read past its end, write past the output, copy from before the output's start
// or fall short of its stated size is refused with -1 instead of being trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZeDod {

// Standard CRC-32 (reflected 0xEDB88320, initial and final XOR 0xFFFFFFFF).
std::uint32_t Crc32(const void* data, std::size_t length);
// Continues a CRC-32 over more bytes (pass 0 to start).
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length);

inline constexpr std::size_t kLzHeaderSize = 9;

// Decoded size of an LZ stream from its header; -1 when fewer than 9 bytes are given or the
// stored size is below 9.
std::int64_t LzDecodedSize(const void* stream, std::size_t streamSize);
// Stored size (header included) from an LZ stream's header; -1 as above.
std::int64_t LzStoredSize(const void* stream, std::size_t streamSize);
// Decodes the LZ stream. With a null output only the header is read. Returns the decoded
// size, or -1 when the stream is bad (see above) or the output cannot hold it.
std::int64_t DecodeLz(const void* stream, std::size_t streamSize, void* out, std::size_t outSize);

// Decodes a Huffman stream. With a null output only the decoded size is read. Returns the
// decoded size, or -1 when the header is cut short, the code bits run out or the output
// cannot hold the decoded size.
std::int64_t DecodeHuffman(const void* stream, std::size_t streamSize, void* out, std::size_t outSize);

// Six-bit text packing: a 6-character count header, then 3 bytes to 4 characters.
// Returns the byte count; -1 when the text is shorter than its count needs or holds a
// character outside the alphabet. With a null output only the header is read.
std::int64_t DecodeSixBitText(const char* text, std::size_t textLength, void* out, std::size_t outSize);
// Returns the character count 6 + 4 (n / 3) + (n % 3 ? n % 3 + 1 : 0); writes when out is given.
std::size_t EncodeSixBitText(const void* data, std::size_t size, char* out);

// Seven-bit text packing: a 5-character count header, then 7 bytes to 8 characters.
std::int64_t DecodeSevenBitText(const char* text, std::size_t textLength, void* out, std::size_t outSize);
// Returns the character count 5 + n + ceil(n / 7); writes when out is given.
std::size_t EncodeSevenBitText(const void* data, std::size_t size, char* out);

// A built-in blob: six-bit-packed text of an LZ stream. Decodes it into `out` (resized);
// false when either stage refuses its input.
bool DecodeTextBlob(const char* text, std::size_t textLength, std::vector<std::uint8_t>& out);

// The MSB-first bit reader of the Huffman header and the engine's cipher layer.
struct BitReader {
  const std::uint8_t* buffer = nullptr;
  std::size_t size = 0;  // bytes available to the reader
  std::uint64_t bytePosition = 0;
  int bitIndex = 0;
  bool overrun = false;  // set when a read needed a byte past the end
};
void BitReaderInit(BitReader& reader, const void* buffer, std::size_t size);
// n from 0 to 64; bits past the end read as 0 and set the overrun flag.
std::uint64_t BitReaderRead(BitReader& reader, int n);
// The byte position, a started byte counting whole.
std::uint64_t BitReaderBytePosition(const BitReader& reader);

// The MSB-first bit writer (the encoder's side of the Huffman header).
struct BitWriter {
  std::uint8_t* buffer = nullptr;
  std::uint64_t bytePosition = 0;
  int bitIndex = 0;
};
void BitWriterInit(BitWriter& writer, void* buffer);
void BitWriterWrite(BitWriter& writer, int n, std::uint64_t value);

// Builds the Huffman tree of the 256 weights exactly as the decoder does: fills parent,
// child and the per-node code (bits from the root, least significant first) and length.
struct HuffmanTree {
  std::uint32_t weight[511];
  std::int16_t parent[511];
  std::int16_t child[511][2];
  std::uint8_t codeBits[511][32];  // up to 255 bits
  std::uint16_t codeLength[511];
};
void BuildHuffmanTree(const std::uint16_t weights[256], HuffmanTree& tree);

}  // namespace ZeDod
