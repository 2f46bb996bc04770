// A movie renderer fed by the test source over a real connection, with the shader model the
// renderer sees chosen by the test.
#pragma once

#include <gtest/gtest.h>

#include "tests/ZeDodSource/Windows/ZdUseCStrmBaseFilter/StrmTestPins.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"

namespace zd_strm_test {

struct FakeShaderModel {
  static inline int model = 0;
  static int Get() { return model; }
  static void Install(int value) {
    model = value;
    ZeDod::GetStrmFilterServices().GetShaderModelVersion = &Get;
  }
};

// Source -> renderer, connected with one type and running.
class RenderChain {
 public:
  RenderChain() {
    HRESULT hr = E_FAIL;
    render = ZeDod::D_CMovieRender::CreateInstance(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    render->AddRef();
  }
  ~RenderChain() {
    TearDownChain({source, render});
    render->Release();
    source->Release();
  }
  RenderChain(const RenderChain&) = delete;
  RenderChain& operator=(const RenderChain&) = delete;

  HRESULT Connect(const D_CMediaType& type, LONG bufferSize) {
    source->Pin()->bufferSize = bufferSize;
    const HRESULT hr = source->Pin()->Connect(render->GetPin(0), &type);
    if (hr != S_OK) return hr;
    const HRESULT sourceRun = source->Run(0);
    const HRESULT renderRun = render->Run(0);
    return FAILED(sourceRun) ? sourceRun : renderRun;
  }
  HRESULT Push(const Bytes& bytes) { return source->Pin()->Push(bytes); }

  // Filters are freed by their last release, so they live on the heap.
  TestSourceFilter* source = new TestSourceFilter;
  ZeDod::D_CMovieRender* render = nullptr;
};

// The frame buffer's bytes (under the frame lock).
inline Bytes FrameBytesOf(ZeDod::D_CMovieRender* render) {
  render->LockFrame();
  Bytes bytes;
  if (render->FrameBuffer != nullptr) {
    bytes.assign(render->FrameBuffer, render->FrameBuffer + static_cast<std::size_t>(render->Pitch) * render->Height);
  }
  render->UnlockFrame();
  return bytes;
}

class MovieRenderFixture : public ::testing::Test {
 protected:
  void SetUp() override { FakeShaderModel::Install(0); }
  void TearDown() override { ZeDod::ResetStrmFilterServices(); }
};

}  // namespace zd_strm_test
