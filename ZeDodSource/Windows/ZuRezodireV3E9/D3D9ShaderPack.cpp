// The built-in shader set of the Direct3D 9 back end and the shaders made from it.
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {
#include "BuiltInShadersD3D9.inc"

const D3D9BuiltInShaderBlobs kBuiltIn = {{kBuiltInD3D9Base, kBuiltInD3D9CodeTable, kBuiltInD3D9Filters},
                                         {sizeof kBuiltInD3D9Base - 1, sizeof kBuiltInD3D9CodeTable - 1,
                                          sizeof kBuiltInD3D9Filters - 1}};
// Read when the blocks are filled, so a swap takes effect at the next load after the blocks have
// been cleared.
const D3D9BuiltInShaderBlobs* ActiveBlobs = &kBuiltIn;

D3D9ShaderPackState& P = D3D9ShaderPack;
D3D9ShaderObjects& S = D3D9Shaders;

void InitialiseBlocks() {
  for (int i = 0; i < 3; ++i) {
    // A block that already has its text is kept; going over to other blobs therefore needs the
    // blocks cleared first, as the decoded release does.
    if (P.Blocks[i].Text != nullptr) continue;
    P.Blocks[i].Text = ActiveBlobs->Text[i];
    P.Blocks[i].TextLength = ActiveBlobs->Length[i];
  }
}

// Undoes a load from whatever point it reached: the open flags and null checks skip what was not
// made. The archives are closed before their images are freed, because they were opened over that
// memory, and the code table is zeroed along with the image it was walked from.
void FreeImages() {
  if (P.BaseArchiveOpen != 0) CloseMountedArchive(P.BaseArchive);
  if (P.FilterArchiveOpen != 0) CloseMountedArchive(P.FilterArchive);
  P.BaseArchiveOpen = P.FilterArchiveOpen = 0;
  for (std::uint8_t** image : {&P.BaseImage, &P.CodeTableImage, &P.FilterImage}) {
    if (*image != nullptr) ZD_FREE(*image);
    *image = nullptr;
  }
  P.BaseImageSize = P.CodeTableSize = P.FilterImageSize = 0;
  std::memset(P.Codes, 0, sizeof P.Codes);
  std::memset(P.CodeSizes, 0, sizeof P.CodeSizes);
}

template <typename Object>
void ReleaseOne(Object*& object) {
  if (object != nullptr) object->Release();
  // Nulling the slot lets the release run again over the same objects without a second Release
  // call.
  object = nullptr;
}

// The code of a base-archive member (null when it is missing).
const DWORD* MemberCode(const char* name) {
  std::int32_t offset = 0, size = 0;
  if (GetArchiveMemberLocation(P.BaseArchive, 32765, name, &offset, &size) < 0) return nullptr;
  // Points into the archive's memory image, so it holds only until the images are freed.
  return reinterpret_cast<const DWORD*>(static_cast<const std::uint8_t*>(GetArchiveMemoryImage(P.BaseArchive)) +
                                        offset);
}

// Creates a pixel shader from a member; false only when the device refuses. With `tested` a
// missing member leaves the slot null; without, the lookup's result is handed on as it is.
bool CreatePixelFromMember(const char* name, IDirect3DPixelShader9** slot, bool tested = true) {
  const DWORD* code = MemberCode(name);
  if (code == nullptr && tested) return true;
  *slot = nullptr;
  return !FAILED(D3D9Dev_CreatePixelShader(code, slot));
}

// Replaces the one character after the first match, so the value must be 0..9. With "type" and 3,
// ps_nonetex_type0_ach0.pso becomes ps_nonetex_type3_ach0.pso.
void SetDigit(char* name, const char* after, int value) {
  char* at = std::strstr(name, after);
  if (at != nullptr) at[std::strlen(after)] = static_cast<char>('0' + value);
}

// Base shaders; false with the message of the failing group.
bool CreateBaseObjects(const char16_t** message) {
  // A missing member is no failure here: the slot stays null and the pixel shaders are still made.
  if (const DWORD* code = MemberCode("Base2DVertexShader.vso"); code != nullptr) {
    if (FAILED(D3D9Dev_CreateVertexShader(code, &S.Base2DVertexShader))) {
      S.Base2DVertexShader = nullptr;
      *message = u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n";
      return false;
    }
  }
  *message = u"基本シェーダーオブジェクトの作成に失敗しました\n";
  // The longest name built here has 43 characters, so it fits with its terminator.
  char name[64];
  for (int type = 0; type < 7; ++type)
    for (int ach = 0; ach < 2; ++ach) {
      std::strcpy(name, "ps_nonetex_type0_ach0.pso");
      SetDigit(name, "type", type);
      SetDigit(name, "ach", ach);
      // Two slots per type: type 6 with ach 1 is slot 13, the last of this group.
      if (!CreatePixelFromMember(name, &S.NoTexturePixelShaders[type * 2 + ach])) return false;
    }
  for (int blend = 0; blend < 4; ++blend)
    for (int type = 0; type < 7; ++type)
      for (int igcolor = 0; igcolor < 2; ++igcolor)
        for (int igtalpha = 0; igtalpha < 2; ++igtalpha)
          for (int ach = 0; ach < 2; ++ach) {
            std::strcpy(name, "ps_blend0_type0_igcolor0_igtalpha0_ach0.pso");
            SetDigit(name, "blend", blend);
            SetDigit(name, "type", type);
            SetDigit(name, "igcolor", igcolor);
            SetDigit(name, "igtalpha", igtalpha);
            SetDigit(name, "_ach", ach);
            // Mixed-radix index: 2 * 2 * 2 = 8 variants per type and 7 * 8 = 56 per blend. Blend
            // 2, type 3, igcolor 1, igtalpha 0, ach 1 gives 112 + 24 + 4 + 0 + 1 = 141. Code that
            // picks a shader from this array has to use the same order.
            const int index = blend * 56 + type * 8 + igcolor * 4 + igtalpha * 2 + ach;
            if (!CreatePixelFromMember(name, &S.BlendPixelShaders[index])) return false;
          }
  *message = u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n";
  if (!CreatePixelFromMember("ps_mask_blend.pso", &S.MaskBlendPixelShader, false)) return false;
  const char channels[] = "argb";
  for (int c = 0; c < 4; ++c) {
    std::strcpy(name, "ps_mask_blend_use_grhandle_cha.pso");
    // Overwrites the channel letter in the template, so c = 1 asks for the member ending in
    // chr.pso. The slots follow the order a, r, g, b.
    name[std::strlen("ps_mask_blend_use_grhandle_ch")] = channels[c];
    if (!CreatePixelFromMember(name, &S.MaskChannelPixelShaders[c], false)) return false;
    std::strcpy(name, "ps_mask_blend_use_grhandle_cha_reverse.pso");
    name[std::strlen("ps_mask_blend_use_grhandle_ch")] = channels[c];
    if (!CreatePixelFromMember(name, &S.MaskChannelReversePixelShaders[c], false)) return false;
  }
  return true;
}

void ForgetShaderHandlePart(D3D9ShaderHandlePart* part) {
  if (part->Code != nullptr) ZD_FREE(part->Code);
  *part = {};
}

}  // namespace

D3D9ShaderPackState D3D9ShaderPack;
D3D9ShaderObjects D3D9Shaders;
// While this is null the shader selection is left as it was.
void (*D3D9ShaderSelectSource)(D3D9ShaderSelectInputs* inputs) = nullptr;

const D3D9BuiltInShaderBlobs& GetD3D9BuiltInShaderBlobs() { return kBuiltIn; }

void SetD3D9ShaderBlobsForTest(const D3D9BuiltInShaderBlobs* blobs) {
  // Clears the blocks as well as the images, so the next load takes its text from the new blobs.
  // Null goes back to the built-in set.
  Graphics_D3D9_ShaderPack_ReleaseDecoded();
  ActiveBlobs = blobs != nullptr ? blobs : &kBuiltIn;
  SetShaderPackAllocFailuresForTest(0, 0);
}

// Expands the base archive, the code table and the filter archive in turn, each step running only
// if the one before succeeded. The result is 1 when the pack is ready, also if it was loaded
// before, and 0 after a failure, with everything taken so far given back. The light tables are
// built first, whether or not the expansion then succeeds.
int Graphics_D3D9_ShaderPack_Load() {
  if (P.Loaded != 0) return 1;
  Graphics_D3D11_BuildLightTables();
  InitialiseBlocks();
  bool ok = true;
  P.BaseImage = Graphics_D3D11_ShaderPack_Expand(P.Blocks[0], &P.BaseImageSize);
  if (P.BaseImage == nullptr) ok = false;
  if (ok) {
    InitializeMountedArchive(P.BaseArchive);
    ok = OpenArchiveFromMemoryImage(P.BaseArchive, P.BaseImage, P.BaseImageSize, 0, 0, nullptr, nullptr) >= 0;
    // Recorded at once, so that the clean-up closes the archive only if it was really opened.
    P.BaseArchiveOpen = ok ? 1 : 0;
  }
  if (ok) {
    P.CodeTableImage = Graphics_D3D11_ShaderPack_Expand(P.Blocks[1], &P.CodeTableSize);
    ShaderCodeRecord records[kD3D9CodeTableEntries] = {};
    // The code area starts after the 512 sizes.
    ok = P.CodeTableImage != nullptr &&
         Graphics_D3D11_ShaderPack_WalkCodeTable(P.CodeTableImage, P.CodeTableSize, kD3D9CodeTableEntries, records);
    // The records live on the stack, so their pointers and sizes are copied into the pack's state.
    for (int i = 0; ok && i < kD3D9CodeTableEntries; ++i) {
      P.Codes[i] = records[i].Code;
      P.CodeSizes[i] = records[i].Size;
    }
  }
  if (ok) {
    P.FilterImage = Graphics_D3D11_ShaderPack_Expand(P.Blocks[2], &P.FilterImageSize);
    ok = P.FilterImage != nullptr;
  }
  if (ok) {
    InitializeMountedArchive(P.FilterArchive);
    ok = OpenArchiveFromMemoryImage(P.FilterArchive, P.FilterImage, P.FilterImageSize, 0, 0, nullptr, nullptr) >= 0;
    P.FilterArchiveOpen = ok ? 1 : 0;
  }
  if (!ok) {
    FreeImages();
    return 0;
  }
  P.Loaded = 1;
  return 1;
}

// Writes the outputs only on success. The code pointer leads into the filter archive's image and
// is not a copy: the caller must not free it, nor use it after the pack is released.
int Graphics_D3D9_ShaderPack_FilterMember(const char* name, const void** code, int* size) {
  if (P.Loaded == 0 || P.FilterArchiveOpen == 0 || name == nullptr || code == nullptr || size == nullptr) return -1;
  std::int32_t offset = 0, bytes = 0;
  if (GetArchiveMemberLocation(P.FilterArchive, 32765, name, &offset, &bytes) < 0) return -1;
  *code = static_cast<const std::uint8_t*>(GetArchiveMemoryImage(P.FilterArchive)) + offset;
  *size = bytes;
  return 0;
}

// The same contract as the filter lookup, on the base archive: a pointer into the image, good
// until the pack is released.
int Graphics_D3D9_ShaderPack_BaseMember(const char* name, const void** code, int* size) {
  if (P.Loaded == 0 || P.BaseArchiveOpen == 0 || name == nullptr || code == nullptr || size == nullptr) return -1;
  std::int32_t offset = 0, bytes = 0;
  if (GetArchiveMemberLocation(P.BaseArchive, 32765, name, &offset, &bytes) < 0) return -1;
  *code = static_cast<const std::uint8_t*>(GetArchiveMemoryImage(P.BaseArchive)) + offset;
  *size = bytes;
  return 0;
}

// Leaves the source blocks alone, so a later load can start from them again.
int Graphics_D3D9_ShaderPack_Release() {
  FreeImages();
  P.Loaded = 0;
  return 1;
}

int Graphics_D3D9_ShaderPack_ReleaseDecoded() {
  Graphics_D3D9_ShaderPack_Release();
  // Frees the buffer each block holds and resets the block; the empty text pointer is what makes
  // the next load fill it from the active blobs.
  for (ShaderPack& block : P.Blocks) {
    if (block.Bytes != nullptr) ZD_FREE(block.Bytes);
    block = {};
  }
  return 1;
}

int Graphics_D3D9_SpareShaderCode1_Release() {
  if (P.SpareCode1.Buffer != nullptr) ZD_FREE(P.SpareCode1.Buffer);
  // Resets the loaded mark together with the pointer, so a second call finds nothing to free.
  P.SpareCode1 = {};
  return 0;
}
int Graphics_D3D9_SpareShaderCode2_Release() {
  if (P.SpareCode2.Buffer != nullptr) ZD_FREE(P.SpareCode2.Buffer);
  P.SpareCode2 = {};
  return 0;
}

void Graphics_D3D9_ReleaseShaderArray(int count, IUnknown** array) {
  if (array == nullptr) return;
  // Leaves the array itself in place with null entries; its memory is not freed.
  for (int i = 0; i < count; ++i) ReleaseOne(array[i]);
}

int Graphics_D3D9_Shader_ReleaseBase() {
  // The shaders are unbound before their references go, so that the device and the state cache do
  // not keep pointing at them. Without a device there is nothing to unbind, and the references are
  // just dropped.
  if (D3D9ApiState.Device != nullptr) {
    D3D9Binding_ClearVertexShader(0);
    D3D9Binding_ClearPixelShader(0);
  }
  ReleaseOne(S.Base2DVertexShader);
  for (IDirect3DPixelShader9*& shader : S.NoTexturePixelShaders) ReleaseOne(shader);
  for (IDirect3DPixelShader9*& shader : S.BlendPixelShaders) ReleaseOne(shader);
  ReleaseOne(S.MaskBlendPixelShader);
  for (int c = 0; c < 4; ++c) {
    ReleaseOne(S.MaskChannelPixelShaders[c]);
    ReleaseOne(S.MaskChannelReversePixelShaders[c]);
  }
  for (int i = 0; i < kD3D9Filter3DArrays; ++i) Graphics_D3D9_ReleaseShaderArray(kD3D9Filter3DArraySizes[i], S.Filter3D[i]);
  for (int i = 0; i < kD3D9ModelArrays; ++i) Graphics_D3D9_ReleaseShaderArray(kD3D9ModelArraySizes[i], S.Model[i]);
  return 0;
}

// Starts by releasing the former set, so it can be called again for a new device. The result is 1
// even when shaders cannot be used; callers learn that from ShaderUsable.
int Graphics_D3D9_Shader_CreateBase() {
  Graphics_D3D9_Shader_ReleaseBase();
  S.ShaderUsable = 0;
  const D3D9DeviceRecord& d = D3D9Device;
  // The vertex and pixel flags must belong to the same version pair: 3.0 for both or 2.0 for both.
  if ((d.VS30 != 0 && d.PS30 != 0) || (d.VS20 != 0 && d.PS20 != 0)) {
    S.ShaderUsable = 1;
    // The text for a failed load; once the load succeeds, CreateBaseObjects replaces it with the
    // message of the group that failed.
    const char16_t* message = u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n";
    if (Graphics_D3D9_ShaderPack_Load() != 0 && CreateBaseObjects(&message)) {
      WriteLogFormat(u"プログラマブルシェーダーを使用します\n");
    } else {
      WriteLogFormat(message);
      S.ShaderUsable = 0;
    }
  }
  if (S.ShaderUsable == 0) WriteLogFormat(u"プログラマブルシェーダーを使用しません\n");
  const float vertexZeroOne[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const float pixelSteps[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  // Register 0 of the vertex and the pixel floats gets these constants whether or not shaders
  // turned out usable.
  D3D9Binding_SetShaderConstants(0, 0, vertexZeroOne);
  D3D9Binding_SetShaderConstants(1, 0, pixelSteps);
  return 1;
}

// Turns the light, fog and shadow settings into base indices for the shader variants. The formulas
// mirror the layout of the variant arrays, so a changed factor here needs the same change there.
void Graphics_D3D9_ComputeShaderSelect(const D3D9ShaderSelectInputs& in) {
  const D3D11LightCombinationTables& t = D3D11LightTables;
  int types[6] = {};
  S.ManyLights = 0;
  for (int i = 0; i < 6; ++i) {
    // A disabled light, or any light while lighting is off, counts as type 0. ManyLights below
    // looks at the enable flags of lights 3..5 alone, not at the lighting switch.
    if (in.Lighting != 0 && in.LightEnabled[i] != 0) types[i] = in.LightType[i] & 3;
    if (i >= 3 && in.LightEnabled[i] != 0) S.ManyLights = 1;
  }
  int shadow = 0;
  for (int slot : in.ShadowMapSlots)
    if (slot > 0) shadow = 1;
  // Takes the values 0, 1, 4 or 5: one step for a used shadow-map slot, four for drawing into a
  // shadow map.
  const int s = (in.DrawingShadowMap != 0 ? 4 : 0) + shadow;
  const int fog = in.FogEnable != 0 ? in.FogMode : 0;
  // The first three types form a base-4 number: types 1, 2, 0 give entry 16 + 8 + 0 = 24. With a
  // shadow slot used (s = 1) and fog mode 3 the offset is (24 + 3) * 20 = 540, and the doubling
  // keeps the base even.
  S.VertexVariantBase = (t.ThreeLight[types[0] * 16 + types[1] * 4 + types[2]] + (s * 24 + fog) * 20) * 2;
  // Folds four types into three classes: 0 stays 0, types 1 and 2 share class 1, and type 3
  // becomes class 2. Types 1, 2, 3 thus give entry 9 + 3 + 2 = 14 of the reduced table.
  const auto lightClass = [](int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; };
  S.LightingVertexVariantBase =
      (t.ReducedThreeLight[lightClass(types[0]) * 9 + lightClass(types[1]) * 3 + lightClass(types[2])] + s * 9600) * 2;
  // Uses the shadow flag and not s, so drawing into a shadow map makes no difference here; fog
  // mode 3 with a shadow slot gives 27.
  S.FogShadowVariant = fog + shadow * 24;
  int six = 0;
  // All six types as base-4 digits, the first light highest: 3, 1, 0, 0, 0, 0 gives 3 * 1024 + 256
  // = 3328.
  for (int type : types) six = six * 4 + type;
  S.PixelVariantBase = (t.SixLight[six] + shadow * 40320) * 2;
}

// Without usable shaders or a source for the inputs, the earlier selection stays; the result is 0
// in each case.
int Graphics_D3D9_DeviceState_UpdateShaderSelect() {
  if (S.ShaderUsable == 0 || D3D9ShaderSelectSource == nullptr) return 0;
  D3D9ShaderSelectInputs in{};
  D3D9ShaderSelectSource(&in);
  Graphics_D3D9_ComputeShaderSelect(in);
  return 0;
}

// The model shader arrays' code is never loaded in this system (the spare code images stay
// empty), so no variant can be created and nothing is bound.
int Graphics_D3D9_Shader_CreateModelShaders(int vertexCode, int vertexFallback, int pixelCode, int pixelFallback) {
  if (S.ShaderUsable == 0) return 0;
  if (P.SpareCode1.Loaded == 0 && P.SpareCode2.Loaded == 0) return 0;
  return 0;
}

int Graphics_D3D9_GetShaderModelVersion() {
  // With a device the answer follows what the back end really uses, so shaders that could not be
  // made count as none even if the hardware has them.
  if (D3D9ApiState.Device != nullptr && S.ShaderUsable == 0) return 0;
  // With a device its capabilities are those read when it was made: a movie asks at every
  // update, and the object's query goes through the display's monitors (round trips to the
  // display server, which a busy machine makes the frame loop wait for several times a frame).
  D3DCAPS9 caps = D3D9Device.Caps;
  if (D3D9ApiState.Device == nullptr &&
      D3D9_GetDeviceCaps(static_cast<UINT>(D3D9_SelectedAdapter()), &caps) < 0)
    return 0;
  // The low 16 bits hold major << 8 | minor, so 3.0 reads as 0x300. The result is 300 when both
  // versions reach 0x300, 200 when at least one reaches 0x200, and otherwise 0.
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
  if (vs < 0x200) return ps < 0x200 ? 0 : 200;
  if (vs < 0x300) return 200;
  return ps >= 0x300 ? 300 : 200;
}

// Finds the constant table that a compiler may leave in a comment block right after the version
// token. The descriptions returned point into the given code and live as long as it does; code
// without such a table gives 0 and null.
void D3D9ShaderConstantTable(const void* code, int size, int* count, const void** descriptions) {
  *count = 0;
  *descriptions = nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(code);
  // Bytes 0..3 are the version token; the comment token's low word 0xFFFE is stored low byte
  // first.
  if (bytes == nullptr || size < 8 || bytes[4] != 0xFE || bytes[5] != 0xFF) return;
  // The comment token's upper half counts the block's DWORDs after it.
  const std::size_t blockBytes = (static_cast<std::size_t>(bytes[6]) | (static_cast<std::size_t>(bytes[7]) << 8)) * 4;
  // The block opens with a 4-byte tag and the 28-byte table header, 32 bytes in all, which
  // together with the two tokens before it makes 40.
  if (size < 40 || 8 + blockBytes > static_cast<std::size_t>(size) || blockBytes < 32) return;
  std::int32_t n = 0;
  // The count is the header's fourth DWORD: 8 + 4 + 12 = 24. For n = 2 the check below needs 40 +
  // 40 = 80 bytes, so a block of at least 72.
  std::memcpy(&n, bytes + 24, 4);
  // Each description takes 20 bytes; the table must end inside the block.
  if (n < 0 || 40 + static_cast<std::size_t>(n) * 20 > 8 + blockBytes) return;
  *count = n;
  *descriptions = bytes + 40;
}

D3D9ShaderHandlePart* D3D9ShaderPartOf(int handle) {
  ShaderHandleRecord* record = GetShaderRecord(handle);
  if (record == nullptr) return nullptr;
  // The part is laid over raw bytes reserved in the handle record; if it outgrew them, writes
  // would run into other memory, so the build stops instead.
  static_assert(sizeof(D3D9ShaderHandlePart) <= DevicePartBytes);
  return reinterpret_cast<D3D9ShaderHandlePart*>(record->Device.Bytes);
}

// Makes the device shader and a private copy of its code first, and changes the handle only once
// both exist, so a failed call leaves the handle's part as it was. The result is 0, or -1 on
// failure. With freeCode set the caller's buffer is freed on every return path, so it must come
// from the ZD heap and not be used afterwards.
int Graphics_D3D9_Shader_Create(int handle, int kind, const void* code, int size, int freeCode, int asyncFlag) {
  const auto finish = [&](int result) {
    if (freeCode != 0 && code != nullptr) ZD_FREE(const_cast<void*>(code));
    return result;
  };
  if (asyncFlag == 0 && WaitHandleLoad(handle) < 0) return finish(-1);
  // Made inside the handle's own load on a loader thread: the handle is not waited for.
  D3D9ShaderHandlePart* part = nullptr;
  if (asyncFlag == 0) {
    // This lookup is for the caller that has waited; the loader branch checks the handle's type
    // itself and takes the record directly.
    part = D3D9ShaderPartOf(handle);
  } else if (handle > 0 && HandleValueType(handle) == HANDLETYPE_SHADER) {
    if (auto* record = reinterpret_cast<ShaderHandleRecord*>(LookupHandleRecord(handle)))
      part = reinterpret_cast<D3D9ShaderHandlePart*>(record->Device.Bytes);
  }
  if (part == nullptr) return finish(-1);
  IUnknown* object = nullptr;
  const int loaderThread = asyncFlag;
  const char16_t* message = nullptr;
  if (kind == 0) {
    IDirect3DVertexShader9* shader = nullptr;
    // A call that reports success but yields no object is treated as a failure as well.
    if (FAILED(D3D9Dev_CreateVertexShader_ASync(static_cast<const DWORD*>(code), &shader, loaderThread)) ||
        shader == nullptr)
      message = u"頂点シェーダーの作成に失敗しました\n";
    object = shader;
  } else if (kind == 1) {
    IDirect3DPixelShader9* shader = nullptr;
    if (FAILED(D3D9Dev_CreatePixelShader_ASync(static_cast<const DWORD*>(code), &shader, loaderThread)) ||
        shader == nullptr)
      message = u"ピクセルシェーダーの作成に失敗しました\n";
    object = shader;
  } else {
    message = u"対応していないタイプのシェーダーを作成しようとしました\n";
  }
  void* copy = nullptr;
  if (message == nullptr) {
    // The copy outlives the caller's buffer: the restore after a device re-creation needs it. A
    // size of 0 or less ends as a failure here.
    copy = size > 0 ? ZD_MALLOC(static_cast<std::size_t>(size)) : nullptr;
    if (copy == nullptr) message = u"メモリの確保に失敗しました";
  }
  if (message != nullptr) {
    // The shader may already exist when the copy could not be allocated; no handle owns it yet, so
    // it is released here.
    if (object != nullptr) object->Release();
    WriteLogFormat(message);
    return finish(-1);
  }
  std::memcpy(copy, code, static_cast<std::size_t>(size));
  ForgetShaderHandlePart(part);
  part->Kind = kind;
  part->Code = copy;
  part->Size = size;
  part->Object = object;
  // Reads the table from the copy, because the descriptions are kept as pointers and the caller's
  // buffer may be freed on the next line.
  D3D9ShaderConstantTable(copy, size, &part->ConstantCount, &part->ConstantDescriptions);
  return finish(0);
}

// Leaves the code in the part for the restore. A null part is accepted.
int Graphics_D3D9_Shader_Release(D3D9ShaderHandlePart* part) {
  if (part != nullptr) ReleaseOne(part->Object);
  return 0;
}

void ConnectD3D9ShaderParts() { ConnectD3D9BindingToStateCache(); }

// Joins the texture binding and the state cache through their hook tables in both directions, so
// neither has to call the other by name. The captureless lambdas read the global state at each
// call, so they follow later changes.
void ConnectD3D9BindingToStateCache() {
  D3D9TextureBindingHooks& b = GetD3D9TextureBindingHooks();
  b.ResendAll = [] { return D3D9DeviceState.ResendAll; };
  b.SetResendAll = [](int flag) { D3D9DeviceState.ResendAll = flag; };
  b.SetDrawStateDirty = [] { D3D9DeviceState.DrawStateDirty = 1; };
  b.Flush = D3D9FlushForChange;
  b.DepthTestOn = [] { return D3D9DeviceState.ZEnable == 1 ? 1 : 0; };
  // The binding's vertex type (untextured, textured, with a blend texture) is the batch's: it
  // moves the batch to that kind's array; the kind's format reaches the device at the flush.
  b.SetVertexType = [](int type) { Graphics_D3D9_VertexBatch_SetVertexType(type); };
  b.SetSkipDraw = [](int skip) { D3D9VertexBatch.SkipDraw = skip; };
  b.ResendFilterAndAnisotropy = [] {
    // Sends the remembered filter again; the anisotropy follows only if its remembered value is
    // not negative.
    Graphics_D3D9_DeviceState_SetFilterMode(D3D9DeviceState.FilterModeAll);
    if (D3D9DeviceState.MaxAnisotropyAll >= 0) Graphics_D3D9_DeviceState_SetMaxAnisotropy(D3D9DeviceState.MaxAnisotropyAll, -1);
  };
  b.SetPixelShader = Graphics_D3D9_DeviceState_SetPixelShader;
  b.ClearPixelShader = Graphics_D3D9_DeviceState_ClearPixelShader;
  b.ClearVertexShader = Graphics_D3D9_DeviceState_ClearVertexShader;
  // Goes through set 0 of the constant cache, one register at a time, so these values obey the
  // layering and are part of what a resend delivers.
  b.SetShaderConstants = [](int pixel, int reg, const float value[4]) {
    return pixel != 0 ? D3D9SetPixelFloat(reg, value, 1) : D3D9SetVertexFloat(reg, value, 1);
  };

  D3D9DeviceStateHooks& h = GetD3D9DeviceStateHooks();
  h.BindTextures = Graphics_D3D9_DeviceState_BindTextures;
  // Only marks the blend description and the textures as changed; nothing is sent to the device
  // from here.
  h.RestoreBlendDescription = [] {
    D3D9DeviceState.BlendDescriptionDirty = 1;
    D3D9DeviceState.TexturesChanged = 1;
    return 0;
  };
  // The constant upload asks this before each send, so while it answers 0 the values are recorded
  // but not sent.
  h.ShadersInUse = [] { return D3D9Shaders.ShaderUsable; };
  h.BaseVertexShader = [] { return D3D9Shaders.Base2DVertexShader; };
}

}  // namespace ZeDod
