// The start-up move of staged downloads with links planted in the game folder: nothing outside
// the game changes, whatever stays behind is named in the log, and plain staged files beside
// the links still arrive.
#include <algorithm>
#include <filesystem>

#include "engine/core/EngineServices.h"
#include "tests/engine/core/download/DownloadTestSupport.h"
#include "tests/engine/core/download/StagedLinkCases.h"

namespace zd_test {
namespace {

namespace fs = std::filesystem;

// The engine's log lines, gathered while it lives.
class StagingLogCapture : public engine::LibraryServices {
 public:
  StagingLogCapture() {
    services_.SetLibrary(this);
    engine::SetEngineServices(&services_);
  }
  ~StagingLogCapture() override { engine::SetEngineServices(nullptr); }
  void WriteLog(const std::string& text) override { lines += text; }
  std::string lines;

 private:
  engine::EngineServices services_;
};

std::size_t CountLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(DownloadTest, StagedLinksAreNeverFollowedAndAreNamedInTheLog) {
  for (const StagedLinkCase& c : StagedLinkCases()) {
    SCOPED_TRACE(c.name);
    for (const fs::path& folder : {root_ / "Data", outside_}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    FillOutsideFolder(outside_);
    c.plant(root_, outside_);
    const auto outsideBefore = FilesBelow(outside_);
    StagingLogCapture log;
    job_->RemoveDownloadFolder();
    EXPECT_EQ(FilesBelow(outside_), outsideBefore);
    for (const std::string& link : c.named) {
      EXPECT_TRUE(fs::is_symlink(root_ / link)) << link;
      EXPECT_NE(log.lines.find((root_ / link).string() + "\n"), std::string::npos) << link << "\n"
                                                                                   << log.lines;
    }
    EXPECT_EQ(CountLines(log.lines), c.named.size()) << log.lines;
    for (const std::string& file : c.arrived) EXPECT_EQ(Get("Data/" + file), "staged ok") << file;
    // Nothing arrived through a link: the refused entries are still staged, or were links.
    EXPECT_FALSE(fs::exists(root_ / "Data" / "s.txt"));
    EXPECT_FALSE(fs::exists(root_ / "Data" / "planted.txt"));
  }
}

// A staging folder reached through a link (here the data folder itself) is not the game's:
// nothing in it moves and it is not removed.
TEST_F(DownloadTest, StagingFolderOutsideTheGameFolderIsLeftAlone) {
  PutAt(outside_ / "Data" / "_NetDownloadData" / "new.txt", "staged outside");
  PutAt(outside_ / "Data" / "old.txt", "outside data");
  fs::create_directory_symlink(outside_ / "Data", root_ / "Data");
  const auto outsideBefore = FilesBelow(outside_);
  StagingLogCapture log;
  job_->RemoveDownloadFolder();
  EXPECT_EQ(FilesBelow(outside_), outsideBefore);
  EXPECT_NE(log.lines.find((root_ / "Data" / "_NetDownloadData").string()), std::string::npos)
      << log.lines;
}

}  // namespace
}  // namespace zd_test
