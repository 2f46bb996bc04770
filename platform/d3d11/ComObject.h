// IUnknown for the objects that serve the Direct3D 11 and DXGI shapes (the OpenGL device and
// the test fake): reference counting that deletes the object at zero, and QueryInterface
// answering the ids the object names.
#pragma once

#include <atomic>

#include "platform/d3d11/D3D11.h"

// Gives back one of the object's references; the last one deletes the object. The count left.
template <typename Object>
ULONG ZdComReleaseReference(Object* object, std::atomic<ULONG>& references) {
  const ULONG left = --references;
  if (left == 0) delete object;
  return left;
}

// One chain of interfaces: every id it answers is given out as the most derived Interface.
template <typename Interface>
class ZdComObject : public Interface {
 public:
  ZdComObject() = default;
  ZdComObject(const ZdComObject&) = delete;
  ZdComObject& operator=(const ZdComObject&) = delete;
  virtual ~ZdComObject() = default;
  HRESULT QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (!Answers(id)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return ZdComReleaseReference(this, references_); }

 protected:
  virtual bool Answers(REFIID id) const { return ZdSameIid(id, IID_ComUnknown); }

 private:
  std::atomic<ULONG> references_{1};
};

// A device: one object answering ID3D11Device and, when it offers it, IDXGIDevice1.
class ZdComDevice : public ID3D11Device, public IDXGIDevice1 {
 public:
  ZdComDevice() = default;
  ZdComDevice(const ZdComDevice&) = delete;
  ZdComDevice& operator=(const ZdComDevice&) = delete;
  virtual ~ZdComDevice() = default;
  HRESULT QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (ZdSameIid(id, IID_IDXGIDevice1) && OffersDxgiDevice1()) {
      *object = static_cast<IDXGIDevice1*>(this);
    } else if (ZdSameIid(id, IID_ComUnknown)) {
      *object = static_cast<ID3D11Device*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return ZdComReleaseReference(this, references_); }

 protected:
  virtual bool OffersDxgiDevice1() const { return true; }

 private:
  std::atomic<ULONG> references_{1};
};

// The plain swap-chain description of a CreateSwapChainForHwnd call.
inline DXGI_SWAP_CHAIN_DESC ZdSwapChainDescOf(const DXGI_SWAP_CHAIN_DESC1& desc, HWND window,
                                              const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen) {
  DXGI_SWAP_CHAIN_DESC plain{};
  plain.BufferDesc.Width = desc.Width;
  plain.BufferDesc.Height = desc.Height;
  plain.BufferDesc.Format = desc.Format;
  plain.SampleDesc = desc.SampleDesc;
  plain.BufferUsage = desc.BufferUsage;
  plain.BufferCount = desc.BufferCount;
  plain.OutputWindow = window;
  plain.Windowed = fullscreen == nullptr ? TRUE : fullscreen->Windowed;
  return plain;
}
