// The DirectShow interface shapes the library's filters implement and call: filters, pins and
// their enumerators, the memory transport (allocator, sample, memory input pin) and the ids
// they are asked for by. Slot orders follow the platform's interfaces.
#pragma once

#include "platform/dshow/DShowTypes.h"

// Abstract vtable shapes through which filters, pins and the graph talk to each other, with the
// ids QueryInterface matches. Two pins agree on a media type, then on an allocator, and samples
// drawn from that allocator travel downstream through the memory input pin. The filter's state
// calls govern when this flow runs, and quality messages report how well it keeps pace. Callers
// reach methods by slot position, so reordering, inserting or removing a virtual, or adding a
// virtual destructor, would silently send calls to the wrong method.
struct D_IPin;
struct D_IMediaSample;
// Adds no slots, so a clock can be held, passed on and released through this type, but not asked
// for the time.
struct D_IReferenceClock : D_IUnknown {};

struct D_IEnumMediaTypes : D_IUnknown {
  // Returns S_FALSE when fewer than count entries were left. Each record handed out belongs to the
  // caller, who frees both it and its format block.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(D_IEnumMediaTypes** copy) = 0;
};

struct D_IEnumPins : D_IUnknown {
  // Each pin handed out carries a reference that the caller releases.
  virtual HRESULT Next(ULONG count, D_IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(D_IEnumPins** copy) = 0;
};

struct D_IPin : D_IUnknown {
  // Called on the output pin, which proposes a type to the other pin through ReceiveConnection;
  // both ends then hold the connection until each is disconnected.
  virtual HRESULT Connect(D_IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(D_IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(D_IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  // The pFilter returned in info carries a reference, so the caller must release it.
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(D_IEnumMediaTypes** types) = 0;
  virtual HRESULT QueryInternalConnections(D_IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct D_IMediaSample : D_IUnknown {
  virtual HRESULT GetPointer(BYTE** buffer) = 0;
  virtual LONG GetSize() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // Answers S_OK for yes and S_FALSE for no. Both are success codes, so compare with S_OK;
  // SUCCEEDED would take a no for a yes. IsPreroll and IsDiscontinuity work the same way.
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL preroll) = 0;
  // The bytes in use, as opposed to GetSize, which gives the buffer's capacity.
  virtual LONG GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  // S_FALSE with a null type means the format has not changed since the previous sample. Otherwise
  // the caller owns the returned copy.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

struct D_IMemAllocator : D_IUnknown {
  // Must precede Commit, and actual may differ from request, so callers size their work by actual.
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  // Waits for a free sample unless flags holds AM_GBF_NOWAIT; Decommit wakes the waiters with a
  // failure.
  virtual HRESULT GetBuffer(D_IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
  // Reached from the sample's last Release, which returns the buffer to the pool.
  virtual HRESULT ReleaseBuffer(D_IMediaSample* sample) = 0;
};

struct D_IMemInputPin : D_IUnknown {
  virtual HRESULT GetAllocator(D_IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(D_IMemAllocator* allocator, BOOL readOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;
  virtual HRESULT Receive(D_IMediaSample* sample) = 0;
  virtual HRESULT ReceiveMultiple(D_IMediaSample** samples, LONG count, LONG* processed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;
};

struct D_IPersist : D_IUnknown {
  virtual HRESULT GetClassID(CLSID* classId) = 0;
};

// D_IPersist, this and D_IBaseFilter form a single inheritance chain with one vtable. After the
// three IUnknown slots (0 to 2), GetClassID is 3, Stop to GetSyncSource are 4 to 9, and EnumPins
// is 10.
struct D_IMediaFilter : D_IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // start is the clock time of stream time zero, in 100 ns units: with start 50000000, a sample
  // stamped 10000000 is due at 60000000, one second in.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(D_IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(D_IReferenceClock** clock) = 0;
};

struct D_IBaseFilter : D_IMediaFilter {
  virtual HRESULT EnumPins(D_IEnumPins** pins) = 0;
  virtual HRESULT FindPin(LPCWSTR id, D_IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // A null graph means the filter is leaving. The filter keeps the graph pointer without a
  // reference, since the graph already holds one on the filter and a cycle would keep both alive.
  virtual HRESULT JoinFilterGraph(D_IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* vendorInfo) = 0;
};

struct D_IFilterGraph : D_IUnknown {
  virtual HRESULT AddFilter(D_IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(D_IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(D_IUnknown** filters) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, D_IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(D_IPin* out, D_IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Reconnect(D_IPin* pin) = 0;
  // Breaks only the given pin's end, so a full disconnect takes one call for each of the two pins.
  virtual HRESULT Disconnect(D_IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

// Registration of a filter with the system (nothing to register here).
struct D_IAMovieSetup : D_IUnknown {
  virtual HRESULT Register() = 0;
  virtual HRESULT Unregister() = 0;
};
// A renderer's playback statistics.
struct D_IQualProp : D_IUnknown {
  virtual HRESULT get_FramesDroppedInFilter(int* frames) = 0;
  virtual HRESULT get_FramesDrawn(int* frames) = 0;
  // For example, 2997 stands for 29.97 frames per second.
  virtual HRESULT get_AvgFrameRate(int* hundredthsPerSecond) = 0;
  virtual HRESULT get_Jitter(int* milliseconds) = 0;
  virtual HRESULT get_AvgSyncOffset(int* milliseconds) = 0;
  virtual HRESULT get_DevSyncOffset(int* milliseconds) = 0;
};
// Quality messages: a filter that falls behind (famine) or ahead (flood) tells the sink.
enum QualityMessageType { Famine = 0, Flood = 1 };
// Passed by value to Notify, so field order and sizes are part of the call's binary contract. A
// Proportion of 500 asks for half the present rate; a positive Late means the sample came late, in
// 100 ns units.
struct Quality {
  QualityMessageType Type;
  LONG Proportion;  // 1000: the rate is right
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};
struct D_IQualityControl : D_IUnknown {
  virtual HRESULT Notify(D_IBaseFilter* self, Quality quality) = 0;
  virtual HRESULT SetSink(D_IQualityControl* sink) = 0;
};

// QueryInterface compares all 16 bytes of an id, so one changed digit makes a request for that
// interface fail.
inline constexpr IID IID_IAMovieSetup = {0xA3D8CEC0, 0x7E5A, 0x11CF, {0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20}};
inline constexpr IID IID_IQualProp = {0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};
inline constexpr IID IID_IQualityControl = {0x56A868A5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_D_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_IMemInputPin = {0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemAllocator = {0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSample = {0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
