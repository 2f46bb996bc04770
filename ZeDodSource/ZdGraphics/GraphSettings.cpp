// Graph creation options, their snapshots, the texture format request and the standard
// pixel formats.
#include "ZeDodSource/ZdGraphics/GraphSettings.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// The process-wide options; they outlive the graphics module.
struct CreateOptions {
  // Packed as 0xRRGGBB.
  std::uint32_t ColourKey = 0;
  // 0 means no fixed depth; BuildTextureFormatRequest then picks one.
  int ColourBits = 0;
  int AlphaTest = 1;
  int BlendGraph = 0;
  int NoAlphaCompanion = 0;
  int NoPaletteForm = 0;
  // The inverse of the flag given to SetGraphTransparentColourUse.
  int KeepUnlessEnding = 0;
  // Borrowed, not copied: the caller's array must stay valid until it is replaced or cleared
  // through SetPendingDivGraphHandles, since each InitGraphSetupSettings reads it.
  const std::int32_t* PendingHandles = nullptr;
  int PendingHandleCount = 0;
};
CreateOptions& Options() {
  // Built on the first call, so it is ready even for code that runs before main. Access to the
  // fields is not locked.
  static CreateOptions options;
  return options;
}

int ScreenColourBits() { return GetGraphicsBackendState().ScreenColourBits; }
// Graphics API 0 stands for the software path.
bool DevicePath() { return GetGraphicsApi() != 0; }

}  // namespace

// Takes a snapshot, so later option changes do not reach settings already made. The record is
// overwritten without freeing its old handle array; pass each one to FreeGraphSetupSettings before
// filling it again.
void InitGraphSetupSettings(GraphSetupSettings* out) {
  const CreateOptions& o = Options();
  *out = GraphSetupSettings{};
  out->ColourKey = o.ColourKey;
  out->ColourBits = o.ColourBits;
  out->AlphaTest = o.AlphaTest;
  out->BlendGraph = o.BlendGraph;
  out->ManagedTexture = 1;
  out->DepthBuffer = 1;
  out->NoAlphaCompanion = o.NoAlphaCompanion;
  out->NoPaletteForm = o.NoPaletteForm;
  out->KeepUnlessEnding = o.KeepUnlessEnding;
  if (o.PendingHandles != nullptr && o.PendingHandleCount > 0) {
    // Four bytes for each handle, so 6 handles take 24 bytes.
    const std::size_t bytes = static_cast<std::size_t>(o.PendingHandleCount) * 4;
    out->HandleArray = static_cast<std::int32_t*>(std::malloc(bytes));
    // A failed allocation is only logged: the array stays null with count 0, and the other
    // settings can still be used.
    if (out->HandleArray == nullptr) {
      WriteLogFormat(u"分割画像グラフィックハンドル値指定用配列のメモリ %dbyte の確保に失敗しました",
                     static_cast<int>(bytes));
    } else {
      std::memcpy(out->HandleArray, o.PendingHandles, bytes);
      out->HandleArrayCount = o.PendingHandleCount;
    }
  }
}

// Uses fixed values in place of the process-wide options, so what the program has set does not
// affect these graphs. No handle array is made.
void InitGraphSetupSettingsFixed(GraphSetupSettings* out, int bits, int alpha, int alphaTest) {
  *out = GraphSetupSettings{};
  out->ColourKey = 0xFF00FF;
  out->ColourBits = bits;
  out->BlankGraphAlpha = alpha;
  out->AlphaTest = alphaTest;
  out->ManagedTexture = 1;
  out->MipLevels = 1;
  out->Reserved = 1;
  out->NoAlphaCompanion = 1;
}

void InitTextureSetupSettings(GraphSetupSettings* out) {
  *out = GraphSetupSettings{};
  out->ColourKey = 0xFF00FF;
  out->ColourBits = 32;
  out->BlankGraphAlpha = 1;
  // Sends BuildTextureFormatRequest into its draw target branch, where DrawTargetAlpha replaces
  // the alpha argument.
  out->DrawTargetFormat = 1;
  out->DrawTargetAlpha = 1;
  out->MipLevels = 1;
  out->Reserved = 1;
  out->NoAlphaCompanion = 1;
}

void FreeGraphSetupSettings(GraphSetupSettings* settings) {
  std::free(settings->HandleArray);
  // Cleared so that freeing the same settings twice does no harm.
  settings->HandleArray = nullptr;
  settings->HandleArrayCount = 0;
}

void SetPendingDivGraphHandles(const std::int32_t* handles, int count) {
  Options().PendingHandles = handles;
  // A null array forces the count to 0, which is how the pending handles are withdrawn.
  Options().PendingHandleCount = handles ? count : 0;
}

int SetGraphTransparentColour(int r, int g, int b) {
  // On an 8 bit screen the call is ignored but still reports 0, whereas the getter reports -1
  // there.
  if (ScreenColourBits() == 8) return 0;
  // Each component keeps only its low 8 bits, so 256 becomes 0. Red 255, green 0, blue 255 give
  // 0xFF00FF.
  const std::uint32_t key = (static_cast<std::uint32_t>(r & 0xFF) << 16) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
                            static_cast<std::uint32_t>(b & 0xFF);
  Options().ColourKey = key;
  // The image loader holds its own copy of the key, and both must change together.
  SetImageLoadTransparentColor(key);
  return 0;
}

int GetGraphTransparentColour(int* r, int* g, int* b) {
  if (ScreenColourBits() == 8) return -1;
  const std::uint32_t key = Options().ColourKey;
  // Each output may be null when the caller does not need that component.
  if (r) *r = static_cast<int>((key >> 16) & 0xFF);
  if (g) *g = static_cast<int>((key >> 8) & 0xFF);
  if (b) *b = static_cast<int>(key & 0xFF);
  return 0;
}

int SetGraphTransparentColourUse(int flag) {
  Options().KeepUnlessEnding = flag ? 0 : 1;
  return 0;
}
int GetGraphTransparentColourUse() { return Options().KeepUnlessEnding ? 0 : 1; }

int SetGraphCreateAlphaChannel(int flag) {
  // On the device path a nonzero value later forces 32 bit colour with an alpha channel.
  Options().BlendGraph = flag;
  return 0;
}
int GetGraphCreateAlphaChannel() { return Options().BlendGraph; }

int SetGraphCreateOptionA() {
  // Can only be switched on; apart from ResetGraphCreateOptionsForTest nothing clears it. The same
  // goes for option B.
  Options().NoAlphaCompanion = 1;
  return 0;
}
int SetGraphCreateOptionB() {
  Options().NoPaletteForm = 1;
  return 0;
}

// Only these two options return to their defaults; the colour key, blend flag and others carry
// over to the next start.
void ResetGraphCreateOptionsForStart() {
  Options().ColourBits = 0;
  Options().AlphaTest = 1;
}

void ResetGraphCreateOptionsForTest() { Options() = CreateOptions{}; }

// Halves both sides once for each level, rounding down but never below 1. Level 2 of 20x5 goes
// through 10x2 to 5x1. Level 0 leaves the size as it is.
void GetMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
  for (int i = 0; i < level; ++i) {
    width = width / 2 < 1 ? 1 : width / 2;
    height = height / 2 < 1 ? 1 : height / 2;
  }
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
}

// Works in layers: the common fields, then draw target or plain texture, then corrections for the
// device or software path. Later layers overwrite earlier ones, so the order of the assignments
// matters.
TextureFormatRequest BuildTextureFormatRequest(const GraphSetupSettings& settings, int width, int height, int alpha,
                                               int palette, int paletteBits, int blockType, int mipLevels) {
  TextureFormatRequest r{};
  const bool device = DevicePath();
  r.DeviceTexture = device ? 1 : 0;
  r.CubeMap = static_cast<std::uint8_t>(settings.CubeMap);
  r.ManagedTexture = static_cast<std::uint8_t>(settings.ManagedTexture);
  r.Option = static_cast<std::uint8_t>(settings.Option);
  r.Direct3D9Format = static_cast<std::uint8_t>(settings.Direct3D9Format);
  r.BlockCompressedType = static_cast<std::uint8_t>(blockType);
  // An argument of -1 leaves the choice to the settings, where another -1 asks for the full chain
  // down to 1x1 and 0 counts as one level.
  if (mipLevels != -1) {
    r.MipLevels = static_cast<std::uint8_t>(mipLevels);
  } else if (settings.MipLevels == -1) {
    int levels = 1, w = width, h = height;
    // An 8x2 image passes through 4x1, 2x1 and 1x1, which makes 4 levels.
    while (w > 1 || h > 1) {
      w = w / 2 < 1 ? 1 : w / 2;
      h = h / 2 < 1 ? 1 : h / 2;
      ++levels;
    }
    r.MipLevels = static_cast<std::uint8_t>(levels);
  } else {
    r.MipLevels = static_cast<std::uint8_t>(settings.MipLevels == 0 ? 1 : settings.MipLevels);
  }
  // Stays 0 for draw targets, so the blend corrections below apply only to plain textures.
  int blend = 0;
  if (settings.DrawTargetFormat) {
    r.DrawTarget = 1;
    r.AlphaChannel = static_cast<std::uint8_t>(settings.DrawTargetAlpha);
    // Holds for now; on the device path the draw target's own level count replaces it.
    r.MipLevels = 1;
    r.AlphaTest = 0;
    r.ManagedTexture = 0;
  } else {
    r.DrawTarget = 0;
    r.AlphaChannel = static_cast<std::uint8_t>(alpha);
    r.AlphaTest = static_cast<std::uint8_t>(settings.AlphaTest);
    blend = settings.BlendGraph;
    r.BlendGraph = static_cast<std::uint8_t>(blend);
  }
  const int screenBits = ScreenColourBits();
  if (device) {
    // An explicit depth wins; otherwise alpha takes 32 bits and the rest follow the screen.
    r.ColourBits = static_cast<std::uint8_t>(settings.ColourBits != 0 ? settings.ColourBits
                                                                      : (alpha == 1 ? 32 : screenBits));
    r.ChannelCount = static_cast<std::uint8_t>(settings.ChannelCount);
    r.ChannelBits = static_cast<std::uint8_t>(settings.ChannelCount > 0 ? settings.ChannelBits : 0);
    r.FloatChannels = static_cast<std::uint8_t>(settings.FloatChannels);
    r.SoftwareImage = 0;
    // With an alpha channel the one bit alpha test is not needed, and the two would pick different
    // formats.
    if (alpha) r.AlphaTest = 0;
    if (blend) {
      // Overrides even an explicit depth.
      r.ColourBits = 32;
      r.AlphaTest = 0;
      r.AlphaChannel = 1;
      r.DrawTarget = 0;
    } else if (settings.DrawTargetFormat) {
      r.MipLevels = static_cast<std::uint8_t>(settings.DrawTargetMipLevels < 1 ? 1 : settings.DrawTargetMipLevels);
      r.ChannelCount = static_cast<std::uint8_t>(settings.DrawTargetChannelCount);
      r.FloatChannels = static_cast<std::uint8_t>(settings.DrawTargetFloat);
      r.ChannelBits = static_cast<std::uint8_t>(settings.ChannelBits);
      r.MultiSampleCount = static_cast<std::uint8_t>(settings.MultiSampleCount);
      r.MultiSampleQuality = static_cast<std::uint8_t>(settings.MultiSampleQuality);
    }
    // Comes last so that a palette depth beats the 32 bits set above. Any palette depth other than
    // 4 is treated as 8.
    if (palette) r.ColourBits = paletteBits == 4 ? 4 : 8;
  } else {
    // Software images drop the device features: no block compression, mip levels, multisampling,
    // cube map or float channels.
    r.BlockCompressedType = 0;
    r.ColourBits = static_cast<std::uint8_t>(settings.ColourBits != 0 ? settings.ColourBits : screenBits);
    r.PaletteForm = static_cast<std::uint8_t>(palette);
    r.ChannelCount = r.ChannelBits = r.AlphaTest = r.FloatChannels = 0;
    r.SoftwareImage = 1;
    r.ManagedTexture = 0;
    r.CubeMap = 0;
    // Software images count as draw targets unless they carry a blend graph.
    r.DrawTarget = blend ? 0 : 1;
    r.MipLevels = 0;
    r.MultiSampleCount = r.MultiSampleQuality = 0;
  }
  return r;
}

// Turns a request into an index from 0 to 48 in the table of StandardFormats. The tests run by
// precedence: block compression, one or two channels, palette depths, then four channel forms. The
// numbers must agree with the table's layout.
int GetTextureFormatIndex(const TextureFormatRequest& r) {
  // Types 1 to 11 give indexes 12 to 22.
  if (r.BlockCompressedType >= 1 && r.BlockCompressedType <= 11) return 11 + r.BlockCompressedType;
  // One and two channel draw targets lie 14 places after the plain forms: 27 to 34 become 41 to
  // 48.
  const int drawTarget = r.DrawTarget ? 14 : 0;
  if (r.ChannelCount == 1 || r.ChannelCount == 2) {
    const bool one = r.ChannelCount == 1;
    int index;
    // Without channel bits the total depth decides, so the limits double for two channels: a two
    // channel integer form of 32 bits has 16 per channel and gives 32.
    if (r.ChannelBits == 0) {
      if (r.FloatChannels) {
        index = one ? (r.ColourBits < 32 ? 29 : 30) : (r.ColourBits < 64 ? 33 : 34);
      } else {
        index = one ? (r.ColourBits < 16 ? 27 : 28) : (r.ColourBits < 32 ? 31 : 32);
      }
    } else if (r.FloatChannels) {
      index = one ? (r.ChannelBits < 32 ? 29 : 30) : (r.ChannelBits < 32 ? 33 : 34);
    } else {
      index = one ? (r.ChannelBits < 16 ? 27 : 28) : (r.ChannelBits < 16 ? 31 : 32);
    }
    return index + drawTarget;
  }
  // Palette forms ignore the draw target flag, and alpha is checked before the alpha test.
  if (r.ColourBits == 4) return r.AlphaChannel ? 2 : r.AlphaTest ? 4 : 0;
  if (r.ColourBits == 8) return r.AlphaChannel ? 3 : r.AlphaTest ? 5 : 1;
  const bool sixteen = r.ColourBits == 16;
  // 128 bits over four channels are 32 each, the wide float form.
  const bool wideFloat = r.ChannelBits >= 32 || (r.ChannelBits == 0 && r.ColourBits >= 128);
  if (!r.DrawTarget) {
    if (r.FloatChannels) return wideFloat ? 26 : 25;
    if (r.ChannelBits > 8) return 24;
    if (r.AlphaChannel) return sixteen ? 8 : 9;
    if (r.AlphaTest) return sixteen ? 10 : 11;
    return sixteen ? 6 : 7;
  }
  if (r.FloatChannels) return wideFloat ? 40 : 39;
  if (r.ChannelBits > 8) return 38;
  // Draw targets have a single alpha form, so depth and the kind of alpha make no difference here.
  if (r.AlphaChannel || r.AlphaTest) return 37;
  return sixteen ? 35 : 36;
}

namespace {

// The 49 standard formats, built on first use; 0-5 (palette forms) and 23 stay empty.
const PixelFormat* StandardFormats() {
  static PixelFormat formats[49];
  static std::once_flag once;
  // Threads arriving during the first build wait for it, so none sees a half filled table.
  std::call_once(once, [] {
    std::memset(formats, 0, sizeof formats);
    auto argb8 = [](PixelFormat* f) { SetupArgb8Format(f); };
    SetupRgb565Format(&formats[6]);
    SetupXrgb8Format(&formats[7]);
    // Four bits for each channel, with alpha in the top four.
    SetupPixelFormat(&formats[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    argb8(&formats[9]);
    // Five bits for each colour, with one alpha bit at the top.
    SetupPixelFormat(&formats[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    argb8(&formats[11]);
    for (int type = 1; type <= 11; ++type) {
      PixelFormat& f = formats[11 + type];
      // Block compressed entries start as the 8 bit ARGB form; only the type and the bits per
      // pixel differ.
      argb8(&f);
      f.CompressedType = static_cast<std::uint8_t>(type);
      f.ColorBits = type == 1 ? 4 : 8;
    }
    const struct {
      int index, channels, bits, isFloat;
    } channelForms[] = {{24, 4, 16, 0}, {25, 4, 16, 1}, {26, 4, 32, 1}, {27, 1, 8, 0},  {28, 1, 16, 0},
                        {29, 1, 16, 1}, {30, 1, 32, 1}, {31, 2, 8, 0},  {32, 2, 16, 0}, {33, 2, 16, 1},
                        {34, 2, 32, 1}};
    for (const auto& c : channelForms) {
      // The depth is channels times bits: entry 26 has 4 x 32 = 128.
      SetupPixelFormat(&formats[c.index], c.channels * c.bits, 0, 0, 0, 0, c.channels, c.bits, c.isFloat);
    }
    // The draw target entries repeat plain ones, so they must be copied after those are filled.
    formats[35] = formats[6];
    formats[36] = formats[7];
    formats[37] = formats[9];
    for (int i = 0; i < 3; ++i) formats[38 + i] = formats[24 + i];
    // Copies 27 to 34 onto 41 to 48, matching the offset of 14 in GetTextureFormatIndex.
    for (int i = 0; i < 8; ++i) formats[41 + i] = formats[27 + i];
  });
  return formats;
}

}  // namespace

const PixelFormat* GetStandardPixelFormat(const TextureFormatRequest& request) {
  // Points into the static table, so the caller must not free it. A palette request gets an entry
  // that is all zero.
  return &StandardFormats()[GetTextureFormatIndex(request)];
}

const PixelFormat* GetPixelFormatForBits(int alpha, int alphaTest, int bits32) {
  // The zeroed fields rule out draw targets, compression and channel forms, leaving indexes 6 to
  // 11. Alpha with 16 bits gives 8; alpha wins if both flags are set.
  TextureFormatRequest r{};
  r.AlphaChannel = static_cast<std::uint8_t>(alpha);
  r.AlphaTest = static_cast<std::uint8_t>(alphaTest);
  r.ColourBits = bits32 ? 32 : 16;
  return GetStandardPixelFormat(r);
}

}  // namespace ZeDod
