// A thread's own object, made at its first use on the thread and destroyed when the thread
// ends, for the places a C++ thread_local with a destructor would serve: the first use of such
// a thread_local on a thread takes the dynamic loader's lock (to tie the destructor to its
// library), and a thread loading a large library holds that lock for tens of milliseconds
// (the player loads the GL driver beside its start). The end call goes through a fiber-local
// slot instead. The process's first thread keeps its objects to the process's end.
#pragma once

#include "platform/kernel32/Kernel32Thread.h"

namespace zd_thread_own {

// Tag tells apart several uses of one type.
template <typename T, typename Tag = T>
T& ThreadOwn() {
  constinit static thread_local T* own = nullptr;
  if (own != nullptr) [[likely]] {
    return *own;
  }
  static const DWORD slot = FlsAlloc([](PVOID value) {
    own = nullptr;
    delete static_cast<T*>(value);
  });
  T* made = new T();
  own = made;
  // Without a slot the object is not destroyed at the thread's end (the system is out of
  // thread keys); the thread still has it.
  if (slot != FLS_OUT_OF_INDEXES) FlsSetValue(slot, made);
  return *made;
}

}  // namespace zd_thread_own
