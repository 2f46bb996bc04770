// The download job against loopback servers: a game folder of its own, a host that records
// reports and variables and skips the fixed pauses, and servers (plain, TLS with a test CA,
// a proxy) shared by the cases of the program.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/download/DownloadJob.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/wininet/WinInet.h"
#include "tests/support/GameFolders.h"
#include "testkit/LoopbackServer.h"

namespace zd_test {

struct RecordedReport {
  std::string message, detail, point;
};

class RecordingDownloadHost : public engine::DownloadHost {
 public:
  void ReportError(const std::string& message, const std::string& detail, const std::string& point) override {
    reports.push_back({message, detail, point});
  }
  // The UI text table as the player's is, when a case sets one; else the key itself.
  std::function<std::string(const std::string&)> lookUp;
  std::string LookupUiText(const std::string& japanese) override { return lookUp ? lookUp(japanese) : japanese; }
  std::string ProcessingPointText() override { return "at the test"; }
  std::string ExpandBodyText(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                             const std::string& text) override {
    return "[" + std::to_string(mapEvent) + "," + std::to_string(commonEvent) + "," + std::to_string(map) + "]" + text;
  }
  std::string CodePageToUtf8(const std::string& text) override { return "<cp>" + text; }
  void SetStringVariable(std::int32_t id, const std::string& text) override {
    variables.emplace_back(id, text);
    storePoints.push_back(ownerPoint);
  }
  void EnterOwnerPoint(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t line) override {
    ownerPoint = std::to_string(mapEvent) + "/" + std::to_string(commonEvent) + " line " + std::to_string(line);
  }
  void LeaveOwnerPoint() override { ownerPoint.clear(); }
  std::int32_t PlaySeconds() override { return playSeconds; }
  bool TestPlay() override { return testPlay; }
  std::string GameFolder() override { return gameFolder; }
  std::string DataFolder() override { return gameFolder + "Data/"; }
  std::string Proxy() override { return proxy; }
  std::string ProxyPort() override { return proxyPort; }
  void WaitMilliseconds(int ms) override { waits.push_back(ms); }
  std::int32_t NowMilliseconds() override { return static_cast<std::int32_t>(GetTickCount()); }
  // The worker's first pause comes right after the answer's headers were taken.
  int FixedPause(int ms) override {
    {
      std::lock_guard<std::mutex> guard(pauseLock);
      ++pauses;
    }
    pauseSeen.notify_all();
    return 0;
  }
  bool WaitForFirstPause() {
    std::unique_lock<std::mutex> lock(pauseLock);
    return pauseSeen.wait_for(lock, std::chrono::seconds(10), [this] { return pauses > 0; });
  }

  std::string gameFolder;
  std::string proxy;
  std::string proxyPort;
  bool testPlay = false;
  std::int32_t playSeconds = 0;
  std::vector<RecordedReport> reports;
  std::vector<std::pair<std::int32_t, std::string>> variables;
  // The place reports named at each store ("" outside the owner's point).
  std::string ownerPoint;
  std::vector<std::string> storePoints;
  std::vector<int> waits;
  std::mutex pauseLock;
  std::condition_variable pauseSeen;
  int pauses = 0;
};

// Certificates made by openssl once per program: a test CA, a server certificate for
// localhost, one for another host and an expired one, all signed by the CA.
struct TestCertificates {
  TestCertificates() = default;
  TestCertificates(TestCertificates&& other) noexcept : folder(std::move(other.folder)), made(other.made) {
    other.folder.clear();
  }
  ~TestCertificates() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  bool made = false;
  std::string Path(const char* name) const { return (folder / name).string(); }
};

inline const TestCertificates& MakeTestCertificates() {
  static TestCertificates certificates = [] {
    TestCertificates c;
    std::string pattern = (std::filesystem::temp_directory_path() / "zd_certs_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return c;
    c.folder = pattern;
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string in = "cd '" + pattern + "' && ";
    std::string script = "(" + in + "openssl req -x509 " + key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=ZdTestCA";
    auto server = [&](const char* name, const char* host, const char* days) {
      return std::string(" && openssl req ") + key + " -keyout " + name + ".key -out " + name +
             ".csr -subj /CN=" + host + " && printf 'subjectAltName=DNS:" + host + "\\n' > " + name +
             ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " +
             name + ".pem -days " + days + " -extfile " + name + ".ext";
    };
    script += server("good", "localhost", "2") + server("other", "other.invalid", "2") +
              server("expired", "localhost", "-1");
    script += ") > /dev/null 2>&1";
    c.made = std::system(script.c_str()) == 0;
    return c;
  }();
  return certificates;
}

// The proxy variables of the environment while it lives: none, or http_proxy alone.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy = "") {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    if (!proxy.empty()) setenv("http_proxy", proxy.c_str(), 1);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DownloadTest : public GameFolderTest {
 protected:
  static void SetUpTestSuite() { http_ = std::make_unique<LoopbackServer>(std::vector<std::string>{"http"}); }
  static void TearDownTestSuite() { http_.reset(); }

  void SetUp() override {
    GameFolderTest::SetUp();
    host_.gameFolder = root_.string() + "/";
    job_ = std::make_unique<engine::DownloadJob>(host_);
    ASSERT_GT(http_->Port(), 0) << "the loopback server did not start";
  }
  void TearDown() override {
    job_.reset();
    ZdInternetUseCaFileForTests(nullptr);
    GameFolderTest::TearDown();
  }
  static std::string Url(const std::string& path, int port = 0) {
    return "http://localhost:" + std::to_string(port != 0 ? port : http_->Port()) + path;
  }
  // Starts a request and takes its end as the frame poll would.
  bool Run(const std::string& url, const std::string& target, bool noFile = false, std::int32_t variable = 0,
           std::int32_t* waitFlag = nullptr) {
    const bool accepted = job_->StartDownload(url, target, noFile, variable, waitFlag, false, "", false);
    Finish();
    return accepted;
  }
  void Finish() {
    EXPECT_TRUE(job_->WaitForWorker(10000));
    job_->PollDownload();
    job_->PollDownload();  // the progress copy after the end
    EXPECT_FALSE(job_->Busy());
  }
  std::int32_t State() const { return job_->Progress()[5]; }
  // The names in the game folder (the temporary files must be gone).
  std::vector<std::string> FilesInGameFolder() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root_)) {
      if (item.is_regular_file()) names.push_back(std::filesystem::relative(item.path(), root_).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline std::unique_ptr<LoopbackServer> http_;
  // The machine's own proxy settings stay out of the loopback transfers.
  ProxyEnvironment noProxy_;
  RecordingDownloadHost host_;
  std::unique_ptr<engine::DownloadJob> job_;
};

}  // namespace zd_test
