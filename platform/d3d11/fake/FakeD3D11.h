// A recording stand-in for "d3d11.dll" and "dxgi.dll" in unit tests: plain objects, every
// call logged with its arguments, answers from a device profile (feature level 9_1, 9_3,
// 10_0 or 11_0 with its CheckFormatSupport table), and a count of live objects.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/d3d11/D3D11.h"

struct FakeDxgiOutput {
  RECT Desktop;
  BOOL Attached = TRUE;
};

struct FakeDxgiAdapter {
  std::vector<FakeDxgiOutput> Outputs;
};

struct FakeD3D11Setup {
  // Which creation functions dxgi.dll exports: 0 CreateDXGIFactory only, 1 up to
  // CreateDXGIFactory1, 2 up to CreateDXGIFactory2.
  int FactoryVersion = 2;
  bool Factory6 = false;
  // How many of IDXGIAdapter1..4 the adapters answer, in order.
  int AdapterVersions = 4;
  std::vector<FakeDxgiAdapter> Adapters{FakeDxgiAdapter{{FakeDxgiOutput{{0, 0, 1920, 1080}, TRUE}}}};
  D3D_FEATURE_LEVEL Profile = D3D_FEATURE_LEVEL_11_0;
  // What D3D11CreateDevice answers when the profile's level is among the requested ones.
  HRESULT CreateDeviceAnswer = S_OK;
  bool DxgiDevice1 = true;
  // d3d11.dll's attach answer (false: its load fails as without a usable device).
  bool Available = true;
  // Quality levels by (format, sample count) replacing the profile's answer.
  std::map<std::pair<DXGI_FORMAT, UINT>, UINT> QualityLevels;
  // Creations answer this instead of S_OK when set (to test counters on failures).
  HRESULT CreateAnswer = S_OK;
  // One refused creation: the RefuseAt-th call (0 first) of the named creation method, as
  // "Device.CreatePixelShader", answers E_OUTOFMEMORY.
  std::string RefuseCall;
  int RefuseAt = -1;
  // Formats CheckFormatSupport refuses whatever the profile says.
  std::vector<DXGI_FORMAT> Unsupported;
};

// Registers the two modules served by the fake with this setup, and clears the log.
void FakeD3D11Install(const FakeD3D11Setup& setup);
// Every call so far, in order, like "Context.Draw(6, 0)".
const std::vector<std::string>& FakeD3D11Calls();
void FakeD3D11ClearCalls();
// Calls whose text begins with the prefix.
std::vector<std::string> FakeD3D11CallsStartingWith(const std::string& prefix);
// The thread the last logged call ran on.
std::thread::id FakeD3D11LastCallThread();
// Sees every UpdateSubresource with its box and data (an empty function: none); the fake keeps
// no texels, so tests that check uploaded bytes watch them here.
using FakeD3D11UploadObserver =
    std::function<void(UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch)>;
void FakeD3D11SetUploadObserver(FakeD3D11UploadObserver observer);
// Fake objects not yet destroyed (every kind together).
int FakeD3D11LiveObjects();
// The fake's format support of a profile: the bits of CheckFormatSupport, 0 for unsupported.
UINT FakeD3D11FormatSupport(D3D_FEATURE_LEVEL profile, DXGI_FORMAT format);
