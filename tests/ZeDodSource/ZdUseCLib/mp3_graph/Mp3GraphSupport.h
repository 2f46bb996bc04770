// A scripted filter graph for the MP3 conversion: its Render reads the memory source's bytes,
// decodes them with libmpg123 (forced to 48 kHz stereo) and inserts a decoder filter that
// delivers that PCM on a streaming thread of its own, through the sample grabber already in
// the graph, to a renderer of the graph's choosing. Each step can be made to fail; every
// object the script makes is counted while it lives.
#pragma once

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComClasses.h"
#include "platform/dshow/MemReader.h"
#include "tests/ZeDodSource/Windows/ZdUseCStrmBaseFilter/StrmTestPins.h"
#include "ZeDodSource/Windows/ZdMovieWin/DShowGraph.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/SampleGrabber.h"

namespace zd_mp3_test {

using Bytes = std::vector<std::uint8_t>;

// libmpg123's decode of the whole image as 16-bit stereo at 48 kHz (other rates resampled).
inline Bytes DecodeMp3(const Bytes& mp3) {
  Bytes pcm;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (h == nullptr) return pcm;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Clearing every output format first leaves the one set next as the only choice, so the library
  // must convert any stream to it.
  mpg123_format_none(h);
  if (mpg123_format(h, 48000, MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK && mpg123_open_feed(h) == MPG123_OK &&
      mpg123_feed(h, mp3.data(), mp3.size()) == MPG123_OK) {
    for (;;) {
      unsigned char chunk[16384];
      std::size_t got = 0;
      const int r = mpg123_read(h, chunk, sizeof chunk, &got);
      pcm.insert(pcm.end(), chunk, chunk + got);
      // The first read normally reports the new format and may carry no bytes, so it must not end
      // the loop. All the input was fed at once, so a request for more data means the end. Bytes
      // that came with the last result are already in pcm, and input that is not MPEG audio leaves
      // pcm empty.
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
  }
  mpg123_delete(h);
  return pcm;
}

struct GraphScript {
  bool failAddGrabber = false, failAddSource = false, failAddNullRenderer = false;
  // failConnect acts only on the graph's Connect. ConnectDirect and the connections made inside
  // Render ignore it.
  bool failRender = false, failConnect = false;
  bool failMediaFilter = false, failControl = false, failEvent = false;
  bool abort = false;                     // the run ends with EC_ERRORABORT
  GUID formatType = FORMAT_WaveFormatEx;  // of the decoder's output
  WORD formatTag = 1;
  // 4608 bytes are 1152 stereo frames of 4 bytes, 24 ms at 48 kHz. The value must be above zero,
  // since Stream advances by it, and must not grow once the pins are connected, since it also
  // sizes the buffers.
  int chunkBytes = 4608;                  // bytes per delivered sample
  bool clockCleared = false;              // SetSyncSource(null) reached the graph
  std::vector<std::string> added;         // the names filters were added under, in order
};
// Read without a null check by the graph, the clock and the decoder, also on the streaming thread,
// so it must be set before a graph is made and stay valid until the graph is gone.
inline GraphScript* script = nullptr;
// Graphs, decoders and sinks count themselves. A FilterList or GraphClock does not, but one that
// is never released keeps its filters or its graph alive, which shows here.
inline std::atomic<int> liveObjects{0};

// The decoder: a pulled input pin and an output pin that pushes PCM.
class DecoderFilter;

class DecoderInPin : public D_CBasePin {
 public:
  DecoderInPin(D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result)
      : D_CBasePin("decoder in", filter, lock, result, u"In", PINDIR_INPUT) {}
  // Only the major type is compared, so a byte stream of any subtype is accepted. S_FALSE passes
  // SUCCEEDED, so the answer has to be compared with S_OK.
  HRESULT CheckMediaType(const D_CMediaType* type) override {
    return IsEqualGUID(type->majortype, MEDIATYPE_Stream) ? S_OK : S_FALSE;
  }
};

// Offers and accepts only the type it was built with, so what the script says about the format
// decides whether the next filter connects.
class DecoderOutPin : public D_CBaseOutputPin {
 public:
  DecoderOutPin(D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* result, D_CMediaType type)
      : D_CBaseOutputPin("decoder out", filter, lock, result, u"Out"), type_(std::move(type)) {}
  HRESULT CheckMediaType(const D_CMediaType* type) override { return type_.MatchesPartial(type) ? S_OK : S_FALSE; }
  HRESULT GetMediaType(int position, D_CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
  }
  // Stream copies up to chunkBytes into a buffer without asking for its size, so each buffer must
  // hold at least that much.
  HRESULT DecideBufferSize(D_IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    ALLOCATOR_PROPERTIES wanted = *request, actual{};
    wanted.cBuffers = 4;
    wanted.cbBuffer = script->chunkBytes;
    return allocator->SetProperties(&wanted, &actual);
  }

 private:
  D_CMediaType type_;
};

class DecoderFilter : public D_CBaseFilter {
 public:
  explicit DecoderFilter(Bytes pcm) : D_CBaseFilter("decoder", nullptr, &lock_, CLSID{}), pcm_(std::move(pcm)) {
    HRESULT hr = S_OK;
    D_CMediaType type(MEDIATYPE_Audio);
    type.subtype = MEDIASUBTYPE_PCM;
    // The script can announce another format type or tag here, while the samples stay 16-bit PCM.
    type.formattype = script->formatType;
    WAVEFORMATEX wave{};
    wave.wFormatTag = script->formatTag;
    // These numbers must agree with what DecodeMp3 produces: 2 channels of 2 bytes make a block of
    // 4, and 48000 blocks a second make 192000 bytes.
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = 4;
    wave.nAvgBytesPerSec = 192000;
    type.SetFormat(&wave, sizeof wave);
    in_ = new DecoderInPin(this, &lock_, &hr);
    out_ = new DecoderOutPin(this, &lock_, &hr, type);
    // This is the creator's reference, which Render gives back once the graph holds its own.
    AddRef();
    ++liveObjects;
  }
  ~DecoderFilter() override {
    // The thread uses out_ and pcm_, so it has to be joined before the pins are deleted.
    // Destroying a thread that is still joinable would also end the program.
    Halt();
    delete in_;
    delete out_;
    --liveObjects;
  }
  int GetPinCount() override { return 2; }
  D_CBasePin* GetPin(int n) override { return n == 0 ? static_cast<D_CBasePin*>(in_) : n == 1 ? out_ : nullptr; }
  D_CBasePin* In() { return in_; }
  D_CBasePin* Out() { return out_; }

  // Delivers the PCM from a thread of its own, then the end of the stream.
  void Stream() {
    thread_ = std::thread([this] {
      // With 10000 bytes and chunks of 4608 the samples carry 4608, 4608 and 784 bytes. quit_ is
      // looked at only between samples.
      for (std::size_t at = 0; at < pcm_.size() && !quit_; at += static_cast<std::size_t>(script->chunkBytes)) {
        D_IMediaSample* sample = nullptr;
        if (FAILED(out_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) break;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(script->chunkBytes), pcm_.size() - at);
        std::memcpy(data, pcm_.data() + at, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        out_->Deliver(sample);
        // Gives the buffer back to the allocator. There are only four, so keeping them would soon
        // leave none to deliver.
        sample->Release();
      }
      // Sent after an early exit too, and before done_ is set, so a waiter wakes only when the
      // last sample and the end of the stream have gone out.
      out_->DeliverEndOfStream();
      // done_ changes under the lock, so a waiter that has just tested it and is about to sleep
      // cannot miss the signal.
      std::lock_guard<std::mutex> hold(doneLock_);
      done_ = true;
      doneSignal_.notify_all();
    });
  }
  bool WaitDone(int ms) {
    std::unique_lock<std::mutex> hold(doneLock_);
    // Returns true at once if the stream ended earlier, and false on a timeout. A negative time
    // does not mean forever: done_ is tested and the call returns.
    return doneSignal_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return done_; });
  }
  // Waits for the sample being delivered to finish. It may be called repeatedly or before Stream,
  // because a thread that is not joinable is left alone.
  void Halt() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  D_CCritSec lock_;
  DecoderInPin* in_ = nullptr;
  DecoderOutPin* out_ = nullptr;
  Bytes pcm_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::mutex doneLock_;
  std::condition_variable doneSignal_;
  bool done_ = false;
};

// Serves both as the renderer that Render adds and as the null renderer from CreateNullRenderer.
class CountedSink : public zd_strm_test::TestSinkFilter {
 public:
  CountedSink() { ++liveObjects; }
  ~CountedSink() override { --liveObjects; }
};

// Returns the first pin of the wanted direction, or null. The reference that Next gave passes to
// the caller, who must release it; pins of the other direction are released here.
inline D_IPin* PinOf(D_IBaseFilter* filter, PIN_DIRECTION wanted) {
  D_IEnumPins* pins = nullptr;
  if (filter->EnumPins(&pins) != S_OK) return nullptr;
  D_IPin* pin = nullptr;
  D_IPin* found = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION side{};
    pin->QueryDirection(&side);
    if (side == wanted) found = pin;
    else pin->Release();
  }
  pins->Release();
  return found;
}

// Walks a copy of the graph's list and holds a reference on each filter, so filters added later do
// not appear and those listed stay alive until the last Release.
class FilterList final : public D_IEnumFilters {
 public:
  explicit FilterList(std::vector<D_IBaseFilter*> filters) : filters_(std::move(filters)) {
    for (D_IBaseFilter* f : filters_) f->AddRef();
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      for (D_IBaseFilter* f : filters_) f->Release();
      delete this;
    }
    return left;
  }
  // Hands out one filter per call whatever number is asked for, so callers should ask for one. The
  // caller owns the reference.
  HRESULT Next(ULONG, D_IBaseFilter** filters, ULONG* fetched) override {
    if (next_ >= filters_.size()) return S_FALSE;
    filters[0] = filters_[next_++];
    filters[0]->AddRef();
    if (fetched != nullptr) *fetched = 1;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Clone(D_IEnumFilters**) override { return E_NOTIMPL; }

 private:
  std::vector<D_IBaseFilter*> filters_;
  std::size_t next_ = 0;
  ULONG refs_ = 1;
};

class ScriptedGraph;

// The graph's IMediaFilter, a small object of its own that keeps the graph alive.
class GraphClock final : public D_IMediaFilter {
 public:
  explicit GraphClock(D_IUnknown* graph) : graph_(graph) { graph_->AddRef(); }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      graph_->Release();
      delete this;
    }
    return left;
  }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Run(REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
  HRESULT SetSyncSource(D_IReferenceClock* clock) override {
    // The last call counts: setting a real clock afterwards turns the flag back to false.
    script->clockCleared = clock == nullptr;
    return S_OK;
  }
  HRESULT GetSyncSource(D_IReferenceClock**) override { return E_NOTIMPL; }

 private:
  D_IUnknown* graph_;
  ULONG refs_ = 1;
};

class ScriptedGraph final : public D_IGraphBuilder, public D_IMediaControl, public D_IMediaEvent {
 public:
  ScriptedGraph() { ++liveObjects; }
  HRESULT QueryInterface(REFIID id, void** object) override {
    *object = nullptr;
    if (IsEqualGUID(id, IID_IGraphBuilder) || IsEqualGUID(id, IID_D_IUnknown)) {
      *object = static_cast<D_IGraphBuilder*>(this);
    } else if (IsEqualGUID(id, IID_IMediaControl) && !script->failControl) {
      *object = static_cast<D_IMediaControl*>(this);
    } else if (IsEqualGUID(id, IID_IMediaEvent) && !script->failEvent) {
      *object = static_cast<D_IMediaEvent*>(this);
    } else if (IsEqualGUID(id, IID_IMediaFilter) && !script->failMediaFilter) {
      *object = new GraphClock(static_cast<D_IGraphBuilder*>(this));
      // The new GraphClock starts with the caller's reference and took its own on the graph, so
      // the AddRef below must be skipped.
      return S_OK;
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT AddFilter(D_IBaseFilter* filter, LPCWSTR name) override {
    const std::u16string n(name);
    // Failures are chosen by the filter's name and come before anything is recorded, so a refused
    // filter is neither referenced nor listed.
    if ((n == u"SampleGrabber" && script->failAddGrabber) || (n == u"MemFile" && script->failAddSource) ||
        (n == u"File Renderer" && script->failAddNullRenderer)) {
      return E_FAIL;
    }
    // Each UTF-16 unit is cut to one char, which keeps ASCII names intact.
    script->added.push_back(std::string(n.begin(), n.end()));
    filter->AddRef();
    filter->JoinFilterGraph(this, name);
    filters_.push_back(filter);
    return S_OK;
  }
  HRESULT RemoveFilter(D_IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT EnumFilters(D_IUnknown** filters) override {
    *filters = new FilterList(filters_);
    return S_OK;
  }
  HRESULT FindFilterByName(LPCWSTR, D_IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT ConnectDirect(D_IPin* out, D_IPin* in, const AM_MEDIA_TYPE* type) override { return out->Connect(in, type); }
  HRESULT Reconnect(D_IPin*) override { return E_NOTIMPL; }
  HRESULT Disconnect(D_IPin* pin) override { return pin->Disconnect(); }
  HRESULT SetDefaultSyncSource() override { return S_OK; }
  HRESULT Connect(D_IPin* out, D_IPin* in) override {
    if (script->failConnect) return E_FAIL;
    return out->Connect(in, nullptr);
  }
  // A renderer behind the grabber, through a decoder when the bytes hold MPEG audio; straight
  // on the source's pin when they do not.
  HRESULT Render(D_IPin* out) override {
    if (script->failRender) return E_FAIL;
    D_IAsyncReader* reader = nullptr;
    // The pin to render must belong to a source that can be read at random, as the whole stream is
    // read here before anything is connected.
    if (FAILED(out->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)))) return E_FAIL;
    LONGLONG total = 0, available = 0;
    reader->Length(&total, &available);
    Bytes bytes(static_cast<std::size_t>(total));
    reader->SyncRead(0, static_cast<LONG>(total), bytes.data());
    reader->Release();
    Bytes pcm = DecodeMp3(bytes);
    auto* renderer = new CountedSink();
    HRESULT hr = S_OK;
    // No PCM means no decoder: decoder_ stays null, Run starts no thread and WaitForCompletion
    // never reports completion.
    if (pcm.empty()) {
      AddFilter(renderer, u"Stream Renderer");
      hr = out->Connect(renderer->Pin(), nullptr);
    } else {
      decoder_ = new DecoderFilter(std::move(pcm));
      AddFilter(decoder_, u"MPEG Audio Decoder");
      // From here only the reference in filters_ keeps the decoder alive, and decoder_ is a plain
      // pointer that is valid as long as the graph.
      decoder_->Release();
      AddFilter(renderer, u"Default DirectSound Device");
      // The first filter added is taken to be the sample grabber, so the caller must add it before
      // the source and any other filter.
      D_IPin* grabberIn = PinOf(filters_[0], PINDIR_INPUT);
      D_IPin* grabberOut = PinOf(filters_[0], PINDIR_OUTPUT);
      // The chain is joined from the source towards the renderer. The first refusal skips the rest
      // and its code is returned, while the filters stay in the graph.
      hr = out->Connect(decoder_->In(), nullptr);
      if (SUCCEEDED(hr)) hr = decoder_->Out()->Connect(grabberIn, nullptr);
      if (SUCCEEDED(hr)) hr = grabberOut->Connect(renderer->Pin(), nullptr);
      grabberIn->Release();
      grabberOut->Release();
    }
    renderer->Release();
    return hr;
  }
  HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  // D_IMediaControl
  HRESULT Run() override {
    // In DirectShow, pausing commits the allocators, without which no delivery buffer can be had.
    // The decoder's thread starts last, when every filter has been told to run.
    for (D_IBaseFilter* f : filters_) f->Pause();
    for (D_IBaseFilter* f : filters_) f->Run(0);
    if (decoder_ != nullptr) decoder_->Stream();
    return S_OK;
  }
  HRESULT Pause() override { return E_NOTIMPL; }
  HRESULT Stop() override {
    // The streaming thread is joined first, so that no sample is on its way into a filter while it
    // stops.
    if (decoder_ != nullptr) decoder_->Halt();
    for (D_IBaseFilter* f : filters_) f->Stop();
    return S_OK;
  }
  HRESULT GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
  // D_IMediaEvent
  HRESULT WaitForCompletion(LONG timeoutMs, LONG* eventCode) override {
    // A scripted abort is reported at once, without waiting for the decoder, whose thread may
    // still be delivering.
    if (script->abort) {
      *eventCode = EC_ERRORABORT;
      return S_OK;
    }
    // A timeout and a graph without a decoder give the same result, and eventCode is left
    // untouched.
    if (decoder_ == nullptr || !decoder_->WaitDone(timeoutMs)) return E_ABORT;
    *eventCode = EC_COMPLETE;
    return S_OK;
  }

 private:
  // A graph that goes stops, takes its filters apart and lets them go.
  ~ScriptedGraph() {
    Stop();
    // Connected pins hold references on each other, and through them on their filters, so every
    // connection is broken before the loop below releases any filter.
    for (D_IBaseFilter* f : filters_) {
      D_IEnumPins* pins = nullptr;
      if (f->EnumPins(&pins) != S_OK) continue;
      D_IPin* pin = nullptr;
      while (pins->Next(1, &pin, nullptr) == S_OK) {
        pin->Disconnect();
        pin->Release();
      }
      pins->Release();
    }
    for (D_IBaseFilter* f : filters_) f->Release();
    --liveObjects;
  }
  ULONG refs_ = 1;
  std::vector<D_IBaseFilter*> filters_;
  DecoderFilter* decoder_ = nullptr;
};

// The graph starts with one reference and a successful query adds the caller's. Dropping the first
// leaves the caller as sole owner, or deletes the graph when the interface was refused.
inline HRESULT CreateScriptedGraph(REFIID id, void** object) {
  auto* graph = new ScriptedGraph();
  const HRESULT result = graph->QueryInterface(id, object);
  graph->Release();
  return result;
}

inline HRESULT CreateNullRenderer(REFIID id, void** object) {
  auto* renderer = new CountedSink();
  const HRESULT result = renderer->QueryInterface(id, object);
  renderer->Release();
  return result;
}

}  // namespace zd_mp3_test
