// The reference count and interface lookup every object of the platform shares.
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/mf/Mfapi.h"

namespace zd_mf {

template <class Interface>
class Unknown : public Interface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // The object itself for IUnknown and its own ids, referenced; E_NOINTERFACE otherwise.
  HRESULT Answer(REFIID id, std::initializer_list<GUID> own, void** object) {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    bool known = ZdMfGuidEqual(id, IID_IUnknown);
    for (const GUID& g : own) known = known || ZdMfGuidEqual(id, g);
    if (!known) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace zd_mf
