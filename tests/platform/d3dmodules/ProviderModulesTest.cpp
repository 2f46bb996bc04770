// The built-in "d3d11.dll", "dxgi.dll" and "d3d9.dll" over a provider: a creation function the
// provider leaves unset is not exported, the module loads unless the provider says the device
// is missing, and the provider hears when the last reference is given back.
#include <gtest/gtest.h>

#include "platform/d3d11/D3D11Modules.h"
#include "platform/d3d9/D3D9Modules.h"
#include "platform/kernel32/Kernel32Module.h"

namespace {

HRESULT StubCreateDevice(IDXGIAdapter*, UINT, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**,
                         D3D_FEATURE_LEVEL*, ID3D11DeviceContext**) {
  return E_FAIL;
}
HRESULT StubCreateFactory(REFIID, void**) { return E_FAIL; }
HRESULT StubCreateFactory2(UINT, REFIID, void**) { return E_FAIL; }
IDirect3D9* StubCreate9(UINT) { return nullptr; }
HRESULT StubCreate9Ex(UINT, IDirect3D9Ex**) { return E_FAIL; }

int unloads = 0;
void CountUnload() { ++unloads; }
BOOL Missing() { return FALSE; }

// The export of `name` in a loaded module, and the last error of its lookup.
struct Lookup {
  FARPROC proc;
  DWORD error;
};
Lookup Find(HMODULE module, const char* name) {
  SetLastError(0);
  FARPROC proc = GetProcAddress(module, name);
  return {proc, GetLastError()};
}

TEST(ProviderModules, D3D11ExportsWhatTheProviderFillsAndLoadsUnlessToldOtherwise) {
  ZdD3D11Provider provider{};
  provider.CreateDevice = &StubCreateDevice;
  provider.CreateFactory = &StubCreateFactory;
  provider.CreateFactory2 = &StubCreateFactory2;
  ZdD3D11RegisterModules(provider);

  HMODULE d3d11 = LoadLibraryA("d3d11.dll");
  ASSERT_NE(d3d11, nullptr) << "without an attach check the device is there";
  EXPECT_EQ(Find(d3d11, "D3D11CreateDevice").proc, reinterpret_cast<FARPROC>(&StubCreateDevice));
  HMODULE dxgi = LoadLibraryA("dxgi.dll");
  ASSERT_NE(dxgi, nullptr);
  EXPECT_EQ(Find(dxgi, "CreateDXGIFactory").proc, reinterpret_cast<FARPROC>(&StubCreateFactory));
  EXPECT_EQ(Find(dxgi, "CreateDXGIFactory2").proc, reinterpret_cast<FARPROC>(&StubCreateFactory2));
  const Lookup factory1 = Find(dxgi, "CreateDXGIFactory1");
  EXPECT_EQ(factory1.proc, nullptr) << "left unset: not exported";
  EXPECT_EQ(factory1.error, ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(dxgi));
  EXPECT_TRUE(FreeLibrary(d3d11)) << "without an unload function nothing runs";

  // A provider that says the device is missing fails the load; its unload function runs when
  // the last reference goes.
  provider.Available = &Missing;
  ZdD3D11RegisterModules(provider);
  EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
  provider = ZdD3D11Provider{};
  provider.Unloaded = &CountUnload;
  ZdD3D11RegisterModules(provider);
  unloads = 0;
  d3d11 = LoadLibraryA("d3d11.dll");
  ASSERT_NE(d3d11, nullptr);
  EXPECT_EQ(Find(d3d11, "D3D11CreateDevice").proc, nullptr);
  EXPECT_TRUE(FreeLibrary(d3d11));
  EXPECT_EQ(unloads, 1);
}

TEST(ProviderModules, D3D9ExportsWhatTheProviderFillsAndLoadsUnlessToldOtherwise) {
  ZdD3D9Provider provider{};
  provider.Create9 = &StubCreate9;
  ZdD3D9RegisterModule(provider);
  HMODULE d3d9 = LoadLibraryA("d3d9.dll");
  ASSERT_NE(d3d9, nullptr) << "without an attach check the device is there";
  EXPECT_EQ(Find(d3d9, "Direct3DCreate9").proc, reinterpret_cast<FARPROC>(&StubCreate9));
  const Lookup ex = Find(d3d9, "Direct3DCreate9Ex");
  EXPECT_EQ(ex.proc, nullptr) << "a system without 9Ex";
  EXPECT_EQ(ex.error, ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(d3d9)) << "without an unload function nothing runs";

  provider.Create9Ex = &StubCreate9Ex;
  provider.Unloaded = &CountUnload;
  ZdD3D9RegisterModule(provider);
  unloads = 0;
  d3d9 = LoadLibraryA("d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  EXPECT_EQ(Find(d3d9, "Direct3DCreate9Ex").proc, reinterpret_cast<FARPROC>(&StubCreate9Ex));
  EXPECT_TRUE(FreeLibrary(d3d9));
  EXPECT_EQ(unloads, 1);

  provider.Available = &Missing;
  ZdD3D9RegisterModule(provider);
  EXPECT_EQ(LoadLibraryA("d3d9.dll"), nullptr);
}

}  // namespace
