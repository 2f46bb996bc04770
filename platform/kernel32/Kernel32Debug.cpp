/*
 * Passes debug text as one UTF-8 path through Emit, first to the capture if one is set and then to
 * stderr if switched on.
 */
#include "platform/kernel32/Kernel32Debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/Utf16.h"

namespace {

// An unset or empty variable, or exactly "0", means off; other values mean on.
std::atomic<bool> toStderr{[] {
  const char* flag = std::getenv("ZD_DEBUG_OUTPUT");
  return flag != nullptr && flag[0] != '\0' && std::strcmp(flag, "0") != 0;
}()};

std::mutex captureMutex;
std::function<void(std::string_view)> capture;

void Emit(std::string_view text) {
  {
    // The capture runs under this lock, so it must not call OutputDebugString or replace itself.
    std::lock_guard lock(captureMutex);
    if (capture) capture(text);
  }
  if (toStderr.load()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  Emit(text);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  Emit(ZdUtf16ToUtf8(std::u16string_view(text, ZdUtf16Length(text))));
}

void ZdSetDebugOutput(bool on) { toStderr.store(on); }

void ZdSetDebugOutputCapture(std::function<void(std::string_view)> function) {
  std::lock_guard lock(captureMutex);
  capture = std::move(function);
}
