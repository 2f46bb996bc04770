/*
 * Turns binary data into printable text and back, with 6 or 7 bits in each character. The text
 * starts with the byte count, packed as 4 little-endian bytes of its own, and the data follows on
 * a new character. Both widths share the same packing and unpacking code and differ only in their
 * alphabet and its reverse table. DecodeTextBlob adds an LZ stage after the six-bit one.
 */
#include <array>

#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"

namespace ZeDod {

namespace {

// A character's place is its value, so reordering this string would change the meaning of existing
// text.
constexpr char kSixBitAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-";

// The seven-bit alphabet: the printable ASCII characters but space, then 34 bytes from 0xA1.
struct SevenBitAlphabet {
  std::array<char, 128> chars{};
  std::array<std::int16_t, 256> reverse{};
  // 0x21 to 0x7E fill values 0 to 93, and 0xA1 to 0xC2 fill 94 to 127. Bytes outside the alphabet
  // keep -1 in the reverse table.
  constexpr SevenBitAlphabet() {
    for (auto& r : reverse) r = -1;
    int n = 0;
    for (int c = 0x21; c <= 0x7E; ++c) chars[n++] = static_cast<char>(c);
    for (int c = 0xA1; n < 128; ++c) chars[n++] = static_cast<char>(c);
    for (int i = 0; i < 128; ++i) reverse[static_cast<std::uint8_t>(chars[i])] = static_cast<std::int16_t>(i);
  }
};
constexpr SevenBitAlphabet kSeven;

struct SixBitReverse {
  std::array<std::int8_t, 256> reverse{};
  constexpr SixBitReverse() {
    for (auto& r : reverse) r = -1;
    for (int i = 0; i < 64; ++i) reverse[static_cast<std::uint8_t>(kSixBitAlphabet[i])] = static_cast<std::int8_t>(i);
  }
};
constexpr SixBitReverse kSixReverse;

// Packs `size` bytes MSB-first into groups of `bits`, through `alphabet`.
std::size_t PackBits(const std::uint8_t* data, std::size_t size, int bits, const char* alphabet, char* out) {
  // With 6 bits, the byte 0xFF gives 63 and leaves 2 bits; padded with zeros they give 48, so the
  // text is \"-m\". A null output only counts the characters.
  std::size_t count = 0;
  std::uint32_t acc = 0;
  int held = 0;
  for (std::size_t i = 0; i < size; ++i) {
    acc = (acc << 8) | data[i];
    held += 8;
    while (held >= bits) {
      held -= bits;
      if (out) out[count] = alphabet[(acc >> held) & ((1u << bits) - 1)];
      ++count;
    }
  }
  if (held > 0) {
    if (out) out[count] = alphabet[(acc << (bits - held)) & ((1u << bits) - 1)];
    ++count;
  }
  return count;
}

// Unpacks `size` bytes from characters; false on a character outside the alphabet.
template <typename Reverse>
bool UnpackBits(const char* text, std::size_t size, int bits, const Reverse& reverse, std::uint8_t* out) {
  // Reads exactly CharsFor(size, bits) characters without checking the text's end, so the caller
  // must have checked its length. Padding bits in the last character are ignored.
  std::uint32_t acc = 0;
  int held = 0;
  std::size_t written = 0;
  std::size_t t = 0;
  while (written < size) {
    const int v = reverse[static_cast<std::uint8_t>(text[t++])];
    if (v < 0) return false;
    acc = (acc << bits) | static_cast<std::uint32_t>(v);
    held += bits;
    if (held >= 8) {
      held -= 8;
      out[written++] = static_cast<std::uint8_t>(acc >> held);
    }
  }
  return true;
}

// Rounds up: the 4 count bytes are 32 bits and take 6 characters of 6 bits or 5 of 7.
std::size_t CharsFor(std::size_t bytes, int bits) { return (bytes * 8 + bits - 1) / bits; }

template <typename Reverse>
std::int64_t DecodePacked(const char* text, std::size_t textLength, void* out, std::size_t outSize, int bits,
                          const Reverse& reverse) {
  const std::size_t headerChars = CharsFor(4, bits);
  if (text == nullptr || textLength < headerChars) return -1;
  std::uint8_t countBytes[4];
  if (!UnpackBits(text, 4, bits, reverse, countBytes)) return -1;
  const std::uint32_t n = countBytes[0] | countBytes[1] << 8 | countBytes[2] << 16 | std::uint32_t(countBytes[3]) << 24;
  // A size query checks only the count, not whether the text holds that much data.
  if (out == nullptr) return n;
  if (n > outSize || textLength - headerChars < CharsFor(n, bits)) return -1;
  if (!UnpackBits(text + headerChars, n, bits, reverse, static_cast<std::uint8_t*>(out))) return -1;
  return n;
}

// Returns the same length with or without an output buffer, so a first call can size it. No
// terminator is written.
std::size_t EncodePacked(const void* data, std::size_t size, char* out, int bits, const char* alphabet) {
  const std::uint32_t n = static_cast<std::uint32_t>(size);
  const std::uint8_t countBytes[4] = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  std::size_t count = PackBits(countBytes, 4, bits, alphabet, out);
  count += PackBits(static_cast<const std::uint8_t*>(data), size, bits, alphabet, out ? out + count : nullptr);
  return count;
}

}  // namespace

std::int64_t DecodeSixBitText(const char* text, std::size_t textLength, void* out, std::size_t outSize) {
  return DecodePacked(text, textLength, out, outSize, 6, kSixReverse.reverse);
}

std::size_t EncodeSixBitText(const void* data, std::size_t size, char* out) {
  return EncodePacked(data, size, out, 6, kSixBitAlphabet);
}

std::int64_t DecodeSevenBitText(const char* text, std::size_t textLength, void* out, std::size_t outSize) {
  return DecodePacked(text, textLength, out, outSize, 7, kSeven.reverse);
}

std::size_t EncodeSevenBitText(const void* data, std::size_t size, char* out) {
  return EncodePacked(data, size, out, 7, kSeven.chars.data());
}

bool DecodeTextBlob(const char* text, std::size_t textLength, std::vector<std::uint8_t>& out) {
  const std::int64_t packed = DecodeSixBitText(text, textLength, nullptr, 0);
  // Six-bit text has more characters than bytes, so a larger count is false and is refused before
  // memory is taken for it.
  if (packed < 0 || static_cast<std::uint64_t>(packed) > textLength) return false;
  std::vector<std::uint8_t> lz(static_cast<std::size_t>(packed));
  if (DecodeSixBitText(text, textLength, lz.data(), lz.size()) != packed) return false;
  const std::int64_t size = DecodeLz(lz.data(), lz.size(), nullptr, 0);
  // An LZ byte yields at most 2732 bytes, so a size far beyond that is refused before the output
  // grows.
  if (size < 0 || static_cast<std::uint64_t>(size) > lz.size() * 2732 + 64) return false;
  out.resize(static_cast<std::size_t>(size));
  return DecodeLz(lz.data(), lz.size(), out.data(), out.size()) == size;
}

}  // namespace ZeDod
