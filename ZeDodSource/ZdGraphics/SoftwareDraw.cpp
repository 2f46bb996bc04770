// The software screens, the draw-target and blend images of the software renderer, the
// blend-graph size test and the read-back of one draw-screen pixel.
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

SoftwareScreens Screens{};
SoftwareDrawHost Host;
// Neither pointer owns its image. DrawTarget is null until SetupSoftwareScreens or a setter fills
// it.
MEMIMG* DrawTarget = nullptr;
const MEMIMG* BlendImage = nullptr;

}  // namespace

SoftwareScreens& GetSoftwareScreens() { return Screens; }
SoftwareDrawHost& GetSoftwareDrawHost() { return Host; }
MEMIMG* GetSoftwareDrawTarget() { return DrawTarget; }
void SetSoftwareDrawTarget(MEMIMG* image) { DrawTarget = image; }
const MEMIMG* GetSoftwareBlendImage() { return BlendImage; }
void SetSoftwareBlendImage(const MEMIMG* image) { BlendImage = image; }

MEMIMG* GetDrawScreenMemImg() {
  const HandleValue screen = GraphDrawTargetSlots()[0];
  if (screen >= 0) {
    GraphRecord* graph = GetGraphRecord(screen, 0);
    if (graph != nullptr && graph->Shared != nullptr && CheckValidMemImg(&graph->Image)) return &graph->Image;
  }
  return &Screens.Screen;
}

// Releases the previous screens first, so it can be called again after a size or depth change. The
// shared pointers are published only once both images exist, and a failure on the second image
// frees the first.
int SetupSoftwareScreens() {
  GraphicsBackendState& state = GetGraphicsBackendState();
  const int width = state.ScreenWidth, height = state.ScreenHeight;
  // Any depth other than 16 gets the 32-bit format.
  const int colourType = state.ScreenColourBits != 16 ? MemImgColorXrgb8 : MemImgColor565;
  ReleaseSoftwareScreens();
  if (CreateMemImg(&Screens.Screen, width, height, colourType) < 0) {
    WriteLogText(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  if (CreateMemImg(&Screens.Aux, width, height, colourType) < 0) {
    WriteLogText(u"補助用の MEMIMG の作成に失敗しました\n");
    ReleaseMemImg(&Screens.Screen);
    return -1;
  }
  for (int i = 0; i < 2; ++i) {
    std::memset(&Screens.GlyphWork[i], 0, sizeof(MEMIMG));
    SetupMemImg(&Screens.GlyphWork[i], width, height, 0, colourType, 0, i);
  }
  int r = 0, g = 0, b = 0, a = 0;
  Host.GetScreenClearColour(&r, &g, &b, &a);
  // The colour is packed for the format the screen was really created with, so one clear serves
  // both depths.
  FillMemImgRect(&Screens.Screen, nullptr, PackPixelColor(Screens.Screen.Base->Format, r, g, b, a));
  state.ScreenImage = &Screens.Screen;
  state.AuxImage = &Screens.Aux;
  DrawTarget = &Screens.Screen;
  return 0;
}

// Each shared pointer is cleared only if it still points at these screens, so a draw target set to
// a graph survives. This happens before the images are freed, so that none is left dangling.
void ReleaseSoftwareScreens() {
  GraphicsBackendState& state = GetGraphicsBackendState();
  if (state.ScreenImage == &Screens.Screen) state.ScreenImage = nullptr;
  if (state.AuxImage == &Screens.Aux) state.AuxImage = nullptr;
  if (DrawTarget == &Screens.Screen) DrawTarget = nullptr;
  ReleaseMemImg(&Screens.Screen);
  ReleaseMemImg(&Screens.Aux);
  ReleaseMemImg(&Screens.GlyphWork[0]);
  ReleaseMemImg(&Screens.GlyphWork[1]);
}

int IsBlendGraphTooSmall(const GraphRecord* graph, HandleValue blendGraph) {
  if (GetGraphicsBackendState().HardwareRenderingFlag) return 0;
  const GraphRecord* blend = GetGraphRecord(blendGraph, 0);
  if (blend == nullptr || graph == nullptr) return -1;
  // Equal sizes pass. A 64 by 32 blend graph for a 64 by 48 graph gives 1, because 32 is below 48.
  return blend->Height < graph->Height || blend->Width < graph->Width ? 1 : 0;
}

int GetDrawScreenPixel(int x) {
  int width = 0, height = 0;
  if (QueryGraphSize(GraphDrawTargetSlots()[0], &width, &height) < 0) return -1;
  // A negative column would read before the row.
  if (x < 0 || x >= width || height <= 16) return -1;
  if (GetGraphicsBackendState().HardwareRenderingFlag) return Graphics_Backend_GetPixel(x, 16);
  const MEMIMG* image = GetDrawScreenMemImg();
  // The image is tested again with its own size, since GetDrawScreenMemImg may fall back to the
  // screen image, whose size need not match the one queried above.
  if (!CheckValidMemImg(image) || x >= image->Width || image->Height <= 16) return -1;
  const int bits = GetGraphicsBackendState().ScreenColourBits;
  const int bytes = GetMemImgPixelBytes(image);
  // Pitch counts bytes, not pixels: with a pitch of 2560, row 16 starts 40960 bytes in.
  const std::uint8_t* row = image->Pixels + static_cast<std::ptrdiff_t>(16) * image->Base->Pitch;
  // The screen depth and the image's pixel size must agree, otherwise the result is -1. A 16-bit
  // pixel is read unsigned, so it comes back as 0 to 65535 and can't be mistaken for -1.
  if (bits == 16 && bytes == 2) {
    std::uint16_t value;
    std::memcpy(&value, row + 2 * x, sizeof value);
    return value;
  }
  if (bits == 32 && bytes == 4) {
    std::int32_t value;
    std::memcpy(&value, row + 4 * x, sizeof value);
    return value;
  }
  return -1;
}

}  // namespace ZeDod
