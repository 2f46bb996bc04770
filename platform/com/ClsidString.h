// CLSIDFromString over the registry form of a class id, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
// (hex digits in either case). This platform keeps no ProgIDs, so any other text is refused.
#pragma once

#include "platform/base/WinTypes.h"

inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// S_OK with the id; CO_E_CLASSSTRING (id cleared) for a text of another shape.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* classId);
