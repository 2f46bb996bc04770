/*
 * Runs samples through an in-place DirectShow filter and, when a callback is set, hands it each
 * one from Transform with the times shifted by the segment start. The accepted media type steers
 * CheckInputType and is also what the input pin proposes. A caller may supply its own buffer
 * before either pin is connected; the input pin then insists on a private allocator whose samples
 * point into that memory. The callback, its user value and the accepted type share grabberLock_,
 * while filterLock_ guards the creation of the output pin.
 */
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/SampleGrabber.h"

#include <new>

namespace ZeDod {

// --- D_CSampleGrabberAllocator ---

D_CSampleGrabberAllocator::D_CSampleGrabberAllocator(D_CSampleGrabberInPin* pin, HRESULT* result)
    : D_CMemAllocator("SampleGrabberAllocator", nullptr, result), pin_(pin) {}

// Clears the sample objects here because, once this body has ended, a virtual call to Free no
// longer reaches this class's version.
D_CSampleGrabberAllocator::~D_CSampleGrabberAllocator() {
  std::lock_guard<std::mutex> hold(mutex_);
  Free();
}

// Succeeds only if the base class agrees and the pin's DeliveryProperties can satisfy the request:
// equal alignment and prefix, no larger size or count. The stored values win over the requested
// ones: with 4096 bytes stored, a request for 1000 still reports 4096.
HRESULT D_CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  const ALLOCATOR_PROPERTIES stored = pin_->DeliveryProperties;
  HRESULT hr = D_CBaseAllocator::SetProperties(request, actual);
  if (SUCCEEDED(hr)) {
    if (request->cbAlign != stored.cbAlign) {
      hr = VFW_E_BADALIGN;
    } else if (request->cbPrefix != stored.cbPrefix || request->cbBuffer > stored.cbBuffer ||
               request->cBuffers > stored.cBuffers) {
      hr = E_FAIL;
    }
  }
  if (FAILED(hr)) {
    // These two codes mean the allocator is in use, so properties_ stays as it is. After any other
    // failure the stored values go back in, undoing whatever the base call may have set.
    if (hr != VFW_E_ALREADY_COMMITTED && hr != VFW_E_BUFFERS_OUTSTANDING) {
      std::lock_guard<std::mutex> hold(mutex_);
      properties_ = stored;
    }
    return hr;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  properties_ = stored;
  *actual = stored;
  return S_OK;
}

// Creates sample objects that point into the pin's DeliveryBuffer, read at the time of the call.
// The pin must therefore have its buffer before the allocator is committed.
HRESULT D_CSampleGrabberAllocator::Alloc() {
  BYTE* buffer = pin_->DeliveryBuffer;
  if (buffer == nullptr) return E_POINTER;
  // An alignment of zero would divide by zero in the rounding below.
  const LONG align = properties_.cbAlign > 0 ? properties_.cbAlign : 1;
  // Rounds prefix plus data up to a multiple of the alignment: 1000 bytes, no prefix and alignment
  // 16 give 1015 / 16 * 16 = 1008. The 64-bit cast keeps the sum from overflowing a LONG.
  const LONGLONG unit = (static_cast<LONGLONG>(properties_.cbBuffer) + properties_.cbPrefix + align - 1) / align * align;
  for (LONG i = 0; i < properties_.cBuffers; ++i) {
    auto* sample = new (std::nothrow) D_CMediaSample(this, buffer + unit * i + properties_.cbPrefix, properties_.cbBuffer);
    if (sample == nullptr) {
      // Samples added in earlier rounds are deleted too, so a failed call leaves no partial set.
      Free();
      return E_OUTOFMEMORY;
    }
    AddFreeSample(sample);
  }
  return S_OK;
}

// The memory is the caller's: only the sample objects go.
void D_CSampleGrabberAllocator::Free() {
  for (D_CMediaSample* sample : TakeAllSamples()) delete sample;
}

// --- D_CSampleGrabberInPin ---

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* filter, HRESULT* result)
    : D_CTransInPlaceInputPin("SampleGrabberInPin", filter, result, u"Input"), grabber_(filter) {}

D_CSampleGrabberInPin::~D_CSampleGrabberInPin() {
  // Gives up only the pin's own reference; the allocator lives on while others hold one.
  if (PrivateAllocator != nullptr) PrivateAllocator->Release();
}

HRESULT D_CSampleGrabberInPin::GetAllocator(D_IMemAllocator** allocator) {
  if (PrivateAllocator == nullptr) return D_CTransInPlaceInputPin::GetAllocator(allocator);
  if (allocator == nullptr) return E_POINTER;
  *allocator = PrivateAllocator;
  // The caller receives its own reference and must release it.
  PrivateAllocator->AddRef();
  return S_OK;
}

// With a caller's buffer installed, any other allocator is refused, since its samples would lie
// outside that buffer. The cast makes both sides the same interface pointer before they are
// compared.
HRESULT D_CSampleGrabberInPin::NotifyAllocator(D_IMemAllocator* allocator, BOOL readOnly) {
  if (PrivateAllocator != nullptr && allocator != static_cast<D_IMemAllocator*>(PrivateAllocator)) return E_FAIL;
  return D_CTransInPlaceInputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT D_CSampleGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  if (PrivateAllocator == nullptr) return D_CTransInPlaceInputPin::GetAllocatorRequirements(properties);
  if (properties == nullptr) return E_POINTER;
  *properties = DeliveryProperties;
  return S_OK;
}

// Offers a single type, the accepted one, at position 0. Later positions answer
// VFW_S_NO_MORE_ITEMS, which is a success code, so SUCCEEDED alone does not show that a type was
// written.
HRESULT D_CSampleGrabberInPin::GetMediaType(int position, D_CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (type == nullptr) return E_POINTER;
  *type = grabber_->AcceptedType();
  return S_OK;
}

HRESULT D_CSampleGrabberInPin::EnumMediaTypes(D_IEnumMediaTypes** types) {
  return D_CTransInPlaceInputPin::EnumMediaTypes(types);
}

HRESULT D_CSampleGrabberInPin::SetMediaType(const D_CMediaType* type) {
  // Stays set until Transform has delivered it to a callback, so a change made while no callback
  // is set is reported with the first sample after one is.
  TypeChanged = TRUE;
  return D_CTransInPlaceInputPin::SetMediaType(type);
}

HRESULT D_CSampleGrabberInPin::SetDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) {
  HRESULT hr = S_OK;
  // Created before any member changes, so running out of memory leaves the earlier buffer and
  // allocator in force.
  auto* allocator = new (std::nothrow) D_CSampleGrabberAllocator(this, &hr);
  if (allocator == nullptr) return E_OUTOFMEMORY;
  DeliveryProperties = properties;
  DeliveryBuffer = buffer;
  if (PrivateAllocator != nullptr) PrivateAllocator->Release();
  PrivateAllocator = allocator;
  // The pin's own reference, released by the destructor or when another buffer replaces this one.
  PrivateAllocator->AddRef();
  return S_OK;
}

// --- D_CSampleGrabber ---

D_CSampleGrabber::D_CSampleGrabber(D_IUnknown* outer, HRESULT* result)
    : D_CTransInPlaceFilter("SampleGrabber", outer, CLSID_SampleGrabberFilter, result) {
  // GUID_NULL acts as a wildcard in CheckInputType, so a new grabber accepts any type.
  accepted_.majortype = GUID_NULL;
  accepted_.subtype = GUID_NULL;
  accepted_.formattype = GUID_NULL;
  input_ = new (std::nothrow) D_CSampleGrabberInPin(this, result);
  if (input_ == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
}

D_CSampleGrabber::~D_CSampleGrabber() = default;

D_CSampleGrabber* CreateSampleGrabber(D_IUnknown* outer, HRESULT* result) {
  HRESULT hr = S_OK;
  auto* grabber = new (std::nothrow) D_CSampleGrabber(outer, &hr);
  // The grabber still has no references here, so it is deleted directly rather than released.
  if (grabber != nullptr && (FAILED(hr) || grabber->GrabberInPin() == nullptr)) {
    delete grabber;
    grabber = nullptr;
  }
  if (grabber == nullptr) hr = E_OUTOFMEMORY;
  if (result != nullptr) *result = hr;
  return grabber;
}

HRESULT D_CSampleGrabber::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IGrabberSample)) return D_GetInterface(static_cast<D_IGrabberSample*>(this), object);
  return D_CTransInPlaceFilter::NonDelegatingQueryInterface(iid, object);
}

bool D_CSampleGrabber::MakePins() {
  // Only the output pin is made on demand; the input pin comes from the constructor. Repeated
  // calls keep the existing output pin.
  if (input_ == nullptr) return false;
  if (output_ == nullptr) {
    HRESULT hr = S_OK;
    output_ = new (std::nothrow) D_CTransInPlaceOutputPin("SampleGrabberOutPin", this, &hr, u"Output");
  }
  return output_ != nullptr;
}

D_CBasePin* D_CSampleGrabber::GetPin(int n) {
  if (n == 0) return input_;
  if (n != 1) return nullptr;
  D_CAutoLock hold(&filterLock_);
  MakePins();
  return output_;
}

HRESULT D_CSampleGrabber::SetAcceptedMediaType(const AM_MEDIA_TYPE* type) {
  D_CAutoLock hold(&grabberLock_);
  // Null lifts the restriction by restoring the wildcards.
  if (type == nullptr) {
    accepted_ = D_CMediaType();
    accepted_.majortype = GUID_NULL;
    accepted_.subtype = GUID_NULL;
    accepted_.formattype = GUID_NULL;
  } else {
    accepted_ = *type;
  }
  return S_OK;
}

D_CMediaType D_CSampleGrabber::AcceptedType() {
  D_CAutoLock hold(&grabberLock_);
  return accepted_;
}

HRESULT D_CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  if (input_ == nullptr || !input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  return input_->ConnectionMediaType(type);
}

HRESULT D_CSampleGrabber::SetCallback(SampleCallback callback, void* user) {
  // Transform holds this lock during the callback, so another thread waits here for a running
  // call, and function and user value change as a pair.
  D_CAutoLock hold(&grabberLock_);
  callback_ = callback;
  user_ = user;
  return S_OK;
}

HRESULT D_CSampleGrabber::SetDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) {
  {
    D_CAutoLock hold(&filterLock_);
    // Creates the output pin if needed, so that the connection test below has both pins to look
    // at.
    MakePins();
  }
  if (input_ == nullptr || output_ == nullptr) return E_POINTER;
  if (input_->IsConnected() || output_->IsConnected() || properties.cBuffers != 1) return E_INVALIDARG;
  if (buffer == nullptr) return E_POINTER;
  return GrabberInPin()->SetDeliveryBuffer(properties, buffer);
}

HRESULT D_CSampleGrabber::CheckInputType(const D_CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  D_CAutoLock hold(&grabberLock_);
  // A wildcard major type accepts everything, whatever subtype and format say. With a major type
  // set, each of the other two is compared only if it is not GUID_NULL.
  if (IsEqualGUID(accepted_.majortype, GUID_NULL)) return S_OK;
  if (!IsEqualGUID(accepted_.majortype, type->majortype)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(accepted_.subtype, GUID_NULL) && !IsEqualGUID(accepted_.subtype, type->subtype)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!IsEqualGUID(accepted_.formattype, GUID_NULL) && !IsEqualGUID(accepted_.formattype, type->formattype)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT D_CSampleGrabber::Transform(D_IMediaSample* sample) {
  D_CAutoLock hold(&grabberLock_);
  if (callback_ == nullptr) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);
  const REFERENCE_TIME segment = input_->CurrentStartTime();
  // Turns segment-relative times into stream positions: a start of 400,000 in a segment from
  // 10,000,000 becomes 10,400,000. The callback gets pointers to these local copies, so changing
  // them does not alter the sample.
  start += segment;
  stop += segment;
  D_CSampleGrabberInPin* pin = GrabberInPin();
  const HRESULT hr = callback_(sample, &start, &stop, pin->TypeChanged, user_);
  pin->TypeChanged = FALSE;
  return hr;
}

}  // namespace ZeDod
