#include "platform/input/DirectInput8.h"

HRESULT DirectInput8Create(HINSTANCE, DWORD, const void*, void** object, void*) {
  if (object) *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}
