// Device set-up, re-creation and teardown of the Direct3D 11 back end.
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"

#include <cstring>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Common.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "platform/d3d11/D3D11ViewDimensions.h"

namespace ZeDod {

// Brings the Direct3D 11 device up, fills the limits and format tables that describe it, and takes
// it down or rebuilds it on request. Creation loads the libraries, makes device and swap chain,
// then buffers, shaders, layouts and states in a fixed order; any failed step runs the full
// teardown. Re-creation releases everything, stores the new screen settings, creates again and
// then restores textures, pipeline state, graphs and model buffers. Functions supplied by other
// layers are reached through one shared parts table. The brightness lookup texture is left until
// something first reads its view.
D3D11DeviceLimits D3D11Limits;
// Holds DXGI_FORMAT_UNKNOWN until Graphics_D3D11_FillFormatTables has run on a device, and
// afterwards in slots with no usable format.
DXGI_FORMAT D3D11TextureFormatTable[kD3D11TextureFormatSlots];
// Rows are 16, 24 and 32 bit depth. Columns are the texture's own format, the format for reading
// it in a shader, and the format of the depth view.
DXGI_FORMAT D3D11DepthFormatTable[3][3];
ID3D11Texture3D* D3D11MaxBrightnessTexture;
D3D11MaxBrightnessViewOnDemand D3D11MaxBrightnessView;

// The first read after set-up builds the texture. The creation call works on the global view
// object, so this is meant for that one object. The result is null when creation failed or the
// device is gone.
ID3D11ShaderResourceView* D3D11MaxBrightnessViewOnDemand::Get() const {
  if (wanted_) Graphics_D3D11_MaxBrightnessTexture_Create();
  return view_;
}

namespace {

// A typeless format lets one texture carry both a depth view and a shader view, each with its own
// typed format.
constexpr DXGI_FORMAT kR32Typeless = 39;
constexpr DXGI_FORMAT kR24G8Typeless = 44;
constexpr DXGI_FORMAT kR24X8Typeless = 46;
constexpr DXGI_FORMAT kR32G32Float = DXGI_FORMAT_R32G32_FLOAT;

constexpr UINT kTexture = D3D11_FORMAT_SUPPORT_TEXTURE2D;
constexpr UINT kTarget = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;

// All the requested bits must be present, and a failed query counts as no support. It asks the
// live device, so it is of use only after device creation.
bool Supports(DXGI_FORMAT format, UINT bits) {
  UINT support = 0;
  if (FAILED(D3D11Dev_CheckFormatSupport(format, &support))) return false;
  return (support & bits) == bits;
}

// Widens byte by byte, which is right for ASCII such as the format names. The step through
// unsigned char keeps a byte above 127 from being sign-extended.
std::u16string Wide(const char* text) {
  std::u16string out;
  for (; *text != 0; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

// The line must contain one %s for the name. The temporary wide string lives until the logging
// call has returned.
void LogWithFormat(const char16_t* line, DXGI_FORMAT format) {
  WriteLogFormat(line, Wide(D3D11FormatName(format)).c_str());
}

// One format choice: the table slot, the support bits needed, and up to four candidates in order
// of preference. Shorter lists are filled up with zero, which ends the search; found takes the
// format name, none is logged when nothing fits.
struct SlotRule {
  int slot;
  UINT test;
  DXGI_FORMAT candidates[4];
  const char16_t* found;
  const char16_t* none;
};

// Slots 24..48: candidates, test, lines.
const SlotRule kSlotRules[] = {
    {24, kTexture, {DXGI_FORMAT_R16G16B16A16_UNORM}, u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\\n"},
    {25, kTexture, {DXGI_FORMAT_R16G16B16A16_FLOAT}, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"},
    {26, kTexture, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"},
    {27, kTexture, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\\n"},
    {28, kTexture, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\\n"},
    {29, kTexture,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"},
    {30, kTexture,
     {DXGI_FORMAT_R32_FLOAT, kR32G32Float, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"},
    {31, kTexture, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\\n"},
    {32, kTexture, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\\n"},
    {33, kTexture, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"},
    {34, kTexture, {kR32G32Float, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"},
    {35, kTarget, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用 16bit カラーフォーマットは %s です", u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36, kTarget, {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用 32bit カラーフォーマットは %s です",
     u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {37, kTarget, {DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {38, kTarget, {DXGI_FORMAT_R16G16B16A16_UNORM}, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {39, kTarget, {DXGI_FORMAT_R16G16B16A16_FLOAT}, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {40, kTarget, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {41, kTarget, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {42, kTarget, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {43, kTarget,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {44, kTarget,
     {DXGI_FORMAT_R32_FLOAT, kR32G32Float, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {45, kTarget, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
     u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {46, kTarget, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {47, kTarget, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {48, kTarget, {kR32G32Float, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// A single-candidate slot that falls back to another format when its candidate fails.
DXGI_FORMAT Choose(DXGI_FORMAT candidate, UINT test, DXGI_FORMAT fallback) {
  return Supports(candidate, test) ? candidate : fallback;
}

// A chosen format different from the candidate means the candidate failed and a fallback took its
// place, so the line then says that it cannot be used.
void LogBlockFormat(const char16_t* prefix, DXGI_FORMAT chosen, DXGI_FORMAT candidate) {
  std::u16string line = prefix;
  if (chosen == candidate) {
    line += u" ";
    line += Wide(D3D11FormatName(candidate));
    line += u" です";
  } else {
    line += u"使えません";
  }
  WriteLogFormat(line.c_str());
}

// True in full screen with a resolution kind other than 0, the case in which set-up also makes the
// sub back buffer. It reads ActiveResolutionKind, so that must be current before the device is
// created.
bool FullScreenWithKind() {
  return GetGraphicsBackendHost().IsWindowedMode() == 0 && GetGraphicsBackendState().ActiveResolutionKind != 0;
}

// The adapter's description (128 units, terminated or not) as the front end's driver
// description, in the library's text char code; the device has no driver name to tell.
void StoreAdapterDescription(const char16_t* description) {
  GraphicsState& s = GetGraphicsState();
  // Both strings are emptied first, so a null description leaves no text from an earlier adapter.
  s.DriverName[0] = 0;
  s.DriverDescription[0] = 0;
  if (description == nullptr) return;
  int length = 0;
  while (length < 128 && description[length] != 0) ++length;
  if (ConvertStringCharCode(description, length, CHARCODE_UTF16LE, s.DriverDescription, sizeof s.DriverDescription,
                            GetTextCharCode()) <= 0)
    s.DriverDescription[0] = 0;
  s.DriverDescription[sizeof s.DriverDescription - 1] = 0;
}

}  // namespace

// The table is built at first use, so other parts can fill in their functions without depending on
// the order of static initialisation.
D3D11SetupParts& GetD3D11SetupParts() {
  static D3D11SetupParts parts;
  return parts;
}

// The row must be 0 to 2. Before the tables are filled the entry is unknown and the default is
// used: row 1 gives D24_UNORM_S8_UINT then, and R24G8_TYPELESS once a device that supports it has
// filled the table.
DXGI_FORMAT D3D11DepthTextureFormat(int row) {
  const DXGI_FORMAT chosen = D3D11DepthFormatTable[row][0];
  return chosen != DXGI_FORMAT_UNKNOWN ? chosen : d3d11_detail::DefaultDepthFormat(row);
}

// For log lines. A format without a case here is logged as unknown, so a format newly added to the
// tables needs a case too.
const char* D3D11FormatName(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return "DXGI_FORMAT_R32G32B32A32_FLOAT";
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return "DXGI_FORMAT_R16G16B16A16_FLOAT";
    case DXGI_FORMAT_R16G16B16A16_UNORM: return "DXGI_FORMAT_R16G16B16A16_UNORM";
    case DXGI_FORMAT_R32G32_FLOAT: return "DXGI_FORMAT_R32G32_FLOAT";
    case DXGI_FORMAT_R8G8B8A8_UNORM: return "DXGI_FORMAT_R8G8B8A8_UNORM";
    case DXGI_FORMAT_R16G16_FLOAT: return "DXGI_FORMAT_R16G16_FLOAT";
    case DXGI_FORMAT_R16G16_UNORM: return "DXGI_FORMAT_R16G16_UNORM";
    case DXGI_FORMAT_R32_FLOAT: return "DXGI_FORMAT_R32_FLOAT";
    case DXGI_FORMAT_D32_FLOAT: return "DXGI_FORMAT_D32_FLOAT";
    case DXGI_FORMAT_D24_UNORM_S8_UINT: return "DXGI_FORMAT_D24_UNORM_S8_UINT";
    case DXGI_FORMAT_R8G8_UNORM: return "DXGI_FORMAT_R8G8_UNORM";
    case DXGI_FORMAT_R16_FLOAT: return "DXGI_FORMAT_R16_FLOAT";
    case DXGI_FORMAT_D16_UNORM: return "DXGI_FORMAT_D16_UNORM";
    case DXGI_FORMAT_R16_UNORM: return "DXGI_FORMAT_R16_UNORM";
    case DXGI_FORMAT_R8_UNORM: return "DXGI_FORMAT_R8_UNORM";
    case DXGI_FORMAT_BC1_UNORM: return "DXGI_FORMAT_BC1_UNORM";
    case DXGI_FORMAT_BC2_UNORM: return "DXGI_FORMAT_BC2_UNORM";
    case DXGI_FORMAT_BC3_UNORM: return "DXGI_FORMAT_BC3_UNORM";
    case DXGI_FORMAT_B5G6R5_UNORM: return "DXGI_FORMAT_B5G6R5_UNORM";
    case DXGI_FORMAT_B5G5R5A1_UNORM: return "DXGI_FORMAT_B5G5R5A1_UNORM";
    case DXGI_FORMAT_B8G8R8A8_UNORM: return "DXGI_FORMAT_B8G8R8A8_UNORM";
    case DXGI_FORMAT_B8G8R8X8_UNORM: return "DXGI_FORMAT_B8G8R8X8_UNORM";
    case DXGI_FORMAT_BC7_UNORM: return "DXGI_FORMAT_BC7_UNORM";
    case DXGI_FORMAT_BC7_UNORM_SRGB: return "DXGI_FORMAT_BC7_UNORM_SRGB";
    case DXGI_FORMAT_B4G4R4A4_UNORM: return "DXGI_FORMAT_B4G4R4A4_UNORM";
    case kR32Typeless: return "DXGI_FORMAT_R32_TYPELESS";
    case kR24G8Typeless: return "DXGI_FORMAT_R24G8_TYPELESS";
    case kR24X8Typeless: return "DXGI_FORMAT_R24_UNORM_X8_TYPELESS";
    default: return "DXGI_FORMAT_UNKNOWN";
  }
}

// Sets the size, target and primitive limits from the feature level, and copies those the front
// end needs into the shared back-end state. A level without a case leaves the level-dependent
// values as they were, while the fixed ones are still set.
void Graphics_D3D11_SetLimitsForFeatureLevel(D3D_FEATURE_LEVEL level) {
  D3D11DeviceLimits& l = D3D11Limits;
  int size = 0, targets = 0, primitives = 0, bgr = 0;
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1: size = 2048; targets = 1; primitives = 65535; break;
    case D3D_FEATURE_LEVEL_9_2: size = 2048; targets = 1; primitives = 1048575; break;
    case D3D_FEATURE_LEVEL_9_3: size = 4096; targets = 4; primitives = 1048575; break;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: size = 8192; targets = 8; primitives = 2147483647; bgr = 1; break;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: size = 16384; targets = 8; primitives = 2147483647; bgr = 1; break;
    default: break;
  }
  // A size of 0 marks a level the switch did not know; writing the zeros would wipe out the limits
  // already held.
  if (size != 0) {
    l.MaxTextureWidth = l.MaxTextureHeight = l.MaxTextureSize = size;
    l.RenderTargetCount = targets;
    l.MaxPrimitiveCount = primitives;
    l.VertexColourBgr = bgr;
    // Cleared from level 10_0 up. The 9_x levels leave the flag as it was.
    if (bgr != 0) l.PowerOfTwoRequired = 0;
  }
  l.NonPowerOfTwoAllowed = 1;
  l.MaxVertexIndex = 65535;
  l.BlendOperations = 1;
  l.SeparateAlphaBlend = 1;
  l.SquareRequired = 0;
  l.NoHalfPixelOffset = 1;
  GraphicsBackendState& state = GetGraphicsBackendState();
  if (size != 0) state.MaxTextureSize = size;
  state.AnySizeTextures = 1;
  state.SquareTexturesOnly = 0;
  state.BlendOperationCapability = 1;
}

// Asks the device which formats it supports and writes the depth and texture tables. The order
// matters, because later slots fall back to earlier ones and the screen slot copies one of the
// render-target slots.
void Graphics_D3D11_FillFormatTables(int screenColourBits) {
  LogWithFormat(u"画面のフォーマットは %s です", DXGI_FORMAT_R8G8B8A8_UNORM);
  DXGI_FORMAT(&d)[3][3] = D3D11DepthFormatTable;
  d[0][0] = DXGI_FORMAT_D16_UNORM;
  d[0][1] = DXGI_FORMAT_R16_UNORM;
  d[0][2] = DXGI_FORMAT_D16_UNORM;
  if (Supports(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
    d[1][0] = kR24G8Typeless;
    d[1][1] = kR24X8Typeless;
    d[1][2] = DXGI_FORMAT_D24_UNORM_S8_UINT;
  } else {
    // Without 24 bit support the whole row is copied, so the texture, shader and depth formats
    // stay a matching set.
    std::memcpy(d[1], d[0], sizeof d[0]);
  }
  if (Supports(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
    d[2][0] = kR32Typeless;
    d[2][1] = DXGI_FORMAT_R32_FLOAT;
    d[2][2] = DXGI_FORMAT_D32_FLOAT;
  } else {
    // Takes the 24 bit row, which may itself be the 16 bit one. A device with neither deeper
    // format ends up with three equal rows.
    std::memcpy(d[2], d[1], sizeof d[1]);
  }
  LogWithFormat(u"16bit Zバッファフォーマットは %s です", d[0][2]);
  LogWithFormat(u"24bit Zバッファフォーマットは %s です", d[1][2]);
  LogWithFormat(u"32bit Zバッファフォーマットは %s です", d[2][2]);

  DXGI_FORMAT* t = D3D11TextureFormatTable;
  // Clears the choices of an earlier device. Slots 19 to 23 are not assigned below and so stay
  // unknown.
  std::memset(t, 0, sizeof D3D11TextureFormatTable);
  for (int slot = 0; slot <= 5; ++slot) t[slot] = DXGI_FORMAT_R8G8B8A8_UNORM;
  t[6] = Supports(DXGI_FORMAT_B5G6R5_UNORM, kTexture)     ? DXGI_FORMAT_B5G6R5_UNORM
         : Supports(DXGI_FORMAT_B5G5R5A1_UNORM, kTexture) ? DXGI_FORMAT_B5G5R5A1_UNORM
                                                          : DXGI_FORMAT_R8G8B8A8_UNORM;
  LogWithFormat(u"16bit カラーフォーマットは %s です", t[6]);
  // The fallback is whatever slot 6 settled on, so the 32 bit slot can end up with a 16 bit
  // format.
  t[7] = Choose(DXGI_FORMAT_B8G8R8X8_UNORM, kTexture, t[6]);
  LogWithFormat(u"32bit カラーフォーマットは %s です", t[7]);
  t[8] = Choose(DXGI_FORMAT_B4G4R4A4_UNORM, kTexture, DXGI_FORMAT_R8G8B8A8_UNORM);
  LogWithFormat(u"アルファ付き 16bit カラーフォーマットは %s です", t[8]);
  t[9] = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogWithFormat(u"アルファ付き 32bit カラーフォーマットは %s です", t[9]);
  t[10] = Choose(DXGI_FORMAT_B5G5R5A1_UNORM, kTexture, DXGI_FORMAT_R8G8B8A8_UNORM);
  LogWithFormat(u"アルファテスト用 16bit カラーフォーマットは %s です", t[10]);
  t[11] = DXGI_FORMAT_R8G8B8A8_UNORM;
  LogWithFormat(u"アルファテスト用 32bit カラーフォーマットは %s です", t[11]);
  // The BC1 fallback is the alpha-test format from slot 10, where the other block formats fall
  // back to slot 9. Slot 10 must therefore be chosen first.
  t[12] = Choose(DXGI_FORMAT_BC1_UNORM, kTexture, t[10]);
  LogBlockFormat(u"ＤＸＴ１テクスチャフォーマットは", t[12], DXGI_FORMAT_BC1_UNORM);
  // DXT2 and DXT4 differ from DXT3 and DXT5 by premultiplied alpha and have no DXGI format of
  // their own, so slots 13 and 15 take the plain 32 bit alpha format.
  t[13] = t[9];
  WriteLogFormat(u"ＤＸＴ２テクスチャフォーマットは使えません");
  t[14] = Choose(DXGI_FORMAT_BC2_UNORM, kTexture, t[9]);
  LogBlockFormat(u"ＤＸＴ３テクスチャフォーマットは", t[14], DXGI_FORMAT_BC2_UNORM);
  t[15] = t[9];
  WriteLogFormat(u"ＤＸＴ４テクスチャフォーマットは使えません");
  t[16] = Choose(DXGI_FORMAT_BC3_UNORM, kTexture, t[9]);
  LogBlockFormat(u"ＤＸＴ５テクスチャフォーマットは", t[16], DXGI_FORMAT_BC3_UNORM);
  t[17] = Choose(DXGI_FORMAT_BC7_UNORM, kTexture, t[9]);
  LogBlockFormat(u"BC7_UNORM テクスチャフォーマットは", t[17], DXGI_FORMAT_BC7_UNORM);
  t[18] = Choose(DXGI_FORMAT_BC7_UNORM_SRGB, kTexture, t[9]);
  LogBlockFormat(u"BC7_UNORM_SRGB テクスチャフォーマットは", t[18], DXGI_FORMAT_BC7_UNORM_SRGB);
  // The first supported candidate wins. For slot 30, a device without R32_FLOAT as a texture is
  // tried with R32G32_FLOAT next, then the two four-channel formats. If none fits, the slot stays
  // 0.
  for (const SlotRule& rule : kSlotRules) {
    t[rule.slot] = 0;
    for (DXGI_FORMAT candidate : rule.candidates) {
      if (candidate == 0) break;
      if (Supports(candidate, rule.test)) {
        t[rule.slot] = candidate;
        break;
      }
    }
    if (t[rule.slot] != 0) {
      LogWithFormat(rule.found, t[rule.slot]);
    } else {
      WriteLogFormat(rule.none);
    }
  }
  // Relies on the loop above having filled slots 35 and 36. A depth other than 32 takes the 16 bit
  // target.
  t[49] = screenColourBits == 32 ? t[36] : t[35];
  t[50] = DXGI_FORMAT_R8_UNORM;
}

// Raises a colour to full brightness while keeping its hue and saturation. The inputs are 0 to
// 255. Red 200, green 100, blue 50 gives a saturation of 150 * 255 / 200 = 191, and the result is
// 255, 128, 64.
void D3D11MaxBrightnessTexel(int red, int green, int blue, unsigned char out[4]) {
  out[3] = 255;
  int c[3] = {red, green, blue};
  int maxValue = c[0], minValue = c[0], maxIndex = 0;
  for (int i = 1; i < 3; ++i) {
    // On a tie the earlier channel keeps the index. The other one still comes out as 255, because
    // its term below becomes zero.
    if (c[i] > maxValue) {
      maxValue = c[i];
      maxIndex = i;
    }
    if (c[i] < minValue) minValue = c[i];
  }
  // Very dark colours and greys become white. This also keeps both divisions below from dividing
  // by zero, since a maximum of 0 implies a minimum of 0.
  if ((c[0] < 16 && c[1] < 16 && c[2] < 16) || maxValue == minValue) {
    out[0] = out[1] = out[2] = 255;
    return;
  }
  const int s = (maxValue - minValue) * 255 / maxValue;
  for (int i = 0; i < 3; ++i) {
    if (i == maxIndex) {
      out[i] = 255;
    } else {
      // The inner term runs from 255 for the smallest channel down to 0 for the largest. For green
      // 100 between 50 and 200 it is -85 + 255 = 170; times 191 over 255 gives 127, and 255 - 127
      // is 128.
      out[i] = static_cast<unsigned char>(255 - (((minValue - c[i]) * 255 / (maxValue - minValue) + 255) * s) / 255);
    }
  }
}

// Builds a 128 x 128 x 128 lookup texture of brightened colours and its view. An existing view is
// kept and reported as success; on failure the texture, view and staging memory are all given
// back.
int Graphics_D3D11_MaxBrightnessTexture_Create() {
  // Cleared before anything can fail, so a failed creation is not tried again at each read of the
  // view. Set-up raises the flag again for a new device.
  D3D11MaxBrightnessView.wanted_ = false;
  if (D3D11MaxBrightnessView.view_ != nullptr) return 0;
  constexpr int kSide = 128;
  // 128 * 128 * 128 texels of four bytes make 8388608 bytes, too much for the stack.
  auto* texels = static_cast<unsigned char*>(ZD_MALLOC(std::size_t{kSide} * kSide * kSide * 4));
  if (texels == nullptr) {
    WriteLogFormat(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
    return -1;
  }
  unsigned char* at = texels;
  // Blue runs along x, green along y and red along z, so a shader must look colours up in that
  // order. Each step stands for two colour levels: texel 100 holds the result for level 200, and
  // the last one that for 254.
  for (int z = 0; z < kSide; ++z)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x, at += 4) D3D11MaxBrightnessTexel(2 * z, 2 * y, 2 * x, at);
  D3D11_TEXTURE3D_DESC desc{};
  desc.Width = desc.Height = desc.Depth = kSide;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  if (FAILED(D3D11Dev_CreateTexture3D(&desc, nullptr, &D3D11MaxBrightnessTexture)) ||
      D3D11MaxBrightnessTexture == nullptr) {
    D3D11MaxBrightnessTexture = nullptr;
    ZD_FREE(texels);
    WriteLogFormat(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    return -1;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  view.MipLevels = 1;
  if (FAILED(D3D11Dev_CreateShaderResourceView(D3D11MaxBrightnessTexture, &view, &D3D11MaxBrightnessView.view_))) {
    D3D11MaxBrightnessView.view_ = nullptr;
    // A texture without a view is of no use, and the next attempt would overwrite its pointer, so
    // it is released here.
    D3D11Release_Texture3D(D3D11MaxBrightnessTexture);
    D3D11MaxBrightnessTexture = nullptr;
    ZD_FREE(texels);
    WriteLogFormat(u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
    return -1;
  }
  const D3D11_BOX box = {0, 0, 0, kSide, kSide, kSide};
  // The row pitch is 512 bytes and the slice pitch 65536. Direct3D has taken its copy of the
  // texels when the call returns, so they can be freed at once.
  D3D11Ctx_UpdateSubresource(D3D11MaxBrightnessTexture, 0, &box, texels, kSide * 4, kSide * kSide * 4);
  ZD_FREE(texels);
  return 0;
}

int Graphics_D3D11_EnumerateAdapters() { return D3D11_EnumerateAdapters(); }

// Makes the device and its first swap chain, then records and logs what the device can do. It
// cleans nothing up on failure; Graphics_D3D11_Device_Create does that through the teardown.
int Graphics_D3D11_Device_CreateAndLog() {
  D3D11_ReleaseDeviceAndContext();
  VertexBatch.ViewportChanged = 0;
  // Each step needs the one before it: the factory lists the adapters, and the device is made on
  // one of them. The short-circuit stops at the first failure.
  if (DXGI_CreateFactory() < 0 || Graphics_D3D11_EnumerateAdapters() < 0 || D3D11_CreateDeviceAndContext() < 0)
    return -1;
  D3D11SetupParts& parts = GetD3D11SetupParts();
  if (parts.SwapChain_Add(GetGraphicsBackendHost().GetOutputWindowHandle()) < 0) return -1;
  // The level is known only once the device exists, and the render-target count passed on next
  // comes from these limits.
  Graphics_D3D11_SetLimitsForFeatureLevel(D3D11ApiState.FeatureLevel);
  SetRenderTargetCount(D3D11Limits.RenderTargetCount);
  const int index = D3D11ApiState.AdapterIndex;
  // An index outside the table leaves the driver description as it was and logs no adapter line.
  if (index >= 0 && index < AdapterInfoTable.AdapterCount) {
    WriteLogFormat(u"Graphics Device:%s", AdapterInfoTable.Adapters[index].Desc.Description);
    StoreAdapterDescription(AdapterInfoTable.Adapters[index].Desc.Description);
  }
  Graphics_D3D11_FillFormatTables(GetGraphicsBackendState().ScreenColourBits);
  // Level 11_0 has no case of its own and comes out through this starting value, as would a level
  // the switch does not know.
  const char* level = "D3D_FEATURE_LEVEL_11_0";
  switch (D3D11ApiState.FeatureLevel) {
    case D3D_FEATURE_LEVEL_9_1: level = "D3D_FEATURE_LEVEL_9_1"; break;
    case D3D_FEATURE_LEVEL_9_2: level = "D3D_FEATURE_LEVEL_9_2"; break;
    case D3D_FEATURE_LEVEL_9_3: level = "D3D_FEATURE_LEVEL_9_3"; break;
    case D3D_FEATURE_LEVEL_10_0: level = "D3D_FEATURE_LEVEL_10_0"; break;
    case D3D_FEATURE_LEVEL_10_1: level = "D3D_FEATURE_LEVEL_10_1"; break;
    case D3D_FEATURE_LEVEL_11_1: level = "D3D_FEATURE_LEVEL_11_1"; break;
    default: break;
  }
  WriteLogFormat(u"使用する機能レベル:%s", Wide(level).c_str());
  WriteLogFormat(u"同時にレンダリングできるバッファの数:%d", D3D11Limits.RenderTargetCount);
  WriteLogFormat(u"最大テクスチャサイズ　幅:%d 高さ:%d", D3D11Limits.MaxTextureWidth, D3D11Limits.MaxTextureHeight);
  return 0;
}

// Runs the whole set-up and answers 0 or -1. Each step can fail halfway, so every failure goes
// through the same full teardown, which must accept objects that were never made.
int Graphics_D3D11_Device_Create() {
  const auto fail = [] {
    Graphics_D3D11_Device_Destroy();
    // The front end may fall back to another path and never end this one: nothing decoded
    // may outlive the library's heap.
    Graphics_D3D11_ShaderPack_ReleaseDecoded();
    return -1;
  };
  if (LoadD3D11Dll() < 0 || LoadDXGIDll() < 0) return fail();
  if (Graphics_D3D11_Device_CreateAndLog() < 0) return fail();
  if (Graphics_D3D11_StandardVertexBuffer_Create() < 0) return fail();
  if (Graphics_D3D11_Shader_CreateBase() < 0) return fail();
  if (Graphics_D3D11_ConstantBuffers_CreateAll() < 0) return fail();
  // Needs the base shader code, against which the layouts are checked. Keep it behind the shader
  // step.
  if (Graphics_D3D11_InputLayouts_Create() < 0) return fail();
  D3D11MaxBrightnessView.wanted_ = true;  // made when first read
  if (Graphics_D3D11_SimpleTransferStates_Create() < 0) return fail();
  if (Graphics_D3D11_DepthBuffer_Create() < 0) return fail();
  if (FullScreenWithKind() && Graphics_D3D11_SubBackBuffer_Create() < 0) return fail();
  // Set last, so the flag is never raised over a half-built device.
  D3D11Limits.DeviceReady = 1;
  // The front end draws through the device from now on.
  GetGraphicsBackendState().HardwareRenderingFlag = 1;
  return 0;
}

// Releases everything that belongs to the device, then the device, the factory and the libraries.
// It also serves as the clean-up after a failed set-up, so it has to cope with any part being
// absent. HardwareRenderingFlag is left alone; Graphics_D3D11_Terminate clears it.
int Graphics_D3D11_Device_Destroy() {
  D3D11SetupParts& parts = GetD3D11SetupParts();
  D3D11_ReleaseModelDeviceResources();
  Graphics_D3D11_SimpleTransferStates_Release();
  Graphics_D3D11_Texture_ReleaseCommonBuffer();
  Graphics_D3D11_SamplerStates_Release();
  Graphics_D3D11_RasterizerState_Release();
  Graphics_D3D11_DepthStencilState_Release();
  Graphics_D3D11_BlendState_Release();
  Graphics_D3D11_CommonVertexBuffer_Release();
  Graphics_D3D11_CommonIndexBuffer_Release(DXGI_FORMAT_R16_UINT);
  Graphics_D3D11_CommonIndexBuffer_Release(DXGI_FORMAT_R32_UINT);
  Graphics_D3D11_StandardVertexBuffer_Release();
  Graphics_D3D11_InputLayouts_Release();
  Graphics_D3D11_InputLayouts_Model_Release();
  Graphics_D3D11_Shader_ReleaseAll();
  Graphics_D3D11_ConstantBuffers_ReleaseAll();
  Graphics_D3D11_DepthBuffer_Release();
  Graphics_D3D11_SubBackBuffer_Release();
  // Withdraws the pending request, so a read of the view after teardown cannot try to build the
  // texture without a device.
  D3D11MaxBrightnessView.wanted_ = false;
  if (D3D11MaxBrightnessView.view_ != nullptr) D3D11Release_ShaderResourceView(D3D11MaxBrightnessView.view_);
  if (D3D11MaxBrightnessTexture != nullptr) D3D11Release_Texture3D(D3D11MaxBrightnessTexture);
  D3D11MaxBrightnessView.view_ = nullptr;
  D3D11MaxBrightnessTexture = nullptr;
  parts.SwapChain_ReleaseAll();
  // Unbinds whatever the context still holds, since bound objects stay alive until then. A set-up
  // that failed early has no context, hence the check.
  if (D3D11ApiState.Context != nullptr) D3D11Ctx_ClearState();
  D3D11_ReleaseDeviceAndContext();
  VertexBatch.ViewportChanged = 0;
  DXGI_ReleaseFactory();
  // The libraries go after the last object made from them; releasing an object later would call
  // into unloaded code.
  UnloadD3D11Dll();
  UnloadDXGIDll();
  // The recorded bindings name objects that no longer exist. Left in place, they could be taken
  // for the state of the next device.
  Graphics_D3D11_DeviceState_ForgetBindings();
  D3D11Limits.DeviceReady = 0;
  D3D11_DumpObjectCounts();
  return 0;
}

int Graphics_D3D11_Device_Setup() { return Graphics_D3D11_Device_Create() < 0 ? -1 : 0; }

// Sends the recorded device state again. Without a device it answers -1 and does nothing.
int Graphics_D3D11_Device_Prepare() {
  if (D3D11NoDevice()) return -1;
  Graphics_D3D11_DeviceState_Resend();
  return 0;
}

int Graphics_D3D11_Device_SetDefaultStates() { return Graphics_D3D11_DeviceState_SetDefaults(); }

int Graphics_D3D11_Device_Exists() { return D3D11ApiState.Device != nullptr ? 1 : 0; }

// Releases the mask screen and graph textures ahead of the common teardown, while the device they
// were made on still exists. Graphics_D3D11_Device_Destroy itself does not call these two parts.
int Graphics_D3D11_Device_Release() {
  D3D11SetupParts& parts = GetD3D11SetupParts();
  parts.ReleaseMaskScreenBuffers();
  parts.GraphTextures_ReleaseAll();
  return Graphics_D3D11_Device_Destroy();
}

// A re-creation whose device could not be made restores nothing on the dead device and
// reports the failure (-1).
int Graphics_D3D11_Device_Recreate(int mode, int width, int height, int colourBits, int refreshRate) {
  D3D11SetupParts& parts = GetD3D11SetupParts();
  // Read once, so the release and the early return below agree even if the window system's state
  // changes in between.
  const bool ending = parts.IsWindowSystemEnding() != 0;
  if (!ending) {
    // Graphs marked to go with a device loss (the library's own white and noise textures, the
    // model layer's default textures) are deleted before the device goes; the next use makes
    // them again on the new device.
    DeleteGraphsMarkedForDeviceLoss();
    Graphics_D3D11_Device_Release();
  }
  GraphicsBackendState& state = GetGraphicsBackendState();
  if (mode == 1) {
    state.ScreenWidth = width;
    state.ScreenHeight = height;
    state.ScreenColourBits = colourBits;
    state.ScreenRefreshRate = refreshRate;
  } else {
    parts.ReopenInputDevices();
  }
  // While the window system is ending, the old device has not been released and no new one is
  // made. The call still counts as a success.
  if (ending) return 0;
  // Must come before creation, which reads the active kind to decide on the sub back buffer.
  state.ActiveResolutionKind = state.RequestedResolutionKind;
  if (Graphics_D3D11_Device_Create() < 0) return -1;
  // The textures and the mask screen are made again first, since the graph restore further down
  // fills them.
  parts.GraphTextures_RestoreAll();
  parts.RecreateMaskScreen();
  // A window that stays a window only needs its main chain resized. Full screen, or a change
  // between the two modes, has the chain made anew.
  if (GetGraphicsBackendHost().IsWindowedMode() != 0 && parts.IsWindowModeChanging() == 0) {
    Graphics_D3D11_SwapChain_Resize(0, state.ScreenWidth, state.ScreenHeight);
  } else {
    Graphics_D3D11_SwapChain_Recreate(0);
  }
  // The clip rectangle goes back to the whole screen, because the size may have changed.
  SetDrawClipRect(0, 0, state.ScreenWidth, state.ScreenHeight);
  // The new device starts from the default pipeline on the screen; what the front end had
  // sent before is sent again at its next draw.
  Graphics_D3D11_Device_SetDefaultStates();
  Graphics_D3D11_DeviceState_Restore();
  // The front end's cache still describes the old device. Without dropping it, states that look
  // unchanged could be left unsent.
  InvalidateStateCache();
  Graphics_D3D11_InvalidateDrawStates();
  // The graph textures exist again but are empty: the graph restore refills them.
  parts.RunGraphRestore();
  // Comes last, once the device, its states and the graphs are back.
  D3D11_RestoreModelVertexBuffers();
  return 0;
}

// Ends the back end for good: besides the device it lets go of the decoded shader code and closes
// the shader packs, which Graphics_D3D11_Device_Destroy alone does not do.
int Graphics_D3D11_Terminate() {
  Graphics_D3D11_Device_Destroy();
  // A later start chooses its path anew (the software path when the device cannot be had).
  GetGraphicsBackendState().HardwareRenderingFlag = 0;
  Graphics_D3D11_ShaderPack_ReleaseDecoded();
  Graphics_D3D11_ShaderPack_CloseNormal3D();
  Graphics_D3D11_ShaderPack_CloseModel();
  return 0;
}

}  // namespace ZeDod
