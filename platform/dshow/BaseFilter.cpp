/*
 * Implements the shared behaviour of filters and pins: reference counting, state changes,
 * connection and enumeration. A filter's state change walks its connected pins and calls Active or
 * Inactive on them. Connect picks candidate types and hands each to AttemptConnection, which sets
 * up this side, calls the peer's ReceiveConnection and undoes everything on failure. Connections
 * change only while the filter is stopped and under the pin's lock. Enumerators keep just a
 * position and ask the live pin or filter at each step.
 */
#include <cstring>
#include <new>

#include "platform/dshow/DShowBase.h"

namespace {

// The target must have room for 128 characters: a name of 200 is cut to 127 and the terminator
// goes into the last place.
void CopyName(WCHAR* target, const std::u16string& name) {
  const size_t n = name.size() < 127 ? name.size() : 127;
  std::memcpy(target, name.data(), n * sizeof(WCHAR));
  target[n] = 0;
}

std::u16string NameOf(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

}  // namespace

// --- D_CUnknown ---

D_CUnknown::D_CUnknown(const char* name, D_IUnknown* /*outer*/) : D_CBaseObject(name) {}

// End of the lookup chain: derived classes answer for their own interfaces and for IUnknown first,
// and whatever reaches this point is refused with a null pointer.
HRESULT D_CUnknown::NonDelegatingQueryInterface(REFIID /*iid*/, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return E_NOINTERFACE;
}

// The count starts at 0, so a new object belongs to nobody until its first AddRef, usually the one
// in D_GetInterface.
ULONG D_CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++references_); }

ULONG D_CUnknown::NonDelegatingRelease() {
  const LONG left = --references_;
  if (left == 0) {
    // Guard against a second deletion by a release made from the destructor.
    references_ = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

// Stores the pointer just as it was passed, so the static_cast at the call decides which base of
// the object the caller receives.
HRESULT D_GetInterface(D_IUnknown* unknown, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = unknown;
  unknown->AddRef();
  return S_OK;
}

// --- D_CBaseFilter ---

D_CBaseFilter::D_CBaseFilter(const char* name, D_IUnknown* outer, D_CCritSec* lock, REFCLSID classId)
    : D_CUnknown(name, outer), lock_(lock), classId_(classId) {}

D_CBaseFilter::~D_CBaseFilter() {
  if (clock_ != nullptr) clock_->Release();
}

// IUnknown is answered through D_IBaseFilter, although D_IAMovieSetup has an IUnknown base too:
// one object must give the same IUnknown pointer each time.
HRESULT D_CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_D_IUnknown) || IsEqualGUID(iid, IID_IBaseFilter) || IsEqualGUID(iid, IID_IMediaFilter) ||
      IsEqualGUID(iid, IID_IPersist)) {
    return D_GetInterface(static_cast<D_IBaseFilter*>(this), object);
  }
  if (IsEqualGUID(iid, IID_IAMovieSetup)) return D_GetInterface(static_cast<D_IAMovieSetup*>(this), object);
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT D_CBaseFilter::GetClassID(CLSID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = classId_;
  return S_OK;
}

// A failing pin does not end the walk: every connected pin gets its Inactive call, the first error
// is returned and the filter counts as stopped either way.
HRESULT D_CBaseFilter::Stop() {
  D_CAutoLock hold(lock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      D_CBasePin* pin = GetPin(i);
      if (pin != nullptr && pin->IsConnected()) {
        const HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  state_ = State_Stopped;
  return result;
}

// Pins are activated only on the way out of the stopped state; going from running to paused just
// changes state_. The first pin to fail ends the call with the filter still stopped.
HRESULT D_CBaseFilter::Pause() {
  D_CAutoLock hold(lock_);
  if (state_ == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      D_CBasePin* pin = GetPin(i);
      if (pin != nullptr && pin->IsConnected()) {
        const HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Paused;
  return S_OK;
}

// A stopped filter passes through Pause first, so its pins become active and a derived Pause gets
// its turn. Pause takes lock_ again, which works because the lock is re-entrant.
HRESULT D_CBaseFilter::Run(REFERENCE_TIME start) {
  D_CAutoLock hold(lock_);
  start_ = start;
  if (state_ == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout is ignored and state_, being atomic, is read without the lock, so a call does not
// wait for a state change in progress.
HRESULT D_CBaseFilter::GetState(DWORD /*milliseconds*/, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT D_CBaseFilter::SetSyncSource(D_IReferenceClock* clock) {
  D_CAutoLock hold(lock_);
  // The new clock is referenced before the old one is released; when both are the same object, the
  // other order could destroy it in between.
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

// Without a clock the result is a null pointer and still S_OK, so callers must test the pointer.
HRESULT D_CBaseFilter::GetSyncSource(D_IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  *clock = clock_;
  if (clock_ != nullptr) clock_->AddRef();
  return S_OK;
}

HRESULT D_CBaseFilter::EnumPins(D_IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  auto* e = new (std::nothrow) D_CEnumPins(this);
  if (e == nullptr) {
    *pins = nullptr;
    return E_OUTOFMEMORY;
  }
  // Brings the enumerator's count from 0 to 1, and that reference is the caller's.
  return D_GetInterface(static_cast<D_IEnumPins*>(e), reinterpret_cast<void**>(pins));
}

// The id is compared with the pin's name. The pin found comes back with a reference, which counts
// on this filter.
HRESULT D_CBaseFilter::FindPin(LPCWSTR id, D_IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (id == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  for (int i = 0; i < GetPinCount(); ++i) {
    D_CBasePin* p = GetPin(i);
    if (p != nullptr && p->PinName() == id) return D_GetInterface(static_cast<D_IPin*>(p), reinterpret_cast<void**>(pin));
  }
  return VFW_E_NOT_FOUND;
}

// The graph pointer, when not null, carries a reference the caller must release.
HRESULT D_CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  CopyName(info->achName, name_);
  info->pGraph = graph_;
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT D_CBaseFilter::JoinFilterGraph(D_IFilterGraph* graph, LPCWSTR name) {
  D_CAutoLock hold(lock_);
  // The graph owns the filter, so the filter keeps no reference on it.
  graph_ = graph;
  name_ = NameOf(name);
  return S_OK;
}

HRESULT D_CBaseFilter::QueryVendorInfo(LPWSTR* /*vendorInfo*/) { return E_NOTIMPL; }

// --- D_CBasePin ---

D_CBasePin::D_CBasePin(const char* objectName, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* /*result*/,
                       LPCWSTR pinName, PIN_DIRECTION direction)
    : D_CUnknown(objectName, nullptr), filter_(filter), lock_(lock), pinName_(NameOf(pinName)), direction_(direction) {}

// A connection still standing gives up its reference on the peer here.
D_CBasePin::~D_CBasePin() {
  if (connected_ != nullptr) connected_->Release();
}

HRESULT D_CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_D_IUnknown) || IsEqualGUID(iid, IID_IPin)) {
    return D_GetInterface(static_cast<D_IPin*>(this), object);
  }
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

ULONG D_CBasePin::NonDelegatingAddRef() { return filter_->AddRef(); }
ULONG D_CBasePin::NonDelegatingRelease() { return filter_->Release(); }

// Input must meet output: a peer with the same direction is refused.
HRESULT D_CBasePin::CheckConnect(D_IPin* pin) {
  PIN_DIRECTION other;
  const HRESULT hr = pin->QueryDirection(&other);
  if (FAILED(hr)) return hr;
  return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT D_CBasePin::SetMediaType(const D_CMediaType* type) {
  type_ = *type;
  return S_OK;
}

// The base offers no types, so an enumeration over it ends at once; pins with types of their own
// override this.
HRESULT D_CBasePin::GetMediaType(int position, D_CMediaType* /*type*/) {
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT D_CBasePin::BreakConnect() { return S_OK; }
HRESULT D_CBasePin::CompleteConnect(D_IPin* /*receivePin*/) { return S_OK; }
HRESULT D_CBasePin::Active() { return S_OK; }
HRESULT D_CBasePin::Inactive() { return S_OK; }

// Makes one connection with one given type. Both checks come before any state is stored, yet their
// failure still calls BreakConnect, so an override must cope with a connection that never began.
HRESULT D_CBasePin::AttemptConnection(D_IPin* receivePin, const D_CMediaType* type) {
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  if (CheckMediaType(type) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Stored before the next steps, so that SetMediaType and CompleteConnect overrides can already
  // reach the peer through GetConnected. The reference on the peer lasts until Disconnect or the
  // cleanup below.
  connected_ = receivePin;
  connected_->AddRef();
  hr = SetMediaType(type);
  if (SUCCEEDED(hr)) hr = receivePin->ReceiveConnection(this, type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) return S_OK;
    // The peer has accepted at this point and must be told to let go. When ReceiveConnection
    // itself fails, a base pin has already undone its own side, so no call is made.
    receivePin->Disconnect();
  }
  BreakConnect();
  connected_->Release();
  connected_ = nullptr;
  FreeMediaType(type_);
  type_.InitMediaType();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// Tries the offered types in turn until one connects. Plain refusals are not reported, and the
// first other error is kept: refused, E_FAIL, E_OUTOFMEMORY gives E_FAIL, while refusals alone
// give VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT D_CBasePin::TryMediaTypes(D_IPin* receivePin, const D_CMediaType* partial, D_IEnumMediaTypes* types) {
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  types->Reset();
  for (;;) {
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &offered, &fetched) != S_OK || fetched != 1) break;
    // The candidate is a deep copy, so the enumerator's record can be deleted at once, whichever
    // way the loop goes on.
    D_CMediaType candidate(*offered);
    DeleteMediaType(offered);
    if (partial != nullptr && !partial->MatchesPartial(&candidate)) continue;
    const HRESULT hr = AttemptConnection(receivePin, &candidate);
    if (SUCCEEDED(hr)) return hr;
    if (hr != VFW_E_TYPE_NOT_ACCEPTED && result == VFW_E_NO_ACCEPTABLE_TYPES) result = hr;
  }
  return result;
}

// A fully specified type gets a single attempt. A partial type acts as a filter on both pins'
// lists, and a null type lets every offer through.
HRESULT D_CBasePin::Connect(D_IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  D_CMediaType partial;
  if (type != nullptr) partial = *type;
  if (type != nullptr && partial.IsFullySpecified()) return AttemptConnection(receivePin, &partial);
  const D_CMediaType* wanted = type != nullptr ? &partial : nullptr;
  // The receiving pin's types first, then our own.
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  D_IEnumMediaTypes* theirs = nullptr;
  if (SUCCEEDED(receivePin->EnumMediaTypes(&theirs)) && theirs != nullptr) {
    result = TryMediaTypes(receivePin, wanted, theirs);
    theirs->Release();
    if (SUCCEEDED(result)) return result;
  }
  D_IEnumMediaTypes* ours = nullptr;
  if (SUCCEEDED(EnumMediaTypes(&ours)) && ours != nullptr) {
    const HRESULT hr = TryMediaTypes(receivePin, wanted, ours);
    ours->Release();
    if (SUCCEEDED(hr)) return hr;
    // Our list's error replaces the peer's only when it says more than that no type fitted.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) result = hr;
  }
  return result;
}

// The receiving half, reached from the connecting pin's AttemptConnection. It repeats the checks
// for this side and cleans up after itself on failure, since the connector will not call
// Disconnect then.
HRESULT D_CBasePin::ReceiveConnection(D_IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const D_CMediaType offered(*type);
  if (CheckMediaType(&offered) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  connected_ = connector;
  connected_->AddRef();
  hr = SetMediaType(&offered);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (SUCCEEDED(hr)) return S_OK;
  connected_->Release();
  connected_ = nullptr;
  // The peer is already released and null here, whereas AttemptConnection and Disconnect call
  // BreakConnect with it still set; an override must not rely on connected_.
  BreakConnect();
  FreeMediaType(type_);
  type_.InitMediaType();
  return hr;
}

// Undoes this side only; the other pin needs a Disconnect of its own and until then keeps its
// reference on this pin's filter. An unconnected pin returns S_FALSE, which is a success code.
HRESULT D_CBasePin::Disconnect() {
  D_CAutoLock hold(lock_);
  if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
  if (connected_ == nullptr) return S_FALSE;
  BreakConnect();
  connected_->Release();
  connected_ = nullptr;
  FreeMediaType(type_);
  type_.InitMediaType();
  return S_OK;
}

// An unconnected pin gives null and VFW_E_NOT_CONNECTED; otherwise the caller must release the
// peer.
HRESULT D_CBasePin::ConnectedTo(D_IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  *pin = connected_;
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT D_CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  D_CAutoLock hold(lock_);
  if (connected_ == nullptr) {
    // Zeroed so that the caller finds no stale format pointer in the record after the failure.
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  // A deep copy: the caller has to free its format block.
  return CopyMediaType(type, &type_);
}

HRESULT D_CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_;
  // This reference on the filter passes to the caller along with the record.
  filter_->AddRef();
  info->dir = direction_;
  CopyName(info->achName, pinName_);
  return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT D_CBasePin::QueryId(LPWSTR* /*id*/) { return E_NOTIMPL; }

HRESULT D_CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  const D_CMediaType offered(*type);
  // Any answer but S_OK, errors included, becomes S_FALSE, so the caller sees a plain yes or no.
  return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CBasePin::EnumMediaTypes(D_IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  auto* e = new (std::nothrow) D_CEnumMediaTypes(this);
  if (e == nullptr) {
    *types = nullptr;
    return E_OUTOFMEMORY;
  }
  return D_GetInterface(static_cast<D_IEnumMediaTypes*>(e), reinterpret_cast<void**>(types));
}

HRESULT D_CBasePin::QueryInternalConnections(D_IPin** /*pins*/, ULONG* /*count*/) { return E_NOTIMPL; }
HRESULT D_CBasePin::EndOfStream() { return S_OK; }

// Sets an atomic flag without taking the pin's lock, so it does not wait for a thread that holds
// it.
HRESULT D_CBasePin::BeginFlush() {
  flushing_ = true;
  return S_OK;
}

HRESULT D_CBasePin::EndFlush() {
  flushing_ = false;
  return S_OK;
}

// Only records the values, which CurrentStartTime, CurrentStopTime and CurrentRate then return.
HRESULT D_CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segmentStart_ = start;
  segmentStop_ = stop;
  segmentRate_ = rate;
  return S_OK;
}

// --- enumerators ---

D_CEnumMediaTypes::D_CEnumMediaTypes(D_CBasePin* pin, int position)
    : D_CUnknown("media type enumerator", nullptr), pin_(pin), position_(position) {
  pin_->AddRef();
}

// Gives back the constructor's reference, which counts on the pin's filter and so kept pin and
// filter alive during the enumeration.
D_CEnumMediaTypes::~D_CEnumMediaTypes() { pin_->Release(); }

HRESULT D_CEnumMediaTypes::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_D_IUnknown) || IsEqualGUID(iid, IID_IEnumMediaTypes)) {
    return D_GetInterface(static_cast<D_IEnumMediaTypes*>(this), object);
  }
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Without fetched the caller could not learn of a short result, so null is allowed only for a
// count of 1. With two types on offer, a request for five fills two entries, sets fetched to 2 and
// returns S_FALSE. The caller deletes each record.
HRESULT D_CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (types == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  ULONG got = 0;
  while (got < count) {
    D_CMediaType type;
    if (pin_->GetMediaType(position_, &type) != S_OK) break;
    types[got] = CreateMediaType(&type);
    if (types[got] == nullptr) break;
    ++got;
    // Moves on only after a record was handed out, so a failed copy is tried again by the next
    // call.
    ++position_;
  }
  if (fetched != nullptr) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

// Does not look for the end of the list; a position beyond it shows up as S_FALSE from the
// following Next.
HRESULT D_CEnumMediaTypes::Skip(ULONG count) {
  position_ += static_cast<int>(count);
  return S_OK;
}

HRESULT D_CEnumMediaTypes::Reset() {
  position_ = 0;
  return S_OK;
}

// The copy starts at the current position and then moves on its own, with its own reference on the
// pin.
HRESULT D_CEnumMediaTypes::Clone(D_IEnumMediaTypes** copy) {
  if (copy == nullptr) return E_POINTER;
  auto* e = new (std::nothrow) D_CEnumMediaTypes(pin_, position_);
  if (e == nullptr) return E_OUTOFMEMORY;
  return D_GetInterface(static_cast<D_IEnumMediaTypes*>(e), reinterpret_cast<void**>(copy));
}

D_CEnumPins::D_CEnumPins(D_CBaseFilter* filter, int position)
    : D_CUnknown("pin enumerator", nullptr), filter_(filter), position_(position) {
  filter_->AddRef();
}

D_CEnumPins::~D_CEnumPins() { filter_->Release(); }

HRESULT D_CEnumPins::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_D_IUnknown) || IsEqualGUID(iid, IID_IEnumPins)) {
    return D_GetInterface(static_cast<D_IEnumPins*>(this), object);
  }
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

// The pin count is read afresh at every step, so the walk follows the filter's present pins. Each
// pin handed out carries a reference for the caller to release.
HRESULT D_CEnumPins::Next(ULONG count, D_IPin** pins, ULONG* fetched) {
  if (pins == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  ULONG got = 0;
  while (got < count && position_ < filter_->GetPinCount()) {
    D_CBasePin* pin = filter_->GetPin(position_++);
    if (pin == nullptr) break;
    pins[got++] = pin;
    pin->AddRef();
  }
  if (fetched != nullptr) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

// Landing exactly on the end is still S_OK: with three pins, from position 1, skipping 2 gives
// S_OK and skipping 3 gives S_FALSE. The position stays past the end then, and Next returns no
// pins until Reset.
HRESULT D_CEnumPins::Skip(ULONG count) {
  position_ += static_cast<int>(count);
  return position_ <= filter_->GetPinCount() ? S_OK : S_FALSE;
}

HRESULT D_CEnumPins::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT D_CEnumPins::Clone(D_IEnumPins** copy) {
  if (copy == nullptr) return E_POINTER;
  auto* e = new (std::nothrow) D_CEnumPins(filter_, position_);
  if (e == nullptr) return E_OUTOFMEMORY;
  return D_GetInterface(static_cast<D_IEnumPins*>(e), reinterpret_cast<void**>(copy));
}
