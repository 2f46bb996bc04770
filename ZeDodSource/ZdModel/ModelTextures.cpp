// The textures model materials fall back on: white and black 8 x 8 images for missing
// textures, and two 256 x 8 grey ramps for the toon kinds' gradation. The images are ours:
// run-length TGA files with one run a row (four for the stepped ramp) and the TGA 2.0 footer.
#include <array>
#include <cstring>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace ZeDod {

namespace {

constexpr unsigned char kFooter[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S',
                                       'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

// Header of an uncompressed-colour run-length TGA: width, height, bits, descriptor (top-left
// origin, plus the alpha bits for 32-bit images).
template <std::size_t N>
constexpr void PutHeader(std::array<unsigned char, N>& out, int width, int height, int bits) {
  out[2] = 10;
  out[12] = static_cast<unsigned char>(width & 0xFF);
  out[13] = static_cast<unsigned char>(width >> 8);
  out[14] = static_cast<unsigned char>(height & 0xFF);
  out[15] = static_cast<unsigned char>(height >> 8);
  out[16] = static_cast<unsigned char>(bits);
  out[17] = static_cast<unsigned char>(bits == 32 ? 0x28 : 0x20);
}

template <std::size_t N>
constexpr void PutFooter(std::array<unsigned char, N>& out) {
  for (std::size_t i = 0; i < 26; ++i) out[N - 26 + i] = kFooter[i];
}

constexpr std::array<unsigned char, 84> MakeWhite() {
  std::array<unsigned char, 84> out{};
  PutHeader(out, 8, 8, 32);
  std::size_t at = 18;
  for (int row = 0; row < 8; ++row) {
    out[at++] = 0x87;  // a run of 8
    for (int c = 0; c < 4; ++c) out[at++] = 0xFF;
  }
  PutFooter(out);
  return out;
}

constexpr std::array<unsigned char, 76> MakeBlack() {
  std::array<unsigned char, 76> out{};
  PutHeader(out, 8, 8, 24);
  std::size_t at = 18;
  for (int row = 0; row < 8; ++row) {
    out[at++] = 0x87;
    for (int c = 0; c < 3; ++c) out[at++] = 0x00;
  }
  PutFooter(out);
  return out;
}

constexpr std::array<unsigned char, 172> MakeStepRamp() {
  std::array<unsigned char, 172> out{};
  PutHeader(out, 256, 8, 24);
  std::size_t at = 18;
  constexpr unsigned char kLevels[4] = {0x00, 0x55, 0xAA, 0xFF};
  for (int row = 0; row < 8; ++row) {
    for (unsigned char level : kLevels) {
      out[at++] = 0xBF;  // a run of 64
      for (int c = 0; c < 3; ++c) out[at++] = level;
    }
  }
  PutFooter(out);
  return out;
}

constexpr auto kWhite = MakeWhite();
constexpr auto kBlack = MakeBlack();
constexpr auto kStepRamp = MakeStepRamp();

// Registers the global so it returns to -1 when the graph goes, and lets a device loss take
// the graph (the next use makes it again).
void Adopt(HandleValue graph, int* global) {
  *global = graph;
  if (graph < 0) return;
  SetHandleDeletedFlagPointer(graph, global);
  SetGraphDeleteOnDeviceLoss(graph);
}

HandleValue LoadEmbedded(const unsigned char* data, int size, int transparentKey) {
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  settings.Setup.MipLevels = 1;
  if (transparentKey) settings.Setup.ColourKey = 0xFF00FF;
  const HandleValue graph = LoadGraphFromMemory(settings, 0, -1, data, size, 0);
  FreeGraphLoadSettings(&settings);
  return graph;
}

}  // namespace


void CreateDefaultModelTextures() {
  ModelSystemState& s = GetModelSystemState();
  if (s.WhiteTexture < 0) Adopt(LoadEmbedded(kWhite.data(), static_cast<int>(kWhite.size()), 1), &s.WhiteTexture);
  if (s.BlackTexture < 0) Adopt(LoadEmbedded(kBlack.data(), static_cast<int>(kBlack.size()), 0), &s.BlackTexture);
}

int CreateSmoothRampTexture() {
  BaseImage image{};
  if (CreateXrgb8BaseImage(256, 8, &image) < 0) return -1;
  for (int y = 0; y < 8; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.Data + static_cast<std::ptrdiff_t>(y) * image.Pitch);
    for (std::uint32_t x = 0; x < 256; ++x) row[x] = 0xFF000000u | (x << 16) | (x << 8) | x;
  }
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  settings.Setup.MipLevels = 1;
  const HandleValue graph = LoadGraphFromBaseImage(settings, -1, &image, nullptr, 0, 0);
  FreeGraphLoadSettings(&settings);
  DisposeBaseImage(&image);
  return graph;
}

int GetDefaultRampTexture(int code) {
  ModelSystemState& s = GetModelSystemState();
  if (code == -1) {
    if (s.StepRampTexture < 0) {
      Adopt(LoadEmbedded(kStepRamp.data(), static_cast<int>(kStepRamp.size()), 0), &s.StepRampTexture);
    }
    return s.StepRampTexture;
  }
  if (code == -2) {
    if (s.SmoothRampTexture < 0) Adopt(CreateSmoothRampTexture(), &s.SmoothRampTexture);
    return s.SmoothRampTexture;
  }
  return -1;
}

}  // namespace ZeDod

namespace ZeDod {

const unsigned char* GetDefaultModelImage(int which, int* size) {
  switch (which) {
    case 0: *size = static_cast<int>(kWhite.size()); return kWhite.data();
    case 1: *size = static_cast<int>(kBlack.size()); return kBlack.data();
    case 2: *size = static_cast<int>(kStepRamp.size()); return kStepRamp.data();
    default: *size = 0; return nullptr;
  }
}

}  // namespace ZeDod
