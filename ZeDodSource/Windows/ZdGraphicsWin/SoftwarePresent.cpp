// The present of the software screen: the screen surface (or a part of it, stretched over the
// auxiliary surface) goes to the output window through GDI, windowed at the window's scale or
// full screen after the display-mode change.
#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"

namespace ZeDod {

namespace {

// The 40-byte header and three colour masks.
struct BitmapInfoWithMasks {
  BITMAPINFOHEADER Header;
  // BI_BITFIELDS makes GDI read the red, green and blue masks directly behind the header, so these
  // must follow it without a gap.
  DWORD Masks[3];
};
static_assert(sizeof(BitmapInfoWithMasks) == 52);

// Sets depth and masks for pixels supplied by the user; the size fields are left to the caller.
// Formats 0 to 2 are 16-bit: 5-6-5, 5-5-5 with the lowest bit unused and 5-5-5 with the highest
// bit unused. Formats 3 and 4 are 32-bit with red in the lowest byte or blue there. Any other
// number is treated as format 0.
void DescribeUserImage(BitmapInfoWithMasks& info, int format) {
  static const struct {
    WORD bits;
    DWORD red, green, blue;
  } formats[5] = {{16, 0xF800, 0x07E0, 0x001F},
                  {16, 0xF800, 0x07C0, 0x003E},
                  {16, 0x7C00, 0x03E0, 0x001F},
                  {32, 0x000000FF, 0x0000FF00, 0x00FF0000},
                  {32, 0x00FF0000, 0x0000FF00, 0x000000FF}};
  const auto& f = formats[format >= 0 && format < 5 ? format : 0];
  info.Header.biBitCount = f.bits;
  info.Masks[0] = f.red;
  info.Masks[1] = f.green;
  info.Masks[2] = f.blue;
}

}  // namespace

// Hands over to the chosen device back end when hardware rendering is on, and otherwise shows the
// software screen through GDI. Having nothing to show, or no device context, counts as 0; on the
// software path -1 is returned only for a present rectangle that is empty after clipping.
int PresentScreenToWindow() {
  GraphicsBackendState& s = GetGraphicsBackendState();
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  GraphicsPlatformSettings& settings = GetGraphicsPlatformSettings();
  if (s.HardwareRenderingFlag) {
    if (settings.GraphicsApi == 1) return Direct3D9Backend().Present();
    if (settings.GraphicsApi == 2) return Direct3D11Backend().Present();
    return 0;
  }
  // Must come before the first use of WinApiTable, through which the GDI calls below go.
  EnsureWinApiTable();
  double scaleX = 1, scaleY = 1;
  host.GetWindowScaleFactors(&scaleX, &scaleY);
  const int outputWidth = static_cast<int>(s.ScreenWidth * scaleX);
  int outputHeight = static_cast<int>(s.ScreenHeight * scaleY);
  int topOffset = 0;
  // With the tool bar the window's client area is the output height, and the bar takes what
  // the screen leaves of it.
  const int toolBarClientHeight = host.GetToolBarClientHeight();
  // A negative height means there is no tool bar. With a client height of 510 and a screen height
  // of 480 the offset is 30, so the height drawn in the window below comes out as 510 - 30 = 480,
  // the unscaled screen height.
  if (toolBarClientHeight >= 0) {
    outputHeight = toolBarClientHeight;
    topOffset = outputHeight - s.ScreenHeight;
  }
  if (s.ScreenImage == nullptr || s.AuxImage == nullptr || !CheckValidMemImg(s.ScreenImage) ||
      !CheckValidMemImg(s.AuxImage)) {
    return 0;
  }
  if (s.VSyncWaitOff == 0) DDraw_WaitVSync();
  // A layered window takes its picture through the host's own update, so the GDI path, the present
  // rectangle and the user's pixels play no part in it.
  if (host.IsLayeredWindow()) {
    if (s.VSyncWaitOff == 0) DDraw_WaitVSync();
    host.UpdateLayeredWindowImage(s.ScreenImage, 0, 0, 0);
    return 0;
  }
  const MEMIMG* source = s.ScreenImage;
  MEMIMG part{};
  if (s.PresentRectFlag) {
    // Clipped on a copy, so the stored rectangle stays as it was set. On a 640 wide screen, -10 to
    // 700 becomes 0 to 640.
    RECT r = s.PresentRect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > s.ScreenWidth) r.right = s.ScreenWidth;
    if (r.bottom > s.ScreenHeight) r.bottom = s.ScreenHeight;
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return -1;
    // The part is a view derived from the screen surface and is released as soon as it has been
    // stretched over the auxiliary surface, which then becomes the source.
    DeriveMemImg(&part, s.ScreenImage, r.left, r.top, r.right - r.left, r.bottom - r.top);
    host.BlitStretched(s.AuxImage, &part);
    ReleaseMemImg(&part);
    source = s.AuxImage;
  }

  BitmapInfoWithMasks info{};
  info.Header.biSize = 40;
  info.Header.biWidth = s.ScreenWidth;
  // A negative height marks the rows as running from top to bottom; a positive one would show the
  // picture upside down.
  info.Header.biHeight = -s.ScreenHeight;
  info.Header.biPlanes = 1;
  info.Header.biCompression = BI_BITFIELDS;
  const void* pixels = source->Pixels;
  // The user's pixels take the place of the surface, even of a part just stretched. The width set
  // above stays in force, so their rows must be ScreenWidth pixels long, rounded up to a multiple
  // of four bytes as GDI expects.
  if (s.UserScreenPixels != nullptr) {
    DescribeUserImage(info, s.UserScreenFormat);
    pixels = s.UserScreenPixels;
  } else {
    const PixelFormat* format = source->Base->Format;
    const int bytes = GetMemImgPixelBytes(source);
    if (format == nullptr || bytes <= 0) return 0;
    info.Header.biBitCount = static_cast<WORD>(format->ColorBits);
    info.Masks[0] = format->RedMask;
    info.Masks[1] = format->GreenMask;
    info.Masks[2] = format->BlueMask;
    // GDI derives the row length from the width, so the width is taken from the pitch: 2600 bytes
    // at 4 bytes per pixel give 650. The draw calls still read only ScreenWidth pixels of each
    // row, which leaves out the padding.
    info.Header.biWidth = source->Base->Pitch / bytes;
  }
  const auto* bitmap = reinterpret_cast<const BITMAPINFO*>(&info);

  HWND window = host.GetOutputWindowHandle();
  // Without GDI there is nothing to show the picture with.
  if (WinApiTable.GetDCFunc == nullptr || WinApiTable.StretchDIBitsFunc == nullptr) return 0;
  // Every path from a successful GetDC has to reach the ReleaseDC at the end, so no early return
  // belongs in between.
  HDC dc = WinApiTable.GetDCFunc(window);
  if (dc == nullptr) return 0;
  // A stretched screen is smoothed unless the front end asks for nearest-point scaling, as the
  // device presents do.
  if (WinApiTable.SetStretchBltModeFunc != nullptr)
    WinApiTable.SetStretchBltModeFunc(dc, s.ScreenScalingNearest ? COLORONCOLOR : HALFTONE);
  const bool windowed = host.IsWindowedMode() != 0;
  auto& w = WinApiTable;
  // The low-resolution screen is 320 x 240 and is shown at a fixed doubled size in the top left
  // corner, whatever the window scale.
  if (s.LowResolutionFlag && (windowed || s.ActiveResolutionKind == 0)) {
    w.StretchDIBitsFunc(dc, 0, 0, 640, 480, 0, 0, 320, 240, pixels, bitmap, DIB_RGB_COLORS, SRCCOPY);
  } else if (windowed) {
    const int h = outputHeight - topOffset;
    // An unscaled picture is copied directly, with no stretching and no centring.
    if (outputWidth == s.ScreenWidth && h == s.ScreenHeight) {
      w.SetDIBitsToDeviceFunc(dc, 0, 0, s.ScreenWidth, s.ScreenHeight, 0, 0, 0, s.ScreenHeight, pixels, bitmap,
                              DIB_RGB_COLORS);
    } else {
      RECT client{};
      w.GetClientRectFunc(window, &client);
      // Centres the picture: an 800 wide client area and a 640 wide output give x = 80. An output
      // larger than the client area gives a negative position, and both sides are cut equally.
      const int x = (client.right - outputWidth - client.left) / 2;
      const int y = (client.bottom - h - client.top) / 2;
      w.StretchDIBitsFunc(dc, x, y, outputWidth, h, 0, 0, s.ScreenWidth, s.ScreenHeight, pixels, bitmap,
                          DIB_RGB_COLORS, SRCCOPY);
    }
  } else {
    // The first presents in full screen, as many as the countdown says, put the window in place
    // again and paint the whole display mode black, so that nothing old remains around the
    // picture.
    if (settings.FullScreenRepaintCountdown > 0) {
      --settings.FullScreenRepaintCountdown;
      host.PlaceMainWindow(0);
      int modeWidth = s.ScreenWidth, modeHeight = s.ScreenHeight;
      // A failed choice may have altered the two sizes, so both are set back to the screen size.
      if (host.ChooseFullScreenDisplayMode(&modeWidth, &modeHeight) < 0) {
        modeWidth = s.ScreenWidth;
        modeHeight = s.ScreenHeight;
      }
      HGDIOBJ previous = w.SelectObjectFunc(dc, w.GetStockObjectFunc(BLACK_BRUSH));
      w.RectangleFunc(dc, 0, 0, modeWidth, modeHeight);
      // The device context must get its former brush back before it is released.
      w.SelectObjectFunc(dc, previous);
    }
    // Kind 2 is copied pixel for pixel; the other kinds up to 3 are stretched into the rectangle
    // the host settles on; with a higher kind nothing is drawn.
    if (s.ActiveResolutionKind == 2) {
      w.SetDIBitsToDeviceFunc(dc, 0, 0, s.ScreenWidth, s.ScreenHeight, 0, 0, 0, s.ScreenHeight, pixels, bitmap,
                              DIB_RGB_COLORS);
    } else if (s.ActiveResolutionKind <= 3) {
      // The whole client area unless the front end places the picture.
      RECT output{};
      w.GetClientRectFunc(window, &output);
      host.ComputeFullScreenScaling(&output);
      w.StretchDIBitsFunc(dc, output.left, output.top, output.right - output.left, output.bottom - output.top, 0, 0,
                          s.ScreenWidth, s.ScreenHeight, pixels, bitmap, DIB_RGB_COLORS, SRCCOPY);
    }
  }
  WinApiTable.ReleaseDCFunc(window, dc);
  return 0;
}

}  // namespace ZeDod
