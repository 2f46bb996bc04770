// The sample grabber between the test source and sink: its type filter, its callback with the
// segment-shifted times and the type-changed flag, the delivery buffer and its private
// allocator, and its pins and types.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ZeDodSource/Windows/ZdUseCStrmBaseFilter/StrmTestPins.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"

namespace {

using namespace ZeDod;
using namespace zd_strm_test;

// Exercises the sample grabber inside real pin connections. Every test but the last builds a
// GrabberChain, and settings such as the accepted type, the callback or the delivery buffer go on
// the grabber before Connect, because the delivery buffer is refused once the pins are connected.
// Samples enter through Push on the source pin and leave two traces: the Call list filled by the
// callback and the sink pin's received list. The tests compare these as soon as Push returns,
// without waiting.
D_CMediaType AudioType(const GUID& subtype) {
  D_CMediaType type(MEDIATYPE_Audio);
  type.subtype = subtype;
  type.formattype = FORMAT_WaveFormatEx;
  // 2 channels of 16 bits make a 4-byte block, and 44100 blocks a second make 176400 bytes. The
  // block stays PCM even when the subtype passed in is another one.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  type.SetFormat(&format, sizeof format);
  return type;
}

// Sets no subtype or format type, so as an accepted type it narrows by major type alone.
D_CMediaType MajorOnly(const GUID& major) {
  D_CMediaType type(major);
  type.bFixedSizeSamples = FALSE;
  type.lSampleSize = 0;
  return type;
}

// One callback invocation, held by value so that it can be checked after the sample has been
// released.
struct Call {
  REFERENCE_TIME start, stop;
  BOOL typeChanged;
  Bytes bytes;
};

// The user pointer must be the std::vector<Call> given to SetCallback, as the cast is unchecked.
// Both time pointers are read without a null test, so they must be set for each sample.
HRESULT RecordCall(D_IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL typeChanged, void* user) {
  Call call{*start, *stop, typeChanged, {}};
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Copies the actual data length, not the buffer size: a push of 3 bytes is recorded as 3 bytes
  // however large the buffer is.
  call.bytes.assign(data, data + sample->GetActualDataLength());
  static_cast<std::vector<Call>*>(user)->push_back(std::move(call));
  return S_OK;
}

// Source -> grabber -> sink.
class GrabberChain {
 public:
  // Starting from E_FAIL proves that the factory writes the result itself. The reference taken
  // here is the one the destructor drops.
  GrabberChain() {
    HRESULT hr = E_FAIL;
    grabber = CreateSampleGrabber(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    grabber->AddRef();
  }
  // The chain is stopped and disconnected while all three filters are still referenced, since
  // TearDownChain calls into each of them.
  ~GrabberChain() {
    TearDownChain({source, static_cast<D_IBaseFilter*>(grabber), sink});
    grabber->Release();
    source->Release();
    sink->Release();
  }
  // A copy would release the same three filters a second time.
  GrabberChain(const GrabberChain&) = delete;
  GrabberChain& operator=(const GrabberChain&) = delete;

  // Connects with the type; S_OK when both sides are connected and running.
  HRESULT Connect(const D_CMediaType& type) {
    // The type is imposed only on the source side; the grabber's output gets null and settles its
    // type with the sink. A result other than S_OK, even a success code, ends the attempt.
    HRESULT hr = source->Pin()->Connect(grabber->GetPin(0), &type);
    if (hr != S_OK) return hr;
    hr = grabber->GetPin(1)->Connect(sink->Pin(), nullptr);
    if (hr != S_OK) return hr;
    // Runs from the sink up to the source, so each receiver is running before the filter that
    // feeds it. Only failure codes stop the loop.
    for (D_IBaseFilter* f : {static_cast<D_IBaseFilter*>(sink), static_cast<D_IBaseFilter*>(grabber),
                             static_cast<D_IBaseFilter*>(source)}) {
      hr = f->Run(0);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // The test filters take their first reference in their own constructors, so the chain adds none
  // and only releases them.
  TestSourceFilter* source = new TestSourceFilter;
  TestSinkFilter* sink = new TestSinkFilter;
  D_CSampleGrabber* grabber = nullptr;
};

TEST(SampleGrabberTypes, TheAcceptedTypeFiltersByMajorSubtypeAndFormat) {
  struct Case {
    const char* name;
    // False leaves the grabber as created. True with an empty accepted type passes null, which
    // must clear an earlier type.
    bool set;
    D_CMediaType accepted;
    D_CMediaType offered;
    HRESULT result;
  };
  // Clearing the format type takes it out of the match, so a refusal in the subtype cases comes
  // from the subtype alone.
  D_CMediaType pcmWithoutFormat = AudioType(MEDIASUBTYPE_PCM);
  pcmWithoutFormat.formattype = GUID_NULL;
  const Case cases[] = {
      {"empty takes audio", false, D_CMediaType(), AudioType(MEDIASUBTYPE_PCM), S_OK},
      {"empty takes video", false, D_CMediaType(), VideoType(MEDIASUBTYPE_RGB32, 4, 4), S_OK},
      {"reset to empty", true, D_CMediaType(), VideoType(MEDIASUBTYPE_RGB32, 4, 4), S_OK},
      {"major takes PCM", true, MajorOnly(MEDIATYPE_Audio), AudioType(MEDIASUBTYPE_PCM), S_OK},
      {"major takes MPEG", true, MajorOnly(MEDIATYPE_Audio), AudioType(MEDIASUBTYPE_MPEG1AudioPayload), S_OK},
      {"major refuses video", true, MajorOnly(MEDIATYPE_Audio), VideoType(MEDIASUBTYPE_RGB32, 4, 4),
       VFW_E_TYPE_NOT_ACCEPTED},
      {"subtype takes its own", true, pcmWithoutFormat, AudioType(MEDIASUBTYPE_PCM), S_OK},
      {"subtype refuses another", true, pcmWithoutFormat, AudioType(MEDIASUBTYPE_MPEG1AudioPayload),
       VFW_E_TYPE_NOT_ACCEPTED},
      {"format refuses another", true, AudioType(MEDIASUBTYPE_PCM),
       [] {
         // Major type and subtype still match, which leaves the format type as the only ground for
         // refusal.
         D_CMediaType t = AudioType(MEDIASUBTYPE_PCM);
         t.formattype = FORMAT_VideoInfo;
         return t;
       }(),
       VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& c : cases) {
    // A new chain for each case keeps accepted types and connections from carrying over.
    GrabberChain chain;
    if (c.set) {
      // An accepted type, then the case's (none resets it).
      const D_CMediaType stream = MajorOnly(MEDIATYPE_Stream);
      // In "reset to empty" this stream type would still be in force and refuse the RGB32 video if
      // null did not clear it.
      ASSERT_EQ(chain.grabber->SetAcceptedMediaType(&stream), S_OK);
      ASSERT_EQ(chain.grabber->SetAcceptedMediaType(c.accepted.IsValid() ? &c.accepted : nullptr), S_OK);
    }
    EXPECT_EQ(chain.grabber->CheckInputType(&c.offered), c.result) << c.name;
    // The same answer over a real connection.
    EXPECT_EQ(chain.source->Pin()->Connect(chain.grabber->GetPin(0), &c.offered), c.result) << c.name;
    EXPECT_EQ(chain.grabber->GetPin(0)->IsConnected(), c.result == S_OK) << c.name;
  }
}

TEST(SampleGrabberTypes, PinsTypesAndTheConnectedTypeAnswerAsSpecified) {
  GrabberChain chain;
  D_CSampleGrabber* g = chain.grabber;
  EXPECT_EQ(g->GetPinCount(), 2);
  EXPECT_NE(g->GetPin(0), nullptr);
  EXPECT_NE(g->GetPin(1), nullptr);
  EXPECT_EQ(g->GetPin(2), nullptr);
  EXPECT_EQ(g->GetPin(-1), nullptr);

  AM_MEDIA_TYPE connected{};
  EXPECT_EQ(g->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);

  const D_CMediaType accepted = AudioType(MEDIASUBTYPE_PCM);
  ASSERT_EQ(g->SetAcceptedMediaType(&accepted), S_OK);
  D_CMediaType at;
  EXPECT_EQ(g->GrabberInPin()->GetMediaType(0, &at), S_OK);
  EXPECT_TRUE(IsEqualGUID(at.subtype, MEDIASUBTYPE_PCM));
  // VFW_S_NO_MORE_ITEMS is a success code, so a SUCCEEDED test could not tell it from a returned
  // type.
  EXPECT_EQ(g->GrabberInPin()->GetMediaType(1, &at), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(g->GrabberInPin()->GetMediaType(-1, &at), E_INVALIDARG);

  // The grabber's own interface, and the filter's.
  D_IGrabberSample* own = nullptr;
  ASSERT_EQ(g->QueryInterface(IID_IGrabberSample, reinterpret_cast<void**>(&own)), S_OK);
  EXPECT_EQ(own, static_cast<D_IGrabberSample*>(g));
  own->Release();
  D_IBaseFilter* filter = nullptr;
  // The pointer is still valid after its Release because the chain holds a reference of its own.
  ASSERT_EQ(own->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  filter->Release();

  ASSERT_EQ(chain.Connect(accepted), S_OK);
  ASSERT_EQ(g->GetConnectedMediaType(&connected), S_OK);
  EXPECT_TRUE(IsEqualGUID(connected.subtype, MEDIASUBTYPE_PCM));
  EXPECT_EQ(connected.cbFormat, sizeof(WAVEFORMATEX));
  // The returned type carries its own format block, which the caller has to free.
  FreeMediaType(connected);
}

TEST(SampleGrabberStream, TheCallbackGetsSegmentShiftedTimesAndEachTypeChangeOnce) {
  GrabberChain chain;
  std::vector<Call> calls;
  ASSERT_EQ(chain.grabber->SetCallback(&RecordCall, &calls), S_OK);
  ASSERT_EQ(chain.Connect(AudioType(MEDIASUBTYPE_PCM)), S_OK);
  // The segment start is added to both times: a sample pushed as 100 to 200 reaches the callback
  // as 5100 to 5200.
  ASSERT_EQ(chain.source->Pin()->DeliverNewSegment(5000, 90000, 1.0), S_OK);
  const D_CMediaType changed = AudioType(MEDIASUBTYPE_MPEG1AudioPayload);
  ASSERT_EQ(chain.source->Pin()->Push({1, 2, 3}, 100, 200), S_OK);
  ASSERT_EQ(chain.source->Pin()->Push({4, 5}, 200, 300), S_OK);
  // The new type travels on this sample only. The next push carries none, so its flag drops back
  // to FALSE.
  ASSERT_EQ(chain.source->Pin()->Push({6}, 300, 400, &changed), S_OK);
  ASSERT_EQ(chain.source->Pin()->Push({7, 8}, 400, 500), S_OK);
  ASSERT_EQ(calls.size(), 4u);
  const REFERENCE_TIME starts[] = {5100, 5200, 5300, 5400};
  // The connection set the first type; the sample with a new type sets the flag again.
  const BOOL flags[] = {TRUE, FALSE, TRUE, FALSE};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].start, starts[i]) << i;
    EXPECT_EQ(calls[i].stop, starts[i] + 100) << i;
    EXPECT_EQ(calls[i].typeChanged, flags[i]) << i;
  }
  EXPECT_EQ(calls[0].bytes, (Bytes{1, 2, 3}));
  // Every sample went on downstream.
  ASSERT_EQ(chain.sink->Pin()->received.size(), 4u);
  EXPECT_EQ(chain.sink->Pin()->received[3].bytes, (Bytes{7, 8}));
  // Without a callback samples pass untouched.
  ASSERT_EQ(chain.grabber->SetCallback(nullptr, nullptr), S_OK);
  ASSERT_EQ(chain.source->Pin()->Push({9}, 500, 600), S_OK);
  EXPECT_EQ(calls.size(), 4u);
  EXPECT_EQ(chain.sink->Pin()->received.size(), 5u);
}

TEST(SampleGrabberDelivery, TheDeliveryBufferIsRefusedUnlessOneBufferOnUnconnectedPins) {
  alignas(16) BYTE buffer[256] = {};
  GrabberChain chain;
  D_CSampleGrabber* g = chain.grabber;
  // The fields are count, size, alignment and prefix. Two buffers are refused here on the filter,
  // while the pin's own SetDeliveryBuffer takes two in the next test.
  EXPECT_EQ(g->SetDeliveryBuffer({2, 64, 16, 0}, buffer), E_INVALIDARG);
  EXPECT_EQ(g->SetDeliveryBuffer({1, 64, 16, 0}, nullptr), E_POINTER);
  EXPECT_EQ(g->SetDeliveryBuffer({1, 64, 16, 0}, buffer), S_OK);
  ASSERT_NE(g->GrabberInPin()->PrivateAllocator, nullptr);
  ASSERT_EQ(chain.Connect(AudioType(MEDIASUBTYPE_PCM)), S_OK);
  // The same arguments succeeded above; only the connection made since then turns them down.
  EXPECT_EQ(g->SetDeliveryBuffer({1, 64, 16, 0}, buffer), E_INVALIDARG);
}

TEST(SampleGrabberDelivery, ThePrivateAllocatorTakesOnlyTheStoredPropertiesAndCarvesTheBuffer) {
  alignas(16) BYTE buffer[256] = {};
  GrabberChain chain;
  D_CSampleGrabberInPin* pin = chain.grabber->GrabberInPin();
  // Two buffers straight on the pin, so the carving shows: (10 + 4) rounded to 8 is 16.
  ASSERT_EQ(pin->SetDeliveryBuffer({2, 10, 8, 4}, buffer), S_OK);
  D_IMemAllocator* allocator = nullptr;
  ASSERT_EQ(pin->GetAllocator(&allocator), S_OK);
  EXPECT_EQ(allocator, static_cast<D_IMemAllocator*>(pin->PrivateAllocator));
  ALLOCATOR_PROPERTIES required{};
  // The source's DecideBufferSize keeps such figures when it gets them; its default of 4096 bytes
  // would be more than this allocator grants.
  ASSERT_EQ(pin->GetAllocatorRequirements(&required), S_OK);
  EXPECT_EQ(required.cBuffers, 2);
  EXPECT_EQ(required.cbBuffer, 10);

  struct Case {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
  };
  // Alignment and prefix must equal the stored values, while count and size may be lower but not
  // higher.
  const Case cases[] = {
      {"another alignment", {2, 10, 4, 4}, VFW_E_BADALIGN},
      {"not a power of two", {2, 10, 3, 4}, VFW_E_BADALIGN},
      {"larger size", {2, 11, 8, 4}, E_FAIL},
      {"more buffers", {3, 10, 8, 4}, E_FAIL},
      {"another prefix", {2, 10, 8, 0}, E_FAIL},
      {"smaller size", {1, 6, 8, 4}, S_OK},
      {"the stored ones", {2, 10, 8, 4}, S_OK},
  };
  for (const Case& c : cases) {
    ALLOCATOR_PROPERTIES request = c.request, actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), c.result) << c.name;
    if (c.result == S_OK) {
      // A smaller request is granted without shrinking anything: asking for 1 buffer of 6 bytes
      // still reports 2 of 10.
      EXPECT_EQ(actual.cBuffers, 2) << c.name;
      EXPECT_EQ(actual.cbBuffer, 10) << c.name;
      EXPECT_EQ(actual.cbAlign, 8) << c.name;
      EXPECT_EQ(actual.cbPrefix, 4) << c.name;
    }
  }
  ALLOCATOR_PROPERTIES now{};
  ASSERT_EQ(allocator->GetProperties(&now), S_OK);
  EXPECT_EQ(now.cbBuffer, 10);
  ASSERT_EQ(allocator->Commit(), S_OK);
  D_IMediaSample* first = nullptr;
  D_IMediaSample* second = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  BYTE* a = nullptr;
  BYTE* b = nullptr;
  first->GetPointer(&a);
  second->GetPointer(&b);
  // Sorting the addresses keeps the test independent of the order in which the allocator hands out
  // its buffers.
  if (a > b) std::swap(a, b);
  // The slots start at 0 and 16, and the 4-byte prefix comes before the data, giving offsets 4 and
  // 20.
  EXPECT_EQ(a, buffer + 4);
  EXPECT_EQ(b, buffer + 16 + 4);
  // The size leaves out the 4 prefix bytes and the 2 bytes of padding in each 16-byte slot.
  EXPECT_EQ(first->GetSize(), 10);
  // Both out: the next request fails at once instead of waiting.
  D_IMediaSample* third = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&third, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  first->Release();
  second->Release();
  EXPECT_EQ(allocator->Decommit(), S_OK);
  // Another allocator is refused while the private one is set.
  HRESULT hr = S_OK;
  auto* other = new D_CMemAllocator("other", nullptr, &hr);
  other->AddRef();
  EXPECT_EQ(pin->NotifyAllocator(other, FALSE), E_FAIL);
  // The private allocator itself is accepted, so the refusal above depends on which allocator is
  // offered.
  EXPECT_EQ(pin->NotifyAllocator(allocator, FALSE), S_OK);
  other->Release();
  allocator->Release();
}

TEST(SampleGrabberDelivery, SamplesOfAConnectionLandInTheCallersBuffer) {
  alignas(16) BYTE buffer[128] = {};
  GrabberChain chain;
  std::vector<Call> calls;
  ASSERT_EQ(chain.grabber->SetCallback(&RecordCall, &calls), S_OK);
  // One slot needs 8 + 32 = 40 bytes, or 48 when rounded to 16, which fits in the 128.
  ASSERT_EQ(chain.grabber->SetDeliveryBuffer({1, 32, 16, 8}, buffer), S_OK);
  ASSERT_EQ(chain.Connect(AudioType(MEDIASUBTYPE_PCM)), S_OK);
  EXPECT_EQ(chain.grabber->GetPin(0)->IsConnected(), true);
  ASSERT_EQ(chain.source->Pin()->Push({10, 20, 30, 40}, 0, 10), S_OK);
  // The data begins after the 8-byte prefix. Finding it here shows that the connection really used
  // the private allocator.
  EXPECT_EQ(Bytes(buffer + 8, buffer + 12), (Bytes{10, 20, 30, 40}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bytes, (Bytes{10, 20, 30, 40}));
}

TEST(SampleGrabberLife, TheFactoryAndTheDeleterPairUp) {
  HRESULT hr = E_FAIL;
  D_CSampleGrabber* g = CreateSampleGrabber(nullptr, &hr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(g->GetPin(1), nullptr);
  // No reference was taken in this test, so the deleter ends the object's life instead of Release.
  // It must also accept null, and it serves the movie renderer as well.
  DeleteDirectShowObject(g);
  DeleteDirectShowObject(nullptr);
  D_CMovieRender* r = D_CMovieRender::CreateInstance(nullptr, &hr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(hr, S_OK);
  DeleteDirectShowObject(r);
}

}  // namespace
