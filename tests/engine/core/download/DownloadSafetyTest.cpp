// What a download may not do: write outside the game folder or plant programs, trust a
// server whose certificate does not hold, or go around the proxy choice.
#include <sys/resource.h>

#include <cstdlib>

#include "engine/text/Language.h"
#include "engine/text/UiText.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/DiskSpace.h"
#include "tests/engine/core/download/DownloadTestSupport.h"

namespace zd_test {
namespace {

TEST(DownloadNames, FileNamesAndReportsOfUrls) {
  struct NameCase {
    const char* url;
    const char* name;
  };
  const NameCase names[] = {
      {"http://h/a/b.txt", "b.txt"},       {"http://h/a/", "index.htm"},
      {"http://h/a.txt?q=/x/y", "a.txt"},  {"https://h", "h"},
      {"http://h:81", "h"},                {"noscheme", ""},
      {"http://h/a\\..\\..\\x.exe", "a\\..\\..\\x.exe"},
  };
  for (const NameCase& c : names) EXPECT_EQ(engine::DownloadFileNameOfUrl(c.url), c.name) << c.url;

  for (const char* bad : {"", ".", "..", "a..b", "a\\b", "a:b", "a\x01", "a\x7F"}) {
    EXPECT_FALSE(engine::IsAcceptableDownloadName(bad)) << bad;
  }
  EXPECT_FALSE(engine::IsAcceptableDownloadName(std::string(engine::kDownloadFileNameLimit + 1, 'a')));
  EXPECT_TRUE(engine::IsAcceptableDownloadName(std::string(engine::kDownloadFileNameLimit, 'a')));
  EXPECT_TRUE(engine::IsAcceptableDownloadName("save.dat"));

  for (const char* refused : {"x.exe", "X.EXE", "a/b.dll", "lib.so", "lib.so.1", "run.sh", "Evt.common", "x.exe."}) {
    EXPECT_TRUE(engine::HasRefusedDownloadExtension(refused)) << refused;
  }
  for (const char* allowed : {"x.txt", "example.com", "shop.png", "a.exe/b.txt", "sol"}) {
    EXPECT_FALSE(engine::HasRefusedDownloadExtension(allowed)) << allowed;
  }

  EXPECT_EQ(engine::UrlForReport("https://user:secret@h:8/p/q.txt?token=abc#f"), "https://h:8/p/q.txt");
  EXPECT_EQ(engine::UrlForReport("http://h/" + std::string(300, 'a')).size(), 240u);
}

// Peak resident memory of this process so far, in bytes.
std::int64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// A server may announce any length below 2^31 or send text without end: one cap holds for every
// answer (refused before a byte is taken when announced beyond it), a smaller one for text a
// variable receives; nothing stays in the game folder and the memory does not grow with them.
TEST_F(DownloadTest, AnnouncedLengthsAndTextResultsAreCapped) {
  struct Case {
    const char* path;
    bool noFile;
    std::int32_t variable;
    bool convert;
  };
  const Case cases[] = {
      {"/announce/2147483646", false, 0, false},
      {"/announce/2147483646", true, 3000010, true},
      {"/announce/2147483646", false, 3000010, false},
      {"/announce/100000001", false, 0, false},
      {"/text/300000000", true, 3000010, true},
      {"/text/300000000", false, 3000010, false},
  };
  const std::int64_t before = PeakResidentBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    host_.variables.clear();
    ASSERT_TRUE(job_->StartDownload(Url(c.path), "big.bin", c.noFile, c.variable, nullptr, false, "", c.convert));
    Finish();
    EXPECT_EQ(State(), -1);
    EXPECT_TRUE(host_.variables.empty());
    EXPECT_TRUE(FilesInGameFolder().empty());
  }
  EXPECT_LT(PeakResidentBytes() - before, 300LL * 1024 * 1024);
}

// Caps the free space the file layer reports while it lives.
class FreeSpaceCap {
 public:
  explicit FreeSpaceCap(ULONGLONG bytes) { ZdCapFreeSpaceForTests(bytes); }
  ~FreeSpaceCap() { ZdCapFreeSpaceForTests(0); }
  FreeSpaceCap(const FreeSpaceCap&) = delete;
  FreeSpaceCap& operator=(const FreeSpaceCap&) = delete;
};

// A file whose announced length the game folder's volume cannot hold is not started: the
// download fails with its message, the old file stays and no temporary file remains. A volume
// with exactly the announced room takes it, and a text-only result needs no room at all.
TEST_F(DownloadTest, AnnouncedLengthBeyondTheFreeSpaceIsNotStarted) {
  constexpr ULONGLONG kLength = 1000000;
  struct Case {
    ULONGLONG free;
    bool noFile;
    int state;
  };
  const Case cases[] = {
      {kLength - 1, false, -1},
      {1, false, -1},
      {kLength, false, 1},
      {1, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "free " << c.free << (c.noFile ? " text only" : " file"));
    host_.reports.clear();
    host_.variables.clear();
    Put("room.bin", "old");
    {
      FreeSpaceCap cap(c.free);
      ASSERT_TRUE(job_->StartDownload(Url("/big/1000000"), "room.bin", c.noFile, c.noFile ? 3000010 : 0, nullptr,
                                      false, "", false));
      Finish();
    }
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(FilesInGameFolder(), std::vector<std::string>{"room.bin"});
    if (c.noFile) {
      EXPECT_TRUE(Get("room.bin") == "old") << "the old file was replaced";
      ASSERT_EQ(host_.variables.size(), 1u);
      EXPECT_EQ(host_.variables[0].first, 3000010);
    } else if (c.state == 1) {
      EXPECT_EQ(std::filesystem::file_size(root_ / "room.bin"), kLength);
      EXPECT_TRUE(host_.reports.empty());
    } else {
      EXPECT_TRUE(Get("room.bin") == "old") << "the old file was replaced";
      ASSERT_EQ(host_.reports.size(), 1u);
      EXPECT_EQ(host_.reports[0].message, "ファイル 1000000 のダウンロードに失敗しました");
      EXPECT_EQ(host_.reports[0].detail, Url("/big/1000000"));
    }
  }
}

// The refusal of a file the volume cannot hold speaks the game's UI language: its message
// comes from the UI text table (here the real one, in English), the file name put in after.
TEST_F(DownloadTest, TheFreeSpaceRefusalComesFromTheUiTextTable) {
  const std::int32_t language = UiLanguage;
  UiLanguage = 1;
  host_.lookUp = [](const std::string& japanese) { return std::string(LookupUiText(ZdUtf8ToUtf16(japanese))); };
  {
    FreeSpaceCap cap(10);
    ASSERT_TRUE(job_->StartDownload(Url("/big/1000000"), "room.bin", false, 0, nullptr, false, "", false));
    Finish();
  }
  UiLanguage = language;
  EXPECT_EQ(State(), -1);
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].message, "Failed to download file 1000000");
  EXPECT_TRUE(FilesInGameFolder().empty());
}

// A text result within the cap is converted on the worker in steps that end on a character
// boundary (here after a line end), each at most kTextConvertStep bytes.
TEST_F(DownloadTest, TextResultsAreConvertedInBoundedSteps) {
  ASSERT_TRUE(job_->StartDownload(Url("/text/1000000"), "t.txt", true, 3000010, nullptr, false, "", true));
  Finish();
  EXPECT_EQ(State(), 1);
  ASSERT_EQ(host_.variables.size(), 1u);
  const std::string& got = host_.variables[0].second;
  ASSERT_EQ(got.rfind("[0,0,0]<cp>", 0), 0u) << got.substr(0, 40);
  std::string whole;
  std::size_t steps = 0;
  for (std::size_t at = got.find("<cp>"); at != std::string::npos;) {
    const std::size_t next = got.find("<cp>", at + 4);
    const std::string step = got.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4);
    EXPECT_LE(step.size(), engine::kTextConvertStep);
    EXPECT_EQ(step.back(), '\n');
    whole += step;
    ++steps;
    at = next;
  }
  EXPECT_GT(steps, 1u);
  EXPECT_EQ(whole.size(), 1000000u);
  EXPECT_EQ(whole.substr(0, 20), "text line\ntext line\n");
}

TEST_F(DownloadTest, RefusedTargetsEndTheJobBeforeAnyTransfer) {
  struct Refused {
    const char* url;
    const char* target;
  };
  const Refused cases[] = {
      {"/file/a.txt", "../outside.txt"}, {"/file/a.txt", "C:/x.txt"},    {"/file/a.txt", "run.exe"},
      {"/file/a.txt", "Data/lib.dll"},   {"/file/x.sh", "scripts/"},     {"/file/a.txt", "Data/e.common"},
      {"/file/a.txt", "sub/..\\x"},
  };
  for (bool testPlay : {false, true}) {
    host_.testPlay = testPlay;
    for (const Refused& c : cases) {
      SCOPED_TRACE(c.target);
      host_.reports.clear();
      std::int32_t wait = 0;
      EXPECT_TRUE(job_->StartDownload(Url(c.url), c.target, false, 0, &wait, false, "", false));
      EXPECT_FALSE(job_->Busy());
      EXPECT_EQ(wait, 0);
      job_->PollDownload();
      EXPECT_EQ(State(), -1);
      // Reported in test play only, with the processing point.
      ASSERT_EQ(host_.reports.size(), testPlay ? 1u : 0u);
      if (testPlay) {
        EXPECT_EQ(host_.reports[0].message,
                  "[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。");
        EXPECT_EQ(host_.reports[0].point, "at the test");
      }
    }
  }
  EXPECT_TRUE(FilesInGameFolder().empty());
  EXPECT_TRUE(std::filesystem::is_empty(outside_));
}

TEST_F(DownloadTest, UnusableFileNamesAreReportedWithTheUrlShownSafely) {
  for (const char* url : {"nothing", "http://user:pw@localhost:1/a\\..\\x.txt?key=secret"}) {
    host_.reports.clear();
    EXPECT_TRUE(job_->StartDownload(url, "d/", false, 0, nullptr, false, "", false));
    EXPECT_FALSE(job_->Busy());
    ASSERT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(host_.reports[0].message, "URLにファイル名が指定されていません");
    EXPECT_EQ(host_.reports[0].detail.find("secret"), std::string::npos);
    EXPECT_EQ(host_.reports[0].detail.find("pw"), std::string::npos);
  }
  EXPECT_EQ(host_.reports[0].detail, "URL : http://localhost:1/a\\..\\x.txt");
  EXPECT_TRUE(FilesInGameFolder().empty());
}

TEST_F(DownloadTest, LinkLeadingOutsideIsNotFollowed) {
  std::filesystem::create_directory_symlink(outside_, root_ / "out");
  EXPECT_TRUE(Run(Url("/file/a.txt"), "out/a.txt"));
  EXPECT_EQ(State(), -1);
  EXPECT_TRUE(std::filesystem::is_empty(outside_));
}

TEST_F(DownloadTest, HttpsChecksCertificatesAndHostNames) {
  const TestCertificates& certificates = MakeTestCertificates();
  ASSERT_TRUE(certificates.made) << "openssl could not make the test certificates";
  ZdInternetUseCaFileForTests(certificates.Path("ca.pem").c_str());
  struct TlsCase {
    const char* certificate;
    int state;
  };
  // Another host's certificate and an expired one are refused although the request passes
  // the flags that once ignored them.
  for (const TlsCase& c : {TlsCase{"good", 1}, TlsCase{"other", -1}, TlsCase{"expired", -1}}) {
    SCOPED_TRACE(c.certificate);
    LoopbackServer tls({"https", certificates.Path((std::string(c.certificate) + ".pem").c_str()),
                                          certificates.Path((std::string(c.certificate) + ".key").c_str())});
    ASSERT_GT(tls.Port(), 0);
    const std::string url = "https://localhost:" + std::to_string(tls.Port()) + "/file/s.txt";
    EXPECT_TRUE(Run(url, std::string(c.certificate) + ".txt"));
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(std::filesystem::exists(root_ / (std::string(c.certificate) + ".txt")), c.state == 1);
  }
  EXPECT_EQ(Get("good.txt"), "body of s.txt");
  // Without the test CA the server's certificate is not trusted.
  ZdInternetUseCaFileForTests(nullptr);
  LoopbackServer tls({"https", certificates.Path("good.pem"), certificates.Path("good.key")});
  EXPECT_TRUE(Run("https://localhost:" + std::to_string(tls.Port()) + "/file/s.txt", "again.txt"));
  EXPECT_EQ(State(), -1);
}

// An https request never ends on plain http: a redirect down to it is refused before any file
// is written, while a redirect to another https place, or from http up to https, is followed.
TEST_F(DownloadTest, HttpsRedirectsStayOnHttps) {
  const TestCertificates& certificates = MakeTestCertificates();
  ASSERT_TRUE(certificates.made) << "openssl could not make the test certificates";
  ZdInternetUseCaFileForTests(certificates.Path("ca.pem").c_str());
  LoopbackServer tls({"https", certificates.Path("good.pem"), certificates.Path("good.key")});
  ASSERT_GT(tls.Port(), 0);
  const std::string secure = "https://localhost:" + std::to_string(tls.Port());
  const std::string plain = Url("");
  struct RedirectCase {
    std::string from;
    std::string to;
    const char* file;
    int state;
  };
  const RedirectCase cases[] = {
      {secure, plain + "/file/r.txt", "down.txt", -1},
      {secure, secure + "/file/r.txt", "secure.txt", 1},
      {plain, secure + "/file/r.txt", "up.txt", 1},
      {plain, plain + "/file/r.txt", "plain.txt", 1},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.from + " to " + c.to);
    EXPECT_TRUE(Run(c.from + "/goto?to=" + c.to, c.file));
    EXPECT_EQ(State(), c.state);
    EXPECT_EQ(std::filesystem::exists(root_ / c.file), c.state == 1);
    if (c.state == 1) {
      EXPECT_EQ(Get(c.file), "body of r.txt");
    }
  }
  EXPECT_EQ(FilesInGameFolder(), (std::vector<std::string>{"plain.txt", "secure.txt", "up.txt"}));
}

TEST_F(DownloadTest, ProxySettingChoosesTheRoute) {
  LoopbackServer proxy({"proxy"});
  ASSERT_GT(proxy.Port(), 0);
  const std::string proxyPort = std::to_string(proxy.Port());
  // The environment names a proxy that does not exist: "NO" must connect directly.
  ProxyEnvironment environment("http://127.0.0.1:1");
  host_.proxy = "NO";
  EXPECT_TRUE(Run(Url("/file/d.txt"), "direct.txt"));
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Get("direct.txt"), "body of d.txt");

  // Empty: the environment's proxy, which here leads nowhere.
  host_.proxy = "";
  EXPECT_TRUE(Run(Url("/file/e.txt"), "env.txt"));
  EXPECT_EQ(State(), -1);

  // A named proxy carries the request (the proxy relays it to the server).
  host_.proxy = "127.0.0.1";
  host_.proxyPort = proxyPort;
  EXPECT_TRUE(Run(Url("/echo?via=proxy"), "named.txt"));
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Get("named.txt"), "/echo?via=proxy");
  EXPECT_EQ(proxy.ReadLine(), "PROXIED " + Url("/echo?via=proxy"));
  // The same through the environment's proxy when that is the real one.
  ProxyEnvironment working("http://127.0.0.1:" + proxyPort);
  host_.proxy = "";
  EXPECT_TRUE(Run(Url("/file/f.txt"), "env2.txt"));
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(proxy.ReadLine(), "PROXIED " + Url("/file/f.txt"));
}

}  // namespace
}  // namespace zd_test
