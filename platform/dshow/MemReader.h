// A source filter over a block of memory: D_CMemStream serves the block's bytes and
// D_CMemReader offers them on its one output pin ("Output", pin 0) with a media type of the
// caller's. The pin is pulled: a downstream filter reads the bytes it wants through the pin's
// D_IAsyncReader while it decodes. The block stays the caller's and must outlive both.
#pragma once

#include "platform/dshow/DShowBase.h"

// The pull transport of a source pin.
struct D_IAsyncReader : D_IUnknown {
  // Copies `length` bytes from `position` into the buffer: S_OK when all of them were there,
  // S_FALSE when the end of the data cut them short (the rest of the buffer is left alone).
  virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  // The data's size; all of it is available at once.
  virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
};
inline constexpr IID IID_IAsyncReader = {0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

class D_CMemStream {
 public:
  D_CMemStream(const BYTE* data, LONGLONG length) : data_(data), length_(length) {}
  // The bytes of [position, position + length) that exist, copied; how many.
  LONGLONG Read(LONGLONG position, LONGLONG length, BYTE* buffer);
  LONGLONG Size() const { return length_; }

 private:
  const BYTE* data_;
  LONGLONG length_;
};

class D_CMemReader;

class D_CMemReaderPin : public D_CBasePin, public D_IAsyncReader {
 public:
  D_CMemReaderPin(D_CMemReader* reader, D_CCritSec* lock, HRESULT* result);
  D_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckMediaType(const D_CMediaType* type) override;
  HRESULT GetMediaType(int position, D_CMediaType* type) override;
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  HRESULT Length(LONGLONG* total, LONGLONG* available) override;

 private:
  D_CMemReader* reader_;
};

class D_CMemReader : public D_CBaseFilter {
 public:
  D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result);
  ~D_CMemReader() override;
  int GetPinCount() override;
  D_CBasePin* GetPin(int n) override;

  D_CMemStream* Stream() { return stream_; }
  const D_CMediaType& OfferedType() const { return type_; }

 private:
  D_CCritSec lock_;
  D_CMemStream* stream_;
  D_CMediaType type_;
  D_CMemReaderPin* pin_ = nullptr;
};

inline constexpr CLSID CLSID_MemReader = {0x7A644453, 0x0200, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 2}};

// A new memory stream over the block, or null; DeleteMemStream (null too) deletes it.
D_CMemStream* CreateMemStream(const void* data, LONGLONG length);
void DeleteMemStream(D_CMemStream* stream);
// A new source filter (reference count 0) offering the stream with the type, or null.
D_CMemReader* CreateMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type);
