// The display list over stand-ins of the monitor, device and mode enumerations.
#include <gtest/gtest.h>

#include <string>

#include "platform/user32/DisplaySettings.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace {

using namespace ZeDod;

// Builds the display list from faked system calls and checks its records, then checks that
// Graphics_Backend_Terminate empties it. The fixture swaps entries of WinApiTable for lambdas that
// describe two monitors, and puts the saved table back afterwards. Monitor handles are plain
// numbers, 0x100 plus the index, which IndexOf turns back into the index. Device contexts carry no
// such index, so GetDeviceCaps tells the monitors apart by CreatedDcs, the count of contexts
// created so far.
HMONITOR Monitor(int i) { return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(0x100 + i)); }
int IndexOf(const void* handle) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(handle)) - 0x100; }

// Copies up to and including the closing zero, with no bound of its own, so out must have room.
// The names used here take 12 characters plus the zero.
void CopyName(const char16_t* name, WCHAR* out) {
  int i = 0;
  for (; name[i]; ++i) out[i] = name[i];
  out[i] = 0;
}

// Two monitors; the second is the primary, reads a desktop size of 0 and has no display device.
class DisplayInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureWinApiTable();
    // The copy is taken before an entry is replaced, so TearDown can put back the whole table at
    // once.
    saved = WinApiTable;
    FreeDisplayList();
    WinApiTable.EnumDisplayMonitorsFunc = [](HDC, const RECT*, MONITORENUMPROC proc, LPARAM data) -> BOOL {
      RECT r{};
      // The rectangle handed over is empty, so the 800 expected in Monitor.right has to come from
      // GetMonitorInfoW.
      for (int i = 0; i < 2; ++i) proc(Monitor(i), nullptr, &r, data);
      return TRUE;
    };
    WinApiTable.GetMonitorInfoWFunc = [](HMONITOR m, MONITORINFOEXW* info) -> BOOL {
      int i = IndexOf(m);
      info->rcMonitor = {i * 1000, 0, i * 1000 + 800, 600};
      info->dwFlags = i == 1 ? MONITORINFOF_PRIMARY : 0;
      CopyName(i == 0 ? u"\\\\.\\DISPLAY1" : u"\\\\.\\DISPLAY2", info->szDevice);
      return TRUE;
    };
    WinApiTable.CreateDCWFunc = [](LPCWSTR, LPCWSTR, LPCWSTR, const void*) -> HDC {
      static int dcs[2];
      return reinterpret_cast<HDC>(&dcs[CreatedDcs++ % 2]);
    };
    WinApiTable.DeleteDCFunc = [](HDC) -> BOOL { return TRUE; };
    WinApiTable.GetDeviceCapsFunc = [](HDC, int index) -> int {
      // The counter is 1 after the first monitor's context and 2 after the second's, so an even
      // count means the second. This works only while the list creates one context per monitor and
      // queries it before creating the next.
      const bool second = (CreatedDcs % 2) == 0;
      switch (index) {
        case HORZRES: return second ? 1024 : 800;
        case VERTRES: return second ? 768 : 600;
        case DESKTOPHORZRES: return second ? 0 : 1600;
        case DESKTOPVERTRES: return second ? 900 : 1200;
        // Depth is bits times planes: 16 * 2 gives the 32 expected in ColourBits.
        case BITSPIXEL: return 16;
        case PLANES: return 2;
        case VREFRESH: return 59;
        default: return 0;
      }
    };
    WinApiTable.GetDpiForMonitorFunc = [](HMONITOR, int, UINT* x, UINT* y) -> HRESULT {
      *x = 144;
      *y = 120;
      return S_OK;
    };
    WinApiTable.EnumDisplayDevicesWFunc = [](LPCWSTR, DWORD index, DISPLAY_DEVICEW* device, DWORD) -> BOOL {
      // One device is listed, and its name matches the first monitor only, which is what leaves
      // the second without modes.
      if (index > 0) return FALSE;
      CopyName(u"\\\\.\\DISPLAY1", device->DeviceName);
      return TRUE;
    };
    WinApiTable.EnumDisplaySettingsWFunc = [](LPCWSTR, DWORD index, DEVMODEW* mode) -> BOOL {
      // (width, height, bits, rate): a repeat and an 8-bit mode among them.
      static const DWORD modes[][4] = {{640, 480, 32, 60}, {640, 480, 8, 60}, {800, 600, 16, 60},
                                       {640, 480, 32, 60}, {640, 480, 32, 75}};
      // Five entries are offered. Index 1 has 8 bits and index 3 repeats index 0, so three remain:
      // 640 x 480 at 60, 800 x 600, and 640 x 480 at 75.
      if (index >= 5) return FALSE;
      mode->dmPelsWidth = modes[index][0];
      mode->dmPelsHeight = modes[index][1];
      mode->dmBitsPerPel = modes[index][2];
      mode->dmDisplayFrequency = modes[index][3];
      return TRUE;
    };
    // The counter is static and outlives a test; an odd value left in it would swap the two
    // monitors.
    CreatedDcs = 0;
  }
  void TearDown() override {
    FreeDisplayList();
    WinApiTable = saved;
  }
  WinApiTableRecord saved{};
  static inline int CreatedDcs = 0;
};

TEST_F(DisplayInfo, OneRecordPerMonitorWithItsDeviceModes) {
  ASSERT_EQ(SetupDisplayInfo(), 0);
  int count = 0, primary = -1;
  DisplayRecord* list = GetDisplayList(&count, &primary);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(primary, 1);
  const DisplayRecord& first = list[0];
  EXPECT_EQ(first.Primary, 0);
  EXPECT_EQ(first.Monitor.right, 800);
  EXPECT_EQ(first.Width, 800);
  EXPECT_EQ(first.DesktopWidth, 1600);
  EXPECT_EQ(first.DesktopHeight, 1200);
  EXPECT_EQ(first.ColourBits, 32);
  EXPECT_EQ(first.RefreshRate, 59);
  EXPECT_EQ(first.DpiX, 144);
  EXPECT_EQ(first.DpiY, 120);
  EXPECT_EQ(first.MonitorHandle, Monitor(0));
  EXPECT_EQ(std::u16string(first.DeviceName), u"\\\\.\\DISPLAY1");
  // Distinct modes of 16 bits or more, in enumeration order.
  ASSERT_EQ(first.ModeCount, 3);
  EXPECT_EQ(first.Modes[0].Width, 640);
  EXPECT_EQ(first.Modes[1].Width, 800);
  EXPECT_EQ(first.Modes[1].ColourBits, 16);
  EXPECT_EQ(first.Modes[2].RefreshRate, 75);

  const DisplayRecord& second = list[1];
  EXPECT_EQ(second.Primary, 1);
  EXPECT_EQ(second.Monitor.left, 1000);
  // A desktop size below 1 is replaced by the resolution.
  EXPECT_EQ(second.DesktopWidth, 1024);
  // The height read was 900, which is valid by itself, yet 768 is expected: one bad dimension
  // replaces both.
  EXPECT_EQ(second.DesktopHeight, 768);
  // No display device of its name: no modes.
  EXPECT_EQ(second.ModeCount, 0);

  EXPECT_EQ(Graphics_Backend_Terminate(), 0);
  // The primary index may be null when the caller does not want it.
  EXPECT_EQ(GetDisplayList(&count, nullptr), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
