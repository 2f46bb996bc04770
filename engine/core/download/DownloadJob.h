// The download command's one job: a request tested and started on the main thread
// (StartDownload), carried out by one worker thread (DownloadThreadMain) that writes the body
// through a temporary file into a file below the game folder and/or keeps it as text, watched
// every frame (PollDownload), ended by the worker, an error report or AbortDownload. At
// start-up RemoveDownloadFolder moves what a game staged in "_NetDownloadData" into its data
// folder.
//
// The worker touches no game state: it uses absolute paths, never the current folder, and
// hands the body back as bytes; the code-page conversion, the value expansion and the error
// texts' lookups run on the main thread when PollDownload takes the result.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine {

// What the job needs of the rest of the player. Only NowMilliseconds, FixedPause and
// CodePageToUtf8 are called from the worker thread; everything else from the main thread.
class DownloadHost {
 public:
  virtual ~DownloadHost() = default;
  virtual void ReportError(const std::string& message, const std::string& detail,
                           const std::string& point) = 0;
  virtual std::string LookupUiText(const std::string& japanese) { return japanese; }
  virtual std::string ProcessingPointText() { return std::string(); }
  // The body text expanded with the values of the event that asked for it.
  virtual std::string ExpandBodyText(std::int32_t mapEvent, std::int32_t commonEvent,
                                     std::int32_t map, const std::string& text) {
    return text;
  }
  // Body text in the game language's code page to UTF-8. Called from the worker thread, in
  // steps of at most about kTextConvertStep bytes that end where a character ends.
  virtual std::string CodePageToUtf8(const std::string& text) { return text; }
  virtual void SetStringVariable(std::int32_t id, const std::string& text) {}
  // Between the two, the job takes the result of a download (in a frame after the command's):
  // reports raised meanwhile name the command that asked for it (its map event, common event
  // and line).
  virtual void EnterOwnerPoint(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t line) {}
  virtual void LeaveOwnerPoint() {}
  virtual std::int32_t PlaySeconds() { return 0; }
  virtual bool TestPlay() { return false; }
  // The game folder (the executable's) and the data folder, each with a trailing "/".
  virtual std::string GameFolder() = 0;
  virtual std::string DataFolder() = 0;
  virtual std::string Proxy() { return std::string(); }
  virtual std::string ProxyPort() { return std::string(); }
  // Whether the file the download would write (relative to the game folder, the URL's file
  // name appended to a folder target) is one a game may not replace; the host reports the
  // refusal itself. True: the download ends without a file.
  virtual bool RefuseWriteTarget(const std::string& path) { return false; }
  // The throttle's waits of a request (main thread).
  virtual void WaitMilliseconds(int ms) {}
  // Any thread.
  virtual std::int32_t NowMilliseconds() = 0;
  // How long the worker's fixed pause of `ms` really lasts (tests and benchmarks shorten it);
  // the pause ends early when the job is cancelled.
  virtual int FixedPause(int ms) { return ms; }
};

// Received, total (-1 when the answer announces no length), speed, elapsed, remaining, state.
using DownloadProgress = std::array<std::int32_t, 6>;

// Longest file name taken from a URL.
inline constexpr std::size_t kDownloadFileNameLimit = 2560;
// The most any body may hold, announced or not: a longer announced length is refused before
// a byte is taken, an unannounced body is cut off there.
inline constexpr std::int32_t kUnannouncedBodyLimit = 100000000;
inline constexpr std::int32_t kBodyLimit = kUnannouncedBodyLimit;
// The most text a string variable may receive from a body (up to its first zero byte): a longer
// text ends the download as a failure instead of holding, copying and converting it whole.
inline constexpr std::int32_t kTextResultLimit = 10000000;
// The body text is converted to UTF-8 on the worker thread in steps of about this many bytes.
inline constexpr std::size_t kTextConvertStep = 1u << 16;
// Tries of the temporary file's name: the name itself, then with "1" to "9" appended.
inline constexpr int kTemporaryNameTries = 10;

// Texts of a failure, looked up and filled on the main thread.
struct DownloadFailure {
  std::string message;  // through LookupUiText when lookUp is set
  bool lookUp = true;
  std::string argument;  // replaces "%s" in the message
  std::string hint;      // a second line of the message, looked up too
  std::string detail;
};

class DownloadJob {
 public:
  explicit DownloadJob(DownloadHost& host) : host_(host) {}
  ~DownloadJob();  // aborts a running job
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  bool StartDownload(const std::string& url, const std::string& target, bool noFile,
                     std::int32_t resultVariable, std::int32_t* waitFlag, bool usePost,
                     const std::string& postData, bool convertFromCodePage);
  void SetOwner(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map, std::int32_t line) {
    context_ = {mapEvent, commonEvent, map};
    ownerLine_ = line;
  }
  void PollDownload();
  void AbortDownload();
  // The caller's wait flag goes away with its event context: the job's end writes nothing.
  void DropWaitFlag(const std::int32_t* flag) {
    if (flag != nullptr && waitFlag_ == flag) waitFlag_ = nullptr;
  }
  // The caller's context moved: its flag now lives at `to`.
  void MoveWaitFlag(const std::int32_t* from, std::int32_t* to) {
    if (from != nullptr && waitFlag_ == from) waitFlag_ = to;
  }
  void RemoveDownloadFolder();

  bool Busy() const { return busy_; }
  // Waits until the worker has ended (true) or the time has passed (false); PollDownload then
  // takes the result. For callers that cannot wait for frames (tests, benchmarks).
  bool WaitForWorker(int timeoutMs);
  const DownloadProgress& Progress() const { return progress_; }
  // The status code of the latest answer; -1 before one arrived.
  std::int32_t LastHttpStatus() const { return lastHttpStatus_.load(); }

  // The worker's body (public for DownloadThreadEntry only).
  void DownloadThreadMain();

 private:
  void FinishDownloadWithError(const std::string& message, const std::string& detail,
                               const std::string& point);
  void ReleaseDownloadBuffer();
  void EndJob();
  // Refuses the request after its start was accepted; returns true for StartDownload.
  bool RefuseTarget();
  std::string FailureText(const DownloadFailure& failure);
  // The worker's fixed pause; false when the job was cancelled meanwhile.
  bool PauseUnlessCancelled(int ms);
  bool Cancelled() const { return cancel_.load(); }
  void Fail(DownloadFailure failure);
  // The worker's steps; each returns false when the worker is to stop (its state set).
  struct Handles;
  bool OpenTemporaryFile(Handles& handles, const std::string& tempBase);
  bool SendRequest(Handles& handles);
  bool CheckAnnouncedLength(Handles& handles, std::int64_t& announced);
  bool ReceiveBody(Handles& handles, std::int64_t announced);
  bool ConvertBodyText();
  bool PutFileInPlace(Handles& handles, const std::string& finalPath);
  void SetProgress(std::int32_t received, std::int32_t total, std::int32_t state);

  DownloadHost& host_;

  // Owned by the main thread.
  bool busy_ = false;
  std::int32_t* waitFlag_ = nullptr;
  std::array<std::int32_t, 3> context_ = {0, 0, 0};
  std::int32_t ownerLine_ = -1;
  std::array<std::int32_t, 6> requestHistory_ = {-100, -100, -100, -100, -100, -100};
  DownloadProgress progress_ = {0, 0, 0, 0, 0, -1};
  std::thread thread_;

  // The request, fixed before the worker starts and read by it.
  std::string url_;
  std::string target_;
  std::string fileName_;
  std::string gameFolder_;
  std::string proxy_;
  std::string proxyPort_;
  std::string postData_;
  std::int32_t resultVariable_ = 0;
  std::int32_t startTime_ = 0;
  bool noFile_ = false;
  bool usePost_ = false;
  bool convertFromCodePage_ = false;
  bool isLocal_ = false;
  bool testPlay_ = false;

  // Written by the worker; the main thread reads the progress values any time and the rest
  // only after `finished_`.
  std::atomic<std::int32_t> received_{0};
  std::atomic<std::int32_t> total_{0};  // -1 when not announced
  std::atomic<std::int32_t> speed_{0};
  std::atomic<std::int32_t> elapsed_{0};
  std::atomic<std::int32_t> remaining_{0};
  std::atomic<std::int32_t> state_{-1};
  std::atomic<std::int32_t> lastHttpStatus_{-1};
  std::atomic<bool> finished_{true};
  std::vector<char> buffer_;  // the body text for the variable, up to its first zero byte
  std::string bodyText_;
  DownloadFailure failure_;
  bool failed_ = false;

  // Raised by AbortDownload; the worker's transfer and pauses watch it.
  std::atomic<bool> cancel_{false};
  std::mutex pauseLock_;
  std::condition_variable pauseWake_;
};

// The worker thread's procedure: runs the job's DownloadThreadMain; 0.
int DownloadThreadEntry(DownloadJob* job);

// The parts of a request that need no network (exposed for tests).
// The file name of a URL's base (the part before "?"): after its last "/" from the second
// character on, "index.htm" when the base ends in "/", the host (without its port) when the
// URL has no path; empty when there is none.
std::string DownloadFileNameOfUrl(const std::string& url);
// Whether a name taken from a URL may become a file: not empty, not ".", within the length
// limit, without "/", "\", ":", "..", control characters.
bool IsAcceptableDownloadName(const std::string& name);
// Whether the path's last name ends in an extension a download may not write (programs,
// libraries, scripts) or in ".common".
bool HasRefusedDownloadExtension(const std::string& path);
// The URL without user information and query, for reports.
std::string UrlForReport(const std::string& url);

}  // namespace engine
