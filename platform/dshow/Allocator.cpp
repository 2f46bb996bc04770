/*
 * Pools fixed-size buffers and lends them out as reference-counted samples. SetProperties stores
 * sizes, Commit has the derived class build the samples, GetBuffer lends one, and the sample's
 * last Release brings it back through ReleaseBuffer. One mutex guards the pool: all_ holds the
 * samples made, free_ those at home, and the pool is idle when both have the same size. Decommit
 * with samples still out postpones the freeing to the ReleaseBuffer that completes the pool.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dshow/DShowBase.h"

// --- D_CMediaSample ---

D_CMediaSample::D_CMediaSample(D_CBaseAllocator* allocator, BYTE* buffer, LONG length)
    : allocator_(allocator), buffer_(buffer), length_(length), actual_(length) {}

D_CMediaSample::~D_CMediaSample() { DeleteMediaType(type_); }

HRESULT D_CMediaSample::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_D_IUnknown) || IsEqualGUID(iid, IID_IMediaSample)) {
    return D_GetInterface(static_cast<D_IMediaSample*>(this), object);
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG D_CMediaSample::AddRef() { return static_cast<ULONG>(++references_); }

// The count is kept in a local because ReleaseBuffer may delete this sample, when it is the last
// one back after a Decommit. No member may be touched after that call.
ULONG D_CMediaSample::Release() {
  const LONG left = --references_;
  if (left == 0) {
    // Cleared before the sample goes back, since another thread may take it from the pool as soon
    // as ReleaseBuffer has queued it.
    ResetProperties();
    allocator_->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(left);
}

// The time values themselves stay behind; the valid flags keep GetTime and GetMediaTime from
// reading them.
void D_CMediaSample::ResetProperties() {
  DeleteMediaType(type_);
  type_ = nullptr;
  timeValid_ = stopValid_ = mediaTimeValid_ = false;
  sync_ = preroll_ = discontinuity_ = false;
  actual_ = length_;
}

// The sample does not own its memory, so the former buffer is not freed here.
void D_CMediaSample::SetPointer(BYTE* buffer, LONG length) {
  buffer_ = buffer;
  length_ = length;
  actual_ = length;
}

HRESULT D_CMediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = buffer_;
  return S_OK;
}

LONG D_CMediaSample::GetSize() { return length_; }

// A start without a stop still succeeds, with VFW_S_NO_STOP_TIME and a stop one unit later: a
// start of 500 gives 501. Callers that compare with S_OK must allow for that code.
HRESULT D_CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (stopValid_) {
    *stop = stop_;
    return S_OK;
  }
  *stop = start_ + 1;
  return VFW_S_NO_STOP_TIME;
}

// A null start clears both times, even when a stop is passed; a stop counts only together with a
// start.
HRESULT D_CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  timeValid_ = start != nullptr;
  stopValid_ = start != nullptr && stop != nullptr;
  if (start != nullptr) start_ = *start;
  if (stop != nullptr) stop_ = *stop;
  return S_OK;
}

HRESULT D_CMediaSample::IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
HRESULT D_CMediaSample::SetSyncPoint(BOOL sync) {
  sync_ = sync != FALSE;
  return S_OK;
}
HRESULT D_CMediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT D_CMediaSample::SetPreroll(BOOL preroll) {
  preroll_ = preroll != FALSE;
  return S_OK;
}
LONG D_CMediaSample::GetActualDataLength() { return actual_; }

HRESULT D_CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > length_) return E_INVALIDARG;
  actual_ = length;
  return S_OK;
}

// The caller gets its own copy and must delete it. S_FALSE with a null pointer means the sample
// carries no type of its own.
HRESULT D_CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  if (type_ == nullptr) {
    *type = nullptr;
    return S_FALSE;
  }
  *type = CreateMediaType(type_);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The old type goes first, so running out of memory leaves the sample without a type instead of
// with the former one.
HRESULT D_CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(type_);
  type_ = nullptr;
  if (type == nullptr) return S_OK;
  type_ = CreateMediaType(type);
  return type_ != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CMediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT D_CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  discontinuity_ = discontinuity != FALSE;
  return S_OK;
}

HRESULT D_CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = mediaStart_;
  *end = mediaEnd_;
  return S_OK;
}

// Both ends are needed: if either pointer is null, the media time counts as not set and the call
// still returns S_OK.
HRESULT D_CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  mediaTimeValid_ = start != nullptr && end != nullptr;
  if (mediaTimeValid_) {
    mediaStart_ = *start;
    mediaEnd_ = *end;
  }
  return S_OK;
}

// --- D_CBaseAllocator ---

D_CBaseAllocator::D_CBaseAllocator(const char* name, D_IUnknown* outer, HRESULT* /*result*/)
    : D_CUnknown(name, outer) {}

D_CBaseAllocator::~D_CBaseAllocator() = default;

HRESULT D_CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_D_IUnknown) || IsEqualGUID(iid, IID_IMemAllocator)) {
    return D_GetInterface(static_cast<D_IMemAllocator*>(this), object);
  }
  return D_CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Sizes may change only while the pool is uncommitted and every sample is home, so samples lent
// out always match properties_. The alignment must be a positive power of two, which the rounding
// masks in Alloc depend on; changed_ tells the next Commit to rebuild an existing pool.
HRESULT D_CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(mutex_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (free_.size() != all_.size()) return VFW_E_BUFFERS_OUTSTANDING;
  const LONG align = request->cbAlign;
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  properties_ = *request;
  changed_ = true;
  *actual = properties_;
  return S_OK;
}

HRESULT D_CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(mutex_);
  *properties = properties_;
  return S_OK;
}

HRESULT D_CBaseAllocator::Commit() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (committed_) return S_OK;
  if (properties_.cBuffers <= 0 || properties_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
  // With a decommit pending, SetProperties has been refusing changes, so the old samples still fit
  // and the pool can be taken up again without a rebuild.
  if (decommitPending_) {
    // Samples of the last run are still out: keep them, they come back to this pool.
    decommitPending_ = false;
    committed_ = true;
    return S_OK;
  }
  if (!all_.empty() && changed_) Free();
  if (all_.empty()) {
    const HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
  }
  changed_ = false;
  committed_ = true;
  return S_OK;
}

HRESULT D_CBaseAllocator::Decommit() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!committed_) return S_OK;
  committed_ = false;
  if (free_.size() == all_.size()) {
    Free();
  } else {
    decommitPending_ = true;
  }
  // Wakes every waiter in GetBuffer; each finds committed_ false and returns VFW_E_NOT_COMMITTED
  // instead of sleeping on.
  available_.notify_all();
  return S_OK;
}

HRESULT D_CBaseAllocator::GetBuffer(D_IMediaSample** sample, REFERENCE_TIME* /*start*/, REFERENCE_TIME* /*end*/,
                                    DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  std::unique_lock<std::mutex> hold(mutex_);
  // Both conditions are tested again after each wake-up, because a Decommit or another thread
  // taking the sample may have come first.
  for (;;) {
    if (!committed_) return VFW_E_NOT_COMMITTED;
    if (!free_.empty()) break;
    if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
    available_.wait(hold);
  }
  D_CMediaSample* s = free_.back();
  free_.pop_back();
  // A pooled sample stands at zero references, so the count is set directly and the caller owns
  // that one reference.
  s->references_ = 1;
  *sample = s;
  hold.unlock();
  // A sample out keeps its allocator alive.
  AddRef();
  return S_OK;
}

HRESULT D_CBaseAllocator::ReleaseBuffer(D_IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    free_.push_back(static_cast<D_CMediaSample*>(sample));
    if (decommitPending_ && free_.size() == all_.size()) {
      decommitPending_ = false;
      Free();
    }
    available_.notify_one();
  }
  // Gives back the reference GetBuffer took. It has to come after the lock's scope: it may be the
  // last one and delete the allocator, mutex included.
  Release();
  return S_OK;
}

int D_CBaseAllocator::OutstandingCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return static_cast<int>(all_.size() - free_.size());
}

// Takes no lock itself; Alloc calls it while Commit holds the mutex.
void D_CBaseAllocator::AddFreeSample(D_CMediaSample* sample) {
  all_.push_back(sample);
  free_.push_back(sample);
}

// Empties the pool and passes ownership of the samples to the caller, who must hold the mutex.
// Both lists end up empty, which counts as an idle pool.
std::vector<D_CMediaSample*> D_CBaseAllocator::TakeAllSamples() {
  std::vector<D_CMediaSample*> samples;
  samples.swap(all_);
  free_.clear();
  return samples;
}

// --- D_CMemAllocator ---

D_CMemAllocator::D_CMemAllocator(const char* name, D_IUnknown* outer, HRESULT* result)
    : D_CBaseAllocator(name, outer, result) {}

// Free has to run here, because the base destructor can no longer reach this class's override. No
// sample is out by now, as each one holds a reference on the allocator.
D_CMemAllocator::~D_CMemAllocator() {
  std::lock_guard<std::mutex> hold(mutex_);
  Free();
}

HRESULT D_CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES adjusted = *request;
  // Each buffer with its prefix takes a whole number of alignment units.
  if (adjusted.cbAlign > 0 && (adjusted.cbAlign & (adjusted.cbAlign - 1)) == 0) {
    // With alignment 16, size 100 and prefix 4, the unit of 104 rounds up to 112 and the size
    // becomes 108. An invalid alignment skips this and is refused by the base.
    const LONG unit = adjusted.cbBuffer + adjusted.cbPrefix;
    const LONG rounded = (unit + adjusted.cbAlign - 1) & ~(adjusted.cbAlign - 1);
    adjusted.cbBuffer = rounded - adjusted.cbPrefix;
  }
  return D_CBaseAllocator::SetProperties(&adjusted, actual);
}

HRESULT D_CMemAllocator::Alloc() {
  const LONG align = properties_.cbAlign;
  // Size 108, prefix 4 and alignment 16 give a unit of 112; three buffers then take 336 bytes and
  // start at offsets 4, 116 and 228. The alignment holds for the start of each unit, where the
  // prefix lies.
  const LONGLONG unit = (static_cast<LONGLONG>(properties_.cbBuffer) + properties_.cbPrefix + align - 1) & ~(align - 1);
  const LONGLONG total = unit * properties_.cBuffers;
  if (total <= 0 || total > 0x7FFFFFFF) return E_OUTOFMEMORY;
  // aligned_alloc wants a size that is a multiple of the alignment. Alignments below 16 are raised
  // to 16 and the total rounded to match, so 30 bytes become 32; for larger ones the total is a
  // multiple already.
  block_ = static_cast<BYTE*>(std::aligned_alloc(static_cast<size_t>(align < 16 ? 16 : align),
                                                 static_cast<size_t>((total + 15) & ~15LL)));
  if (block_ == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < properties_.cBuffers; ++i) {
    auto* sample = new (std::nothrow)
        D_CMediaSample(this, block_ + unit * i + properties_.cbPrefix, properties_.cbBuffer);
    if (sample == nullptr) {
      // Drops the samples made so far along with the block, so a failed Commit leaves an empty
      // pool.
      Free();
      return E_OUTOFMEMORY;
    }
    AddFreeSample(sample);
  }
  return S_OK;
}

// The mutex must be held. A second call finds no samples and a null block and changes nothing.
void D_CMemAllocator::Free() {
  for (D_CMediaSample* sample : TakeAllSamples()) delete sample;
  std::free(block_);
  block_ = nullptr;
}
