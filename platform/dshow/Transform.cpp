/*
 * Implements filters that process each incoming sample and pass the result on, either through a
 * separate output buffer or in place. The pins hold little logic of their own: they put questions
 * of connection and type to the filter and combine its answers with the base pins' work. While
 * streaming, the input pin checks a sample, and the filter's Receive then runs Transform and
 * delivers through the output pin. The input has to be connected before the output, whose types
 * depend on it. receiveLock_ keeps Stop and sample processing apart, while filterLock_ guards
 * state changes and the creation of pins in GetPin.
 */
#include <cstring>
#include <new>

#include "platform/dshow/DShowBase.h"

// --- D_CTransformInputPin ---

D_CTransformInputPin::D_CTransformInputPin(const char* objectName, D_CTransformFilter* filter, HRESULT* result,
                                           LPCWSTR pinName)
    : D_CBaseInputPin(objectName, filter, filter->FilterLock(), result, pinName), transform_(filter) {}

HRESULT D_CTransformInputPin::CheckConnect(D_IPin* pin) {
  // The filter can refuse the peer before the base pin does any work for the connection.
  const HRESULT hr = transform_->CheckConnect(PINDIR_INPUT, pin);
  return FAILED(hr) ? hr : D_CBaseInputPin::CheckConnect(pin);
}

HRESULT D_CTransformInputPin::BreakConnect() {
  // The filter is told first, while the pin still holds its allocator.
  transform_->BreakConnect(PINDIR_INPUT);
  return D_CBaseInputPin::BreakConnect();
}

HRESULT D_CTransformInputPin::CompleteConnect(D_IPin* receivePin) {
  const HRESULT hr = transform_->CompleteConnect(PINDIR_INPUT, receivePin);
  return FAILED(hr) ? hr : D_CBaseInputPin::CompleteConnect(receivePin);
}

// Once the output is connected, a new input type must also convert to the output's current type.
// The base Receive calls this for type changes in mid-stream, so such a change cannot bypass the
// check.
HRESULT D_CTransformInputPin::CheckMediaType(const D_CMediaType* type) {
  HRESULT hr = transform_->CheckInputType(type);
  if (hr != S_OK) return hr;
  D_CTransformOutputPin* output = transform_->OutputPin();
  if (output != nullptr && output->IsConnected()) hr = transform_->CheckTransform(type, &output->CurrentMediaType());
  return hr;
}

HRESULT D_CTransformInputPin::SetMediaType(const D_CMediaType* type) {
  const HRESULT hr = D_CBaseInputPin::SetMediaType(type);
  return FAILED(hr) ? hr : transform_->SetMediaType(PINDIR_INPUT, type);
}

HRESULT D_CTransformInputPin::Receive(D_IMediaSample* sample) {
  const HRESULT hr = D_CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return transform_->Receive(sample);
}

HRESULT D_CTransformInputPin::EndOfStream() {
  // During a flush this is S_FALSE, which goes back to the caller without any notice being sent
  // downstream.
  const HRESULT hr = CheckStreaming();
  return hr == S_OK ? transform_->EndOfStream() : hr;
}

HRESULT D_CTransformInputPin::BeginFlush() {
  // This pin handles the flush itself before the filter passes it downstream; EndFlush keeps the
  // same order.
  D_CBaseInputPin::BeginFlush();
  return transform_->BeginFlush();
}

HRESULT D_CTransformInputPin::EndFlush() {
  D_CBaseInputPin::EndFlush();
  return transform_->EndFlush();
}

HRESULT D_CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  D_CBasePin::NewSegment(start, stop, rate);
  return transform_->NewSegment(start, stop, rate);
}

// --- D_CTransformOutputPin ---

D_CTransformOutputPin::D_CTransformOutputPin(const char* objectName, D_CTransformFilter* filter, HRESULT* result,
                                             LPCWSTR pinName)
    : D_CBaseOutputPin(objectName, filter, filter->FilterLock(), result, pinName), transform_(filter) {}

HRESULT D_CTransformOutputPin::CheckConnect(D_IPin* pin) {
  D_CTransformInputPin* input = transform_->InputPin();
  // The output's types are worked out from the input's current type, so there is nothing to
  // negotiate until the input is connected.
  if (input == nullptr || !input->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = transform_->CheckConnect(PINDIR_OUTPUT, pin);
  return FAILED(hr) ? hr : D_CBaseOutputPin::CheckConnect(pin);
}

HRESULT D_CTransformOutputPin::BreakConnect() {
  transform_->BreakConnect(PINDIR_OUTPUT);
  return D_CBaseOutputPin::BreakConnect();
}

HRESULT D_CTransformOutputPin::CompleteConnect(D_IPin* receivePin) {
  const HRESULT hr = transform_->CompleteConnect(PINDIR_OUTPUT, receivePin);
  return FAILED(hr) ? hr : D_CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT D_CTransformOutputPin::CheckMediaType(const D_CMediaType* type) {
  D_CTransformInputPin* input = transform_->InputPin();
  if (input == nullptr || !input->IsConnected()) return E_INVALIDARG;
  // Tests the pair, not the type alone: the proposed output type has to be reachable from the
  // input's current type.
  return transform_->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT D_CTransformOutputPin::SetMediaType(const D_CMediaType* type) {
  const HRESULT hr = D_CBaseOutputPin::SetMediaType(type);
  return FAILED(hr) ? hr : transform_->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT D_CTransformOutputPin::GetMediaType(int position, D_CMediaType* type) {
  D_CTransformInputPin* input = transform_->InputPin();
  if (input == nullptr || !input->IsConnected()) return E_UNEXPECTED;
  return transform_->GetMediaType(position, type);
}

// DecideAllocator calls this for each allocator it tries, which leaves the buffer count and size
// to the filter.
HRESULT D_CTransformOutputPin::DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return transform_->DecideBufferSize(allocator, request);
}

// --- D_CTransformFilter ---

D_CTransformFilter::D_CTransformFilter(const char* name, D_IUnknown* outer, REFCLSID classId)
    : D_CBaseFilter(name, outer, &filterLock_, classId) {}

D_CTransformFilter::~D_CTransformFilter() {
  delete input_;
  delete output_;
}

// Makes only the pins that are missing, so a second call after a partial failure keeps the pin
// that already exists.
bool D_CTransformFilter::MakePins() {
  HRESULT hr = S_OK;
  if (input_ == nullptr) input_ = new (std::nothrow) D_CTransformInputPin("transform input pin", this, &hr, u"XForm In");
  if (output_ == nullptr) {
    output_ = new (std::nothrow) D_CTransformOutputPin("transform output pin", this, &hr, u"XForm Out");
  }
  return input_ != nullptr && output_ != nullptr && SUCCEEDED(hr);
}

int D_CTransformFilter::GetPinCount() { return 2; }

D_CBasePin* D_CTransformFilter::GetPin(int n) {
  if (n < 0 || n > 1) return nullptr;
  D_CAutoLock hold(&filterLock_);
  // Pins are made on first request, and the lock keeps two callers from making them twice.
  if (input_ == nullptr || output_ == nullptr) MakePins();
  // The two pins have different classes, so the casts give the conditional expression one common
  // type.
  return n == 0 ? static_cast<D_CBasePin*>(input_) : static_cast<D_CBasePin*>(output_);
}

HRESULT D_CTransformFilter::Stop() {
  // The order is filterLock_ and then receiveLock_; code that needs both must keep it, or two
  // threads could each wait for the other's lock.
  D_CAutoLock hold(&filterLock_);
  // Wait for a sample being transformed before the pins go inactive.
  D_CAutoLock streaming(&receiveLock_);
  return D_CBaseFilter::Stop();
}

HRESULT D_CTransformFilter::Pause() {
  D_CAutoLock hold(&filterLock_);
  return D_CBaseFilter::Pause();
}

HRESULT D_CTransformFilter::Transform(D_IMediaSample* /*input*/, D_IMediaSample* /*output*/) { return E_UNEXPECTED; }

HRESULT D_CTransformFilter::Receive(D_IMediaSample* sample) {
  D_CAutoLock hold(&receiveLock_);
  if (output_ == nullptr || !output_->IsConnected()) return VFW_E_NOT_CONNECTED;
  D_IMediaSample* out = nullptr;
  // The buffer comes from the allocator agreed with the downstream pin and carries a reference
  // that is released at the end of this method.
  HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  // GetTime can succeed with a start time only, using a success code other than S_OK; in that case
  // no stop time is passed on.
  if (SUCCEEDED(timed)) out->SetTime(&start, timed == S_OK ? &stop : nullptr);
  out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
  out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  hr = Transform(sample, out);
  // Only S_OK from Transform leads to delivery. The S_FALSE branch below tests Transform's result,
  // not Deliver's, so an S_FALSE from downstream, for instance during a flush, still reaches the
  // upstream caller.
  if (hr == S_OK) hr = output_->Deliver(out);
  else if (hr == S_FALSE) hr = S_OK;  // the sample is dropped
  out->Release();
  return hr;
}

// These four hooks accept everything and do nothing, so with the defaults the outcome rests on the
// base pins' own checks.
HRESULT D_CTransformFilter::SetMediaType(PIN_DIRECTION /*direction*/, const D_CMediaType* /*type*/) { return S_OK; }
HRESULT D_CTransformFilter::CheckConnect(PIN_DIRECTION /*direction*/, D_IPin* /*pin*/) { return S_OK; }
HRESULT D_CTransformFilter::BreakConnect(PIN_DIRECTION /*direction*/) { return S_OK; }
HRESULT D_CTransformFilter::CompleteConnect(PIN_DIRECTION /*direction*/, D_IPin* /*pin*/) { return S_OK; }

// With no connected output there is nobody to notify, so the call counts as handled. The flush and
// segment methods below follow the same rule.
HRESULT D_CTransformFilter::EndOfStream() {
  return output_ != nullptr && output_->IsConnected() ? output_->DeliverEndOfStream() : S_OK;
}

HRESULT D_CTransformFilter::BeginFlush() {
  return output_ != nullptr && output_->IsConnected() ? output_->GetConnected()->BeginFlush() : S_OK;
}

HRESULT D_CTransformFilter::EndFlush() {
  return output_ != nullptr && output_->IsConnected() ? output_->GetConnected()->EndFlush() : S_OK;
}

HRESULT D_CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return output_ != nullptr && output_->IsConnected() ? output_->DeliverNewSegment(start, stop, rate) : S_OK;
}

// --- in place ---

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(const char* objectName, D_CTransInPlaceFilter* filter,
                                                 HRESULT* result, LPCWSTR pinName)
    : D_CTransformInputPin(objectName, filter, result, pinName), inPlace_(filter) {}

HRESULT D_CTransInPlaceInputPin::NotifyAllocator(D_IMemAllocator* allocator, BOOL readOnly) {
  return D_CTransformInputPin::NotifyAllocator(allocator, readOnly);
}

// Once the output is connected, the types listed are those of the downstream pin, because the same
// type has to suit both sides of the filter.
HRESULT D_CTransInPlaceInputPin::EnumMediaTypes(D_IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  D_CTransformOutputPin* output = inPlace_->OutputPin();
  if (output != nullptr && output->IsConnected()) return output->GetConnected()->EnumMediaTypes(types);
  return D_CTransformInputPin::EnumMediaTypes(types);
}

HRESULT D_CTransInPlaceInputPin::CheckMediaType(const D_CMediaType* type) {
  HRESULT hr = inPlace_->CheckInputType(type);
  if (hr != S_OK) return hr;
  // A connected downstream pin must take the same type.
  D_CTransformOutputPin* output = inPlace_->OutputPin();
  if (output != nullptr && output->IsConnected()) hr = output->GetConnected()->QueryAccept(type);
  // Any downstream answer but S_OK, including S_FALSE, becomes one refusal code. A refusal by the
  // filter's own CheckInputType was returned unchanged above.
  return hr == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(const char* objectName, D_CTransInPlaceFilter* filter,
                                                   HRESULT* result, LPCWSTR pinName)
    : D_CTransformOutputPin(objectName, filter, result, pinName) {}

HRESULT D_CTransInPlaceOutputPin::CheckMediaType(const D_CMediaType* type) {
  D_CTransformInputPin* input = transform_->InputPin();
  if (input == nullptr || !input->IsConnected()) return E_INVALIDARG;
  return transform_->CheckTransform(&input->CurrentMediaType(), type);
}

D_CTransInPlaceFilter::D_CTransInPlaceFilter(const char* name, D_IUnknown* outer, REFCLSID classId,
                                             HRESULT* /*result*/)
    : D_CTransformFilter(name, outer, classId) {}

bool D_CTransInPlaceFilter::MakePins() {
  HRESULT hr = S_OK;
  if (input_ == nullptr) {
    input_ = new (std::nothrow) D_CTransInPlaceInputPin("in-place input pin", this, &hr, u"Input");
  }
  if (output_ == nullptr) {
    output_ = new (std::nothrow) D_CTransInPlaceOutputPin("in-place output pin", this, &hr, u"Output");
  }
  return input_ != nullptr && output_ != nullptr && SUCCEEDED(hr);
}

// The output carries the input's type unchanged.
HRESULT D_CTransInPlaceFilter::CheckTransform(const D_CMediaType* input, const D_CMediaType* output) {
  // The format type and the format block are not compared, so types that differ only there are
  // accepted as equal.
  if (!IsEqualGUID(input->majortype, output->majortype) || !IsEqualGUID(input->subtype, output->subtype)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT D_CTransInPlaceFilter::GetMediaType(int position, D_CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (input_ == nullptr || !input_->IsConnected()) return E_UNEXPECTED;
  // There is a single choice, the input's current type, at position 0.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = input_->CurrentMediaType();
  return S_OK;
}

// The sizes of the upstream allocator, so a copied sample fits.
HRESULT D_CTransInPlaceFilter::DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Works on a copy, so the caller's request stays as it was if DecideAllocator goes on to try a
  // second allocator.
  ALLOCATOR_PROPERTIES wanted = *request;
  if (input_ != nullptr && input_->PinAllocator() != nullptr) {
    ALLOCATOR_PROPERTIES upstream{};
    if (SUCCEEDED(input_->PinAllocator()->GetProperties(&upstream)) && upstream.cbBuffer > 0) {
      // The request is only ever raised: 1 buffer of 0 bytes with 3 upstream buffers of 4096 bytes
      // becomes 3 of 4096, while a request already larger is kept.
      if (wanted.cBuffers < upstream.cBuffers) wanted.cBuffers = upstream.cBuffers;
      if (wanted.cbBuffer < upstream.cbBuffer) wanted.cbBuffer = upstream.cbBuffer;
    }
  }
  // Without usable upstream sizes the request may still hold zeros, so each value is lifted to at
  // least 1.
  if (wanted.cBuffers < 1) wanted.cBuffers = 1;
  if (wanted.cbBuffer < 1) wanted.cbBuffer = 1;
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than was asked. Smaller buffers would cut
  // copied samples short, so that counts as failure.
  return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

// Compares the allocators by identity. When both pins share one, an upstream sample already sits
// in a buffer the downstream pin agreed to, and Receive can pass it on without copying.
bool D_CTransInPlaceFilter::UsingDifferentAllocators() {
  return input_ != nullptr && output_ != nullptr && input_->PinAllocator() != output_->PinAllocator();
}

// Returns a sample from the output's allocator with the source's data and properties, or null when
// no buffer is available. The caller owns the one reference on it.
D_IMediaSample* D_CTransInPlaceFilter::Copy(D_IMediaSample* source) {
  D_IMediaSample* copy = nullptr;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = source->GetTime(&start, &stop);
  if (FAILED(output_->GetDeliveryBuffer(&copy, SUCCEEDED(timed) ? &start : nullptr,
                                        SUCCEEDED(timed) ? &stop : nullptr, 0)) ||
      copy == nullptr) {
    return nullptr;
  }
  if (SUCCEEDED(timed)) copy->SetTime(&start, timed == S_OK ? &stop : nullptr);
  copy->SetSyncPoint(source->IsSyncPoint() == S_OK);
  copy->SetPreroll(source->IsPreroll() == S_OK);
  copy->SetDiscontinuity(source->IsDiscontinuity() == S_OK);
  LONGLONG mediaStart = 0, mediaEnd = 0;
  // Media times are copied only when the source has them, so the copy does not gain a false range
  // of zeros.
  if (source->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) copy->SetMediaTime(&mediaStart, &mediaEnd);
  AM_MEDIA_TYPE* type = nullptr;
  if (source->GetMediaType(&type) == S_OK && type != nullptr) {
    copy->SetMediaType(type);
    // The type record obtained from the source belongs to this method and is freed after being
    // handed to the copy.
    DeleteMediaType(type);
  }
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  source->GetPointer(&from);
  copy->GetPointer(&to);
  LONG length = source->GetActualDataLength();
  // Cuts the data to what the target buffer can hold: 5000 bytes into a buffer of 4096 copies
  // 4096, and the copy's length is set to match.
  if (length > copy->GetSize()) length = copy->GetSize();
  if (length > 0 && from != nullptr && to != nullptr) std::memcpy(to, from, static_cast<size_t>(length));
  copy->SetActualDataLength(length);
  return copy;
}

// Changes the sample in its own buffer when both sides share an allocator, and otherwise changes a
// copy. The filter's one-argument Transform is used, and its S_FALSE drops the sample while
// upstream is told S_OK.
HRESULT D_CTransInPlaceFilter::Receive(D_IMediaSample* sample) {
  D_CAutoLock hold(&receiveLock_);
  D_IMediaSample* work = sample;
  const bool copied = UsingDifferentAllocators();
  if (copied) {
    work = Copy(sample);
    if (work == nullptr) return E_UNEXPECTED;
  }
  HRESULT hr = Transform(work);
  if (hr == S_OK) {
    hr = output_->Deliver(work);
  } else if (hr == S_FALSE) {
    hr = S_OK;  // the sample is dropped
  }
  // Only the copy's reference belongs to this method; the incoming sample is still held by the
  // caller and must not be released here.
  if (copied) work->Release();
  return hr;
}
