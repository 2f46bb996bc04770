// Base classes of our own for DirectShow filters: the reference-counted object, filters with
// their pins and enumerators, the memory transport (media sample, allocator), the renderer and
// the transform filters (copying and in place). They hold what the library's filters stand on:
// type negotiation on connection, allocator choice, streaming on the delivering thread.
//
// Ownership: a filter owns its pins; a pin's AddRef and Release count on its filter. A sample
// handed out by an allocator holds the allocator until it comes back. Objects are not
// aggregated (the outer unknown must be null).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/DShowInterfaces.h"

// A re-entrant lock (the filters' critical sections).
class D_CCritSec {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  std::recursive_mutex& Native() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
};

class D_CAutoLock {
 public:
  explicit D_CAutoLock(D_CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~D_CAutoLock() { lock_->Unlock(); }
  D_CAutoLock(const D_CAutoLock&) = delete;
  D_CAutoLock& operator=(const D_CAutoLock&) = delete;

 private:
  D_CCritSec* lock_;
};

// A media type record that owns its format block (deep copies, freed on destruction).
class D_CMediaType : public AM_MEDIA_TYPE {
 public:
  D_CMediaType();
  explicit D_CMediaType(const GUID& major);
  D_CMediaType(const AM_MEDIA_TYPE& type);  // NOLINT: converts like the platform's helper
  D_CMediaType(const D_CMediaType& type);
  D_CMediaType& operator=(const AM_MEDIA_TYPE& type);
  D_CMediaType& operator=(const D_CMediaType& type);
  ~D_CMediaType();

  // Replaces the format block with a copy of `size` bytes; false when out of memory.
  bool SetFormat(const void* format, ULONG size);
  // A format block of `size` bytes, zeroed; null when out of memory.
  BYTE* AllocFormatBuffer(ULONG size);
  void InitMediaType();
  // Major type set.
  bool IsValid() const;
  // Every id set (major type, subtype and format type).
  bool IsFullySpecified() const;
  // The ids this (a partial type) sets are those of `other`.
  bool MatchesPartial(const AM_MEDIA_TYPE* other) const;
};

class D_CBaseObject {
 public:
  explicit D_CBaseObject(const char* name) : objectName_(name) {}
  virtual ~D_CBaseObject() = default;
  const char* ObjectName() const { return objectName_; }

 private:
  const char* objectName_;
};

struct D_INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;
  virtual ~D_INonDelegatingUnknown() = default;
};

// The reference count; the release that reaches zero deletes the object.
class D_CUnknown : public D_INonDelegatingUnknown, public D_CBaseObject {
 public:
  D_CUnknown(const char* name, D_IUnknown* outer);
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;
  LONG ReferenceCount() const { return references_.load(); }

 protected:
  std::atomic<LONG> references_{0};
};

// Hands out an interface with a reference.
HRESULT D_GetInterface(D_IUnknown* unknown, void** object);

// The IUnknown methods of a class that implements interfaces on a D_CUnknown.
#define D_DECLARE_IUNKNOWN                                                                         \
  HRESULT QueryInterface(REFIID iid, void** object) override {                                    \
    return NonDelegatingQueryInterface(iid, object);                                               \
  }                                                                                                \
  ULONG AddRef() override { return NonDelegatingAddRef(); }                                         \
  ULONG Release() override { return NonDelegatingRelease(); }

class D_CBasePin;
class D_CBaseAllocator;

class D_CBaseFilter : public D_CUnknown, public D_IBaseFilter, public D_IAMovieSetup {
 public:
  D_CBaseFilter(const char* name, D_IUnknown* outer, D_CCritSec* lock, REFCLSID classId);
  ~D_CBaseFilter() override;
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // The filters here are made by the library itself and never listed with the system: there
  // is nothing to register or unregister.
  HRESULT Register() override { return S_OK; }
  HRESULT Unregister() override { return S_OK; }

  HRESULT GetClassID(CLSID* classId) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(D_IReferenceClock* clock) override;
  HRESULT GetSyncSource(D_IReferenceClock** clock) override;
  HRESULT EnumPins(D_IEnumPins** pins) override;
  HRESULT FindPin(LPCWSTR id, D_IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(D_IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;

  virtual int GetPinCount() = 0;
  // The pin, or null for a number out of range.
  virtual D_CBasePin* GetPin(int n) = 0;

  bool IsStopped() const { return state_ == State_Stopped; }
  bool IsActive() const { return state_ != State_Stopped; }
  D_CCritSec* FilterLock() { return lock_; }

 protected:
  D_CCritSec* lock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  D_IReferenceClock* clock_ = nullptr;
  REFERENCE_TIME start_ = 0;
  CLSID classId_;
  D_IFilterGraph* graph_ = nullptr;
  std::u16string name_;
};

class D_CBasePin : public D_CUnknown, public D_IPin {
 public:
  D_CBasePin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result, LPCWSTR pinName,
             PIN_DIRECTION direction);
  ~D_CBasePin() override;
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // A pin lives as long as its filter: its references count on the filter.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  HRESULT Connect(D_IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(D_IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(D_IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(D_IEnumMediaTypes** types) override;
  HRESULT QueryInternalConnections(D_IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // S_OK when the pin takes the type.
  virtual HRESULT CheckMediaType(const D_CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const D_CMediaType* type);
  // The types the pin offers, by position: S_OK, VFW_S_NO_MORE_ITEMS past the end, E_INVALIDARG
  // below 0.
  virtual HRESULT GetMediaType(int position, D_CMediaType* type);
  virtual HRESULT CheckConnect(D_IPin* pin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(D_IPin* receivePin);
  virtual HRESULT Active();
  virtual HRESULT Inactive();

  bool IsConnected() const { return connected_ != nullptr; }
  D_IPin* GetConnected() { return connected_; }
  const D_CMediaType& CurrentMediaType() const { return type_; }
  REFERENCE_TIME CurrentStartTime() const { return segmentStart_; }
  REFERENCE_TIME CurrentStopTime() const { return segmentStop_; }
  double CurrentRate() const { return segmentRate_; }
  bool IsFlushing() const { return flushing_; }
  const std::u16string& PinName() const { return pinName_; }

 protected:
  HRESULT AttemptConnection(D_IPin* receivePin, const D_CMediaType* type);
  HRESULT TryMediaTypes(D_IPin* receivePin, const D_CMediaType* partial, D_IEnumMediaTypes* types);

  D_CBaseFilter* filter_;
  D_CCritSec* lock_;
  std::u16string pinName_;
  PIN_DIRECTION direction_;
  D_IPin* connected_ = nullptr;
  D_CMediaType type_;
  REFERENCE_TIME segmentStart_ = 0;
  REFERENCE_TIME segmentStop_ = 0x7FFFFFFFFFFFFFFFLL;
  double segmentRate_ = 1.0;
  std::atomic<bool> flushing_{false};
};

// Enumerates a pin's types (GetMediaType by position).
class D_CEnumMediaTypes : public D_CUnknown, public D_IEnumMediaTypes {
 public:
  D_CEnumMediaTypes(D_CBasePin* pin, int position = 0);
  ~D_CEnumMediaTypes() override;
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(D_IEnumMediaTypes** copy) override;

 private:
  D_CBasePin* pin_;
  int position_;
};

class D_CEnumPins : public D_CUnknown, public D_IEnumPins {
 public:
  D_CEnumPins(D_CBaseFilter* filter, int position = 0);
  ~D_CEnumPins() override;
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT Next(ULONG count, D_IPin** pins, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(D_IEnumPins** copy) override;

 private:
  D_CBaseFilter* filter_;
  int position_;
};

// A buffer of an allocator. Its last release hands it back to the allocator.
class D_CMediaSample : public D_IMediaSample {
 public:
  D_CMediaSample(D_CBaseAllocator* allocator, BYTE* buffer, LONG length);
  ~D_CMediaSample() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

  void SetPointer(BYTE* buffer, LONG length);
  // Back to a fresh state when handed out again.
  void ResetProperties();

 private:
  friend class D_CBaseAllocator;
  D_CBaseAllocator* allocator_;
  std::atomic<LONG> references_{0};
  BYTE* buffer_;
  LONG length_;
  LONG actual_;
  bool timeValid_ = false, stopValid_ = false, mediaTimeValid_ = false;
  bool sync_ = false, preroll_ = false, discontinuity_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  LONGLONG mediaStart_ = 0, mediaEnd_ = 0;
  AM_MEDIA_TYPE* type_ = nullptr;
};

// Keeps a pool of samples; GetBuffer waits for a free one while committed.
class D_CBaseAllocator : public D_CUnknown, public D_IMemAllocator {
 public:
  D_CBaseAllocator(const char* name, D_IUnknown* outer, HRESULT* result);
  ~D_CBaseAllocator() override;
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(D_IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  HRESULT ReleaseBuffer(D_IMediaSample* sample) override;

  // Samples handed out and not yet back.
  int OutstandingCount();

 protected:
  // Makes the samples for the current properties (under the allocator's lock).
  virtual HRESULT Alloc() = 0;
  // Frees them; runs once every sample is back after a decommit.
  virtual void Free() = 0;
  void AddFreeSample(D_CMediaSample* sample);
  // Every sample made, free or not (for Free).
  std::vector<D_CMediaSample*> TakeAllSamples();

  std::mutex mutex_;
  std::condition_variable available_;
  ALLOCATOR_PROPERTIES properties_{};
  bool committed_ = false;
  bool decommitPending_ = false;
  bool changed_ = false;
  std::vector<D_CMediaSample*> all_;
  std::vector<D_CMediaSample*> free_;
};

// Samples carved from one memory block: count buffers of (size + prefix) rounded up to the
// alignment, each buffer after its prefix.
class D_CMemAllocator : public D_CBaseAllocator {
 public:
  D_CMemAllocator(const char* name, D_IUnknown* outer, HRESULT* result);
  ~D_CMemAllocator() override;
  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

 protected:
  HRESULT Alloc() override;
  void Free() override;
  // Makes the samples over a block of count x unit bytes (unit: size + prefix rounded up to
  // the alignment), each after its prefix.
  HRESULT CarveSamples(BYTE* block);
  static LONGLONG SampleUnit(const ALLOCATOR_PROPERTIES& properties);

 private:
  BYTE* block_ = nullptr;
};

class D_CBaseInputPin : public D_CBasePin, public D_IMemInputPin {
 public:
  D_CBaseInputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result, LPCWSTR pinName);
  ~D_CBaseInputPin() override;
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT GetAllocator(D_IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(D_IMemAllocator* allocator, BOOL readOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  // The base checks every sample: connected, not flushing, the filter not stopped; a sample
  // that carries a new type switches the pin to it (refused types fail the sample).
  HRESULT Receive(D_IMediaSample* sample) override;
  HRESULT ReceiveMultiple(D_IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT ReceiveCanBlock() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;

  D_IMemAllocator* PinAllocator() { return allocator_; }
  bool IsReadOnly() const { return readOnly_; }

 protected:
  HRESULT CheckStreaming();
  D_IMemAllocator* allocator_ = nullptr;
  bool readOnly_ = false;
};

class D_CBaseOutputPin : public D_CBasePin {
 public:
  D_CBaseOutputPin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result, LPCWSTR pinName);
  ~D_CBaseOutputPin() override;

  HRESULT CheckConnect(D_IPin* pin) override;
  HRESULT CompleteConnect(D_IPin* receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // Sizes the buffers of the chosen allocator.
  virtual HRESULT DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  // The downstream pin's allocator when it gives one and takes our sizes, else our own.
  virtual HRESULT DecideAllocator(D_IMemInputPin* pin, D_IMemAllocator** allocator);
  virtual HRESULT InitAllocator(D_IMemAllocator** allocator);
  HRESULT GetDeliveryBuffer(D_IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
  HRESULT Deliver(D_IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  D_IMemAllocator* PinAllocator() { return allocator_; }

 protected:
  D_IMemAllocator* allocator_ = nullptr;
  D_IMemInputPin* inputPin_ = nullptr;
};

class D_CBaseRenderer;

class D_CRendererInputPin : public D_CBaseInputPin {
 public:
  D_CRendererInputPin(D_CBaseRenderer* renderer, HRESULT* result, LPCWSTR pinName);
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  HRESULT SetMediaType(const D_CMediaType* type) override;
  HRESULT Receive(D_IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(D_IPin* receivePin) override;

 private:
  D_CBaseRenderer* renderer_;
};

// A filter with one input pin ("In") that renders each sample on the delivering thread.
class D_CBaseRenderer : public D_CBaseFilter {
 public:
  D_CBaseRenderer(REFCLSID classId, const char* name, D_IUnknown* outer, HRESULT* result);
  ~D_CBaseRenderer() override;

  int GetPinCount() override;
  D_CBasePin* GetPin(int n) override;

  virtual HRESULT CheckMediaType(const D_CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const D_CMediaType* type);
  virtual HRESULT DoRenderSample(D_IMediaSample* sample) = 0;
  virtual HRESULT Receive(D_IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(D_IPin* receivePin);

  bool EndOfStreamReached() const { return endOfStream_; }
  D_CRendererInputPin* InputPin() { return inputPin_; }

 protected:
  D_CCritSec interfaceLock_;
  D_CCritSec renderLock_;
  D_CRendererInputPin* inputPin_ = nullptr;
  std::atomic<bool> endOfStream_{false};
};

// The video renderer: counts the frames it drew and the times they were stamped with, and
// answers for them (IQualProp); it passes quality messages to the sink it was given
// (IQualityControl). Every sample is drawn as it arrives, on the streaming thread: none is
// dropped and none waits for a clock, so the sync offsets are 0.
class D_CBaseVideoRenderer : public D_CBaseRenderer, public D_IQualProp, public D_IQualityControl {
 public:
  D_CBaseVideoRenderer(REFCLSID classId, const char* name, D_IUnknown* outer, HRESULT* result);
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT Receive(D_IMediaSample* sample) override;
  LONG FramesDrawn() const { return framesDrawn_.load(); }

  // IQualProp. The frame rate is in hundredths of a frame a second over the stamped frames
  // drawn; the jitter is the standard deviation of the times between them, in milliseconds.
  HRESULT get_FramesDroppedInFilter(int* frames) override;
  HRESULT get_FramesDrawn(int* frames) override;
  HRESULT get_AvgFrameRate(int* hundredthsPerSecond) override;
  HRESULT get_Jitter(int* milliseconds) override;
  HRESULT get_AvgSyncOffset(int* milliseconds) override;
  HRESULT get_DevSyncOffset(int* milliseconds) override;
  // IQualityControl. The sink is not referenced (it outlives the graph's filters).
  HRESULT Notify(D_IBaseFilter* self, Quality quality) override;
  HRESULT SetSink(D_IQualityControl* sink) override;

 private:
  std::atomic<LONG> framesDrawn_{0};
  std::mutex statsLock_;
  LONGLONG timedFrames_ = 0;
  REFERENCE_TIME firstStart_ = 0, lastStart_ = 0;
  double intervalSum_ = 0, intervalSquares_ = 0;  // in 100-ns units
  std::atomic<D_IQualityControl*> sink_{nullptr};
};

class D_CTransformFilter;

class D_CTransformInputPin : public D_CBaseInputPin {
 public:
  D_CTransformInputPin(const char* objectName, D_CTransformFilter* filter, HRESULT* result, LPCWSTR pinName);
  HRESULT CheckConnect(D_IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(D_IPin* receivePin) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  HRESULT SetMediaType(const D_CMediaType* type) override;
  HRESULT Receive(D_IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 protected:
  D_CTransformFilter* transform_;
};

class D_CTransformOutputPin : public D_CBaseOutputPin {
 public:
  D_CTransformOutputPin(const char* objectName, D_CTransformFilter* filter, HRESULT* result, LPCWSTR pinName);
  HRESULT CheckConnect(D_IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(D_IPin* receivePin) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  HRESULT SetMediaType(const D_CMediaType* type) override;
  HRESULT GetMediaType(int position, D_CMediaType* type) override;
  HRESULT DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  D_CTransformFilter* transform_;
};

// A filter with an input pin ("XForm In") and an output pin ("XForm Out"); each sample is
// transformed into an output sample and delivered.
class D_CTransformFilter : public D_CBaseFilter {
 public:
  D_CTransformFilter(const char* name, D_IUnknown* outer, REFCLSID classId);
  ~D_CTransformFilter() override;

  int GetPinCount() override;
  D_CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  virtual HRESULT CheckInputType(const D_CMediaType* type) = 0;
  virtual HRESULT CheckTransform(const D_CMediaType* input, const D_CMediaType* output) = 0;
  virtual HRESULT DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT GetMediaType(int position, D_CMediaType* type) = 0;
  virtual HRESULT Transform(D_IMediaSample* input, D_IMediaSample* output);
  virtual HRESULT Receive(D_IMediaSample* sample);
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const D_CMediaType* type);
  virtual HRESULT CheckConnect(PIN_DIRECTION direction, D_IPin* pin);
  virtual HRESULT BreakConnect(PIN_DIRECTION direction);
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, D_IPin* receivePin);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  D_CTransformInputPin* InputPin() { return input_; }
  D_CTransformOutputPin* OutputPin() { return output_; }

 protected:
  // Makes both pins when missing; false when a pin cannot be made.
  virtual bool MakePins();

  D_CCritSec filterLock_;
  D_CCritSec receiveLock_;
  D_CTransformInputPin* input_ = nullptr;
  D_CTransformOutputPin* output_ = nullptr;
};

class D_CTransInPlaceFilter;

class D_CTransInPlaceInputPin : public D_CTransformInputPin {
 public:
  D_CTransInPlaceInputPin(const char* objectName, D_CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR pinName);
  HRESULT NotifyAllocator(D_IMemAllocator* allocator, BOOL readOnly) override;
  // The types of the pin downstream of the output when it is connected.
  HRESULT EnumMediaTypes(D_IEnumMediaTypes** types) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;

 protected:
  D_CTransInPlaceFilter* inPlace_;
};

class D_CTransInPlaceOutputPin : public D_CTransformOutputPin {
 public:
  D_CTransInPlaceOutputPin(const char* objectName, D_CTransInPlaceFilter* filter, HRESULT* result, LPCWSTR pinName);
  HRESULT CheckMediaType(const D_CMediaType* type) override;
};

// A transform that works on the sample it receives; when the two pins use different
// allocators the sample is first copied into an output sample.
class D_CTransInPlaceFilter : public D_CTransformFilter {
 public:
  D_CTransInPlaceFilter(const char* name, D_IUnknown* outer, REFCLSID classId, HRESULT* result);

  using D_CTransformFilter::Transform;
  virtual HRESULT Transform(D_IMediaSample* sample) = 0;
  HRESULT Receive(D_IMediaSample* sample) override;
  HRESULT CheckTransform(const D_CMediaType* input, const D_CMediaType* output) override;
  HRESULT DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, D_CMediaType* type) override;

 protected:
  bool MakePins() override;
  // An output sample holding a copy of the input (null when none can be had).
  D_IMediaSample* Copy(D_IMediaSample* source);
  bool UsingDifferentAllocators();
};
