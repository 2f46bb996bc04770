// The COM base every interface of our platform stand-ins derives from (audio devices,
// DirectShow filters): reference counting and interface lookup by id.
#pragma once

#include "platform/base/WinTypes.h"

struct D_IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual ~D_IUnknown() = default;
};
