// 500 samples delivered on the source's own thread while the main thread reads the renderer's
// frame buffer, planes and new-frame flag under its frame lock and takes and drops references
// to the filter and its pin: every read sees one whole frame, and nothing is freed under
// either thread.
#include <gtest/gtest.h>

#include <thread>

#include "tests/ZeDodSource/Windows/ZdUseCStrmBaseFilter/MovieRenderSupport.h"

namespace {

using namespace ZeDod;
using namespace zd_strm_test;

constexpr int kWidth = 64, kHeight = 48, kSamples = 500;

// A YV12 frame of one luma value and one chroma pair.
Bytes FlatYv12(std::uint8_t y, std::uint8_t v, std::uint8_t u) {
  Bytes frame(static_cast<std::size_t>(kWidth) * kHeight, y);
  frame.insert(frame.end(), static_cast<std::size_t>(kWidth / 2) * (kHeight / 2), v);
  frame.insert(frame.end(), static_cast<std::size_t>(kWidth / 2) * (kHeight / 2), u);
  return frame;
}

// The frame buffer one frame alone leaves.
Bytes RenderedAlone(const Bytes& frame) {
  RenderChain chain;
  EXPECT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_YV12, kWidth, kHeight, 12), 8192), S_OK);
  EXPECT_EQ(chain.Push(frame), S_OK);
  return FrameBytesOf(chain.render);
}

using MovieRenderThreads = MovieRenderFixture;

TEST_F(MovieRenderThreads, FramesStayWholeWhileTheStreamingThreadRenders) {
  const Bytes a = FlatYv12(40, 90, 200), b = FlatYv12(220, 160, 60);
  const Bytes aRgb = RenderedAlone(a), bRgb = RenderedAlone(b);
  ASSERT_NE(aRgb, bRgb);
  const Bytes blank(aRgb.size(), 0);
  for (const int model : {0, 500}) {
    FakeShaderModel::Install(model);
    RenderChain chain;
    D_CMovieRender* r = chain.render;
    ASSERT_EQ(chain.Connect(VideoType(MEDIASUBTYPE_YV12, kWidth, kHeight, 12), 8192), S_OK);
    chain.source->StartThread({a, b}, kSamples);
    int reads = 0, newFrames = 0, torn = 0;
    Bytes frame(aRgb.size()), luma(static_cast<std::size_t>(kWidth) * kHeight);
    // At least one read, also when a busy machine lets the streaming thread deliver every
    // sample before this thread gets here.
    do {
      r->LockFrame();
      std::memcpy(frame.data(), r->FrameBuffer, frame.size());
      if (r->PlaneBuffer != nullptr) std::memcpy(luma.data(), r->PlaneBuffer, luma.size());
      newFrames += r->NewFrame;
      r->NewFrame = 0;
      r->UnlockFrame();
      ++reads;
      if (frame != aRgb && frame != bRgb && frame != blank) ++torn;
      if (model >= 200 && newFrames > 0) {
        const std::uint8_t first = luma[0];
        for (std::uint8_t value : luma) torn += value != first ? 1 : 0;
      }
      // References taken and dropped on this thread meanwhile.
      D_IBaseFilter* filter = nullptr;
      ASSERT_EQ(r->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
      D_IPin* pin = nullptr;
      ASSERT_EQ(filter->FindPin(u"In", &pin), S_OK);
      D_IMemInputPin* memory = nullptr;
      ASSERT_EQ(pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memory)), S_OK);
      memory->Release();
      pin->Release();
      filter->Release();
      std::this_thread::yield();
    } while (chain.source->delivered.load() < kSamples);
    chain.source->StopThread();
    EXPECT_EQ(chain.source->failures.load(), 0) << model;
    EXPECT_EQ(torn, 0) << model;
    EXPECT_GT(reads, 0) << model;
    // The last sample is b; with shaders the frame buffer keeps the first sample, a.
    r->LockFrame();
    newFrames += r->NewFrame;
    const Bytes last(r->FrameBuffer, r->FrameBuffer + aRgb.size());
    r->UnlockFrame();
    EXPECT_GT(newFrames, 0) << model;
    EXPECT_EQ(last, model >= 200 ? aRgb : bRgb) << model;
    EXPECT_EQ(r->FramesDrawn(), kSamples) << model;
  }
}

}  // namespace
