#include "platform/fileio/PlainFiles.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

bool ZdReadPlainFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool ZdWritePlainFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

bool ZdRemovePlainFile(const std::string& path) {
  std::error_code ec;
  return fs::remove(path, ec);
}

bool ZdPathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool ZdIsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool ZdIsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool ZdCreateFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directory(path, ec);
  return fs::is_directory(path, ec);
}

bool ZdSetCurrentFolder(const std::string& path) {
  std::error_code ec;
  fs::current_path(path, ec);
  return !ec;
}

std::vector<std::string> ZdListFolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::string ZdWeaklyCanonicalPath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
  if (ec) return {};
  const fs::path real = fs::weakly_canonical(absolute, ec);
  return ec ? std::string() : real.string();
}

bool ZdPathWithinRoot(const std::string& path, const std::string& root) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path rel = real.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

namespace {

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

int ZdMoveFolderInto(const std::string& source, const std::string& target) {
  return MoveInto(fs::path(source), fs::path(target));
}

std::uint64_t ZdFileWriteTime(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  if (!fs::is_regular_file(p, ec)) return 0;
  const auto time = fs::last_write_time(p, ec);
  if (ec) return 0;
  const auto system = std::chrono::file_clock::to_sys(time);
  const auto sinceUnix =
      std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count() / 100;
  constexpr std::int64_t kUnixToFileTime = 116444736000000000LL;  // 1601 to 1970 in 100 ns
  const std::int64_t value = sinceUnix + kUnixToFileTime;
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}
