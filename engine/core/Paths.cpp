/*
 * Works on file and folder names, moves folders, and passes clipboard and sound-device questions
 * on. NormalizeGamePath and MoveFolderContents bring their paths to forward slashes and check
 * where they lead before they change the disk, which the Zd functions do.
 * CountHardwareSoundBuffers keeps its answer in two file-level variables that
 * ResetHardwareSoundBufferProbe clears.
 */
#include "engine/core/Paths.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/text/TextHelpers.h"
#include "platform/audio/AudioCom.h"
#include "platform/fileio/GameFolder.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"

namespace engine {
namespace {

constexpr std::size_t kMovePathLimit = 259;  // the move works in 260-character buffers

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // UTF-8 bytes can have as plain char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::u16string GetExeFolderW() {
  WCHAR buffer[1024];
  DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  // On truncation GetModuleFileNameW returns the full buffer size, 1024, so the cap at 1023 keeps
  // the terminator out of the string.
  std::u16string path(buffer, std::min<DWORD>(length, 1023));
  std::size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

std::string GetExeFolder() { return ToUtf8(GetExeFolderW()); }

std::string GetExeFolderAsGiven() {
  std::string folder = WithSlashes(ZdGivenModuleFolder());
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string GetFolderByKind(std::string text, int kind) {
  if (kind == 0 || kind == 2) return text;
  if (kind == 1) return GetExeFolder();
  return {};
}

bool IsSafeFilePath(std::string path, int strict) {
  if (path.empty()) return true;
  // A leading separator names the root of the file system, not the game folder.
  if (path[0] == '/' || path[0] == '\\') return false;
  if (path.find("..") != std::string::npos) return false;
  // Each of these is refused wherever it stands, so "./a.png" fails, as does a drive letter
  // through its colon.
  for (const char* bad : {":", "%", ".\\", "./"}) {
    if (path.find(bad) != std::string::npos) return false;
  }
  return true;
}

// Walks the path slash by slash: for "Save/A/x.dat" it creates Save, then Save/A, and returns
// "x.dat". A path without a slash creates no folder, and one with a trailing slash returns an
// empty name.
std::string NormalizeGamePath(std::string path, std::string base) {
  if (path.find(":\\") != std::string::npos || path.find(':') != std::string::npos) return {};
  // Removing ".." turns "a/../b" into "a//b"; the loop skips the empty segment, so folder a is
  // created and "b" returned.
  path = ReplaceEvery(WithSlashes(path), "..", "");
  base = ReplaceEvery(WithSlashes(base), "//", "/");
  const std::string root = ZdWeaklyCanonicalPath(base);
  std::string folder = root;
  std::size_t i = 0;
  while (path.size() > 1) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) break;
    std::string segment = path.substr(i, slash - i);
    if (!segment.empty() && segment != ".") {
      folder += "/" + segment;
      // A link inside the base must not carry the folders outside it.
      if (root.empty() || !ZdPathWithinRoot(folder, root)) {
        Services().Archives().SetCurrentFolder(GetExeFolder());
        return {};
      }
      // Runs only after this level passed the check; folders made for earlier segments stay when a
      // later one is refused.
      ZdCreateFolder(folder);
    }
    i = slash + 1;
  }
  Services().Archives().SetCurrentFolder(GetExeFolder());
  return path.substr(std::min(i, path.size()));
}

int MoveFolderContents(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return 0;
  std::string from = source, to = target;
  if (from.size() >= kMovePathLimit || to.size() >= kMovePathLimit) return 0;
  from = WithSlashes(from);
  to = WithSlashes(to);
  if (from.empty() || from.back() != '/') from.push_back('/');
  if (to.empty() || to.back() != '/') to.push_back('/');
  // Both names end in a slash by now, so "Data" and "data/" count as the same folder and nothing
  // moves.
  if (!ZdIsFolder(from) || Lower(from) == Lower(to)) return 0;
  // What a game staged is game data: it moves only within the game folder and never through a
  // link. Whatever stays behind for that reason is named in the log.
  if (!ZdPathStaysInGameFolder(from) || !ZdPathStaysInGameFolder(to)) {
    Services().Library().WriteLog("Folder move: outside the game folder, nothing moved: " +
                                  from.substr(0, from.size() - 1) + "\n");
    return 0;
  }
  std::vector<std::string> refused;
  const int moved = ZdMoveFolderInto(from, to, refused);
  for (const std::string& path : refused) {
    Services().Library().WriteLog(
        "Folder move: a link (or no plain file or folder) left where it is: " + path + "\n");
  }
  return moved;
}

bool IsMovieFileName(std::string name) {
  // The dot must stand right before the last three characters, so "a.MP4" passes and "a.mpeg" does
  // not.
  if (name.size() <= 3 || name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string ending = Lower(name.substr(name.size() - 3));
  return ending == "avi" || ending == "mp4" || ending == "mpg" || ending == "ogv";
}

std::uint64_t GetFileWriteTime(const std::u16string& path) {
  return ZdFileWriteTime(WithSlashes(ToUtf8(path)));
}

bool PutClipboardUtf8Text(const std::string& text) {
  if (text.empty()) return false;
  return Services().Window().PutClipboardText(ToWide(text));
}

std::u16string GetClipboardTextW() { return Services().Window().GetClipboardText(); }

namespace {
// Once the probe failed or found no buffers it is not asked again. A count it found is kept:
// opening the sound device costs tens of milliseconds here, and the manager asks before
// every play.
bool hardwareProbeGaveUp = false;
int hardwareBufferCount = 0;
}  // namespace

int CountHardwareSoundBuffers() {
  if (hardwareProbeGaveUp) return 0;
  if (hardwareBufferCount > 0) return hardwareBufferCount;
  D_IDirectSound* sound = nullptr;
  // The first failure returns -1; the flag set here makes later calls return 0 without opening the
  // device.
  auto fail = [&] {
    if (sound != nullptr) sound->Release();
    hardwareProbeGaveUp = true;
    return -1;
  };
  if (DirectSoundCreate8(nullptr, &sound, nullptr) != S_OK || sound == nullptr) {
    sound = nullptr;
    return fail();
  }
  if (sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL) != S_OK) return fail();
  DSCAPS caps{};
  // GetCaps requires dwSize to be filled in first.
  caps.dwSize = sizeof caps;
  if (sound->GetCaps(&caps) != S_OK) return fail();
  sound->Release();
  const int count = static_cast<int>(caps.dwMaxHwMixingAllBuffers);
  // A count of 0 looks the same as not yet asked, so the flag has to record it.
  if (count < 1) hardwareProbeGaveUp = true;
  hardwareBufferCount = count;
  return count;
}

void ResetHardwareSoundBufferProbe() {
  hardwareProbeGaveUp = false;
  hardwareBufferCount = 0;
}

}  // namespace engine
