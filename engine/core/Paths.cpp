#include "engine/core/Paths.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "engine/core/EngineServices.h"
#include "engine/text/TextHelpers.h"
#include "platform/process/Process.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMovePathLimit = 259;  // the move works in 260-character buffers

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool Inside(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path rel = real.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int MoveInto(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directory(target, ec);
  for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') continue;
    std::error_code step;
    if (it->is_directory(step)) {
      if (!MoveInto(it->path(), target / name)) return 0;
      fs::remove(it->path(), step);
    } else {
      fs::copy_file(it->path(), target / name, fs::copy_options::overwrite_existing, step);
      if (step) return 0;
      fs::remove(it->path(), step);
      if (step) return 0;
    }
  }
  return ec ? 0 : 1;
}

}  // namespace

std::u16string GetExeFolderW() {
  WCHAR buffer[1024];
  DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  std::u16string path(buffer, std::min<DWORD>(length, 1023));
  std::size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

std::string GetExeFolder() { return ToUtf8(GetExeFolderW()); }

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
  for (const char* bad : {":", "%", ".\\", "./"}) {
    if (path.find(bad) != std::string::npos) return false;
  }
  return true;
}

std::string NormalizeGamePath(std::string path, std::string base) {
  if (path.find(":\\") != std::string::npos || path.find(':') != std::string::npos) return {};
  path = ReplaceEvery(WithSlashes(path), "..", "");
  base = ReplaceEvery(WithSlashes(base), "//", "/");
  std::error_code ec;
  fs::path folder = fs::absolute(base.empty() ? fs::path(".") : fs::path(base), ec);
  const fs::path root = fs::weakly_canonical(folder, ec);
  std::size_t i = 0;
  while (path.size() > 1) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string::npos) break;
    std::string segment = path.substr(i, slash - i);
    if (!segment.empty() && segment != ".") {
      folder /= segment;
      // A link inside the base must not carry the folders outside it.
      if (!Inside(folder, root)) {
        Services().Archives().SetCurrentFolder(GetExeFolder());
        return {};
      }
      fs::create_directory(folder, ec);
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
  std::error_code ec;
  if (!fs::is_directory(from, ec) || Lower(from) == Lower(to)) return 0;
  return MoveInto(fs::path(from), fs::path(to));
}

bool IsMovieFileName(std::string name) {
  if (name.size() <= 3 || name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string ending = Lower(name.substr(name.size() - 3));
  return ending == "avi" || ending == "mp4" || ending == "mpg" || ending == "ogv";
}

std::uint64_t GetFileWriteTime(const std::u16string& path) {
  std::error_code ec;
  fs::path p(WithSlashes(ToUtf8(path)));
  if (!fs::is_regular_file(p, ec)) return 0;
  auto time = fs::last_write_time(p, ec);
  if (ec) return 0;
  auto system = std::chrono::file_clock::to_sys(time);
  auto sinceUnix =
      std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count() / 100;
  constexpr std::int64_t kUnixToFileTime = 116444736000000000LL;  // 1601 to 1970 in 100 ns
  std::int64_t value = sinceUnix + kUnixToFileTime;
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

bool PutClipboardUtf8Text(const std::string& text) {
  if (text.empty()) return false;
  return Services().Window().PutClipboardText(ToWide(text));
}

std::u16string GetClipboardTextW() { return Services().Window().GetClipboardText(); }

}  // namespace engine
