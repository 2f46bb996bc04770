// The graphics module's state, its start and end, the draw screen and its clear, the present
// of a frame and the CPU's read access to the draw screen's pixels.
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModuleInternal.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

namespace {

GraphicsState& State() { return GetGraphicsState(); }
GraphicsBackendState& Backend() { return GetGraphicsBackendState(); }
GraphicsModuleHost& Host() { return GetGraphicsModuleHost(); }

// The four values are treated alike here: each takes the screen's size in DrawScreenSize and the
// one software screen image, so none of them needs a graph record.
bool IsScreenHandle(int handle) {
  return handle == BackScreenHandle || handle == -3 || handle == FrontScreenHandle || handle == -16;
}

// The handle types of the module: graphs, then Shader, ShaderConstantBuffer, VertexBuffer,
// IndexBuffer and ShadowMap (Draw3D.h), with their record callbacks.
void RegisterModuleHandleTypes() {
  InitializeGraphHandle();
  RegisterDraw3DHandleTypes();
}

void UnregisterModuleHandleTypes() {
  UnregisterDraw3DHandleTypes();
  TerminateGraphHandle();
}

// The size of a draw screen handle: the screen's for screen handles, a graph's at the mip
// level; -1 for anything else.
int DrawScreenSize(int handle, int mipLevel, int* width, int* height) {
  if (IsScreenHandle(handle)) return GetScreenSizeOrDefault(width, height);
  if (QueryGraphSize(handle, width, height) < 0) return -1;
  // Each level halves with integer division and stops at 1, so a 100x30 graph is 50x15 at level 1,
  // 25x7 at level 2 and 1x1 at level 6.
  for (int i = 0; i < mipLevel; ++i) {
    *width = *width > 1 ? *width / 2 : 1;
    *height = *height > 1 ? *height / 2 : 1;
  }
  return 0;
}

// The software image draws go into for a draw screen: the mask screen's while the mask is in
// use, the screen image for screen handles, a graph's own image otherwise; null for a graph
// that cannot be drawn into.
MEMIMG* SoftwareImageFor(int handle) {
  MaskScreen& mask = GetMaskScreen();
  // The mask comes before the handle: while it is active, screen handles and graphs alike get the
  // mask's image. SetDrawTarget therefore restores the mask use before it asks for the image.
  if (IsMaskScreenActive() && mask.DrawTargetMade) return &mask.DrawTarget;
  if (IsScreenHandle(handle)) return &GetSoftwareScreens().Screen;
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->Shared == nullptr || graph->Shared->Request.DeviceTexture) return nullptr;
  if (graph->Image.Base != nullptr && graph->Image.Base->AlphaFlag) return nullptr;
  return &graph->Image;
}

// A graph's own software image (a view of its shared surface at its position), for reading;
// null for a stale handle or a graph on the device.
MEMIMG* SoftwareViewOfGraph(int handle) {
  GraphRecord* graph = GetGraphRecord(handle, 0);
  if (graph == nullptr || graph->Shared == nullptr || graph->Shared->Request.DeviceTexture) return nullptr;
  return &graph->Image;
}

}  // namespace

GraphicsState& GetGraphicsState() {
  static GraphicsState state{};
  return state;
}

GraphicsModuleHost& GetGraphicsModuleHost() {
  static GraphicsModuleHost host;
  return host;
}

// The work buffers and the Draw3D state are let go before the states are overwritten, because the
// assignments only replace values. Slot 0 returns to the back screen and the other slots to -1.
void ResetGraphicsModuleForTest() {
  FreeWorkBuffers();
  EndDraw3DState();
  GetDraw3DState() = Draw3DState{};
  GetGraphicsState() = GraphicsState{};
  GetGraphicsModuleHost() = GraphicsModuleHost{};
  GetDrawSettings() = DrawSettings{};
  GetDrawStateExtras() = DrawStateExtras{};
  GraphDrawTargetSlots()[0] = BackScreenHandle;
  for (int i = 1; i < GraphDrawTargetSlotCount; ++i) GraphDrawTargetSlots()[i] = -1;
}

int LibraryInitialised() { return Host().IsLibraryInitialised() != 0; }

void WaitWhileInactiveIfNeeded() {
  const bool active = Host().IsAppActive() != 0;
  const bool runInactive = Host().IsRunWhileInactive() != 0;
  // The wait happens only when the window is inactive and running in the background is off. The
  // default host answers 1 to both questions, so a run without the library does not stop here.
  if (!active && !runInactive) Host().WaitWhileInactive();
}

void EnsureSoftwareDrawTarget() {
  const int target = GetDrawTarget();
  // A draw-target graph or an active mask keeps its own target. Only a screen handle without the
  // mask is put back on the screen image.
  if (!IsScreenHandle(target) || IsMaskScreenActive()) return;
  MEMIMG* screen = &GetSoftwareScreens().Screen;
  if (GetSoftwareDrawTarget() != screen) SetSoftwareDrawTarget(screen);
}

int IsGraphicsStarted() { return State().Started; }
int IsPresentingNow() { return State().Presenting; }
int IsScreenModeChanging() { return State().ChangingMode; }

// ---------------------------------------------------------------- start and end

int StartGraphicsModule() {
  GraphicsState& s = State();
  if (s.Started) {
    // A screen size set before the library connected its parts started the module without
    // fonts; the library's own start brings them in (a started font module answers -1).
    Host().StartFontModule();
    return 0;
  }
  // What a device tells of itself is told again by the device this start makes, if any.
  s.RenderTargetCount = 0;
  s.DriverName[0] = s.DriverDescription[0] = 0;
  // Either value missing replaces both: a width of 800 with a height of 0 still starts as 640x480.
  if (s.ScreenWidth == 0 || s.ScreenHeight == 0) SetScreenSizeValues(640, 480);
  if (s.ColourBits == 0) {
    // The depth and the default image colour type are set together, so that images made with the
    // default type match a 16-bit screen.
    s.ColourBits = 16;
    SetMemImgDefaultColorType(MemImgColor565);
  }
  // This comes after the defaults above, so the back end's copies hold the final size and depth
  // before the device is set up.
  PushScreenToBackend();
  // The callbacks look the state up at each call instead of capturing it, so they follow later
  // changes. The second one answers null as long as the software screen holds no valid image.
  SetScreenColorSource([] { return GetGraphicsBackendState().HardwareRenderingFlag; },
                       []() -> const PixelFormat* {
                         const MEMIMG& screen = GetSoftwareScreens().Screen;
                         return CheckValidMemImg(&screen) ? screen.Base->Format : nullptr;
                       });
  SoftwareDrawHost& draw = GetSoftwareDrawHost();
  draw.GetScreenClearColour = [](int* r, int* g, int* b, int* a) {
    const int* c = GetDrawStateExtras().ClearColour;
    *r = c[0], *g = c[1], *b = c[2], *a = c[3];
  };
  draw.GetDrawArea = [](RECT* area) {
    const int* d = GetDrawSettings().DrawArea;
    *area = RECT{d[0], d[1], d[2], d[3]};
  };
  draw.GetBlendParam = [] { return GetDrawSettings().BlendParam; };
  RegisterModuleHandleTypes();
  // Started is still 0 here, so a failure makes EndGraphicsModule take its short way: it ends the
  // font module and unregisters the handle types, nothing more.
  if (Graphics_Backend_Device_Setup() < 0) {
    EndGraphicsModule();
    return -1;
  }
  // From here on a failure needs the full teardown. With Started at 1, the EndGraphicsModule call
  // after a failed prepare goes through all of it.
  s.Started = 1;
  s.NoHalfPixelOffset = GetGraphicsApi() == 2 && Backend().HardwareRenderingFlag ? 1 : 0;
  if (Backend().HardwareRenderingFlag) {
    Graphics_Backend_Device_SetDefaultStates();
  } else {
    SetupSoftwareScreens();
    // These are borrowed addresses of the software screens' images. EndGraphicsModule sets them to
    // null before it releases the screens.
    Backend().ScreenImage = &GetSoftwareScreens().Screen;
    Backend().AuxImage = &GetSoftwareScreens().Aux;
  }
  ResetDrawSettings();
  InitializeMemImgTables();
  Host().StartFontModule();
  StartMaskModule();
  if (Graphics_Backend_Device_Prepare() < 0) {
    EndGraphicsModule();
    return -1;
  }
  // Six cleared frames go straight to PresentScreenToWindow, so they draw no on-screen log and do
  // not raise PresentCount. Presenting is set by hand because PresentScreenCore is passed over,
  // and the time updates leave real readings in both frame stamps.
  for (int i = 0; i < 6; ++i) {
    ClearDrawTarget();
    s.Presenting = 1;
    PresentScreenToWindow();
    s.Presenting = 0;
    UpdateFrameTime();
  }
  return 0;
}

int EndGraphicsModule() {
  GraphicsState& s = State();
  Host().EndFontModule();
  // A start that failed early or never happened leaves only the handle types to take back.
  if (!s.Started) {
    UnregisterModuleHandleTypes();
    return 0;
  }
  // Both ending flags stay up during the whole teardown, so code called by the deletions can tell
  // it from ordinary deleting.
  s.Ending = 1;
  SetGraphicsModuleEnding(1);
  Host().DeleteAllModels();
  Host().DeleteAllModelBases();
  Host().DeleteAllLive2DModels();
  EndMaskModule();
  DeleteAllGraphs();
  // The handles go while the back end is still up, since Graphics_Backend_Terminate comes later,
  // and their types are unregistered only after that.
  for (int type : {HANDLETYPE_VERTEX_BUFFER, HANDLETYPE_INDEX_BUFFER, HANDLETYPE_SHADER_CONSTANT_BUFFER,
                   HANDLETYPE_SHADER}) {
    DeleteAllHandles(type, nullptr);
  }
  EndDraw3DState();
  Backend().ScreenImage = nullptr;
  Backend().AuxImage = nullptr;
  ReleaseSoftwareScreens();
  SetSoftwareDrawTarget(nullptr);
  SetSoftwareBlendImage(nullptr);
  Graphics_Backend_Terminate();
  UnregisterModuleHandleTypes();
  FreeWorkBuffers();
  s.Ending = 0;
  SetGraphicsModuleEnding(0);
  s.Started = 0;
  return 0;
}

// ---------------------------------------------------------------- draw screen

int SetDrawTarget(int handle) {
  GraphicsState& s = State();
  if (!s.Started) return -1;
  WaitWhileInactiveIfNeeded();
  int width = 0, height = 0;
  // From here to the last return of -1 the code only checks, so a refused handle leaves the old
  // draw screen as it was. A graph must have been requested as a draw target.
  if (!IsScreenHandle(handle)) {
    GraphRecord* graph = GetGraphRecord(handle, 0);
    if (graph == nullptr || graph->Shared == nullptr || !graph->Shared->Request.DrawTarget) return -1;
  }
  if (DrawScreenSize(handle, 0, &width, &height) < 0) return -1;
  // In software the graph must also have an image that can be drawn into; one with a separate
  // alpha image is refused. The mask case is left out because draws then go to the mask's image.
  if (!Backend().HardwareRenderingFlag && !IsScreenHandle(handle) && !IsMaskScreenActive() &&
      SoftwareImageFor(handle) == nullptr) {
    return -1;
  }
  // Leaving the front screen presents what was drawn on it, and this has to happen while it is
  // still the current target.
  if (GetDrawTarget() == FrontScreenHandle) PresentScreenWithSubBackBuffer();
  // The mask is switched off for the change and its old use is put back near the end. A mask
  // screen that exists is made again at the new target's size.
  const int maskUse = GetMaskScreenUse();
  SetMaskScreenUse(0);
  if (GetMaskScreen().Created) CreateMaskScreenCore(1, width, height);
  GraphDrawTargetSlots()[0] = handle;
  s.Slots[0] = {handle, 0, 0};
  s.DrawScreenWidth = width;
  s.DrawScreenHeight = height;
  DrawSettings& d = GetDrawSettings();
  d.DrawTarget = handle;
  d.DrawTargetSurface = 0;
  d.DrawTargetMipLevel = 0;
  d.DrawTargetWidth = width;
  d.DrawTargetHeight = height;
  GetDrawStateExtras().SettingsChanged = 1;
  if (Backend().HardwareRenderingFlag) {
    Graphics_Backend_SetDrawTarget(handle, 0, 0);
  }
  // The clip becomes the whole new target, so a clip area set for the previous one is lost and
  // callers set theirs after this call.
  SetDrawClipRect(0, 0, width, height);
  ResetCameraForDrawTarget(width, height);
  SetMaskScreenUse(maskUse);
  // This must follow SetMaskScreenUse, because SoftwareImageFor answers with the mask's image
  // while the mask is active.
  if (!Backend().HardwareRenderingFlag) SetSoftwareDrawTarget(SoftwareImageFor(handle));
  SyncRenderTargetAlphaFlag();
  Graphics_Backend_StartFrontScreenTimer(handle);
  return 0;
}

int GetDrawTarget() { return GraphDrawTargetSlots()[0]; }

int SetRenderTargetSlot(int slot, int handle, int surface, int mipLevel) {
  GraphicsState& s = State();
  // Slot 0 is the draw screen, which every path has; the others only as far as the device
  // draws into several targets at once.
  const int count = s.RenderTargetCount > 1 ? s.RenderTargetCount : 1;
  // A count of 0 or 1 admits slot 0 alone; a device with four targets admits slots 0 to 3.
  if (slot < 0 || slot >= GraphDrawTargetSlotCount || slot >= count) return -1;
  // The plain case takes the full switch with mask, camera and clip. A surface or mip level other
  // than 0 takes the shorter way below, which exists only on the device path.
  if (slot == 0 && surface == 0 && mipLevel == 0) return SetDrawTarget(handle);
  if (!Backend().HardwareRenderingFlag) return -1;
  GraphDrawTargetSlots()[slot] = handle;
  s.Slots[slot] = {handle, surface, mipLevel};
  if (slot == 0) {
    int width = 0, height = 0;
    // The size is that of the chosen level: a 256x256 graph at mip level 2 makes a 64x64 draw
    // screen.
    if (DrawScreenSize(handle, mipLevel, &width, &height) == 0) {
      s.DrawScreenWidth = width;
      s.DrawScreenHeight = height;
    }
  }
  // Batched draws go out before the device gets its new slot, otherwise they would land in the new
  // target.
  FlushDrawBatch();
  Graphics_Backend_SetRenderTargetSlot(slot, handle);
  if (slot == 0) {
    // The requested clip is applied again so that it is worked out against the new draw screen
    // size.
    const int* area = GetDrawSettings().RequestedClip;
    SetDrawClipRect(area[0], area[1], area[2], area[3]);
  }
  return 0;
}

int SetRenderTargetCount(int count) {
  // The count is held between 0 and MaxRenderTargetSlots: -1 is stored as 0 and 12 as 8.
  State().RenderTargetCount = count < 0 ? 0 : count > MaxRenderTargetSlots ? MaxRenderTargetSlots : count;
  return 0;
}

int ResetBackScreenTarget() {
  if (!State().Started) return -1;
  WaitWhileInactiveIfNeeded();
  Graphics_Backend_ValidateDrawTargetGraph(nullptr);
  State().BackScreenBinding = BackScreenHandle;
  return 0;
}

int ClearDrawTarget() {
  MaskScreen& mask = GetMaskScreen();
  if (mask.OpenMaskedDraw) CloseOpenMaskedDraw();
  if (Backend().HardwareRenderingFlag) return Graphics_Backend_ClearDrawTarget(nullptr);
  MEMIMG* image = GetDrawScreenMemImg();
  // Without a valid image there is nothing to clear, and that counts as success.
  if (image == nullptr || !CheckValidMemImg(image)) return 0;
  const DrawStateExtras& e = GetDrawStateExtras();
  // The clear colour is kept as separate components and packed in the image's own format, so one
  // setting serves every colour depth.
  FillMemImgRect(image, nullptr,
                 PackPixelColor(image->Base->Format, e.ClearColour[0], e.ClearColour[1], e.ClearColour[2],
                                e.ClearColour[3]));
  return 0;
}

// ---------------------------------------------------------------- present

void UpdateFrameTime() {
  // The older stamp is moved first; the difference of the two is then the length of the last frame
  // in counter ticks.
  State().PreviousFrameStamp = State().CurrentFrameStamp;
  State().CurrentFrameStamp = Host().ReadPerformanceCounter();
}

void FlushDrawBatch() {
  Graphics_Backend_VertexBatch_Flush(0);
  Host().FlushModelDraw();
}

int PresentScreenCore() {
  GraphicsState& s = State();
  // Host().DrawScreenLog runs inside a present. A present asked for during it returns here, which
  // keeps the two from calling each other without end.
  if (s.DrawingScreenLog) return 0;
  s.Presenting = 1;
  if (!LibraryInitialised() || Host().IsWindowDestroyed()) {
    s.Presenting = 0;
    return -1;
  }
  if (GetMaskScreen().OpenMaskedDraw) CloseOpenMaskedDraw();
  if (Host().IsScreenLogEnabled()) {
    // The log is drawn over the full screen with blend mode 0 and full brightness. The caller's
    // clip, blend and brightness are saved first and put back afterwards, so the next frame's
    // draws are unaffected.
    DrawSettings& d = GetDrawSettings();
    const int mode = d.BlendMode, param = d.BlendParam;
    int clip[4];
    GetDrawArea(&clip[0], &clip[1], &clip[2], &clip[3]);
    int r = 0, g = 0, b = 0;
    GetBrightnessRGB(&r, &g, &b);
    int w = 0, h = 0;
    GetScreenSizeOrDefault(&w, &h);
    SetDrawClipRect(0, 0, w, h);
    SetBlendModeState(0, 0);
    SetBrightnessRGB(255, 255, 255);
    s.DrawingScreenLog = 1;
    Host().DrawScreenLog();
    s.DrawingScreenLog = 0;
    SetDrawClipRect(clip[0], clip[1], clip[2], clip[3]);
    SetBlendModeState(mode, param);
    SetBrightnessRGB(r, g, b);
  }
  const int result = PresentScreenToWindow();
  // The count, the frame time and the draw call figures move on even when the present failed; only
  // the result tells of the failure.
  ++s.PresentCount;
  UpdateFrameTime();
  s.LastFrameDrawCalls = s.FrameDrawCalls;
  s.FrameDrawCalls = 0;
  s.Presenting = 0;
  return result;
}

int PresentScreen() { return PresentScreenCore(); }

std::uint64_t GetScreenPresentCount() { return State().PresentCount; }

int PresentScreenWithSubBackBuffer() {
  if (Backend().HardwareRenderingFlag) Graphics_Backend_SubBackBuffer_Setup();
  return PresentScreenCore();
}

// ---------------------------------------------------------------- pixels

int LockDrawTargetPixels(const RECT* rect, BaseImage* image, int target, int surface, int mipLevel) {
  GraphicsState& s = State();
  if (rect == nullptr || image == nullptr) return -1;
  // A target of -1 means the current draw screen, and it replaces the surface and mip level passed
  // in with those of slot 0.
  if (target == -1) {
    target = GetDrawTarget();
    surface = s.Slots[0].Surface;
    mipLevel = s.Slots[0].MipLevel;
  }
  if (surface == -1) surface = 0;
  if (mipLevel == -1) mipLevel = 0;
  int width = 0, height = 0;
  if (DrawScreenSize(target, mipLevel, &width, &height) < 0) return -1;
  // The rectangle is not clipped: it must hold at least one pixel and lie wholly inside. On a
  // 640x480 screen (0, 0, 640, 480) passes, while a right edge of 641 fails.
  if (!(0 <= rect->left && rect->left < rect->right && rect->right <= width && 0 <= rect->top &&
        rect->top < rect->bottom && rect->bottom <= height)) {
    return -1;
  }
  if (Backend().HardwareRenderingFlag) {
    if (Graphics_Backend_LockDrawTarget(rect, image, target, surface, mipLevel, 1) < 0) return -1;
  } else {
    // A view of the screen image, or of any graph's own image (alpha or not: reading an alpha
    // graph is fine, only drawing into one is refused).
    MEMIMG* source = IsScreenHandle(target) ? &GetSoftwareScreens().Screen : SoftwareViewOfGraph(target);
    if (source == nullptr || !CheckValidMemImg(source) || source->Base->Format == nullptr) return -1;
    const int bytes = GetMemImgPixelBytes(source);
    *image = BaseImage{};
    image->Width = rect->right - rect->left;
    image->Height = rect->bottom - rect->top;
    // The pitch stays that of the whole source image, so a reader must step rows by Pitch and not
    // by Width times the pixel size.
    image->Pitch = source->Base->Pitch;
    image->Format = *source->Base->Format;
    // No pixel is copied; the view starts inside the source. With a pitch of 2560 and 4 bytes a
    // pixel, top 10 and left 20 give an offset of 25680 bytes. The view lasts only as long as the
    // source image.
    image->Data = source->Pixels + rect->top * source->Base->Pitch + rect->left * bytes;
  }
  s.Locked = 1;
  return 0;
}

int UnlockDrawTargetPixels() {
  // Unlocking without a lock does nothing and succeeds. The software path sets the flag as well,
  // though it has no device lock to give back.
  if (!State().Locked) return 0;
  if (Backend().HardwareRenderingFlag) Graphics_Backend_UnlockDrawTarget();
  State().Locked = 0;
  return 0;
}

int CaptureScreenToBaseImage(int width, int height, BaseImage* image) {
  // The caller supplies the image, which may be larger than the area asked for but not smaller.
  if (image == nullptr || image->Width < width || image->Height < height) return -1;
  BaseImage locked{};
  RECT rect{0, 0, width, height};
  if (LockDrawTargetPixels(&rect, &locked, -1, 0, 0) < 0) return -1;
  // The result is kept instead of returned at once, so that the unlock also runs after a failed
  // conversion.
  const int result = ConvertBaseImageFormat(&locked, image);
  UnlockDrawTargetPixels();
  return result < 0 ? -1 : 0;
}

}  // namespace ZeDod
