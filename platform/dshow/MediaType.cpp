/*
 * Manages AM_MEDIA_TYPE records, each of which owns its format block and its reference on pUnk.
 * Free functions copy, release and heap-allocate plain records, and D_CMediaType builds its
 * constructors, assignment and destructor on them. Format blocks come from malloc or calloc and go
 * back through free, so a block from another allocator must not be stored in a record.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dshow/DShowBase.h"

bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Overwrites the target without releasing what it held, so a target that owns something must go
// through FreeMediaType first.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (target == nullptr || source == nullptr) return E_POINTER;
  *target = *source;
  target->pbFormat = nullptr;
  target->cbFormat = 0;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(std::malloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      // No reference has been taken yet, so the copied pointer is dropped; FreeMediaType would
      // otherwise release one the target never owned.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    target->cbFormat = source->cbFormat;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
  std::free(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk != nullptr) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(std::calloc(1, sizeof(AM_MEDIA_TYPE)));
  if (type == nullptr) return nullptr;
  if (source != nullptr && CopyMediaType(type, source) != S_OK) {
    std::free(type);
    return nullptr;
  }
  return type;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaType(*type);
  std::free(type);
}

D_CMediaType::D_CMediaType() { InitMediaType(); }

D_CMediaType::D_CMediaType(const GUID& major) {
  InitMediaType();
  majortype = major;
}

D_CMediaType::D_CMediaType(const AM_MEDIA_TYPE& type) {
  InitMediaType();
  if (CopyMediaType(this, &type) != S_OK) InitMediaType();
}

D_CMediaType::D_CMediaType(const D_CMediaType& type) : D_CMediaType(static_cast<const AM_MEDIA_TYPE&>(type)) {}

D_CMediaType& D_CMediaType::operator=(const AM_MEDIA_TYPE& type) {
  if (&type == this) return *this;
  FreeMediaType(*this);
  if (CopyMediaType(this, &type) != S_OK) InitMediaType();
  return *this;
}

D_CMediaType& D_CMediaType::operator=(const D_CMediaType& type) {
  return *this = static_cast<const AM_MEDIA_TYPE&>(type);
}

D_CMediaType::~D_CMediaType() { FreeMediaType(*this); }

// Overwrites the pointers without freeing them, so it may run only while the object owns nothing.
void D_CMediaType::InitMediaType() {
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  bFixedSizeSamples = TRUE;
  lSampleSize = 1;
}

BYTE* D_CMediaType::AllocFormatBuffer(ULONG size) {
  // A size of 0 still allocates one byte, so a null result means failure alone.
  auto* block = static_cast<BYTE*>(std::calloc(1, size == 0 ? 1 : size));
  if (block == nullptr) return nullptr;
  // The old block goes only once the new one exists, so a failed allocation leaves the format
  // intact.
  std::free(pbFormat);
  pbFormat = block;
  cbFormat = size;
  return block;
}

// The source bytes must not lie in the current format block, which is freed before the copy.
bool D_CMediaType::SetFormat(const void* format, ULONG size) {
  BYTE* block = AllocFormatBuffer(size);
  if (block == nullptr) return false;
  if (size != 0) std::memcpy(block, format, size);
  return true;
}

bool D_CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

bool D_CMediaType::IsFullySpecified() const {
  return !IsEqualGUID(majortype, GUID_NULL) && !IsEqualGUID(subtype, GUID_NULL) &&
         !IsEqualGUID(formattype, GUID_NULL);
}

// A null GUID on this side is a wildcard: with only majortype set, every subtype and format of
// that major type matches.
bool D_CMediaType::MatchesPartial(const AM_MEDIA_TYPE* other) const {
  if (!IsEqualGUID(majortype, GUID_NULL) && !IsEqualGUID(majortype, other->majortype)) return false;
  if (!IsEqualGUID(subtype, GUID_NULL) && !IsEqualGUID(subtype, other->subtype)) return false;
  if (!IsEqualGUID(formattype, GUID_NULL)) {
    if (!IsEqualGUID(formattype, other->formattype) || cbFormat != other->cbFormat) return false;
    if (cbFormat != 0 && std::memcmp(pbFormat, other->pbFormat, cbFormat) != 0) return false;
  }
  return true;
}
