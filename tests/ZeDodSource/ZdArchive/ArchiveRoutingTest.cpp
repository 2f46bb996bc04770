// Archives on disk: streamed and whole mounts, routing through the file table, code pages, limits.
#include "tests/ZeDodSource/ZdArchive/ArchiveTestSupport.h"

namespace ZeDod {
namespace {

using namespace ArchiveTest;

// Packs small archives into a temporary game folder and reads the members back two ways: straight
// from a mounted archive, and through the low-level file calls that choose between an archive and
// a plain file. The expected bytes come from the same entry lists the packer was given. Extension,
// key string, base folder and the archive cache are shared by the whole process, so a test that
// needs them sets them before opening. TerminateArchiveAccess, called between cases or by the
// fixture's teardown, ends cached mounts before an archive of the same name is written again.
TEST_F(ArchiveFolder, StreamedAndWholeMountsReadEveryForm) {
  const auto entries = SampleEntries();
  for (const Form& f : kForms) {
    const fs::path file = root_ / "Data.moss";
    const Bytes image = ArchivePacker::PackArchive(entries, OptionsOf(f));
    Write(file, image);
    for (int whole : {0, 1}) {
      MountedArchive a;
      InitializeMountedArchive(a);
      const std::string key = Cut63(f.key);
      // Both mounts get the same key string the packer used, so the 80-character key of one form
      // goes in uncut on both sides.
      const int r = whole ? OpenArchiveWholeFile(a, Wide(file).c_str(), f.key.c_str(), 0)
                          : OpenArchiveStreamed(a, Wide(file).c_str(), f.key.c_str());
      ASSERT_EQ(r, 0) << f.name << " whole " << whole;
      for (const PackEntry& e : entries) {
        MemberStream s;
        ASSERT_EQ(ArchiveMemberOpen(s, a, e.path.c_str(), 0), 0) << f.name << " " << e.path;
        // Pieces of 1023 bytes drift against power-of-two block sizes, so later reads start at
        // uneven offsets: a 2048-byte member needs at least three reads, the last of them for 2
        // bytes. The empty member must end at the first read.
        EXPECT_EQ(ReadInPieces(s, 1023), e.data) << f.name << " " << e.path << " whole " << whole;
        ArchiveMemberClose(s);
      }
      CloseMountedArchive(a);
    }
  }
}

// Data.moss stands in for the folder Data: what follows Data in the path is the member name, so
// Data/BGM/x.ogg is looked up as BGM/x.ogg.
TEST_F(ArchiveFolder, RoutingFindsTheFolderArchiveAndFallsBackToPlainFiles) {
  PackOptions o;
  o.keyString = "route key";
  Write(root_ / "Data.moss", ArchivePacker::PackArchive(SampleEntries(), o));
  Write(root_ / "Data" / "BGM" / "loose.ogg", {1, 2, 3});
  Write(root_ / "Data" / "BGM" / "x.ogg", {7, 7});  // shadowed by the archive member
  SetArchiveExtension("moss");
  SetArchiveKeyString("route key");
  EnableArchiveAccess();
  PreferArchiveOverFiles();
  int inArchive = -1;
  EXPECT_EQ(ReadLowLevel(root_ / "Data" / "BGM" / "x.ogg", 333, &inArchive), SampleEntries()[0].data);
  EXPECT_EQ(inArchive, 1);
  // Neither the folder nor the file name has the letter case of the archive or its member, so both
  // the search for Data.moss and the one in its table must ignore case.
  EXPECT_EQ(ReadLowLevel(root_ / "data" / "bgm" / "X.OGG", 4096), SampleEntries()[0].data);
  EXPECT_EQ(ReadLowLevel(root_ / "Data" / "BGM" / "loose.ogg", 2, &inArchive), (Bytes{1, 2, 3}));
  EXPECT_EQ(inArchive, 0);
  EXPECT_EQ(LowLevelFileOpen(Wide(root_ / "Data" / "none.bin").c_str(), 0), 0u);

  // Two opens of one member share one cache entry.
  int index = -1;
  ASSERT_EQ(RouteArchivePath(Wide(root_ / "Data" / "BGM" / "x.ogg").c_str(), index, nullptr, 0), 0);
  // The count is taken after the routing call, so a reference that call may leave behind is part
  // of the baseline and not mistaken for one of the opens.
  const int before = ArchiveCacheReferenceCount(index);
  const LowLevelFile f1 = LowLevelFileOpen(Wide(root_ / "Data" / "BGM" / "x.ogg").c_str(), 0);
  // This is a different member of the same archive: references are counted per archive, so both
  // opens raise the one entry by 2.
  const LowLevelFile f2 = LowLevelFileOpen(Wide(root_ / "Data" / "readme.txt").c_str(), 0);
  EXPECT_EQ(ArchiveCacheReferenceCount(index), before + 2);
  LowLevelFileClose(f1);
  LowLevelFileClose(f2);
  EXPECT_EQ(ArchiveCacheReferenceCount(index), before);
  EXPECT_EQ(LowLevelFileClose(f1), -1);

  // Folder searches inside the archive; no plain-folder fallback once an archive is found.
  FindFileInfoW info;
  const std::int32_t search = LowLevelFindFirst(Wide(root_ / "Data" / "BGM" / "*.ogg").c_str(), &info);
  ASSERT_NE(search, -1);
  std::vector<std::string> names{ZdUtf16ToUtf8(info.name)};
  while (LowLevelFindNext(search, &info) == 0) names.push_back(ZdUtf16ToUtf8(info.name));
  EXPECT_EQ(LowLevelFindClose(search), 0);
  // Matches come in the order they were packed, not sorted, and loose.ogg is missing although it
  // lies on disk and fits the pattern.
  EXPECT_EQ(names, (std::vector<std::string>{"x.ogg", "Title.ogg"}));
  EXPECT_EQ(LowLevelFindFirst(Wide(root_ / "Data" / "BGM" / "loose*").c_str(), &info), -1);
}

// An image held in memory under a full name has no file to mount again: a name relative to
// the current folder must reach that same cache entry, whichever separators either name uses.
TEST_F(ArchiveFolder, MemoryImagesAreFoundUnderNamesRelativeToTheCurrentFolder) {
  struct Case {
    const char* registered;  // below the game folder
    const char* opened;      // relative to the game folder
  };
  // The registered name decides which member a path reaches: under Data.moss, Data/Map/m.bin is
  // member Map/m.bin, while under Data/Picture.moss, Data/Picture/p.bin is member p.bin. The last
  // row passes through a folder Map that does not exist on disk, so its dots must be resolved in
  // the text of the path.
  const Case cases[] = {
      {"/Data.moss", "Data/Map/m.bin"},
      {"/Data.moss", "data\\map\\M.BIN"},
      {"\\Data.moss", "Data/Map/m.bin"},
      {"/Data/Picture.moss", "Data/Picture/p.bin"},
      {"/Data/Picture.moss", "./Map/../Data/Picture/p.bin"},
  };
  const fs::path saved = fs::current_path();
  // The canonical form resolves links in the temporary path, so the registered name agrees with
  // the one the system reports as the current folder.
  const std::string game = fs::canonical(root_).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.registered) + " " + c.opened);
    Bytes image = ArchivePacker::PackArchive({{"Map/m.bin", {1, 2, 3}}, {"Picture/p.bin", {1, 2, 3}},
                                              {"p.bin", {1, 2, 3}}},
                                             PackOptions{});
    SetArchiveExtension("moss");
    const std::string registered = game + c.registered;
    // The address of the image is also what CloseArchiveByMemory takes below, so the vector must
    // neither grow nor go away while it is mounted.
    ASSERT_EQ(OpenArchiveFromMemory(image.data(), image.size(), registered.c_str()), 0);
    fs::current_path(game);
    int inArchive = -1;
    const Bytes read = ReadLowLevel(c.opened, 2, &inArchive);
    FindFileInfoW info;
    const std::string opened = c.opened;
    // Keeps the folder part up to the last separator of either kind: data\map\M.BIN becomes the
    // pattern data\map\*.
    const std::string pattern = opened.substr(0, opened.find_last_of("/\\") + 1) + "*";
    const std::int32_t search = LowLevelFindFirst(Wide(pattern).c_str(), &info);
    // Counted while the search is still open, so a second mount held by the search would show up
    // here.
    const int entries = ArchiveCacheEntryCount();
    // The current folder belongs to the whole process. It goes back before the checks, and before
    // teardown deletes the folder it points to.
    fs::current_path(saved);
    EXPECT_EQ(read, (Bytes{1, 2, 3}));
    EXPECT_EQ(inArchive, 1);
    EXPECT_NE(search, -1);
    if (search != -1) LowLevelFindClose(search);
    EXPECT_EQ(entries, 1);  // no second mount for the relative name
    EXPECT_EQ(CloseArchiveByMemory(image.data()), 0);
    EXPECT_EQ(ArchiveCacheEntryCount(), 0);
    TerminateArchiveAccess();
  }
}

// With a base folder (the player's game folder) the routing starts inside it, so an archive
// beside the folder or further up never stands in for its files; without one (tools, tests)
// every folder from the root down is tried, the outermost first.
TEST_F(ArchiveFolder, RoutingStartsInsideTheBaseFolder) {
  const fs::path game = root_ / "Outer" / "Game";
  PackOptions o;
  o.keyString = "base key";
  // The single byte in each copy tells which source was read: 1 is a plain file, 2 is Game.moss
  // beside the game folder, 3 is Outer.moss above it and 4 is Data.moss inside it.
  Write(game / "Data" / "a.txt", {1});
  Write(root_ / "Outer" / "Other" / "Data" / "b.txt", {1});
  Write(root_ / "Outer.moss",
        ArchivePacker::PackArchive({{"Game/Data/a.txt", {3}}, {"Other/Data/b.txt", {3}}}, o));
  Write(root_ / "Outer" / "Game.moss", ArchivePacker::PackArchive({{"Data/a.txt", {2}}}, o));
  SetArchiveExtension("moss");
  SetArchiveKeyString("base key");
  EnableArchiveAccess();
  PreferArchiveOverFiles();
  struct BaseCase {
    const char* name;
    std::string base;
    bool archiveInside;  // game/Data.moss holding a.txt as {4}
    fs::path file;
    Bytes read;
    int inArchive;
  };
  const std::string base = game.string();
  const fs::path loose = game / "Data" / "a.txt";
  const fs::path other = root_ / "Outer" / "Other" / "Data" / "b.txt";
  const BaseCase cases[] = {
      {"no base: the outermost archive", "", false, loose, {3}, 1},
      {"base: the loose file, not the archives beside or above", base, false, loose, {1}, 0},
      {"base named with a closing separator", base + "/", false, loose, {1}, 0},
      {"base: an archive inside it", base, true, loose, {4}, 1},
      {"base: a path outside it is a plain file", base, false, other, {1}, 0},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.archiveInside) {
      Write(game / "Data.moss", ArchivePacker::PackArchive({{"a.txt", {4}}}, o));
    } else {
      // Removing a file that is not there is no error, so this also runs in the first cases; it
      // matters after the case that wrote Data.moss.
      fs::remove(game / "Data.moss");
    }
    SetArchiveBaseFolder(c.base.c_str());
    int inArchive = -1;
    EXPECT_EQ(ReadLowLevel(c.file, 16, &inArchive), c.read);
    EXPECT_EQ(inArchive, c.inArchive);
    TerminateArchiveAccess();  // no cache entry or remembered route into the next case
  }
}

// No extension is set here, so the folder Data has to lead to Data.ZDA by the built-in one.
TEST_F(ArchiveFolder, WithoutAnExtensionTheDefaultOneIsTried) {
  PackOptions o;
  Write(root_ / "Data.ZDA", ArchivePacker::PackArchive({{"a.txt", {5, 6}}}, o));
  int inArchive = -1;
  EXPECT_EQ(ReadLowLevel(root_ / "Data" / "a.txt", 10, &inArchive), (Bytes{5, 6}));
  EXPECT_EQ(inArchive, 1);
}

TEST_F(ArchiveFolder, NamesInEveryCodePageAreFoundByTheirUnicodePath) {
  struct Case {
    std::uint32_t codePage;
    std::string folder;  // UTF-8
    std::string file;
  };
  // 0x5C is the backslash in ASCII, so splitting the path byte by byte would cut those names in
  // the middle. The emoji lies outside the basic plane and takes two UTF-16 units.
  const Case cases[] = {
      {65001, "画像", "顔グラ.png"}, {932, "画像", "顔ソ表.png"},  // ソ and 表 have trail byte 0x5C
      {936, "图像", "脸.png"},        {1200, "画像", "face.png"},
      {1201, "Bild", "gesicht.png"}, {32766, "画像", "😀.png"},
      {1252, "Bilder", "Fäce.png"},
  };
  for (const Case& c : cases) {
    PackOptions o;
    o.codePage = c.codePage;
    o.keyString = "code page key";
    // The code page doubles as the seed, so each case has its own bytes and an archive left over
    // from the case before could not pass.
    const Bytes data = GameData(3000, c.codePage);
    Write(root_ / "Data.moss", ArchivePacker::PackArchive({{"Pic/" + c.folder + "/" + c.file, data}}, o));
    SetArchiveExtension("moss");
    SetArchiveKeyString("code page key");
    const fs::path path = root_ / "Data" / "pic" / fs::u8path(c.folder) / fs::u8path(c.file);
    int inArchive = -1;
    EXPECT_EQ(ReadLowLevel(path, 1000, &inArchive), data) << c.codePage;
    EXPECT_EQ(inArchive, 1) << c.codePage;
    TerminateArchiveAccess();  // the next case writes a new archive of the same name
  }
}

// The table holds 32768 open files. That many opens of one member succeed, the next returns 0 and
// logs a line, and closing a single file makes room for one more.
TEST_F(ArchiveFolder, OpenFileTableLimitAndDispatchSlots) {
  PackOptions o;
  o.form = ArchivePacker::kStored;
  Write(root_ / "Data.moss", ArchivePacker::PackArchive({{"m.bin", {1, 2, 3}}}, o));
  SetArchiveExtension("moss");
  ASSERT_EQ(OpenArchiveWhole((root_ / "Data.moss").string().c_str()), 0);  // members read from memory
  const std::u16string member = Wide(root_ / "Data" / "m.bin");
  std::vector<LowLevelFile> open;
  for (int i = 0; i < 32768; ++i) {
    const LowLevelFile f = ArchiveFileOpen(member.c_str(), 0, 1, 0);
    ASSERT_NE(f, 0u) << i;
    open.push_back(f);
  }
  EXPECT_EQ(ArchiveFileOpen(member.c_str(), 0, 1, 0), 0u);
  EXPECT_EQ(std::u16string(LastFileLayerLogLine()), u"同時に開けるファイルの数が限界を超えました\n");
  ArchiveFileClose(open.back());
  open.pop_back();
  const LowLevelFile again = ArchiveFileOpen(member.c_str(), 0, 1, 0);
  EXPECT_NE(again, 0u);
  // Put back in the list so that the loop below closes it with the others.
  open.push_back(again);
  for (LowLevelFile f : open) ArchiveFileClose(f);

  // Values that name no open file.
  const LowLevelFile bad = 0xF0000000u | 12345;
  EXPECT_EQ(ArchiveFileTell(bad), -1);
  EXPECT_EQ(ArchiveFileSeek(bad, 0, 0), -1);
  EXPECT_EQ(ArchiveFileEof(bad), -1);
  EXPECT_EQ(ArchiveFileIsInArchive(bad), -1);
  EXPECT_EQ(ArchiveFileClose(0x1234), -1);
  EXPECT_EQ(IsSelectedLowLevelSetInstalled(), 1);
  // Closing a path that has no mount counts as success, unlike closing a value that names no file.
  EXPECT_EQ(CloseArchiveByPath("/no/such/archive.moss"), 0);
  EXPECT_EQ(CloseArchiveByPath((root_ / "Data.moss").string().c_str()), 0);
}

TEST_F(ArchiveFolder, FolderChangesWholeReadsAndEntryTimes) {
  PackOptions o;
  // The value counts steps of 100 ns from 1601-01-01: 145731 days of 864000000000 steps each.
  o.fileTime = 125911584000000000ull;  // 2000-01-01 00:00:00 UTC
  Bytes image = ArchivePacker::PackArchive({{"A/B/c.txt", {'c'}}}, o);
  MountedArchive a;
  InitializeMountedArchive(a);
  ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ArchiveChangeDirectoryChar(a, 1200, u"a\\b"), 0);
  // From A/B two steps up reach the root and the third has no parent, so the whole change fails
  // and the folder stays A/B, as the open of C.TXT then shows.
  EXPECT_EQ(ArchiveChangeDirectoryChar(a, 1200, u"..\\..\\.."), -1);  // restored on failure
  MemberStream s;
  EXPECT_EQ(ArchiveMemberOpen(s, a, "C.TXT", 0), 0);  // relative to the folder entered
  ArchiveMemberClose(s);
  EXPECT_EQ(ArchiveChangeDirectory(a, "..", 0), 0);
  EXPECT_EQ(ArchiveChangeDirectory(a, "/", 0), 0);
  EXPECT_EQ(ArchiveChangeDirectory(a, "..", 0), -1);  // the root has no parent
  FindFileInfoW info;
  ArchiveFindRecord* find = ArchiveFindFirst(a, "A/*", &info);
  ASSERT_NE(find, nullptr);
  // The time may be given in local time, which west of Greenwich is still 1999-12-31.
  EXPECT_EQ(info.lastWriteTime.year >= 1999 && info.lastWriteTime.year <= 2000, true);
  ArchiveFindClose(find);
  ReleaseMountedArchiveData(a);

  // The buffer that was mounted goes to disk after its release, so it must hold the packed bytes
  // again by now.
  Write(root_ / "Data.moss", image);
  SetArchiveExtension("moss");
  char buffer[4] = {};
  // The result is the file's size, 1 byte here, not the 4 bytes of room in the buffer; a missing
  // file gives 0.
  EXPECT_EQ(ReadWholeArchiveFile(Wide(root_ / "Data" / "A" / "B" / "c.txt").c_str(), buffer, sizeof buffer), 1u);
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_EQ(ReadWholeArchiveFile(Wide(root_ / "Data" / "none").c_str(), buffer, sizeof buffer), 0u);
}

TEST_F(ArchiveFolder, AsynchronousMemberReadsGiveTheSameBytes) {
  const auto entries = SampleEntries();
  for (int form : {ArchivePacker::kStored, ArchivePacker::kLzHuffman}) {
    PackOptions o;
    o.form = form;
    o.huffmanSpanKB = 1;
    Write(root_ / "Data.moss", ArchivePacker::PackArchive(entries, o));
    MountedArchive a;
    InitializeMountedArchive(a);
    ASSERT_EQ(OpenArchiveStreamed(a, Wide(root_ / "Data.moss").c_str(), nullptr), 0);
    for (const PackEntry& e : entries) {
      MemberStream s;
      ASSERT_EQ(ArchiveMemberOpen(s, a, e.path.c_str(), 1), 0) << e.path;
      Bytes out;
      Bytes piece(4099);
      for (;;) {
        const std::size_t n = ArchiveMemberRead(s, piece.data(), piece.size());
        // The read returns its count before the bytes need be there. Each call moves the load on
        // and gives 0 while it is pending, so piece must not be copied or reused before this loop
        // ends.
        while (ProcessArchiveMemberLoad(s) == 0) {
        }
        if (n == 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + n);
      }
      EXPECT_EQ(out, e.data) << form << " " << e.path;
      ArchiveMemberClose(s);
    }
    CloseMountedArchive(a);
  }
}

}  // namespace
}  // namespace ZeDod
