/*
 * Checks the archive cipher steps one at a time, then packs small archives and opens them from
 * memory through the archive reader. The single-step tests compare against published AES answers,
 * against table lookups worked out in the test, or by running a step twice and expecting the first
 * bytes back. Format number 331 switches the ciphers on, while 330 and 0 serve as the numbers that
 * must leave data alone. The format mode and the installed cipher layer are shared by the whole
 * process, so a test that sets the mode returns it to 0 before it ends. The key string test works
 * in a temporary folder that it deletes before and after.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZeDodSource/ZdArchive/ArchiveInternal.h"
#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "engine/archive/ArchiveAes.h"
#include "engine/archive/ArchiveCipher.h"
#include "tests/support/SlotTables.h"
#include "tools/archive/ArchivePacker.h"

namespace engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns each pair of hex digits into one byte, so "0a1b" gives 0x0A, 0x1B. The bound i + 1 < size
// drops an unpaired last digit, and std::stoi throws on a pair that does not start with a hex
// digit.
Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(Aes128, KnownAnswerOfTheStandard) {
  Aes128 aes;
  aes.SetKey(Hex("000102030405060708090a0b0c0d0e0f").data());
  std::uint8_t out[16];
  aes.EncryptBlock(Hex("00112233445566778899aabbccddeeff").data(), out);
  EXPECT_EQ(Bytes(out, out + 16), Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(AesCounterMode, KnownAnswerOfCtrAes128) {
  AesCounterMode ctr;
  ctr.SetUp(Hex("2b7e151628aed2a6abf7158809cf4f3c").data(), Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff").data());
  Bytes data = Hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  // Two calls on whole blocks give the same stream as one.
  ctr.Apply(data.data(), 32);
  // Both calls cover 32 bytes, two full 16-byte blocks, so no part of a block is left over between
  // them and the counter simply goes on.
  ctr.Apply(data.data() + 32, 32);
  EXPECT_EQ(data, Hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                      "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"));
}

// The buffers start as zeros, so what the cipher leaves in them is the key stream itself. A call
// with kind 0 and no data starts the stream again, and calls with kind 1 apply it.
TEST(ArchiveAesCtr, EveryCallStartsANewBlock) {
  const std::uint8_t s[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Bytes split(16, 0);
  ArchiveAesCtr(0, 331, s, nullptr, 0);
  ArchiveAesCtr(1, 331, s, split.data(), 10);
  ArchiveAesCtr(1, 331, s, split.data() + 10, 6);
  Bytes whole(32, 0);
  ArchiveAesCtr(0, 331, s, nullptr, 0);
  ArchiveAesCtr(1, 331, s, whole.data(), 32);
  // The 6 bytes of the second call are the start of the second counter block.
  EXPECT_TRUE(std::equal(split.begin(), split.begin() + 10, whole.begin()));
  // The first call used 10 bytes of block 0 and its other 6 are thrown away. Bytes 10 to 15 of the
  // split buffer therefore match bytes 16 to 21 of the whole one, so a caller that cuts a range
  // differently gets different data.
  EXPECT_TRUE(std::equal(split.begin() + 10, split.end(), whole.begin() + 16));
  Bytes untouched(8, 0x33);
  // Format number 330 is just below the first one that enciphers, so the call must leave the
  // buffer as it was.
  ArchiveAesCtr(1, 330, s, untouched.data(), 8);
  EXPECT_EQ(untouched, Bytes(8, 0x33));
}

// The first range begins after the 64-byte header and covers at most 1024 bytes, so it ends at
// offset 1088. Size 1088 fills it exactly, and size 1200 leaves 112 bytes behind it that must stay
// zero.
TEST(DecryptArchiveImageAes, FirstRangeStopsAfter1024Bytes) {
  const std::uint8_t s[15] = {9};
  for (std::size_t size : {std::size_t(1088), std::size_t(1200)}) {
    Bytes image(size, 0);
    // Table-block offset at the very end: the second range is empty.
    for (int i = 0; i < 8; ++i) image[16 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    // The offset was stored low byte first in header bytes 16 to 23; for 1200 (0x4B0) that is B0
    // 04 and six zeros.
    DecryptArchiveImageAes(image.data(), 331, size, s);
    Bytes expected(size - 64, 0);
    ArchiveAesCtr(0, 331, s, nullptr, 0);
    ArchiveAesCtr(1, 331, s, expected.data(), 1024);
    EXPECT_TRUE(std::equal(image.begin() + 64, image.begin() + 64 + 1024, expected.begin())) << size;
    if (size > 1088) {
      // This is the first byte past the range. It exists only in the larger image, hence the size
      // check around it.
      EXPECT_EQ(image[1088], 0);
    }
  }
}

// Direction 1 masks and -1 unmasks, and the first byte records the state: 0x7F means masked. That
// mark is what makes a repeated call in either direction harmless, as the mask would otherwise be
// applied twice.
TEST(MaskArchiveHeader, MaskingIsUndoneExceptTheFirstByte) {
  std::uint8_t h[64];
  for (int i = 0; i < 64; ++i) h[i] = static_cast<std::uint8_t>(i * 7 + 1);
  h[0] = 'D';
  std::uint8_t original[64];
  std::memcpy(original, h, 64);
  const int mode = 331;
  int out = -1;
  MaskArchiveHeader(h, 1, &mode, &out);
  EXPECT_EQ(out, 331);
  EXPECT_EQ(h[0], 0x7F);
  EXPECT_EQ(0, std::memcmp(h + 8, original + 8, 8));  // the data start stays readable
  std::uint8_t masked[64];
  std::memcpy(masked, h, 64);
  MaskArchiveHeader(h, 1, &mode, &out);  // already masked: unchanged
  EXPECT_EQ(0, std::memcmp(h, masked, 64));
  MaskArchiveHeader(h, -1, &mode, &out);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(h[0], 'b');
  // Unmasking leaves 'b' in byte 0 where the test had put 'D', so the comparison with the original
  // starts at byte 1.
  EXPECT_EQ(0, std::memcmp(h + 1, original + 1, 63));
  std::memcpy(masked, h, 64);
  MaskArchiveHeader(h, -1, &mode, &out);  // plain: unchanged
  EXPECT_EQ(0, std::memcmp(h, masked, 64));
  const int off = 0;
  // With the mode at 0 even a request to mask leaves the plain header as it is.
  MaskArchiveHeader(h, 1, &off, &out);
  EXPECT_EQ(0, std::memcmp(h, masked, 64));
}

// The header is all zeros, so after the call its fields hold the bare mask values and can be
// compared with the generator's output directly.
TEST(DecryptArchiveHeader, ZeroReservedBytesSeedWithZero) {
  std::uint8_t h[64] = {};
  const std::uint8_t s[15] = {};
  DecryptArchiveHeader(h, 331, s);
  // Seeding again just before drawing makes the expected values start from seed 0, whatever was
  // drawn earlier. The generator's state is shared, so another draw between here and the loop
  // would shift them.
  ZeDod::RuntimeRandomSeed(0);
  std::uint64_t first = 0;
  // Four draws build one 64-bit value with the first draw on top, so in the little-endian field at
  // offset 8 the first draw lands in bytes 14 and 15.
  for (int d = 0; d < 4; ++d) first = (first << 16) | static_cast<std::uint64_t>(ZeDod::RuntimeRandom());
  std::uint64_t field = 0;
  for (int i = 0; i < 8; ++i) field |= std::uint64_t(h[8 + i]) << (8 * i);
  EXPECT_EQ(field, first);
  std::uint8_t untouched[64] = {};
  DecryptArchiveHeader(untouched, 1000, s);
  EXPECT_EQ(untouched[8], 0);
}

TEST(ReplaceArchiveMagic, FirstFourBytesSumTo0xF5) {
  for (std::uint32_t tick : {0u, 1u, 123456u}) {
    std::uint8_t h[64] = {'D', 'X', 8, 0};
    ReplaceArchiveMagic(h, 331, tick);
    EXPECT_EQ(h[0], 'b');
    // The sum is taken modulo 256. Byte 0 is 'b' (0x62), so the other three must add up to 0x93
    // whatever the tick is.
    EXPECT_EQ(static_cast<std::uint8_t>(h[0] + h[1] + h[2] + h[3]), 0xF5);
    EXPECT_TRUE(ZeDod::IsArchiveHeaderAccepted(h));
  }
}

// The tables are three runs of 256 bytes, picked by the lowest, second and third byte of the
// position, and the three picked bytes are XORed into the data. Position 255 uses t[255], t[256]
// and t[512]; position 256 carries into the second byte and uses t[0], t[257] and t[512].
TEST(ArchiveBlockCipher, PositionsPickTheirTableBytes) {
  std::uint8_t t[768];
  for (int i = 0; i < 768; ++i) t[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
  std::uint8_t data[2] = {0, 0};
  // The range is 255 up to but not including 257. With the last argument 1, data[0] stands for
  // position 255 and not for position 0.
  ArchiveBlockCipher(data, t, 255, 257, 1);
  EXPECT_EQ(data[0], t[255] ^ t[256 + 0] ^ t[512]);
  EXPECT_EQ(data[1], t[0] ^ t[256 + 1] ^ t[512]);
  // Positioned 0 addresses data by the position itself; the same call undoes it.
  Bytes image(70000, 0x5C);
  ArchiveBlockCipher(image.data(), t, 64, 69990, 0);
  EXPECT_EQ(image[63], 0x5C);
  // 65536 is the first position whose third byte is 1, which moves the last lookup from t[512] to
  // t[513]. The image is 70000 bytes long so that the range gets past this point.
  EXPECT_EQ(image[65536], 0x5C ^ t[0] ^ t[256] ^ t[513]);
  ArchiveBlockCipher(image.data(), t, 64, 69990, 0);
  EXPECT_EQ(image, Bytes(70000, 0x5C));
}

// Kind 11 hands out the tables through the last argument, and kind 0 enciphers a range of the
// image in place with a key string.
TEST(PrepareArchiveCipher, TablesAreCachedAndKindZeroIsItsOwnInverse) {
  const std::uint8_t s[15] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9};
  const std::uint8_t* first = nullptr;
  ASSERT_TRUE(PrepareArchiveCipher(11, 331, s, 0, nullptr, 0, 0, nullptr, &first));
  ASSERT_NE(first, nullptr);
  // The tables are copied before the second call, so the comparison is of contents and does not
  // depend on whether both calls return the same storage.
  Bytes copy(first, first + kArchiveCipherTablesSize);
  const std::uint8_t* second = nullptr;
  PrepareArchiveCipher(11, 331, s, 0, nullptr, 0, 0, nullptr, &second);
  EXPECT_EQ(Bytes(second, second + kArchiveCipherTablesSize), copy);
  const std::uint8_t* none = nullptr;
  // For format number 330 there are no tables and the caller's pointer stays null, so callers must
  // check it before use.
  PrepareArchiveCipher(11, 330, s, 0, nullptr, 0, 0, nullptr, &none);
  EXPECT_EQ(none, nullptr);

  Bytes image(5000, 0);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  const Bytes original = image;
  // The two numbers are the start and end offsets of the range, here 64 and 4936 of 5000 bytes.
  // The first and last 64 bytes lie outside it, as the checks below show.
  PrepareArchiveCipher(0, 331, s, 0, image.data(), 64, image.size() - 64, "key string", nullptr);
  EXPECT_NE(image, original);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 64, original.begin()));
  EXPECT_TRUE(std::equal(image.end() - 64, image.end(), original.end() - 64));
  PrepareArchiveCipher(0, 331, s, 0, image.data(), 64, image.size() - 64, "key string", nullptr);
  EXPECT_EQ(image, original);
}

TEST(AlternateMode, PackedWithTheBlockCipherReadsBack) {
  using namespace ZeDod::ArchivePacker;
  const std::uint8_t s[15] = {11, 22, 33, 44, 55, 66, 77, 88, 99, 111, 122, 133, 144, 155, 166};
  const std::uint8_t* tables = nullptr;
  PrepareArchiveCipher(11, 331, s, 0, nullptr, 0, 0, nullptr, &tables);
  const Bytes t(tables, tables + kArchiveCipherTablesSize);
  PackOptions o;
  o.form = kLzHuffman;
  std::memcpy(o.reserved, s, 15);
  // The packer passes pieces of data with their offset in the archive, so the cipher is called in
  // its positioned form. The lambda holds t by reference, and t must outlive the PackArchive call.
  o.cipher = [&t](std::uint8_t* data, std::size_t n, std::uint64_t position) {
    ArchiveBlockCipher(data, t.data(), position, position + n, 1);
  };
  const std::vector<PackEntry> entries = {{"a.txt", Bytes(3000, 'a')}, {"F/b.bin", Bytes{1, 2, 3, 4, 5}}};
  Bytes image = PackArchive(entries, o);
  InstallArchiveCipherLayer(nullptr);
  // The mode must be set before the archive is opened, as it decides whether the reader deciphers
  // at all.
  SetArchiveFormatMode(331);
  for (int keep : {0, 1}) {
    // The reader gets a writable image, so each pass works on a fresh copy. The copy is declared
    // before the archive and so lives until the archive has been released.
    Bytes copy = image;
    ZeDod::MountedArchive a;
    ZeDod::InitializeMountedArchive(a);
    ASSERT_EQ(ZeDod::OpenArchiveFromMemoryImage(a, copy.data(), copy.size(), 0, keep, "ignored", nullptr), 0);
    for (const PackEntry& e : entries) {
      ZeDod::MemberStream m;
      ASSERT_EQ(ZeDod::ArchiveMemberOpen(m, a, e.path.c_str(), 0), 0) << e.path;
      Bytes out(e.data.size());
      EXPECT_EQ(ZeDod::ArchiveMemberRead(m, out.data(), out.size()), out.size());
      EXPECT_EQ(out, e.data) << e.path << " keep " << keep;
      ZeDod::ArchiveMemberClose(m);
    }
    EXPECT_EQ(a.header[0], 0x7F);  // the header copy stays masked between uses
    ZeDod::ReleaseMountedArchiveData(a);
  }
  SetArchiveFormatMode(0);
}

}  // namespace
}  // namespace engine

#include <filesystem>

#include "engine/archive/ArchiveKeys.h"

namespace engine {
namespace {

// The loop runs while the folder holds no key file. AccessKeyFile then sets one up, which changes
// the answer for probe 0 from an empty string to 24 characters, so the two halves cannot change
// places.
TEST(ArchiveKeys, EachVersionGetsItsKeyString) {
  const std::string folder = (std::filesystem::temp_directory_path() / "zd_keys_test").string() + "/";
  // A key file left by an aborted run would change the first half's answers, so the folder is
  // emptied first.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  struct Case {
    int probe;
    std::size_t length;
  };
  const Case cases[] = {{0, 0}, {10, 30}, {11, 40}, {12, 45}, {13, 52}, {-1, 8}};
  for (const Case& c : cases) {
    ArchiveKeyBlock block;
    const std::string key = BuildArchiveKeyString(c.probe, folder, block);
    EXPECT_EQ(key.size(), c.length) << c.probe;
    // The key is handed on as a C string elsewhere, where a zero byte inside it would cut it
    // short.
    EXPECT_EQ(key.find('\0'), std::string::npos);
    ArchiveKeyBlock again;
    EXPECT_EQ(BuildArchiveKeyString(c.probe, folder, again), key) << "deterministic " << c.probe;
  }
  EXPECT_EQ(AccessKeyFile(folder, true), "OK");
  ArchiveKeyBlock block;
  const std::string folderKey = BuildArchiveKeyString(0, folder, block);
  EXPECT_EQ(folderKey.size(), 24u);
  // Version 10 takes the data folder's string when there is one.
  EXPECT_EQ(BuildArchiveKeyString(10, folder, block), folderKey);
  EXPECT_EQ(AccessKeyFile(folder + "missing/", true), "FILE CAN'T OPEN.");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Kept at namespace scope so that a plain function without any context can count the reports.
int convertErrors = 0;
void CountConvertError() { ++convertErrors; }

TEST(AlternateMode, WithoutTablesEveryRangeReportsAConvertError) {
  using namespace ZeDod::ArchivePacker;
  PackOptions o;
  o.encipher = true;
  o.tableStored = true;
  Bytes image = PackArchive({{"a.txt", Bytes(10, 'a')}}, o);
  InstallArchiveCipherLayer(CountConvertError);
  SetArchiveFormatMode(1000);  // above 330 but without tables
  // Cleared after the layer and mode are set, so that only reports from opening the archive are
  // counted.
  convertErrors = 0;
  ZeDod::MountedArchive a;
  ZeDod::InitializeMountedArchive(a);
  ZeDod::OpenArchiveFromMemoryImage(a, image.data(), image.size(), 1, 1, nullptr, nullptr);
  EXPECT_GE(convertErrors, 1);  // the table block could not be converted
  ZeDod::ReleaseMountedArchiveData(a);
  SetArchiveFormatMode(0);
  // Installs the layer again without the callback, so that later tests do not report into this
  // counter.
  InstallArchiveCipherLayer(nullptr);
}

// Before the engine installs its layer every hook answers as a reader without it (no alternate
// mode); the engine's layer has every hook.
TEST(AlternateMode, TheEngineLayerLeavesNoHookAtItsFreshBody) {
  // A hook added to the layer must be added to this list too, or neither half of the test looks at
  // it.
  const std::vector<zd_test::SlotName> names = {
      ZD_SLOT(ZeDod::ArchiveCipherLayer, formatMode), ZD_SLOT(ZeDod::ArchiveCipherLayer, maskHeader),
      ZD_SLOT(ZeDod::ArchiveCipherLayer, prepareTables), ZD_SLOT(ZeDod::ArchiveCipherLayer, blockCipher),
      ZD_SLOT(ZeDod::ArchiveCipherLayer, convertError)};
  ZeDod::SetArchiveCipherLayer(ZeDod::ArchiveCipherLayer{});
  // With a default layer all the listed hooks must be found fresh. This shows that the search
  // works, so the empty result after the engine's layer is installed means something.
  EXPECT_EQ(zd_test::SlotsAtFreshBody(ZeDod::GetArchiveCipherLayer(), names).size(), names.size());
  EXPECT_FALSE(ZeDod::IsArchiveAlternateMode());
  InstallArchiveCipherLayer(nullptr);
  EXPECT_EQ(zd_test::SlotsAtFreshBody(ZeDod::GetArchiveCipherLayer(), names), std::vector<std::string>{});
}

}  // namespace
}  // namespace engine
