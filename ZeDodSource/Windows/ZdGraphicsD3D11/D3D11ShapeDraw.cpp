#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShapeDraw.h"

#include <algorithm>
#include <utility>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawDevice.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceShapeDraw.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"

namespace ZeDod {

namespace {

// Direct3D 11 lights the pixels whose centres (at + 0.5) a shape covers: lines run through the
// centres, spans and points sit a little inside their pixels so no rounding tips them over.
// Oval outlines put every step of the walk, as Direct3D 9 and the software path do: with only
// each row's two ends, the steep parts of an outline showed as separate dots.
const DeviceShapeForm kForm{0.5f, true, 0.1f, 0.1f, 0.2f, 0.1f, true, D3D11ShapeColour};

}  // namespace

std::uint32_t D3D11ShapeColour(std::uint32_t colour) {
  int r = 0, g = 0, b = 0;
  SplitScreenColor(colour, &r, &g, &b);
  return DeviceShapeColour(GetD3D11DrawDevice(), r, g, b);
}

int Graphics_D3D11_FillBox(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return DeviceFillBox(GetD3D11DrawDevice(), kForm, x1, y1, x2, y2, colour);
}

int Graphics_D3D11_DrawBoxFrame(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return DeviceDrawBoxFrame(GetD3D11DrawDevice(), kForm, x1, y1, x2, y2, colour);
}

int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, std::uint32_t colour) {
  return DeviceDrawLine(GetD3D11DrawDevice(), kForm, x1, y1, x2, y2, colour);
}

int Graphics_D3D11_DrawCircle(int cx, int cy, int radius, std::uint32_t colour, int fill) {
  return DeviceDrawCircle(GetD3D11DrawDevice(), kForm, cx, cy, radius, colour, fill);
}

int Graphics_D3D11_DrawOval(int cx, int cy, int radiusX, int radiusY, std::uint32_t colour, int fill) {
  return DeviceDrawOval(GetD3D11DrawDevice(), kForm, cx, cy, radiusX, radiusY, colour, fill);
}

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour, int fill) {
  return DeviceDrawTriangle(GetD3D11DrawDevice(), kForm, x1, y1, x2, y2, x3, y3, colour, fill);
}

int Graphics_D3D11_DrawQuadrangle(std::uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4) {
  D3D11DrawDevice* device = BeginDeviceShape(GetD3D11DrawDevice());
  if (device == nullptr) return -1;
  const std::uint32_t c = D3D11ShapeColour(colour);
  const float z = device->Depth2D();
  // Corners 1, 2, 4 and 3, 4, 2.
  const float corners[6][2] = {{x1, y1}, {x2, y2}, {x4, y4}, {x3, y3}, {x4, y4}, {x2, y2}};
  D3D11ShapeVertex* v = AppendDeviceShape(device, D3D11TopologyTriangleList, 6);
  for (const auto& p : corners) *v++ = {p[0], p[1], z, 1.0f, c};
  return 0;
}

int Graphics_D3D11_DrawPrimitive(Vertex2D* vertices, int count, int topology, const void* texture,
                                 int textureHasAlpha, int textureAlphaTest, std::uint32_t callerFlags, int is3D) {
  D3D11DrawDevice* device = GetD3D11DrawDevice();
  if (device == nullptr || !device->HasDevice()) return -1;
  device->FlushBatch();
  std::uint32_t flags = (is3D ? 0x5880u : 0x5000u) | callerFlags;
  if (texture != nullptr) {
    flags |= 0x8000u;
    if (textureHasAlpha) flags |= 0x10000u;
    if (textureAlphaTest) flags |= 0x20000u;
  }
  device->SetDrawTexture(texture);
  device->PrepareIfNeeded(flags);
  const bool swap = device->SwapsRedBlue();
  const auto exchange = [&]() {
    for (int i = 0; i < count; ++i) std::swap(vertices[i].Red, vertices[i].Blue);
  };
  if (swap) exchange();
  device->DrawUserVertices(1, topology, vertices, count);
  if (swap) exchange();
  return 0;
}

}  // namespace ZeDod
