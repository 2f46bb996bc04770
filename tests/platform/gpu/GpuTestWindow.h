// What the OpenGL device tests share: a shown borderless window of the test's own class to draw
// into (Xvfb, Mesa's llvmpipe), the window messages drained, and interfaces let go of.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu/Gpu.h"
#include "platform/user32/User32.h"

namespace gpu_test {

template <typename T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

inline void Drain() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Why a device test cannot run on this display (null: it can).
inline const char* NoGpuHere() {
  if (!ZdHasDisplay()) return "no display (run under xvfb-run)";
  if (!ZdGpuAvailable()) return "no OpenGL 3.3 core context on this display";
  return nullptr;
}

// A shown window of its own class at (0, 0); null when it cannot be made.
inline HWND OpenTestWindow(const char16_t* windowClass, int width, int height) {
  ZdIgnoreDisplayFocus(true);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = windowClass;
  if (RegisterClassExW(&wc) == 0) return nullptr;
  HWND window = CreateWindowExW(0, windowClass, u"gpu", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                                nullptr);
  if (window != nullptr) ShowWindow(window, SW_SHOW);
  Drain();
  return window;
}

inline void CloseTestWindow(HWND& window, const char16_t* windowClass) {
  if (window != nullptr) DestroyWindow(window);
  window = nullptr;
  UnregisterClassW(windowClass, nullptr);
  Drain();
}

// A red quad over a box of a width x height target: a vertex shader taking 2-D clip-space
// positions, a pixel shader writing red, their input layout and a dynamic buffer of the quad's
// two triangles. Bind sets them on the context with a viewport of the whole target.
struct RedQuad {
  static constexpr char kVertexShader[] =
      "#version 330 core\n"
      "layout(location = 0) in vec2 position;\n"
      "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
  static constexpr char kPixelShader[] =
      "#version 330 core\n"
      "out vec4 colour;\n"
      "void main() { colour = vec4(1.0, 0.0, 0.0, 1.0); }\n";

  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* ps = nullptr;
  ID3D11InputLayout* layout = nullptr;
  ID3D11Buffer* vertices = nullptr;

  RedQuad() = default;
  RedQuad(const RedQuad&) = delete;
  RedQuad& operator=(const RedQuad&) = delete;
  ~RedQuad() {
    Release(vertices);
    Release(layout);
    Release(vs);
    Release(ps);
  }

  // Makes the shaders, layout and buffer and writes the box's quad (in pixels, y down) into
  // the buffer; failures are test failures.
  void Create(ID3D11Device* device, ID3D11DeviceContext* context, RECT box, int width, int height) {
    ASSERT_EQ(device->CreateVertexShader(kVertexShader, sizeof kVertexShader - 1, nullptr, &vs), S_OK);
    ASSERT_EQ(device->CreatePixelShader(kPixelShader, sizeof kPixelShader - 1, nullptr, &ps), S_OK);
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0};
    ASSERT_EQ(device->CreateInputLayout(&element, 1, kVertexShader, sizeof kVertexShader - 1, &layout), S_OK);
    D3D11_BUFFER_DESC bufferDesc{6 * 2 * sizeof(float), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                 D3D11_CPU_ACCESS_WRITE, 0, 0};
    ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, &vertices), S_OK);
    // Clip space: x from -1 on the left, y from 1 at the top.
    const float halfWidth = width / 2.0f, halfHeight = height / 2.0f;
    const float l = box.left / halfWidth - 1, r = box.right / halfWidth - 1, t = 1 - box.top / halfHeight,
                b = 1 - box.bottom / halfHeight;
    const float quad[12] = {l, t, r, t, l, b, r, t, r, b, l, b};
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    std::memcpy(mapped.pData, quad, sizeof quad);
    context->Unmap(vertices, 0);
  }

  void Bind(ID3D11DeviceContext* context, int width, int height) const {
    const UINT stride = 2 * sizeof(float), offset = 0;
    context->IASetInputLayout(layout);
    context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    const D3D11_VIEWPORT viewport{0, 0, static_cast<FLOAT>(width), static_cast<FLOAT>(height), 0, 1};
    context->RSSetViewports(1, &viewport);
  }
};

}  // namespace gpu_test
