// CharLowerBuffW: lower-cases a UTF-16 text in place (Basic Latin and Latin-1 letters, the
// ones registry names and CLSID texts are made of).
#pragma once

#include "platform/base/WinTypes.h"

// The units processed (all `length` of them).
DWORD CharLowerBuffW(LPWSTR text, DWORD length);
