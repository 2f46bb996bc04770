// Japanese member and folder names: written by the packer, found again through the file
// handles the picture and tile-sheet loaders use, in every way an archive is mounted.
#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "tests/ZeDodSource/ZdArchive/ArchiveTestSupport.h"

namespace ZeDod {
namespace {

using namespace ArchiveTest;

// Names whose Shift_JIS bytes are the known traps: a trail byte 0x5C ('\': 表, ソ, 能), a
// trail byte inside 'a'..'z' (ヂ 83 61, ッ 83 62) that a byte-wise upper-casing would turn
// into another character (ア 83 41, ィ 83 42), single-byte katakana, full-width letters that
// are not ASCII and so keep their case, and plain ASCII beside them.
const char* const kJapaneseNames[] = {
    "Picture/目印.png", "Picture/mark.png", "MapChip/基本.png", "Picture/ｱｲｺﾝ.png",
    "Picture/表.png",   "Picture/ソ能.png", "Picture/ヂッ.png", "Picture/ア.png",
    "Picture/ａｂ.png", "画像表/目印.png",  "画像表/ソ/a.png",  "BGM/ポップ.ogg",
};

std::vector<PackEntry> JapaneseEntries() {
  std::vector<PackEntry> entries;
  std::uint32_t seed = 100;
  for (const char* name : kJapaneseNames) {
    entries.push_back({name, GameData(700 + seed, seed)});
    ++seed;
  }
  return entries;
}

enum class Mount { kStreamed, kWhole, kMemory };

struct NameCase {
  const char* label;
  std::uint32_t codePage;  // 0: the packer's default
  Mount mount;
  int form;
};

class ArchiveJapaneseNames : public ArchiveFolder {
 protected:
  // Packs the entries as Data.moss and mounts it the given way; the image must outlive reads
  // of a memory mount.
  void MountData(const NameCase& c, Bytes& image) {
    PackOptions o;
    if (c.codePage != 0) o.codePage = c.codePage;
    o.form = c.form;
    o.keyString = "japanese names";
    image = ArchivePacker::PackArchive(JapaneseEntries(), o);
    ASSERT_FALSE(image.empty());
    Write(root_ / "Data.moss", image);
    SetArchiveExtension("moss");
    SetArchiveKeyString("japanese names");
    InitializeFileAccess();
    const std::string archive = (root_ / "Data.moss").string();
    if (c.mount == Mount::kWhole) {
      ASSERT_EQ(OpenArchiveWhole(archive.c_str()), 0);
    } else if (c.mount == Mount::kMemory) {
      ASSERT_EQ(OpenArchiveFromMemory(image.data(), image.size(), archive.c_str()), 0);
    }
  }
  // The whole member through a file handle, as the data-file loaders read it; {9} when the
  // open fails.
  Bytes ReadByHandle(const std::string& path) {
    const int h = OpenReadFile(path.c_str());
    if (h == 0) return {9};
    const std::int64_t size = GetFileSizeByPath(path.c_str());
    Bytes out(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!out.empty()) {
      EXPECT_EQ(ReadFileHandle(out.data(), static_cast<int>(out.size()), h), int(out.size()));
    }
    CloseReadFile(h);
    return out;
  }
  // The names a folder search lists, in the library text char code.
  std::vector<std::string> Search(const std::string& pattern) {
    std::vector<std::string> names;
    FindFileInfo info{};
    const int search = FileFindFirst(((root_ / "Data").string() + "/" + pattern).c_str(), &info);
    if (search == -1) return names;
    do {
      names.push_back(info.name);
    } while (FileFindNext(search, &info) == 0);
    FileFindClose(search);
    return names;
  }
  void TearDown() override {
    TerminateFileAccess();
    ArchiveFolder::TearDown();
  }
};

TEST_F(ArchiveJapaneseNames, EveryNameIsReadBackThroughFileHandles) {
  // A memory image reads its names as 932 whatever its header says, so only 932 archives are
  // mounted that way.
  // The packer's default is what the player's preload of the newest archive version reads
  // (a memory image), and what a whole or streamed mount reads from the header.
  const NameCase cases[] = {
      {"default memory", 0, Mount::kMemory, ArchivePacker::kLzHuffman},
      {"default streamed", 0, Mount::kStreamed, ArchivePacker::kLzHuffman},
      {"932 streamed", 932, Mount::kStreamed, ArchivePacker::kLzHuffman},
      {"932 whole", 932, Mount::kWhole, ArchivePacker::kStored},
      {"932 memory", 932, Mount::kMemory, ArchivePacker::kLz},
      {"utf-8 streamed", 65001, Mount::kStreamed, ArchivePacker::kHuffman},
      {"utf-8 whole", 65001, Mount::kWhole, ArchivePacker::kLzHuffman},
  };
  const auto entries = JapaneseEntries();
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes image;
    MountData(c, image);
    for (const PackEntry& e : entries) {
      const std::string path = (root_ / "Data").string() + "/" + e.path;
      EXPECT_EQ(ReadByHandle(path), e.data) << e.path;
      int inArchive = -1;
      EXPECT_EQ(ReadLowLevel(root_ / "Data" / fs::u8path(e.path), 333, &inArchive), e.data)
          << e.path;
      EXPECT_EQ(inArchive, 1) << e.path;
    }
    // Case folding is ASCII only: a lower-case ASCII spelling finds the member, a full-width
    // letter of the other case does not.
    EXPECT_EQ(ReadByHandle((root_ / "Data").string() + "/PICTURE/MARK.PNG"), entries[1].data);
    EXPECT_EQ(ReadByHandle((root_ / "Data").string() + "/picture/ＡＢ.png"), Bytes{9});
    // Searches list the names as written and match patterns character by character: ヂ* is
    // not ア*, and the folder 画像表 (trail byte 0x5C) is one folder.
    EXPECT_EQ(Search("Picture/*.png"),
              (std::vector<std::string>{"目印.png", "mark.png", "ｱｲｺﾝ.png", "表.png", "ソ能.png",
                                        "ヂッ.png", "ア.png", "ａｂ.png"}));
    EXPECT_EQ(Search("picture/ヂ*"), std::vector<std::string>{"ヂッ.png"});
    EXPECT_EQ(Search("画像表/*"), (std::vector<std::string>{"目印.png", "ソ", ".", ".."}));
    TerminateFileAccess();
    TerminateArchiveAccess();
  }
}

// The name entry of a Shift_JIS name, byte for byte as the format lays it out (upper-case
// name, L, parity, padding, name as written), from the packer and from the reader's key.
TEST(ArchiveJapaneseNameEntry, ShiftJisNamesKeepTheirTrailBytes) {
  struct Case {
    const char* utf8;
    Bytes upper;  // hand-converted to 932, 'a'..'z' characters raised
    Bytes written;
    std::uint16_t parity;
  };
  const Case cases[] = {
      // ヂ is 83 61: its trail byte is 'a' and stays; the ASCII 'a' after it is raised.
      {"ヂa.png",
       {0x83, 0x61, 0x41, '.', 'P', 'N', 'G'},
       {0x83, 0x61, 0x61, '.', 'p', 'n', 'g'},
       0x83 + 0x61 + 0x41 + '.' + 'P' + 'N' + 'G'},
      // 表 is 95 5C: its trail byte is '\' and does not end the name.
      {"表.png",
       {0x95, 0x5C, '.', 'P', 'N', 'G'},
       {0x95, 0x5C, '.', 'p', 'n', 'g'},
       0x95 + 0x5C + '.' + 'P' + 'N' + 'G'},
      // Single-byte katakana ｱｲｺﾝ and a name of exactly eight bytes (L = 3, four zero bytes).
      {"ｱｲｺﾝ.png",
       {0xB1, 0xB2, 0xBA, 0xDD, '.', 'P', 'N', 'G'},
       {0xB1, 0xB2, 0xBA, 0xDD, '.', 'p', 'n', 'g'},
       0xB1 + 0xB2 + 0xBA + 0xDD + '.' + 'P' + 'N' + 'G'},
      // Full-width letters are no ASCII letters: ａ (82 81) keeps its case.
      {"ａ.bin",
       {0x82, 0x81, '.', 'B', 'I', 'N'},
       {0x82, 0x81, '.', 'b', 'i', 'n'},
       0x82 + 0x81 + '.' + 'B' + 'I' + 'N'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    PackOptions o;
    o.encipher = false;
    o.tableStored = true;
    const Bytes image = ArchivePacker::PackArchive({{c.utf8, {1}}}, o);
    ASSERT_GE(image.size(), 64u);
    EXPECT_EQ(image[40] | image[41] << 8, 932);
    std::uint64_t table = 0;
    for (int i = 0; i < 8; ++i) table |= std::uint64_t(image[16 + i]) << (8 * i);
    const std::size_t units = c.upper.size() / 4 + 1;
    ASSERT_LE(table + 4 + units * 8, image.size());
    const std::uint8_t* entry = image.data() + table;  // the only name: first in the table
    EXPECT_EQ(entry[0] | entry[1] << 8, int(units));
    EXPECT_EQ(entry[2] | entry[3] << 8, c.parity);
    Bytes upper = c.upper;
    upper.resize(units * 4, 0);
    Bytes written = c.written;
    written.resize(units * 4, 0);
    EXPECT_EQ(Bytes(entry + 4, entry + 4 + units * 4), upper);
    EXPECT_EQ(Bytes(entry + 4 + units * 4, entry + 4 + units * 8), written);

    // The reader builds the same key from the name as written.
    ArchiveNameKey key{};
    std::size_t consumed = 0;
    ASSERT_TRUE(MakeArchiveNameKey(932, c.written.data(), c.written.size(), key, consumed));
    EXPECT_EQ(consumed, c.written.size());
    EXPECT_EQ(key.units, units);
    EXPECT_EQ(key.parity, c.parity);
    EXPECT_EQ(Bytes(key.upper, key.upper + units * 4), upper);
  }
}

// A name the code page has no code for would be written as another name ('?'): the packer
// refuses the archive instead.
TEST_F(ArchiveFolder, NamesOutsideTheCodePageAreRefused) {
  EXPECT_TRUE(ArchivePacker::PackArchive({{"Picture/Fäce.png", {1}}}, PackOptions{}).empty());
  PackOptions o;
  o.codePage = 65001;
  EXPECT_FALSE(ArchivePacker::PackArchive({{"Picture/Fäce.png", {1}}}, o).empty());
  Write(root_ / "in" / "Picture" / fs::u8path("😀.png"), {1, 2});
  EXPECT_FALSE(ArchivePacker::PackFolder((root_ / "in").string(), (root_ / "x.moss").string(),
                                         PackOptions{}));
  EXPECT_FALSE(fs::exists(root_ / "x.moss"));
  EXPECT_TRUE(ArchivePacker::PackFolder((root_ / "in").string(), (root_ / "x.moss").string(), o));
}

}  // namespace
}  // namespace ZeDod
