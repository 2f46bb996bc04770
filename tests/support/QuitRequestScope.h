// A request to quit (platform/base/QuitRequest.h) noted for the scope of a test, the program
// listening meanwhile; forgotten again, and the listening ended, at the scope's end.
#pragma once

#include "platform/base/QuitRequest.h"

namespace zd_test {

class QuitRequestScope {
 public:
  QuitRequestScope() {
    ZdListenForQuitRequests(true);
    ZdNoteQuitRequest();
  }
  ~QuitRequestScope() {
    ZdForgetQuitRequest();
    ZdListenForQuitRequests(false);
  }
  QuitRequestScope(const QuitRequestScope&) = delete;
  QuitRequestScope& operator=(const QuitRequestScope&) = delete;
};

}  // namespace zd_test
