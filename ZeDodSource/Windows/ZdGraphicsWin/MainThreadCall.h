// The hand-off of the _ASync wrappers of both interface layers: a call made on an
// asynchronous-load thread runs on the main thread and its result comes back.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

namespace ZeDod {

// Runs `call` on the main thread and returns its result; the loader thread waits inside
// RequestMainThreadCall until the main thread has served the request.
template <typename Call>
std::int32_t OnMainThread(Call call) {
  MainThreadRequest request{};
  request.Function = [](MainThreadRequest* served) -> std::int32_t { return (*static_cast<Call*>(served->Data))(); };
  request.Data = &call;
  return RequestMainThreadCall(&request);
}

}  // namespace ZeDod
