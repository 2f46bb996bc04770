#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {
namespace {

namespace fs = std::filesystem;

// A fresh current folder with the log opened in it at simulated time 5000 ms.
class ZdLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zd_log_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(root_);
    UseUtf8CharCode();  // the player's narrow text code
    ZdClockUseSimulated(true, 5'000'000);
    CloseLogFile();
    ResetLogFolder();
    SetLogOutputEnabled(1);
    ASSERT_EQ(OpenLogFile(), 0);
  }
  void TearDown() override {
    CloseLogFile();
    ResetLogFolder();
    ZdClockUseSimulated(false);
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  std::string Contents(const fs::path& file = "Log.txt") {
    std::ifstream in(root_ / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
  fs::path previous_;
};

const std::string bom = "\xEF\xBB\xBF";

TEST_F(ZdLogFile, StartsWithTheByteOrderMarkAndStampsLines) {
  EXPECT_EQ(Contents(), bom);
  ZdClockAdvance(1'234'000);
  WriteLogText(u"ＺｅＤｏｄ開始\n");
  IncrementLogIndent();
  IncrementLogIndent();
  ZdClockAdvance(1'000);
  WriteLogText(u"two\n");
  EXPECT_EQ(Contents(), bom + "1234:ＺｅＤｏｄ開始\r\n1235:\t\ttwo\r\n");
}

TEST_F(ZdLogFile, UnfinishedLinesContinueWithoutStamp) {
  WriteLogText(u"abc");
  IncrementLogIndent();
  WriteLogText(u"def\n");
  WriteLogText(u"x\n");
  EXPECT_EQ(Contents(), bom + "0:abcdef\r\n0:\tx\r\n");
}

TEST_F(ZdLogFile, LineEndsBecomeCrLfUpToTheFirstCrLf) {
  struct Case {
    const char16_t* text;
    const char* written;
  } cases[] = {
      {u"a\nb\r\nc\nd\n", "0:a\r\nb\r\nc\nd\n"},
      {u"\n\n", "0:\r\n\r\n"},
      {u"only\r\n", "0:only\r\n"},
      {u"lone\rcr\n", "0:lone\rcr\r\n"},
  };
  for (const Case& c : cases) {
    CloseLogFile();
    ASSERT_EQ(OpenLogFile(), 0);  // the file is created anew at every opening
    WriteLogText(c.text);
    EXPECT_EQ(Contents(), bom + c.written) << c.written;
  }
}

TEST_F(ZdLogFile, IndentNeverGoesBelowZero) {
  DecrementLogIndent();
  EXPECT_EQ(GetLogIndent(), 0);
  IncrementLogIndent();
  DecrementLogIndent();
  DecrementLogIndent();
  EXPECT_EQ(GetLogIndent(), 0);
}

TEST_F(ZdLogFile, FormatsAndOtherCodesArrive) {
  WriteLogFormat(u"%sハンドルの数が限界数( %d )に達していて", u"Graph", 262144);
  WriteLogTextCp932("\x83\x65\x83\x58\x83\x67\n");  // テスト in code page 932
  WriteUserLogText("user ユーザー\n");
  EXPECT_EQ(Contents(), bom + "0:Graphハンドルの数が限界数( 262144 )に達していて\r\n0:テスト\r\n0:user ユーザー\r\n");
}

TEST_F(ZdLogFile, LongEntriesUseTheHeapAndArriveWhole) {
  std::u16string longText(5000, u'x');
  longText += u"\n";
  WriteLogText(longText.c_str());
  EXPECT_EQ(Contents(), bom + "0:" + std::string(5000, 'x') + "\r\n");
}

TEST_F(ZdLogFile, ErrorEntriesStoreTheFatalInfoEvenWithTheLogOff) {
  EXPECT_EQ(WriteLogTextWithError(0x01010001, u"ＺｅＤｏｄライブラリの初期化処理失敗"), -1);
  EXPECT_EQ(GetFatalErrorCode(), 0x01010001);
  SetLogOutputEnabled(0);
  CloseLogFile();
  EXPECT_EQ(WriteLogTextWithError(0x01010002, u"off"), -1);
  EXPECT_EQ(GetFatalErrorCode(), 0x01010002);
  EXPECT_EQ(std::u16string(GetFatalErrorText()), u"off");
  EXPECT_EQ(WriteLogText(u"not written\n"), 0);
  EXPECT_EQ(OpenLogFile(), 0);
  EXPECT_FALSE(IsLogFileOpen());
  EXPECT_EQ(Contents(), bom + "0:ＺｅＤｏｄライブラリの初期化処理失敗");
}

TEST_F(ZdLogFile, FolderIsFixedAtFirstUse) {
  fs::create_directory(root_ / "elsewhere");
  fs::current_path(root_ / "elsewhere");
  WriteLogText(u"stays\n");
  EXPECT_EQ(Contents(), bom + "0:stays\r\n");
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "Log.txt"));
}

TEST_F(ZdLogFile, EveryEntryAlsoGoesToTheDebuggerOutput) {
  std::string seen;
  ZdSetDebugOutputCapture([&](std::string_view text) { seen += text; });
  WriteLogText(u"mirror\n");
  ZdSetDebugOutputCapture({});
  EXPECT_EQ(seen, "0:mirror\r\n");
}

// The name is chosen when the log opens: the file-name setting, else the dated name with its
// switch, else "Log.txt". The dated name for 6 May 2024 07:08:09 is the library's own example.
TEST_F(ZdLogFile, FileNameIsChosenWhenTheLogOpens) {
  const SYSTEMTIME fixed{2024, 5, 1, 6, 7, 8, 9, 0};
  ZdClockSetLocalTimeOverride(&fixed);
  struct Case {
    const char* label;
    const char16_t* setting;
    int dated;
    const char* file;
  };
  const Case cases[] = {
      {"plain", u"", 0, "Log.txt"},
      {"dated", u"", 1, "Log2024_5_6_7_8_9.txt"},
      {"setting wins over the date", u"Mine.txt", 1, "Mine.txt"},
      {"switch off again", u"", 0, "Log.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CloseLogFile();
    for (const fs::directory_entry& e : fs::directory_iterator(root_)) fs::remove(e.path());
    SetLogFileNameSetting(c.setting);
    SetLogDatedFileName(c.dated);
    ASSERT_EQ(OpenLogFile(), 0);
    WriteLogText(u"named\n");
    EXPECT_EQ(Contents(c.file), bom + "0:named\r\n");
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(root_)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
  }
  SetLogFileNameSetting(u"");
  SetLogDatedFileName(0);
  ZdClockSetLocalTimeOverride(nullptr);
}

TEST(ZdLogFileName, DatedNamesUsePlainDecimalsAndRefuseASmallBuffer) {
  WCHAR name[64];
  ASSERT_EQ(MakeDatedLogFileName(DateRecord{2026, 12, 31, 23, 59, 58}, name, 64), 0);
  EXPECT_EQ(std::u16string(name), u"Log2026_12_31_23_59_58.txt");
  EXPECT_EQ(MakeDatedLogFileName(DateRecord{2024, 5, 6, 7, 8, 9}, name, 21), -1);  // 21 units + terminator
  ASSERT_EQ(MakeDatedLogFileName(DateRecord{2024, 5, 6, 7, 8, 9}, name, 22), 0);
  EXPECT_EQ(std::u16string(name), u"Log2024_5_6_7_8_9.txt");
}

TEST(ZdScreenLog, OpensOnlyWithTheDrawingHardware) {
  SetScreenLogHardwareCheck(nullptr);
  EXPECT_EQ(OpenScreenLog(), -1);
  SetScreenLogHardwareCheck([] { return 0; });
  EXPECT_EQ(OpenScreenLog(), -1);
  SetScreenLogHardwareCheck([] { return 1; });
  EXPECT_EQ(OpenScreenLog(), 0);
  EXPECT_EQ(OpenScreenLog(), 0);
  EXPECT_EQ(IsScreenLogOpen(), 1);
  EXPECT_EQ(IsScreenLogEnabled(), 0);  // nothing enables it
  EXPECT_EQ(CloseScreenLog(), 0);
  EXPECT_EQ(IsScreenLogOpen(), 0);
  SetScreenLogHardwareCheck(nullptr);
}

}  // namespace
}  // namespace ZeDod
