// The display list: one record per monitor with its rectangle, resolution, colour depth,
// refresh rate, DPI and the display modes of its display device.
#include <cstdlib>
#include <cstring>

#include "platform/user32/DisplaySettings.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Owned here: one calloc block, in which each record's Modes is a separate heap block.
// FreeDisplayList releases both.
DisplayRecord* Displays = nullptr;
int DisplayCount = 0;
int PrimaryDisplay = 0;
// Index of the monitor the callback handles next, and after an enumeration the number seen. It has
// to be zeroed before each enumeration.
int MonitorCounter = 0;

// The loop stops at the first terminator in either name, so the last comparison is equal only if
// both end together: "AB" against "ABC" stops at index 2 and compares 0 with 'C'.
bool SameName(const WCHAR* a, const WCHAR* b) {
  int i = 0;
  for (; a[i] != 0 && b[i] != 0; ++i) {
    if (a[i] != b[i]) return false;
  }
  return a[i] == b[i];
}

// Resolution, desktop size, depth and refresh rate from a device context of the display.
void ReadDeviceCaps(HDC dc, DisplayRecord& d) {
  auto caps = WinApiTable.GetDeviceCapsFunc;
  if (caps == nullptr || dc == nullptr) return;
  d.Width = caps(dc, HORZRES);
  d.Height = caps(dc, VERTRES);
  d.DesktopWidth = caps(dc, DESKTOPHORZRES);
  d.DesktopHeight = caps(dc, DESKTOPVERTRES);
  // A driver that reports no desktop size gets the plain resolution instead.
  if (d.DesktopWidth < 1 || d.DesktopHeight < 1) {
    d.DesktopWidth = d.Width;
    d.DesktopHeight = d.Height;
  }
  d.ColourBits = caps(dc, BITSPIXEL) * caps(dc, PLANES);
  d.RefreshRate = caps(dc, VREFRESH);
}

// Compares all four stored values, so the same size at 60 Hz and 75 Hz counts as two modes.
bool ModeListed(const DisplayRecord& d, const DEVMODEW& m) {
  for (int i = 0; i < d.ModeCount; ++i) {
    const DisplayModeRecord& r = d.Modes[i];
    if (r.Width == static_cast<int>(m.dmPelsWidth) && r.Height == static_cast<int>(m.dmPelsHeight) &&
        r.ColourBits == static_cast<int>(m.dmBitsPerPel) && r.RefreshRate == static_cast<int>(m.dmDisplayFrequency)) {
      return true;
    }
  }
  return false;
}

// The modes of 16 bits or more of one display device, each distinct one once.
int ReadDisplayModes(DisplayRecord& d, const WCHAR* deviceName) {
  auto enumerate = WinApiTable.EnumDisplaySettingsWFunc;
  if (enumerate == nullptr) return 0;
  int counted = 0;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  for (DWORD i = 0; enumerate(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel >= 16) ++counted;
  }
  // At least one element, because calloc may return null for zero elements and that would read as
  // a failure.
  auto* modes = static_cast<DisplayModeRecord*>(std::calloc(counted > 0 ? counted : 1, sizeof(DisplayModeRecord)));
  if (modes == nullptr) return -1;
  // Freed only once the new block exists, so a failed allocation leaves the record's earlier modes
  // intact.
  std::free(d.Modes);
  d.Modes = modes;
  d.ModeCount = 0;
  // The ModeCount test keeps the writes inside the array even if the second enumeration yields
  // more modes than the first.
  for (DWORD i = 0; d.ModeCount < counted && enumerate(deviceName, i, &mode); ++i) {
    if (mode.dmBitsPerPel < 16 || ModeListed(d, mode)) continue;
    d.Modes[d.ModeCount++] = {static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                              static_cast<int>(mode.dmBitsPerPel), static_cast<int>(mode.dmDisplayFrequency)};
  }
  return 0;
}

// Undoes the indent SetupDisplayInfo made, so its error returns after that go through here. Null
// text adds no log line.
int Fail(const char16_t* text) {
  if (text) WriteLogText(text);
  DecrementLogIndent();
  return -1;
}

}  // namespace

// Serves both enumerations: while Displays is null it only counts, afterwards it fills the record
// at MonitorCounter.
BOOL SetupDisplayInfo_MonitorProc(HMONITOR monitor, HDC, RECT*, LPARAM) {
  // The bound covers a monitor that appears between the two enumerations: it is counted but not
  // written.
  if (Displays != nullptr && MonitorCounter < DisplayCount) {
    DisplayRecord& d = Displays[MonitorCounter];
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (WinApiTable.GetMonitorInfoWFunc != nullptr) WinApiTable.GetMonitorInfoWFunc(monitor, &info);
    d.Primary = (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0;
    if (d.Primary) PrimaryDisplay = MonitorCounter;
    d.Monitor = info.rcMonitor;
    static_assert(sizeof d.DeviceName == 256);
    std::memset(d.DeviceName, 0, sizeof d.DeviceName);
    // Stopping at 127 of the 128 characters leaves the last zero from the memset as terminator.
    for (int i = 0; i < 127 && i < static_cast<int>(std::size(info.szDevice)) && info.szDevice[i]; ++i) {
      d.DeviceName[i] = info.szDevice[i];
    }
    if (WinApiTable.CreateDCWFunc != nullptr) {
      HDC dc = WinApiTable.CreateDCWFunc(d.DeviceName, nullptr, nullptr, nullptr);
      ReadDeviceCaps(dc, d);
      if (dc && WinApiTable.DeleteDCFunc) WinApiTable.DeleteDCFunc(dc);
    }
    d.MonitorHandle = monitor;
    if (WinApiTable.GetDpiForMonitorFunc != nullptr) {
      UINT x = 0, y = 0;
      WinApiTable.GetDpiForMonitorFunc(monitor, 0, &x, &y);
      d.DpiX = static_cast<int>(x);
      d.DpiY = static_cast<int>(y);
      WriteLogFormatWide(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", MonitorCounter, d.DeviceName,
                         d.DesktopWidth, d.DesktopHeight, d.ColourBits, d.RefreshRate, d.DpiX, d.DpiY);
    } else {
      WriteLogFormatWide(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", MonitorCounter, d.DeviceName, d.DesktopWidth,
                         d.DesktopHeight, d.ColourBits, d.RefreshRate);
    }
  }
  ++MonitorCounter;
  // Nonzero asks Windows to go on to the next monitor.
  return 1;
}

int SetupDisplayInfo() {
  EnsureWinApiTable();
  WriteLogText(u"ディスプレイ情報のセットアップ開始");
  IncrementLogIndent();
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // The tests run left to right, so the version fields are read only after the version call
  // succeeded. Any hit selects the path with a single display.
  bool old = WinApiTable.GetVersionExWFunc == nullptr || !WinApiTable.GetVersionExWFunc(&version) ||
             version.dwPlatformId < 2 || version.dwMajorVersion < 5 || WinApiTable.EnumDisplayMonitorsFunc == nullptr;
  int monitors = 1, devices = 1;
  if (!old) {
    // The callback must find Displays null here, or it would fill the old records instead of just
    // counting.
    FreeDisplayList();
    MonitorCounter = 0;
    WinApiTable.EnumDisplayMonitorsFunc(nullptr, nullptr, SetupDisplayInfo_MonitorProc, 0);
    monitors = MonitorCounter;
    devices = 0;
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    while (WinApiTable.EnumDisplayDevicesWFunc && WinApiTable.EnumDisplayDevicesWFunc(nullptr, devices, &device, 0)) {
      ++devices;
    }
  }
  WriteLogFormat(u"モニターの数：%d  ディスプレイデバイスの数：%d", monitors, devices);
  // Needed for the single-display path, which has not yet dropped a list from an earlier call.
  FreeDisplayList();
  // Zeroed records matter: Modes starts null, which ReadDisplayModes and FreeDisplayList can both
  // pass to free.
  Displays = static_cast<DisplayRecord*>(std::calloc(monitors > 0 ? monitors : 1, sizeof(DisplayRecord)));
  if (Displays == nullptr) return Fail(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
  // Set before the second enumeration, since the callback writes only below this count.
  DisplayCount = monitors;
  PrimaryDisplay = 0;
  if (old) {
    DisplayRecord& d = Displays[0];
    d.Primary = 1;
    HDC dc = WinApiTable.GetDCFunc ? WinApiTable.GetDCFunc(nullptr) : nullptr;
    ReadDeviceCaps(dc, d);
    d.DesktopWidth = d.Width;
    d.DesktopHeight = d.Height;
    if (dc && WinApiTable.ReleaseDCFunc) WinApiTable.ReleaseDCFunc(nullptr, dc);
    d.Monitor = {0, 0, d.Width, d.Height};
    const char16_t name[] = u"DISPLAY";
    // sizeof includes the terminator.
    std::memcpy(d.DeviceName, name, sizeof name);
    WriteLogFormatWide(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", 0, d.DeviceName, d.Width, d.Height, d.ColourBits,
                       d.RefreshRate);
    if (ReadDisplayModes(d, nullptr) < 0) return Fail(nullptr);
  } else {
    MonitorCounter = 0;
    WinApiTable.EnumDisplayMonitorsFunc(nullptr, nullptr, SetupDisplayInfo_MonitorProc, 0);
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    // Without the enumeration function devices stayed 0, so the call in this condition is never
    // reached.
    for (int i = 0; i < devices && WinApiTable.EnumDisplayDevicesWFunc(nullptr, i, &device, 0); ++i) {
      for (int k = 0; k < DisplayCount; ++k) {
        // Devices are matched to monitors by name, not by index: with three devices and two
        // monitors, the device without a monitor matches no record and is passed over.
        if (!SameName(Displays[k].DeviceName, device.DeviceName)) continue;
        if (ReadDisplayModes(Displays[k], device.DeviceName) < 0) return Fail(nullptr);
        break;
      }
    }
  }
  DecrementLogIndent();
  WriteLogText(u"ディスプレイ情報のセットアップ完了");
  return 0;
}

// Hands out the list itself, not a copy; the pointer is valid until the next SetupDisplayInfo or
// FreeDisplayList. Either output may be null.
DisplayRecord* GetDisplayList(int* count, int* primaryIndex) {
  if (count) *count = DisplayCount;
  if (primaryIndex) *primaryIndex = PrimaryDisplay;
  return Displays;
}

// Leaves the empty state behind, so calling it again, or before any setup, does nothing.
void FreeDisplayList() {
  for (int i = 0; Displays != nullptr && i < DisplayCount; ++i) std::free(Displays[i].Modes);
  std::free(Displays);
  Displays = nullptr;
  DisplayCount = 0;
  PrimaryDisplay = 0;
}

}  // namespace ZeDod
