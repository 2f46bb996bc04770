// The in-process COM classes the platform serves: CoCreateInstance looks a class up here and
// hands every class nobody registered to the fallback (or answers REGDB_E_CLASSNOTREG).
#pragma once

#include "platform/base/WinTypes.h"

using ZdComCreateFunction = HRESULT (*)(REFIID interfaceId, void** object);
using ZdComFallbackFunction = HRESULT (*)(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId,
                                          void** object);

void ZdComRegisterClass(REFCLSID classId, ZdComCreateFunction create);
void ZdComSetFallback(ZdComFallbackFunction fallback);
HRESULT ZdComCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** object);
// Tests: the registered classes' creation fails with E_FAIL while set.
void ZdComSetCreationFailingForTest(bool failing);
bool ZdGuidEqual(const GUID& a, const GUID& b);
