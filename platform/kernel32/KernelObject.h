// Kernel object handles shared by every kernel32-style stand-in (threads, events,
// semaphores, files). A HANDLE is an opaque number naming an entry of one process-wide
// table; CloseHandle removes the entry, and an object stays alive while a call that
// looked it up still uses it (a wait on a handle another thread closes ends safely).
#pragma once

#include <memory>

#include "platform/base/WinTypes.h"

class ZdKernelObject {
 public:
  virtual ~ZdKernelObject() = default;
  // Runs once when the handle is closed; FALSE (with the last error set) makes CloseHandle
  // report the failure, as a file whose data could not be put in place does.
  virtual BOOL Close() { return TRUE; }
};

// Enters an object into the table and returns its new handle (never null and never
// INVALID_HANDLE_VALUE).
HANDLE ZdAddKernelObject(std::shared_ptr<ZdKernelObject> object);

// The object named by a handle, or null for a handle that is not (or no longer) open.
std::shared_ptr<ZdKernelObject> ZdFindKernelObject(HANDLE handle);

// The object named by a handle when it has the asked kind, else null.
template <typename T>
std::shared_ptr<T> ZdFindKernelObjectAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(ZdFindKernelObject(handle));
}

// Closes a handle: FALSE with ERROR_INVALID_HANDLE when it is not open, or with the error
// of the object's close step (the handle is closed all the same).
BOOL CloseHandle(HANDLE handle);

// Number of open handles (tests use it to find leaks).
std::size_t ZdOpenKernelObjectCount();
