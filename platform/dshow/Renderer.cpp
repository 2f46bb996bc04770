/*
 * Implements the receiving end of a graph: an input pin that forwards to its renderer, a base
 * renderer that draws under a lock, and a video renderer that adds frame statistics. A sample
 * enters at the pin, where the base class checks the state and any type change, then goes to the
 * renderer's Receive and on to DoRenderSample. The timing totals have their own lock, statsLock_,
 * so the statistics getters need not wait for a frame being drawn.
 */
#include <cmath>
#include <mutex>
#include <new>

#include "platform/dshow/DShowBase.h"

// --- D_CRendererInputPin ---

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer* renderer, HRESULT* result, LPCWSTR pinName)
    : D_CBaseInputPin("renderer input pin", renderer, renderer->FilterLock(), result, pinName),
      renderer_(renderer) {}

HRESULT D_CRendererInputPin::CheckMediaType(const D_CMediaType* type) { return renderer_->CheckMediaType(type); }

HRESULT D_CRendererInputPin::SetMediaType(const D_CMediaType* type) {
  const HRESULT hr = D_CBaseInputPin::SetMediaType(type);
  // The renderer hears of the type only after the base pin has accepted it.
  return FAILED(hr) ? hr : renderer_->SetMediaType(type);
}

HRESULT D_CRendererInputPin::Receive(D_IMediaSample* sample) {
  const HRESULT hr = D_CBaseInputPin::Receive(sample);
  // S_FALSE from a flushing pin stops here too, so the sample is not drawn.
  if (hr != S_OK) return hr;
  return renderer_->Receive(sample);
}

HRESULT D_CRendererInputPin::EndOfStream() { return renderer_->EndOfStream(); }

HRESULT D_CRendererInputPin::BreakConnect() {
  // The renderer is told while the pin still holds its allocator; the base call then releases it.
  renderer_->BreakConnect();
  return D_CBaseInputPin::BreakConnect();
}

HRESULT D_CRendererInputPin::CompleteConnect(D_IPin* receivePin) {
  const HRESULT hr = D_CBaseInputPin::CompleteConnect(receivePin);
  return FAILED(hr) ? hr : renderer_->CompleteConnect(receivePin);
}

// --- D_CBaseRenderer ---

D_CBaseRenderer::D_CBaseRenderer(REFCLSID classId, const char* name, D_IUnknown* outer, HRESULT* result)
    : D_CBaseFilter(name, outer, &interfaceLock_, classId) {
  inputPin_ = new (std::nothrow) D_CRendererInputPin(this, result, u"In");
  if (inputPin_ == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
}

D_CBaseRenderer::~D_CBaseRenderer() { delete inputPin_; }

int D_CBaseRenderer::GetPinCount() { return 1; }

D_CBasePin* D_CBaseRenderer::GetPin(int n) { return n == 0 ? inputPin_ : nullptr; }

HRESULT D_CBaseRenderer::SetMediaType(const D_CMediaType* /*type*/) { return S_OK; }

HRESULT D_CBaseRenderer::Receive(D_IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  D_CAutoLock hold(&renderLock_);
  // Tested again under the lock, since the filter may have stopped after the pin made its own
  // check.
  if (IsStopped()) return VFW_E_WRONG_STATE;
  return DoRenderSample(sample);
}

// Only records the end of the stream; BreakConnect clears the flag so the next connection starts
// without it.
HRESULT D_CBaseRenderer::EndOfStream() {
  endOfStream_ = true;
  return S_OK;
}

HRESULT D_CBaseRenderer::BreakConnect() {
  endOfStream_ = false;
  return S_OK;
}

HRESULT D_CBaseRenderer::CompleteConnect(D_IPin* /*receivePin*/) { return S_OK; }

// --- D_CBaseVideoRenderer ---

D_CBaseVideoRenderer::D_CBaseVideoRenderer(REFCLSID classId, const char* name, D_IUnknown* outer, HRESULT* result)
    : D_CBaseRenderer(classId, name, outer, result) {}

HRESULT D_CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IQualProp)) return D_GetInterface(static_cast<D_IQualProp*>(this), object);
  if (IsEqualGUID(iid, IID_IQualityControl)) return D_GetInterface(static_cast<D_IQualityControl*>(this), object);
  return D_CBaseRenderer::NonDelegatingQueryInterface(iid, object);
}

HRESULT D_CBaseVideoRenderer::Receive(D_IMediaSample* sample) {
  const HRESULT hr = D_CBaseRenderer::Receive(sample);
  if (hr != S_OK) return hr;
  // Counts samples whose rendering returned S_OK, whether or not they carry a time.
  ++framesDrawn_;
  REFERENCE_TIME start = 0, stop = 0;
  if (sample->GetTime(&start, &stop) == S_OK) {
    std::lock_guard<std::mutex> hold(statsLock_);
    // The first timed frame has no predecessor, so n frames give n - 1 intervals. Running sums of
    // the intervals and their squares are enough for the jitter, so no history of frames is kept.
    if (timedFrames_ == 0) {
      firstStart_ = start;
    } else {
      const double interval = static_cast<double>(start - lastStart_);
      intervalSum_ += interval;
      intervalSquares_ += interval * interval;
    }
    lastStart_ = start;
    ++timedFrames_;
  }
  return hr;
}

HRESULT D_CBaseVideoRenderer::get_FramesDroppedInFilter(int* frames) {
  if (frames == nullptr) return E_POINTER;
  *frames = 0;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_FramesDrawn(int* frames) {
  if (frames == nullptr) return E_POINTER;
  *frames = static_cast<int>(framesDrawn_.load());
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_AvgFrameRate(int* hundredthsPerSecond) {
  if (hundredthsPerSecond == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  // For 26 frames whose starts span 10,000,000 units, the result is 25 * 1,000,000,000 /
  // 10,000,000 = 2500, or 25.00 frames a second. A zero or negative span, possible when times jump
  // back, gives 0.
  const REFERENCE_TIME span = lastStart_ - firstStart_;
  // (frames - 1) intervals over the span, 10,000,000 units a second, in hundredths.
  *hundredthsPerSecond =
      timedFrames_ < 2 || span <= 0 ? 0 : static_cast<int>((timedFrames_ - 1) * 1000000000LL / span);
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_Jitter(int* milliseconds) {
  if (milliseconds == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(statsLock_);
  *milliseconds = 0;
  if (timedFrames_ >= 2) {
    const double n = static_cast<double>(timedFrames_ - 1), mean = intervalSum_ / n;
    // The variance is the mean of the squares less the square of the mean. Intervals of 300,000
    // and 500,000 have mean 400,000 and variance 10,000,000,000, whose root of 100,000 units is 10
    // ms. Rounding can push the variance slightly below zero, hence the test before the root.
    const double variance = intervalSquares_ / n - mean * mean;
    *milliseconds = variance > 0 ? static_cast<int>(std::sqrt(variance) / 10000.0 + 0.5) : 0;
  }
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_AvgSyncOffset(int* milliseconds) {
  if (milliseconds == nullptr) return E_POINTER;
  *milliseconds = 0;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::get_DevSyncOffset(int* milliseconds) {
  if (milliseconds == nullptr) return E_POINTER;
  *milliseconds = 0;
  return S_OK;
}

HRESULT D_CBaseVideoRenderer::Notify(D_IBaseFilter* self, Quality quality) {
  // Loaded once, so the null test and the call use the same pointer even if SetSink runs in
  // between.
  D_IQualityControl* sink = sink_.load();
  return sink != nullptr ? sink->Notify(self, quality) : S_OK;
}

// Stores the pointer without taking a reference, so the sink must stay alive until it is replaced
// or cleared with null.
HRESULT D_CBaseVideoRenderer::SetSink(D_IQualityControl* sink) {
  sink_ = sink;
  return S_OK;
}
