/*
 * Checks both directions of the Game.ini settings: text parsed into values, and values formatted
 * and written back as exact bytes. Five of the values leave the parser through out parameters,
 * while settings without one land only in the shared object behind GameIni(), which the fixture
 * therefore resets around its tests. The disk tests work on a Game.ini in a scratch folder, and a
 * recording service object catches the message box of a failed write. Parsing and formatting are
 * also called directly on strings, which checks the rules of the text apart from those of the
 * file.
 */
#include "engine/core/GameIni.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ios>

#include "platform/fileio/FileTemporaries.h"
#include "tests/engine/core/TestSupport.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

using testing::RecordingServices;
using testing::ScratchGameFolder;
using testing::ServicesScope;

// GameIni() hands out one shared object, so a value left by one test would become input of the
// next; the reset on both sides prevents that. The member services is declared before scope
// because scope refers to it: members are built in order and destroyed in reverse.
class GameIniTest : public ::testing::Test {
 protected:
  void SetUp() override { GameIni() = GameIniSettings(); }
  void TearDown() override { GameIni() = GameIniSettings(); }
  RecordingServices services;
  ServicesScope scope{services};
  ScratchGameFolder folder;
};

// The text is a string_view so that a case made with the sv suffix keeps its length past an
// embedded zero byte, where a plain char pointer would stop.
struct ReadCase {
  std::string_view text;
  int start, soft, window, seBgm, frameSkip;
  const char* proxy;
  const char* proxyPort;
};

// The number of characters read differs by key. SoftModeFlag and SEandBGM take one, so 10 gives 1
// and 12 gives 1; WindowModeFlag has room for two, so both -1 and 10 survive; Start takes the
// longer 123 and stops at the limits of int when the digits go past them. A missing key gives its
// default, for example 1 for WindowModeFlag and 3 for SEandBGM.
TEST_F(GameIniTest, ReadsEachKeyWithItsWidthAndDefault) {
  const ReadCase cases[] = {
      {"", 0, 0, 1, 3, 0, "", ""},
      {"Start=1\r\nSoftModeFlag=10\r\nWindowModeFlag=-1\r\nSEandBGM=12\r\nFrameSkip=2\r\n", 1, 1, -1, 1,
       2, "", ""},
      {"WindowModeFlag=10\r\n", 0, 0, 10, 3, 0, "", ""},
      {"Start=123\r\n", 123, 0, 1, 3, 0, "", ""},
      {"Start=99999999999999999999\r\n", 2147483647, 0, 1, 3, 0, "", ""},
      {"Start=-99999999999999999999\r\n", -2147483647 - 1, 0, 1, 3, 0, "", ""},
      {"SoftModeFlag=x\r\n", 0, 0, 1, 3, 0, "", ""},
      // The first occurrence counts, even inside another line's comment.
      {"SEandBGM=2  # FrameSkip=1\r\nFrameSkip=2\r\n", 0, 0, 1, 2, 1, "", ""},
      {"Proxy=host.example\r\nProxyPort=8080\r\n", 0, 0, 1, 3, 0, "host.example", "8080"},
      // Lines edited by hand end in a bare LF; the last value may have no line end at all.
      {"Proxy=\nProxyPort=81\n", 0, 0, 1, 3, 0, "", "81"},
      {"ProxyPort=81", 0, 0, 1, 3, 0, "", "81"},
      // The text ends at the first zero byte.
      {"Start=1\0Start=0"sv, 1, 0, 1, 3, 0, "", ""},
      {"Start=0\0SoftModeFlag=1"sv, 0, 0, 1, 3, 0, "", ""},
      {"SoftModeFlag=1\r\n", 0, 1, 1, 3, 0, "", ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Proxy and ProxyPort are stored in the shared object, so without this reset a case would
    // start from the values of the one before it.
    GameIni() = GameIniSettings();
    // The player's first look at the file, before the start reads it, sees the same choice
    // of back end and keeps nothing.
    EXPECT_EQ(GameIniTextPicksSoftwarePath(std::string(c.text)), c.soft == 1);
    EXPECT_EQ(GameIni().SoftModeFlag, 0);
    // No case expects -9, so an out parameter that the parser leaves unset fails the checks below.
    int start = -9, soft = -9, window = -9, seBgm = -9, frameSkip = -9;
    ParseGameIniText(std::string(c.text), &start, &soft, &window, &seBgm, &frameSkip);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(soft, c.soft);
    EXPECT_EQ(window, c.window);
    EXPECT_EQ(seBgm, c.seBgm);
    EXPECT_EQ(frameSkip, c.frameSkip);
    EXPECT_EQ(GameIni().Proxy, c.proxy);
    EXPECT_EQ(GameIni().ProxyPort, c.proxyPort);
  }
}

TEST_F(GameIniTest, EmptyFileGivesEveryDefault) {
  folder.WriteFile("Game.ini", "");
  // Values other than the defaults go in first; otherwise a read that skipped missing keys would
  // pass unnoticed.
  GameIni().ScreenShotFlag = 7;
  GameIni().DebugWindow_Width = 5;
  int start = -9, soft = -9, window = -9, seBgm = -9, frameSkip = -9;
  EXPECT_EQ(ReadGameIni(&start, &soft, &window, &seBgm, &frameSkip), 1);
  const GameIniSettings d;
  const GameIniSettings& s = GameIni();
  EXPECT_EQ(s.ScreenShotFlag, d.ScreenShotFlag);
  EXPECT_EQ(s.F12_Reset, 1);
  EXPECT_EQ(s.Display_Number, 0);
  EXPECT_EQ(s.Old_DirectX_Use, 0);
  EXPECT_EQ(s.ClipBoard_Use, 1);
  EXPECT_EQ(s.MainText_to_ClipBoard, 0);
  EXPECT_EQ(s.SelectedText_to_ClipBoard_F2, 0);
  EXPECT_EQ(s.DebugWindow_Width, -1);
  EXPECT_EQ(s.DebugWindow_Height, -1);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(seBgm, 3);
}

// A Game.ini that is a folder opens on this system but cannot be read: no error, every key
// its default, and the write that follows fails into the write-error box; the folder stays.
TEST_F(GameIniTest, FolderNamedGameIniReadsAsDefaultsAndCannotBeWritten) {
  // The entry inside makes the folder non-empty, so a plain remove cannot clear it away, and the
  // last check can tell that its contents survived.
  std::filesystem::create_directories(folder.Path() / "Game.ini" / "inside");
  GameIni().ScreenShotFlag = 0;
  GameIni().Proxy = "old";
  int start = -9, soft = -9, window = -9, seBgm = -9, frameSkip = -9;
  EXPECT_EQ(ReadGameIni(&start, &soft, &window, &seBgm, &frameSkip), 1);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(soft, 0);
  EXPECT_EQ(window, 1);
  EXPECT_EQ(seBgm, 3);
  EXPECT_EQ(frameSkip, 0);
  EXPECT_EQ(GameIni().ScreenShotFlag, 1);
  EXPECT_EQ(GameIni().Proxy, "");
  EXPECT_EQ(ReadGameIniBytes((folder.Path() / "Game.ini").string(),
                             [](const std::string&, std::string& bytes) {
                               bytes = "Start=1";
                               return true;
                             }),
            "")
      << "a folder is not read at all";
  EXPECT_FALSE(WriteGameIni(0, 0));
  ASSERT_EQ(services.messageBoxes.size(), 1u);
  EXPECT_EQ(services.messageBoxes[0],
            "書き込みエラー|Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "Game.ini" / "inside"));
}

// A read that fails on a regular file (an I/O error: the reader throws, as a stream does)
// gives the empty text, never an escaping exception.
TEST_F(GameIniTest, ReadErrorGivesTheEmptyText) {
  // The path must name a regular file, so that the empty results below come from the reader's
  // failure and not from the kind of path.
  folder.WriteFile("Game.ini", "Start=1\r\n");
  const std::string path = (folder.Path() / "Game.ini").string();
  EXPECT_EQ(ReadGameIniBytes(path, [](const std::string&, std::string&) -> bool { throw std::ios_base::failure("EIO"); }),
            "");
  // Bytes already delivered are dropped when the reader returns false: a partly read file counts
  // as empty, not as a shorter set of keys.
  EXPECT_EQ(ReadGameIniBytes(path, [](const std::string&, std::string& bytes) {
              bytes = "partial";
              return false;
            }),
            "");
  EXPECT_EQ(ReadGameIniBytes(path, [](const std::string&, std::string& bytes) {
              bytes = "Start=1\r\n";
              return true;
            }),
            "Start=1\r\n");
}

// With a null pointer the key's stored value is left alone too: the file holds WindowModeFlag=0
// and Start=1, yet the shared values stay -1 and 5.
TEST_F(GameIniTest, NullPointersLeaveTheirKeysAlone) {
  folder.WriteFile("Game.ini", "Start=1\r\nWindowModeFlag=0\r\nF12_Reset=0\r\n");
  GameIni().WindowModeFlag = -1;
  GameIni().Start = 5;
  ReadGameIni(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GameIni().WindowModeFlag, -1);
  EXPECT_EQ(GameIni().Start, 5);
  EXPECT_EQ(GameIni().F12_Reset, 0);  // always read
}

TEST_F(GameIniTest, WritesTheExactBytes) {
  GameIni().SEandBGM = 2;
  GameIni().Proxy = "proxy.local";
  ASSERT_TRUE(WriteGameIni(1, 0));
  // Start and FrameSkip come from the two arguments, the other values from the shared object. The
  // header ends in CR CR LF but the key lines in CR LF, so comparing the whole text pins down line
  // ends and key order as well.
  const std::string expected =
      "[DEFAULT]\r\r\n"
      "Start=1\r\n"
      "SoftModeFlag=0\r\n"
      "WindowModeFlag=1\r\n"
      "SEandBGM=2  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\n"
      "FrameSkip=0\r\n"
      "Proxy=proxy.local\r\n"
      "ProxyPort=\r\n"
      "ScreenShotFlag=1\r\n"
      "F12_Reset=1\r\n"
      "Display_Number=0\r\n"
      "Old_DirectX_Use=0\r\n"
      "ClipBoard_Use=1\r\n"
      "MainText_to_ClipBoard=0\r\n"
      "SelectedText_to_ClipBoard_F2=0\r\n";
  EXPECT_EQ(folder.ReadFile("Game.ini"), expected);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / ZdTemporaryNameFor("Game.ini")));
}

// An unset size is -1. With a width of 400 alone neither line appears; once the height is 300,
// both follow the last regular key.
TEST_F(GameIniTest, DebugWindowLinesOnlyWhenBothSizesAreSet) {
  GameIni().DebugWindow_Width = 400;
  EXPECT_EQ(FormatGameIni(0, 0).find("DebugWindow"), std::string::npos);
  GameIni().DebugWindow_Height = 300;
  const std::string text = FormatGameIni(0, 0);
  EXPECT_NE(text.find("SelectedText_to_ClipBoard_F2=0\r\nDebugWindow_Width=400\r\r\nDebugWindow_Height=300\r\r\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "\r\r\n");
}

TEST_F(GameIniTest, WrittenFileReadsBackTheSameValues) {
  GameIni().SoftModeFlag = 1;
  GameIni().WindowModeFlag = -1;
  GameIni().SEandBGM = 0;
  GameIni().ProxyPort = "3128";
  GameIni().Display_Number = 2;
  GameIni().DebugWindow_Width = 640;
  GameIni().DebugWindow_Height = 480;
  const GameIniSettings written = GameIni();
  ASSERT_TRUE(WriteGameIni(0, 2));
  // The reset leaves the file as the only source of the values read next, so a key lost in writing
  // or reading shows up as its default, such as 3 instead of 0 for SEandBGM.
  GameIni() = GameIniSettings();
  int start, soft, window, seBgm, frameSkip;
  ReadGameIni(&start, &soft, &window, &seBgm, &frameSkip);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(frameSkip, 2);
  EXPECT_EQ(soft, 1);
  EXPECT_EQ(window, -1);
  EXPECT_EQ(seBgm, 0);
  EXPECT_EQ(GameIni().Proxy, "");
  EXPECT_EQ(GameIni().ProxyPort, "3128");
  EXPECT_EQ(GameIni().Display_Number, 2);
  EXPECT_EQ(GameIni().DebugWindow_Width, 640);
  EXPECT_EQ(GameIni().DebugWindow_Height, 480);
}

TEST_F(GameIniTest, TextValuesCannotAddLinesAndAreBounded) {
  GameIni().Proxy = "evil\r\nStart=0";
  GameIni().ProxyPort = std::string(100000, '9');
  const std::string text = FormatGameIni(1, 0);
  // CR and LF are dropped from the value, which leaves evilStart=0 on the Proxy line. Were they
  // kept, the text would gain a second Start line.
  EXPECT_NE(text.find("Proxy=evilStart=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("Start=1\r\n"), std::string::npos);
  // Allows two text values at their limit and 1000 bytes for all the other lines.
  EXPECT_LT(text.size(), 2 * kGameIniTextValueLimit + 1000);
}

TEST_F(GameIniTest, FailedWriteKeepsTheOldFileAndSaysSo) {
  folder.WriteFile("Game.ini", "Start=0\r\n");
  // A folder in the way of the temporary file makes the write fail.
  std::filesystem::create_directory(folder.Path() / ZdTemporaryNameFor("Game.ini"));
  // An entry inside keeps a plain remove from clearing the folder away.
  std::filesystem::create_directory(folder.Path() / ZdTemporaryNameFor("Game.ini") / "x");
  EXPECT_FALSE(WriteGameIni(1, 0));
  EXPECT_EQ(folder.ReadFile("Game.ini"), "Start=0\r\n");
  ASSERT_EQ(services.messageBoxes.size(), 1u);
  EXPECT_EQ(services.messageBoxes[0],
            "書き込みエラー|Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
}

}  // namespace
}  // namespace engine
