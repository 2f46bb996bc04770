// The Direct3D 11 back end of the graphics front end: device set-up and teardown, state and
// state caches, constant buffers and input layouts, the shader sets and the vertex batch.
// The drawing, texture and swap-chain parts of the back end live beside these files.
#pragma once

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
