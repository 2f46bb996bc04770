// The download job's transfers against the loopback server: where the body lands, what the
// progress values and the result variable show, failures and the abort.
#include <chrono>
#include <fstream>

#include "platform/fileio/FileIo.h"
#include "tests/engine/core/download/DownloadTestSupport.h"
#include "tests/support/PollUntil.h"

namespace zd_test {
namespace {

using engine::DownloadProgress;

struct SavedCase {
  const char* path;
  const char* target;
  const char* savedAs;
  const char* content;
};

TEST_F(DownloadTest, SavesTheBodyWhereUrlAndTargetSay) {
  const SavedCase cases[] = {
      {"/file/a.txt", "a.txt", "a.txt", "body of a.txt"},
      // A URL ending in "/" saves index.htm into a folder target.
      {"/", "pages/", "pages/index.htm", "index page"},
      // The query is sent but not part of the name.
      {"/echo?x=1&y=2", "got/", "got/echo", "/echo?x=1&y=2"},
      // A folder target receives the URL's name inside it; "\" separates as "/" does.
      {"/file/b.dat", "deep\\er/", "deep/er/b.dat", "body of b.dat"},
      // A named target takes the body whatever the URL's name.
      {"/file/c.txt", "Data/renamed.txt", "Data/renamed.txt", "body of c.txt"},
      // Redirects are followed.
      {"/redirect/3", "r.txt", "r.txt", "arrived"},
  };
  for (const SavedCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(Run(Url(c.path), c.target));
    EXPECT_EQ(State(), 1);
    EXPECT_EQ(Get(c.savedAs), c.content);
    EXPECT_EQ(job_->LastHttpStatus(), 200);
  }
  EXPECT_TRUE(host_.reports.empty());
  // Only the saved files: no temporary file is left.
  EXPECT_EQ(FilesInGameFolder(), (std::vector<std::string>{"Data/renamed.txt", "a.txt", "deep/er/b.dat",
                                                           "got/echo", "pages/index.htm", "r.txt"}));
}

TEST_F(DownloadTest, TargetFoldersAreFoundWhateverTheirCase) {
  Put("Data/Sub/old.txt", "x");
  EXPECT_TRUE(Run(Url("/file/ci.txt"), "data/SUB/"));
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Get("Data/Sub/ci.txt"), "body of ci.txt");
  EXPECT_FALSE(std::filesystem::exists(root_ / "data"));
}

TEST_F(DownloadTest, UrlWithoutPathTakesTheHostAsName) {
  EXPECT_EQ(engine::DownloadFileNameOfUrl("http://example.org"), "example.org");
  EXPECT_EQ(engine::DownloadFileNameOfUrl("http://user:pw@localhost:8080"), "localhost");
  // Against the server: the host's root page lands under the host's name.
  EXPECT_TRUE(Run(Url(""), "in/"));
  EXPECT_EQ(Get("in/localhost"), "index page");
}

TEST_F(DownloadTest, ProgressValuesFollowTheTransfer) {
  std::int32_t wait = 0;
  ASSERT_TRUE(job_->StartDownload(Url("/file/p.txt"), "p.txt", false, 0, &wait, false, "", false));
  EXPECT_EQ(wait, 1);
  job_->PollDownload();
  EXPECT_EQ(job_->Progress()[5] == 0 || job_->Progress()[5] == 1, true);
  Finish();
  const DownloadProgress done = job_->Progress();
  EXPECT_EQ(done[0], 13);  // "body of p.txt"
  EXPECT_EQ(done[1], 13);
  EXPECT_EQ(done[4], 0);
  EXPECT_EQ(done[5], 1);
  EXPECT_EQ(wait, 0);

  // No announced length: total -1.
  EXPECT_TRUE(Run(Url("/nolength"), "n.txt"));
  EXPECT_EQ(job_->Progress()[1], -1);
  EXPECT_EQ(job_->Progress()[0], 14);
  EXPECT_EQ(Get("n.txt"), "no length here");
}

TEST_F(DownloadTest, NotFoundEndsQuietlyWithItsStatus) {
  Put("keep.txt", "old");
  EXPECT_TRUE(Run(Url("/status/404"), "keep.txt"));
  EXPECT_EQ(State(), -1);
  EXPECT_EQ(job_->LastHttpStatus(), 404);
  EXPECT_TRUE(host_.reports.empty());
  EXPECT_EQ(Get("keep.txt"), "old");
  EXPECT_EQ(FilesInGameFolder(), std::vector<std::string>{"keep.txt"});
}

TEST_F(DownloadTest, NoFileDeliversConvertedExpandedTextOnly) {
  job_->SetOwner(5, 7, 9, 11);
  std::int32_t wait = 0;
  ASSERT_TRUE(job_->StartDownload(Url("/zero"), "z.txt", true, 3000010, &wait, false, "", true));
  Finish();
  EXPECT_EQ(State(), 1);
  // The text up to the first zero byte, converted, then expanded with the owner's values.
  ASSERT_EQ(host_.variables.size(), 1u);
  EXPECT_EQ(host_.variables[0].first, 3000010);
  EXPECT_EQ(host_.variables[0].second, "[5,7,9]<cp>ab");
  // Stored (in a frame after the command's) with reports naming the command that asked.
  EXPECT_EQ(host_.storePoints, std::vector<std::string>{"5/7 line 11"});
  EXPECT_EQ(host_.ownerPoint, "");
  EXPECT_TRUE(FilesInGameFolder().empty());
  EXPECT_EQ(wait, 0);

  // With a file too: the file holds every byte, the variable the text before the zero byte.
  ASSERT_TRUE(job_->StartDownload(Url("/zero"), "z.bin", false, 3000011, nullptr, false, "", false));
  Finish();
  EXPECT_EQ(Get("z.bin"), std::string("ab\0cd", 5));
  ASSERT_EQ(host_.variables.size(), 2u);
  EXPECT_EQ(host_.variables[1].second, "[5,7,9]ab");
}

TEST_F(DownloadTest, SecondRequestWhileOneRunsIsRefused) {
  ASSERT_TRUE(job_->StartDownload(Url("/stall"), "s.bin", false, 0, nullptr, false, "", false));
  EXPECT_EQ(http_->ReadLine(), "STALLED");
  EXPECT_FALSE(job_->StartDownload(Url("/file/x"), "x", false, 0, nullptr, false, "", false));
  EXPECT_TRUE(job_->Busy());
  job_->AbortDownload();
  EXPECT_FALSE(job_->Busy());
}

TEST_F(DownloadTest, AbortMidBodyEndsAtOnceAndLeavesNothing) {
  Put("s.bin", "old");
  std::int32_t wait = 0;
  ASSERT_TRUE(job_->StartDownload(Url("/stall"), "s.bin", false, 0, &wait, false, "", false));
  EXPECT_EQ(http_->ReadLine(), "STALLED");
  ASSERT_TRUE(host_.WaitForFirstPause());
  job_->PollDownload();
  EXPECT_EQ(job_->Progress()[1], 100000);
  {
    // The body never comes: only the abort ends the transfer (a watchdog catches one it does not).
    zd_test::Watchdog watchdog("an abort in the middle of a stalled body");
    job_->AbortDownload();
  }
  EXPECT_FALSE(job_->Busy());
  EXPECT_EQ(State(), -1);
  EXPECT_EQ(wait, 0);
  EXPECT_EQ(Get("s.bin"), "old");
  EXPECT_EQ(FilesInGameFolder(), std::vector<std::string>{"s.bin"});
  job_->PollDownload();
  EXPECT_EQ(job_->Progress()[0], -1);
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(DownloadTest, ShortBodyIsInterruptedAndKeepsTheOldFile) {
  Put("b.bin", "old");
  EXPECT_TRUE(Run(Url("/short"), "b.bin"));
  EXPECT_EQ(State(), -1);
  EXPECT_EQ(Get("b.bin"), "old");
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].message, "ファイル short のダウンロードが途中中断されてしまいました");
  EXPECT_EQ(FilesInGameFolder(), std::vector<std::string>{"b.bin"});
  // Bytes beyond the announced length are not taken.
  EXPECT_TRUE(Run(Url("/long"), "b.bin"));
  EXPECT_EQ(Get("b.bin"), "LLLLLLLLLL");
}

TEST_F(DownloadTest, HeldTemporaryNameGetsANumber) {
  // Another writer holds "t.txt_tmp": the next name is "t.txt_tmp1", and both temporary
  // names are gone afterwards apart from the held one.
  HANDLE held = CreateFileA((root_ / "t.txt_tmp").string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Run(Url("/file/t.txt"), "t.txt"));
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Get("t.txt"), "body of t.txt");
  EXPECT_FALSE(std::filesystem::exists(root_ / "t.txt_tmp1"));
  CloseHandle(held);
}

TEST_F(DownloadTest, TemporaryFileTroublesEndTheJobAndKeepTheOldFile) {
  const std::string message = "ネット接続エラー：一時ファイルが作成できませんでした\nアクセス制限などの設定をご確認ください";
  // Every one of the ten temporary names is held by another writer.
  std::vector<HANDLE> held;
  for (const char* suffix : {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
    held.push_back(CreateFileA((root_ / ("u.txt_tmp" + std::string(suffix))).string().c_str(), GENERIC_WRITE, 0,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }
  Put("u.txt", "old");
  EXPECT_TRUE(Run(Url("/file/u.txt"), "u.txt"));
  EXPECT_EQ(State(), -1);
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].message, message);
  EXPECT_EQ(host_.reports[0].detail, root_.string() + "/u.txt_tmp");
  for (HANDLE h : held) CloseHandle(h);

  // A write that fails (the disk is full) is no success either.
  host_.reports.clear();
  {
    FileSizeLimit limit(4);
    EXPECT_TRUE(Run(Url("/file/u.txt"), "u.txt"));
  }
  EXPECT_EQ(State(), -1);
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].message, message);
  EXPECT_EQ(Get("u.txt"), "old");
}

TEST_F(DownloadTest, PostSendsItsBodyAndContentType) {
  ASSERT_TRUE(job_->StartDownload(Url("/post"), "p1.txt", false, 0, nullptr, true, "a=1&b=2", false));
  Finish();
  EXPECT_EQ(Get("p1.txt"), "application/x-www-form-urlencoded|a=1&b=2");
  ASSERT_TRUE(job_->StartDownload(Url("/post"), "p2.txt", false, 0, nullptr, true,
                                  "<<CONTENT>>application/json<<CONTENT_END>>{\"k\":1}", false));
  Finish();
  EXPECT_EQ(Get("p2.txt"), "application/json|{\"k\":1}");
}

TEST_F(DownloadTest, StagedFilesMoveIntoTheDataFolderAtStart) {
  Put("Data/_NetDownloadData/a/x.txt", "staged");
  Put("Data/a/x.txt", "older");
  Put("Data/_NetDownloadData/top.txt", "top");
  job_->RemoveDownloadFolder();
  EXPECT_EQ(Get("Data/a/x.txt"), "staged");
  EXPECT_EQ(Get("Data/top.txt"), "top");
  EXPECT_FALSE(std::filesystem::exists(root_ / "Data/_NetDownloadData"));
  // Without a staging folder nothing happens.
  job_->RemoveDownloadFolder();
  EXPECT_EQ(Get("Data/a/x.txt"), "staged");
}

TEST_F(DownloadTest, ThrottleWaitsOnlyForOtherHosts) {
  // Requests to localhost never wait; others wait after recent requests (a refused name
  // ends such a request before it would connect).
  EXPECT_TRUE(Run(Url("/file/q1"), "q1"));
  EXPECT_TRUE(host_.waits.empty());
  host_.playSeconds = 100;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(job_->StartDownload("http://127.0.0.1:1/x" + std::to_string(i), "w/", true, 0, nullptr, false, "", false));
    Finish();
  }
  // First: nothing recent; second: slot 1 recent; third: slots 1 and 2.
  EXPECT_EQ(host_.waits, (std::vector<int>{200, 400}));
}

}  // namespace
}  // namespace zd_test
