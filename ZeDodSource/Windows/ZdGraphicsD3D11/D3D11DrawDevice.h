// What the Direct3D 11 drawing entries (shapes, images) need of the device state and of the
// vertex batch, as one small interface. The device-state module provides the real one; until
// it is wired in, the entries are driven through this interface alone, so they can be tested
// on a recording implementation.
#pragma once

#include <cstdint>

#include "ZeDodSource/Windows/ZdGraphicsWin/DeviceShapeDraw.h"

namespace ZeDod {

// Primitive topologies as Direct3D 11 numbers them.
inline constexpr int D3D11TopologyPointList = DeviceTopologyPointList;
inline constexpr int D3D11TopologyLineList = DeviceTopologyLineList;
inline constexpr int D3D11TopologyTriangleList = DeviceTopologyTriangleList;

// The shapes' view of the device, shared with Direct3D 9 (DeviceShapeDraw.h).
using D3D11ShapeVertex = DeviceShapeVertex;
using D3D11DrawDevice = DeviceShapeBatch;

// The device the Direct3D 11 entries draw with (none until the back end is set up).
D3D11DrawDevice* GetD3D11DrawDevice();
void SetD3D11DrawDevice(D3D11DrawDevice* device);

}  // namespace ZeDod
