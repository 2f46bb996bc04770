/*
 * Runs Windows-style socket calls on POSIX descriptors and turns polling into notifications. A
 * failed call stores its translated errno per thread for WSAGetLastError. WSAAsyncSelect records
 * which window wants which events in a table that all threads share under one lock.
 * ZdPollSocketEvents must then be called repeatedly, since events reach the receiver only during
 * its passes. A caller whose send stops short reports it through ZdNoteSocketSendBlocked to get
 * another FD_WRITE.
 */
#include "platform/winsock/WinSock.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace winsock {

namespace {

thread_local int lastError = 0;

// Must run right after the failed call, before anything else changes errno. Codes not listed
// become WSAEINVAL; the return value lets callers pass the failure straight on.
int SetErrorFromErrno() {
  switch (errno) {
    case EAGAIN: lastError = WSAEWOULDBLOCK; break;
    case EINTR: lastError = WSAEINTR; break;
    case EBADF: lastError = WSAENOTSOCK; break;
    case EFAULT: lastError = WSAEFAULT; break;
    case EINVAL: lastError = WSAEINVAL; break;
    case EMFILE: lastError = WSAEMFILE; break;
    case EMSGSIZE: lastError = WSAEMSGSIZE; break;
    case ECONNABORTED: lastError = WSAECONNABORTED; break;
    case ECONNRESET: lastError = WSAECONNRESET; break;
    case ENOBUFS: lastError = WSAENOBUFS; break;
    case ENOTCONN: lastError = WSAENOTCONN; break;
    case EPIPE: lastError = WSAESHUTDOWN; break;
    case ETIMEDOUT: lastError = WSAETIMEDOUT; break;
    case ECONNREFUSED: lastError = WSAECONNREFUSED; break;
    case ENOTSOCK: lastError = WSAENOTSOCK; break;
    default: lastError = WSAEINVAL; break;
  }
  return SOCKET_ERROR;
}

// writeDue and closeSent keep FD_WRITE and FD_CLOSE from repeating on every pass; selecting the
// socket again builds a new entry and so resets both.
struct Selection {
  HWND window;
  UINT message;
  long events;
  bool writeDue;
  bool closeSent;
};

std::mutex& SelectionLock() {
  static std::mutex lock;
  return lock;
}
std::map<SOCKET, Selection>& Selections() {
  static std::map<SOCKET, Selection> selections;
  return selections;
}

}  // namespace

SOCKET accept(SOCKET listener, sockaddr* address, int* length) {
  socklen_t size = length ? static_cast<socklen_t>(*length) : 0;
  const int fd = ::accept(static_cast<int>(listener), address, length ? &size : nullptr);
  if (fd < 0) {
    SetErrorFromErrno();
    return INVALID_SOCKET;
  }
  if (length) *length = static_cast<int>(size);
  return static_cast<SOCKET>(fd);
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  // A negative length would turn into a huge size_t.
  if (length < 0) {
    lastError = WSAEINVAL;
    return SOCKET_ERROR;
  }
  const ssize_t n = ::recv(static_cast<int>(s), buffer, static_cast<size_t>(length), (flags & winsock::MSG_PEEK) ? ::MSG_PEEK : 0);
  return n < 0 ? SetErrorFromErrno() : static_cast<int>(n);
}

int send(SOCKET s, const char* buffer, int length, int) {
  if (length < 0) {
    lastError = WSAEINVAL;
    return SOCKET_ERROR;
  }
  // Without MSG_NOSIGNAL a send on a broken connection would raise SIGPIPE, which ends the process
  // by default; with it the call fails with EPIPE.
  const ssize_t n = ::send(static_cast<int>(s), buffer, static_cast<size_t>(length), ::MSG_NOSIGNAL);
  return n < 0 ? SetErrorFromErrno() : static_cast<int>(n);
}

int closesocket(SOCKET s) {
  {
    // Must come before close: the system may give the same number to a new socket at once, whose
    // own selection would then be erased.
    std::lock_guard guard(SelectionLock());
    Selections().erase(s);
  }
  return ::close(static_cast<int>(s)) == 0 ? 0 : SetErrorFromErrno();
}

int WSAGetLastError() { return lastError; }

int WSACleanup() {
  std::lock_guard guard(SelectionLock());
  Selections().clear();
  return 0;
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  const int fd = static_cast<int>(s);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return SetErrorFromErrno();
  std::lock_guard guard(SelectionLock());
  if (events == 0) {
    Selections().erase(s);
  } else {
    Selections()[s] = Selection{window, message, events, (events & FD_WRITE) != 0, false};
  }
  return 0;
}

void ZdNoteSocketSendBlocked(SOCKET s) {
  std::lock_guard guard(SelectionLock());
  auto it = Selections().find(s);
  if (it != Selections().end()) it->second.writeDue = true;
}

int ZdPollSocketEvents(ZdSocketEventReceiver receiver, void* user) {
  struct Due {
    SOCKET s;
    Selection selection;
    long event;
  };
  std::vector<Due> due;
  {
    std::lock_guard guard(SelectionLock());
    for (auto& [s, selection] : Selections()) {
      pollfd p{static_cast<int>(s), POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 0) < 0) continue;
      const bool readable = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      // A listener skips the checks below, where having no bytes to read would make it look like a
      // closed connection.
      if ((selection.events & FD_ACCEPT) && readable) {
        due.push_back({s, selection, FD_ACCEPT});
        continue;
      }
      int waiting = 0;
      if (readable) ::ioctl(static_cast<int>(s), FIONREAD, &waiting);
      if ((selection.events & FD_READ) && waiting > 0) due.push_back({s, selection, FD_READ});
      if ((selection.events & FD_WRITE) && selection.writeDue && (p.revents & POLLOUT)) {
        selection.writeDue = false;
        due.push_back({s, selection, FD_WRITE});
      }
      // Readable with nothing waiting means the stream has ended or failed. If the peer sends 100
      // bytes and closes, FD_READ comes until they are read, then FD_CLOSE once.
      if ((selection.events & FD_CLOSE) && readable && waiting == 0 && !selection.closeSent) {
        selection.closeSent = true;
        due.push_back({s, selection, FD_CLOSE});
      }
    }
  }
  // Delivery runs after the lock is released, so the receiver may call closesocket or
  // WSAAsyncSelect, which take it themselves, without deadlock.
  for (const Due& d : due) {
    receiver(d.selection.window, d.selection.message, static_cast<WPARAM>(d.s), static_cast<LPARAM>(d.event), user);
  }
  return static_cast<int>(due.size());
}

}  // namespace winsock
