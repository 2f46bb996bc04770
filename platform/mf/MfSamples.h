// The source reader's samples: one memory buffer each, whose block comes from the reader's
// spare block when it has one and goes back there when the sample is released.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/mf/MfUnknown.h"
#include "platform/mf/Mfapi.h"

namespace zd_mf {

// The reader's spare sample block: a released sample's bytes serve the next sample, so that a
// frame costs no fresh pages. Shared by the reader and its samples, which may outlive it.
class BlockPool {
 public:
  std::unique_ptr<BYTE[]> Take(std::size_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    if (spare_ != nullptr && spareSize_ == size) return std::move(spare_);
    return std::unique_ptr<BYTE[]>(new BYTE[size]);  // left unset: the frame covers all of it
  }
  void Give(std::unique_ptr<BYTE[]> block, std::size_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    spare_ = std::move(block);
    spareSize_ = size;
  }

 private:
  std::mutex lock_;
  std::unique_ptr<BYTE[]> spare_;
  std::size_t spareSize_ = 0;
};

class MemoryBuffer final : public Unknown<IMFMediaBuffer> {
 public:
  MemoryBuffer(std::shared_ptr<BlockPool> pool, std::size_t size)
      : pool_(std::move(pool)), data_(pool_->Take(size)), size_(size) {}
  ~MemoryBuffer() override { pool_->Give(std::move(data_), size_); }
  BYTE* Data() { return data_.get(); }
  HRESULT QueryInterface(REFIID id, void** object) override { return Answer(id, {IID_IMFMediaBuffer}, object); }
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    if (data == nullptr) return E_INVALIDARG;
    *data = data_.get();
    if (maxLength != nullptr) *maxLength = static_cast<DWORD>(size_);
    if (currentLength != nullptr) *currentLength = static_cast<DWORD>(size_);
    return S_OK;
  }
  HRESULT Unlock() override { return S_OK; }
  HRESULT GetCurrentLength(DWORD* length) override {
    if (length == nullptr) return E_INVALIDARG;
    *length = static_cast<DWORD>(size_);
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* length) override { return GetCurrentLength(length); }

 private:
  std::shared_ptr<BlockPool> pool_;
  std::unique_ptr<BYTE[]> data_;
  std::size_t size_;
};

class Sample final : public Unknown<IMFSample> {
 public:
  Sample(IMFMediaBuffer* buffer, LONGLONG time, LONGLONG duration) : buffer_(buffer), time_(time), duration_(duration) {}
  HRESULT QueryInterface(REFIID id, void** object) override { return Answer(id, {IID_IMFSample}, object); }
  HRESULT GetSampleTime(LONGLONG* time) override {
    if (time == nullptr) return E_INVALIDARG;
    *time = time_;
    return S_OK;
  }
  HRESULT GetSampleDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_INVALIDARG;
    *duration = duration_;
    return S_OK;
  }
  HRESULT GetBufferCount(DWORD* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    if (buffer == nullptr) return E_INVALIDARG;
    buffer_->AddRef();
    *buffer = buffer_;
    return S_OK;
  }

 private:
  ~Sample() { buffer_->Release(); }
  IMFMediaBuffer* buffer_;
  LONGLONG time_, duration_;
};

}  // namespace zd_mf
