// The worker thread of a download: folders below the game folder, the temporary file, the
// transfer through WinINet, the body in memory and the final file. Every way out closes what
// it opened and removes the temporary file; the last thing the worker does is raise
// `finished_`, after which the main thread owns the job again.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "engine/core/download/DownloadJob.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/DiskSpace.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/GameFolder.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"
#include "platform/kernel32/KernelObject.h"
#include "platform/wininet/WinInet.h"

namespace engine {
namespace {

constexpr DWORD kChunkSize = 4096;
constexpr std::size_t kWriteBlock = 1u << 20;
constexpr const char* kFailedMessage = "ファイル %s のダウンロードに失敗しました";
constexpr const char* kInterruptedMessage = "ファイル %s のダウンロードが途中中断されてしまいました";
constexpr const char* kTemporaryMessage = "ネット接続エラー：一時ファイルが作成できませんでした";
constexpr const char* kTemporaryHint = "アクセス制限などの設定をご確認ください";
constexpr const char* kCopyMessage =
    "[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。";

std::string Collapsed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  for (std::size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at)) path.erase(at, 1);
  return path;
}

// Creates the folders of the relative target below the root; false when one cannot be made
// or a link would carry it outside.
bool CreateTargetFolders(const std::string& root, const std::string& target) {
  const std::string relative = Collapsed(target);
  std::string folder = root;
  std::size_t begin = 0;
  for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', begin)) {
    const std::string segment = relative.substr(begin, slash - begin);
    begin = slash + 1;
    if (segment.empty() || segment == ".") continue;
    // An existing folder is found whatever the case of its name, as the file layer finds it.
    folder = ZdResolvePathUtf8(folder + segment) + "/";
    if (ZdPathExists(folder)) {
      if (!ZdIsFolder(folder) || !ZdPathWithinRoot(folder, root)) return false;
      continue;
    }
    if (!ZdCreateFolder(folder) || !ZdPathWithinRoot(folder, root)) return false;
  }
  return true;
}

// Closes the WinINet handles and the temporary file of one run of the worker, and removes the
// temporary file unless the run handed it over.
// Copies a file; the target replaces its old self only once complete.
bool CopyWholeFile(const std::string& from, const std::string& to) {
  HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = out != INVALID_HANDLE_VALUE;
  std::vector<char> block(kWriteBlock);
  while (ok) {
    DWORD n = 0;
    if (!ReadFile(in, block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) ok = false;
    if (!ok || n == 0) break;
    DWORD written = 0;
    ok = WriteFile(out, block.data(), n, &written, nullptr) && written == n;
  }
  CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE && CloseHandle(out) == FALSE) ok = false;
  return ok;
}

bool WriteAll(HANDLE file, const std::vector<char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 24));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, part, &written, nullptr) || written != part) return false;
    done += written;
  }
  return true;
}

}  // namespace

struct DownloadJob::Handles {
  HINTERNET root = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string tempPath;
  // Body bytes gathered for the next large write to the file.
  std::vector<char> pending;

  void CloseInternet() {
    if (request != nullptr) InternetCloseHandle(request);
    if (connection != nullptr) InternetCloseHandle(connection);
    if (root != nullptr) InternetCloseHandle(root);
    request = connection = root = nullptr;
  }
  // False when the file's data could not be put in place.
  bool CloseFile() {
    if (file == INVALID_HANDLE_VALUE) return true;
    const BOOL ok = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }
  ~Handles() {
    CloseInternet();
    CloseFile();
    if (!tempPath.empty()) DeleteFileA(tempPath.c_str());
  }
};

void DownloadJob::Fail(DownloadFailure failure) {
  failure_ = std::move(failure);
  failed_ = true;
  state_ = -1;
}

bool DownloadJob::PauseUnlessCancelled(int ms) {
  const int pause = host_.FixedPause(ms);
  std::unique_lock<std::mutex> lock(pauseLock_);
  if (pause > 0) {
    pauseWake_.wait_for(lock, std::chrono::milliseconds(pause), [this] { return cancel_.load(); });
  }
  return !cancel_.load();
}

bool DownloadJob::WaitForWorker(int timeoutMs) {
  std::unique_lock<std::mutex> lock(pauseLock_);
  return pauseWake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished_.load(); });
}

bool DownloadJob::OpenTemporaryFile(Handles& handles, const std::string& tempBase) {
  std::string name;
  for (int attempt = 0; attempt < kTemporaryNameTries && handles.file == INVALID_HANDLE_VALUE; ++attempt) {
    name = attempt == 0 ? tempBase : tempBase + std::to_string(attempt);
    handles.file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handles.file == INVALID_HANDLE_VALUE) {
    Fail({kTemporaryMessage, true, "", kTemporaryHint, tempBase});
    return false;
  }
  handles.tempPath = name;
  return true;
}

// Opens the session (through the proxy asked for), sends the GET or POST and takes a 200 answer.
bool DownloadJob::SendRequest(Handles& handles) {
  DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  if (proxy_ == "NO") {
    access = INTERNET_OPEN_TYPE_DIRECT;
  } else if (!proxy_.empty()) {
    access = INTERNET_OPEN_TYPE_PROXY;
    proxy = proxy_ + ":" + proxyPort_;
  }

  char host[4096] = {};
  char path[4096] = {};
  URL_COMPONENTSA parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path;
  if (!InternetCrackUrlA(url_.c_str(), 0, 0, &parts)) {
    state_ = -1;
    return false;
  }
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) {
    // The two ignore flags are passed as the request always did; the stand-in checks anyway.
    flags |= INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
  } else if (parts.nScheme != INTERNET_SCHEME_HTTP) {
    state_ = -1;
    return false;
  }

  std::string verb = "GET";
  std::string headers = "Accept: */*\r\n\r\n";
  std::string body;
  if (usePost_) {
    verb = "POST";
    std::string contentType = "application/x-www-form-urlencoded";
    body = postData_;
    const std::size_t open = postData_.find("<<CONTENT>>");
    const std::size_t close = open == std::string::npos ? std::string::npos : postData_.find("<<CONTENT_END>>", open);
    if (close != std::string::npos) {
      contentType = postData_.substr(open + 11, close - open - 11);
      body = postData_.substr(close + 15);
    }
    headers = "Content-Type: " + contentType;
  }

  lastHttpStatus_ = -1;
  handles.root = InternetOpenA("MOSS", access, proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0);
  if (handles.root == nullptr) {
    Fail({kFailedMessage, true, fileName_, "", UrlForReport(url_)});
    return false;
  }
  ZdInternetSetCancelFlag(handles.root, &cancel_);
  handles.connection = InternetConnectA(handles.root, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (handles.connection != nullptr) {
    handles.request = HttpOpenRequestA(handles.connection, verb.c_str(), path, nullptr, nullptr, nullptr, flags, 0);
  }
  if (handles.request == nullptr ||
      !HttpSendRequestA(handles.request, headers.c_str(), static_cast<DWORD>(headers.size()),
                        usePost_ ? body.data() : nullptr, usePost_ ? static_cast<DWORD>(body.size()) : 0)) {
    state_ = -1;
    return false;
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoA(handles.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    state_ = -1;
    return false;
  }
  lastHttpStatus_ = static_cast<std::int32_t>(status);
  if (status != 200) {
    state_ = -1;
    return false;
  }
  return true;
}

// The announced length; a missing or unreadable one (or one beyond the counters) counts as
// none (-1). A length beyond the cap, or beyond what the volume can hold, is refused.
bool DownloadJob::CheckAnnouncedLength(Handles& handles, std::int64_t& announced) {
  announced = -1;
  char lengthText[1024] = {};
  DWORD size = sizeof lengthText;
  if (HttpQueryInfoA(handles.request, HTTP_QUERY_CONTENT_LENGTH, lengthText, &size, nullptr)) {
    std::int64_t value = 0;
    bool digits = lengthText[0] != '\0';
    for (const char* p = lengthText; *p != '\0' && digits; ++p) {
      digits = *p >= '0' && *p <= '9' && value < std::numeric_limits<std::int32_t>::max();
      value = value * 10 + (*p - '0');
    }
    if (digits && value <= std::numeric_limits<std::int32_t>::max()) announced = value;
  }
  total_ = static_cast<std::int32_t>(announced);
  // One cap for every answer: an announced length beyond it is refused before a byte is taken.
  if (announced > kBodyLimit) {
    state_ = -1;
    return false;
  }
  // A file that the volume cannot hold is not started.
  if (!noFile_ && announced > 0) {
    ULARGE_INTEGER free{};
    const std::size_t cut = handles.tempPath.find_last_of('/');
    const std::string folder = cut == std::string::npos ? gameFolder_ : handles.tempPath.substr(0, cut + 1);
    if (GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr) &&
        free.QuadPart < static_cast<std::uint64_t>(announced)) {
      Fail({kFailedMessage, true, fileName_, "", UrlForReport(url_)});
      return false;
    }
  }
  return true;
}

// The body goes to the temporary file as it arrives, gathered into large writes; only the
// text a variable receives (up to the first zero byte) is kept in memory.
bool DownloadJob::ReceiveBody(Handles& handles, std::int64_t announced) {
  const std::int64_t limit = announced >= 0 ? announced : kBodyLimit;
  const bool keepText = resultVariable_ > 0;
  bool textEnded = false;
  if (!noFile_) handles.pending.reserve(kWriteBlock);
  std::int64_t bodySize = 0;
  char chunk[kChunkSize];
  for (;;) {
    DWORD n = 0;
    if (!InternetReadFile(handles.request, chunk, kChunkSize, &n)) {
      if (Cancelled()) return false;
      Fail({kInterruptedMessage, true, fileName_, "", ""});
      return false;
    }
    if (Cancelled()) return false;
    if (bodySize + n > limit) {
      // More than the answer announced (or than an unannounced body may hold).
      state_ = -1;
      return false;
    }
    bodySize += n;
    if (keepText && !textEnded) {
      const char* zero = std::find(chunk, chunk + n, '\0');
      if (buffer_.size() + static_cast<std::size_t>(zero - chunk) > static_cast<std::size_t>(kTextResultLimit)) {
        // More text than a variable may receive.
        state_ = -1;
        return false;
      }
      buffer_.insert(buffer_.end(), static_cast<const char*>(chunk), zero);
      textEnded = zero != chunk + n;
    }
    if (!noFile_) {
      handles.pending.insert(handles.pending.end(), chunk, chunk + n);
      if (handles.pending.size() >= kWriteBlock) {
        const bool ok = WriteAll(handles.file, handles.pending);
        handles.pending.clear();
        if (!ok) {
          Fail({kTemporaryMessage, true, "", kTemporaryHint, handles.tempPath});
          return false;
        }
      }
    }
    const std::int32_t received = static_cast<std::int32_t>(bodySize);
    received_ = received;
    const std::int32_t elapsed = (host_.NowMilliseconds() - startTime_) / 1000;
    elapsed_ = elapsed;
    const std::int32_t speed = received / std::max(elapsed, 1);
    speed_ = speed;
    if (announced >= 0) remaining_ = static_cast<std::int32_t>((announced - received) / std::max(speed, 1));
    state_ = 0;
    if (n == 0) break;
  }
  if (announced >= 0 && bodySize < announced) {
    Fail({kInterruptedMessage, true, fileName_, "", ""});
    return false;
  }
  return true;
}

// The kept text converted here in bounded steps, so the main thread takes a finished text. A
// step ends after a byte below 0x40 (a line end where there is one), which is never the second
// byte of a double-byte character in the game languages' code pages.
bool DownloadJob::ConvertBodyText() {
  if (resultVariable_ > 0) {
    if (!convertFromCodePage_) {
      bodyText_.assign(buffer_.begin(), buffer_.end());
    } else {
      bodyText_.clear();
      std::size_t at = 0;
      while (at < buffer_.size()) {
        if (Cancelled()) return false;
        std::size_t end = std::min(buffer_.size(), at + kTextConvertStep);
        if (end < buffer_.size()) {
          std::size_t cut = end;
          while (cut > at && buffer_[cut - 1] != '\n') --cut;
          if (cut == at) {
            cut = end;
            while (cut > at && static_cast<unsigned char>(buffer_[cut - 1]) >= 0x40) --cut;
          }
          if (cut > at) end = cut;
        }
        bodyText_ += host_.CodePageToUtf8(std::string(buffer_.data() + at, end - at));
        at = end;
      }
    }
  }
  std::vector<char>().swap(buffer_);
  return !Cancelled();
}

// The final file replaces the old one only once it is complete: the finished temporary file is
// renamed over it. Where that cannot be done (another file system), it is copied, which the
// file layer also puts in place only when every byte is written.
bool DownloadJob::PutFileInPlace(Handles& handles, const std::string& finalPath) {
  std::string destination = finalPath;
  if (destination.empty() || destination.back() == '/') destination = Collapsed(destination + "/" + fileName_);
  bool copied = false;
  if (!HasRefusedDownloadExtension(destination) && ZdPathStaysInFolder(destination, gameFolder_)) {
    copied = MoveFileExA(handles.tempPath.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    if (copied) {
      handles.tempPath.clear();
    } else {
      copied = CopyWholeFile(handles.tempPath, destination);
    }
  }
  if (!copied) {
    Fail({kCopyMessage, false, "", "", destination});
    return false;
  }
  return true;
}

void DownloadJob::DownloadThreadMain() {
  struct Finish {
    DownloadJob& job;
    ~Finish() {
      {
        std::lock_guard<std::mutex> guard(job.pauseLock_);
        job.finished_.store(true, std::memory_order_release);
      }
      job.pauseWake_.notify_all();
    }
  } finish{*this};
  Handles handles;
  buffer_.clear();

  // Folders, the final path and the temporary file, all absolute below the game folder.
  if (!CreateTargetFolders(gameFolder_, target_)) {
    state_ = -1;
    return;
  }
  const std::string finalPath = Collapsed(gameFolder_ + target_);
  if (!noFile_ && !OpenTemporaryFile(handles, gameFolder_ + fileName_ + "_tmp")) return;
  if (!SendRequest(handles)) return;
  std::int64_t announced = -1;
  if (!CheckAnnouncedLength(handles, announced)) return;
  state_ = 0;
  if (!PauseUnlessCancelled(500)) return;
  if (!ReceiveBody(handles, announced)) return;

  if (!isLocal_) {
    const std::int32_t now = requestHistory_[0];
    int pause = 900;
    if (now - requestHistory_[1] <= 30) pause += 100;
    if (now - requestHistory_[2] <= 30) pause += 100;
    if (now - requestHistory_[4] <= 30) pause += 300;
    if (now - requestHistory_[5] <= 30) pause += 400;
    if (!PauseUnlessCancelled(pause)) return;
  }
  if (!ConvertBodyText()) return;

  if (!noFile_) {
    const bool written = WriteAll(handles.file, handles.pending) && FlushFileBuffers(handles.file);
    handles.pending.clear();
    if (Cancelled()) return;
    if (!handles.CloseFile() || !written) {
      Fail({kTemporaryMessage, true, "", kTemporaryHint, handles.tempPath});
      return;
    }
    if (Cancelled()) return;
  }
  handles.CloseInternet();
  if (noFile_) {
    state_ = 1;
    return;
  }
  if (!PutFileInPlace(handles, finalPath)) return;
  state_ = 1;
}

}  // namespace engine
