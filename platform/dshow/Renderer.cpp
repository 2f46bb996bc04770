#include <new>

#include "platform/dshow/DShowBase.h"

// --- D_CRendererInputPin ---

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer* renderer, HRESULT* result, LPCWSTR pinName)
    : D_CBaseInputPin("renderer input pin", renderer, renderer->FilterLock(), result, pinName),
      renderer_(renderer) {}

HRESULT D_CRendererInputPin::CheckMediaType(const D_CMediaType* type) { return renderer_->CheckMediaType(type); }

HRESULT D_CRendererInputPin::SetMediaType(const D_CMediaType* type) {
  const HRESULT hr = D_CBaseInputPin::SetMediaType(type);
  return FAILED(hr) ? hr : renderer_->SetMediaType(type);
}

HRESULT D_CRendererInputPin::Receive(D_IMediaSample* sample) {
  const HRESULT hr = D_CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return renderer_->Receive(sample);
}

HRESULT D_CRendererInputPin::EndOfStream() { return renderer_->EndOfStream(); }

HRESULT D_CRendererInputPin::BreakConnect() {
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
  if (IsStopped()) return VFW_E_WRONG_STATE;
  return DoRenderSample(sample);
}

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

HRESULT D_CBaseVideoRenderer::Receive(D_IMediaSample* sample) {
  const HRESULT hr = D_CBaseRenderer::Receive(sample);
  if (hr == S_OK) ++framesDrawn_;
  return hr;
}
