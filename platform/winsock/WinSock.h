// WinSock 2 over POSIX sockets: the calls the network layer makes on a connection. Errors come
// back as SOCKET_ERROR with the WSA code of errno in WSAGetLastError. WSAAsyncSelect is a
// notifier of our own: ZdPollSocketEvents looks at every selected socket without blocking and
// hands each event that is due (FD_READ, FD_WRITE, FD_ACCEPT, FD_CLOSE) to a receiver in the
// form of the notification message (socket, event in the low word and error in the high).
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

struct sockaddr;

using SOCKET = std::uintptr_t;

// The Windows names clash with the POSIX ones they stand on, so they live in a namespace.
namespace winsock {

inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int MSG_PEEK = 0x2;

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSANOTINITIALISED = 10093;


SOCKET accept(SOCKET listener, sockaddr* address, int* length);
int recv(SOCKET s, char* buffer, int length, int flags);
int send(SOCKET s, const char* buffer, int length, int flags);
int closesocket(SOCKET s);
int WSAGetLastError();
int WSACleanup();
// Selects the events to notify for a socket (0 removes it); the socket becomes non-blocking.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);

using ZdSocketEventReceiver = void (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void* user);
// One pass over the selected sockets: due events go to the receiver; the number handed on.
// FD_READ is due while bytes wait, FD_WRITE once after selection and after a send that could
// not complete, FD_ACCEPT while a connection waits, FD_CLOSE once when the peer has closed.
int ZdPollSocketEvents(ZdSocketEventReceiver receiver, void* user);
// Tells the notifier that a send stopped short, so FD_WRITE becomes due when room returns.
void ZdNoteSocketSendBlocked(SOCKET s);

}  // namespace winsock
