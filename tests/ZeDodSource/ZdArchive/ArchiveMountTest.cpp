// Mounting archives whose folder records do not form a tree: every mount refuses them at
// once (a walk that trusted them would visit folders without end) and the caller's image is
// left as it was given.
#include "tests/ZeDodSource/ZdArchive/ArchiveTestSupport.h"

namespace ZeDod {
namespace {

using namespace ArchiveTest;

using TableEdit = std::function<void(Bytes& table, std::uint64_t files, std::uint64_t folders)>;

// Two folders with a member each. Directory records: root 0, A 32, B 64. File records: A 0,
// B 72 (the root's), A/x.bin 144, B/y.bin 216. A file record's data offset is at +40 and
// its attributes at +8; a directory record's first-file offset at +24.
Bytes TwoFolders(const TableEdit& edit) {
  PackOptions o;
  o.form = ArchivePacker::kLz;
  o.editTable = edit;
  return ArchivePacker::PackArchive({{"A/x.bin", GameData(500, 1)}, {"B/y.bin", GameData(700, 2)}}, o);
}

struct BrokenCase {
  const char* what;
  Bytes image;
};

std::vector<BrokenCase> BrokenArchives() {
  return {
      {"two folders leading to each other twice", ArchivePacker::PackCrossLinkedFolders(PackOptions{})},
      {"two records lead to one folder",
       TwoFolders([](Bytes& t, std::uint64_t files, std::uint64_t) { Put64(t, files + 72 + 40, 32); })},
      {"a folder record leads to the root",
       TwoFolders([](Bytes& t, std::uint64_t files, std::uint64_t) { Put64(t, files + 0 + 40, 0); })},
      {"a folder lists itself",
       TwoFolders([](Bytes& t, std::uint64_t files, std::uint64_t) {
         Put64(t, files + 144 + 8, 0x10);
         Put64(t, files + 144 + 40, 32);
       })},
      {"two folders share their member records",
       TwoFolders([](Bytes& t, std::uint64_t, std::uint64_t folders) { Put64(t, folders + 64 + 24, 144); })},
  };
}

TEST(ArchiveFolderTree, MemoryImagesWhoseFoldersAreNoTreeAreRefusedAndKeptAsGiven) {
  // The same packing without an edit mounts, so each refusal comes from its edit alone.
  {
    Bytes image = TwoFolders(nullptr);
    MountedArchive a;
    InitializeMountedArchive(a);
    ASSERT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
    MemberStream s;
    ASSERT_EQ(ArchiveMemberOpen(s, a, "B/y.bin", 0), 0);
    EXPECT_EQ(ReadInPieces(s, 100), GameData(700, 2));
    ArchiveMemberClose(s);
    ReleaseMountedArchiveData(a);
  }
  for (const BrokenCase& c : BrokenArchives()) {
    for (int copy : {0, 1}) {
      Bytes image = c.image;
      MountedArchive a;
      InitializeMountedArchive(a);
      EXPECT_EQ(OpenArchiveFromMemoryImage(a, image.data(), image.size(), copy, 0, nullptr, nullptr), -1)
          << c.what << " copy " << copy;
      EXPECT_EQ(image, c.image) << c.what;  // nothing deciphered in the caller's bytes
      EXPECT_EQ(a.image, nullptr);
      EXPECT_EQ(a.tableBlock, nullptr);
    }
  }
}

TEST_F(ArchiveFolder, ArchiveFilesWhoseFoldersAreNoTreeAreRefusedByEveryMount) {
  SetArchiveExtension("moss");
  for (const BrokenCase& c : BrokenArchives()) {
    const fs::path file = root_ / "Data.moss";
    Write(file, c.image);
    for (int whole : {0, 1}) {
      MountedArchive a;
      InitializeMountedArchive(a);
      const int r = whole ? OpenArchiveWholeFile(a, Wide(file).c_str(), nullptr, 0)
                          : OpenArchiveStreamed(a, Wide(file).c_str(), nullptr);
      EXPECT_EQ(r, -1) << c.what << " whole " << whole;
      EXPECT_EQ(a.streamedFile, nullptr);
      EXPECT_EQ(a.image, nullptr);
    }
    // As the player's start-up preloads it: refused, and the member is not found in it.
    EXPECT_LT(OpenArchiveWhole(file.string().c_str()), 0) << c.what;
    const LowLevelFile f = LowLevelFileOpen(Wide(root_ / "Data" / "m.bin").c_str(), 0);
    EXPECT_EQ(f, 0) << c.what;
    if (f != 0) LowLevelFileClose(f);
    TerminateArchiveAccess();
  }
}

}  // namespace
}  // namespace ZeDod
