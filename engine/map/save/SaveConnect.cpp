// The store's outside services in the running engine: files through the platform's file
// stand-ins (names found case-insensitively, whole-file replacement, renames that never
// replace), reports and texts through the data layer.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FrameStats.h"
#include "engine/core/Paths.h"
#include "engine/core/QuitWatch.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/map/save/SaveStateStore.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/SystemState.h"
#include "engine/screen/TalkHost.h"
#include "platform/base/LastError.h"
#include "platform/base/QuitRequest.h"
#include "platform/fileio/DiskSpace.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/GameFolder.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/fileio/WholeFile.h"
#include "platform/kernel32/Kernel32Time.h"

namespace engine::save {

namespace {

std::string GameFolderOf() { return GetExeFolder(); }

std::int64_t FileSizeOf(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(file, &size);
  CloseHandle(file);
  return ok ? size.QuadPart : -1;
}

// A save written in pieces: the stand-ins' replacing write (a temporary beside the file, put
// in its place at the close once on the disk), read back where its literals wait, given up -
// the old file kept - when dropped before Commit.
class ReplacingSaveFile final : public SaveFileWriter {
 public:
  explicit ReplacingSaveFile(HANDLE file) : file_(file) {}
  ~ReplacingSaveFile() override {
    if (file_ == INVALID_HANDLE_VALUE) return;
    ZdAbandonReplacingWrite(file_);
    CloseHandle(file_);
  }
  bool WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) override {
    if (!Seek(offset)) return false;
    for (std::size_t done = 0; done < count;) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file_, bytes + done, piece, &written, nullptr)) return Failed();
      // A write that takes nothing found no room.
      if (written == 0) {
        lackedRoom_ = true;
        return false;
      }
      done += written;
    }
    return true;
  }
  bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) override {
    if (!Seek(offset)) return false;
    for (std::size_t done = 0; done < count;) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(file_, bytes + done, piece, &read, nullptr) || read == 0) return false;
      done += read;
    }
    return true;
  }
  bool SetSize(std::uint64_t size) override { return Seek(size) && (SetEndOfFile(file_) != FALSE || Failed()); }
  void Release(std::uint64_t offset, std::uint64_t count) override {
    // A file system that cannot give room back keeps the bytes: the save takes more room then.
    static_cast<void>(ZdFreeFileRange(file_, offset, count));
  }
  // The close syncs the new file and renames it over the old one: either may find no room.
  bool Commit() override {
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    return CloseHandle(file) != FALSE || Failed();
  }
  bool LackedRoom() const override { return lackedRoom_; }

 private:
  bool Seek(std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(file_, at, nullptr, FILE_BEGIN) != FALSE;
  }
  // A step that failed: false, remembering whether the disk was full (or the quota reached).
  bool Failed() {
    if (GetLastError() == ERROR_DISK_FULL) lackedRoom_ = true;
    return false;
  }
  HANDLE file_;
  bool lackedRoom_ = false;
};

// A save file read in pieces.
class SaveFileReader final : public SaveImageSource {
 public:
  SaveFileReader(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  ~SaveFileReader() override { CloseHandle(file_); }
  SaveFileReader(const SaveFileReader&) = delete;
  SaveFileReader& operator=(const SaveFileReader&) = delete;
  std::uint64_t Size() override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) override {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
    for (std::size_t done = 0; done < count;) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
      DWORD read = 0;
      if (!ReadFile(file_, bytes + done, piece, &read, nullptr) || read == 0) return false;
      done += read;
    }
    return true;
  }

 private:
  HANDLE file_;
  std::uint64_t size_;
};

// The steps of a load that other subsystems carry out, on the running game's services.
void RunLoadStep(int step) {
  EngineServices& s = Services();
  const StartUpGlobals& g = StartUpState();
  engine::ScreenState& screen = engine::TheScreenState();
  switch (step) {
    case kLoadStopMusic:
      s.Sound().PlayGameSound(0, -1, 0);
      s.Sound().PlayGameSound(1, -1, 0);
      break;
    case kLoadReleaseGraphics:
      s.Screen().ClearGraphicCache();
      s.Graphics().DeleteAllGraphs();
      s.Screen().CreateTransitionScreens(g.ScreenWidth, g.ScreenHeight);
      break;
    case kLoadFonts:
      s.Fonts().SetupGameFonts();
      if (engine::GetTalkHost() != nullptr) engine::ClearCharacterGraphicCache();
      s.Screen().LoadIconImages();
      break;
    case kLoadCommonEvents:
      // Common events inserted from files are dropped: the file on disk is what runs.
      s.Events().ClearCommonEventMaps();
      s.GameData().ReadCommonEventFile(g.BasicDataFolder + "CommonEvent.dat");
      s.Events().RebuildCommonEventNameMap();
      s.Events().CompileCommonEvents();
      break;
    case kLoadFrameSkip:
      SetFrameSkipLevel(screen.frameSkipLevel);
      break;
    case kLoadSoundLists:
      s.Sound().ClearSoundLists();
      break;
    case kLoadDatabases:
      s.GameData().SetUpDatabases();
      s.GameData().BuildDatabaseNameMaps();
      break;
    case kLoadTransition:
      engine::TheSystemState().SetTransitionImage(screen.applyWords[0], screen.applyWords[1], screen.applyByte);
      break;
    case kLoadFontNames:
      if (engine::GetTalkHost() == nullptr) break;
      for (std::size_t slot = 0; slot < screen.fontRequests.size() && slot < 5; ++slot) {
        // A copy: the call writes the request list it is given from.
        const std::string name = screen.fontRequests[slot];
        engine::SetGameFontName(static_cast<int>(slot), name);
      }
      break;
    case kLoadWindowTitle:
      World().statusOverlayMode = -10;
      break;
    default:
      break;
  }
}

}  // namespace

void ConnectSaveOutside() { ConnectSaveOutside(SaveHooks()); }

void ConnectSaveOutside(SaveOutside& hooks) {
  hooks.gameFolder = GameFolderOf;
  hooks.pathStaysInGameFolder = [](const std::string& path) {
    const std::string folder = GameFolderOf();
    return ZdPathStaysInFolder(path, ZdResolvePathUtf8(folder.empty() ? "." : folder));
  };
  hooks.readFile = [](const std::string& path, std::vector<std::uint8_t>& out) {
    std::string bytes;
    if (!ZdReadPlainFile(ZdResolvePathUtf8(path), bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
  };
  hooks.openFileReader = [](const std::string& path) -> std::unique_ptr<SaveImageSource> {
    const HANDLE file = CreateFileA(ZdResolvePathUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
      CloseHandle(file);
      return nullptr;
    }
    return std::make_unique<SaveFileReader>(file, static_cast<std::uint64_t>(size.QuadPart));
  };
  hooks.writeFile = [](const std::string& path, std::span<const std::uint8_t> bytes) {
    const DWORD error =
        ZdWriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return error == ERROR_SUCCESS     ? SaveWriteResult::kWritten
           : error == ERROR_DISK_FULL ? SaveWriteResult::kNoRoom
                                      : SaveWriteResult::kFailed;
  };
  hooks.openFileWriter = [](const std::string& path) -> std::unique_ptr<SaveFileWriter> {
    if (path.empty() || !ZdPathStaysInGameFolder(path)) return nullptr;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<ReplacingSaveFile>(file);
  };
  // A save the game asks for while it runs gives way to a request to quit; the end's own flush
  // of the pending writes does not (the quit watch bounds the end's time).
  hooks.quitRequested = [] { return ZdQuitRequested() && !OrderlyEndBegun(); };
  hooks.touchFile = [](const std::string& path) {
    if (ZdIsRegularFile(ZdResolvePathUtf8(path))) return true;
    return ZdWriteWholeFile(path, std::string_view()) == ERROR_SUCCESS;
  };
  hooks.createFolders = [](const std::string& path) {
    const std::string folder = GameFolderOf();
    const std::string below = path.compare(0, folder.size(), folder) == 0 ? path.substr(folder.size()) : path;
    NormalizeGamePath(below, folder.empty() ? "." : folder);
  };
  hooks.fileWriteTime = [](const std::string& path) { return ZdFileWriteTime(ZdResolvePathUtf8(path)); };
  hooks.fileSize = FileSizeOf;
  hooks.freeBytes = [](const std::string& path) {
    ULARGE_INTEGER free{};
    // Measured on the folder the file goes into (made by createFolders before), not on the
    // game folder: Save/ may lie on another volume.
    const std::size_t cut = path.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? GameFolderOf() : ZdResolvePathUtf8(path.substr(0, cut + 1));
    if (folder.empty()) folder = GameFolderOf();
    if (!GetDiskFreeSpaceExA(folder.empty() ? nullptr : folder.c_str(), &free, nullptr, nullptr)) {
      return ~std::uint64_t{0};  // unknown: the write itself will tell
    }
    return static_cast<std::uint64_t>(free.QuadPart);
  };
  hooks.renameNoReplace = [](const std::string& from, const std::string& to) {
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
  };
  hooks.tickCount = [] { return static_cast<std::uint32_t>(GetTickCount()); };
  hooks.secondMark = [] { return static_cast<std::int32_t>(GetTickCount() / 1000); };
  hooks.gameTitle = [] { return GetBasicData().Title(); };
  hooks.reportError = [](bool flush, const std::string& message, const std::string& detail,
                         const std::string& third) {
    GetDataServices().reportError(flush, message, detail, third);
  };
  hooks.processingPoint = [] { return ProcessingPoint(); };
  hooks.testPlay = [] { return GetDataServices().isTestPlay && GetDataServices().isTestPlay(); };
  hooks.loadStep = RunLoadStep;
}

}  // namespace engine::save
