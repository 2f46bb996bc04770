// Reload sources of graphs (what a graph is made again from after a device loss) and the
// Graph type's dump line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace {

using namespace ZeDod;
namespace fs = std::filesystem;

// Graphs in a fresh current folder that also holds the log.
class GraphReloadSources : public ::testing::Test {
 protected:
  // The current folder changes to the new root before OpenLogFile runs, so that the log lands
  // where Log() looks for Log.txt. A log left open from before is closed first and its folder
  // setting is reset.
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
    // writable array.
    char pattern[] = "/tmp/zd_graph_reload_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(root_);
    UseUtf8CharCode();
    CloseLogFile();
    ResetLogFolder();
    SetLogOutputEnabled(1);
    ASSERT_EQ(OpenLogFile(), 0);
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    ASSERT_EQ(InitializeGraphHandle(), 0);
  }
  // The log is closed and the old current folder restored before remove_all, so the folder is no
  // longer in use when it is deleted.
  void TearDown() override {
    TerminateGraphHandle();
    ResetGraphicsBackendForTest();
    CloseLogFile();
    SetLogOutputEnabled(0);
    ResetLogFolder();
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  // Binary mode keeps the "\r\n" line ends that the tests search for. The log is still open at
  // this point, so a line must have reached the file before its dump call returns.
  std::string Log() {
    std::ifstream in(root_ / "Log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The file name is appended outside snprintf because a full path may not fit the 96 characters
  // of the head.
  static std::string DumpLine(HandleValue handle, const char* size, const char* use, const std::string& file) {
    char head[96];
    std::snprintf(head, sizeof head, "Handle:0x%08x Size:%s UsePos:%s File:", static_cast<unsigned>(handle), size,
                  use);
    return head + file;
  }
  fs::path root_;
  fs::path previous_;
};

TEST_F(GraphReloadSources, TheDumpNamesTheFileAGraphWasLoadedFrom) {
  HandleValue sheet = CreateBlankGraph(8, 4);
  HandleValue cut = CutGraph(2, 1, 4, 2, sheet);
  // The cut is dumped while its sheet has no reload source yet, which is why its line is expected
  // to end in "None".
  ASSERT_EQ(DumpGraphHandle(&GetGraphRecord(cut, 0)->Header), 0);
  // Mirror, load option and colour key flag get the different values 1, 2 and 3, so that a mix-up
  // between the fields would show below.
  ASSERT_EQ(StoreGraphReloadSource(sheet, u"pic.png", nullptr, 0, nullptr, 0, nullptr, nullptr, 1, 2, 3, -1, 0), 0);
  const GraphReloadSource* source = GetGraphRecord(sheet, 0)->ReloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->Path, nullptr);
  std::string path;
  // Narrowing each UTF-16 unit to a char is exact only for ASCII, which the temporary folder and
  // "pic.png" keep to.
  for (const char16_t* c = source->Path; *c != 0; ++c) path += static_cast<char>(*c);
  ASSERT_GT(path.size(), 8u);  // made full
  EXPECT_EQ(path.substr(path.size() - 7), "pic.png");
  EXPECT_TRUE(path[path.size() - 8] == '\\' || path[path.size() - 8] == '/');
  EXPECT_EQ(source->Mirror, 1);
  EXPECT_EQ(source->LoadOption, 2);
  EXPECT_EQ(source->NoColourKey, 3);
  ASSERT_EQ(DumpGraphHandle(&GetGraphRecord(sheet, 0)->Header), 0);
  const std::string log = Log();
  EXPECT_NE(log.find(DumpLine(cut, "4x2", "2,1", "None") + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(DumpLine(sheet, "8x4", "0,0", path) + "\r\n"), std::string::npos) << log;
}

TEST_F(GraphReloadSources, MemoryImagesAreCopiedAndSharedGraphsCountTheirUses) {
  HandleValue first = CreateBlankGraph(4, 4);
  HandleValue second = CreateBlankGraph(4, 4);
  unsigned char bytes[5] = {1, 2, 3, 4, 5};
  unsigned char alpha[3] = {7, 8, 9};
  ASSERT_EQ(StoreGraphReloadSource(first, nullptr, bytes, 5, alpha, 3, nullptr, nullptr, 0, 0, 0, -1, 0), 0);
  // Changing the caller's buffer after the store exposes a source that only kept the pointer: its
  // first byte would read 99 instead of 1.
  bytes[0] = 99;
  GraphReloadSource* source = GetGraphRecord(first, 0)->ReloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(source->MemoryImageSize, 5);
  ASSERT_EQ(source->AlphaMemoryImageSize, 3);
  EXPECT_EQ(std::memcmp(source->MemoryImage, "\x01\x02\x03\x04\x05", 5), 0);
  EXPECT_EQ(std::memcmp(source->AlphaMemoryImage, "\x07\x08\x09", 3), 0);
  ASSERT_EQ(ShareGraphReloadSource(second, first), 0);
  EXPECT_EQ(GetGraphRecord(second, 0)->ReloadSource, source);
  EXPECT_EQ(source->UseCount, 2);
  ASSERT_EQ(ShareGraphReloadSource(second, second), 0);  // sharing its own keeps it
  EXPECT_EQ(source->UseCount, 2);
  // The second graph still holds the source, so the count falls from 2 to 1 and the pointer read
  // below stays valid.
  EXPECT_EQ(DeleteGraph(first), 0);
  EXPECT_EQ(source->UseCount, 1);
  EXPECT_EQ(std::memcmp(source->MemoryImage, "\x01\x02\x03\x04\x05", 5), 0);
  EXPECT_EQ(StoreGraphReloadSource(-1, u"x.png", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, -1, 0), -1);
}

}  // namespace
