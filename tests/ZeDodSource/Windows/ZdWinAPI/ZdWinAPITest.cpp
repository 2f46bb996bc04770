/*
 * Drives the run-time table of Windows functions and the wrappers that call through it. The table
 * takes its slots from the DLLs at load time and keeps them until it is freed, so a test sets the
 * switches for a missing DLL or a disabled wide API while the table is unloaded and lets the next
 * load pick them up. That load comes from EnsureWinApiTable or from the guard inside a wrapper.
 * The tests then check which slots are filled, and what the wrappers answer with the wide
 * functions and without them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/Utf16.h"
#include "platform/input/DirectInput8.h"
#include "platform/kernel32/Kernel32.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdTlsfHeap.h"

namespace ZeDod {
namespace {

namespace fs = std::filesystem;

// The table is global to the process, so each test starts from an unloaded one and teardown leaves
// a complete one behind for whatever runs next.
class ZdWinApiTable : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtf8CharCode();
    FreeWinApiTable();
  }
  void TearDown() override {
    // Both switches are reset before the reload; otherwise the fresh table would again lack the
    // DLL or the wide API the test had taken away.
    SetWinApiDllMissingForTest(nullptr);
    SetWinApiWideDisabledForTest(0);
    FreeWinApiTable();
    EnsureWinApiTable();
  }
};

TEST_F(ZdWinApiTable, LoadFillsPresentSlotsAndLeavesTheRestNull) {
  EXPECT_EQ(WinApiTable.LoadedFlag, 0);
  EnsureWinApiTable();
  EXPECT_EQ(WinApiTable.LoadedFlag, 1);
  EXPECT_EQ(WinApiTable.WideApiFlag, 1);
  EXPECT_EQ(WinApiTable.SleepFunc, &::Sleep);
  EXPECT_EQ(WinApiTable.timeGetTimeFunc, &::timeGetTime);
  EXPECT_NE(WinApiTable.Module[WINAPI_DLL_KERNEL32], nullptr);
  EXPECT_EQ(WinApiTable.Module[WINAPI_DLL_WS2_32], nullptr);  // no sockets stand-in
  EXPECT_EQ(WinApiTable.DwmEnableCompositionFunc, nullptr);
  EXPECT_NE(WinApiTable.SetProcessDpiAwarenessFunc, nullptr);
  EXPECT_STREQ(WinApiDllName(WINAPI_DLL_OLE32_SECOND), "Ole32.dll");
  // A second load changes nothing; after the release the next call loads again.
  WinApiTable.SleepFunc = nullptr;
  // The slot nulled above works as a marker: a load that ran again would fill it.
  LoadWinApiTable();
  EXPECT_EQ(WinApiTable.SleepFunc, nullptr);
  FreeWinApiTable();
  EXPECT_EQ(WinApiTable.LoadedFlag, 0);
  EXPECT_EQ(WinApiTable.Module[WINAPI_DLL_KERNEL32], nullptr);
  EnsureWinApiTable();
  EXPECT_EQ(WinApiTable.SleepFunc, &::Sleep);
}

TEST_F(ZdWinApiTable, MissingDllLeavesItsSlotsNullAndTheGuardSkipsTheDpiCall) {
  SetWinApiDllMissingForTest("shcore.dll");
  // The two names add up. After the second call shcore.dll is still missing too, as the null DPI
  // slot below shows.
  SetWinApiDllMissingForTest("winmm.dll");
  EnsureWinApiTable();  // must not call through a null slot
  EXPECT_EQ(WinApiTable.SetProcessDpiAwarenessFunc, nullptr);
  EXPECT_EQ(WinApiTable.Module[WINAPI_DLL_SHCORE], nullptr);
  EXPECT_EQ(WinApiTable.timeGetTimeFunc, nullptr);
  // A slot from another DLL is still filled, so the loss stays within the two named ones.
  EXPECT_NE(WinApiTable.CreateFileWFunc, nullptr);
}

// Without the wide API a path is converted to narrow text before the call. Creating and then
// deleting the same file shows that both wrappers convert the name alike.
TEST_F(ZdWinApiTable, NarrowPathConvertsShortTextsOnTheStackAndLongOnesOnTheHeap) {
  char pattern[] = "/tmp/zd_winapi_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  SetWinApiWideDisabledForTest(1);
  EnsureWinApiTable();
  ASSERT_EQ(WinApiTable.WideApiFlag, 0);
  struct Case {
    int units;
    bool usesHeap;
  } cases[] = {{80, false}, {100, true}};  // 80 x 6 + 16 = 496 bytes; 100 x 6 + 16 = 616
  for (const Case& c : cases) {
    std::u16string path = ZdUtf8ToUtf16(root.string()) + u"\\";
    while (static_cast<int>(path.size()) < c.units - 4) path += u"é";
    // The fill stops four units short to leave room for the extension: for 80 units the path grows
    // to 76, and ".txt" brings it to 80.
    path += u".txt";
    ASSERT_EQ(static_cast<int>(path.size()), c.units);
    // The small heap's ID counter shows whether a buffer was allocated there, even if that buffer
    // is already released when the wrapper returns.
    const std::uint32_t idBefore = GetSmallHeap()->IDCounter;
    HANDLE file = WinApi_CreateFile(path.c_str(), GENERIC_WRITE, 0, CREATE_NEW);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << c.units;
    EXPECT_EQ(GetSmallHeap()->IDCounter != idBefore, c.usesHeap) << c.units;
    CloseHandle(file);
    EXPECT_TRUE(WinApi_DeleteFile(path.c_str())) << c.units;
  }
  WCHAR folder[1024];
  // Still on the narrow path: here the conversion runs the other way, from the system's narrow
  // text to UTF-16.
  ASSERT_GT(WinApi_GetCurrentDirectory(1024, folder), 0u);
  EXPECT_EQ(ZdUtf16ToUtf8(folder), fs::current_path().string());
  fs::remove_all(root);
}

TEST_F(ZdWinApiTable, StringFallbacksMatchTheWideFunctions) {
  for (int disabled : {0, 1}) {
    // The release forces the next wrapper call to load again, so the switch set below takes effect
    // in this round.
    FreeWinApiTable();
    SetWinApiWideDisabledForTest(disabled);
    EXPECT_EQ(WinApi_lstrlen(u"abcd"), 4) << disabled;
    EXPECT_EQ(WinApi_lstrlen(nullptr), 0) << disabled;
    EXPECT_EQ(WinApi_lstrcmp(u"abc", u"abc"), 0) << disabled;
    EXPECT_LT(WinApi_lstrcmp(u"abc", u"abd"), 0) << disabled;
    WCHAR out[8];
    // The count of 5 includes the terminator, which leaves four characters.
    WinApi_lstrcpyn(out, u"abcdefghij", 5);
    EXPECT_EQ(std::u16string(out), u"abcd") << disabled;
    WinApi_lstrcpy(out, u"xyz");
    EXPECT_EQ(std::u16string(out), u"xyz") << disabled;
  }
  std::u16string longText(300, u'q');
  std::u16string out(300, u'\0');
  // The loop ended with the wide API disabled, so this call takes the fallback: 128 units are 127
  // characters and the terminator.
  WinApi_lstrcpyn(out.data(), longText.c_str(), 300);  // the fallback stops at 128 units
  EXPECT_EQ(std::u16string(out.c_str()).size(), 127u);
}

TEST_F(ZdWinApiTable, FindWrappersReachTheFindStandIns) {
  char pattern[] = "/tmp/zd_winapi_find_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  { std::ofstream(root / "Only.txt") << "x"; }
  const std::u16string search = ZdUtf8ToUtf16(root.string()) + u"\\*.txt";
  WIN32_FIND_DATAW data{};
  // The table is not loaded here: the wrapper's own guard must load it before the call.
  ASSERT_EQ(WinApiTable.LoadedFlag, 0);
  HANDLE found = WinApi_FindFirstFile(search.c_str(), &data);
  ASSERT_NE(found, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"Only.txt");
  // The folder holds a single match, so the search is already exhausted.
  EXPECT_FALSE(WinApi_FindNextFile(found, &data));
  FindClose(found);
  SetWinApiWideDisabledForTest(1);
  FreeWinApiTable();
  // The find wrapper has no narrow route: it fails although the file still exists.
  EXPECT_EQ(WinApi_FindFirstFile(search.c_str(), &data), INVALID_HANDLE_VALUE);
  fs::remove_all(root);
}

TEST_F(ZdWinApiTable, ComObjectsAreUnavailable) {
  const GUID id{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Starts as a non-null pointer, so the null check below proves that the failing call cleared it.
  void* object = &object;
  EXPECT_EQ(WinApi_CoCreateInstance(id, nullptr, 1, id, &object, 0), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ZdWinApiTable, DirectInputIsTheOneRegisteredClass) {
  void* object = nullptr;
  ASSERT_EQ(WinApi_CoCreateInstance(CLSID_DirectInput8, nullptr, 1, IID_IDirectInput8W, &object, 0), S_OK);
  ASSERT_NE(object, nullptr);
  auto* di = static_cast<D_IDirectInput8W*>(object);
  EXPECT_EQ(di->Initialize(nullptr, DIRECTINPUT_VERSION), DI_OK);
  // A count of zero shows that the test held the only reference.
  EXPECT_EQ(di->Release(), 0u);
  // Without ole32 no class is registered.
  FreeWinApiTable();
  SetWinApiDllMissingForTest("ole32.dll");
  object = &object;
  EXPECT_EQ(WinApi_CoCreateInstance(CLSID_DirectInput8, nullptr, 1, IID_IDirectInput8W, &object, 0),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

// Nothing loads the table here, so the first wrapper's guard loads it with the wide API off. The
// failure answer follows the result type: null for a handle, 0 for a number, FALSE for a message.
TEST_F(ZdWinApiTable, WindowWrappersAnswerFailureWithoutTheWideApi) {
  SetWinApiWideDisabledForTest(1);
  MSG msg{};
  EXPECT_EQ(WinApi_FindWindow(u"D123987X", nullptr), nullptr);
  EXPECT_EQ(WinApi_GetWindowLong(nullptr, 0), 0);
  EXPECT_EQ(WinApi_PeekMessage(&msg, nullptr, 0, 0, 0), FALSE);
  EXPECT_EQ(WinApi_CreateWindowEx(0, u"x", u"y", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(WinApi_MessageBox(u"text"), 0);
}

}  // namespace
}  // namespace ZeDod
