// The byte stream over the library's memory streams: synchronous and asynchronous reads, the
// one pending request, the end of the stream, seeks, its close, and a source reader decoding
// a movie through it exactly as from the file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/ZeDodSource/Windows/ZdMovieWin/ReferenceDecode.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MFByteStream.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "tests/support/PollUntil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFixture(const std::string& name) {
  std::ifstream in(zd_mf_test::MovieFixturePath(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts its calls and keeps the last result for the test's EndRead.
class Callback final : public IMFAsyncCallback {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Invoke(IMFAsyncResult* result) override {
    result->AddRef();
    last.store(result);
    ++calls;
    return S_OK;
  }
  // The result of the first call, once it came.
  IMFAsyncResult* Await() {
    zd_test::PollUntil([this] { return calls.load() != 0; });
    return last.load();
  }
  ~Callback() {
    if (IMFAsyncResult* result = last.load()) result->Release();
  }
  std::atomic<ULONG> refs{1};
  std::atomic<int> calls{0};
  std::atomic<IMFAsyncResult*> last{nullptr};
};

class ByteStream : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ReadFixture("tiny.mp4");
    ASSERT_GT(bytes_.size(), 1000u);
    source_ = ZeDod::StreamSource{ZeDod::GetMemoryStreamFunctions(),
                                  ZeDod::CreateMemoryStream(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()))};
    stream_ = ZeDod::CreateMFByteStream(&source_, static_cast<std::int64_t>(bytes_.size()));
    ASSERT_NE(stream_, nullptr);
    ASSERT_EQ(ZeDod::StartMFByteStreamReader(stream_), S_OK);
  }
  void TearDown() override {
    if (stream_ != nullptr) {
      EXPECT_EQ(stream_->Release(), 0u);
    }
    ZeDod::CloseMemoryStream(source_.data);
  }
  Bytes bytes_;
  ZeDod::StreamSource source_{};
  ZeDod::D_SoundConvertMFByteStream* stream_ = nullptr;
};

TEST_F(ByteStream, AnswersAsAReadOnlySeekableStream) {
  DWORD capabilities = 0;
  EXPECT_EQ(stream_->GetCapabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE);
  QWORD length = 0;
  EXPECT_EQ(stream_->GetLength(&length), S_OK);
  EXPECT_EQ(length, bytes_.size());
  ULONG written = 0;
  EXPECT_EQ(stream_->Write(bytes_.data(), 4, &written), E_NOTIMPL);
  EXPECT_EQ(stream_->SetLength(10), E_NOTIMPL);
  EXPECT_EQ(stream_->Flush(), E_NOTIMPL);
  // The attribute store behind its own interface, the stream behind its; nothing else.
  void* object = nullptr;
  EXPECT_EQ(stream_->QueryInterface(IID_IMFByteStream, nullptr), E_INVALIDARG);
  ASSERT_EQ(stream_->QueryInterface(IID_IMFAttributes, &object), S_OK);
  auto* attributes = static_cast<IMFAttributes*>(object);
  UINT32 count = 1;
  EXPECT_EQ(attributes->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  attributes->Release();
  EXPECT_EQ(stream_->QueryInterface(IID_IMFSourceReader, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ByteStream, ReadsSeeksAndFindsItsEndExactlyAtTheLength) {
  BYTE buffer[64];
  ULONG read = 0;
  ASSERT_EQ(stream_->Read(buffer, 16, &read), S_OK);
  EXPECT_EQ(read, 16u);
  EXPECT_TRUE(std::equal(buffer, buffer + 16, bytes_.begin()));
  QWORD position = 0;
  ASSERT_EQ(stream_->Seek(msoCurrent, 100, 0, &position), S_OK);
  EXPECT_EQ(position, 116u);
  EXPECT_EQ(stream_->Seek(static_cast<MFBYTESTREAM_SEEK_ORIGIN>(2), 0, 0, &position), E_INVALIDARG);
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 116u) << "a refused seek moves nothing";
  BOOL end = TRUE;
  ASSERT_EQ(stream_->SetCurrentPosition(bytes_.size() - 1), S_OK);
  EXPECT_EQ(stream_->IsEndOfStream(&end), S_OK);
  EXPECT_FALSE(end);
  ASSERT_EQ(stream_->Read(buffer, 64, &read), S_OK);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(buffer[0], bytes_.back());
  EXPECT_EQ(stream_->IsEndOfStream(&end), S_OK);
  EXPECT_TRUE(end);
}

TEST_F(ByteStream, KeepsOneAsynchronousReadAndHoldsThePositionForIt) {
  Callback callback;
  BYTE first[100], second[100];
  ASSERT_EQ(stream_->SetCurrentPosition(10), S_OK);
  ASSERT_EQ(stream_->BeginRead(first, 100, &callback, nullptr), S_OK);
  EXPECT_EQ(stream_->BeginRead(second, 100, &callback, nullptr), E_FAIL);
  // While the request is pending nothing else reads or moves the source.
  ULONG read = 0;
  EXPECT_EQ(stream_->Read(second, 10, &read), E_FAIL);
  QWORD position = 0;
  EXPECT_EQ(stream_->Seek(msoBegin, 0, 0, &position), MF_E_INVALIDREQUEST);
  IMFAsyncResult* result = callback.Await();
  ASSERT_NE(result, nullptr) << "the read thread completes the first request";
  EXPECT_EQ(callback.calls.load(), 1);
  // Only that request's result ends it.
  IMFAsyncResult* other = nullptr;
  ASSERT_EQ(MFCreateAsyncResult(nullptr, &callback, nullptr, &other), S_OK);
  EXPECT_EQ(stream_->EndRead(other, &read), E_FAIL);
  other->Release();
  ASSERT_EQ(stream_->EndRead(result, &read), S_OK);
  EXPECT_EQ(read, 100u);
  EXPECT_TRUE(std::equal(first, first + 100, bytes_.begin() + 10));
  EXPECT_EQ(stream_->EndRead(result, &read), E_FAIL) << "ended once";
  EXPECT_EQ(stream_->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 110u);
  // The next request reads on.
  Callback again;
  ASSERT_EQ(stream_->BeginRead(second, 50, &again, nullptr), S_OK);
  IMFAsyncResult* next = again.Await();
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(stream_->EndRead(next, &read), S_OK);
  EXPECT_EQ(read, 50u);
  EXPECT_TRUE(std::equal(second, second + 50, bytes_.begin() + 110));
}

// With no read pending the read thread ends at the close, which may be made and ended again
// (how soon it ends is bench/platform_movie's ByteStreamClose).
TEST_F(ByteStream, ClosesWithNoReadPendingAndStartsAgain) {
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      ASSERT_EQ(stream_->StartReader(), S_OK);
    }
    ASSERT_EQ(stream_->Close(), S_OK);
  }
  EXPECT_EQ(stream_->Close(), S_OK) << "closing again does nothing";
}

// Every sample of the reader as compact I420 bytes.
std::vector<Bytes> ReadAllSamples(IMFSourceReader* reader) {
  std::vector<Bytes> samples;
  IMFMediaType* type = nullptr;
  if (FAILED(MFCreateMediaType(&type))) return samples;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
  const HRESULT set = reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, type);
  type->Release();
  if (FAILED(set)) return samples;
  for (;;) {
    DWORD flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    if (FAILED(reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, nullptr, &flags, &time, &sample)) ||
        sample == nullptr)
      break;
    IMFMediaBuffer* buffer = nullptr;
    sample->ConvertToContiguousBuffer(&buffer);
    BYTE* data = nullptr;
    DWORD length = 0;
    buffer->Lock(&data, nullptr, &length);
    samples.emplace_back(data, data + length);
    buffer->Unlock();
    buffer->Release();
    sample->Release();
  }
  return samples;
}

TEST_F(ByteStream, ASourceReaderOverItDecodesTheMovieAsFromTheFile) {
  IMFSourceReader* overStream = nullptr;
  ASSERT_EQ(MFCreateSourceReaderFromByteStream(stream_, nullptr, &overStream), S_OK);
  const std::string path = zd_mf_test::MovieFixturePath("tiny.mp4");
  const std::u16string wide(path.begin(), path.end());
  IMFSourceReader* overFile = nullptr;
  ASSERT_EQ(MFCreateSourceReaderFromURL(wide.c_str(), nullptr, &overFile), S_OK);
  const std::vector<Bytes> fromStream = ReadAllSamples(overStream);
  const std::vector<Bytes> fromFile = ReadAllSamples(overFile);
  overStream->Release();
  overFile->Release();
  ASSERT_EQ(fromStream.size(), 30u);
  EXPECT_TRUE(fromStream == fromFile);
  // And both are the reference decode's planes.
  const auto reference = zd_mf_test::DecodeReference(path);
  ASSERT_EQ(reference.frames.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) {
    const auto& r = reference.frames[i];
    Bytes i420 = r.y;
    for (std::size_t k = 0; k < r.uv.size(); k += 2) i420.push_back(r.uv[k]);
    for (std::size_t k = 1; k < r.uv.size(); k += 2) i420.push_back(r.uv[k]);
    EXPECT_TRUE(fromStream[i] == i420) << i;
  }
}

TEST_F(ByteStream, AFileNoReaderKnowsIsRefusedByTheReader) {
  const Bytes text(4096, 'x');
  ZeDod::StreamSource source{ZeDod::GetMemoryStreamFunctions(),
                             ZeDod::CreateMemoryStream(text.data(), static_cast<std::uint32_t>(text.size()))};
  ZeDod::D_SoundConvertMFByteStream* stream = ZeDod::CreateMFByteStream(&source, static_cast<std::int64_t>(text.size()));
  IMFSourceReader* reader = reinterpret_cast<IMFSourceReader*>(1);
  EXPECT_EQ(MFCreateSourceReaderFromByteStream(stream, nullptr, &reader), MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(stream->Release(), 0u);
  ZeDod::CloseMemoryStream(source.data);
}

}  // namespace
