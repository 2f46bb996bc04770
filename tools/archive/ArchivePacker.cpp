/*
 * Builds a complete archive image in memory from a list of paths and bytes, and can gather that
 * list from a folder on disk and write the image out. The paths become a tree of nodes, and a
 * first pass over its folders gives names, file records and directory records their offsets. A
 * second pass stores the members after the header and fills in their records, using the offsets
 * and upper-case names which the first pass left in the nodes. The table block goes last, and the
 * header is filled in at the end, when its offsets are known.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "platform/base/Utf16.h"
#include "platform/nls/Nls.h"
#include "tools/archive/ArchivePacker.h"

namespace ZeDod::ArchivePacker {

namespace {

// One file or folder of the tree. A parent owns its children, while parent and entry are borrowed
// pointers, so the caller's entries must outlive the packing. The offsets count from different
// places: nameOffset from the start of the table block, recordOffset and firstFileOffset from the
// file table, directoryOffset from the directory table.
struct Node {
  std::string name;     // UTF-8
  std::string encoded;  // in the archive's code page
  std::string upper;
  bool folder = false;
  const PackEntry* entry = nullptr;
  std::vector<std::unique_ptr<Node>> children;
  Node* parent = nullptr;
  std::uint64_t nameOffset = 0;
  std::uint64_t directoryOffset = 0;  // folders
  std::uint64_t firstFileOffset = 0;  // folders: their children's first record
  std::uint64_t recordOffset = 0;     // own record in the file table
};

// Writes the low bytes of v, least significant first: 0x1234 in 2 bytes becomes 34 12. The buffer
// must already reach at + bytes, since nothing is grown here.
void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Changes ASCII letters only; the bytes of longer UTF-8 characters are 0x80 or above and stay as
// they are.
std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

int UnitSize(std::uint32_t codePage) {
  if (codePage == 1200 || codePage == 1201) return 2;
  if (codePage == 32766 || codePage == 32767) return 4;
  return 1;
}

// True when b begins a two-byte character, so that UpperIn can step over the byte after it.
bool IsLead(std::uint32_t codePage, unsigned char b) {
  if (codePage == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  if (codePage == 936 || codePage == 949 || codePage == 950) return b >= 0x81 && b <= 0xFE;
  return false;
}

// A UTF-8 name in the archive's code page; false when the page has no code for one of its
// characters.
bool Encode(const std::string& utf8, std::uint32_t codePage, std::string& out) {
  out.clear();
  if (codePage == 65001) {
    out = utf8;
    return true;
  }
  const std::u16string wide = ZdUtf8ToUtf16(utf8);
  const int unit = UnitSize(codePage);
  if (unit == 1) {
    if (wide.empty()) return true;
    const UINT page = codePage == 32764 ? 1252 : codePage;
    out.resize(wide.size() * 2 + 4);
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(page, 0, reinterpret_cast<LPCWSTR>(wide.data()),
                                      static_cast<int>(wide.size()), out.data(),
                                      static_cast<int>(out.size()), nullptr, &usedDefault);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // WideCharToMultiByte still returns a length when it puts in a default character, so the
    // length alone does not show that the name survived.
    return n > 0 && !usedDefault;
  }
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t v = wide[i];
    // Four-byte pages need whole code points, so a surrogate pair is joined: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. Two-byte pages keep the pair as two units.
    if (unit == 4 && v >= 0xD800 && v < 0xDC00 && i + 1 < wide.size()) {
      v = 0x10000 + ((v - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    for (int b = 0; b < unit; ++b) {
      const bool big = codePage == 1201 || codePage == 32767;
      // For 'A' in page 1201 the shifts are 8 then 0, giving 00 41; in page 1200 they are 0 then
      // 8, giving 41 00.
      const int shift = big ? 8 * (unit - 1 - b) : 8 * b;
      out.push_back(static_cast<char>(v >> shift));
    }
  }
  return true;
}

// 'a'..'z' upper-cased as characters of the code page (never a trail byte).
std::string UpperIn(const std::string& name, std::uint32_t codePage) {
  std::string u = name;
  const int unit = UnitSize(codePage);
  for (std::size_t i = 0; i < u.size();) {
    if (unit == 1) {
      // A trail byte can have the value of a lower-case letter, as in the 932 pair 83 61. Changing
      // that 61 to 41 would make it another character, so both bytes are skipped.
      if (IsLead(codePage, static_cast<unsigned char>(u[i])) && i + 1 < u.size()) {
        i += 2;
        continue;
      }
      if (u[i] >= 'a' && u[i] <= 'z') u[i] = static_cast<char>(u[i] - 'a' + 'A');
      ++i;
      continue;
    }
    const bool big = codePage == 1201 || codePage == 32767;
    std::uint32_t v = 0;
    for (int b = 0; b < unit; ++b) {
      const int shift = big ? 8 * (unit - 1 - b) : 8 * b;
      // Reading a whole unit needs a length that is a multiple of the unit size, which Encode's
      // output has.
      v |= std::uint32_t(static_cast<unsigned char>(u[i + b])) << shift;
    }
    // The whole unit is compared, not its low byte: U+0161 has the low byte 61 but is no ASCII
    // letter and stays unchanged.
    if (v >= 'a' && v <= 'z') {
      const std::size_t low = big ? i + unit - 1 : i;
      u[low] = static_cast<char>(u[low] - 'a' + 'A');
    }
    i += unit;
  }
  return u;
}

// Finds a child by name without regard to ASCII case, or adds it. "A/x" and "a/y" therefore share
// one folder, which keeps the spelling and the folder flag it was first made with. The returned
// pointer stays valid as more children are added, because the vector holds pointers to the nodes
// and not the nodes themselves.
Node* Child(Node* parent, const std::string& name, bool folder) {
  for (auto& c : parent->children) {
    if (Upper(c->name) == Upper(name)) return c.get();
  }
  auto node = std::make_unique<Node>();
  node->name = name;
  node->folder = folder;
  node->parent = parent;
  parent->children.push_back(std::move(node));
  return parent->children.back().get();
}

// Adds one name to the table and leaves its encoded and upper-case forms in the node.
// MemberKeyString reads the upper-case form, so this must have run for a member and the folders
// above it before the member is enciphered.
bool AppendName(std::vector<std::uint8_t>& names, Node& node, std::uint32_t codePage) {
  node.nameOffset = names.size();
  if (!Encode(node.name, codePage, node.encoded)) return false;
  node.upper = UpperIn(node.encoded, codePage);
  const std::string& upper = node.upper;
  const std::size_t c = upper.size();
  // Counts four-byte groups, rounded so that at least one zero byte follows the name. Five bytes
  // need 2 groups, and so do four; with two copies of the name and 4 bytes in front, either entry
  // takes 4 + 2 * 8 = 20 bytes.
  const std::size_t units = c / 4 + 1;
  std::uint16_t parity = 0;
  // The sum runs over the upper-case bytes and wraps at 16 bits.
  for (unsigned char b : upper) parity = static_cast<std::uint16_t>(parity + b);
  const std::size_t at = names.size();
  names.resize(at + 4 + units * 8, 0);
  Put(names, at, units, 2);
  Put(names, at + 2, parity, 2);
  std::memcpy(names.data() + at + 4, upper.data(), c);
  // The second copy keeps the original case. It has the same length c, because UpperIn changes
  // bytes in place.
  std::memcpy(names.data() + at + 4 + units * 4, node.encoded.data(), c);
  return true;
}

// Member key string: key string, then the upper-case names from the member up to the root.
std::vector<std::uint8_t> MemberKeyString(const Node& node, const std::string& keyString) {
  std::vector<std::uint8_t> key(keyString.begin(), keyString.end());
  if (key.size() > 63) key.resize(63);
  // The loop ends at the root, which has no parent and adds no name. With the key string "K", the
  // member A/m.bin gives "KM.BINA".
  for (const Node* n = &node; n && n->parent; n = n->parent) {
    key.insert(key.end(), n->upper.begin(), n->upper.end());
  }
  if (key.size() > 2040) key.resize(2040);
  return key;
}

// The stored bytes of one member in the chosen form. Each step's input goes as soon as the
// next has been made, so at most the member and two of its forms are held at once.
// `zeros` (0: none) stands for a member of that many zero bytes, always with the LZ stage.
std::vector<std::uint8_t> StoreMember(const std::vector<std::uint8_t>& data, std::uint64_t zeros, int form, int k,
                                      std::uint64_t& lzSize, std::uint64_t& huffmanSize) {
  // kArchiveNone tells the reader that a stage was not used; a size replaces it only when that
  // stage runs.
  lzSize = kArchiveNone;
  huffmanSize = kArchiveNone;
  std::vector<std::uint8_t> lz;
  if (zeros != 0) form |= kLz;
  if (form & kLz) {
    lz = zeros != 0 ? EncodeLzZeros(zeros) : EncodeLz(data.data(), data.size());
    lzSize = lz.size();
  }
  const std::vector<std::uint8_t>& inner = (form & kLz) ? lz : data;
  if (!(form & kHuffman)) {
    if (form & kLz) return lz;
    return data;
  }
  const std::uint64_t span = std::uint64_t(k) * 1024;
  // Short input is coded whole, because the two end spans would meet or overlap. With k = 1 this
  // holds up to 2048 bytes.
  if (k == 255 || inner.size() <= span * 2) {
    std::vector<std::uint8_t> coded = EncodeHuffman(inner.data(), inner.size());
    huffmanSize = coded.size();
    return coded;
  }
  // Only the first and last span are coded, as one joined block, and the middle follows uncoded.
  // With k = 1 and 5000 bytes, 2048 are coded and 2952 are copied. huffmanSize counts the coded
  // block alone, so it marks where the middle begins.
  std::vector<std::uint8_t> ends(inner.begin(), inner.begin() + span);
  ends.insert(ends.end(), inner.end() - span, inner.end());
  std::vector<std::uint8_t> coded = EncodeHuffman(ends.data(), ends.size());
  huffmanSize = coded.size();
  ends = {};
  coded.reserve(coded.size() + inner.size() - 2 * span);
  coded.insert(coded.end(), inner.begin() + span, inner.end() - span);
  return coded;
}

// Appends to the archive image, growing it by a quarter at least instead of doubling it: a
// move holds the old and the new buffer at once.
void Append(std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& bytes) {
  // With 90 bytes held in a capacity of 100, adding 20 needs 110, and the capacity asked for is
  // 125.
  const std::size_t needed = image.size() + bytes.size();
  if (needed > image.capacity())
    image.reserve(std::max(needed, image.capacity() + image.capacity() / 4));
  image.insert(image.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<std::uint8_t> PackArchive(const std::vector<PackEntry>& entries, const PackOptions& options) {
  Node root;
  root.folder = true;
  for (const PackEntry& e : entries) {
    Node* at = &root;
    std::size_t start = 0;
    // Both slashes separate parts, and empty parts are skipped, so "A//b" and "A/b" reach the same
    // node. Each part before the last is a folder, even when no entry names it.
    while (start <= e.path.size()) {
      std::size_t end = e.path.find_first_of("/\\", start);
      const bool last = end == std::string::npos;
      if (last) end = e.path.size();
      const std::string part = e.path.substr(start, end - start);
      if (!part.empty()) {
        const bool folder = !last || e.folder;
        at = Child(at, part, folder);
        // When two entries name the same file, the later one replaces the earlier.
        if (last && !folder) at->entry = &e;
      }
      if (last) break;
      start = end + 1;
    }
  }
  // Folders in breadth-first order give the directory table; each folder's children take
  // consecutive records in the file table.
  std::vector<Node*> folders{&root};
  // The list grows while it is walked, so it is indexed and its size is read again each time; an
  // iterator could be left dangling by push_back.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    for (auto& c : folders[i]->children) {
      if (c->folder) folders.push_back(c.get());
    }
  }
  std::vector<std::uint8_t> names;
  std::uint64_t fileRecords = 0;
  // Offsets are settled before any record is written, because records point forward: a folder
  // names its first child's record, and a folder's file record names its directory record.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    folders[i]->directoryOffset = i * kArchiveDirectoryRecordSize;
    folders[i]->firstFileOffset = fileRecords * kArchiveFileRecordSize;
    for (auto& c : folders[i]->children) {
      c->recordOffset = fileRecords * kArchiveFileRecordSize;
      ++fileRecords;
      if (!AppendName(names, *c, options.codePage)) return {};
    }
  }
  while (names.size() % 8) names.push_back(0);
  // A name entry takes 4 bytes more than a multiple of 8, so an odd number of names gets 4 zero
  // bytes here and the file table starts on an 8-byte boundary.
  const std::uint64_t fileTableOffset = names.size();
  const std::uint64_t directoryTableOffset = fileTableOffset + fileRecords * kArchiveFileRecordSize;
  std::vector<std::uint8_t> table(directoryTableOffset + folders.size() * kArchiveDirectoryRecordSize, 0);
  if (!names.empty()) std::memcpy(table.data(), names.data(), names.size());

  std::vector<std::uint8_t> image(kArchiveHeaderSize, 0);
  const std::uint64_t dataStart = kArchiveHeaderSize;
  std::uint8_t archiveKey[7];
  // This key comes from the key string alone and serves the table block; members get keys of their
  // own from their paths.
  DeriveArchiveKey(options.keyString.data(), options.keyString.size() > 63 ? 63 : options.keyString.size(),
                   archiveKey);
  for (Node* folder : folders) {
    const std::uint64_t d = directoryTableOffset + folder->directoryOffset;
    // The root has no file record and writes 0 here, which is also the first record's offset. Its
    // parent field of kArchiveNone is what tells it apart.
    Put(table, d, folder->parent ? folder->recordOffset : 0, 8);
    Put(table, d + 8, folder->parent ? folder->parent->directoryOffset : kArchiveNone, 8);
    Put(table, d + 16, folder->children.size(), 8);
    Put(table, d + 24, folder->children.empty() ? 0 : folder->firstFileOffset, 8);
    for (auto& c : folder->children) {
      const std::uint64_t r = fileTableOffset + c->recordOffset;
      Put(table, r, c->nameOffset, 8);
      Put(table, r + 8, c->folder ? 0x10 : 0x20, 8);
      Put(table, r + 16, options.fileTime, 8);
      Put(table, r + 24, options.fileTime, 8);
      Put(table, r + 32, options.fileTime, 8);
      if (c->folder) {
        // A folder's record uses the data offset field for its directory record instead.
        Put(table, r + 40, c->directoryOffset, 8);
        Put(table, r + 48, 0, 8);
        Put(table, r + 56, kArchiveNone, 8);
        Put(table, r + 64, kArchiveNone, 8);
        continue;
      }
      // The entry is set here: a node that is no folder is made only for the last part of a file's
      // path, and its entry is assigned right after.
      const std::vector<std::uint8_t>& data = c->entry->data;
      const std::uint64_t zeros = data.empty() ? c->entry->declaredSize : 0;
      // An empty member is always stored: readers decipher only members with content.
      const int form =
          data.empty() && zeros == 0 ? kStored : (c->entry->form >= 0 ? c->entry->form : options.form);
      std::uint64_t lzSize = 0;
      std::uint64_t huffmanSize = 0;
      std::vector<std::uint8_t> stored = StoreMember(data, zeros, form, options.huffmanSpanKB, lzSize, huffmanSize);
      // A declared size replaces the real one both in the record and as the cipher position, so
      // the two must stay the same value.
      const std::uint64_t size = c->entry->declaredSize != 0 ? c->entry->declaredSize : data.size();
      if (options.encipher && options.cipher) {
        options.cipher(stored.data(), stored.size(), size);
      } else if (options.encipher && !stored.empty()) {
        const std::vector<std::uint8_t> keyString = MemberKeyString(*c, options.keyString);
        std::uint8_t key[7];
        DeriveArchiveKey(keyString.data(), keyString.size(), key);
        // The XOR is its own inverse, so the deciphering routine also enciphers. The size passed
        // as the offset shifts the key's starting point.
        ArchiveDecipherAtOffset(stored.data(), stored.size(), size, key);
      }
      // The image still ends where this member will begin, so the record must be written before
      // the bytes are appended.
      Put(table, r + 40, image.size() - dataStart, 8);
      Put(table, r + 48, size, 8);
      Put(table, r + 56, lzSize, 8);
      Put(table, r + 64, huffmanSize, 8);
      Append(image, stored);
    }
  }
  // The edit comes after the last record is filled in and before table.size() is written to the
  // header, so a changed length is carried over too.
  if (options.editTable) options.editTable(table, fileTableOffset, directoryTableOffset);
  // The header holds the table's decoded size but not its stored size. The stored block runs to
  // the end of the image, so nothing may be appended after it.
  const std::uint64_t tableBlockOffset = image.size();
  std::vector<std::uint8_t> storedTable;
  if (options.tableStored) {
    storedTable = table;
  } else {
    const std::vector<std::uint8_t> lz = EncodeLz(table.data(), table.size());
    storedTable = EncodeHuffman(lz.data(), lz.size());
  }
  if (options.encipher && options.cipher) {
    options.cipher(storedTable.data(), storedTable.size(), 0);
  } else if (options.encipher) {
    // The table block is enciphered from position 0, whereas members start at their size.
    ArchiveDecipherAtOffset(storedTable.data(), storedTable.size(), 0, archiveKey);
  }
  Append(image, storedTable);

  Put(image, 0, kArchiveMagic, 2);
  Put(image, 2, kArchiveVersion, 2);
  Put(image, 4, table.size(), 4);
  Put(image, 8, dataStart, 8);
  Put(image, 16, tableBlockOffset, 8);
  Put(image, 24, fileTableOffset, 8);
  Put(image, 32, directoryTableOffset, 8);
  Put(image, 40, options.codePage, 4);
  // The flags take the low half and the format number the high half: a format number of 2 adds
  // 0x00020000.
  Put(image, 44,
      (options.encipher ? 0u : kArchiveFlagNotEnciphered) | (options.tableStored ? kArchiveFlagTableStored : 0u) |
          (std::uint32_t(options.formatNumber) << 16),
      4);
  image[48] = static_cast<std::uint8_t>(options.huffmanSpanKB);
  std::memcpy(image.data() + 49, options.reserved, 15);
  return image;
}

// Packs a sound tree first and then redirects four links through editTable, replacing a hook set
// by the caller. The entry order matters, because the record numbers below rely on A and B coming
// before m.bin.
std::vector<std::uint8_t> PackCrossLinkedFolders(const PackOptions& options) {
  // Folders breadth first: root 0, A 1, B 2, A/P 3, A/Q 4, B/P 5, B/Q 6. File records: A,
  // B, m.bin (the root's), then A/P, A/Q (A's) and B/P, B/Q (B's).
  const std::vector<PackEntry> entries = {{"A/P", {}, true}, {"A/Q", {}, true}, {"B/P", {}, true},
                                          {"B/Q", {}, true}, {"m.bin", std::vector<std::uint8_t>(300, 'm')}};
  PackOptions o = options;
  o.editTable = [](std::vector<std::uint8_t>& table, std::uint64_t files, std::uint64_t) {
    const std::uint64_t folderA = 1 * kArchiveDirectoryRecordSize;
    const std::uint64_t folderB = 2 * kArchiveDirectoryRecordSize;
    for (int record = 3; record <= 6; ++record) {
      // Byte 40 of a folder's record holds its directory offset. Records 3 and 4 lie in A and now
      // lead to B; 5 and 6 lie in B and lead to A.
      Put(table, files + record * kArchiveFileRecordSize + 40, record <= 4 ? folderB : folderA, 8);
    }
  };
  return PackArchive(entries, o);
}

// Reads the whole folder into memory before packing, so memory use grows with the total size of
// the files.
bool PackFolder(const std::string& folder, const std::string& archivePath, const PackOptions& options) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  std::vector<PackEntry> entries;
  // A failed step sets error and ends the loop; the check after it then rejects the partial list.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    PackEntry e;
    e.path = fs::relative(it->path(), folder).generic_string();
    if (it->is_directory()) {
      e.folder = true;
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    entries.push_back(std::move(e));
  }
  if (error) return false;
  // Directory order depends on the file system; sorting makes the same folder give the same record
  // order each time.
  std::sort(entries.begin(), entries.end(), [](const PackEntry& a, const PackEntry& b) { return a.path < b.path; });
  const std::vector<std::uint8_t> image = PackArchive(entries, options);
  // An image that was packed has at least its header, so an empty one means failure. The target is
  // opened only afterwards, which leaves an existing archive untouched when packing fails.
  if (image.empty()) return false;
  std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

}  // namespace ZeDod::ArchivePacker
