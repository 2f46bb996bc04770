// View dimensions and the cube-map flag of texture and view descriptions (Direct3D 11's
// numbers). The views of platform/gpu are two-dimensional whatever is asked, except a resource
// view of a volume texture.
#pragma once

#include "platform/d3d11/D3D11.h"

inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURE2D = 4;
inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURE3D = 8;
inline constexpr UINT D3D11_SRV_DIMENSION_TEXTURECUBE = 9;
inline constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2D = 4;
inline constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5;
inline constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2DMS = 6;
inline constexpr UINT D3D11_DSV_DIMENSION_TEXTURE2D = 3;
inline constexpr UINT D3D11_DSV_DIMENSION_TEXTURE2DMS = 5;
inline constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
