// A Media Foundation byte stream over the library's own stream functions (a plain file, an
// archive member or a memory image), so that a source reader can read whatever the library
// can: read-only and seekable, synchronous reads on the caller's thread and asynchronous reads
// served by a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod {

class D_SoundConvertMFByteStream final : public IMFByteStream {
 public:
  D_SoundConvertMFByteStream(const StreamSource* source, std::int64_t length);

  HRESULT QueryInterface(REFIID id, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT GetLength(QWORD* length) override;
  HRESULT SetLength(QWORD length) override;
  HRESULT GetCurrentPosition(QWORD* position) override;
  HRESULT SetCurrentPosition(QWORD position) override;
  HRESULT IsEndOfStream(BOOL* endOfStream) override;
  HRESULT Read(BYTE* buffer, ULONG size, ULONG* read) override;
  HRESULT BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback, D_IUnknown* state) override;
  HRESULT EndRead(IMFAsyncResult* result, ULONG* read) override;
  HRESULT Write(const BYTE* buffer, ULONG size, ULONG* written) override;
  HRESULT BeginWrite(const BYTE* buffer, ULONG size, IMFAsyncCallback* callback, D_IUnknown* state) override;
  HRESULT EndWrite(IMFAsyncResult* result, ULONG* written) override;
  HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) override;
  HRESULT Flush() override;
  HRESULT Close() override;

  // Starts the read thread. S_OK or E_FAIL.
  HRESULT StartReader();

 private:
  ~D_SoundConvertMFByteStream() override;
  static DWORD ReadThread(LPVOID self);
  // The source's position, under the lock.
  std::int64_t Tell() const;
  void ServeReads();
  void WakeReader();

  volatile LONG RefCount = 1;
  int ReadPending = 0;
  IMFAsyncResult* PendingResult = nullptr;
  BYTE* PendingBuffer = nullptr;
  ULONG PendingSize = 0;
  std::int64_t PendingStart = 0;
  int PendingRead = 0;
  int PendingDone = 0;  // the read thread has read the pending request
  StreamSource Source;
  std::int64_t Length;
  IMFAttributes* Attributes = nullptr;
  SectionLock Lock;
  HANDLE Thread = nullptr;
  // Wakes the read thread for a request or the close: it sleeps until then, never polls, so an
  // idle stream (a movie's, long after its end) costs nothing.
  std::mutex WakeLock;
  std::condition_variable Wake;
  bool WakeAsked = false;
  std::atomic<int> Quit{0};
  std::atomic<int> ThreadEnded{0};
};

// A new byte stream (reference count 1) over the source, which must outlive it; null when it
// cannot be made.
D_SoundConvertMFByteStream* CreateMFByteStream(const StreamSource* source, std::int64_t length);
HRESULT StartMFByteStreamReader(D_SoundConvertMFByteStream* stream);

}  // namespace ZeDod
