// A writer of archive files for tests and for building game data: packs files into the
// archive format the reader accepts, in every form it accepts (stored, LZ, Huffman whole or
// partial, LZ then Huffman; enciphered or not; table block stored or compressed), with
// encoders of its own. Not part of the player.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZeDod::ArchivePacker {

enum MemberForm : int {
  kStored = 0,
  kLz = 1,
  kHuffman = 2,
  kLzHuffman = 3,
};

struct PackOptions {
  int form = kLzHuffman;          // default form of every member
  int huffmanSpanKB = 255;        // K of the header: 255 codes whole members
  bool encipher = true;
  bool tableStored = false;       // true: table block stored without compression
  std::string keyString = "QZKMVTLP";
  // Code page of the names. Games are packed with Shift_JIS (932) names: the player reads the
  // names of an archive it holds in memory (every preloaded archive of the newest version) as
  // 932 whatever this field says, so names in another code page are found only when the
  // archive is read from its file.
  std::uint32_t codePage = 932;
  std::uint16_t formatNumber = 0;  // upper 16 bits of the flags field
  std::uint8_t reserved[15] = {};  // header bytes 49..63
  std::uint64_t fileTime = 0x01D5000000000000ull;
  // When set, enciphers every stored range in place instead of the key XOR (the engine's
  // alternate cipher): data, length, position of the first byte (0 for the table block,
  // the member's size for member bytes).
  std::function<void(std::uint8_t*, std::size_t, std::uint64_t)> cipher;
  // When set, changes the decoded table block before it is compressed and enciphered, for
  // tests that need a damaged table: the table, the file-table and directory-table offsets.
  // File records lie folder by folder (the root's first, then the folders breadth first),
  // each folder's in the order of the entries; so do the folders' directory records.
  std::function<void(std::vector<std::uint8_t>& table, std::uint64_t fileTableOffset,
                     std::uint64_t directoryTableOffset)>
      editTable;
};

struct PackEntry {
  std::string path;  // '/'-separated, relative to the archive root
  std::vector<std::uint8_t> data;
  bool folder = false;
  int form = -1;  // -1: the options' form
  // 0: the data's own size. Else the size the member's record declares: with data, a member
  // that claims more than it holds (enciphered as if it had that size); without, a member of
  // that many zero bytes, packed with the LZ stage (and the Huffman stage when the form has it)
  // without being held whole, so that a few hundred kilobytes decode to gigabytes (tests of the
  // reader's bounds, at most 4 GiB - 1).
  std::uint64_t declaredSize = 0;
};

std::vector<std::uint8_t> EncodeLz(const std::uint8_t* data, std::size_t size);
// The LZ stream of `size` zero bytes (at most 4 GiB - 1), made without holding them: about a
// 2,731st of their size.
std::vector<std::uint8_t> EncodeLzZeros(std::uint64_t size);
std::vector<std::uint8_t> EncodeHuffman(const std::uint8_t* data, std::size_t size);
// A built-in blob of the library: the LZ stream of the data as six-bit-packed text.
std::string EncodeTextBlob(const std::uint8_t* data, std::size_t size);

// Packs the entries (folders are made for every path prefix) into an archive image. Empty
// when a name has a character the code page cannot hold (it would be written as another name).
std::vector<std::uint8_t> PackArchive(const std::vector<PackEntry>& entries, const PackOptions& options);
// A broken archive: folders A and B each hold two folder records that lead to the other, so
// its folders are no tree (a walk that trusts them visits 2^depth folders). Beside them the
// root holds the member "m.bin" (300 bytes).
std::vector<std::uint8_t> PackCrossLinkedFolders(const PackOptions& options);
// Packs every file below a folder; false when the folder cannot be read, a name cannot be
// written in the code page or the file cannot be written.
bool PackFolder(const std::string& folder, const std::string& archivePath, const PackOptions& options);

}  // namespace ZeDod::ArchivePacker
