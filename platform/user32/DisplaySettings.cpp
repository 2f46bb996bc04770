// Window and display device contexts, the display list and its modes from SDL, the
// display-mode change of full-screen software output, and the system version.
#include "platform/user32/DisplaySettings.h"

#include <sys/utsname.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/user32/User32Internal.h"

using namespace zd_user32;

namespace {

// A context from GetDC (window null: the screen) or from CreateDCW (display >= 0).
struct DeviceContext {
  // In a listed record exactly one of the two is set: a window context keeps display at -1, a
  // display context keeps window null. The screen context has neither.
  HWND window = nullptr;
  int display = -1;
};

struct DcState {
  // Handles given out are the addresses of these records. An address is looked up here before
  // anything is read through it, so an unknown or freed handle is only compared.
  std::set<const DeviceContext*> live;
  int changedWidth = 0, changedHeight = 0, changedBits = 0;
};
// Never destroyed: contexts still held at exit stay reachable, as they are on Windows.
DcState& Dcs() {
  static DcState* state = new DcState;
  return *state;
}
// Kept out of the live set, so lookups there miss it: ZdDisplayOfDc gives -1 for it, and
// GetDeviceCaps then answers for display 0.
DeviceContext& ScreenDc() {
  static DeviceContext screen;
  return screen;
}

// Zero when video cannot start. Naming and listing devices raise that to one, so the first display
// still has a name then, while mode queries fail.
int Displays() { return EnsureVideo() ? zd_user32::ReportedDisplayCount() : 0; }

std::u16string DisplayName(int index) { return ZdUtf8ToUtf16("\\\\.\\DISPLAY" + std::to_string(index + 1)); }

// The display a device name names: "\\.\DISPLAYn", or "DISPLAY" / null for the primary.
int DisplayOfName(LPCWSTR name) {
  if (name == nullptr) return 0;
  std::u16string text(name);
  if (text == u"DISPLAY") return 0;
  for (int i = 0; i < std::max(Displays(), 1); ++i) {
    if (text == DisplayName(i)) return i;
  }
  return -1;
}

// units must be at least 1, since units - 1 would wrap at zero. Filling first clears old text and
// leaves a terminator: of 32 units at most 31 are copied.
void Copy(const std::u16string& text, WCHAR* out, std::size_t units) {
  std::fill(out, out + units, 0);
  std::copy_n(text.begin(), std::min(text.size(), units - 1), out);
}

}  // namespace

// A window has one device context, made at its first GetDC and kept until the window is
// gone, so a caller that never releases it loses nothing.
HDC GetDC(HWND window) {
  if (window == nullptr) return reinterpret_cast<HDC>(&ScreenDc());
  std::lock_guard guard(Lock());
  // Contexts of windows that are gone are freed here, at the next GetDC for a window. erase gives
  // the next position before the record is deleted, so the walk stays valid.
  for (auto it = Dcs().live.begin(); it != Dcs().live.end();) {
    const DeviceContext* record = *it;
    if (record->window != nullptr && FromHandle(record->window) == nullptr) {
      it = Dcs().live.erase(it);
      delete record;
    } else {
      ++it;
    }
  }
  if (FromHandle(window) == nullptr) return nullptr;
  for (const DeviceContext* record : Dcs().live) {
    if (record->window == window) return reinterpret_cast<HDC>(const_cast<DeviceContext*>(record));
  }
  auto* dc = new DeviceContext{window, -1};
  Dcs().live.insert(dc);
  return reinterpret_cast<HDC>(dc);
}

// Nothing is freed here: the result only tells whether the handle is one GetDC gave. The screen is
// tested first because the live set does not hold it; a context from CreateDCW gives 0.
int ReleaseDC(HWND, HDC dc) {
  if (dc == reinterpret_cast<HDC>(&ScreenDc())) return 1;
  std::lock_guard guard(Lock());
  auto* record = reinterpret_cast<const DeviceContext*>(dc);
  return Dcs().live.count(record) != 0 && record->window != nullptr ? 1 : 0;
}

HWND ZdWindowOfDc(HDC dc) {
  std::lock_guard guard(Lock());
  auto* record = reinterpret_cast<const DeviceContext*>(dc);
  // A record can outlive its window until the next sweep in GetDC, so the window is checked as
  // well as the record.
  if (Dcs().live.count(record) == 0 || record->window == nullptr || FromHandle(record->window) == nullptr) {
    return nullptr;
  }
  return record->window;
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*) {
  int display = DisplayOfName(device != nullptr ? device : driver);
  if (display < 0) return nullptr;
  std::lock_guard guard(Lock());
  auto* dc = new DeviceContext{nullptr, display};
  Dcs().live.insert(dc);
  return reinterpret_cast<HDC>(dc);
}

int ZdDisplayOfDc(HDC dc) {
  std::lock_guard guard(Lock());
  auto* record = reinterpret_cast<const DeviceContext*>(dc);
  if (Dcs().live.count(record) == 0 || record->window != nullptr) return -1;
  return record->display;
}

// Frees a display context of CreateDCW; false for any other context (the memory contexts'
// DeleteDC then takes it).
bool ZdDeleteDisplayDc(HDC dc) {
  std::lock_guard guard(Lock());
  auto* record = reinterpret_cast<DeviceContext*>(dc);
  if (Dcs().live.count(record) == 0 || record->display < 0) return false;
  Dcs().live.erase(record);
  delete record;
  return true;
}

int GetDeviceCaps(HDC dc, int index) {
  int display = ZdDisplayOfDc(dc);
  if (display < 0) display = 0;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  // A monitor handle is the display index plus one, so display 0 does not become a null handle.
  HMONITOR monitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(display + 1));
  GetMonitorInfoW(monitor, &info);
  switch (index) {
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case LOGPIXELSX: case LOGPIXELSY: {
      UINT x = 96, y = 96;
      GetDpiForMonitor(monitor, 0, &x, &y);
      return static_cast<int>(x);
    }
    case HORZRES: case DESKTOPHORZRES: return info.rcMonitor.right - info.rcMonitor.left;
    case VERTRES: case DESKTOPVERTRES: return info.rcMonitor.bottom - info.rcMonitor.top;
    case VREFRESH: {
      SDL_DisplayMode mode{};
      // The reported index has to be turned into SDL's own before SDL is asked. A rate of 0, which
      // SDL uses for unknown, falls through to 60.
      if (display < Displays() && SDL_GetDesktopDisplayMode(zd_user32::SdlDisplayOf(display), &mode) == 0 &&
          mode.refresh_rate > 0) {
        return mode.refresh_rate;
      }
      return 60;
    }
    default: return 0;
  }
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* info, DWORD) {
  if (info == nullptr || device != nullptr) return FALSE;
  if (static_cast<int>(index) >= std::max(Displays(), 1)) return FALSE;
  Copy(DisplayName(static_cast<int>(index)), info->DeviceName, std::size(info->DeviceName));
  Copy(u"SDL display", info->DeviceString, std::size(info->DeviceString));
  info->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
  Copy(u"", info->DeviceID, std::size(info->DeviceID));
  Copy(u"", info->DeviceKey, std::size(info->DeviceKey));
  return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD index, DEVMODEW* mode) {
  int display = DisplayOfName(device);
  if (mode == nullptr || display < 0 || display >= Displays()) return FALSE;
  display = zd_user32::SdlDisplayOf(display);
  SDL_DisplayMode sdlMode{};
  // Both special indexes give the desktop mode. They must be caught before the casts below, which
  // would turn them into -1 and -2 and let them pass the count test.
  if (index == ENUM_CURRENT_SETTINGS || index == ENUM_REGISTRY_SETTINGS) {
    if (SDL_GetDesktopDisplayMode(display, &sdlMode) != 0) return FALSE;
  } else if (static_cast<int>(index) >= SDL_GetNumDisplayModes(display) ||
             SDL_GetDisplayMode(display, static_cast<int>(index), &sdlMode) != 0) {
    return FALSE;
  }
  WORD size = mode->dmSize;
  *mode = DEVMODEW{};
  mode->dmSize = size ? size : sizeof(DEVMODEW);
  mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  // SDL counts 24 bits for formats such as RGB888 that fill 32-bit pixels, so 24 and up is
  // reported as 32; RGB565 stays 16.
  mode->dmBitsPerPel = SDL_BITSPERPIXEL(sdlMode.format) >= 24 ? 32 : SDL_BITSPERPIXEL(sdlMode.format);
  mode->dmPelsWidth = static_cast<DWORD>(sdlMode.w);
  mode->dmPelsHeight = static_cast<DWORD>(sdlMode.h);
  mode->dmDisplayFrequency = static_cast<DWORD>(sdlMode.refresh_rate > 0 ? sdlMode.refresh_rate : 60);
  return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
  if (mode == nullptr) {
    std::lock_guard guard(Lock());
    Dcs().changedWidth = Dcs().changedHeight = Dcs().changedBits = 0;
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (Displays() == 0) return DISP_CHANGE_FAILED;
  const bool frequency = (mode->dmFields & DM_DISPLAYFREQUENCY) != 0;
  if (mode->dmBitsPerPel != 16 && mode->dmBitsPerPel != 32) return DISP_CHANGE_BADMODE;
  DEVMODEW listed{};
  listed.dmSize = sizeof listed;
  // The list ends at the first index EnumDisplaySettingsW refuses. Without a requested rate the
  // first entry of the right size is taken, whatever its rate.
  for (DWORD i = 0; EnumDisplaySettingsW(nullptr, i, &listed); ++i) {
    if (listed.dmPelsWidth != mode->dmPelsWidth || listed.dmPelsHeight != mode->dmPelsHeight) continue;
    if (frequency && listed.dmDisplayFrequency != mode->dmDisplayFrequency) continue;
    std::lock_guard guard(Lock());
    // The caller's values are kept, depth included: 800 x 600 at 16 bits matches a listed 800 x
    // 600 at 32 and is stored as 16. The mode is only recorded here, for ZdGetChangedDisplayMode
    // to hand on.
    Dcs().changedWidth = static_cast<int>(mode->dmPelsWidth);
    Dcs().changedHeight = static_cast<int>(mode->dmPelsHeight);
    Dcs().changedBits = static_cast<int>(mode->dmBitsPerPel);
    return DISP_CHANGE_SUCCESSFUL;
  }
  return DISP_CHANGE_BADMODE;
}

void ZdGetChangedDisplayMode(int* width, int* height, int* bits) {
  std::lock_guard guard(Lock());
  if (width) *width = Dcs().changedWidth;
  if (height) *height = Dcs().changedHeight;
  if (bits) *bits = Dcs().changedBits;
}

namespace {

// The service-pack text carries the running kernel ("Linux 6.1.0-..."), so a log of the
// version tells which system really ran.
std::string KernelText() {
  struct utsname name {};
  if (uname(&name) != 0) return "Linux";
  return std::string("Linux ") + name.release;
}

template <class Char>
void CopyKernelText(Char (&target)[128]) {
  // The zero fill and the limit of 127 keep the last unit as terminator; a longer text is cut.
  std::fill(std::begin(target), std::end(target), Char{0});
  const std::string text = KernelText();
  for (std::size_t i = 0; i < text.size() && i < 127; ++i) target[i] = static_cast<Char>(text[i]);
}

// Both records of the version: the system counts as Windows 10 (NT 10.0, build 19045).
template <class Info>
BOOL FillVersionInfo(Info* info) {
  // The caller must set the size field first: at least 276 for the wide record, 148 for the
  // narrow. A larger size is accepted, and what lies beyond this record is left alone.
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(Info)) return FALSE;
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = 2;
  CopyKernelText(info->szCSDVersion);
  return TRUE;
}

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* info) { return FillVersionInfo(info); }

BOOL GetVersionExA(OSVERSIONINFOA* info) { return FillVersionInfo(info); }

LONG RtlGetVersion(OSVERSIONINFOW* info) {
  if (info == nullptr) return static_cast<LONG>(0xC000000Du);  // STATUS_INVALID_PARAMETER
  // FillVersionInfo refuses a size that is too small, so the full size is put in for the call and
  // the caller's own value restored after it. A small or unset size therefore does not make this
  // call fail.
  const DWORD size = info->dwOSVersionInfoSize;
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
  FillVersionInfo(info);
  info->dwOSVersionInfoSize = size;
  return 0;
}
