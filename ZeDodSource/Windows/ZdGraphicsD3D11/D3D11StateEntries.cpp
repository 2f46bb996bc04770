/*
 * Passes the additive colour and the blend graph from the front end to the device state; each
 * entry answers -1 while there is no device.
 */
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateEntries.h"

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace ZeDod {

namespace {
// Four floats from byte 64 end at 80, the full size of the 2D pixel constants.
constexpr int kAdditiveColourOffset = 64;  // after blend-graph, alpha-test and colour-scale values
}

int Graphics_D3D11_SetAdditiveColour(int red, int green, int blue) {
  if (D3D11NoDevice()) return -1;
  // Vertices already batched belong to the old colour, so they are drawn before the constant
  // changes.
  D3D11FlushForChange();
  const float colour[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f};
  D3D11WriteConstant(kConstPixel2D, kAdditiveColourOffset, colour, sizeof colour);
  return 0;
}

int Graphics_D3D11_SetBlendGraph(const GraphSharedImage* blendGraph, int kind, int borderParam, int borderRange) {
  if (D3D11NoDevice()) return -1;
  const D3D11TextureObjects* o =
      blendGraph != nullptr && blendGraph->PieceCount > 0 ? D3D11TextureObjectsOf(&blendGraph->Pieces[0]) : nullptr;
  // A graph without pieces or without texture objects clears the blend texture just as a null one
  // does.
  if (o == nullptr) return Graphics_D3D11_DeviceState_SetBlendTexture(nullptr, nullptr, 0, 0);
  Graphics_D3D11_DeviceState_SetBlendTexture(o->Texture, o->ResourceView, o->Width, o->Height);
  return Graphics_D3D11_DeviceState_SetBlendGraphMode(kind, borderParam, borderRange);
}

}  // namespace ZeDod
