#include "engine/event/commands/GameFolderFiles.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <string_view>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/archive/ArchiveDiscovery.h"
#include "engine/core/EngineGlobals.h"
#include "engine/text/TextConvert.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/LibraryFiles/DataLibraryFiles.h"
#include "engine/data/TextBudget.h"
#include "engine/event/commands/DataCommandServices.h"
#include "platform/base/LastError.h"
#include "platform/base/Utf8Rule.h"
#include "platform/fileio/FileFind.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/GameFolder.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/kernel32/KernelObject.h"

namespace {

std::u16string Wide(const std::string& utf8) { return Utf8ToWide(utf8.c_str()); }

bool IsFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string AsciiUpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A data file of a folder named BasicData, by the letters of the name as written.
bool NamesBasicDataFile(const std::string& path) {
  const std::string upper = AsciiUpperCase(path);
  return (upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos) &&
         (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos);
}

std::string ParentOf(const std::string& place) {
  const std::size_t slash = place.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : place.substr(0, slash);
}

std::string LeafOf(const std::string& place) {
  const std::size_t slash = place.rfind('/');
  return slash == std::string::npos ? place : place.substr(slash + 1);
}

// The archives the player reads its game from: the data archive and every archive it mounted
// at its start, each where it really lies.
std::vector<std::string> ArchivePlaces() {
  const engine::StartUpGlobals& g = engine::StartUpState();
  std::vector<std::string> places;
  std::string dataFolder = g.DataFolder;
  while (!dataFolder.empty() && (dataFolder.back() == '/' || dataFolder.back() == '\\')) dataFolder.pop_back();
  if (!dataFolder.empty()) places.push_back(ZdRealPlace(g.GameFolder + dataFolder + g.ArchiveExtension));
  for (const std::string& path : engine::PreloadedArchivePaths) places.push_back(ZdRealPlace(path));
  return places;
}

// Whether the name is that of an archive: the archive layer reads every path below a folder
// from the file named after the folder with the archive extension, opening it at the first
// such read when the start did not mount it (one too large to hold in memory, one deeper in
// the data folder). Any such file below the game folder is one the player may read its game
// from. One that is not there yet is the game's to make: an update it downloads or writes for
// its next start.
bool NamesArchive(const std::string& leaf) {
  const std::string& extension = engine::StartUpState().ArchiveExtension;
  return !extension.empty() && leaf.size() > extension.size() &&
         ZdNamesEqualIgnoringCase(std::string_view(leaf).substr(leaf.size() - extension.size()), extension);
}

// One place (a real path below the game folder) that no write of a game may replace or turn
// into a folder: one of the player's own files beside the game (its settings and logs, the
// names compared as the file stand-ins compare them), a data file of a folder named
// BasicData, or an archive the player reads (mounted at the start, or there to be opened at a
// first read).
bool IsProtectedPlace(const std::string& place, const std::string& gameRoot,
                      const std::vector<std::string>& archives) {
  const std::string folder = ParentOf(place);
  const std::string leaf = LeafOf(place);
  if (folder == gameRoot) {
    for (const char* own : {"Game.ini", "Game_ErrorLog.txt", "Log.txt", "DebugLog.txt"}) {
      if (ZdNamesEqualIgnoringCase(leaf, own)) return true;
    }
  }
  const std::string upperLeaf = AsciiUpperCase(leaf);
  if (ZdNamesEqualIgnoringCase(LeafOf(folder), "BasicData") &&
      (upperLeaf.find(".DAT") != std::string::npos || upperLeaf.find(".PROJECT") != std::string::npos)) {
    return true;
  }
  return (NamesArchive(leaf) && ZdPathExists(place)) ||
         std::find(archives.begin(), archives.end(), place) != archives.end();
}

// Whether a write to the path would land on a protected place, or on a place below one (which
// would first make a folder of it), once the path is judged where it really leads: any
// spelling of the place - a separator at the end, a link inside the game folder, another
// letter case - is the place itself. A path whose links lead nowhere counts as protected: a
// write through it would create the link's target wherever it points.
bool LeadsToProtectedPlace(const std::string& path) {
  const std::string real = ZdRealPlace(path);
  if (real.empty()) return true;
  const std::string gameFolder = GetDataCommandServices().GameFolder();
  const std::string gameRoot = ZdRealPlace(gameFolder.empty() ? "." : gameFolder);
  if (gameRoot.empty()) return true;
  const std::vector<std::string> archives = ArchivePlaces();
  for (std::string place = real; place.size() > gameRoot.size() &&
                                 place.compare(0, gameRoot.size(), gameRoot) == 0 &&
                                 (gameRoot == "/" || place[gameRoot.size()] == '/');
       place = ParentOf(place)) {
    if (IsProtectedPlace(place, gameRoot, archives)) return true;
  }
  return false;
}

}  // namespace

bool RefuseProtectedWriteTarget(const std::string& path) {
  if (NamesBasicDataFile(path)) {
    ReportDataError(UiText("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                    path, ProcessingPoint());
    return true;
  }
  if (LeadsToProtectedPlace(path)) {
    ReportFileNotWritten(path);
    return true;
  }
  return false;
}

void ReportFileNotWritten(const std::string& path) {
  ReportDataError(UiText("【テキスト出力】 ファイルを出力できませんでした。"),
                  UiText("フォルダが存在しないか、アクセス制限されている可能性があります"), path);
}

void ReportFailedWritesBehind() {
  for (const ZdFailedWrite& failed : ZdTakeFailedWritesBehind()) {
    // The game named the file from its folder.
    const std::string folder = GetDataCommandServices().GameFolder() + "/";
    const bool inside = failed.path.compare(0, folder.size(), folder) == 0;
    ReportFileNotWritten(inside ? failed.path.substr(folder.size()) : failed.path);
  }
}

bool NameReadsOneWay(const std::string& path) { return ZdIsValidUtf8(path); }

bool PathStaysInGameFolder(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
  if (path.find(':') != std::string::npos || path.find("..") != std::string::npos) return false;
  return LinksStayInGameFolder(path);
}

bool LinksStayInGameFolder(const std::string& path) {
  // Every link on the way - or one that leads back in - is judged by its target.
  const std::string gameFolder = GetDataCommandServices().GameFolder();
  return ZdPathStaysInFolder(path, ZdResolvePathUtf8(gameFolder.empty() ? "." : gameFolder));
}

GameFileRead ReadGameFile(const std::string& path, std::string& out, std::size_t limit) {
  CheckPathLength(path);
  out.clear();
  // Never more than the limit and one byte: enough to tell a text past the limit, whatever
  // size the file claims.
  GameFileReadOptions options;
  options.most = static_cast<std::uint64_t>(std::min<std::size_t>(limit, std::numeric_limits<int>::max() - 1)) + 1;
  GameFileBytes bytes;
  const GameFileRead read = ReadGameFileThroughLibrary(path, TextMemoryBudget(), bytes, options);
  // A short read keeps the bytes that really arrived.
  if (read == GameFileRead::kRead) out.assign(bytes.View());
  return read;
}

bool CreateFoldersOfPath(const std::string& path) {
  const std::size_t lastSlash = path.find_last_of("/\\");
  if (lastSlash == std::string::npos) return true;
  // The folders' names are found once, as the file layer finds them (an existing folder under
  // its real spelling, a missing one as written); each missing one is then made in the one
  // before. Asking the file layer folder by folder found every name from the top again: a name
  // of some thousand levels took minutes.
  const std::string folders = ZdResolvePathUtf8(path.substr(0, lastSlash));
  if (folders.empty() || folders == "." || ZdIsFolder(folders)) return true;
  bool made = false;
  for (std::size_t slash = folders.find('/', 1);; slash = folders.find('/', slash + 1)) {
    const std::string folder = folders.substr(0, slash);
    if (!ZdIsFolder(folder)) {
      if (!ZdCreateFolder(folder)) return false;
      made = true;
    }
    if (slash == std::string::npos) break;
  }
  if (made) ZdForgetFolderListings();
  return true;
}

bool PathPassesPlatformLimit(const std::string& path) {
  // The game folder's own path comes before the name; the system's limit counts the end too.
  const std::string folder = GetDataCommandServices().GameFolder();
  return (folder.empty() ? 0 : folder.size() + 1) + path.size() + 1 > static_cast<std::size_t>(PATH_MAX);
}

GameFileWrite WriteGameFile(const std::string& path, const std::string& bytes) {
  const std::u16string wide = Wide(path);
  // Written behind the frame: the close hands the bytes to the writer thread, and reads of the
  // file see them at once.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | ZD_FILE_FLAG_WRITE_BEHIND, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GameFileWrite::kOpenFailed;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  if (!CloseHandle(file)) ok = false;
  return ok ? GameFileWrite::kDone : GameFileWrite::kWriteFailed;
}

bool GameFolderEntryExists(const std::string& path) {
  const std::u16string wide = Wide(path);
  return PathFileExistsW(wide.c_str()) != 0;
}

bool ListGameFolder(const std::string& folder, std::vector<std::string>& names) {
  const std::string full = GetDataCommandServices().GameFolder() + "/" + folder;
  if (!LinksStayInGameFolder(full)) return false;
  const std::u16string path = Wide(full);
  if (!IsFolder(path)) return false;
  WIN32_FIND_DATAW data;
  const std::u16string pattern = path + u"/*";
  HANDLE search = FindFirstFileW(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return true;
  do {
    const std::u16string name(data.cFileName);
    if (name == u"." || name == u"..") continue;
    names.push_back(WideToUtf8(name.c_str()));
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return true;
}
