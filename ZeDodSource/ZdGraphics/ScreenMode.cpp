// The screen parameters, the screen-mode change, the displays and the full-screen display
// mode, and the mapping of positions between the display and the screen.
#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphicsModuleInternal.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// Asks for the list built earlier and runs SetupDisplayInfo only when there is none, so the
// displays are enumerated on first need. The second GetDisplayList call is needed because the
// first one had no list to describe. Null comes back only when the setup fails or still yields no
// list.
DisplayRecord* BackendDisplayList(int* count, int* primaryIndex) {
  DisplayRecord* list = GetDisplayList(count, primaryIndex);
  if (list == nullptr) {
    if (SetupDisplayInfo() < 0) return nullptr;
    list = GetDisplayList(count, primaryIndex);
  }
  return list;
}

namespace {

GraphicsState& State() { return GetGraphicsState(); }
GraphicsBackendState& Backend() { return GetGraphicsBackendState(); }
GraphicsModuleHost& Host() { return GetGraphicsModuleHost(); }

bool Windowed() { return Host().IsWindowedMode() != 0; }

DisplayRecord* Displays(int* count, int* primary) { return Host().GetDisplayList(count, primary); }

// The display full screen goes to: the selected one, else the default one.
DisplayRecord* CurrentDisplay() {
  int count = 0, primary = 0;
  DisplayRecord* list = Displays(&count, &primary);
  if (list == nullptr || count <= 0) return nullptr;
  int index = State().DisplaySelected ? State().SelectedDisplay : primary;
  // A selection can be out of range for the present list. With two displays and a stored index of
  // 2, the primary one is taken, or display 0 if the primary index is out of range too. As count
  // is above zero here, the index below stays inside the list.
  if (index < 0 || index >= count) index = primary >= 0 && primary < count ? primary : 0;
  return &list[index];
}

// Zero stands for a depth that was never set and reads as 16.
int ColourBitsOrDefault() { return State().ColourBits == 0 ? 16 : State().ColourBits; }

// Takes the desktop's mode from the current display's record. Without a display list it asks the
// system, and 640 x 480, 32 bits and 60 Hz stand in for what the system calls cannot supply. All
// four outputs are written on both paths, so callers may pass uninitialised variables.
void DesktopMode(int* width, int* height, int* bits, int* rate) {
  if (const DisplayRecord* d = CurrentDisplay()) {
    *width = d->DesktopWidth > 0 ? d->DesktopWidth : d->Width;
    *height = d->DesktopHeight > 0 ? d->DesktopHeight : d->Height;
    *bits = d->ColourBits;
    *rate = d->RefreshRate;
    return;
  }
  EnsureWinApiTable();
  *width = WinApiTable.GetSystemMetricsFunc ? WinApiTable.GetSystemMetricsFunc(SM_CXSCREEN) : 640;
  *height = WinApiTable.GetSystemMetricsFunc ? WinApiTable.GetSystemMetricsFunc(SM_CYSCREEN) : 480;
  *bits = 32;
  *rate = 60;
  HDC dc = WinApiTable.GetDCFunc ? WinApiTable.GetDCFunc(nullptr) : nullptr;
  // The depth is the bits per plane times the number of planes, for example 32 * 1 = 32.
  if (dc != nullptr && WinApiTable.GetDeviceCapsFunc) {
    *bits = WinApiTable.GetDeviceCapsFunc(dc, BITSPIXEL) * WinApiTable.GetDeviceCapsFunc(dc, PLANES);
    *rate = WinApiTable.GetDeviceCapsFunc(dc, VREFRESH);
  }
  if (dc != nullptr && WinApiTable.ReleaseDCFunc) WinApiTable.ReleaseDCFunc(nullptr, dc);
}

void ScreenSize(int* width, int* height) { GetScreenSizeOrDefault(width, height); }

// Positions are scaled only for a full screen shown in its output rectangle (kinds 0, 1, 3);
// a window shows the screen as it is.
bool Mapped() {
  // The position mapping divides by the rectangle's width and height, so an empty rectangle must
  // count as not mapped.
  const RECT& r = State().OutputRect;
  return !Windowed() && Backend().ActiveResolutionKind != 2 && r.right > r.left && r.bottom > r.top;
}

// Keeps the chosen mode in the graphics state. ChooseFullScreenDisplayMode hands its size out from
// there, and ComputeFullScreenScaling reads it again for kind 3.
void StoreMode(int width, int height, int bits, int rate) {
  State().ModeWidth = width;
  State().ModeHeight = height;
  State().ModeColourBits = bits;
  State().ModeRefreshRate = rate;
}

// Kind 3: the largest mode by area, preferring the screen's bits (and then its refresh rate)
// when such a mode is as large as the largest of all.
bool ChooseLargestMode(const DisplayRecord& d, int bits, int rate) {
  const DisplayModeRecord* largest = nullptr;
  const DisplayModeRecord* largestBits = nullptr;
  const DisplayModeRecord* largestBitsRate = nullptr;
  auto area = [](const DisplayModeRecord* m) { return static_cast<std::int64_t>(m->Width) * m->Height; };
  for (int i = 0; i < d.ModeCount; ++i) {
    const DisplayModeRecord* m = &d.Modes[i];
    // The strict comparison keeps the first of several modes with equal area, so the order of the
    // display's mode list decides ties.
    if (largest == nullptr || area(m) > area(largest)) largest = m;
    if (m->ColourBits != bits) continue;
    if (largestBits == nullptr || area(m) > area(largestBits)) largestBits = m;
    if (rate != 0 && m->RefreshRate == rate && (largestBitsRate == nullptr || area(m) > area(largestBitsRate))) {
      largestBitsRate = m;
    }
  }
  // Only an empty mode list gets here without a candidate. The caller then stores the desktop mode
  // instead.
  if (largest == nullptr) return false;
  // Size comes before depth. With 16 bits wanted, a 1920 x 1080 mode at 32 bits wins over 1280 x
  // 720 at 16 bits, since 921600 is less than 2073600.
  const DisplayModeRecord* pick = largest;
  if (largestBits != nullptr && area(largestBits) >= area(largest)) {
    pick = largestBits;
  } else if (largestBitsRate != nullptr && area(largestBitsRate) >= area(largest)) {
    pick = largestBitsRate;
  }
  StoreMode(pick->Width, pick->Height, pick->ColourBits, pick->RefreshRate);
  return true;
}

// Kind 2: a mode that is the same whole multiple of the screen on both axes. Returns the
// multiple used (0: none); *exact tells whether a multiple of 1 with the wanted bits and rate
// was found.
int ChooseMultipleMode(const DisplayRecord& d, int sw, int sh, int bits, int rate, bool* exact) {
  *exact = false;
  // Three candidates are tracked in one pass: any fitting mode, one that also has the wanted bits,
  // and one that also has the wanted rate. Each keeps the smallest multiple seen for its own level
  // of match.
  const DisplayModeRecord* best = nullptr;
  const DisplayModeRecord* bestBits = nullptr;
  const DisplayModeRecord* bestAll = nullptr;
  int bestMultiple = 0, bestBitsMultiple = 0, bestAllMultiple = 0;
  for (int i = 0; i < d.ModeCount; ++i) {
    const DisplayModeRecord* m = &d.Modes[i];
    // The screen size is tested first because the remainders divide by it.
    if (sw <= 0 || sh <= 0 || m->Width % sw != 0 || m->Height % sh != 0) continue;
    const int multiple = m->Width / sw;
    // Both axes must give the same multiple or the picture would be stretched. For a 640 x 480
    // screen, 1280 x 960 gives 2 and 2 and fits, while 1920 x 960 gives 3 and 2 and is skipped.
    if (multiple < 1 || m->Height / sh != multiple) continue;
    if (bestAll == nullptr || multiple < bestAllMultiple) bestAll = m, bestAllMultiple = multiple;
    if (m->ColourBits != bits) continue;
    if (bestBits == nullptr || multiple < bestBitsMultiple) bestBits = m, bestBitsMultiple = multiple;
    // A rate of 0 means no preference, so each mode with the right bits passes.
    if (rate != 0 && m->RefreshRate != rate) continue;
    if (best == nullptr || multiple < bestMultiple) best = m, bestMultiple = multiple;
  }
  // A better match wins even at a larger multiple. For 640 x 480 at 32 bits, a list holding 640 x
  // 480 at 16 bits and 1280 x 960 at 32 bits yields the second one, with multiple 2.
  const DisplayModeRecord* pick = best ? best : bestBits ? bestBits : bestAll;
  if (pick == nullptr) return 0;
  *exact = pick == best && bestMultiple == 1;
  StoreMode(pick->Width, pick->Height, pick->ColourBits, pick->RefreshRate);
  return pick == best ? bestMultiple : pick == bestBits ? bestBitsMultiple : bestAllMultiple;
}

}  // namespace

// ---------------------------------------------------------------- parameters

void PushScreenToBackend() {
  // The back end keeps its own copy of the screen parameters. It must be refreshed after a change
  // to the state and before StartGraphicsModule, as the callers here do.
  GraphicsBackendState& b = Backend();
  GetScreenSizeOrDefault(&b.ScreenWidth, &b.ScreenHeight);
  b.ScreenColourBits = ColourBitsOrDefault();
  b.ScreenRefreshRate = State().RefreshRate;
  b.ScreenScalingNearest = State().ScalingFilter == 1 ? 1 : 0;
}

// The state keeps the raw values, so that a zero still means "not set", while the back end and the
// window get the size with defaults applied. Passing 0, 0 stores zeros and sends 640 x 480 on.
int SetScreenSizeValues(int width, int height) {
  State().ScreenWidth = width;
  State().ScreenHeight = height;
  int w = 0, h = 0;
  GetScreenSizeOrDefault(&w, &h);
  Backend().ScreenWidth = w;
  Backend().ScreenHeight = h;
  Host().SetWindowScreenSize(w, h);
  return 0;
}

// Each axis falls back on its own, so 800 x 0 reads as 800 x 480. Either pointer may be null.
int GetScreenSizeOrDefault(int* width, int* height) {
  if (width) *width = State().ScreenWidth == 0 ? 640 : State().ScreenWidth;
  if (height) *height = State().ScreenHeight == 0 ? 480 : State().ScreenHeight;
  return 0;
}

int GetScreenColourBits() { return ColourBitsOrDefault(); }

int GetScreenSizeAndDepth(int* width, int* height, int* colourBits) {
  GetScreenSizeOrDefault(width, height);
  if (colourBits) *colourBits = ColourBitsOrDefault();
  return 0;
}

int HasNoHalfPixelOffset() { return State().NoHalfPixelOffset; }

int SetScreenSizeAndDepth(int width, int height, int colourBits, int refreshRate) {
  // The low-resolution flag overrides the caller's size, even an invalid one, before the size
  // check.
  if (Backend().LowResolutionFlag) {
    width = 320;
    height = 240;
  } else if (width <= 0 || height <= 0) {
    return -1;
  }
  if (colourBits == 0) colourBits = 16;
  if (colourBits != 8 && colourBits != 16 && colourBits != 32) return -1;
  // Before the library is initialised there is nothing to restart, so the values are only stored
  // for the later start.
  if (!LibraryInitialised()) {
    SetScreenSizeValues(width, height);
    State().ColourBits = colourBits;
    State().RefreshRate = refreshRate;
    SetMemImgDefaultColorType(colourBits == 32 ? MemImgColorXrgb8 : MemImgColor565);
    PushScreenToBackend();
    return 0;
  }
  int oldW = 0, oldH = 0;
  GetScreenSizeOrDefault(&oldW, &oldH);
  const int oldBits = ColourBitsOrDefault(), oldRate = State().RefreshRate;
  // The return value is not used, because ChangeScreenMode also answers 0 when it ended up in one
  // of its fallback modes. The outcome is judged below by reading back what is now set.
  ChangeScreenMode(width, height, colourBits, 0, refreshRate, 0);
  int w = 0, h = 0;
  GetScreenSizeOrDefault(&w, &h);
  const int bits = ColourBitsOrDefault(), rate = State().RefreshRate;
  const bool took = bits == colourBits && rate == refreshRate;
  if (w == width && h == height) {
    // A window, or full screen of kind 0, must also have taken the depth and rate. The scaled
    // full-screen kinds need only the size to match.
    if (Windowed() ? took : (Backend().ActiveResolutionKind != 0 || took)) return 0;
  }
  const bool nothingChanged = w == oldW && h == oldH && bits == oldBits && rate == oldRate;
  // From here on the request was not met. An unchanged screen, or one that ended in a size other
  // than 640 x 480, gives -1; the lines below sort out the 640 x 480 cases.
  if (nothingChanged || w != 640 || h != 480) return -1;
  if (!Windowed() && Backend().ActiveResolutionKind != 0) return -2;
  // A request for 800 x 600 that ended in 640 x 480 with 16 bits and rate 0, the first of the
  // fixed fallbacks, gives -2. The same size at 32 bits gives -1.
  return bits == 16 && rate == 0 ? -2 : -1;
}

// Allowed only before initialisation. The filter is set ahead of the push so that the back end
// receives the size and nearest scaling together.
int SetLowResolutionMode() {
  if (LibraryInitialised()) return -1;
  Backend().LowResolutionFlag = 1;
  SetScreenSizeValues(320, 240);
  State().ScalingFilter = 1;
  PushScreenToBackend();
  return 0;
}

int SetScreenScalingFilter(int filter) {
  State().ScalingFilter = filter;
  State().ScalingFilterSecond = 0;
  // The software present reads it beside the screen size; the device presents ask for it.
  Backend().ScreenScalingNearest = filter == 1 ? 1 : 0;
  return 0;
}

int SetFullScreenResolutionKindValue(int kind) {
  if (kind < 0 || kind > 3) return -1;
  Backend().RequestedResolutionKind = kind;
  // Until the module has started, the active kind simply follows the request. Afterwards it stays
  // as it is until a mode change copies the request over in startWith.
  if (!State().Started) Backend().ActiveResolutionKind = kind;
  return 0;
}

int SetFullScreenResolutionKind() {
  // A repeated call ends here and so does not restart the graphics again.
  if (Backend().RequestedResolutionKind == 2) return 0;
  Backend().RequestedResolutionKind = 2;
  Backend().ActiveResolutionKind = 2;
  if (!Windowed()) {
    Host().ApplyWindowStyle(1);
    // The -1 values keep the current size, depth and rate. The last argument forces the change
    // through, which would otherwise stop early because no value differs.
    ChangeScreenMode(-1, -1, -1, 0, -1, 1);
  }
  return 0;
}

int GetFullScreenResolutionKind() { return Backend().ActiveResolutionKind; }

int UsesScaledFullScreen() { return !Windowed() && Backend().ActiveResolutionKind != 0 ? 1 : 0; }

int SetVSyncWait(int flag) {
  if (LibraryInitialised()) return -1;
  // The flag is stored inverted, so a back-end value of 0 means that the wait is on.
  Backend().VSyncWaitOff = flag ? 0 : 1;
  return 0;
}

int GetVSyncWait() { return Backend().VSyncWaitOff ? 0 : 1; }

int GetUseHardwareRendering() {
  // Before the start the answer is the setting; afterwards it is the mode actually in use.
  // IsSoftwareRendering reads the in-use flag in both cases, so the two need not be opposites
  // before the start.
  if (!State().Started) return Backend().SoftwareOnlyFlag ? 0 : 1;
  return Backend().HardwareRenderingFlag ? 1 : 0;
}

int IsSoftwareRendering() { return Backend().HardwareRenderingFlag ? 0 : 1; }

int RecreateGraphicsDevice() {
  const int result = Graphics_Backend_Device_Recreate(0, -1, -1, -1, -1);
  // A new device starts from its own fog defaults.
  if (result == 0) SendFogStateToDevice();
  return result;
}

const PixelFormat* GetScreenPixelFormat(int type) {
  // The table is built once and kept, so the returned pointer stays valid and callers share one
  // entry per type. A type outside 0 to 4 gives null.
  static PixelFormat formats[5];
  static bool built = false;
  if (!built) {
    SetupPixelFormat(&formats[0], 16, 0xF800, 0x07E0, 0x001F, 0);
    SetupPixelFormat(&formats[1], 16, 0xF800, 0x07C0, 0x003E, 0);
    SetupPixelFormat(&formats[2], 16, 0x7C00, 0x03E0, 0x001F, 0);
    SetupPixelFormat(&formats[3], 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    SetupPixelFormat(&formats[4], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    built = true;
  }
  return type >= 0 && type < 5 ? &formats[type] : nullptr;
}

// ---------------------------------------------------------------- mode change

int ChangeScreenMode(int width, int height, int colourBits, int force, int refreshRate, int force2) {
  // Restarts the graphics module with new screen values. It saves what a restart would lose, tries
  // the wanted mode and then a row of fallbacks, and puts the draw target back.
  GraphicsState& s = State();
  // Marks the change as running. Each way out must clear the flag again, the early returns
  // included.
  s.ChangingMode = 1;
  // Queued drawing has to go out before the module it was queued for is ended.
  FlushDrawBatch();
  int curW = 0, curH = 0;
  GetScreenSizeOrDefault(&curW, &curH);
  const int curBits = ColourBitsOrDefault(), curRate = s.RefreshRate;
  if (width == -1) width = curW;
  if (height == -1) height = curH;
  if (colourBits == -1) colourBits = curBits;
  if (refreshRate == -1) refreshRate = curRate;
  const bool differs = width != curW || height != curH || colourBits != curBits || refreshRate != curRate;
  if (!differs && !force && !force2) {
    s.ChangingMode = 0;
    return 0;
  }
  WriteLogText(u"画面モード変更処理を開始します\n");
  IncrementLogIndent();
  // The default font is saved here, before the module ends, and each start attempt restores it.
  if (s.Started) Host().SaveDefaultFont();
  s.PreviousWidth = curW;
  s.PreviousHeight = curH;
  const bool windowUp = Host().IsWindowCreated() != 0;
  if (!windowUp && !LibraryInitialised()) {
    DecrementLogIndent();
    s.ChangingMode = 0;
    return 0;
  }
  // The target is read before the restart, which happens between here and the SetRenderTargetSlot
  // call that sets it again.
  const int savedTarget = GetDrawTarget();
  const int savedSurface = s.Slots[0].Surface, savedMip = s.Slots[0].MipLevel;
  Host().DeleteAllSoftImages();
  Host().DeleteAllModels();
  Host().DeleteAllLive2DModels();
  // One complete attempt. The running module is ended first, then every screen value is stored and
  // pushed, and only then is the module started, since the start works from the stored values. The
  // requested full-screen kind also becomes the active one here.
  auto startWith = [&](int w, int h, int bits, int rate) {
    if (s.Started) EndGraphicsModule();
    SetScreenSizeValues(w, h);
    Backend().ActiveResolutionKind = Backend().RequestedResolutionKind;
    s.RefreshRate = rate;
    s.ColourBits = bits;
    SetMemImgDefaultColorType(bits == 32 ? MemImgColorXrgb8 : MemImgColor565);
    PushScreenToBackend();
    Host().RestoreDefaultFont();
    return StartGraphicsModule();
  };
  // The order is the wanted mode, then 640 x 480 if 320 x 240 was refused, then the previous mode,
  // then 640 x 480 at 16 and at 32 bits. Any success ends the row and the method answers 0, so
  // callers who care must read back which mode took.
  int result = startWith(width, height, colourBits, refreshRate);
  if (result < 0 && width == 320 && height == 240) result = startWith(640, 480, colourBits, refreshRate);
  if (result < 0) result = startWith(curW, curH, curBits, curRate);
  if (result < 0) result = startWith(640, 480, 16, 0);
  if (result < 0) result = startWith(640, 480, 32, 0);
  if (result < 0) {
    WriteLogText(u"予期せぬ画面モード変更不能現象が起きました2\n");
    DecrementLogIndent();
    s.ChangingMode = 0;
    return result;
  }
  if (Windowed() || Backend().ActiveResolutionKind == 0) Host().ApplyWindowStyle(1);
  DecrementLogIndent();
  WriteLogText(u"画面モード変更処理は正常に終了しました\n");
  Host().ProcessWindowMessages();
  SetRenderTargetSlot(0, savedTarget, savedSurface, savedMip);
  // Only the first target slot is restored; the others are emptied, so a caller drawing to several
  // targets must set them again after a change.
  for (int i = 1; i < GraphDrawTargetSlotCount; ++i) GraphDrawTargetSlots()[i] = -1;
  Host().ApplyDragAcceptFiles();
  s.ChangingMode = 0;
  return 0;
}

// ---------------------------------------------------------------- displays

int GetDisplayCount() {
  int count = 0, primary = 0;
  return Displays(&count, &primary) != nullptr ? count : -1;
}

int GetDisplayModeCount(int display) {
  int count = 0, primary = 0;
  DisplayRecord* list = Displays(&count, &primary);
  if (list == nullptr || display < 0 || display >= count) return -1;
  return list[display].ModeCount;
}

int GetDisplayModeInfo(int mode, int display, int* width, int* height, int* colourBits, int* refreshRate) {
  int count = 0, primary = 0;
  DisplayRecord* list = Displays(&count, &primary);
  // The order of the tests matters: the display index is checked before that display's mode count
  // is read.
  const bool ok = list != nullptr && display >= 0 && display < count && mode >= 0 && mode < list[display].ModeCount;
  const DisplayModeRecord* m = ok ? &list[display].Modes[mode] : nullptr;
  // On a bad index the outputs are set to -1 rather than left alone, and any of them may be null.
  if (width) *width = m ? m->Width : -1;
  if (height) *height = m ? m->Height : -1;
  if (colourBits) *colourBits = m ? m->ColourBits : -1;
  if (refreshRate) *refreshRate = m ? m->RefreshRate : -1;
  return ok ? 0 : -1;
}

int SelectDisplay(int index) {
  int count = 0, primary = 0;
  DisplayRecord* list = Displays(&count, &primary);
  if (list == nullptr) return -1;
  // A negative index asks for the display under the mouse cursor. If the cursor position cannot be
  // read or lies on no display, the earlier selection stays.
  if (index < 0) {
    int x = 0, y = 0;
    if (Host().GetCursorScreenPos(&x, &y) < 0) return -1;
    index = -1;
    for (int i = 0; i < count && index < 0; ++i) {
      const RECT& r = list[i].Monitor;
      // The right and bottom edges are excluded, so neighbours do not both claim a point. With
      // displays spanning 0 to 1920 and 1920 to 3840, x = 1920 belongs to the second.
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) index = i;
    }
    if (index < 0) return -1;
  }
  if (index >= count) return -1;
  State().SelectedDisplay = index;
  // The separate flag tells a chosen display 0 from no choice at all, in which case CurrentDisplay
  // takes the primary one.
  State().DisplaySelected = 1;
  Backend().SelectedDisplay = index;
  return 0;
}

int GetDisplayRefreshRate() {
  EnsureWinApiTable();
  if (WinApiTable.GetDCFunc == nullptr || WinApiTable.GetDeviceCapsFunc == nullptr) return -1;
  HWND window = GetGraphicsBackendHost().GetLibraryWindowHandle ? GetGraphicsBackendHost().GetLibraryWindowHandle()
                                                                 : nullptr;
  HDC dc = WinApiTable.GetDCFunc(window);
  if (dc == nullptr) return -1;
  const int rate = WinApiTable.GetDeviceCapsFunc(dc, VREFRESH);
  if (WinApiTable.ReleaseDCFunc) WinApiTable.ReleaseDCFunc(window, dc);
  // Windows reports 0 or 1 for the hardware's default rate, so very low values are not taken as a
  // rate: 1 gives -1 and 60 stays 60.
  return rate < 20 ? -1 : rate;
}

int ChooseFullScreenDisplayMode(int* width, int* height) {
  int sw = 0, sh = 0;
  // One missing axis resets both, so 800 x 0 becomes 640 x 480 here, unlike in
  // GetScreenSizeOrDefault.
  if (State().ScreenWidth == 0 || State().ScreenHeight == 0) SetScreenSizeValues(640, 480);
  ScreenSize(&sw, &sh);
  if (State().ColourBits == 0) State().ColourBits = 16;
  const int bits = State().ColourBits, rate = State().RefreshRate;
  const DisplayRecord* d = CurrentDisplay();
  int kind = Backend().RequestedResolutionKind;
  Backend().ActiveResolutionKind = kind;
  // Kinds that cannot be met fall through to others: 2 goes to 1, and 1 goes to 3. Kind 3 always
  // finishes, so the loop ends. The active kind records the result, while the requested kind is
  // left untouched for the next attempt.
  for (bool done = false; !done;) {
    switch (kind) {
      case 0: {
        int w, h, b, r;
        DesktopMode(&w, &h, &b, &r);
        StoreMode(w, h, b, r);
        done = true;
        break;
      }
      case 1: {
        int w, h, b, r;
        DesktopMode(&w, &h, &b, &r);
        // The desktop mode serves only if the whole screen fits into it without shrinking.
        if (w >= sw && h >= sh) {
          StoreMode(w, h, b, r);
          done = true;
        } else {
          kind = 3;
        }
        break;
      }
      case 2: {
        bool exact = false;
        if (d != nullptr && ChooseMultipleMode(*d, sw, sh, bits, rate, &exact) > 0) {
          // Any match short of the exact one is stored but treated as kind 3, because the picture
          // then goes through the output rectangle. A 640 x 480 screen in a 1280 x 960 mode is
          // scaled by 2 that way.
          if (!exact) kind = 3;
          done = true;
        } else {
          kind = 1;
        }
        break;
      }
      default: {
        kind = 3;
        // Without a display record or any listed modes, the desktop mode is kept, so a mode is
        // stored in every case.
        if (d == nullptr || !ChooseLargestMode(*d, bits, rate)) {
          int w, h, b, r;
          DesktopMode(&w, &h, &b, &r);
          StoreMode(w, h, b, r);
        }
        done = true;
        break;
      }
    }
    Backend().ActiveResolutionKind = kind;
  }
  if (width) *width = State().ModeWidth;
  if (height) *height = State().ModeHeight;
  return 0;
}

int ComputeFullScreenScaling(RECT* output) {
  const int kind = Backend().ActiveResolutionKind;
  int dw = 0, dh = 0;
  // Kind 2 shows the screen unscaled, so the stored rectangle is handed out without being
  // recomputed.
  if (kind == 2) {
    if (output) *output = State().OutputRect;
    return 0;
  }
  // Kind 3 switches the display to the stored mode, so that size is the area to fill; the other
  // kinds fill the desktop.
  if (kind == 3) {
    dw = State().ModeWidth;
    dh = State().ModeHeight;
  } else {
    int b, r;
    DesktopMode(&dw, &dh, &b, &r);
  }
  int sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  int w = 0, h = 0;
  // Fits the screen by height first and keeps its proportions. On a 1920 x 1080 desktop a 640 x
  // 480 screen gets 1080 * 640 / 480 = 1440, which is narrower than 1920, so the rectangle is 1440
  // x 1080.
  const int scaledWidth = static_cast<int>(static_cast<std::int64_t>(dh) * sw / sh);
  if (scaledWidth < dw) {
    w = scaledWidth;
    h = dh;
  } else {
    w = dw;
    // Here the width is the limit. On a 1080 x 1920 desktop the same screen becomes 1080 wide and
    // 1080 * 480 / 640 = 810 high.
    h = static_cast<int>(static_cast<std::int64_t>(dw) * sh / sw);
  }
  RECT& r = State().OutputRect;
  // Centres the picture. With 1440 of 1920 columns used, left is 240 and right is 1680, which
  // leaves equal bars.
  r.left = (dw - w) / 2;
  r.top = (dh - h) / 2;
  r.right = r.left + w;
  r.bottom = r.top + h;
  if (output) *output = r;
  return 0;
}

int DisplayToScreenPos(int x, int y, int* screenX, int* screenY) {
  // Display positions count from the origin of the whole desktop, so the monitor's corner is taken
  // off before any scaling.
  x -= State().MonitorLeft;
  y -= State().MonitorTop;
  if (Mapped()) {
    const RECT& r = State().OutputRect;
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    // With a rectangle from 240 to 1680 and a 640-wide screen, x = 960 gives 720 * 640 / 1440 =
    // 320. Nothing is clamped: x = 0, in the left bar, gives -106. The product is 64-bit so that
    // it cannot overflow.
    x = static_cast<int>(static_cast<std::int64_t>(x - r.left) * sw / (r.right - r.left));
    y = static_cast<int>(static_cast<std::int64_t>(y - r.top) * sh / (r.bottom - r.top));
  }
  if (screenX) *screenX = x;
  if (screenY) *screenY = y;
  return 0;
}

int ScreenToDisplayPos(int x, int y, int* displayX, int* displayY) {
  if (Mapped()) {
    const RECT& r = State().OutputRect;
    int sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    // The scaling of DisplayToScreenPos turned round: x = 320 gives 320 * 1440 / 640 + 240 = 960.
    x = static_cast<int>(static_cast<std::int64_t>(x) * (r.right - r.left) / sw + r.left);
    y = static_cast<int>(static_cast<std::int64_t>(y) * (r.bottom - r.top) / sh + r.top);
  }
  if (displayX) *displayX = x;
  if (displayY) *displayY = y;
  return 0;
}

}  // namespace ZeDod
