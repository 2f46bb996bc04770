// The window's extras: the system-key hook (what it swallows and what it passes on), its
// installer on a system that cannot hook the keyboard, dropped-file acceptance and the
// dropped-file list's bound.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SdlSubsystem.h"
#include "platform/base/Utf16.h"
#include "tests/ZeDodSource/Windows/ZdWindow/RecordingParts.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"

// Declared by hand. With C linkage the linker does not compare parameter types, so this line must
// be kept in step with the definition.
extern "C" int SetMSGHookDll(HWND window, HHOOK* handle, int enable);

using namespace ZeDod;

namespace {

// Connects the test with the fake slots: the installer's fake leaves the hook procedure here, the
// key-state fake reads the three modifier flags, and the last two fields show what was passed on.
struct HookRecord {
  HOOKPROC procedure = nullptr;
  bool control = false, shift = false, alt = false;
  int passedOn = 0;
  HHOOK passedWith = nullptr;
};
HookRecord gHookRecord;
// An arbitrary non-null marker. It is compared and handed around, but it never stands for an
// installed hook.
HHOOK const kFakeHook = reinterpret_cast<HHOOK>(0x1234);

class WindowExtrasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zd_test::InstallRecordingParts();
    EnsureWinApiTable();
    saved_ = WinApiTable;
    gHookRecord = HookRecord{};
  }
  void TearDown() override {
    // The dropped-file list lives outside the fixture, so it is emptied here for the next test.
    FreeDroppedFiles();
    WinApiTable = saved_;
    ResetLibraryParts();
  }
  WinApiTableRecord saved_{};
};

TEST_F(WindowExtrasTest, HookInstallerOnThisSystemAndRemoval) {
  // Starts non-null, so the check below proves that a failed installation clears the handle.
  HHOOK handle = kFakeHook;
  EXPECT_EQ(SetMSGHookDll(nullptr, &handle, 1), 0);  // the keyboard cannot be hooked here
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(SetMSGHookDll(nullptr, &handle, 0), 1);
  // Removal also succeeds without a place to read the handle from.
  EXPECT_EQ(SetMSGHookDll(nullptr, nullptr, 0), 1);
}

TEST_F(WindowExtrasTest, HookSwallowsTheWindowsKeysAndCtrlEscapeOnly) {
  WinApiTable.SetWindowsHookExAFunc = [](int kind, HOOKPROC procedure, HINSTANCE module, DWORD thread) -> HHOOK {
    EXPECT_EQ(kind, WH_KEYBOARD_LL);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(thread, 0u);
    // Keeping the procedure lets the test call it directly, with no keyboard event from the
    // system.
    gHookRecord.procedure = procedure;
    return kFakeHook;
  };
  WinApiTable.GetAsyncKeyStateFunc = [](int key) -> SHORT {
    const bool down = (key == VK_CONTROL && gHookRecord.control) || (key == VK_SHIFT && gHookRecord.shift) ||
                      (key == 0x12 && gHookRecord.alt);
    // A held key is reported in the top bit, 0x8000, which makes the SHORT negative.
    return static_cast<SHORT>(down ? 0x8000 : 0);
  };
  WinApiTable.CallNextHookExFunc = [](HHOOK hook, int, WPARAM, LPARAM) -> LRESULT {
    ++gHookRecord.passedOn;
    gHookRecord.passedWith = hook;
    return 0;
  };
  HHOOK handle = nullptr;
  // The fakes must be connected by now, because the installation goes through the table.
  ASSERT_EQ(SetMSGHookDll(nullptr, &handle, 1), 1);
  EXPECT_EQ(handle, kFakeHook);
  ASSERT_NE(gHookRecord.procedure, nullptr);
  struct Case {
    const char* what;
    int code;
    DWORD key;
    bool control, shift, alt;
    bool swallowed;
  };
  // Shift is what separates the two Ctrl+Escape rows: with it the key passes through. In the last
  // row the code is not HC_ACTION, so even a Windows key is passed on.
  const Case cases[] = {
      {"left Windows key", HC_ACTION, VK_LWIN, false, false, false, true},
      {"right Windows key", HC_ACTION, VK_RWIN, false, false, false, true},
      {"Ctrl+Escape", HC_ACTION, VK_ESCAPE, true, false, false, true},
      {"Ctrl+Shift+Escape", HC_ACTION, VK_ESCAPE, true, true, false, false},
      {"Escape alone", HC_ACTION, VK_ESCAPE, false, false, false, false},
      {"Alt+Tab", HC_ACTION, 0x09, false, false, true, false},
      {"Windows key outside an action", 3, VK_LWIN, false, false, false, false},
  };
  for (const Case& c : cases) {
    for (WPARAM message : {WPARAM{0x100}, WPARAM{0x101}}) {  // key down and key up alike
      SCOPED_TRACE(c.what);
      gHookRecord.control = c.control;
      gHookRecord.shift = c.shift;
      gHookRecord.alt = c.alt;
      const int before = gHookRecord.passedOn;
      KBDLLHOOKSTRUCT key{c.key, 0, 0, 0, 0};
      const LRESULT result = gHookRecord.procedure(c.code, message, reinterpret_cast<LPARAM>(&key));
      // A result of 1 keeps the key from going further, while 0 is the answer of the next hook's
      // fake. Together with the count below this shows that a key is either swallowed or passed on
      // exactly once.
      EXPECT_EQ(result, c.swallowed ? 1 : 0);
      EXPECT_EQ(gHookRecord.passedOn - before, c.swallowed ? 0 : 1);
    }
  }
  // The next hook is called with the handle the installation returned.
  EXPECT_EQ(gHookRecord.passedWith, kFakeHook);
}

TEST_F(WindowExtrasTest, RefusedDropsAndTheBoundedDroppedFileList) {
  // The events subsystem is started for this check alone and stopped again right after it.
  ASSERT_EQ(zd_test::InitSdlSubSystem(SDL_INIT_EVENTS), 0);
  ApplyDragAcceptFiles();  // the acceptance setting is 0
  // The refusal shows in SDL itself: drop events are switched off.
  EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_DISABLE);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);

  std::vector<std::u16string> first, second;
  for (int i = 0; i < 600; ++i) first.push_back(u"a" + ZdUtf8ToUtf16(std::to_string(i)) + u".png");
  for (int i = 0; i < 600; ++i) second.push_back(u"b" + ZdUtf8ToUtf16(std::to_string(i)));
  StoreDroppedFiles(ZdMakeDropList(first));
  EXPECT_EQ(GetDroppedFileCount(), 600);
  // A second drop is appended to the first. 600 + 600 would be 1200, but the list ends at 1000, so
  // the second drop keeps only its first 400 names, b0 to b399.
  StoreDroppedFiles(ZdMakeDropList(second));
  EXPECT_EQ(GetDroppedFileCount(), 1000);
  EXPECT_EQ(ZdUtf16ToUtf8(reinterpret_cast<const char16_t*>(GetDroppedFileName(0))), "a0.png");
  // Index 999 is the second drop's entry 999 - 600 = 399.
  EXPECT_EQ(ZdUtf16ToUtf8(reinterpret_cast<const char16_t*>(GetDroppedFileName(999))), "b399");
  // One past the last valid index gives null.
  EXPECT_EQ(GetDroppedFileName(1000), nullptr);
  FreeDroppedFiles();
  EXPECT_EQ(GetDroppedFileCount(), 0);
}

}  // namespace
