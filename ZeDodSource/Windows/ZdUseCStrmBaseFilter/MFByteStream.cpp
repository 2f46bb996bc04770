/*
 * Answers Media Foundation's reads from the library's stream functions, which all share one
 * position in the source. Synchronous reads run on the caller's thread. An asynchronous read is
 * recorded by BeginRead, carried out by ServeReads on the reader thread, announced through the
 * callback and finished by EndRead, with one request outstanding at a time. Lock guards the
 * request fields and the position, while WakeLock guards only the wake flag. StartReader must have
 * run for asynchronous requests to be served, and Close joins the thread before the object goes
 * away.
 */
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MFByteStream.h"

#include "platform/kernel32/Kernel32Thread.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/kernel32/KernelObject.h"

namespace ZeDod {

namespace {

// Holds the byte stream's lock for a scope.
class Held {
 public:
  explicit Held(SectionLock* lock) : lock_(lock) { ZD_ACQUIRE_SECTION_LOCK(lock_); }
  ~Held() { ReleaseSectionLock(lock_); }
  // A copy would release the same lock a second time, so copying is ruled out.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  SectionLock* lock_;
};

}  // namespace

D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const StreamSource* source, std::int64_t length)
    : Source(*source), Length(length) {
  CreateSectionLock(&Lock);
  // If this fails and leaves Attributes null, QueryInterface answers E_NOINTERFACE for the
  // attributes instead of handing out a null object.
  MFCreateAttributes(&Attributes, 0);
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  // The reader thread uses the lock and the pending result, so it must be joined before either is
  // given up.
  Close();
  // Still set only when a request was begun but never finished by EndRead.
  if (PendingResult != nullptr) PendingResult->Release();
  if (Attributes != nullptr) Attributes->Release();
  DestroySectionLock(&Lock);
}

HRESULT D_SoundConvertMFByteStream::QueryInterface(REFIID id, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (ZdMfGuidEqual(id, IID_IMFByteStream) || ZdMfGuidEqual(id, IID_IUnknown)) {
    AddRef();
    *object = static_cast<IMFByteStream*>(this);
    return S_OK;
  }
  if (ZdMfGuidEqual(id, IID_IMFAttributes) && Attributes != nullptr) {
    // The attributes object keeps its own count, so the reference is taken there and not on the
    // stream.
    Attributes->AddRef();
    *object = Attributes;
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG D_SoundConvertMFByteStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&RefCount)); }

ULONG D_SoundConvertMFByteStream::Release() {
  // The count is kept in a local because the object's members are gone once delete has run.
  const LONG left = InterlockedDecrement(&RefCount);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_INVALIDARG;
  *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(QWORD* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = static_cast<QWORD>(Length);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

std::int64_t D_SoundConvertMFByteStream::Tell() const {
  // The read thread reads the source outside the lock: until it has, the position is where the
  // request started.
  if (ReadPending && !PendingDone) return PendingStart;
  // Once PendingDone is set, the source has already moved. A read of 4096 bytes begun at 1000
  // reports 1000 while it runs and 5096 afterwards, even before EndRead.
  return Source.functions.Tell(Source.data);
}

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(QWORD* position) {
  if (position == nullptr) return E_INVALIDARG;
  Held held(&Lock);
  *position = static_cast<QWORD>(Tell());
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position) {
  return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL* endOfStream) {
  if (endOfStream == nullptr) return E_INVALIDARG;
  Held held(&Lock);
  *endOfStream = Tell() >= Length ? TRUE : FALSE;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Read(BYTE* buffer, ULONG size, ULONG* read) {
  Held held(&Lock);
  // The request counts as pending until EndRead, not just until its bytes have arrived, so a
  // synchronous read is refused in that gap too.
  if (ReadPending) return E_FAIL;
  // With an element size of 1 the returned count is in bytes. A short or zero count near the end
  // is still S_OK, and the caller learns of it through *read.
  const std::size_t got = Source.functions.Read(buffer, 1, size, Source.data);
  if (read != nullptr) *read = static_cast<ULONG>(got);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback,
                                              D_IUnknown* state) {
  Held held(&Lock);
  if (ReadPending) return E_FAIL;
  IMFAsyncResult* result = nullptr;
  // The result carries the callback and the caller's state to the reader thread. The reference
  // made here belongs to the stream until EndRead or the destructor releases it.
  const HRESULT made = MFCreateAsyncResult(nullptr, callback, state, &result);
  if (FAILED(made)) return made;
  PendingResult = result;
  PendingBuffer = buffer;
  PendingSize = size;
  ReadPending = 1;
  PendingStart = Source.functions.Tell(Source.data);
  PendingRead = 0;
  PendingDone = 0;
  // Called with Lock held, after the fields are complete. The reader cannot look at them until
  // this method has returned and released Lock.
  WakeReader();
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
  Held held(&Lock);
  // Only the result object made by the matching BeginRead is accepted, so a stale or foreign one
  // cannot end the current request.
  if (!ReadPending || result == nullptr || result != PendingResult) return E_FAIL;
  if (read != nullptr) *read = static_cast<ULONG>(PendingRead);
  PendingResult->Release();
  PendingResult = nullptr;
  // Reopens the stream for the next Read, BeginRead or Seek.
  ReadPending = 0;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, D_IUnknown*) {
  return E_NOTIMPL;
}
HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                         QWORD* position) {
  Held held(&Lock);
  if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
  // A pending read owns the position until it completes: moving it would read elsewhere.
  if (ReadPending) return MF_E_INVALIDREQUEST;
  Source.functions.Seek(Source.data, offset, origin == msoBegin ? SEEK_SET : SEEK_CUR);
  if (position != nullptr) *position = static_cast<QWORD>(Source.functions.Tell(Source.data));
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Close() {
  if (Thread == nullptr) return S_OK;
  {
    // Held only for this block: the reader needs Lock to see Quit, so waiting for it with the lock
    // held would never end.
    Held held(&Lock);
    Quit = 1;
  }
  // An idle reader sleeps on Wake and would not notice Quit without this. A read already running
  // is completed and its callback invoked first, while one not yet started is dropped.
  WakeReader();
  while (!ThreadEnded) Sleep(2);
  // ThreadEnded is set just before the thread function returns, so the handle is waited on as well
  // to be sure the thread has really left.
  WaitForSingleObject(Thread, INFINITE);
  CloseHandle(Thread);
  Thread = nullptr;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::StartReader() {
  if (Thread != nullptr) return S_OK;
  // The flags are reset before the thread exists, because a leftover Quit from an earlier Close
  // would end the new one at its first wake.
  Quit = 0;
  {
    std::lock_guard<std::mutex> hold(WakeLock);
    WakeAsked = false;
  }
  ThreadEnded = 0;
  Thread = CreateThread(nullptr, 0, &D_SoundConvertMFByteStream::ReadThread, this, 0, nullptr);
  if (Thread == nullptr) return E_FAIL;
  return S_OK;
}

DWORD D_SoundConvertMFByteStream::ReadThread(LPVOID self) {
  static_cast<D_SoundConvertMFByteStream*>(self)->ServeReads();
  return 0;
}

void D_SoundConvertMFByteStream::WakeReader() {
  {
    // Setting the flag under the mutex keeps a wake from falling between the reader's test of
    // WakeAsked and its going to sleep.
    std::lock_guard<std::mutex> hold(WakeLock);
    WakeAsked = true;
  }
  Wake.notify_one();
}

void D_SoundConvertMFByteStream::ServeReads() {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(WakeLock);
      // The flag also remembers a wake asked for while the reader was busy, so a Close during a
      // long read is seen on the next pass. WakeLock is dropped before Lock is taken. BeginRead
      // nests them the other way round, and holding both here could deadlock.
      Wake.wait(hold, [this] { return WakeAsked; });
      WakeAsked = false;
    }
    ZD_ACQUIRE_SECTION_LOCK(&Lock);
    if (!Quit && ReadPending && !PendingDone) {
      BYTE* buffer = PendingBuffer;
      const ULONG size = PendingSize;
      ReleaseSectionLock(&Lock);
      // Outside the lock: the pending flag keeps Read and Seek off the source meanwhile.
      const std::size_t got = Source.functions.Read(buffer, 1, size, Source.data);
      ZD_ACQUIRE_SECTION_LOCK(&Lock);
      PendingRead = static_cast<int>(got);
      PendingDone = 1;
      IMFAsyncResult* result = PendingResult;
      // EndRead, called from the callback, releases the stream's reference. This extra one keeps
      // the result alive until MFInvokeCallback has returned.
      result->AddRef();
      ReleaseSectionLock(&Lock);
      // Invoked without Lock, so that EndRead or a new BeginRead can take it from whatever thread
      // the callback runs on.
      MFInvokeCallback(result);
      result->Release();
      continue;
    }
    const bool quit = Quit != 0;
    ReleaseSectionLock(&Lock);
    if (quit) {
      ThreadEnded = 1;
      return;
    }
  }
}

D_SoundConvertMFByteStream* CreateMFByteStream(const StreamSource* source, std::int64_t length) {
  if (source == nullptr || length < 0) return nullptr;
  return new D_SoundConvertMFByteStream(source, length);
}

HRESULT StartMFByteStreamReader(D_SoundConvertMFByteStream* stream) {
  return stream == nullptr ? E_FAIL : stream->StartReader();
}

}  // namespace ZeDod
