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

// A buffer of `size` bytes of the pool, whole and always full. A buffer made with its block
// filled later takes the block and fills it at the first lock (Fill), once.
class PoolBuffer : public Unknown<IMFMediaBuffer> {
 public:
  HRESULT QueryInterface(REFIID id, void** object) override { return Answer(id, {IID_IMFMediaBuffer}, object); }
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
    if (data == nullptr) return E_INVALIDARG;
    std::call_once(filled_, [this] {
      if (data_ == nullptr) {
        data_ = pool_->Take(size_);
        Fill(data_.get());
      }
    });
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

 protected:
  // The block taken now, or at the first lock (filled then).
  PoolBuffer(std::shared_ptr<BlockPool> pool, std::size_t size, bool takeNow)
      : pool_(std::move(pool)), data_(takeNow ? pool_->Take(size) : nullptr), size_(size) {}
  ~PoolBuffer() override {
    if (data_ != nullptr) pool_->Give(std::move(data_), size_);
  }
  virtual void Fill(BYTE* /*out*/) {}
  BYTE* Block() { return data_.get(); }

 private:
  std::shared_ptr<BlockPool> pool_;
  std::unique_ptr<BYTE[]> data_;
  std::size_t size_;
  std::once_flag filled_;
};

class MemoryBuffer final : public PoolBuffer {
 public:
  MemoryBuffer(std::shared_ptr<BlockPool> pool, std::size_t size) : PoolBuffer(std::move(pool), size, true) {}
  BYTE* Data() { return Block(); }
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
