// Direct3D 11 entries of the front end that pass a setting on to the device state: the additive
// colour and the blend graph.
#pragma once

namespace ZeDod {

struct GraphSharedImage;

// Writes red, green and blue (0..255) / 255 as the 2D pixel constants' additive colour.
int Graphics_D3D11_SetAdditiveColour(int red, int green, int blue);
// Selects the blend graph's first texture as the blend texture with its kind and border
// parameters, or clears it for a null graph.
int Graphics_D3D11_SetBlendGraph(const GraphSharedImage* blendGraph, int kind, int borderParam, int borderRange);

}  // namespace ZeDod
