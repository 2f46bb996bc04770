// The small objects of the platform: attribute stores, media types, asynchronous results,
// the start-up count and the two modules.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/kernel32/Kernel32Module.h"
#include "platform/mf/MfUnknown.h"
#include "platform/mf/Mfapi.h"

// Implements the platform's basic objects and the export tables through which the two modules
// offer them. Attribute stores keep typed values under GUID keys, and a media type is such a store
// with a shortcut for its major type. An asynchronous result carries an object, a callback and a
// state, and MFInvokeCallback hands the result to that callback. MFStartup and MFShutdown keep one
// process-wide count, while the wave format function turns an audio media type into an allocated
// structure the caller frees.
bool ZdMfGuidEqual(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace zd_mf {

// A flat list searched linearly, with one mutex held through each lookup or change. Set replaces
// an existing key, so a key occurs at most once.
template <class Interface>
class AttributeStore : public Unknown<Interface> {
 public:
  HRESULT QueryInterface(REFIID id, void** object) override {
    // A media type also answers to the plain attributes interface; a plain store must not claim to
    // be a media type.
    if constexpr (std::is_base_of_v<IMFMediaType, Interface>) {
      return this->Answer(id, {IID_IMFAttributes, IID_IMFMediaType}, object);
    } else {
      return this->Answer(id, {IID_IMFAttributes}, object);
    }
  }
  HRESULT GetUINT32(REFGUID key, UINT32* value) override {
    std::lock_guard<std::mutex> hold(lock_);
    const Item* item = Find(key, Kind::U32);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    // A null value pointer turns the getter into a test of whether the key is present with this
    // kind.
    if (value != nullptr) *value = static_cast<UINT32>(item->number);
    return S_OK;
  }
  HRESULT GetUINT64(REFGUID key, UINT64* value) override {
    std::lock_guard<std::mutex> hold(lock_);
    const Item* item = Find(key, Kind::U64);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    if (value != nullptr) *value = item->number;
    return S_OK;
  }
  HRESULT GetGUID(REFGUID key, GUID* value) override {
    std::lock_guard<std::mutex> hold(lock_);
    const Item* item = Find(key, Kind::Guid);
    if (item == nullptr) return MF_E_ATTRIBUTENOTFOUND;
    if (value != nullptr) *value = item->guid;
    return S_OK;
  }
  HRESULT SetUINT32(REFGUID key, UINT32 value) override { return Set(key, Kind::U32, value, GUID{}); }
  HRESULT SetUINT64(REFGUID key, UINT64 value) override { return Set(key, Kind::U64, value, GUID{}); }
  HRESULT SetGUID(REFGUID key, REFGUID value) override { return Set(key, Kind::Guid, 0, value); }
  HRESULT GetCount(UINT32* count) override {
    if (count == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    *count = static_cast<UINT32>(items_.size());
    return S_OK;
  }

 protected:
  enum class Kind { U32, U64, Guid };
  struct Item {
    GUID key;
    Kind kind;
    UINT64 number;
    GUID guid;
  };
  // A key of another kind is not found (its getter answers as for a missing key).
  const Item* Find(REFGUID key, Kind kind) const {
    for (const Item& item : items_)
      if (ZdMfGuidEqual(item.key, key)) return item.kind == kind ? &item : nullptr;
    return nullptr;
  }
  // Replaces the whole item, kind included: a key set as a UINT32 and then as a GUID is no longer
  // found by GetUINT32.
  HRESULT Set(REFGUID key, Kind kind, UINT64 number, const GUID& guid) {
    std::lock_guard<std::mutex> hold(lock_);
    for (Item& item : items_) {
      if (ZdMfGuidEqual(item.key, key)) {
        item = Item{key, kind, number, guid};
        return S_OK;
      }
    }
    items_.push_back(Item{key, kind, number, guid});
    return S_OK;
  }

 private:
  std::mutex lock_;
  std::vector<Item> items_;
};

class MediaType final : public AttributeStore<IMFMediaType> {
 public:
  HRESULT GetMajorType(GUID* type) override {
    if (type == nullptr) return E_INVALIDARG;
    // GetGUID takes the lock itself, so it must not be held here: std::mutex is not recursive. A
    // type without a major type gives MF_E_ATTRIBUTENOTFOUND.
    return GetGUID(MF_MT_MAJOR_TYPE, type);
  }
};

// Holds a reference to each non-null pointer from construction to destruction. The pointers never
// change in between, so only the status needs to be atomic.
class AsyncResult final : public Unknown<IMFAsyncResult> {
 public:
  AsyncResult(D_IUnknown* object, IMFAsyncCallback* callback, D_IUnknown* state)
      : object_(object), callback_(callback), state_(state) {
    if (object_ != nullptr) object_->AddRef();
    if (callback_ != nullptr) callback_->AddRef();
    if (state_ != nullptr) state_->AddRef();
  }
  HRESULT QueryInterface(REFIID id, void** object) override { return Answer(id, {IID_IMFAsyncResult}, object); }
  HRESULT GetState(D_IUnknown** state) override {
    if (state == nullptr) return E_INVALIDARG;
    *state = state_;
    // The caller's pointer has already been set to null here, so it is defined even on this
    // failure.
    if (state_ == nullptr) return E_POINTER;
    state_->AddRef();
    return S_OK;
  }
  HRESULT GetStatus() override { return status_; }
  HRESULT SetStatus(HRESULT status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT GetObject(D_IUnknown** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = object_;
    if (object_ == nullptr) return E_POINTER;
    object_->AddRef();
    return S_OK;
  }
  // The pointer is borrowed: it carries no new reference, and the result's own one keeps the state
  // alive.
  D_IUnknown* GetStateNoAddRef() override { return state_; }
  IMFAsyncCallback* Callback() const { return callback_; }

 private:
  ~AsyncResult() override {
    if (object_ != nullptr) object_->Release();
    if (callback_ != nullptr) callback_->Release();
    if (state_ != nullptr) state_->Release();
  }
  std::atomic<HRESULT> status_{S_OK};
  D_IUnknown* object_;
  IMFAsyncCallback* callback_;
  D_IUnknown* state_;
};

IMFMediaType* NewMediaType() { return new MediaType(); }

namespace {
std::atomic<int> startups{0};
}  // namespace

}  // namespace zd_mf

HRESULT MFStartup(ULONG version, DWORD) {
  // Version 2 of the interfaces (the low half is the API level, any of them).
  if ((version >> 16) != 2) return E_INVALIDARG;
  // Each successful start adds one, so starts nest; a refused version leaves the count alone.
  ++zd_mf::startups;
  return S_OK;
}

HRESULT MFShutdown() {
  int count = zd_mf::startups.load();
  // Takes one off only while the count is positive, so a surplus shutdown leaves it at 0 rather
  // than -1. A failed exchange reloads count, and the test runs again on the fresh value.
  while (count > 0 && !zd_mf::startups.compare_exchange_weak(count, count - 1)) {
  }
  return S_OK;
}

int ZdMfStartupCount() { return zd_mf::startups.load(); }

HRESULT MFCreateMediaType(IMFMediaType** type) {
  if (type == nullptr) return E_INVALIDARG;
  *type = zd_mf::NewMediaType();
  return S_OK;
}

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32) {
  if (attributes == nullptr) return E_INVALIDARG;
  *attributes = new zd_mf::AttributeStore<IMFAttributes>();
  return S_OK;
}

HRESULT MFCreateAsyncResult(D_IUnknown* object, IMFAsyncCallback* callback, D_IUnknown* state,
                            IMFAsyncResult** result) {
  if (result == nullptr) return E_INVALIDARG;
  *result = new zd_mf::AsyncResult(object, callback, state);
  return S_OK;
}

HRESULT MFInvokeCallback(IMFAsyncResult* result) {
  if (result == nullptr) return E_INVALIDARG;
  // The cast requires a result made by MFCreateAsyncResult; another implementation of the
  // interface must not be passed. The callback then runs on the calling thread, before this
  // function returns.
  IMFAsyncCallback* callback = static_cast<zd_mf::AsyncResult*>(result)->Callback();
  if (callback == nullptr) return E_INVALIDARG;
  return callback->Invoke(result);
}

// Channels and rate are required, while sample size, block alignment and byte rate have fallbacks.
// On every failure after the argument check the caller's format pointer is null.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32) {
  if (type == nullptr || format == nullptr) return E_INVALIDARG;
  *format = nullptr;
  GUID major{};
  UINT32 channels = 0, rate = 0, bits = 0;
  // The channel count must fit the 16-bit nChannels field, hence the upper bound of 0xFFFF.
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || !ZdMfGuidEqual(major, MFMediaType_Audio) ||
      FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) ||
      FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) || channels == 0 || channels > 0xFFFF) {
    return MF_E_INVALIDMEDIATYPE;
  }
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits))) bits = 16;
  GUID subtype{};
  // The result is ignored on purpose of the default: without a subtype the GUID stays zeroed and
  // the format is tagged as PCM (1) instead of float (3).
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  auto* made = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (made == nullptr) return E_OUTOFMEMORY;
  *made = WAVEFORMATEX{};
  made->wFormatTag = static_cast<WORD>(ZdMfGuidEqual(subtype, MFAudioFormat_Float) ? 3 : 1);
  made->nChannels = static_cast<WORD>(channels);
  made->nSamplesPerSec = rate;
  made->wBitsPerSample = static_cast<WORD>(bits);
  UINT32 align = 0, bytes = 0;
  // Stored values win over computed ones, and the byte rate builds on whichever alignment was
  // chosen. For 16-bit stereo at 44100 the fallbacks give 16 / 8 * 2 = 4 bytes a block and 176400
  // bytes a second.
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, &align))) align = bits / 8 * channels;
  if (FAILED(type->GetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, &bytes))) bytes = align * rate;
  made->nBlockAlign = static_cast<WORD>(align);
  made->nAvgBytesPerSec = bytes;
  made->cbSize = 0;
  *format = made;
  if (size != nullptr) *size = sizeof(WAVEFORMATEX);
  return S_OK;
}

// malloc may answer null for a size of 0, so one byte is requested then and null keeps meaning
// that memory ran out.
void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size > 0 ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

namespace {

// Gives functions of different signatures the one pointer type the tables store; a caller must
// cast an entry back to its real signature before calling it.
template <class Proc>
FARPROC Entry(Proc proc) {
  return reinterpret_cast<FARPROC>(proc);
}

const ZdModuleExport kMfplatExports[] = {
    {"MFStartup", Entry(&MFStartup)},
    {"MFShutdown", Entry(&MFShutdown)},
    {"MFCreateMediaType", Entry(&MFCreateMediaType)},
    {"MFCreateAttributes", Entry(&MFCreateAttributes)},
    {"MFCreateAsyncResult", Entry(&MFCreateAsyncResult)},
    {"MFInvokeCallback", Entry(&MFInvokeCallback)},
    {"MFCreateWaveFormatExFromMFMediaType", Entry(&MFCreateWaveFormatExFromMFMediaType)},
};

const ZdModuleExport kMfreadwriteExports[] = {
    {"MFCreateSourceReaderFromURL", Entry(&MFCreateSourceReaderFromURL)},
    {"MFCreateSourceReaderFromByteStream", Entry(&MFCreateSourceReaderFromByteStream)},
};

}  // namespace

// The counts come from the arrays themselves, so a new export needs only its table line. The
// tables have static storage, so the registered pointers stay valid while the program runs.
void ZdRegisterMfModules() {
  ZdRegisterModule({"Mfplat.dll", kMfplatExports, static_cast<int>(sizeof kMfplatExports / sizeof kMfplatExports[0]),
                    nullptr, nullptr});
  ZdRegisterModule({"Mfreadwrite.dll", kMfreadwriteExports,
                    static_cast<int>(sizeof kMfreadwriteExports / sizeof kMfreadwriteExports[0]), nullptr, nullptr});
}
