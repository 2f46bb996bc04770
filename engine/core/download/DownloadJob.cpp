// The job's main-thread side: the request's tests and the throttle, the start of the worker,
// the per-frame poll that takes its result, the abort, and the start-up's staging move.
#include "engine/core/download/DownloadJob.h"

#include <system_error>

#include "engine/core/Paths.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/FileFolder.h"
#include "platform/fileio/PlainFiles.h"

namespace engine {
namespace {

constexpr const char* kRefusedTargetMessage =
    "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";
constexpr const char* kRefusedTargetDetail =
    "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
constexpr const char* kNoFileNameMessage = "URLにファイル名が指定されていません";
constexpr const char* kStagingFolder = "_NetDownloadData";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

DownloadJob::~DownloadJob() { AbortDownload(); }

int DownloadThreadEntry(DownloadJob* job) {
  job->DownloadThreadMain();
  return 0;
}

bool DownloadJob::StartDownload(const std::string& url, const std::string& target, bool noFile,
                                std::int32_t resultVariable, std::int32_t* waitFlag, bool usePost,
                                const std::string& postData, bool convertFromCodePage) {
  if (busy_) return false;
  busy_ = true;
  waitFlag_ = waitFlag;
  if (waitFlag_ != nullptr) *waitFlag_ = 1;
  noFile_ = noFile;
  url_ = url;
  usePost_ = usePost;
  postData_ = postData;
  convertFromCodePage_ = convertFromCodePage;
  testPlay_ = host_.TestPlay();
  // No host is refused.
  isLocal_ = StartsWith(url, "http://localhost:") || StartsWith(url, "https://localhost:") ||
             StartsWith(url, "http://localhost/") || StartsWith(url, "https://localhost/");

  // The target stays below the game folder and is no program or library.
  if (target.find(':') != std::string::npos || target.find("..") != std::string::npos ||
      HasRefusedDownloadExtension(target)) {
    return RefuseTarget();
  }
  for (char c : target) {
    if (static_cast<unsigned char>(c) < 0x20) return RefuseTarget();
  }

  fileName_ = DownloadFileNameOfUrl(url);
  if (!IsAcceptableDownloadName(fileName_)) {
    FinishDownloadWithError(host_.LookupUiText(kNoFileNameMessage), "URL : " + UrlForReport(url), "");
    return true;
  }
  const bool targetIsFolder = target.empty() || target.back() == '/' || target.back() == '\\';
  if (targetIsFolder && HasRefusedDownloadExtension(fileName_)) return RefuseTarget();
  // The player's own files and the game's data are not replaced by what a server sends.
  if (!noFile && host_.RefuseWriteTarget(targetIsFolder ? target + fileName_ : target)) {
    FinishDownloadWithError("", "", "");
    return true;
  }

  target_ = target;
  resultVariable_ = resultVariable;
  received_ = 0;
  total_ = 0;
  speed_ = 0;
  elapsed_ = 0;
  remaining_ = 0;
  startTime_ = host_.NowMilliseconds();

  if (!isLocal_) {
    for (std::size_t i = requestHistory_.size() - 1; i > 0; --i) requestHistory_[i] = requestHistory_[i - 1];
    const std::int32_t now = host_.PlaySeconds();
    requestHistory_[0] = now;
    int wait = 0;
    if (now - requestHistory_[1] <= 30) wait += 200;
    if (now - requestHistory_[2] <= 30) wait += 200;
    if (now - requestHistory_[4] <= 30) wait += 1000;
    if (now - requestHistory_[5] <= 30) wait += 1000;
    if (wait > 0) host_.WaitMilliseconds(wait);
  }

  // Everything the worker reads is fixed here, on the main thread.
  gameFolder_ = ZdWeaklyCanonicalPath(host_.GameFolder());
  if (gameFolder_.empty()) gameFolder_ = host_.GameFolder();
  if (gameFolder_.back() != '/') gameFolder_.push_back('/');
  proxy_ = host_.Proxy();
  proxyPort_ = host_.ProxyPort();
  state_ = 0;
  failed_ = false;
  failure_ = DownloadFailure();
  bodyText_.clear();
  cancel_ = false;
  finished_ = false;
  try {
    thread_ = std::thread(DownloadThreadEntry, this);
  } catch (const std::system_error&) {
    FinishDownloadWithError("", "", "");
  }
  return true;
}

bool DownloadJob::RefuseTarget() {
  if (testPlay_) {
    FinishDownloadWithError(host_.LookupUiText(kRefusedTargetMessage), host_.LookupUiText(kRefusedTargetDetail),
                            host_.ProcessingPointText());
  } else {
    FinishDownloadWithError("", "", "");
  }
  return true;
}

std::string DownloadJob::FailureText(const DownloadFailure& failure) {
  std::string text = failure.lookUp ? host_.LookupUiText(failure.message) : failure.message;
  text = Replaced(text, "%s", failure.argument);
  if (!failure.hint.empty()) text += "\n" + host_.LookupUiText(failure.hint);
  return text;
}

void DownloadJob::PollDownload() {
  progress_ = {received_.load(), total_.load(), speed_.load(), elapsed_.load(), remaining_.load(), state_.load()};
  if (!busy_) return;
  if (!finished_.load(std::memory_order_acquire)) return;
  if (thread_.joinable()) thread_.join();
  if (state_.load() != 1) {
    if (failed_) {
      FinishDownloadWithError(FailureText(failure_), failure_.detail, "");
    } else {
      FinishDownloadWithError("", "", "");
    }
    return;
  }
  if (resultVariable_ > 0) {
    struct OwnerPoint {
      DownloadHost& host;
      ~OwnerPoint() { host.LeaveOwnerPoint(); }
    } point{host_};
    host_.EnterOwnerPoint(context_[0], context_[1], ownerLine_);
    // Converted by the worker already (a bounded text).
    std::string text = std::move(bodyText_);
    text = host_.ExpandBodyText(context_[0], context_[1], context_[2], text);
    host_.SetStringVariable(resultVariable_, text);
  }
  bodyText_.clear();
  EndJob();
}

void DownloadJob::FinishDownloadWithError(const std::string& message, const std::string& detail,
                                          const std::string& point) {
  if (!message.empty() || !detail.empty() || !point.empty()) host_.ReportError(message, detail, point);
  ReleaseDownloadBuffer();
  received_ = -1;
  total_ = -1;
  state_ = -1;
  EndJob();
}

void DownloadJob::ReleaseDownloadBuffer() {
  // The worker owns the buffer until it has ended; its memory goes with the job then.
  if (thread_.joinable()) return;
  std::vector<char>().swap(buffer_);
}

void DownloadJob::EndJob() {
  busy_ = false;
  if (waitFlag_ != nullptr) *waitFlag_ = 0;
  waitFlag_ = nullptr;
}

void DownloadJob::AbortDownload() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(pauseLock_);
    cancel_ = true;
  }
  pauseWake_.notify_all();
  // The transfer watches the flag, so the worker ends within a few tens of milliseconds and
  // removes its temporary file itself; nothing is closed under it.
  thread_.join();
  bodyText_.clear();
  ReleaseDownloadBuffer();
  received_ = -1;
  total_ = -1;
  state_ = -1;
  EndJob();
  progress_[5] = -1;
}

void DownloadJob::RemoveDownloadFolder() {
  std::string data = host_.DataFolder();
  if (!data.empty() && data.back() != '/' && data.back() != '\\') data.push_back('/');
  const std::string staging = data + kStagingFolder + "/";
  if (!ZdIsFolder(staging)) return;
  data.pop_back();
  // A move that left something behind (a link, or a staging folder reached through one) keeps
  // the folder: it is not emptied, or it is not the game's to remove.
  if (MoveFolderContents(staging.c_str(), data.c_str()) != 1) return;
  RemoveDirectoryW(ZdUtf8ToUtf16(staging).c_str());
}

}  // namespace engine
