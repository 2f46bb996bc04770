// The Live2D part of the library: the Live2DModel handle type (20), its start and end, and
// the built-in shader pack of the active Direct3D version. No code creates a Live2D model
// yet; the start usually ends quietly because the core library is not there.
#pragma once

#include <cstddef>

#include "ZeDodSource/ZdArchive/ZdArchive.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

class D_CubismModel;

inline constexpr int Live2DModelMaxCount = 32768;

struct Live2DModelRecord {
  HandleHeader Header;
  int Values[2];
  float Scales[2];
  int Flag;
  int Index;
  D_CubismModel* Model;  // owned
};

// One built-in pack: its text (unpacked in place on first use) and the decoded-once state.
struct Live2DShaderBlob {
  char* Text;
  std::size_t TextLength;
  int Decoded;
  std::size_t PackedSize;  // bytes of the LZ stream once the text is unpacked
};

struct Live2DState {
  int Initialized = 0;
  MountedArchive ShaderArchive{};
  void* ShaderImage = nullptr;
  int ShaderArchiveOpen = 0;
  int Direct3D11 = 0;
};
Live2DState& GetLive2DState();
Live2DShaderBlob& GetLive2DShaderBlob(int direct3D11);

int InitializeLive2D();
int TerminateLive2D();
void DeleteAllLive2DModels();
int LoadLive2DPlatform();
int OpenLive2DShaderPack(Live2DShaderBlob& blob);

}  // namespace ZeDod
