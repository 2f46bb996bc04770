#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdArchive/ArchiveKeySettings.h"
#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "ZeDodSource/ZdArchive/ZdArchiveCodec.h"
#include "platform/nls/Nls.h"

namespace ZeDod {

namespace {
ArchiveCipherLayer cipherLayer;
}

void SetArchiveCipherLayer(const ArchiveCipherLayer& layer) { cipherLayer = layer; }
const ArchiveCipherLayer& GetArchiveCipherLayer() { return cipherLayer; }
bool IsArchiveAlternateMode() { return cipherLayer.formatMode() > 330; }

void DeriveArchiveKey(const void* keyText, std::size_t length, std::uint8_t key[7]) {
  const auto* text = static_cast<const std::uint8_t*>(keyText);
  if (length == 0) length = std::strlen(static_cast<const char*>(keyText));
  std::uint8_t extended[kArchiveKeyStringMax + sizeof ArchiveKeySettings::kDefaultKeyString + 8];
  if (length < 4) {
    // Short key strings are lengthened with the default key string first.
    std::memcpy(extended, text, length);
    const std::size_t extra = std::strlen(ArchiveKeySettings::kDefaultKeyString);
    std::memcpy(extended + length, ArchiveKeySettings::kDefaultKeyString, extra);
    text = extended;
    length += extra;
  }
  std::uint8_t even[1024];
  std::uint8_t odd[1024];
  std::size_t evenCount = 0;
  std::size_t oddCount = 0;
  std::uint32_t evenCrc = 0;
  std::uint32_t oddCrc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (i & 1) {
      odd[oddCount++] = text[i];
    } else {
      even[evenCount++] = text[i];
    }
    if (evenCount == sizeof even) {
      evenCrc = Crc32Update(evenCrc, even, evenCount);
      evenCount = 0;
    }
    if (oddCount == sizeof odd) {
      oddCrc = Crc32Update(oddCrc, odd, oddCount);
      oddCount = 0;
    }
  }
  evenCrc = Crc32Update(evenCrc, even, evenCount);
  oddCrc = Crc32Update(oddCrc, odd, oddCount);
  for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(evenCrc >> (8 * i));
  for (int i = 0; i < 3; ++i) key[4 + i] = static_cast<std::uint8_t>(oddCrc >> (8 * i));
}

namespace {

// out[i] = in[i] ^ key[(position + i) mod 7]; out and in may be the same buffer.
void XorWithKey(std::uint8_t* out, const std::uint8_t* in, std::size_t length, std::uint64_t position,
                const std::uint8_t key[7]) {
  std::size_t k = static_cast<std::size_t>(position % 7);
  std::size_t i = 0;
  // Byte by byte up to a whole key cycle, then seven at a time with a 56-bit pattern.
  while (i < length && k != 0) {
    out[i] = in[i] ^ key[k];
    ++i;
    k = (k + 1) % 7;
  }
  if (length - i >= 56) {
    // 56 bytes are eight whole key cycles and seven 64-bit words.
    std::uint8_t pattern[56];
    for (int j = 0; j < 56; ++j) pattern[j] = key[j % 7];
    std::uint64_t words[7];
    std::memcpy(words, pattern, sizeof words);
    while (length - i >= 56) {
      for (int w = 0; w < 7; ++w) {
        std::uint64_t v;
        std::memcpy(&v, in + i + 8 * w, 8);
        v ^= words[w];
        std::memcpy(out + i + 8 * w, &v, 8);
      }
      i += 56;
    }
  }
  while (i < length) {
    out[i] = in[i] ^ key[k];
    ++i;
    k = (k + 1) % 7;
  }
}

}  // namespace

void ArchiveDecipherAtOffset(void* buffer, std::size_t length, std::uint64_t position, const std::uint8_t key[7]) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  XorWithKey(p, p, length, position, key);
}

void ArchiveDecipherCopyAtOffset(void* out, const void* in, std::size_t length, std::uint64_t position,
                                 const std::uint8_t key[7]) {
  XorWithKey(static_cast<std::uint8_t*>(out), static_cast<const std::uint8_t*>(in), length, position, key);
}

bool IsArchiveHeaderAccepted(const std::uint8_t* h) {
  if (static_cast<std::uint8_t>(h[0] + h[1] + h[2] + h[3]) == 0xF5) return true;
  return ReadLe16(h + ArchiveHeaderField::kMagic) == kArchiveMagic &&
         ReadLe16(h + ArchiveHeaderField::kVersion) == kArchiveVersion;
}

int ArchiveCodePage(std::uint32_t value) {
  switch (value) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
    case 32764: case 32766: case 32767: case 65001:
      return static_cast<int>(value);
    default:
      return 932;
  }
}

int ArchiveCodePageUnitSize(int codePage) {
  switch (codePage) {
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return 1;
  }
}

namespace {

bool IsDoubleByteCodePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(int codePage, std::uint8_t b) {
  if (codePage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (IsDoubleByteCodePage(codePage)) return b >= 0x81 && b <= 0xFE;
  return false;
}

}  // namespace

std::size_t ArchiveCharBytes(int codePage, const std::uint8_t* p, std::size_t room) {
  const int unit = ArchiveCodePageUnitSize(codePage);
  if (unit != 1) return static_cast<std::size_t>(unit) <= room ? unit : room;
  if (room >= 2 && IsLeadByte(codePage, p[0])) return 2;
  return room ? 1 : 0;
}

std::uint32_t ArchiveUnitValue(int codePage, const std::uint8_t* p) {
  switch (codePage) {
    case 1200: return ReadLe16(p);
    case 1201: return std::uint32_t(p[0]) << 8 | p[1];
    case 32766: return ReadLe32(p);
    case 32767: return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    default: return p[0];
  }
}

void WriteArchiveUnit(int codePage, std::uint8_t* p, std::uint32_t v) {
  switch (codePage) {
    case 1200: p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); break;
    case 1201: p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); break;
    case 32766: for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i)); break;
    case 32767: for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i)); break;
    default: p[0] = std::uint8_t(v); break;
  }
}

bool ConvertPathToArchiveCodePage(const char16_t* path, int codePage, char* out, std::size_t outSize) {
  if (outSize == 0) return false;
  const std::size_t units = std::char_traits<char16_t>::length(path);
  const int unit = ArchiveCodePageUnitSize(codePage);
  auto* o = reinterpret_cast<std::uint8_t*>(out);
  if (unit == 2 || unit == 4) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < units; ++i) {
      std::uint32_t v = path[i];
      if (unit == 4 && v >= 0xD800 && v < 0xDC00 && i + 1 < units && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
        v = 0x10000 + ((v - 0xD800) << 10) + (path[i + 1] - 0xDC00);
        ++i;
      }
      if ((n + 2) * unit > outSize) return false;
      WriteArchiveUnit(codePage, o + n * unit, v);
      ++n;
    }
    std::memset(o + n * unit, 0, unit);
    return true;
  }
  if (units == 0) {
    out[0] = 0;
    return true;
  }
  const UINT page = codePage == 32764 ? 1252 : static_cast<UINT>(codePage);
  const int written = WideCharToMultiByte(page, 0, reinterpret_cast<LPCWSTR>(path), static_cast<int>(units), out,
                                          static_cast<int>(outSize - 1), nullptr, nullptr);
  if (written <= 0) return false;
  out[written] = 0;
  return true;
}

void ConvertArchiveNameToWide(const std::uint8_t* name, std::size_t bytes, int codePage, char16_t* out,
                              std::size_t outUnits) {
  if (outUnits == 0) return;
  const int unit = ArchiveCodePageUnitSize(codePage);
  std::size_t n = 0;
  if (unit == 2 || unit == 4) {
    for (std::size_t i = 0; i + unit <= bytes; i += unit) {
      std::uint32_t v = ArchiveUnitValue(codePage, name + i);
      if (v == 0) break;
      if (v >= 0x10000) {
        if (n + 2 >= outUnits) break;
        v -= 0x10000;
        out[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
        out[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      } else {
        if (n + 1 >= outUnits) break;
        out[n++] = static_cast<char16_t>(v);
      }
    }
    out[n] = 0;
    return;
  }
  std::size_t length = 0;
  while (length < bytes && name[length] != 0) ++length;
  if (length) {
    const UINT page = codePage == 32764 ? 1252 : static_cast<UINT>(codePage);
    const int written = MultiByteToWideChar(page, 0, reinterpret_cast<LPCSTR>(name), static_cast<int>(length),
                                            reinterpret_cast<LPWSTR>(out), static_cast<int>(outUnits - 1));
    n = written > 0 ? static_cast<std::size_t>(written) : 0;
  }
  out[n] = 0;
}

bool MakeArchiveNameKey(int codePage, const std::uint8_t* text, std::size_t textBytes, ArchiveNameKey& key,
                        std::size_t& consumed) {
  const int unit = ArchiveCodePageUnitSize(codePage);
  std::size_t c = 0;
  std::size_t i = 0;
  key.parity = 0;
  while (i < textBytes) {
    const std::size_t n = ArchiveCharBytes(codePage, text + i, textBytes - i);
    if (n == 0 || n < static_cast<std::size_t>(unit)) break;
    std::uint32_t v = ArchiveUnitValue(codePage, text + i);
    if (v == 0 || v == '\\' || v == '/') break;
    if (c + n + 4 > sizeof key.upper) return false;
    if (n == static_cast<std::size_t>(unit) && v >= 'a' && v <= 'z') {
      WriteArchiveUnit(codePage, key.upper + c, v - 'a' + 'A');
    } else {
      std::memcpy(key.upper + c, text + i, n);
    }
    for (std::size_t b = 0; b < n; ++b) key.parity = static_cast<std::uint16_t>(key.parity + key.upper[c + b]);
    c += n;
    i += n;
  }
  const std::size_t pad = 4 - (c % 4);
  std::memset(key.upper + c, 0, pad);
  key.units = static_cast<std::uint32_t>((c + 4) / 4);
  consumed = i;
  return true;
}

bool ReadArchiveFileEntry(const MountedArchive& a, std::uint64_t offset, ArchiveFileEntry& out) {
  if (a.fileTableOffset > a.tableBlockSize || offset > a.tableBlockSize - a.fileTableOffset ||
      a.tableBlockSize - a.fileTableOffset - offset < kArchiveFileRecordSize) {
    return false;
  }
  const std::uint8_t* p = a.tableBlock + a.fileTableOffset + offset;
  std::uint64_t* fields[] = {&out.nameOffset, &out.attributes, &out.creationTime, &out.accessTime, &out.writeTime,
                             &out.dataOffset, &out.size, &out.lzSize, &out.huffmanSize};
  for (int i = 0; i < 9; ++i) *fields[i] = ReadLe64(p + 8 * i);
  return true;
}

bool ReadArchiveDirectoryEntry(const MountedArchive& a, std::uint64_t offset, ArchiveDirectoryEntry& out) {
  if (a.directoryTableOffset > a.tableBlockSize || offset > a.tableBlockSize - a.directoryTableOffset ||
      a.tableBlockSize - a.directoryTableOffset - offset < kArchiveDirectoryRecordSize) {
    return false;
  }
  const std::uint8_t* p = a.tableBlock + a.directoryTableOffset + offset;
  out.fileRecord = ReadLe64(p);
  out.parent = ReadLe64(p + 8);
  out.fileCount = ReadLe64(p + 16);
  out.firstFile = ReadLe64(p + 24);
  return true;
}

bool WalkArchiveFolderTree(const MountedArchive& a, const ArchiveMemberVisitor& member) {
  if (a.tableBlock == nullptr || a.fileTableOffset > a.tableBlockSize || a.directoryTableOffset > a.tableBlockSize) {
    return false;
  }
  // One mark per byte offset: in a damaged table a record may start anywhere.
  std::vector<bool> folderSeen(a.tableBlockSize - a.directoryTableOffset);
  std::vector<bool> recordSeen(a.tableBlockSize - a.fileTableOffset);
  struct Level {
    std::uint64_t folder;
    ArchiveDirectoryEntry dir;
    std::uint64_t next;
  };
  std::vector<Level> open;
  // 1 entered, 0 unreadable (left out, as a lookup would fail on it), -1 reached before.
  auto enter = [&](std::uint64_t folder) {
    ArchiveDirectoryEntry dir{};
    if (!ReadArchiveDirectoryEntry(a, folder, dir)) return 0;
    if (folderSeen[folder]) return -1;
    folderSeen[folder] = true;
    open.push_back({folder, dir, 0});
    return 1;
  };
  if (enter(0) != 1) return false;
  while (!open.empty()) {
    Level& level = open.back();
    if (level.next >= level.dir.fileCount) {
      open.pop_back();
      continue;
    }
    const std::uint64_t folder = level.folder;
    const std::uint64_t fileOffset = level.dir.firstFile + level.next * kArchiveFileRecordSize;
    ++level.next;
    ArchiveFileEntry f{};
    if (!ReadArchiveFileEntry(a, fileOffset, f)) {
      level.next = level.dir.fileCount;
      continue;
    }
    if (recordSeen[fileOffset]) return false;
    recordSeen[fileOffset] = true;
    if (f.attributes & 0x10) {
      if (enter(f.dataOffset) < 0) return false;
    } else if (member) {
      member(folder, fileOffset, f);
    }
  }
  return true;
}

const std::uint8_t* ArchiveNameEntryAt(const MountedArchive& a, std::uint64_t nameOffset, std::uint32_t& units) {
  if (nameOffset > a.tableBlockSize || a.tableBlockSize - nameOffset < 4) return nullptr;
  const std::uint8_t* p = a.tableBlock + nameOffset;
  units = ReadLe16(p);
  if (a.tableBlockSize - nameOffset - 4 < std::uint64_t(units) * 8) return nullptr;
  return p;
}

bool ArchiveNameMatches(const MountedArchive& a, std::uint64_t nameOffset, const ArchiveNameKey& key) {
  std::uint32_t units = 0;
  const std::uint8_t* p = ArchiveNameEntryAt(a, nameOffset, units);
  if (p == nullptr || units != key.units || ReadLe16(p + 2) != key.parity) return false;
  return std::memcmp(p + 4, key.upper, std::size_t(units) * 4) == 0;
}

std::size_t ArchiveNameBytes(int codePage, const std::uint8_t* name, std::size_t room) {
  const int unit = ArchiveCodePageUnitSize(codePage);
  std::size_t n = 0;
  while (n + unit <= room && ArchiveUnitValue(codePage, name + n) != 0) n += unit;
  return n;
}

int MakeMemberKeyString(const MountedArchive& a, std::uint64_t folderOffset, std::uint64_t fileOffset,
                        std::uint8_t* buffer) {
  constexpr std::size_t kLimit = 2040;
  std::size_t length = static_cast<std::size_t>(a.keyStringLength);
  if (IsArchiveAlternateMode()) {
    for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(RuntimeRandomDraw());
  } else {
    std::memcpy(buffer, a.keyString, length);
  }
  std::memset(buffer + length, 0, 2048 - length);
  auto append = [&](std::uint64_t nameOffset) {
    std::uint32_t units = 0;
    const std::uint8_t* p = ArchiveNameEntryAt(a, nameOffset, units);
    if (p == nullptr) return;
    std::size_t bytes = ArchiveNameBytes(a.codePage, p + 4, std::size_t(units) * 4);
    if (length + bytes > kLimit) bytes = kLimit - length;
    std::memcpy(buffer + length, p + 4, bytes);
    length += bytes;
  };
  ArchiveFileEntry file{};
  if (ReadArchiveFileEntry(a, fileOffset, file)) append(file.nameOffset);
  // Walk up through the folders to (not including) the root; a bounded walk stops a
  // damaged table from looping.
  std::uint64_t folder = folderOffset;
  for (int depth = 0; depth < 4096; ++depth) {
    ArchiveDirectoryEntry dir{};
    if (!ReadArchiveDirectoryEntry(a, folder, dir) || dir.parent == kArchiveNone) break;
    ArchiveFileEntry own{};
    if (ReadArchiveFileEntry(a, dir.fileRecord, own)) append(own.nameOffset);
    folder = dir.parent;
  }
  buffer[length] = 0;
  return static_cast<int>(length);
}

bool ArchiveStoredLength(const MountedArchive& a, const ArchiveFileEntry& f, std::uint64_t& stored) {
  const bool lz = f.lzSize != kArchiveNone;
  const bool huffman = f.huffmanSize != kArchiveNone;
  const std::uint64_t inner = lz ? f.lzSize : f.size;
  if (!huffman) {
    stored = inner;
    return true;
  }
  const unsigned k = a.header[ArchiveHeaderField::kHuffmanSpan];
  if (k == 255 || inner <= std::uint64_t(k) * 2048) {
    stored = f.huffmanSize;
  } else {
    stored = f.huffmanSize + (inner - std::uint64_t(k) * 2048);
    if (stored < f.huffmanSize) return false;
  }
  return true;
}

}  // namespace ZeDod
