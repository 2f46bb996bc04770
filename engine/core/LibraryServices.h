// The library's start, end and message pump, its log and its character code. The base is a
// player without the library: every start succeeds and the pump never reports an end.
#pragma once

#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

class LibraryServices : public SubsystemServices {
 public:
  virtual int LibraryStartUp() { Note("LibraryStartUp"); return 0; }
  // 0 while the library runs; non-zero once the window has gone or the library quits.
  virtual int LibraryProcessMessages() { Note("LibraryProcessMessages"); return 0; }
  virtual void LibraryShutDown() { Note("LibraryShutDown"); }
  virtual void SetLogOutputEnabled(bool on) { Note("SetLogOutputEnabled"); }
  virtual void UseUtf8CharCode() { Note("UseUtf8CharCode"); }
  virtual void WriteLog(const std::string& text) { Note("WriteLog"); }
  // The start's fixed waits after the library has started: work the first frame would do
  // anyway may run beside them, as long as nothing of it can be seen; the end of the waits
  // finishes it. Neither is a step of the start of its own.
  virtual void BeginStartWaits() {}
  virtual void EndStartWaits() {}
};

}  // namespace engine
