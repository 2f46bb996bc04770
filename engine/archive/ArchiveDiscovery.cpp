/*
 * Finds archives at start-up, works out their version from the header and loads them whole for the
 * library's reader. MountArchives chooses the paths for a stage and hands each to PreloadArchive,
 * which in archiveMode 2 reads and decrypts the image through ReadArchiveImageForPreload and
 * otherwise lets the library load the file. Three global lists record what was loaded, so a path
 * is not loaded twice and ReleasePreloadedArchives can close and free it all. The filler bytes and
 * offsets come from the library's shared random generator, which this code reseeds.
 */
#include "engine/archive/ArchiveDiscovery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/ZdArchive/RuntimeRandom/RuntimeRandom.h"
#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/archive/ArchiveAes.h"
#include "engine/archive/ArchiveCipher.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileFind.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/kernel32/KernelObject.h"

namespace engine {

// Holds the paths of both kinds of preload, while the two lists below grow only in archiveMode 2,
// so an index here need not match an index there.
std::vector<std::string> PreloadedArchivePaths;
std::vector<std::uint8_t*> PreloadedArchiveImages;
// The malloc'd starts of the buffers. An image pointer lies at an offset inside its buffer, so
// only these pointers may be passed to free.
std::vector<std::uint8_t*> PreloadedArchiveBuffers;

namespace {

// Also stands in for the available memory when the setup gives no availableMemory function.
constexpr std::uint64_t kMemoryCap = 3145728000ull;       // 3000 MiB
constexpr std::uint64_t kPlainPreloadLimit = 134217728ull;  // 128 MiB

// A file opened directly, not through the archive layer.
class DirectFile {
 public:
  explicit DirectFile(const std::string& path) {
    const std::u16string wide = ZdUtf8ToUtf16(path);
    handle_ = CreateFileW(reinterpret_cast<LPCWSTR>(wide.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  }
  ~DirectFile() {
    if (IsOpen()) CloseHandle(handle_);
  }
  DirectFile(const DirectFile&) = delete;
  DirectFile& operator=(const DirectFile&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // A failed query gives 0, which cannot match the expected size in the preload, since images of
  // 64 bytes or less are refused there.
  std::uint64_t Size() const {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
  }
  // Reads up to n bytes; the count read.
  std::uint64_t Read(std::uint8_t* out, std::uint64_t n) {
    std::uint64_t done = 0;
    while (done < n) {
      // ReadFile takes a 32-bit count, so large files are read in pieces of at most 1 GiB: 2.5 GiB
      // takes pieces of 1, 1 and 0.5.
      const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(n - done, 0x40000000u));
      DWORD got = 0;
      // A successful read of 0 bytes is the end of the file; without this test a short file would
      // loop forever.
      if (!ReadFile(handle_, out + done, want, &got, nullptr) || got == 0) break;
      done += got;
    }
    return done;
  }
  bool Rewind() {
    LARGE_INTEGER zero{};
    return SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool Exists(const std::string& path) {
  const std::u16string wide = ZdUtf8ToUtf16(path);
  return GetFileAttributesW(reinterpret_cast<LPCWSTR>(wide.c_str())) != INVALID_FILE_ATTRIBUTES;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continues after the inserted text, so a replacement that contains the searched text is not
    // replaced again. The searched text must not be empty, as it would match at every position.
    at += to.size();
  }
  return text;
}

// Names in the folder matching "*" + extension, in the listing's order.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& extension) {
  std::vector<std::string> names;
  // The folder needs its trailing separator, since the pattern is plain concatenation.
  const std::u16string pattern = ZdUtf8ToUtf16(folder + "*" + extension);
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(reinterpret_cast<LPCWSTR>(pattern.c_str()), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      names.push_back(ZdUtf16ToUtf8(reinterpret_cast<const char16_t*>(data.cFileName)));
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return names;
}

void SetCurrent(const ArchiveMountSetup& setup, const std::string& folder) {
  if (setup.setCurrentFolder) setup.setCurrentFolder(folder);
}

}  // namespace

int ProbeArchiveVersion(const std::string& path) {
  DirectFile file(path);
  if (!file.IsOpen()) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder name, not to an extension, so such a
    // path is kept whole.
    const std::string stem = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                                 ? path
                                 : path.substr(0, dot);
    return Exists(stem) ? 0 : -1;
  }
  std::uint8_t header[64] = {};
  const std::uint64_t got = file.Read(header, sizeof header);
  // Four bytes are enough to go on; in a shorter header the missing bytes stay zero, so the flags
  // read as 0.
  if (got < 4 || Le16(header) != 0x5844) return -2;
  if (Le16(header + 2) != 8) return 9;
  const std::uint32_t flags = Le32(header + 44);
  // The format number is the upper half of the flags: 0x014B0000 gives 0x14B, which is 331 and so
  // result 13. Flags below 0x10000 mean number 0, the plain archive.
  const std::uint32_t number = flags >> 16;
  if (number == 331) return 13;
  if (flags < 0x10000) return 10;
  if (number == 300) return 11;
  if (number == 314) return 12;
  return -3;
}

// Of these codes only 331 lies in the range 331..999 in which the header restore and the block
// cipher act.
int ArchiveVersionCode(int probeResult) {
  switch (probeResult) {
    case 10: return 225;
    case 11: return 300;
    case 12: return 313;
    case 13: return 331;
    default: return 0;
  }
}

// The buffer must hold size + extraLength bytes. The image lands at an offset inside it with
// random filler on both sides, and the returned pointer is the image, not the buffer. On null the
// caller still owns the buffer and must free it.
std::uint8_t* ReadArchiveImageForPreload(std::uint8_t* buffer, std::uint64_t size, const std::string& keyString,
                                         int extraLength, const std::string& path, int versionCode) {
  DirectFile file(path);
  if (!file.IsOpen()) return nullptr;
  std::uint8_t header[64] = {};
  if (file.Read(header, 64) != 64) return nullptr;
  DecryptArchiveHeader(header, versionCode, header + 49);
  // The seed comes from the file's own header, so the same file and extraLength give the same
  // offset each time. Bytes 200, 100 and 7 at 56, 52 and 53 give 200 * 100 + 7 = 20007.
  ZeDod::RuntimeRandomSeed(static_cast<std::uint32_t>(header[56] * header[52] + header[53]));
  // The remainder keeps the offset below extraLength, so the image fits: a draw of 20007 with
  // extraLength 1000 gives offset 7.
  const std::uint64_t offset = extraLength > 0 ? static_cast<std::uint64_t>(ZeDod::RuntimeRandom() % extraLength) : 0;
  std::uint8_t* image = buffer + offset;
  for (std::uint64_t i = 0; i < offset; ++i) {
    const int draw = ZeDod::RuntimeRandom();
    buffer[i] = draw >= 29490 ? 0xFF : static_cast<std::uint8_t>(draw & 0xFF);
  }
  const std::uint64_t length = file.Size();
  // Only the bytes the buffer was made for are read: a file that grew since it was sized
  // fails below instead of overrunning the buffer.
  if (length != size || !file.Rewind() || file.Read(image, length) != length) return nullptr;
  // The image was read afresh from the file, so its header needs the same restore as the local
  // copy, which served only for the seed.
  DecryptArchiveHeader(image, versionCode, image + 49);
  ReplaceArchiveMagic(image, versionCode, GetTickCount());
  // Fills the rest of the buffer: length 5000, extraLength 1000 and offset 7 give positions 5007
  // to 5999.
  for (std::uint64_t i = offset + length; i < std::uint64_t(extraLength) + length; ++i) {
    buffer[i] = static_cast<std::uint8_t>(ZeDod::RuntimeRandom() & 0xFF);
  }
  char key[64] = {};
  std::strncpy(key, keyString.c_str(), 63);
  // The first and last 64 bytes are left out of this cipher. For 128 bytes or fewer the range
  // would be empty or reversed: length 100 would give 64 to 36.
  if (length > 128) {
    PrepareArchiveCipher(0, versionCode, image + 49, 0, image, 64, length - 64, key, nullptr);
  }
  DecryptArchiveImageAes(image, versionCode, length, image + 49);
  std::memset(key, 0, sizeof key);
  return image;
}

// True means nothing is left to do for this path: it was loaded now or earlier, or it is not an
// archive. False means it was refused or failed, and then nothing is added to the lists.
bool PreloadArchive(int versionCode, const std::string& keyString, const std::string& path,
                    const ArchiveMountSetup& setup) {
  if (setup.processMessages) setup.processMessages();
  if (std::find(PreloadedArchivePaths.begin(), PreloadedArchivePaths.end(), path) != PreloadedArchivePaths.end()) {
    return true;
  }
  if (ProbeArchiveVersion(path) == -2) return true;
  std::uint64_t available = setup.availableMemory ? setup.availableMemory() : kMemoryCap;
  if (available > kMemoryCap) available = kMemoryCap;
  const std::int64_t size = ZeDod::GetFileSizeByPath(path.c_str());
  if (setup.archiveMode == 2) {
    const auto k = [&](std::size_t i) { return i < keyString.size() ? static_cast<signed char>(keyString[i]) : 0; };
    // Characters past the end of the key count as 0, and the cast keeps the result within
    // 0..65535. Characters 'A', 'B' and 'C' at 0, 12 and 16 give 65 * 66 + 67 = 4357.
    const int extra = static_cast<std::uint16_t>(k(0) * k(12) + k(16));
    if (size <= 64) return false;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size) + extra));
    if (buffer == nullptr) return false;
    std::uint8_t* image =
        ReadArchiveImageForPreload(buffer, static_cast<std::uint64_t>(size), keyString, extra, path, versionCode);
    if (image == nullptr) {
      std::free(buffer);
      return false;
    }
    PreloadedArchivePaths.push_back(path);
    PreloadedArchiveImages.push_back(image);
    PreloadedArchiveBuffers.push_back(buffer);
    ZeDod::OpenArchiveFromMemory(image, static_cast<std::uint64_t>(size), path.c_str());
    const int mode = versionCode;
    int out = 0;
    // Masking follows the opening, so that the library is handed a readable header.
    MaskArchiveHeader(image, 1, &mode, &out);
    return true;
  }
  // The file must be smaller than both the available memory and 128 MiB; exactly 128 MiB is
  // refused.
  if (!(available > static_cast<std::uint64_t>(size) && size > 0 &&
        static_cast<std::uint64_t>(size) < kPlainPreloadLimit)) {
    return false;
  }
  if (ZeDod::OpenArchiveWhole(path.c_str()) < 0) return false;
  // Only the path is recorded, because the library holds this memory and no buffer here needs
  // freeing.
  PreloadedArchivePaths.push_back(path);
  return true;
}

bool MountArchives(int stage, int versionCode, const std::string& keyString, const std::string& extension,
                   const ArchiveMountSetup& setup) {
  // Only empties the lists; closing and freeing are left to ReleasePreloadedArchives.
  if (stage == -1) {
    PreloadedArchivePaths.clear();
    PreloadedArchiveImages.clear();
    PreloadedArchiveBuffers.clear();
    return true;
  }
  if (stage != 0 && stage != 1) {
    SetCurrent(setup, setup.exeFolder);
    return true;
  }
  bool result = true;
  // The extension takes the place of the slash: "Data/" with ".abc" becomes "Data.abc".
  const std::string dataArchive = setup.exeFolder + ReplaceAll(setup.dataFolder, "/", extension);
  if (stage == 0) {
    if (Exists(dataArchive)) {
      result = PreloadArchive(versionCode, keyString, dataArchive, setup);
    } else {
      for (const std::string& basic : setup.basicDataFolders) {
        const std::string path =
            setup.exeFolder + ReplaceAll(setup.dataFolder, "/", "\\") + ReplaceAll(basic, "/", extension);
        if (Exists(path)) result = PreloadArchive(versionCode, keyString, path, setup);
      }
    }
  } else {
    if (Exists(dataArchive)) {
      PreloadArchive(versionCode, keyString, dataArchive, setup);
      // A path loaded by the first call returns true at once from the list; a failed one gets a
      // second try.
      result = PreloadArchive(versionCode, keyString, dataArchive, setup);
    } else {
      std::string dataPath = setup.exeFolder + setup.dataFolder;
      SetCurrent(setup, dataPath);
      for (const std::string& name : MatchingFiles(dataPath, extension)) {
        const std::string path = dataPath + name;
        const bool r = PreloadArchive(versionCode, keyString, path, setup);
        // Skipped only when result is false and r is true, so a success at the first try does not
        // hide an earlier failure.
        if (!(result < r)) result = PreloadArchive(versionCode, keyString, path, setup);
      }
    }
  }
  SetCurrent(setup, setup.exeFolder);
  return result;
}

// The library closes its entries before the buffers are freed, since the images lie inside them.
// The lists end up empty, so a second call does nothing.
void ReleasePreloadedArchives() {
  for (const std::string& path : PreloadedArchivePaths) ZeDod::CloseArchiveByPath(path.c_str());
  for (std::uint8_t* image : PreloadedArchiveImages) ZeDod::CloseArchiveByMemory(image);
  for (std::uint8_t* buffer : PreloadedArchiveBuffers) std::free(buffer);
  PreloadedArchivePaths.clear();
  PreloadedArchiveImages.clear();
  PreloadedArchiveBuffers.clear();
}

void OverwriteKeyStringBuffer(char buffer[64]) {
  for (int i = 0; i < 12464; ++i) ZeDod::RuntimeRandom();
  // The remainder gives 0..254, so 255 does not occur. Zeros can occur anywhere, so the buffer is
  // no longer a terminated string.
  for (int i = 0; i < 64; ++i) buffer[i] = static_cast<char>(ZeDod::RuntimeRandom() % 255);
  for (int i = 0; i < 4624; ++i) ZeDod::RuntimeRandom();
}

}  // namespace engine
