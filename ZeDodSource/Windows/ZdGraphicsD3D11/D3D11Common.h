// Small helpers the texture and window parts of the back end share.
#pragma once

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod::d3d11_detail {

template <typename T>
void ReleaseObject(T*& object) {
  if (object == nullptr) return;
  ComObject_Release(object);
  object = nullptr;
}

// Objects made through the layer's counted creations go back through its counted releases, so
// its live-object counters stay true.
template <typename T, typename Release>
void ReleaseCountedWith(T*& object, Release release) {
  if (object == nullptr) return;
  release(object);
  object = nullptr;
}
inline void ReleaseCounted(ID3D11Buffer*& o) { ReleaseCountedWith(o, D3D11Release_Buffer); }
inline void ReleaseCounted(ID3D11Texture2D*& o) { ReleaseCountedWith(o, D3D11Release_Texture2D); }
inline void ReleaseCounted(ID3D11ShaderResourceView*& o) { ReleaseCountedWith(o, D3D11Release_ShaderResourceView); }
inline void ReleaseCounted(ID3D11RenderTargetView*& o) { ReleaseCountedWith(o, D3D11Release_RenderTargetView); }
inline void ReleaseCounted(ID3D11DepthStencilView*& o) { ReleaseCountedWith(o, D3D11Release_DepthStencilView); }
inline void ReleaseCounted(ID3D11BlendState*& o) { ReleaseCountedWith(o, D3D11Release_BlendState); }
inline void ReleaseCounted(ID3D11SamplerState*& o) { ReleaseCountedWith(o, D3D11Release_SamplerState); }
inline void ReleaseCounted(ID3D11RasterizerState*& o) { ReleaseCountedWith(o, D3D11Release_RasterizerState); }
inline void ReleaseCounted(ID3D11DepthStencilState*& o) { ReleaseCountedWith(o, D3D11Release_DepthStencilState); }

inline bool HasDevice() { return D3D11ApiState.Device != nullptr && D3D11ApiState.Context != nullptr; }

// Logs the line and answers -1.
inline int Fail(const char16_t* text) {
  WriteLogText(text);
  return -1;
}

// Logs a line with the format number and size and answers -1.
inline int FailFormatSize(const char16_t* text, DXGI_FORMAT format, int width, int height) {
  WriteLogFormat(text, static_cast<int>(format), width, height);
  return -1;
}

// The depth formats by row (16, 24, 32 bits) when the set-up gave none.
inline DXGI_FORMAT DefaultDepthFormat(int row) {
  return row == 2 ? DXGI_FORMAT_D32_FLOAT : row == 1 ? DXGI_FORMAT_D24_UNORM_S8_UINT : DXGI_FORMAT_D16_UNORM;
}

}  // namespace ZeDod::d3d11_detail
