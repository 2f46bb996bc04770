// Graph creation settings and texture formats: the snapshot of the creation options every
// graph is made from, the texture format request derived from it and the image, and the 49
// standard pixel formats the request maps onto.
#pragma once

#include <cstdint>

namespace ZeDod {

struct PixelFormat;

// The Direct3D 9 format code (TextureFormatRequest::Direct3D9Format) that follows the user's
// 1..22: an 8-bit luminance texture (L8) where the device has one, else the graph's own table
// format. A movie's luma plane asks for it: a byte a pixel instead of four keeps a movie near
// the picture budget within the memory every allowed movie must fit in.
inline constexpr int kDirect3D9FormatLuma8 = 23;
// The same for two 8-bit channels: a luminance-alpha texture (A8L8, the first byte in the
// luminance, the second in the alpha) where the device has one, else the table's. A movie's
// chroma plane asks for it: two bytes a pixel instead of four.
inline constexpr int kDirect3D9FormatLumaAlpha8 = 24;

// The 19 bytes a graph's shared image keeps and the back end makes its textures from.
struct TextureFormatRequest {
  std::uint8_t DeviceTexture;
  std::uint8_t CubeMap;
  std::uint8_t AlphaChannel;
  std::uint8_t DrawTarget;
  std::uint8_t SoftwareImage;
  std::uint8_t ManagedTexture;
  std::uint8_t Option;
  std::uint8_t Direct3D9Format;
  std::uint8_t BlockCompressedType;
  std::uint8_t MipLevels;
  std::uint8_t AlphaTest;
  std::uint8_t FloatChannels;
  std::uint8_t ColourBits;
  std::uint8_t ChannelCount;
  std::uint8_t ChannelBits;
  std::uint8_t BlendGraph;
  std::uint8_t PaletteForm;
  std::uint8_t MultiSampleCount;
  std::uint8_t MultiSampleQuality;
};
static_assert(sizeof(TextureFormatRequest) == 19);

// The 32 creation options frozen for one creation or load.
struct GraphSetupSettings {
  std::uint32_t ColourKey;
  std::int32_t ColourBits;
  std::int32_t FloatChannels;
  std::int32_t ChannelCount;
  std::int32_t ChannelBits;
  std::int32_t AlphaTest;
  std::int32_t BlankGraphAlpha;
  std::int32_t CubeMap;
  std::int32_t BlendGraph;
  std::int32_t ManagedTexture;
  std::int32_t Option;
  std::int32_t Direct3D9Format;
  std::int32_t DrawTargetFormat;
  std::int32_t DrawTargetAlpha;
  std::int32_t DrawTargetFloat;
  std::int32_t DepthBuffer;
  std::int32_t DrawTargetMipLevels;
  std::int32_t DrawTargetChannelCount;
  std::int32_t DepthBits;
  std::int32_t MultiSampleCount;
  std::int32_t MultiSampleQuality;
  std::int32_t MipLevels;
  std::int32_t LargestPieceSize;
  std::int32_t Reserved;
  std::int32_t NoAlphaCompanion;
  std::int32_t NoPaletteForm;
  std::int32_t KeepOnDeleteAll;
  std::int32_t KeepUnlessEnding;
  std::int32_t PresetHandleIndex;
  std::int32_t* HandleArray;
  std::int32_t HandleArrayCount;
  void* ExternalTexture;
};

// Snapshots. InitGraphSetupSettings copies a pending divided load's handle array (owned by
// the copy: FreeGraphSetupSettings releases it).
void InitGraphSetupSettings(GraphSetupSettings* out);
void InitGraphSetupSettingsFixed(GraphSetupSettings* out, int bits, int alpha, int alphaTest);
void InitTextureSetupSettings(GraphSetupSettings* out);
void FreeGraphSetupSettings(GraphSetupSettings* settings);
// The handle array the next divided load's snapshots copy (null: none).
void SetPendingDivGraphHandles(const std::int32_t* handles, int count);

// Options.
int SetGraphTransparentColour(int r, int g, int b);
int GetGraphTransparentColour(int* r, int* g, int* b);
int SetGraphTransparentColourUse(int flag);
int GetGraphTransparentColourUse();
int SetGraphCreateAlphaChannel(int flag);
int GetGraphCreateAlphaChannel();
int SetGraphCreateOptionA();
int SetGraphCreateOptionB();
// What ResetDrawSettings does to the options at every start of the graphics module.
void ResetGraphCreateOptionsForStart();
// Every option back to its value at load (tests).
void ResetGraphCreateOptionsForTest();

// The request and the standard formats.
TextureFormatRequest BuildTextureFormatRequest(const GraphSetupSettings& settings, int width, int height, int alpha,
                                               int palette, int paletteBits, int blockType, int mipLevels);
int GetTextureFormatIndex(const TextureFormatRequest& request);
const PixelFormat* GetStandardPixelFormat(const TextureFormatRequest& request);
const PixelFormat* GetPixelFormatForBits(int alpha, int alphaTest, int bits32);
void GetMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);

}  // namespace ZeDod
