#include "platform/user32/Shell.h"

#include <SDL2/SDL.h>

#include <algorithm>

struct HDROP__ {
  std::vector<std::u16string> names;
};

HHOOK SetWindowsHookExA(int, HOOKPROC, HINSTANCE, DWORD) { return nullptr; }

BOOL UnhookWindowsHookEx(HHOOK hook) { return hook != nullptr; }

LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

void DragAcceptFiles(HWND, BOOL accept) {
  const int state = accept ? SDL_ENABLE : SDL_DISABLE;
  SDL_EventState(SDL_DROPFILE, state);
  SDL_EventState(SDL_DROPTEXT, state);
  SDL_EventState(SDL_DROPBEGIN, state);
  SDL_EventState(SDL_DROPCOMPLETE, state);
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
  if (drop == nullptr) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->names.size());
  if (index >= drop->names.size()) return 0;
  const std::u16string& name = drop->names[index];
  if (buffer != nullptr && size > 0) {
    const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
  }
  return static_cast<UINT>(name.size());
}

void DragFinish(HDROP drop) { delete drop; }

HDROP ZdMakeDropList(const std::vector<std::u16string>& names) { return new HDROP__{names}; }
