/*
 * Checks the log file and the log drawn on the screen. The file cases run in a new temporary
 * folder with a simulated clock, so whole files can be compared byte for byte: byte order mark,
 * millisecond stamp, indent tabs and line ends. The screen cases replace the hardware check, and
 * the drawing one also swaps the draw parts for recording lambdas and inspects the calls they
 * receive. The log keeps its state between cases, so the fixture closes it and forgets its folder
 * both before and after each one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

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
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zd_log_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(root_);
    UseUtf8CharCode();  // the player's narrow text code
    // The clock counts microseconds and must be set before the log opens, because stamps are
    // measured from the opening.
    ZdClockUseSimulated(true, 5'000'000);
    CloseLogFile();
    // The folder is remembered from its first use; without this the log could land in the folder
    // of an earlier case.
    ResetLogFolder();
    SetLogOutputEnabled(1);
    ASSERT_EQ(OpenLogFile(), 0);
  }
  void TearDown() override {
    CloseLogFile();
    ResetLogFolder();
    ZdClockUseSimulated(false);
    // Steps out of the folder before it is removed, so the process is not left in a deleted
    // current folder.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  // Reads the file while the log may still be open, so the comparisons also require each entry to
  // have reached the file when its write call returns. An absent file reads as an empty string.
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
  // 1,234,000 microseconds give the stamp 1234 and 1,000 more give 1235; the 5000 ms on the clock
  // at the opening do not count.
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
  // The indent is applied only where a line starts: raised in the middle of abcdef, it first shows
  // as the tab before x.
  IncrementLogIndent();
  WriteLogText(u"def\n");
  WriteLogText(u"x\n");
  EXPECT_EQ(Contents(), bom + "0:abcdef\r\n0:\tx\r\n");
}

TEST_F(ZdLogFile, LineEndsBecomeCrLfUpToTheFirstCrLf) {
  // In the first case the line feed after a is widened, then the existing CR LF after b ends the
  // conversion, so those after c and d stay single. A carriage return on its own neither converts
  // nor stops anything.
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
  // The format has no line end of its own, yet the next entry starts on a new stamped line:
  // WriteLogFormat ends the line itself.
  WriteLogFormat(u"%sハンドルの数が限界数( %d )に達していて", u"Graph", 262144);
  WriteLogTextCp932("\x83\x65\x83\x58\x83\x67\n");  // テスト in code page 932
  // Read in the narrow code that SetUp selected, UTF-8, while the call before it takes code page
  // 932 whatever that setting is.
  WriteUserLogText("user ユーザー\n");
  EXPECT_EQ(Contents(), bom + "0:Graphハンドルの数が限界数( 262144 )に達していて\r\n0:テスト\r\n0:user ユーザー\r\n");
}

TEST_F(ZdLogFile, LongEntriesUseTheHeapAndArriveWhole) {
  std::u16string longText(5000, u'x');
  longText += u"\n";
  WriteLogText(longText.c_str());
  EXPECT_EQ(Contents(), bom + "0:" + std::string(5000, 'x') + "\r\n");
}

// An entry past 16384 units (a game's name or text inside a line) is cut there and followed
// by its length; its line end stays, and a surrogate pair is never split.
TEST_F(ZdLogFile, VeryLongEntriesAreCutWithTheirLength) {
  // The reported length is that of the whole entry with its line feed: 2,000,000 + 1.
  std::u16string longText(2000000, u'y');
  longText += u"\n";
  WriteLogText(longText.c_str());
  // The emoji takes units 16384 and 16385, so a cut at 16384 would fall between its halves; the
  // entry is cut at 16383 instead. The length is 16383 + 2 + 100 = 16485, and no line end follows
  // because the text had none.
  std::u16string pairs = std::u16string(16383, u'p') + u"\U0001F600" + std::u16string(100, u'q');
  WriteLogText(pairs.c_str());
  EXPECT_EQ(Contents(), bom + "0:" + std::string(16384, 'y') + "…(全2000001文字)\r\n0:" + std::string(16383, 'p') +
                            "…(全16485文字)");
}

TEST_F(ZdLogFile, ErrorEntriesStoreTheFatalInfoEvenWithTheLogOff) {
  EXPECT_EQ(WriteLogTextWithError(0x01010001, u"ＺｅＤｏｄライブラリの初期化処理失敗"), -1);
  EXPECT_EQ(GetFatalErrorCode(), 0x01010001);
  SetLogOutputEnabled(0);
  CloseLogFile();
  // The result is -1 whether or not the text could be written, so a caller can return it directly
  // as its own failure.
  EXPECT_EQ(WriteLogTextWithError(0x01010002, u"off"), -1);
  EXPECT_EQ(GetFatalErrorCode(), 0x01010002);
  EXPECT_EQ(std::u16string(GetFatalErrorText()), u"off");
  EXPECT_EQ(WriteLogText(u"not written\n"), 0);
  // With output off, opening reports success but opens nothing. A real opening would create the
  // file anew and lose the first entry, which is still expected below.
  EXPECT_EQ(OpenLogFile(), 0);
  EXPECT_FALSE(IsLogFileOpen());
  EXPECT_EQ(Contents(), bom + "0:ＺｅＤｏｄライブラリの初期化処理失敗");
}

TEST_F(ZdLogFile, FolderIsFixedAtFirstUse) {
  fs::create_directory(root_ / "elsewhere");
  // SetUp opened the log while root_ was current, so moving away afterwards must not take the file
  // along.
  fs::current_path(root_ / "elsewhere");
  WriteLogText(u"stays\n");
  EXPECT_EQ(Contents(), bom + "0:stays\r\n");
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "Log.txt"));
}

TEST_F(ZdLogFile, EveryEntryAlsoGoesToTheDebuggerOutput) {
  std::string seen;
  ZdSetDebugOutputCapture([&](std::string_view text) { seen += text; });
  WriteLogText(u"mirror\n");
  // The capture refers to the local string, so it has to be removed before the test returns.
  ZdSetDebugOutputCapture({});
  EXPECT_EQ(seen, "0:mirror\r\n");
}

// The name is chosen when the log opens: the file-name setting, else the dated name with its
// switch, else "Log.txt". The dated name for 6 May 2024 07:08:09 is the library's own example.
TEST_F(ZdLogFile, FileNameIsChosenWhenTheLogOpens) {
  // SYSTEMTIME puts the day of the week third: the 1 is Monday and the 6 after it is the day of
  // the month.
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
    // Done while the log is closed. With the folder emptied, the count of one below proves that
    // the opening made no second file under another name.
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
  // The fixture does not reset the name settings or the time override, so leaving them set would
  // change the file name in later cases.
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
  // A check that answers 0 refuses the opening just as having no check does. Once open, a second
  // opening succeeds and changes nothing seen here.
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

// The draw step with recording parts: lines as far as the draw area holds them at the font's
// height from its top-left (the screen when the area is empty), each in its colour pair, the
// font made once and again after the font system lost it, the default font when making it
// fails.
TEST(ZdScreenLog, DrawsRunsOfOneColourPairLineByLineInsideTheArea) {
  struct Call {
    int x, y;
    std::u16string text;
    unsigned colour, edge;
    int font;
  };
  // The recording lambdas capture nothing, so what they share with the test is static, and it is
  // reset by hand in case the test runs more than once in a process.
  static std::vector<Call> calls;
  static int made = 0, nextFont = 7;
  static int* lostFlag = nullptr;
  calls.clear();
  made = 0;
  nextFont = 7;
  ScreenLogDrawParts& parts = GetScreenLogDrawParts();
  // The parts are shared by the whole process; they are put back at the end.
  const ScreenLogDrawParts saved = parts;
  parts = ScreenLogDrawParts{};
  parts.CreateFont = [](int size) {
    ++made;
    // Answers only a request for size 16, so asking for another size would show up as a failed
    // font.
    return size == 16 ? nextFont : -1;
  };
  parts.SetFontLostFlag = [](int, int* flag) {
    // Keeps the address of the log's own flag, so the test can later act as the font system and
    // report the font lost.
    lostFlag = flag;
    return 0;
  };
  parts.FontSize = [](int font) { return font >= 0 ? 16 : 10; };
  parts.TextWidth = [](const WCHAR*, int count, int) { return count * 8; };
  parts.DrawText = [](int x, int y, const WCHAR* text, int count, unsigned colour, int font, unsigned edge) {
    calls.push_back({x, y, std::u16string(text, static_cast<std::size_t>(count)), colour, edge, font});
    return 0;
  };
  static int area[4];
  parts.DrawArea = [](int a[4]) { std::copy(area, area + 4, a); };
  parts.ScreenSize = [](int* w, int* h) {
    *w = 640;
    *h = 40;
  };
  SetScreenLogHardwareCheck([] { return 1; });
  EXPECT_EQ(DrawScreenLog(), -1);  // closed
  ASSERT_EQ(OpenScreenLog(), 0);
  ASSERT_EQ(SetScreenLogLine(0, u"ab", 0xFF0000, 1), 0);
  ASSERT_EQ(SetScreenLogLine(1, u"cde", 0x00FF00, 2), 0);
  ASSERT_EQ(SetScreenLogLine(2, u"f", 0xFF0000, 1), 0);
  // The first area runs from y 3 to 50, 47 high: two lines take 32 and a third would need 48. The
  // second falls back to the screen, where 40 also holds only two. Line f is therefore never
  // drawn.
  const int areas[2][4] = {{5, 3, 300, 3 + 16 * 2 + 15}, {0, 0, 0, 0}};  // two lines; empty: the screen (40 high)
  for (const auto& a : areas) {
    std::copy(a, a + 4, area);
    calls.clear();
    ASSERT_EQ(DrawScreenLog(), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].x, a[0]);
    EXPECT_EQ(calls[0].y, a[1]);
    EXPECT_EQ(calls[0].text, u"ab");
    EXPECT_EQ(calls[0].colour, 0xFF0000u);
    EXPECT_EQ(calls[0].edge, 1u);
    EXPECT_EQ(calls[0].font, 7);
    EXPECT_EQ(calls[1].y, a[1] + 16);
    EXPECT_EQ(calls[1].text, u"cde");
    EXPECT_EQ(calls[1].colour, 0x00FF00u);
  }
  // Two draws have passed, and the font made by the first served both.
  EXPECT_EQ(made, 1);
  // The font system lost the font: made again at the next draw; a failed one draws with -2.
  ASSERT_NE(lostFlag, nullptr);
  *lostFlag = 1;
  // A new number tells a font made again from the old 7.
  nextFont = 9;
  ASSERT_EQ(DrawScreenLog(), 0);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(calls.back().font, 9);
  CloseScreenLog();
  // Reopening starts with no lines and no font: only q is drawn below, and the replaced CreateFont
  // is asked again.
  ASSERT_EQ(OpenScreenLog(), 0);
  ASSERT_EQ(SetScreenLogLine(0, u"q", 0xFFFFFF, 0), 0);
  parts.CreateFont = [](int) { return -1; };
  calls.clear();
  ASSERT_EQ(DrawScreenLog(), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].font, -2);
  CloseScreenLog();
  parts = saved;
  SetScreenLogHardwareCheck(nullptr);
}

}  // namespace
}  // namespace ZeDod
