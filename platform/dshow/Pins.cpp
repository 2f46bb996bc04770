/*
 * Implements the two ends of a push connection, in which the output pin calls the input pin with
 * samples. On connecting, CheckConnect obtains the peer's D_IMemInputPin and CompleteConnect runs
 * DecideAllocator, which settles one allocator that both pins hold a reference to. Active commits
 * it, GetDeliveryBuffer draws samples from it and Deliver hands them to the peer's Receive.
 * BreakConnect decommits the allocator and drops the pin's references, so the next connection
 * negotiates afresh.
 */
#include <new>

#include "platform/dshow/DShowBase.h"

// --- D_CBaseInputPin ---

D_CBaseInputPin::D_CBaseInputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result,
                                 LPCWSTR pinName)
    : D_CBasePin(objectName, filter, lock, result, pinName, PINDIR_INPUT) {}

D_CBaseInputPin::~D_CBaseInputPin() {
  if (allocator_ != nullptr) allocator_->Release();
}

HRESULT D_CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IMemInputPin)) return D_GetInterface(static_cast<D_IMemInputPin*>(this), object);
  return D_CBasePin::NonDelegatingQueryInterface(iid, object);
}

// Creates the allocator on the first request and returns the same one until it is replaced or the
// connection breaks. The pin keeps one reference and the caller gets another, which the caller
// must release.
HRESULT D_CBaseInputPin::GetAllocator(D_IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  if (allocator_ == nullptr) {
    HRESULT hr = S_OK;
    auto* made = new (std::nothrow) D_CMemAllocator("input pin allocator", nullptr, &hr);
    if (made == nullptr) {
      *allocator = nullptr;
      return E_OUTOFMEMORY;
    }
    allocator_ = made;
    allocator_->AddRef();
  }
  *allocator = allocator_;
  allocator_->AddRef();
  return S_OK;
}

HRESULT D_CBaseInputPin::NotifyAllocator(D_IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  // The new reference is taken before the old one is released because both may be the same object,
  // as when DecideAllocator passes back what GetAllocator returned.
  allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
  readOnly_ = readOnly != FALSE;
  return S_OK;
}

// DecideAllocator ignores this result and keeps its zeroed properties, so a pin without special
// needs can leave this as it is.
HRESULT D_CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*properties*/) { return E_NOTIMPL; }

// S_FALSE, given during a flush, is a success code, so callers must compare with S_OK instead of
// using FAILED.
HRESULT D_CBaseInputPin::CheckStreaming() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  if (flushing_) return S_FALSE;
  if (filter_->IsStopped()) return VFW_E_WRONG_STATE;
  return S_OK;
}

// Checks the streaming state and applies a type change carried by the sample, but does not use the
// data. The derived pins call it first and go on only when it returns S_OK.
HRESULT D_CBaseInputPin::Receive(D_IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed != nullptr) {
    // GetMediaType hands over a record that the receiver must free, so it is copied and deleted
    // before any of the returns below.
    const D_CMediaType next(*changed);
    DeleteMediaType(changed);
    if (CheckMediaType(&next) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    const HRESULT set = SetMediaType(&next);
    if (FAILED(set)) return set;
  }
  return S_OK;
}

// Counts accepted samples only: if the second of three is refused, *processed ends at 1 and the
// refusal is returned. S_FALSE ends the loop just as an error does.
HRESULT D_CBaseInputPin::ReceiveMultiple(D_IMediaSample** samples, LONG count, LONG* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *processed = 0;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// S_OK answers yes: a call to Receive may block.
HRESULT D_CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT D_CBaseInputPin::BeginFlush() { return D_CBasePin::BeginFlush(); }
HRESULT D_CBaseInputPin::EndFlush() { return D_CBasePin::EndFlush(); }

HRESULT D_CBaseInputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  return S_OK;
}

// --- D_CBaseOutputPin ---

D_CBaseOutputPin::D_CBaseOutputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result,
                                   LPCWSTR pinName)
    : D_CBasePin(objectName, filter, lock, result, pinName, PINDIR_OUTPUT) {}

D_CBaseOutputPin::~D_CBaseOutputPin() {
  if (allocator_ != nullptr) allocator_->Release();
  if (inputPin_ != nullptr) inputPin_->Release();
}

HRESULT D_CBaseOutputPin::CheckConnect(D_IPin* pin) {
  HRESULT hr = D_CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  D_IMemInputPin* input = nullptr;
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr) || input == nullptr) return E_NOINTERFACE;
  // QueryInterface returned a counted pointer, which the pin keeps until BreakConnect or its
  // destructor. One left from an earlier attempt is released first.
  if (inputPin_ != nullptr) inputPin_->Release();
  inputPin_ = input;
  return S_OK;
}

HRESULT D_CBaseOutputPin::CompleteConnect(D_IPin* /*receivePin*/) { return DecideAllocator(inputPin_, &allocator_); }

HRESULT D_CBaseOutputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (inputPin_ != nullptr) {
    inputPin_->Release();
    inputPin_ = nullptr;
  }
  return S_OK;
}

HRESULT D_CBaseOutputPin::InitAllocator(D_IMemAllocator** allocator) {
  HRESULT hr = S_OK;
  auto* made = new (std::nothrow) D_CMemAllocator("output pin allocator", nullptr, &hr);
  if (made == nullptr) return E_OUTOFMEMORY;
  *allocator = made;
  made->AddRef();
  return S_OK;
}

// Tries the input pin's own allocator first, then one made by InitAllocator. On success *allocator
// holds a reference that the caller owns; on failure it is null and the second attempt's error is
// returned.
HRESULT D_CBaseOutputPin::DecideAllocator(D_IMemInputPin* pin, D_IMemAllocator** allocator) {
  if (pin == nullptr) return VFW_E_NOT_CONNECTED;
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  ALLOCATOR_PROPERTIES wanted{};
  pin->GetAllocatorRequirements(&wanted);
  if (wanted.cbAlign == 0) wanted.cbAlign = 1;
  HRESULT hr = pin->GetAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &wanted);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // GetAllocator may have succeeded before sizing or notification failed, so its reference is
  // given up before the slot is reused.
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  hr = InitAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &wanted);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  return hr;
}

HRESULT D_CBaseOutputPin::Active() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

HRESULT D_CBaseOutputPin::Inactive() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

// The sample arrives with a reference that the caller must release after delivery, as
// D_CTransformFilter::Receive does.
HRESULT D_CBaseOutputPin::GetDeliveryBuffer(D_IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                            DWORD flags) {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT D_CBaseOutputPin::Deliver(D_IMediaSample* sample) {
  if (inputPin_ == nullptr) return VFW_E_NOT_CONNECTED;
  return inputPin_->Receive(sample);
}

// Stream notices travel through the connected pin itself, while samples go through its
// D_IMemInputPin interface.
HRESULT D_CBaseOutputPin::DeliverEndOfStream() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->EndOfStream();
}

HRESULT D_CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->NewSegment(start, stop, rate);
}

// An output pin is not sent stream notices from downstream.
HRESULT D_CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT D_CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT D_CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
