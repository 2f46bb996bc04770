// The sample grabber: an in-place transform filter that hands every sample passing through it
// to a callback, optionally restricted to an accepted media type, and optionally delivering
// into a caller's buffer through a private allocator.
#pragma once

#include "platform/dshow/DShowBase.h"

namespace ZeDod {

inline constexpr CLSID CLSID_SampleGrabberFilter = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};
inline constexpr IID IID_IGrabberSample = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

// Called for every sample with its start and stop times (the segment start added), whether
// the type changed since the last call, and the user value.
using SampleCallback = HRESULT (*)(D_IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                   BOOL typeChanged, void* user);

struct D_IGrabberSample : D_IUnknown {
  virtual HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetCallback(SampleCallback callback, void* user) = 0;
  virtual HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) = 0;
};

class D_CSampleGrabber;

// Hands out samples carved from the caller's delivery buffer instead of allocating memory.
class D_CSampleGrabberAllocator : public D_CMemAllocator {
 public:
  D_CSampleGrabberAllocator(class D_CSampleGrabberInPin* pin, HRESULT* result);
  ~D_CSampleGrabberAllocator() override;
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  D_CSampleGrabberInPin* pin_;
};

class D_CSampleGrabberInPin : public D_CTransInPlaceInputPin {
 public:
  D_CSampleGrabberInPin(D_CSampleGrabber* filter, HRESULT* result);
  ~D_CSampleGrabberInPin() override;

  HRESULT GetAllocator(D_IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(D_IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT GetMediaType(int position, D_CMediaType* type) override;
  HRESULT EnumMediaTypes(D_IEnumMediaTypes** types) override;
  HRESULT SetMediaType(const D_CMediaType* type) override;

  HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer);

  D_CSampleGrabberAllocator* PrivateAllocator = nullptr;
  ALLOCATOR_PROPERTIES DeliveryProperties{};
  BYTE* DeliveryBuffer = nullptr;
  BOOL TypeChanged = FALSE;

 private:
  D_CSampleGrabber* grabber_;
};

class D_CSampleGrabber : public D_CTransInPlaceFilter, public D_IGrabberSample {
 public:
  D_CSampleGrabber(D_IUnknown* outer, HRESULT* result);
  ~D_CSampleGrabber() override;
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetCallback(SampleCallback callback, void* user) override;
  HRESULT SetDeliveryBuffer(ALLOCATOR_PROPERTIES properties, BYTE* buffer) override;

  D_CBasePin* GetPin(int n) override;
  HRESULT CheckInputType(const D_CMediaType* type) override;
  using D_CTransInPlaceFilter::Transform;
  HRESULT Transform(D_IMediaSample* sample) override;

  // The accepted type (under the grabber's lock).
  D_CMediaType AcceptedType();
  D_CSampleGrabberInPin* GrabberInPin() { return static_cast<D_CSampleGrabberInPin*>(input_); }

 protected:
  bool MakePins() override;

 private:
  D_CCritSec grabberLock_;
  D_CMediaType accepted_;
  SampleCallback callback_ = nullptr;
  void* user_ = nullptr;
};

// A new grabber (reference count 0), or null with E_OUTOFMEMORY in *result.
D_CSampleGrabber* CreateSampleGrabber(D_IUnknown* outer, HRESULT* result);

}  // namespace ZeDod
