#include "engine/core/EngineServices.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace engine {
namespace {

namespace fs = std::filesystem;

const auto kProcessStart = std::chrono::steady_clock::now();

EngineServices*& Installed() {
  static EngineServices* installed = nullptr;
  return installed;
}

// Windows paths may use either separator; the file system here takes "/".
fs::path ToFsPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return fs::path(p);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

EngineServices& Services() {
  static EngineServices base;
  return Installed() != nullptr ? *Installed() : base;
}

void SetEngineServices(EngineServices* services) { Installed() = services; }

std::int32_t EngineServices::GetTimeMilliseconds() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  kProcessStart).count();
  // The millisecond clock is a 32-bit counter; callers take differences modulo 2^32.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

std::int64_t EngineServices::GetTimeMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               kProcessStart).count();
}

void EngineServices::WaitMilliseconds(int ms) {
  Note("WaitMilliseconds");
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void EngineServices::SleepMilliseconds(int ms) {
  Note("SleepMilliseconds");
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int EngineServices::ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                                   bool ownedByMainWindow) {
  Note("ShowMessageBox");
  std::fprintf(stderr, "[%s]\n%s\n", caption.c_str(), text.c_str());
  return kMessageBoxIdOk;
}

int EngineServices::ChooseUiLanguageFromSystem() {
  const int language = GetSystemLanguageName() == "Japanese" ? 0 : 1;
  SetUiLanguage(language);
  return language;
}

void EngineServices::ApplyNewGameUiLanguage(const std::string& systemLanguageName) {
  if (!systemLanguageName.empty() && systemLanguageName != "Japanese") SetUiLanguage(1);
}

bool EngineServices::ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int EngineServices::ProbeArchiveVersion(const std::string& path) {
  // Without an archive reader nothing is recognised as an archive: a file there is "not an
  // archive", a folder of the same name without the extension is loose data.
  std::error_code ec;
  fs::path p = ToFsPath(path);
  if (fs::is_regular_file(p, ec)) return -2;
  fs::path stem = p;
  stem.replace_extension();
  if (stem != p && fs::exists(stem, ec)) return 0;
  return -1;
}

std::vector<std::string> EngineServices::ListFilesWithExtension(const std::string& folder,
                                                                const std::string& extension) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(ToFsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    if (name.size() >= extension.size() &&
        Lower(name.substr(name.size() - extension.size())) == Lower(extension)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool EngineServices::FileFindFirst(const std::string& path) { return FileExists(path); }

bool EngineServices::FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(ToFsPath(path), ec);
}

bool EngineServices::SetCurrentFolder(const std::string& path) {
  std::error_code ec;
  fs::current_path(ToFsPath(path), ec);
  return !ec;
}

}  // namespace engine
