// The renames, text files and code-page conversions of the data layer on the real
// stand-ins, in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/data/BasicData.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/LibraryFiles/DataLibraryFiles.h"
#include "tests/support/DataServicesFake.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

// Runs renames and text writes against a temporary folder while keeping the outcomes apart: report
// messages, end codes and the captions of message boxes each have their own list.
class DataLibraryTextsTest : public ::testing::Test {
 protected:
  // Made first and ended last: the data layer's services are fresh on both sides.
  DataStateScope dataState;
  std::filesystem::path folder;
  std::vector<std::string> reports;
  std::vector<int> ends;
  std::vector<std::string> boxes;

  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("gamedata_texts_" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ConnectDataFileNamesAndTextsToLibrary();
    GetDataServices().reportError = [this](bool, const std::string& m, const std::string&,
                                           const std::string&) { reports.push_back(m); };
    GetDataServices().endProgram = [this](int code) { ends.push_back(code); };
    GetDataServices().messageBox = [this](const std::string& caption, const std::string&) {
      boxes.push_back(caption);
    };
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  // Opens in binary mode so that line ends come back exactly as stored. A file that cannot be
  // opened gives an empty string, which is why the rename test asks separately whether the old
  // file is gone.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// The name with ".broken" is already taken, so an "x" is added until the name is free, here once.
// Both files keep their bytes, and the broken one is still reported and ends the program with code
// 1.
TEST_F(DataLibraryTextsTest, BrokenRenameNeverReplacesAFile) {
  ASSERT_TRUE(gamedata::WriteFileBytes(Path("a.dat"), {1, 2}));
  ASSERT_TRUE(gamedata::WriteFileBytes(Path("a.dat.broken"), {9}));
  HandleBrokenDataFile(Path("a.dat"));
  EXPECT_EQ(Contents(Path("a.dat.brokenx")), std::string("\x01\x02", 2));
  EXPECT_FALSE(std::filesystem::exists(Path("a.dat")));
  EXPECT_EQ(Contents(Path("a.dat.broken")), "\x09");
  EXPECT_EQ(ends, std::vector<int>{1});
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(DataLibraryTextsTest, TextFilesGetWindowsLineEnds) {
  // The lone line feed gains a carriage return, while the pair already in the text stays a single
  // pair.
  EXPECT_TRUE(WriteTextFile("one\ntwo\r\nthree", Path("DebugLog.txt")));
  EXPECT_EQ(Contents(Path("DebugLog.txt")), "one\r\ntwo\r\nthree");
  // The second text is shorter than the first, so leftovers would show if the file were not
  // replaced as a whole.
  EXPECT_TRUE(WriteTextFile("short", Path("DebugLog.txt")));
  EXPECT_EQ(Contents(Path("DebugLog.txt")), "short");
  // The folder does not exist and is not created for the write: the call returns false and shows
  // one message box.
  EXPECT_FALSE(WriteTextFile("x", Path("no/such/folder/log.txt")));
  EXPECT_EQ(boxes, std::vector<std::string>{"書き込みエラー"});
}

TEST_F(DataLibraryTextsTest, CodePageTextsAreConverted) {
  // Set before the read because the conversion depends on the language row. The six bytes loaded
  // below are three characters of two bytes each.
  GameLanguageRow = 1;
  DataFileCursor cursor;
  cursor.Load(gamedata::ByteWriter().String("\x83\x65\x83\x58\x83\x67").bytes);  // CP932
  EXPECT_EQ(cursor.ReadString(), "テスト");
}

}  // namespace
