// A recording stand-in for "d3d9.dll" in unit tests: plain objects, every call logged with
// the values the tests look at, answers from a caps profile, refusals on request and a count
// of live objects.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

struct FakeD3D9Setup {
  // "modern": shaders 3.0, 8 stages, 4 targets, BLENDOP, any texture size; "ps11": shaders
  // 1.1 (fixed function), 2 stages, 1 target; "pow2": as modern with power-of-two textures.
  std::string Profile = "modern";
  // Whether d3d9.dll exports Direct3DCreate9Ex, and what it answers.
  bool ExportsCreate9Ex = true;
  HRESULT Create9ExAnswer = S_OK;
  // d3d9.dll's attach answer (false: its load fails).
  bool Available = true;
  // What Direct3DCreate9 gives: false answers null.
  bool Create9Gives = true;
  // The adapter's current display format and how many modes it lists per format.
  D3DFORMAT DisplayFormat = D3DFMT_X8R8G8B8;
  UINT DisplayWidth = 1920, DisplayHeight = 1080;
  UINT R5G6B5Modes = 4;
  // Refusals: every call whose name is in the list answers D3DERR_NOTAVAILABLE, as
  // "Object.CreateDeviceEx"; RefuseAt >= 0 refuses only that call of them (0 first).
  std::vector<std::string> RefuseCalls;
  int RefuseAt = -1;
  // RefuseFirst > 0 refuses the listed calls' first RefuseFirst calls (then they pass).
  int RefuseFirst = 0;
  // Formats CheckDeviceFormat refuses (whatever the usage); "modern" and "pow2" offer all.
  std::vector<D3DFORMAT> MissingFormats;
  // Whether multisample types up to 4 are offered (else NONE only).
  bool OffersMultiSample = false;
  // The caps' largest texture width (the profile's when negative).
  int MaxTextureWidth = -1;
  // TestCooperativeLevel's answer.
  HRESULT CooperativeLevel = S_OK;
  // Whether CreateVertexBuffer gives buffers (bytes in memory, locked as they are).
  bool GivesVertexBuffers = false;
};

// Registers d3d9.dll served by the fake with this setup, and clears the log.
void FakeD3D9Install(const FakeD3D9Setup& setup);
// Every call so far, in order, like "Object.CreateDevice(0, 1, 0x80)".
const std::vector<std::string>& FakeD3D9Calls();
void FakeD3D9ClearCalls();
std::vector<std::string> FakeD3D9CallsStartingWith(const std::string& prefix);
// The present parameters of the last device creation.
D3DPRESENT_PARAMETERS FakeD3D9LastPresentParameters();
// The caps of a profile.
D3DCAPS9 FakeD3D9Caps(const std::string& profile);
int FakeD3D9LiveObjects();
// The bytes of the last default-pool volume texture an UpdateTexture filled (empty: none).
const std::vector<unsigned char>& FakeD3D9LastVolumeBytes();
