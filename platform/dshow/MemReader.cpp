/*
 * Serves a caller's memory block to a filter that pulls from it. CreateMemStream wraps the block,
 * CreateMemReader builds the filter and its pin around that stream, and the pin answers type
 * questions from the filter's stored type and reads from its stream. The filter does not own the
 * stream, so the stream must be deleted after the filter.
 */
#include "platform/dshow/MemReader.h"

#include <cstring>
#include <new>

LONGLONG D_CMemStream::Read(LONGLONG position, LONGLONG length, BYTE* buffer) {
  if (position < 0 || length <= 0 || position >= length_) return 0;
  // Comparing with the bytes that remain avoids computing position + length, which could overflow.
  // With 100 bytes, position 90 and length 20, n is 10.
  const LONGLONG n = length < length_ - position ? length : length_ - position;
  std::memcpy(buffer, data_ + position, static_cast<std::size_t>(n));
  return n;
}

D_CMemReaderPin::D_CMemReaderPin(D_CMemReader* reader, D_CCritSec* lock, HRESULT* result)
    : D_CBasePin("MemReaderPin", reader, lock, result, u"Output", PINDIR_OUTPUT), reader_(reader) {}

HRESULT D_CMemReaderPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IAsyncReader)) return D_GetInterface(static_cast<D_IAsyncReader*>(this), object);
  return D_CBasePin::NonDelegatingQueryInterface(iid, object);
}

// Only the offered type: its major type and subtype.
HRESULT D_CMemReaderPin::CheckMediaType(const D_CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  const D_CMediaType& offered = reader_->OfferedType();
  return IsEqualGUID(type->majortype, offered.majortype) && IsEqualGUID(type->subtype, offered.subtype)
             ? S_OK
             : S_FALSE;
}

HRESULT D_CMemReaderPin::GetMediaType(int position, D_CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (type == nullptr) return E_POINTER;
  *type = reader_->OfferedType();
  return S_OK;
}

HRESULT D_CMemReaderPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (buffer == nullptr) return E_POINTER;
  if (length < 0) return E_INVALIDARG;
  // A zero length gives S_OK at any position, since Read returns 0; a negative position with a
  // positive length gives S_FALSE.
  return reader_->Stream()->Read(position, length, buffer) == length ? S_OK : S_FALSE;
}

HRESULT D_CMemReaderPin::Length(LONGLONG* total, LONGLONG* available) {
  if (total == nullptr || available == nullptr) return E_POINTER;
  *total = *available = reader_->Stream()->Size();
  return S_OK;
}

D_CMemReader::D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result)
    : D_CBaseFilter("MemReader", nullptr, &lock_, CLSID_MemReader), stream_(stream), type_(*type) {
  // Created in the body, once the members exist, because the pin is handed lock_ and reaches
  // stream_ and type_ through the filter.
  pin_ = new (std::nothrow) D_CMemReaderPin(this, &lock_, result);
  if (pin_ == nullptr && result != nullptr) *result = E_OUTOFMEMORY;
}

D_CMemReader::~D_CMemReader() { delete pin_; }

int D_CMemReader::GetPinCount() { return 1; }

D_CBasePin* D_CMemReader::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

D_CMemStream* CreateMemStream(const void* data, LONGLONG length) {
  // Null data is accepted for an empty block. A negative length becomes 0, and Read then returns
  // before touching the pointer.
  if (data == nullptr && length > 0) return nullptr;
  return new (std::nothrow) D_CMemStream(static_cast<const BYTE*>(data), length < 0 ? 0 : length);
}

void DeleteMemStream(D_CMemStream* stream) { delete stream; }

D_CMemReader* CreateMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type) {
  if (stream == nullptr || type == nullptr) return nullptr;
  HRESULT hr = S_OK;
  auto* reader = new (std::nothrow) D_CMemReader(stream, type, &hr);
  // The pin's constructor reports through hr, so a reader can exist and still be unusable.
  if (reader != nullptr && (FAILED(hr) || reader->GetPin(0) == nullptr)) {
    delete reader;
    reader = nullptr;
  }
  return reader;
}
