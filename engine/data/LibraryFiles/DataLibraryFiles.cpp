#include "engine/data/LibraryFiles/DataLibraryFiles.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/data/DataServices.h"
#include "engine/data/MemoryBudget.h"
#include "platform/base/FileReadRoom.h"
#include "platform/fileio/MappedFile.h"
#include "platform/fileio/PathResolve.h"

namespace {

// A File handle read takes an int count: larger reads go in pieces.
constexpr std::uint64_t kReadPiece = std::uint64_t{1} << 30;

class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : handle_(ZeDod::OpenReadFile(path.c_str())) {}
  ~OpenFile() {
    if (handle_ != 0) ZeDod::CloseReadFile(handle_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int handle() const { return handle_; }

 private:
  int handle_;
};

// Up to `want` bytes from the start of the file into `into`; the bytes that arrived.
std::uint64_t ReadFromStart(int handle, std::uint8_t* into, std::uint64_t want) {
  ZeDod::FileHandleSeek(handle, 0, 0);
  std::uint64_t got = 0;
  while (got < want) {
    const int piece = static_cast<int>(std::min(want - got, kReadPiece));
    const int read = ZeDod::ReadFileHandle(into + got, piece, handle);
    if (read <= 0) break;
    got += static_cast<std::uint64_t>(read);
    if (read < piece) break;
  }
  return got;
}

// Loading steps of the data readers: the whole file through the gate, within the cap on data
// files; a file past it is reported as such (the readers' own report of a file that cannot be
// read follows).
bool LoadThroughFileHandles(const std::string& path, std::vector<std::uint8_t>& out) {
  GameFileBytes bytes;
  const GameFileRead read = ReadGameFileThroughLibrary(path, DataFileBudget(), bytes);
  DataFileLoadRefused() = read == GameFileRead::kRefused;
  if (DataFileLoadRefused()) DataFileBudget().ReportRefusal(path);
  if (read != GameFileRead::kRead) return false;
  out = bytes.Take();
  return true;
}

}  // namespace

GameFileRead ReadGameFileThroughLibrary(const std::string& path, MemoryBudget& budget, GameFileBytes& out,
                                        const GameFileReadOptions& options) {
  out.Clear();
  const OpenFile file(path);
  const int handle = file.handle();
  if (handle == 0) return GameFileRead::kMissing;
  ZeDod::FileHandleSeek(handle, 0, 2);
  const std::int64_t size = ZeDod::FileHandleTell(handle);
  if (size < 0) return GameFileRead::kMissing;
  const std::uint64_t want = std::min(static_cast<std::uint64_t>(size), options.most);
  if (want == 0) return GameFileRead::kRead;
  if (options.mapLoose && ZeDod::FileHandleIsInArchive(handle) == 0) {
    ZdMappedFile mapping;
    if (mapping.Map(ZdResolvePathUtf8(path))) {
      out.Assign(std::move(mapping), static_cast<std::size_t>(std::min<std::uint64_t>(want, SIZE_MAX)));
      return GameFileRead::kRead;
    }
  }
  std::vector<std::uint8_t> bytes;
  std::uint64_t got = 0;
  const bool fits = budget.Run([&](std::int64_t) -> std::int64_t {
    const auto asked = static_cast<std::int64_t>(std::min<std::uint64_t>(want, INT64_MAX));
    if (want > SIZE_MAX / 2 || !ZdFileReadTake(asked)) return asked;
    bytes.resize(static_cast<std::size_t>(want));
    got = ReadFromStart(handle, bytes.data(), want);
    if (got > 0) return 0;
    // A member read in pieces is decoded whole first: its size may not have fitted.
    std::vector<std::uint8_t>().swap(bytes);
    return MemoryBudget::ReadRefused();
  });
  if (!fits) return GameFileRead::kRefused;
  // Nothing at all of a file that is not empty: it cannot be read (a damaged archive member).
  if (got == 0) return GameFileRead::kMissing;
  bytes.resize(static_cast<std::size_t>(got));
  out.Assign(std::move(bytes));
  return GameFileRead::kRead;
}

void ConnectDataFileReadsToLibrary() {
  DataServices& services = GetDataServices();
  services.loadFile = LoadThroughFileHandles;
  services.readFile = [](const std::string& path, MemoryBudget& budget, GameFileBytes& out,
                         const GameFileReadOptions& options) {
    return ReadGameFileThroughLibrary(path, budget, out, options);
  };
}

void ConnectDataFilesToLibrary() {
  ConnectDataFileReadsToLibrary();
  ConnectDataFileNamesAndTextsToLibrary();
}
