// The start's system report: what it logs, and the version code and processor count the rest
// of the library reads, on this platform and on the systems the version records can describe.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/base/Utf16.h"
#include "tests/ZeDodSource/Windows/ZdWindow/RecordingParts.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

using namespace ZeDod;

namespace {

// The tests overwrite function slots in the global table, so the fixture keeps a copy and puts it
// back afterwards.
class SystemInformationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zd_test::InstallRecordingParts();
    // The load comes before the copy is taken; otherwise teardown could restore an unloaded table.
    EnsureWinApiTable();
    saved_ = WinApiTable;
  }
  void TearDown() override {
    WinApiTable = saved_;
    ResetLibraryParts();
  }
  // Compares whole log entries, so the expected text needs the line break too.
  static bool Logged(const std::string& text) {
    auto& texts = zd_test::LoggedTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  WinApiTableRecord saved_{};
};

// The expected kernel release and processor count are asked from the system at run time, so the
// test does not depend on the machine it runs on.
TEST_F(SystemInformationTest, ThisPlatformReportsWindows10WithTheRunningKernel) {
  ASSERT_EQ(LogSystemInformation(), 0);
  struct utsname name {};
  ASSERT_EQ(uname(&name), 0);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_TRUE(Logged("システムの情報を出力します\n"));
  EXPECT_TRUE(Logged("ＺｅＤｏｄライブラリ Ver3.24e\n"));
  EXPECT_TRUE(Logged("論理プロセッサの数 : " + std::to_string(online) + "\n"));
  const std::string system = std::string("Windows10 ( Build 19045 Linux ") + name.release + " )";
  EXPECT_TRUE(Logged("ＯＳ  " + system + "\n"));
  EXPECT_EQ(GetWindowsVersionCode(), 0x10C);
  EXPECT_EQ(GetLogicalProcessorCount(), online);
  // The stored name is the logged system text without its label and line break.
  EXPECT_EQ(ZdUtf16ToUtf8(reinterpret_cast<const char16_t*>(GetWindowsName())), system);
  EXPECT_EQ(MeasureToolBarHeight(), 0);
}

// The version records a test hands to the report.
struct FakeVersion {
  DWORD platform, major, minor, build;
  DWORD trueMajor, trueMinor, trueBuild;  // what the native record says
  const char* servicePack;
};
// The fake slots are lambdas without captures, so they read the current case from here.
FakeVersion gSysInfoVersion{};

// A template because it relies only on the field names of the record it fills.
template <class Info>
void FillFakeVersion(Info* info, DWORD major, DWORD minor, DWORD build) {
  info->dwPlatformId = gSysInfoVersion.platform;
  info->dwMajorVersion = major;
  info->dwMinorVersion = minor;
  info->dwBuildNumber = build;
  // Zeroing the whole array first supplies the terminator that the copy below leaves out.
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), 0);
  // Widens one char to one unit, which is right for ASCII texts only. The text must be shorter
  // than the array.
  for (int i = 0; gSysInfoVersion.servicePack[i]; ++i) info->szCSDVersion[i] = gSysInfoVersion.servicePack[i];
}

TEST_F(SystemInformationTest, NamesAndCodesOfTheSystemsTheRecordsDescribe) {
  struct Case {
    FakeVersion version;
    bool withNative;
    const char* logged;
    int code;
  };
  // The first four numbers are what GetVersionExW reports, the next three what the native record
  // reports. In the first row 6.2 build 9200 is overruled by 10.0 build 22631, which gives
  // Windows11. The second row has the same 10.0, and build 19045 makes it Windows10. An empty
  // service pack leaves two spaces before the bracket. On platform 1 the service pack letter
  // selects the name, as "A" does for Windows98SE. The rows must keep their order, because an
  // unknown system keeps the code of the row before.
  const Case cases[] = {
      {{2, 6, 2, 9200, 10, 0, 22631, ""}, true, "Windows11 ( Build 22631  )", 0x10D},
      {{2, 6, 2, 9200, 10, 0, 19045, "x"}, true, "Windows10 ( Build 19045 x )", 0x10C},
      {{2, 6, 2, 9200, 6, 3, 9600, ""}, true, "Windows8.1 ( Build 9600  )", 0x10B},
      {{2, 6, 1, 7601, 0, 0, 0, "Service Pack 1"}, false, "Windows7 ( Build 7601 Service Pack 1 )", 0x109},
      {{2, 5, 1, 2600, 0, 0, 0, "SP3"}, false, "WindowsXP ( Build 2600 SP3 )", 0x107},
      {{2, 4, 0, 1381, 0, 0, 0, ""}, false, "Windows4.0 ( Build 1381  )", 0x105},
      // Without the native record the untruthful 6.2 stands.
      {{2, 6, 2, 9200, 0, 0, 0, ""}, false, "Windows8 ( Build 9200  )", 0x10A},
      {{1, 4, 10, 0, 0, 0, 0, "A"}, false, "Windows98SE", 2},
      {{1, 4, 0, 0, 0, 0, 0, "C"}, false, "Windows95OSR2", 1},
      {{1, 4, 90, 0, 0, 0, 0, ""}, false, "WindowsMe", 3},
      // Unknown: nothing appended, the code stays what the report before left (Me's 3).
      {{2, 7, 5, 0, 0, 0, 0, ""}, false, "Windows", 3},
      {{0, 3, 10, 0, 0, 0, 0, ""}, false, "Windows3.1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    gSysInfoVersion = c.version;
    WinApiTable.GetVersionExWFunc = [](OSVERSIONINFOW* info) -> BOOL {
      FillFakeVersion(info, gSysInfoVersion.major, gSysInfoVersion.minor, gSysInfoVersion.build);
      return TRUE;
    };
    // Cleared for every row, since an earlier row may have connected it. With a null slot the
    // report has to rely on GetVersionExW alone.
    WinApiTable.RtlGetVersionFunc = nullptr;
    if (c.withNative) {
      WinApiTable.RtlGetVersionFunc = [](OSVERSIONINFOW* info) -> LONG {
        FillFakeVersion(info, gSysInfoVersion.trueMajor, gSysInfoVersion.trueMinor, gSysInfoVersion.trueBuild);
        // Zero is the success status of the native call.
        return 0;
      };
    }
    // Without this, a line logged for an earlier row could satisfy the check below.
    zd_test::LoggedTexts().clear();
    LogSystemInformation();
    EXPECT_EQ(GetWindowsVersionCode(), c.code);
    EXPECT_TRUE(Logged(std::string("ＯＳ  ") + c.logged + "\n"));
  }
}

}  // namespace
