// The network layer: TCP connections as handles of type 10, driven by socket notifications to
// the layer's network window, with packets of a 4-byte length and that many bytes. Nothing in
// this system opens the layer, so its per-frame pass, its end and its socket message return
// at once; the operations below run once it is open.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/winsock/WinSock.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdRingBuffer/ZdRingBuffer.h"

namespace ZeDod {

inline constexpr UINT kSocketMessage = 0x505;
// A packet longer than this (or of negative length) is taken for a broken peer.
inline constexpr std::int32_t kMaxNetworkPacketSize = 64 * 1024 * 1024;

struct NetworkHandle {
  HandleHeader Header;
  std::int32_t IsUdp;
  std::int32_t Reserved0;
  std::int32_t Valid;
  std::int32_t IsIpv6;
  std::int32_t Error;
  std::int32_t ConnectResult;
  std::int32_t Connected;
  std::int32_t CloseArmed;
  std::int32_t Reserved1;
  std::int32_t Reserved2;
  std::int32_t PacketProtocol;
  std::int32_t AutoClose;
  SOCKET Socket;
  std::int32_t ReceiveRemaining;
  RingBuffer ReceiveRing;
  std::int32_t ReceivePacketSize;
  std::int32_t CompleteBytes;
  RingBuffer SendRing;
  std::int32_t SendRemaining;
  std::int32_t HeaderRemaining;
  std::uint8_t Ipv4Address[4];
  std::uint16_t Ipv6Address[8];
  std::int32_t Port;
  std::int32_t UdpReadable;
  std::int32_t UdpWritable;
};

struct NetworkState {
  HandleValue ListenHandle;
  std::int32_t OpenFlag;
  void* Buffers[2];
  HWND NetworkWindow;
  std::int32_t NoPacketProtocol;
  std::int32_t NoAutoClose;
  std::int32_t WindowDestroyed;
  HANDLE Worker;
  std::int32_t WorkerStopRequest;
  std::int32_t WorkerFinished;
};

NetworkState& GetNetworkState();

int ProcessNetworkMessages(int closeFinished);
int TerminateNetwork();
LRESULT OnSocketMessage(WPARAM wParam, LPARAM lParam);
int AcceptNetWork();
int RecvSocket(HandleValue handle);
int SendSocket(HandleValue handle);
int CloseNetworkHandle(HandleValue handle);
int WriteNetworkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opening the layer is not part of this system; these make a layer its tests can drive: the
// handle type registered, the open flag set and a stand-in network window whose messages are
// the socket notifications. OpenNetworkLayer gives 0 or -1.
int OpenNetworkLayer();
// A connected handle over a socket (packet protocol and auto-close as the state says).
HandleValue AdoptNetworkSocket(SOCKET socket);
NetworkHandle* GetNetworkHandle(HandleValue handle);
// Every library log line of the layer also goes here when set (tests read them).
void SetNetworkLogObserver(void (*observer)(const char* utf8));

}  // namespace ZeDod
