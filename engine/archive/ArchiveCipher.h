// The engine's cipher layers over the library's archive reader: the format mode that switches
// the reader to the alternate cipher, the mask over each mounted archive's header copy, the
// restore of the header's offset fields, the keyed block cipher with its three tables, and the
// installation of these layers into the reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr int kArchiveCipherTablesSize = 768;

// Stores the mode number, clears the cipher state word; above 330 the alternate mode is on.
// The first call installs the layers into the reader (see InstallArchiveCipherLayer).
void SetArchiveFormatMode(int modeNumber);
int ArchiveFormatMode();

// Direction 1 masks, -1 unmasks the 64-byte header copy; nothing when *modeNumber <= 0.
void MaskArchiveHeader(std::uint8_t* header, int direction, const int* modeNumber, int* out);
// Restores the four offset fields (8, 16, 24, 32) of a header (modes 331..999).
void DecryptArchiveHeader(std::uint8_t* header, int modeNumber, const std::uint8_t reserved[15]);
// Replaces the magic of an image by a header start the reader accepts (four bytes summing to 0xF5).
void ReplaceArchiveMagic(std::uint8_t* header, int modeNumber, std::uint32_t tickCount);

// XORs the bytes of positions [start, end) with the table keystream: data[p] when positioned
// is 0, else the bytes from data onwards in order.
void ArchiveBlockCipher(void* data, const std::uint8_t* tables, std::uint64_t start, std::uint64_t end,
                        int positioned);

// Kind 0: tables from S and the key string, applied to data over [start, end); kind 1: tables
// from S through the cache, applied likewise; kind 11: tables from S through the cache,
// handed back through tablesOut (a global area). Modes outside 331..999 do nothing.
bool PrepareArchiveCipher(int kind, int modeNumber, const std::uint8_t reserved[15], std::uint32_t stateWord,
                          std::uint8_t* data, std::uint64_t start, std::uint64_t end, const char* keyString,
                          const std::uint8_t** tablesOut);

// Installs the layers into the library's reader (format mode, header mask, tables, cipher,
// and the "File Convert Error!" box: the given function, or a message box when null).
void InstallArchiveCipherLayer(void (*convertErrorBox)());

}  // namespace engine
