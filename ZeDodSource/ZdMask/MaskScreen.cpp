// The mask screen: one coverage byte per screen pixel, its creation and growth, its use flag
// and the software path's masked-draw bracket, which renders into a draw target of its own
// and copies back only the pixels whose mask byte is 0.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMask/MaskInternal.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

namespace {

// State shared by the functions here. Buffer exists only while coverage memory is held; Created
// remembers that a screen was asked for, even after its buffers are dropped. Use is the wanted
// setting and Active the one in force. Nesting counts open Begin calls, and OpenMaskedDraw marks
// the one opened over the whole draw area.
MaskScreen Mask{};

// Far beyond any screen; a larger request is refused like a failed allocation.
constexpr std::size_t MaxMaskScreenBytes = std::size_t{1} << 30;

bool DevicePath() { return GetGraphicsBackendState().HardwareRenderingFlag != 0; }

MaskScreenDevice& Device() {
  static MaskScreenDevice device;
  return device;
}

// The device's slots, 0 when a slot is empty.
template <typename Slot, typename... Args>
int CallDevice(Slot slot, Args... args) {
  // An empty slot answers 0, which the callers that test for a negative result take as success.
  return slot != nullptr ? slot(args...) : 0;
}
int DeviceCreate(int width, int height) { return CallDevice(Device().Create, width, height); }
int DeviceRelease() { return CallDevice(Device().Release); }
int DeviceSaveOld() { return CallDevice(Device().SaveOld); }
int DeviceCopyOld(int width, int height) { return CallDevice(Device().CopyOld, width, height); }
int DeviceSetUse(int flag) { return CallDevice(Device().SetUse, flag); }
int DeviceBeginDraw(const RECT* rect, const RECT* area) { return CallDevice(Device().BeginDraw, rect, area); }
int DeviceApply(const RECT* rect) { return CallDevice(Device().Apply, rect); }
int DeviceUploadRect(const RECT* rect) { return CallDevice(Device().UploadRect, rect); }
int DeviceUploadAll(int flag) { return CallDevice(Device().UploadAll, flag); }

RECT DrawArea() {
  const SoftwareDrawHost& host = GetSoftwareDrawHost();
  RECT area{};
  host.GetDrawArea(&area);
  return area;
}

// Rectangles that do not meet give an inverted result, not zeros: 0..10 with 20..30 gives left 20,
// right 10. Test it with Empty before using its width.
RECT Intersect(RECT a, const RECT& b) {
  a.left = std::max(a.left, b.left);
  a.top = std::max(a.top, b.top);
  a.right = std::min(a.right, b.right);
  a.bottom = std::min(a.bottom, b.bottom);
  return a;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The draw screen's size (the screen's for the screen handles).
void DrawScreenSize(int* width, int* height) {
  *width = GetGraphicsBackendState().ScreenWidth;
  *height = GetGraphicsBackendState().ScreenHeight;
  QueryGraphSize(GraphDrawTargetSlots()[0], width, height);
}

void FreeMaskBuffer() {
  std::free(Mask.Buffer);
  Mask.Buffer = nullptr;
}

void ReleaseMaskDrawTarget() {
  // Drawing is pointed back at the draw screen before the release, or the software path would go
  // on drawing into freed pixels.
  if (GetSoftwareDrawTarget() == &Mask.DrawTarget) SetSoftwareDrawTarget(GetDrawScreenMemImg());
  ReleaseMemImg(&Mask.DrawTarget);
  std::memset(&Mask.DrawTarget, 0, sizeof Mask.DrawTarget);
  Mask.DrawTargetMade = 0;
}

}  // namespace

MaskScreen& GetMaskScreen() { return Mask; }
int IsMaskModuleStarted() { return Mask.ModuleStarted; }
void SetMaskModuleStarted(int flag) { Mask.ModuleStarted = flag; }

void WaitWhileInactiveForMask() {
  GetGraphLoadHost().WaitWhileInactive();
}

// Makes the screen or enlarges it; it never shrinks. A create of 0 succeeds without doing
// anything, which lets RecreateMaskScreen pass Created directly.
int CreateMaskScreenCore(int create, int width, int height) {
  if (!create) return 0;
  if (width <= 0 || height <= 0) return -1;
  const bool exists = Mask.Buffer != nullptr;
  if (exists) {
    // Each side is taken separately: 640x480 with a request for 800x400 becomes 800x480.
    width = std::max(width, Mask.Width);
    height = std::max(height, Mask.Height);
  }
  const bool grow = exists && (width > Mask.Width || height > Mask.Height);
  if (exists && !grow) {
    if (DevicePath()) return DeviceCreate(width, height) < 0 ? -1 : 0;
    // The size is enough, but the software draw target may be missing or no longer valid, so it is
    // made again on its own.
    if (!CheckValidMemImg(&Mask.DrawTarget)) {
      if (CreateMemImg(&Mask.DrawTarget, width, height, -1) < 0) {
        WriteLogText(u"マスク用 MEMIMG の作成に失敗しました");
        return -1;
      }
      Mask.DrawTargetMade = 1;
    }
    return 0;
  }
  // Everything new is made before anything old goes, so a failure keeps the old screen.
  const int pitch = (width + 3) & ~3;
  // Multiplied as size_t, so large sides do not overflow an int before the limit is tested.
  const std::size_t bytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
  // Zeroed memory means that new areas let drawing through, since 0 is the value that
  // EndMaskedDraw copies.
  auto* buffer = bytes <= MaxMaskScreenBytes ? static_cast<std::uint8_t*>(std::calloc(bytes, 1)) : nullptr;
  if (buffer == nullptr) {
    WriteLogText(u"マスクスクリーン用のメモリの確保に失敗しました\n");
    return -1;
  }
  // Copies the record, not the pixels: it keeps hold of the old target until its contents are
  // copied and it is released at the end.
  MEMIMG oldTarget = Mask.DrawTarget;
  const int oldMade = Mask.DrawTargetMade;
  // Runs before DeviceCreate; DeviceCopyOld at the end is its counterpart, called with the old
  // size.
  if (grow && DevicePath()) DeviceSaveOld();
  if (DevicePath()) {
    if (DeviceCreate(width, height) < 0) {
      std::free(buffer);
      return -1;
    }
  } else {
    MEMIMG target{};
    if (CreateMemImg(&target, width, height, -1) < 0) {
      WriteLogText(u"マスク用 MEMIMG の作成に失敗しました");
      std::free(buffer);
      return -1;
    }
    Mask.DrawTarget = target;  // the same record, so a draw-target pointer to it stays good
    Mask.DrawTargetMade = 1;
  }
  if (exists) {
    // Copied row by row because the pitches can differ: growing from width 640 to 800 moves row 1
    // from offset 640 to 800.
    for (int y = 0; y < Mask.Height; ++y) {
      std::memcpy(buffer + static_cast<std::size_t>(y) * pitch, Mask.Buffer + static_cast<std::size_t>(y) * Mask.Pitch,
                  static_cast<std::size_t>(Mask.Width));
    }
  }
  const int oldWidth = Mask.Width, oldHeight = Mask.Height;
  FreeMaskBuffer();
  Mask.Buffer = buffer;
  Mask.Pitch = pitch;
  Mask.Width = width;
  Mask.Height = height;
  if (grow && DevicePath()) return DeviceCopyOld(oldWidth, oldHeight) < 0 ? -1 : 0;
  if (!DevicePath() && oldMade && CheckValidMemImg(&oldTarget)) {
    // The drawn pixels of the old target stay at the top-left.
    CopyMemImgRect(&Mask.DrawTarget, &oldTarget, nullptr, 0, 0);
    ReleaseMemImg(&oldTarget);
  }
  return 0;
}

int AllocateMaskScreen() {
  if (!Mask.ModuleStarted) return -1;
  WaitWhileInactiveForMask();
  const GraphicsBackendState& state = GetGraphicsBackendState();
  if (CreateMaskScreenCore(1, state.ScreenWidth, state.ScreenHeight) < 0) return -1;
  // Must be set before SetMaskScreenUse, which refuses to work without it.
  Mask.Created = 1;
  Mask.Active = Mask.Use;
  SetMaskScreenUse(1);
  return 0;
}

int ReleaseMaskScreen() {
  if (!Mask.ModuleStarted) return -1;
  // Closes an open masked draw and points drawing back at the screen while the buffers still
  // exist.
  if (Mask.Created) SetMaskScreenUse(0);
  FreeMaskBuffer();
  ReleaseMaskDrawTarget();
  if (DevicePath()) DeviceRelease();
  Mask.Created = 0;
  Mask.Active = 0;
  // Forgets Begins that are still open; their late Ends then find a count of 0 and do nothing.
  Mask.Nesting = 0;
  Mask.OpenMaskedDraw = 0;
  return 0;
}

int RecreateMaskScreen() {
  if (!Mask.ModuleStarted) return -1;
  int width = 0, height = 0;
  DrawScreenSize(&width, &height);
  if (CreateMaskScreenCore(Mask.Created, width, height) < 0) return -1;
  // Applies the use flag again, so that the software draw target points at the new mask target.
  if (Mask.Use) SetMaskScreenUse(1);
  return 0;
}

// Drops the memory but keeps Created and Use, so RecreateMaskScreen can build the screen again;
// the coverage bytes are lost and start from 0.
int ReleaseMaskScreenBuffers() {
  FreeMaskBuffer();
  ReleaseMaskDrawTarget();
  if (DevicePath()) DeviceRelease();
  return 0;
}

int SetMaskScreenUse(int flag) {
  if (!Mask.ModuleStarted || !Mask.Created) return -1;
  // Comes before Use and Active change: closing copies pixels back only while Active still has its
  // old value.
  CloseOpenMaskedDraw();
  Mask.Use = flag != 0 ? 1 : 0;
  Mask.Active = Mask.Use && Mask.Created ? 1 : 0;
  if (DevicePath()) {
    DeviceSetUse(Mask.Active);
  } else {
    SetSoftwareDrawTarget(Mask.Active && Mask.DrawTargetMade ? &Mask.DrawTarget : GetDrawScreenMemImg());
  }
  return 0;
}

int GetMaskScreenUse() { return Mask.Use; }
int IsMaskScreenActive() { return Mask.Active; }

int PaintMaskScreen(int flag) {
  if (!Mask.ModuleStarted || Mask.Buffer == nullptr) return -1;
  WaitWhileInactiveForMask();
  int width = 0, height = 0;
  DrawScreenSize(&width, &height);
  // The buffer can be larger than the draw screen, as it never shrinks: with 600 rows and a screen
  // 480 high, only the first 480 are painted, each over its whole pitch.
  const int rows = std::clamp(height, 0, Mask.Height);
  std::memset(Mask.Buffer, flag == 0 ? 0 : 0xFF, static_cast<std::size_t>(Mask.Pitch) * rows);
  if (DevicePath()) DeviceUploadAll(flag);
  return 0;
}

int DrawMaskData(int x, int y, HandleValue handle, int mode) {
  const MaskRecord* mask = GetMaskRecord(handle);
  if (mask == nullptr || !mask->DataValid) return -1;
  if (Mask.Buffer == nullptr) return 0;
  const RECT placed{x, y, x + mask->Width, y + mask->Height};
  // Clipped to the draw area and to the buffer, so the loops need no bounds tests. A mask 20 wide
  // at x = -5 gives r.left 0, and reading starts at its column 5.
  const RECT r = Intersect(Intersect(placed, DrawArea()), RECT{0, 0, Mask.Width, Mask.Height});
  if (Empty(r)) return 0;
  const int width = r.right - r.left;
  for (int row = r.top; row < r.bottom; ++row) {
    const std::uint8_t* source =
        mask->Data + static_cast<std::size_t>(row - y) * mask->Pitch + static_cast<std::size_t>(r.left - x);
    std::uint8_t* target = Mask.Buffer + static_cast<std::size_t>(row) * Mask.Pitch + r.left;
    switch (mode) {
      case 0:
        // Mask bytes of 0 clear coverage, so this mode can only open more pixels to drawing; the
        // OR below can only close them.
        for (int i = 0; i < width; ++i) target[i] &= source[i];
        break;
      case 1:
        for (int i = 0; i < width; ++i) target[i] |= source[i];
        break;
      case 2:
        std::memcpy(target, source, static_cast<std::size_t>(width));
        break;
      default:
        break;
    }
  }
  if (DevicePath()) DeviceUploadRect(&r);
  return 0;
}

// Prepares a masked draw; only the outermost Begin does work. The count rises even when nothing
// can be prepared, so every Begin needs its End.
int BeginMaskedDraw(RECT rect) {
  CloseOpenMaskedDraw();
  if (++Mask.Nesting != 1) return 0;
  const RECT area = DrawArea();
  const RECT r = Intersect(rect, area);
  if (DevicePath()) {
    DeviceBeginDraw(&r, &area);
    return 0;
  }
  if (!Mask.Active || !Mask.DrawTargetMade || Empty(r)) return 0;
  // Drawing into the mask's target starts from the real target's pixels.
  MEMIMG* real = GetDrawScreenMemImg();
  if (real == &Mask.DrawTarget || !CheckValidMemImg(real)) return 0;
  const RECT inside = Intersect(r, RECT{0, 0, std::min(real->Width, Mask.DrawTarget.Width),
                                        std::min(real->Height, Mask.DrawTarget.Height)});
  // EndMaskedDraw copies whole pixels back, drawn or not, so the target must first hold the real
  // ones; otherwise untouched pixels would come back with stale contents.
  if (!Empty(inside)) CopyMemImgRect(&Mask.DrawTarget, real, &inside, inside.left, inside.top);
  return 0;
}

int EndMaskedDraw(RECT rect) {
  // An End without its Begin changes nothing.
  if (Mask.Nesting <= 0) return 0;
  if (--Mask.Nesting != 0) return 0;
  // Pass the same rectangle under the same draw area as at Begin: pixels outside the part copied
  // in then would bring old contents back.
  const RECT clipped = Intersect(rect, DrawArea());
  if (Empty(clipped)) return 0;
  if (DevicePath()) {
    DeviceApply(&clipped);
    return 0;
  }
  if (!Mask.Active || !Mask.DrawTargetMade || Mask.Buffer == nullptr) return 0;
  MEMIMG* real = GetDrawScreenMemImg();
  if (real == &Mask.DrawTarget || !CheckValidMemImg(real)) return 0;
  const int bytes = GetMemImgPixelBytes(real);
  // Pixels are copied as raw bytes, so both images need the same pixel size, 2 or 4 bytes.
  if ((bytes != 2 && bytes != 4) || GetMemImgPixelBytes(&Mask.DrawTarget) != bytes) return 0;
  const RECT r = Intersect(clipped, RECT{0, 0, std::min({real->Width, Mask.DrawTarget.Width, Mask.Width}),
                                         std::min({real->Height, Mask.DrawTarget.Height, Mask.Height})});
  for (int y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* coverage = Mask.Buffer + static_cast<std::size_t>(y) * Mask.Pitch;
    const std::uint8_t* from = Mask.DrawTarget.Pixels + static_cast<std::ptrdiff_t>(y) * Mask.DrawTarget.Base->Pitch;
    std::uint8_t* to = real->Pixels + static_cast<std::ptrdiff_t>(y) * real->Base->Pitch;
    for (int x = r.left; x < r.right; ++x) {
      // Coverage is not blended: any non-zero byte, 1 as much as 255, keeps the real pixel.
      if (coverage[x] == 0) std::memcpy(to + x * bytes, from + x * bytes, static_cast<std::size_t>(bytes));
    }
  }
  return 0;
}

int OpenMaskedDrawOverDrawArea() {
  if (!Mask.Active) return 0;
  BeginMaskedDraw(DrawArea());
  // Set after BeginMaskedDraw, which first closes any draw marked open; set earlier, the new one
  // would be closed by its own Begin.
  Mask.OpenMaskedDraw = 1;
  return 0;
}

int CloseOpenMaskedDraw() {
  if (!Mask.OpenMaskedDraw) return 0;
  // Cleared before the End, so the draw is closed only once.
  Mask.OpenMaskedDraw = 0;
  if (Mask.Active) EndMaskedDraw(DrawArea());
  return 0;
}

MaskScreenDevice& GetMaskScreenDevice() { return Device(); }
void ResetMaskScreenDeviceForTest() { Device() = MaskScreenDevice{}; }

}  // namespace ZeDod
