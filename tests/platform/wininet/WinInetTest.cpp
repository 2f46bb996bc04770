// The WinINet stand-in: URL splitting, and requests against the loopback server (redirects,
// header queries, reads, the cancel flag, handle checks).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/wininet/WinInet.h"
#include "testkit/LoopbackServer.h"
#include "tests/support/PollUntil.h"

namespace {

// One URL and the parts expected from it. In a row whose ok is FALSE the remaining fields are
// placeholders that are not compared.
struct CrackCase {
  const char* url;
  BOOL ok;
  INTERNET_SCHEME scheme;
  INTERNET_PORT port;
  const char* host;
  const char* path;
};

TEST(WinInetUrl, SplitsSchemeHostPortAndPath) {
  const CrackCase cases[] = {
      {"http://example.org/a/b.txt?x=1#frag", TRUE, INTERNET_SCHEME_HTTP, 80, "example.org", "/a/b.txt?x=1"},
      {"HTTPS://Example.org:8443", TRUE, INTERNET_SCHEME_HTTPS, 8443, "Example.org", ""},
      {"http://user:pw@h:81/p", TRUE, INTERNET_SCHEME_HTTP, 81, "h", "/p"},
      {"http://[::1]:8080/v6", TRUE, INTERNET_SCHEME_HTTP, 8080, "[::1]", "/v6"},
      {"ftp://h/file", TRUE, INTERNET_SCHEME_UNKNOWN, 0, "h", "/file"},
      {"http://h:0/", FALSE, INTERNET_SCHEME_HTTP, 0, "", ""},
      {"http://h:70000/", FALSE, INTERNET_SCHEME_HTTP, 0, "", ""},
      {"http://h:8a/", FALSE, INTERNET_SCHEME_HTTP, 0, "", ""},
      {"no-scheme", FALSE, INTERNET_SCHEME_HTTP, 0, "", ""},
      {"http:///path", FALSE, INTERNET_SCHEME_HTTP, 0, "", ""},
      {"http://a b/", FALSE, INTERNET_SCHEME_HTTP, 0, "", ""},
  };
  for (const CrackCase& c : cases) {
    SCOPED_TRACE(c.url);
    char host[64] = {}, path[64] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    // The length goes in as the buffer's capacity and comes back as the text's length without its
    // terminator: 64 becomes 11 for "example.org".
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    ASSERT_EQ(InternetCrackUrlA(c.url, 0, 0, &parts), c.ok);
    // A refused URL is judged by its error code alone, and the loop moves on to the next row.
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
      continue;
    }
    EXPECT_EQ(parts.nScheme, c.scheme);
    EXPECT_EQ(parts.nPort, c.port);
    EXPECT_STREQ(host, c.host);
    EXPECT_STREQ(path, c.path);
    EXPECT_EQ(parts.dwHostNameLength, std::strlen(c.host));
  }
  // A part longer than its buffer.
  char small[4];
  URL_COMPONENTSA parts{};
  parts.lpszHostName = small;
  parts.dwHostNameLength = sizeof small;
  EXPECT_FALSE(InternetCrackUrlA("http://longhost/", 0, 0, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // On failure the length is the size needed, terminator included: the eight letters of "longhost"
  // and one more. On success the terminator is not counted.
  EXPECT_EQ(parts.dwHostNameLength, 9u);
}

// The suite shares one server, while each test opens its own chain of handles: the connection is
// made from the root and the request from the connection.
class WinInetRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new zd_test::LoopbackServer({"http"}); }
  static void TearDownTestSuite() { delete server_; }
  void TearDown() override { Close(); }
  // Closes the handles in the reverse of the order they were opened. Clearing them lets a test
  // close early and open another request, with TearDown calling this again at no harm.
  void Close() {
    if (request_ != nullptr) InternetCloseHandle(request_);
    if (connection_ != nullptr) InternetCloseHandle(connection_);
    if (root_ != nullptr) InternetCloseHandle(root_);
    request_ = connection_ = root_ = nullptr;
  }
  // Opens and sends a GET of the path; the send's result.
  BOOL Get(const char* path) {
    // The three members are overwritten here, so a test that sends a second request has to call
    // Close first.
    root_ = InternetOpenA("MOSS", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    connection_ = InternetConnectA(root_, "localhost", static_cast<INTERNET_PORT>(server_->Port()), nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, 0, 0);
    request_ = HttpOpenRequestA(connection_, "GET", path, nullptr, nullptr, nullptr, INTERNET_FLAG_RELOAD, 0);
    const char* headers = "Accept: */*\r\n\r\n";
    return HttpSendRequestA(request_, headers, static_cast<DWORD>(std::strlen(headers)), nullptr, 0);
  }
  DWORD Status() {
    // The size goes in as the room available; the number flag asks for the status as a DWORD
    // instead of text.
    DWORD status = 0, size = sizeof status;
    EXPECT_TRUE(HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr));
    return status;
  }
  // A successful read of zero bytes marks the end of the body. A failed read ends the loop too, so
  // the result may be a partial body, which the caller's comparison then shows.
  std::string ReadAll() {
    std::string body;
    char chunk[4096];
    DWORD n = 0;
    while (InternetReadFile(request_, chunk, sizeof chunk, &n) && n > 0) body.append(chunk, n);
    return body;
  }

  static inline zd_test::LoopbackServer* server_ = nullptr;
  HINTERNET root_ = nullptr, connection_ = nullptr, request_ = nullptr;
};

TEST_F(WinInetRequestTest, FollowsUpToFiveRedirects) {
  ASSERT_TRUE(Get("/redirect/5"));
  // The redirects are followed inside the send, so the status seen here is the final answer's.
  EXPECT_EQ(Status(), 200u);
  EXPECT_EQ(ReadAll(), "arrived");
  Close();
  EXPECT_FALSE(Get("/redirect/6"));
}

TEST_F(WinInetRequestTest, QueriesStatusAndLengthAndReadsInPieces) {
  ASSERT_TRUE(Get("/big/10000"));
  EXPECT_EQ(Status(), 200u);
  char length[8];
  // Three bytes cannot hold "10000", so the query fails and size becomes 6, five digits and the
  // terminator. As the call overwrites size, it is set again before the retry.
  DWORD size = 3;
  EXPECT_FALSE(HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 6u);
  size = sizeof length;
  ASSERT_TRUE(HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  EXPECT_STREQ(length, "10000");
  char chunk[4096];
  DWORD n = 0;
  ASSERT_TRUE(InternetReadFile(request_, chunk, sizeof chunk, &n));
  // One read may deliver less than the buffer holds, so its count is only bounded here; the exact
  // total is checked by adding it to what ReadAll still finds.
  EXPECT_LE(n, 4096u);
  EXPECT_EQ(static_cast<unsigned char>(chunk[1]), 1);
  EXPECT_EQ(ReadAll().size() + n, 10000u);

  // No length header: that query fails, the body ends with the connection.
  Close();
  ASSERT_TRUE(Get("/nolength"));
  size = sizeof length;
  EXPECT_FALSE(HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  EXPECT_EQ(ReadAll(), "no length here");
}

TEST_F(WinInetRequestTest, CancelFlagStopsAStalledRead) {
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(Get("/stall"));
  // The flag is set on the root handle, yet it has to stop a read on the request opened beneath
  // it.
  ASSERT_TRUE(ZdInternetSetCancelFlag(root_, &cancel));
  EXPECT_EQ(server_->ReadLine(), "STALLED");
  std::string body;
  char chunk[4096];
  // The size is tested before the read in the loop below, so no further read starts once 4096
  // bytes are in. That read would block while the flag is still down.
  DWORD n = 0;
  while (body.size() < 4096 && InternetReadFile(request_, chunk, sizeof chunk, &n) && n > 0) body.append(chunk, n);
  EXPECT_EQ(body.size(), 4096u);
  // The next read waits for bytes that never come, until another thread raises the flag.
  std::thread canceller([&cancel] { cancel = true; });
  {
    // The block keeps the watchdog to this one read.
    zd_test::Watchdog watchdog("a stalled read with the cancel flag raised");
    EXPECT_FALSE(InternetReadFile(request_, chunk, sizeof chunk, &n));
  }
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
  // The checks above do not return on failure, so the join is reached either way. Leaving with the
  // thread still joinable would terminate the program, and the thread writes to a local of this
  // test.
  canceller.join();
}

TEST(WinInetHandles, WrongAndClosedHandlesAreRefused) {
  HINTERNET root = InternetOpenA("MOSS", INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0);
  EXPECT_EQ(root, nullptr);  // a named proxy needs its name
  root = InternetOpenA("MOSS", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  ASSERT_NE(root, nullptr);
  // A root handle is live but of the wrong kind, as a request needs a connection; the error
  // differs from the one for a closed handle below.
  EXPECT_EQ(HttpOpenRequestA(root, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  DWORD n = 0;
  char byte;
  EXPECT_FALSE(InternetReadFile(root, &byte, 1, &n));
  EXPECT_TRUE(InternetCloseHandle(root));
  // The first close ended the handle, so closing the same value again must fail.
  EXPECT_FALSE(InternetCloseHandle(root));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
