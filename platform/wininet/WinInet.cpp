// Root, connection and request handles over libcurl. A request runs one easy handle in its
// own multi handle, driven on the caller's thread: the send drives it until the headers of
// the final answer are in, each read drives it until body bytes wait. Bytes that arrive
// beyond what the reader took are kept (up to kHeldLimit; past that the transfer pauses
// until the reader catches up), so memory stays small whatever the body's size.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/wininet/WinInet.h"

namespace {

// 1 MiB of unread body. OnBody tests it before appending, so the amount held can exceed it by one
// delivery from curl.
constexpr std::size_t kHeldLimit = 1u << 20;
// Also bounds how long a wait on idle sockets can go on before Drive looks at the cancel flag
// again.
constexpr int kPollMilliseconds = 50;
constexpr long kMaxRedirects = 5;

// Guards the path below, which one thread may set while another opens a root handle.
std::mutex& CaFileLock() {
  static std::mutex lock;
  return lock;
}
std::string& TestCaFile() {
  static std::string path;
  return path;
}

// Settings shared by a root and the connections and requests made from it. Each handle holds a
// shared_ptr, so closing the root leaves its children working.
struct Session {
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string caFile;
  // Points at the caller's own flag, not a copy; null means that nothing can cancel. The flag must
  // outlive the session's handles or be replaced by null first.
  std::atomic<const std::atomic<bool>*> cancel{nullptr};

  bool Cancelled() const {
    const std::atomic<bool>* flag = cancel.load();
    return flag != nullptr && flag->load();
  }
};

enum class Kind { kRoot, kConnection, kRequest };

struct InternetHandle {
  explicit InternetHandle(Kind k) : kind(k) {}
  virtual ~InternetHandle() = default;
  Kind kind;
  std::shared_ptr<Session> session;
};

struct Connection : InternetHandle {
  Connection() : InternetHandle(Kind::kConnection) {}
  std::string host;
  INTERNET_PORT port = 0;
};

struct Request : InternetHandle {
  Request() : InternetHandle(Kind::kRequest) {}
  // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
  // the header list goes last because curl keeps a pointer to it rather than a copy.
  ~Request() override {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }

  std::string url;
  std::string verb;
  bool secure = false;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headerList = nullptr;
  bool sent = false;

  // The answer being received: its status line and headers (those of the latest answer).
  long status = 0;
  bool hasLocation = false;
  bool hasLength = false;
  std::string length;
  // Set once the answer the caller will see has begun; it ends the wait in HttpSendRequestA and
  // allows HttpQueryInfoA.
  bool headersDone = false;

  std::vector<char> held;  // body bytes not read yet, from readPos on
  std::size_t readPos = 0;
  // Set by OnBody when too much is held and cleared by InternetReadFile, which then tells curl to
  // go on.
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;

  std::size_t Waiting() const { return held.size() - readPos; }
};

std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_set<InternetHandle*>& LiveHandles() {
  static std::unordered_set<InternetHandle*> handles;
  return handles;
}

// From here on the set of live handles stands for ownership, until InternetCloseHandle erases the
// entry and deletes the object.
HINTERNET Register(std::unique_ptr<InternetHandle> handle) {
  std::lock_guard<std::mutex> guard(HandleLock());
  InternetHandle* raw = handle.release();
  LiveHandles().insert(raw);
  return raw;
}

// Looks the address up before reading through it, so a closed or foreign handle gives an error
// instead of a stray read. The lock covers the lookup alone: the caller must not close a handle
// that another thread is still using.
InternetHandle* Find(HINTERNET handle, Kind kind) {
  std::lock_guard<std::mutex> guard(HandleLock());
  auto* raw = static_cast<InternetHandle*>(handle);
  if (LiveHandles().count(raw) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The kind check is what makes the callers' static_cast to Connection or Request valid.
  if (raw->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return raw;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

void StartCurl() {
  // Global curl setup must happen once and before the other curl calls; call_once makes threads
  // that open their first root together wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DWORD ErrorOfCurl(CURLcode code) {
  switch (code) {
    // This is the result when OnProgress returns 1.
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_SEC_CERT_ERRORS;
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

bool StartsWithNoCase(const char* text, std::size_t size, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (size < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    // Setting bit 0x20 turns an upper-case letter into its lower-case form: H is 0x48 and becomes
    // 0x68, which is h. Characters such as '-', ':' and '/' already have that bit.
    if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
  }
  return true;
}

std::string Trimmed(const char* text, std::size_t size) {
  std::size_t begin = 0;
  while (begin < size && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (size > begin && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == ' ')) --size;
  return std::string(text + begin, size - begin);
}

// curl calls this once for each header line, including status lines and the blank line at the end.
// The line has no terminating zero, so everything works from n. Returning a count other than n
// would make curl abort.
size_t OnHeader(char* line, size_t size, size_t count, void* user) {
  auto* request = static_cast<Request*>(user);
  const std::size_t n = size * count;
  if (StartsWithNoCase(line, n, "HTTP/")) {
    // A new status line starts a new answer, after a redirect or an interim one, so what the
    // previous answer said is dropped.
    request->status = 0;
    request->hasLocation = false;
    request->hasLength = false;
    request->length.clear();
    const char* space = static_cast<const char*>(std::memchr(line, ' ', n));
    if (space != nullptr) {
      // "HTTP/1.1 404 Not Found" gives 4, 40, 404 and stops at the space. The limit of 1000 keeps
      // a long run of digits from overflowing.
      for (const char* p = space + 1; p < line + n && *p >= '0' && *p <= '9' && request->status < 1000; ++p) {
        request->status = request->status * 10 + (*p - '0');
      }
    }
  } else if (StartsWithNoCase(line, n, "Content-Length:")) {
    request->hasLength = true;
    request->length = Trimmed(line + 15, n - 15);
  } else if (StartsWithNoCase(line, n, "Location:")) {
    request->hasLocation = true;
  } else if (n <= 2 && (n == 0 || line[0] == '\r' || line[0] == '\n')) {
    // The end of one answer's headers: interim answers and redirects curl follows are not
    // the final one.
    const bool interim = request->status >= 100 && request->status < 200;
    // A 302 with a Location is followed by curl, so the wait goes on; a 302 without one is the
    // final answer, and so is a 304.
    const bool redirect = request->hasLocation &&
                          (request->status == 301 || request->status == 302 ||
                           request->status == 303 || request->status == 307 || request->status == 308);
    if (!interim && !redirect) request->headersDone = true;
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* request = static_cast<Request*>(user);
  const std::size_t n = size * count;
  // A count that differs from n makes curl stop the transfer with a write error; Drive then sees
  // the same flag and reports the cancel.
  if (request->session->Cancelled()) return 0;
  if (request->Waiting() >= kHeldLimit) {
    // Pausing refuses this delivery as a whole: curl keeps the bytes and hands them over again
    // after the resume, so they must not be appended here.
    request->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // Read bytes are dropped lazily. When all are read, clearing costs nothing; otherwise the unread
  // rest moves to the front once 1 MiB has been read. Before an append, held is thus below 2 MiB:
  // under 1 MiB read and under 1 MiB waiting.
  if (request->readPos > 0 && request->readPos == request->held.size()) {
    request->held.clear();
    request->readPos = 0;
  } else if (request->readPos >= kHeldLimit) {
    request->held.erase(request->held.begin(), request->held.begin() + static_cast<std::ptrdiff_t>(request->readPos));
    request->readPos = 0;
  }
  request->held.insert(request->held.end(), data, data + n);
  // Body bytes end the wait for headers too, should OnHeader not have taken the blank line as the
  // final one.
  request->headersDone = true;
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Request*>(user)->session->Cancelled() ? 1 : 0;
}

// One step of the transfer: runs what can run and, when that brought nothing the caller
// waits for (the final headers, or body bytes), waits up to kPollMilliseconds for the
// sockets. False when the reader cancelled.
bool Drive(Request& request, bool forBody) {
  if (request.session->Cancelled()) return false;
  int running = 0;
  curl_multi_perform(request.multi, &running);
  int left = 0;
  // The message belongs to curl and is valid for a short time, so the result is copied at once.
  // Here done means finished, not successful.
  while (CURLMsg* message = curl_multi_info_read(request.multi, &left)) {
    if (message->msg == CURLMSG_DONE) {
      request.done = true;
      request.result = message->data.result;
    }
  }
  const bool gotIt = forBody ? request.Waiting() > 0 : request.headersDone;
  // Waiting would be pointless after the end or when the wanted data has come, and would slow each
  // read by up to 50 ms.
  if (!request.done && running > 0 && !gotIt) {
    curl_multi_poll(request.multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
  // Checked again because the flag may have been raised during the wait.
  return !request.session->Cancelled();
}

// Splits "A: 1\r\nB: 2\r\n" into two entries. Empty lines are skipped, and a last line without a
// line end is still taken. curl_slist_append copies the text, so the temporary string may go.
void AddHeaderLines(Request& request, std::string_view headers) {
  while (!headers.empty()) {
    std::size_t end = headers.find("\r\n");
    std::string_view line = headers.substr(0, end);
    if (!line.empty()) request.headerList = curl_slist_append(request.headerList, std::string(line).c_str());
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 2);
  }
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags) {
  if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
      accessType != INTERNET_OPEN_TYPE_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (accessType == INTERNET_OPEN_TYPE_PROXY && (proxy == nullptr || *proxy == '\0')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  StartCurl();
  auto root = std::make_unique<InternetHandle>(Kind::kRoot);
  root->session = std::make_shared<Session>();
  root->session->accessType = accessType;
  if (accessType == INTERNET_OPEN_TYPE_PROXY) root->session->proxy = proxy;
  {
    // The path is copied into the session, so a later change affects roots opened after it.
    std::lock_guard<std::mutex> guard(CaFileLock());
    root->session->caFile = TestCaFile();
  }
  return Register(std::move(root));
}

BOOL ZdInternetSetCancelFlag(HINTERNET root, const std::atomic<bool>* flag) {
  InternetHandle* handle = Find(root, Kind::kRoot);
  if (handle == nullptr) return FALSE;
  handle->session->cancel.store(flag);
  return TRUE;
}

void ZdInternetUseCaFileForTests(const char* path) {
  std::lock_guard<std::mutex> guard(CaFileLock());
  TestCaFile() = path != nullptr ? path : "";
}

// Opens no network connection: it records the host and port for the URL that HttpOpenRequestA
// builds.
HINTERNET InternetConnectA(HINTERNET root, LPCSTR host, INTERNET_PORT port, LPCSTR userName,
                           LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
  InternetHandle* parent = Find(root, Kind::kRoot);
  if (parent == nullptr) return nullptr;
  if (host == nullptr || *host == '\0' || service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connection = std::make_unique<Connection>();
  connection->session = parent->session;
  connection->host = host;
  connection->port = port;
  return Register(std::move(connection));
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR objectName, LPCSTR version,
                           LPCSTR referrer, LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
  auto* parent = static_cast<Connection*>(Find(connection, Kind::kConnection));
  if (parent == nullptr) return nullptr;
  auto request = std::make_unique<Request>();
  request->session = parent->session;
  request->verb = verb != nullptr && *verb != '\0' ? verb : "GET";
  request->secure = (flags & INTERNET_FLAG_SECURE) != 0;
  std::string host = parent->host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string object = objectName != nullptr ? objectName : "";
  if (object.empty() || object.front() != '/') object.insert(object.begin(), '/');
  request->url = std::string(request->secure ? "https://" : "http://") + host + ":" +
                 std::to_string(parent->port) + object;
  return Register(std::move(request));
}

BOOL HttpSendRequestA(HINTERNET handle, LPCSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
  auto* request = static_cast<Request*>(Find(handle, Kind::kRequest));
  if (request == nullptr) return FALSE;
  if (request->sent) return Fail(ERROR_INVALID_PARAMETER);
  // Set before anything can fail, so a request gets one attempt; a further try needs a new request
  // handle.
  request->sent = true;
  request->easy = curl_easy_init();
  request->multi = curl_multi_init();
  if (request->easy == nullptr || request->multi == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  CURL* easy = request->easy;
  const Session& session = *request->session;

  curl_easy_setopt(easy, CURLOPT_URL, request->url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure request stays secure: its redirects may lead to https only.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request->secure ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Certificates and host names are always checked, whatever flags the caller passed.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Replaces curl's default certificate bundle for this request.
  if (!session.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, session.caFile.c_str());
  if (session.accessType == INTERNET_OPEN_TYPE_DIRECT) {
    // An empty string turns proxies off, including those from environment variables. With
    // INTERNET_OPEN_TYPE_PRECONFIG the option is left unset and curl reads the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  } else if (session.accessType == INTERNET_OPEN_TYPE_PROXY) {
    curl_easy_setopt(easy, CURLOPT_PROXY, session.proxy.c_str());
    // Overrides a no_proxy environment variable, so the named proxy serves every host.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  }
  // Without this, a proxy's "200" to CONNECT would reach OnHeader and end the send before the real
  // server had answered.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above, a transfer slower than 1 byte per second for 60 seconds ends as
  // a timeout. There is no limit on the total time, so a long download may go on.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps curl from using signals for timeouts, which do not go well with several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
  // A cancelled request ends at once: its end does not wait for a name lookup still running
  // (the player's end abandons a pending download and must not wait on the resolver).
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, request);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request);
  // curl calls OnProgress only with this set to 0; the callback lets a cancel take effect while no
  // data arrives.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, request);

  if (headers != nullptr) {
    // A length of -1 means that the text ends at its terminating zero.
    const std::size_t n = headersLength == static_cast<DWORD>(-1) ? std::strlen(headers) : headersLength;
    AddHeaderLines(*request, std::string_view(headers, n));
  }
  // No waiting for a "100 Continue" before a body.
  request->headerList = curl_slist_append(request->headerList, "Expect:");
  // curl does not copy the list, so it stays in the request until the destructor.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request->headerList);
  if (request->verb == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request->verb == "POST") {
    // The size must be set before CURLOPT_COPYPOSTFIELDS, which copies that many bytes at once.
    // The body may then contain zero bytes, and the caller's buffer is free after the call.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(optional != nullptr ? optionalLength : 0));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, optional != nullptr ? static_cast<const char*>(optional) : "");
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request->verb.c_str());
  }
  curl_multi_add_handle(request->multi, easy);

  // Body bytes that come along with the headers wait in held for the first read.
  while (!request->headersDone && !request->done) {
    if (!Drive(*request, false)) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  }
  // A transfer that failed after the final headers fails at the reads, once the bytes that
  // came are taken.
  if (!request->headersDone) {
    return Fail(request->result != CURLE_OK ? ErrorOfCurl(request->result) : ERROR_INTERNET_CONNECTION_ABORTED);
  }
  return TRUE;
}

BOOL HttpQueryInfoA(HINTERNET handle, DWORD infoLevel, LPVOID buffer, DWORD* bufferLength, DWORD* index) {
  auto* request = static_cast<Request*>(Find(handle, Kind::kRequest));
  if (request == nullptr) return FALSE;
  if (!request->headersDone || bufferLength == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The low 16 bits name the item and the bits above carry flags such as HTTP_QUERY_FLAG_NUMBER.
  const DWORD what = infoLevel & 0xFFFF;
  const bool asNumber = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
  std::string text;
  if (what == HTTP_QUERY_STATUS_CODE) {
    text = std::to_string(request->status);
  } else if (what == HTTP_QUERY_CONTENT_LENGTH) {
    if (!request->hasLength) return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    text = request->length;
  } else {
    return Fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  if (asNumber) {
    if (*bufferLength < sizeof(DWORD) || buffer == nullptr) {
      *bufferLength = sizeof(DWORD);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    DWORD value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<DWORD>(c - '0');
    }
    std::memcpy(buffer, &value, sizeof value);
    *bufferLength = sizeof(DWORD);
    return TRUE;
  }
  // The two lengths differ by the terminator: for "200" a short buffer is told 4, while success
  // reports 3.
  if (buffer == nullptr || *bufferLength < text.size() + 1) {
    *bufferLength = static_cast<DWORD>(text.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *bufferLength = static_cast<DWORD>(text.size());
  return TRUE;
}

// Returns what waits, up to bytesToRead, and may give less than asked for. The caller repeats
// until a call succeeds with 0 bytes, which marks the end of the body.
BOOL InternetReadFile(HINTERNET handle, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead) {
  auto* request = static_cast<Request*>(Find(handle, Kind::kRequest));
  if (request == nullptr) return FALSE;
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead != 0) || !request->sent) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *bytesRead = 0;
  while (request->Waiting() == 0 && !request->done) {
    if (request->paused) {
      // Cleared before the call, because curl_easy_pause can run OnBody from inside, and OnBody
      // may set it again.
      request->paused = false;
      curl_easy_pause(request->easy, CURLPAUSE_CONT);
      continue;
    }
    if (!Drive(*request, true)) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  }
  if (request->session->Cancelled()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  const std::size_t n = std::min<std::size_t>(bytesToRead, request->Waiting());
  // A failed transfer is reported here, after the bytes that did arrive have been handed out.
  if (n == 0) {
    if (request->result != CURLE_OK) return Fail(ErrorOfCurl(request->result));
    return TRUE;
  }
  std::memcpy(buffer, request->held.data() + request->readPos, n);
  request->readPos += n;
  *bytesRead = static_cast<DWORD>(n);
  // A paused transfer goes on once the reader has taken half of what was held.
  if (request->paused && request->Waiting() < kHeldLimit / 2) {
    // Comes after the copy and the move of readPos, as the resume can run OnBody, which may shift
    // held. Resuming below 524288 waiting bytes rather than just under the limit avoids a pause
    // and resume at each small read.
    request->paused = false;
    curl_easy_pause(request->easy, CURLPAUSE_CONT);
  }
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  InternetHandle* raw = nullptr;
  {
    std::lock_guard<std::mutex> guard(HandleLock());
    raw = static_cast<InternetHandle*>(handle);
    // A second close of the same handle finds no entry and fails without touching the freed
    // object.
    if (LiveHandles().erase(raw) == 0) return Fail(ERROR_INVALID_HANDLE);
  }
  // Outside the lock, because ending a request runs curl's cleanup, which would otherwise hold up
  // calls on other handles.
  delete raw;
  return TRUE;
}
