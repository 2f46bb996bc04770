// Test-only filters that make real connections with the library's filters: a source whose
// output pin pushes samples (from the caller's thread or from a thread of its own) and a sink
// whose input pin records what arrives. Both stand on the base classes under test's feet.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/DShowBase.h"

namespace zd_strm_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr CLSID kTestSourceClass = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
inline constexpr CLSID kTestSinkClass = {0x11111111, 0x2222, 0x3333, {5, 5, 5, 5, 5, 5, 5, 5}};

// A video media type with a VIDEOINFO format of the given size and subtype (height negative
// for a top-down frame); palette entries may follow.
inline D_CMediaType VideoType(const GUID& subtype, int width, int height, int bitCount = 32,
                              const std::vector<RGBQUAD>& palette = {}) {
  D_CMediaType type(MEDIATYPE_Video);
  type.subtype = subtype;
  type.formattype = FORMAT_VideoInfo;
  VIDEOINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) info.bmiColors[i] = palette[i];
  type.SetFormat(&info, sizeof info);
  return type;
}

class TestSourceFilter;

class TestSourcePin : public D_CBaseOutputPin {
 public:
  TestSourcePin(TestSourceFilter* filter, D_CCritSec* lock, HRESULT* result);
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    return offered_.empty() || offered_[0].MatchesPartial(type) ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position >= static_cast<int>(offered_.size())) return VFW_S_NO_MORE_ITEMS;
    *type = offered_[static_cast<std::size_t>(position)];
    return S_OK;
  }
  HRESULT DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // What the receiving pin asks for when it asks, else two buffers of bufferSize.
    ALLOCATOR_PROPERTIES wanted = *request;
    if (wanted.cBuffers <= 0) wanted.cBuffers = 2;
    if (wanted.cbBuffer <= 0) wanted.cbBuffer = bufferSize;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&wanted, &actual);
  }

  // One sample of the bytes (its actual length the byte count), with times when given and a
  // type to switch to when given; the receiver's answer.
  HRESULT Push(const Bytes& bytes, REFERENCE_TIME start = -1, REFERENCE_TIME stop = -1,
               const AM_MEDIA_TYPE* newType = nullptr) {
    D_IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG n = static_cast<LONG>(bytes.size()) < sample->GetSize() ? static_cast<LONG>(bytes.size()) : sample->GetSize();
    std::memcpy(data, bytes.data(), static_cast<std::size_t>(n));
    sample->SetActualDataLength(n);
    if (start >= 0) sample->SetTime(&start, &stop);
    if (newType != nullptr) sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(newType));
    hr = Deliver(sample);
    sample->Release();
    return hr;
  }

  std::vector<D_CMediaType> offered_;
  LONG bufferSize = 4096;
};

class TestSourceFilter : public D_CBaseFilter {
 public:
  TestSourceFilter() : D_CBaseFilter("test source", nullptr, &ownLock_, kTestSourceClass) {
    HRESULT hr = S_OK;
    pin_ = new TestSourcePin(this, &ownLock_, &hr);
    AddRef();
  }
  ~TestSourceFilter() override {
    StopThread();
    delete pin_;
  }
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
  TestSourcePin* Pin() { return pin_; }

  // Pushes `count` samples, frame i % frames, from a thread of its own; Wait() joins it.
  void StartThread(std::vector<Bytes> frames, int count) {
    failures = 0;
    delivered = 0;
    thread_ = std::thread([this, frames = std::move(frames), count] {
      for (int i = 0; i < count; ++i) {
        const REFERENCE_TIME start = i * 1000LL, stop = start + 1000;
        if (pin_->Push(frames[static_cast<std::size_t>(i) % frames.size()], start, stop) != S_OK) ++failures;
        ++delivered;
      }
    });
  }
  void StopThread() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<int> failures{0};
  std::atomic<int> delivered{0};

 private:
  D_CCritSec ownLock_;
  TestSourcePin* pin_ = nullptr;
  std::thread thread_;
};

inline TestSourcePin::TestSourcePin(TestSourceFilter* filter, D_CCritSec* lock, HRESULT* result)
    : D_CBaseOutputPin("test source pin", filter, lock, result, u"Out") {}

// What reached the sink.
struct SinkRecord {
  Bytes bytes;
  REFERENCE_TIME start = 0, stop = 0;
  bool timed = false;
};

class TestSinkPin : public D_CBaseInputPin {
 public:
  TestSinkPin(D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result)
      : D_CBaseInputPin("test sink pin", filter, lock, result, u"In") {}
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    return accepted.IsValid() && !accepted.MatchesPartial(type) ? S_FALSE : S_OK;
  }
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0 || !offer.IsValid()) return VFW_S_NO_MORE_ITEMS;
    *type = offer;
    return S_OK;
  }
  HRESULT Receive(D_IMediaSample* sample) override {
    const HRESULT hr = D_CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    SinkRecord r;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    r.bytes.assign(data, data + sample->GetActualDataLength());
    r.timed = SUCCEEDED(sample->GetTime(&r.start, &r.stop));
    std::lock_guard<std::mutex> hold(mutex);
    received.push_back(std::move(r));
    return S_OK;
  }

  D_CMediaType accepted;  // empty: every type
  D_CMediaType offer;     // the one type the pin offers (none when empty)
  std::mutex mutex;
  std::vector<SinkRecord> received;
};

class TestSinkFilter : public D_CBaseFilter {
 public:
  TestSinkFilter() : D_CBaseFilter("test sink", nullptr, &ownLock_, kTestSinkClass) {
    HRESULT hr = S_OK;
    pin_ = new TestSinkPin(this, &ownLock_, &hr);
    AddRef();
  }
  ~TestSinkFilter() override { delete pin_; }
  int GetPinCount() override { return 1; }
  D_CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
  TestSinkPin* Pin() { return pin_; }

 private:
  D_CCritSec ownLock_;
  TestSinkPin* pin_ = nullptr;
};

// Stops and disconnects every pin of the filters (the connections hold references on the
// peers' filters, as in a graph that is torn down).
inline void TearDownChain(std::initializer_list<D_IBaseFilter*> filters) {
  for (D_IBaseFilter* f : filters) f->Stop();
  for (D_IBaseFilter* f : filters) {
    D_IEnumPins* pins = nullptr;
    if (f->EnumPins(&pins) != S_OK) continue;
    D_IPin* pin = nullptr;
    ULONG got = 0;
    while (pins->Next(1, &pin, &got) == S_OK && got == 1) {
      pin->Disconnect();
      pin->Release();
    }
    pins->Release();
  }
}

}  // namespace zd_strm_test
