/*
 * Runs stream connections as handles whose transfers are started by socket notifications.
 * DispatchNetworkWindow polls the sockets, OnSocketMessage finds the handle that owns the reported
 * socket, and RecvSocket, SendSocket or AcceptNetWork then does the work, moving bytes between the
 * socket and the handle's two rings. The packet loops dispatch again after a packet, so handlers
 * can run inside handlers; a record must be looked up again after a dispatch that could have
 * released it. OpenNetworkLayer comes first, since the operations on connections return at once
 * while the open flag in gNetwork is 0.
 */
#include "ZeDodSource/ZdNetwork/ZdNetwork.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <netinet/in.h>

#include "platform/base/Utf16.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

using winsock::FD_ACCEPT;
using winsock::FD_CLOSE;
using winsock::FD_CONNECT;
using winsock::FD_READ;
using winsock::FD_WRITE;
using winsock::MSG_PEEK;

namespace {

NetworkState gNetwork{};
// Set while RecvSocket runs for whichever handle, so a notification dispatched from inside it
// cannot start a second receive; gInSend does the same for SendSocket. A receive may still start a
// send, and the other way round.
int gInRecv = 0;
int gInSend = 0;
void (*gLogObserver)(const char*) = nullptr;

// The network window of a layer opened here: its only messages are the socket notifications,
// handed straight to OnSocketMessage.
HWND const kNetworkWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4E57));

// Handles of type 10 are never closed while dispatch walks them; the lock is re-entrant.
struct NetworkLock {
  NetworkLock() { ZD_ACQUIRE_SECTION_LOCK(&HandleTypeTable[HANDLETYPE_NETWORK].Lock); }
  ~NetworkLock() { ReleaseSectionLock(&HandleTypeTable[HANDLETYPE_NETWORK].Lock); }
  NetworkLock(const NetworkLock&) = delete;
  NetworkLock& operator=(const NetworkLock&) = delete;
};

void NetworkLogText(const std::string& utf8) {
  if (gLogObserver) gLogObserver(utf8.c_str());
  const std::u16string wide = ZdUtf8ToUtf16(utf8);
  WriteLogText(reinterpret_cast<const WCHAR*>(wide.c_str()));
}

// Notifications for another window or message number are dropped, so only those registered with
// kSocketMessage on the layer's own window get through.
void ReceiveSocketNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void*) {
  if (window == gNetwork.NetworkWindow && message == kSocketMessage) OnSocketMessage(wParam, lParam);
}

// Dispatches the network window's pending messages; 0 while the window goes on, -1 once it
// has ended.
int DispatchNetworkWindow() {
  if (gNetwork.WindowDestroyed || gNetwork.NetworkWindow == nullptr) return -1;
  winsock::ZdPollSocketEvents(ReceiveSocketNotification, nullptr);
  return gNetwork.WindowDestroyed ? -1 : 0;
}

bool Closed() { return gNetwork.OpenFlag == 0; }

// A handle ready to use: its loads have ended.
NetworkHandle* UsableHandle(HandleValue handle) {
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_NETWORK) return nullptr;
  // The record is looked up only after this wait, so the pointer returned is not one taken before
  // the loads ran.
  if (IsHandleLoading(handle) == 1 && FinishHandleLoads(handle) < 0) return nullptr;
  return reinterpret_cast<NetworkHandle*>(LookupHandleRecord(handle));
}

// The handle type's delete callback: releasing a handle closes its socket and frees both rings
// here. 0 and INVALID_SOCKET both mean that there is no socket, which AcceptNetWork relies on when
// accept fails and it releases the new handle.
int DeleteNetworkRecord(HandleHeader* header) {
  auto* h = reinterpret_cast<NetworkHandle*>(header);
  if (h->Socket != 0 && h->Socket != winsock::INVALID_SOCKET) winsock::closesocket(h->Socket);
  h->Socket = winsock::INVALID_SOCKET;
  FreeRingBuffer(&h->ReceiveRing);
  FreeRingBuffer(&h->SendRing);
  return 0;
}

// Puts a new record into the connected state without a socket; the caller must store the socket
// after this call, which sets it to INVALID_SOCKET. The switches in gNetwork are negative ones: a
// nonzero NoPacketProtocol gives PacketProtocol 0, and NoAutoClose works likewise.
void SetUpConnection(NetworkHandle* h, int isIpv6) {
  h->IsUdp = 0;
  h->Valid = 1;
  h->IsIpv6 = isIpv6;
  h->Connected = 1;
  h->ConnectResult = 0;
  h->CloseArmed = 0;
  h->Reserved0 = 0;
  h->Reserved1 = 0;
  h->Reserved2 = 1;
  h->PacketProtocol = gNetwork.NoPacketProtocol ? 0 : 1;
  h->AutoClose = gNetwork.NoAutoClose ? 0 : 1;
  h->Socket = winsock::INVALID_SOCKET;
  if (h->PacketProtocol) {
    // ClearRingBuffer drops the data pointer without freeing it, so this must run on a new record;
    // on one with filled rings the blocks would leak.
    ClearRingBuffer(&h->ReceiveRing);
    ClearRingBuffer(&h->SendRing);
    h->ReceiveRemaining = 0;
    h->ReceivePacketSize = 0;
    h->CompleteBytes = 0;
    h->SendRemaining = 0;
    h->HeaderRemaining = 0;
  }
}

// The checks both transfer directions share; the handle, or null after logging why not.
NetworkHandle* TransferHandle(HandleValue handle, const char* where) {
  NetworkHandle* h = UsableHandle(handle);
  // A handle that is gone, of another type or whose load failed ends here without a log line; only
  // the two checks below write one.
  if (h == nullptr) return nullptr;
  if (!h->Valid) {
    WriteNetworkLog("有効なネットワークハンドルではありません in %s\n", where);
    return nullptr;
  }
  if (h->Error) {
    WriteNetworkLog("このネットワークハンドルにはエラーが発生しています in %s\n", where);
    return nullptr;
  }
  return h;
}

// Receives up to `want` bytes into the ring at its write position, wrapping once; the count,
// or -1 on a receive error before anything arrived.
int ReceiveIntoRing(NetworkHandle* h, int want) {
  RingBuffer& ring = h->ReceiveRing;
  // With capacity 1000, write position 900 and want 300, the first call reads up to 100 bytes and
  // the second up to 200 at the start of the block, leaving the write position at 200. The free
  // room is not checked here, so the caller must have grown the ring for `want` bytes.
  const int toEnd = ring.capacity - ring.writePosition;
  const int first = want < toEnd ? want : toEnd;
  int got = winsock::recv(h->Socket, reinterpret_cast<char*>(ring.data + ring.writePosition), first, 0);
  if (got < 0) return -1;
  ring.writePosition += got;
  // The second read is made only when the first filled its part completely; otherwise a gap would
  // be left in the stored bytes. Wrapping as soon as the end is reached also keeps toEnd above 0
  // for the next call.
  if (got == first && ring.writePosition == ring.capacity) {
    ring.writePosition = 0;
    if (want > first) {
      const int second = winsock::recv(h->Socket, reinterpret_cast<char*>(ring.data), want - first, 0);
      // A failed second read is not reported, because the bytes of the first are already in the
      // ring and must be counted.
      if (second > 0) {
        ring.writePosition = second;
        got += second;
      }
    }
  }
  ring.stored += got;
  return got;
}

// Sends up to `want` bytes from the ring's read position, wrapping once; the count, or -1 on
// a send error before anything left.
int SendFromRing(NetworkHandle* h, int want) {
  RingBuffer& ring = h->SendRing;
  const int toEnd = ring.capacity - ring.readPosition;
  const int first = want < toEnd ? want : toEnd;
  int sent = winsock::send(h->Socket, reinterpret_cast<const char*>(ring.data + ring.readPosition), first, 0);
  if (sent < 0) return -1;
  // The read position moves only by what send accepted, so the unsent rest stays in the ring and
  // is offered again by a later call.
  ring.readPosition += sent;
  if (sent == first && ring.readPosition == ring.capacity) {
    ring.readPosition = 0;
    if (want > first) {
      const int second = winsock::send(h->Socket, reinterpret_cast<const char*>(ring.data), want - first, 0);
      if (second > 0) {
        ring.readPosition = second;
        sent += second;
      }
    }
  }
  ring.stored -= sent;
  return sent;
}

// Takes packets off the socket until it runs dry. ReceiveRemaining at 0 means that a length comes
// next; above 0 it is the rest of a body begun by an earlier call, so one packet may arrive over
// many notifications. -1 means the handle has been marked with Error.
int RecvPackets(NetworkHandle* h) {
  for (;;) {
    if (h->ReceiveRemaining == 0) {
      std::int32_t length = 0;
      // The length is only peeked at first: if fewer than 4 bytes have arrived they stay in the
      // socket, and no partial length has to be remembered. The recv further down removes them.
      if (winsock::recv(h->Socket, reinterpret_cast<char*>(&length), 4, MSG_PEEK) < 4) return 0;
      // A length outside 0..64 MiB is a broken or hostile peer: reading it would pass a
      // negative size on or exhaust memory.
      if (length < 0 || length > kMaxNetworkPacketSize) {
        WriteNetworkLog("受信したパケットのサイズが不正です(データサイズ %d byte)", length);
        // With Error set, TransferHandle refuses the handle from now on and the next closing pass
        // of ProcessNetworkMessages closes it.
        h->Error = 1;
        return -1;
      }
      winsock::recv(h->Socket, reinterpret_cast<char*>(&length), 4, 0);
      h->ReceiveRemaining = length;
      h->ReceivePacketSize = length;
      // Room for the whole body is made before any of it is read, as ReceiveIntoRing relies on it.
      // If memory runs out, the packets already stored are lost too.
      if (GrowRingBuffer(&h->ReceiveRing, length) < 0) {
        WriteNetworkLog("受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", length);
        h->Error = 1;
        return -1;
      }
    }
    const int wanted = h->ReceiveRemaining;
    // A packet of length 0 has no body: got equals wanted at once and the loop can go on to the
    // next length.
    int got = wanted > 0 ? ReceiveIntoRing(h, wanted) : 0;
    if (got < 0) return 0;
    h->ReceiveRemaining -= got;
    // A packet counts only once its last byte is in: 100 bytes arriving as 60 and then 40 add
    // nothing the first time and 100 the second, while the ring's stored count grows both times.
    if (got == wanted) h->CompleteBytes += h->ReceivePacketSize;
    // The dispatch may run handlers for this same connection, so Valid is tested again before the
    // next packet. A short read ends the loop, and the next call picks up from ReceiveRemaining.
    if (DispatchNetworkWindow() != 0 || !h->Valid || got != wanted) return 0;
  }
}

// Each pass is in one of three states: HeaderRemaining above 0 resumes a length cut short,
// SendRemaining at 0 starts a new packet, and anything else resumes a body. The order of the tests
// matters, because the body must not go out before all 4 bytes of its length.
void SendPackets(NetworkHandle* h) {
  while (h->SendRing.stored > 0) {
    if (h->HeaderRemaining > 0) {
      // The header of the packet being sent is its length: the bytes still in flight.
      const std::int32_t length = h->SendRemaining;
      // SendRemaining has not changed since the length was begun, so the same 4 bytes can be
      // rebuilt from it. With 3 of them left, sending starts at offset 1.
      const char* header = reinterpret_cast<const char*>(&length) + (4 - h->HeaderRemaining);
      const int sent = winsock::send(h->Socket, header, h->HeaderRemaining, 0);
      if (sent < 0) return;
      h->HeaderRemaining -= sent;
      if (h->HeaderRemaining > 0) {
        winsock::ZdNoteSocketSendBlocked(h->Socket);
        return;
      }
    } else if (h->SendRemaining == 0) {
      // Everything stored at this moment becomes one packet: two appends of 100 and 200 bytes go
      // out as a single packet of 300. Bytes added later wait for the next packet, since this
      // length is already announced.
      h->SendRemaining = h->SendRing.stored;
      const std::int32_t length = h->SendRemaining;
      const int sent = winsock::send(h->Socket, reinterpret_cast<const char*>(&length), 4, 0);
      if (sent < 0) {
        // No byte of the length left, so the packet has not begun; back at 0, the next call takes
        // a fresh length that includes bytes added since.
        h->SendRemaining = 0;
        return;
      }
      if (sent < 4) {
        h->HeaderRemaining = 4 - sent;
        winsock::ZdNoteSocketSendBlocked(h->Socket);
        return;
      }
    }
    const int wanted = h->SendRemaining;
    const int sent = SendFromRing(h, wanted);
    if (sent < 0) {
      winsock::ZdNoteSocketSendBlocked(h->Socket);
      return;
    }
    h->SendRemaining -= sent;
    if (sent != wanted) winsock::ZdNoteSocketSendBlocked(h->Socket);
    // Only a body sent to its last byte lets the loop start another packet; otherwise
    // SendRemaining keeps the place for the next call.
    if (DispatchNetworkWindow() != 0 || !h->Valid || sent == 0 || h->SendRemaining != 0) return;
  }
}

}  // namespace

NetworkState& GetNetworkState() { return gNetwork; }

void SetNetworkLogObserver(void (*observer)(const char* utf8)) { gLogObserver = observer; }

int WriteNetworkLog(const char* format, ...) {
  // Read before the formatting and logging, either of which could replace the last error. The code
  // ends the line in brackets, and the fixed result of -1 is the layer's failure value.
  const int code = winsock::WSAGetLastError();
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  char line[1200];
  std::snprintf(line, sizeof(line), "ネットワークログ。%s[%d]", text, code);
  NetworkLogText(line);
  return -1;
}

// Closes finished handles when asked, then dispatches waiting notifications. RecvSocket and
// SendSocket pass 0, so this sweep does not close the handle they are about to use.
int ProcessNetworkMessages(int closeFinished) {
  if (gNetwork.NetworkWindow == nullptr || Closed()) return 0;
  NetworkLock lock;
  if (closeFinished == 1) {
    HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_NETWORK];
    for (HandleChainNode* node = type.LiveFirst.Next; node && node->Data;) {
      // Taken before the close, which may remove this node from the list.
      HandleChainNode* next = node->Next;
      auto* h = static_cast<NetworkHandle*>(node->Data);
      // An ended connection is closed only if FD_CLOSE armed it and AutoClose is on; one with
      // Error is closed whatever AutoClose says.
      if (h->Valid && ((!h->Connected && h->CloseArmed && h->AutoClose) || h->Error)) {
        CloseNetworkHandle(node->Handle);
      }
      node = next;
    }
  }
  DispatchNetworkWindow();
  return 0;
}

// wParam carries the socket, the low word of lParam the event and its high word the error. Gives 0
// when the layer is closed or no live handle owns the socket, AcceptNetWork's result for
// FD_ACCEPT, and 1 otherwise.
LRESULT OnSocketMessage(WPARAM wParam, LPARAM lParam) {
  if (Closed()) return 0;
  NetworkLock lock;
  const SOCKET socket = static_cast<SOCKET>(wParam);
  NetworkHandle* found = nullptr;
  HandleValue handle = InvalidHandle;
  HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_NETWORK];
  for (HandleChainNode* node = type.LiveFirst.Next; node && node->Data; node = node->Next) {
    auto* h = static_cast<NetworkHandle*>(node->Data);
    if (h->Socket == socket) {
      found = h;
      handle = node->Handle;
      break;
    }
  }
  if (found == nullptr) {
    NetworkLogText("通信エラー No.1\n");
    return 0;
  }
  const int event = LOWORD(lParam);
  const int error = HIWORD(lParam);
  if (found->IsUdp) {
    // For a UDP handle the event is only noted in its record; no data is moved here.
    if (event == FD_READ) found->UdpReadable = 1;
    if (event == FD_WRITE) found->UdpWritable = 1;
    return 1;
  }
  switch (event) {
    case FD_READ: RecvSocket(handle); break;
    case FD_WRITE: SendSocket(handle); break;
    case FD_ACCEPT: return AcceptNetWork();
    case FD_CONNECT:
      if (error == 0) {
        found->Connected = 1;
        found->ConnectResult = 0;
      }
      break;
    case FD_CLOSE:
      // The peer's close arms the per-frame close; left at 0 an auto-close handle would
      // outlive its connection for good.
      found->Connected = 0;
      found->CloseArmed = 1;
      break;
    default: break;
  }
  return 1;
}

int AcceptNetWork() {
  if (Closed()) return -1;
  NetworkLock lock;
  DispatchNetworkWindow();
  // Looked up after the dispatch, whose handlers could have released the listener.
  NetworkHandle* listener = UsableHandle(gNetwork.ListenHandle);
  if (listener == nullptr || !listener->Valid) return -1;
  // The handle is made before accept is called, so when none can be had the waiting connection has
  // not been taken from the listener.
  const HandleValue handle = NewHandle(HANDLETYPE_NETWORK, 0, InvalidHandle);
  NetworkHandle* h = handle < 0 ? nullptr : GetNetworkHandle(handle);
  if (h == nullptr) {
    NetworkLogText("accept 用のハンドル作成に失敗しました \n");
    return -1;
  }
  SetUpConnection(h, listener->IsIpv6);
  sockaddr_in6 address{};
  // The sizes of an IPv6 and an IPv4 socket address; the buffer is of the larger type, so it holds
  // either.
  int length = listener->IsIpv6 ? 28 : 16;
  h->Socket = winsock::accept(listener->Socket, reinterpret_cast<sockaddr*>(&address), &length);
  if (h->Socket == winsock::INVALID_SOCKET) {
    WriteNetworkLog("acceptに失敗しました");
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  if (listener->IsIpv6) {
    std::memcpy(h->Ipv6Address, &address.sin6_addr, sizeof(h->Ipv6Address));
    // The port is stored as the socket address has it, in network byte order.
    h->Port = address.sin6_port;
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    std::memcpy(h->Ipv4Address, &v4->sin_addr, sizeof(h->Ipv4Address));
    h->Port = v4->sin_port;
  }
  // Without this registration no notification for the new socket would reach OnSocketMessage. On
  // failure, releasing the handle closes the accepted socket as well.
  if (winsock::WSAAsyncSelect(h->Socket, gNetwork.NetworkWindow, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    WriteNetworkLog("WSAAsyncSelectのエラー in AcceptNetWork");
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return 1;
}

int RecvSocket(HandleValue handle) {
  if (Closed()) return -1;
  NetworkLock lock;
  NetworkHandle* h = UsableHandle(handle);
  if (h == nullptr || h->IsUdp || gInRecv) return -1;
  gInRecv = 1;
  int result = -1;
  ProcessNetworkMessages(0);
  // The handlers just dispatched may have closed this handle or marked an error, so it is looked
  // up and checked afresh. Without the packet protocol nothing is read and the result is 0.
  if ((h = TransferHandle(handle, "RecvSocket")) != nullptr) result = h->PacketProtocol ? RecvPackets(h) : 0;
  gInRecv = 0;
  return result;
}

int SendSocket(HandleValue handle) {
  if (Closed()) return -1;
  NetworkLock lock;
  NetworkHandle* h = UsableHandle(handle);
  if (h == nullptr || h->IsUdp || gInSend) return -1;
  gInSend = 1;
  int result = -1;
  ProcessNetworkMessages(0);
  if ((h = TransferHandle(handle, "SendSocket")) != nullptr) {
    if (h->PacketProtocol) SendPackets(h);
    // 0 says only that the handle passed the checks; unsent bytes may remain in the ring.
    result = 0;
  }
  gInSend = 0;
  return result;
}

int CloseNetworkHandle(HandleValue handle) {
  if (Closed()) return -1;
  NetworkLock lock;
  return ReleaseHandle(handle, 1, 0);
}

int TerminateNetwork() {
  if (Closed()) return 0;
  WriteNetworkLog("ネットワーク関連の終了処理を行います \n");
  // The handles go first, while their type is registered and the socket library is still up,
  // because DeleteNetworkRecord calls closesocket; WSACleanup has to follow it.
  DeleteAllHandles(HANDLETYPE_NETWORK, nullptr);
  UnregisterHandleType(HANDLETYPE_NETWORK);
  for (void*& buffer : gNetwork.Buffers) {
    std::free(buffer);
    buffer = nullptr;
  }
  gNetwork.WindowDestroyed = 1;  // the window's close: nothing more is dispatched
  // This clears OpenFlag, so the operations return at once from here on and OpenNetworkLayer can
  // open the layer again.
  gNetwork = NetworkState{};
  gInRecv = 0;
  gInSend = 0;
  winsock::WSACleanup();
  WriteNetworkLog("ネットワーク関連の終了処理は完了しました\n");
  return 0;
}

int OpenNetworkLayer() {
  if (gNetwork.OpenFlag) return 0;
  if (RegisterHandleType(HANDLETYPE_NETWORK, sizeof(NetworkHandle), 8192, nullptr, DeleteNetworkRecord, nullptr,
                         "Network") < 0) {
    return -1;
  }
  // Reset only after the type is registered, so a failed open leaves the state alone.
  // NoPacketProtocol and NoAutoClose become 0 here and have to be set after opening; they affect
  // only connections set up later.
  gNetwork = NetworkState{};
  gNetwork.ListenHandle = InvalidHandle;
  gNetwork.NetworkWindow = kNetworkWindow;
  gNetwork.OpenFlag = 1;
  return 0;
}

// Once the socket is stored, the handle owns it, and the release after a failed registration
// closes it. If no handle could be made, the socket is left open with the caller.
HandleValue AdoptNetworkSocket(SOCKET socket) {
  if (Closed()) return InvalidHandle;
  NetworkLock lock;
  const HandleValue handle = NewHandle(HANDLETYPE_NETWORK, 0, InvalidHandle);
  NetworkHandle* h = handle < 0 ? nullptr : GetNetworkHandle(handle);
  if (h == nullptr) return InvalidHandle;
  SetUpConnection(h, 0);
  h->Socket = socket;
  if (winsock::WSAAsyncSelect(socket, gNetwork.NetworkWindow, kSocketMessage, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    ReleaseHandle(handle, 0, 0);
    return InvalidHandle;
  }
  return handle;
}

// Unlike UsableHandle, this does not wait for pending loads.
NetworkHandle* GetNetworkHandle(HandleValue handle) {
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_NETWORK) return nullptr;
  return reinterpret_cast<NetworkHandle*>(LookupHandleRecord(handle));
}

}  // namespace ZeDod
