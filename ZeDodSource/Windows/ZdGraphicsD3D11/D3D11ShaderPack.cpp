// The built-in shader sets: stored as six-bit text of an LZ image, turned into bytes once,
// expanded on open, walked as a code table or opened as an archive; and the shader objects
// made from them.
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"

#include <cstring>
#include <mutex>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {
#include "BuiltInShaders.inc"
#include "BuiltInModelShaders.inc"

// sizeof counts the whole array, so the minus 1 leaves the closing null of the text out of the
// length.
const BuiltInShaderBlobs kBuiltIn = {kBuiltInBase2DTable, sizeof kBuiltInBase2DTable - 1, kBuiltInBase2DArchive,
                                     sizeof kBuiltInBase2DArchive - 1};
// Only the pointer is held, and InitialisePacks reads through it at the first load, so a test's
// struct must still be alive then.
const BuiltInShaderBlobs* ActiveBlobs = &kBuiltIn;
const char* ModelText = kBuiltInModelTable;
std::size_t ModelTextLength = sizeof kBuiltInModelTable - 1;

D3D11ShaderPackState& P = D3D11ShaderPacks;

// Held by the model and lit 3D loads for their whole run. The mutex is not recursive: code that
// holds it must not call either load again.
std::mutex& PackLock() {
  static std::mutex lock;
  return lock;
}

// The pack owns Bytes but not Text, so only Bytes is freed. Clearing the whole record makes a
// second call harmless.
void ReleasePack(ShaderPack& pack) {
  if (pack.Bytes != nullptr) ZD_FREE(pack.Bytes);
  pack = {};
}

// Bytes decoded from the old text must not be taken for the new one, so the pack is emptied first.
// The text itself is only pointed to and has to outlive the pack.
void SetPackText(ShaderPack& pack, const char* text, std::size_t length) {
  ReleasePack(pack);
  pack.Text = text;
  pack.TextLength = length;
}

// Frees the decoded bytes but keeps the text: the library's heap goes at its end, so a later
// start in the same process decodes the text again instead of reading freed memory.
void ForgetDecodedBytes(ShaderPack& pack) {
  if (pack.Bytes != nullptr) ZD_FREE(pack.Bytes);
  pack.Bytes = nullptr;
  pack.ByteCount = 0;
  pack.TextDecoded = 0;
}

// Runs its body once per process. That is enough because closing a set or forgetting its decoded
// bytes leaves the text pointers in place; the test setters replace them directly.
void InitialisePacks() {
  static bool done = false;
  if (done) return;
  done = true;
  SetPackText(P.Base2DTable, ActiveBlobs->Base2DTable, ActiveBlobs->Base2DTableLength);
  SetPackText(P.Base2DArchive, ActiveBlobs->Base2DArchive, ActiveBlobs->Base2DArchiveLength);
  SetPackText(P.Model, ModelText, ModelTextLength);
}

// Null entries are skipped and each slot is nulled after its release, so partly filled arrays and
// repeated calls are both fine.
template <typename Object>
void ReleaseObjects(Object** objects, int count, ULONG (*release)(Object*)) {
  for (int i = 0; i < count; ++i) {
    if (objects[i] != nullptr) release(objects[i]);
    objects[i] = nullptr;
  }
}

}  // namespace

// Static storage starts as zeros: every pointer null and every open flag 0. The close and release
// functions rely on this when they run before any load.
D3D11ShaderPackState D3D11ShaderPacks;
int ShaderAvailableFlag = 0;

const BuiltInShaderBlobs& GetBuiltInShaderBlobs() { return kBuiltIn; }

// Closes the set before swapping, so the next load expands the new blobs instead of returning
// early on Base2DOpen. The code records are cleared as they describe the old table. Shader objects
// already made are left alone.
void SetShaderBlobsForTest(const BuiltInShaderBlobs* blobs) {
  Graphics_D3D11_ShaderPack_CloseBase2D();
  ActiveBlobs = blobs != nullptr ? blobs : &kBuiltIn;
  SetPackText(P.Base2DTable, ActiveBlobs->Base2DTable, ActiveBlobs->Base2DTableLength);
  SetPackText(P.Base2DArchive, ActiveBlobs->Base2DArchive, ActiveBlobs->Base2DArchiveLength);
  P.Base2D = {};
}

// Opens both halves of the 2D set, the code table and then the filter archive, and returns 1 at
// once if they are open. Base2DOpen is set last, so it is 1 only after every step has worked.
int Graphics_D3D11_ShaderPack_LoadBase2D() {
  InitialisePacks();
  if (P.Base2DOpen != 0) return 1;
  Graphics_D3D11_BuildLightTables();
  std::size_t tableSize = 0;
  P.Base2DTableImage = Graphics_D3D11_ShaderPack_Expand(P.Base2DTable, &tableSize);
  // The walk fills the struct through a flat record pointer, so its fields must stay in table
  // order and hold nothing but records: 8 + 14 + 224 + 1 + 1 + 4 + 4 + 1 + 1 + 1 = 259, which is
  // kBase2DCodeCount.
  bool ok = P.Base2DTableImage != nullptr &&
            Graphics_D3D11_ShaderPack_WalkCodeTable(P.Base2DTableImage, tableSize, kBase2DCodeCount,
                                                    reinterpret_cast<ShaderCodeRecord*>(&P.Base2D));
  if (ok) {
    P.Base2DArchiveImage = Graphics_D3D11_ShaderPack_Expand(P.Base2DArchive, &P.Base2DArchiveSize);
    ok = P.Base2DArchiveImage != nullptr;
  }
  if (ok) {
    InitializeMountedArchive(P.FilterArchive);
    ok = OpenArchiveFromMemoryImage(P.FilterArchive, P.Base2DArchiveImage, P.Base2DArchiveSize, 0, 0, nullptr,
                                    nullptr) >= 0;
    // Tells the close function whether there is a mounted archive to close; an image can exist
    // without one when the open fails.
    P.Base2DArchiveOpen = ok ? 1 : 0;
  }
  // Whichever step failed, each image pointer is either null or owned here, so the ordinary close
  // also undoes a half-finished load and a later call starts afresh.
  if (!ok) {
    Graphics_D3D11_ShaderPack_CloseBase2D();
    return 0;
  }
  P.Base2DOpen = 1;
  return 1;
}

// The archive is closed before the image it was opened on is freed. Every step checks its own flag
// or pointer, so this works on a closed or half-open set. The packs keep their decoded bytes for
// the next load.
int Graphics_D3D11_ShaderPack_CloseBase2D() {
  if (P.Base2DArchiveOpen != 0) CloseMountedArchive(P.FilterArchive);
  P.Base2DArchiveOpen = 0;
  if (P.Base2DTableImage != nullptr) ZD_FREE(P.Base2DTableImage);
  if (P.Base2DArchiveImage != nullptr) ZD_FREE(P.Base2DArchiveImage);
  P.Base2DTableImage = nullptr;
  P.Base2DArchiveImage = nullptr;
  P.Base2DArchiveSize = 0;
  P.Base2DOpen = 0;
  return 1;
}

int Graphics_D3D11_ShaderPack_ReleaseDecoded() {
  Graphics_D3D11_ShaderPack_CloseBase2D();
  Graphics_D3D11_ShaderPack_CloseModel();
  ForgetDecodedBytes(P.Base2DTable);
  ForgetDecodedBytes(P.Base2DArchive);
  ForgetDecodedBytes(P.Model);
  return 1;
}

// With a null text the passed length is ignored and the built-in length is used. Closing first
// makes the next LoadModel read the new text.
void SetModelShaderBlobForTest(const char* text, std::size_t length) {
  Graphics_D3D11_ShaderPack_CloseModel();
  ModelText = text != nullptr ? text : kBuiltInModelTable;
  ModelTextLength = text != nullptr ? length : sizeof kBuiltInModelTable - 1;
  SetPackText(P.Model, ModelText, ModelTextLength);
}

// The lit 3D set is not shipped: its blob is empty, so it never opens and lit draws are
// skipped.
int Graphics_D3D11_ShaderPack_LoadNormal3D() {
  std::lock_guard<std::mutex> guard(PackLock());
  return P.Normal3DOpen;
}
int Graphics_D3D11_ShaderPack_CloseNormal3D() {
  P.Normal3DOpen = 0;
  return 1;
}

// The model set: one code table, expanded once and kept open until the back end's end.
int Graphics_D3D11_ShaderPack_LoadModel() {
  // Covers the whole open: a second caller waits here, then finds ModelOpen set and does not
  // expand the table again.
  std::lock_guard<std::mutex> guard(PackLock());
  if (P.ModelOpen != 0) return 1;
  InitialisePacks();
  if (P.Model.Text == nullptr) SetPackText(P.Model, ModelText, ModelTextLength);
  std::size_t size = 0;
  P.ModelTableImage = Graphics_D3D11_ShaderPack_Expand(P.Model, &size);
  P.ModelCodes = {};
  // As with the 2D set, the struct is filled as one flat array. It holds 1068 vertex and 1386
  // pixel records, 2454 in all, and kModelCodeCount follows from its size.
  if (P.ModelTableImage == nullptr ||
      !Graphics_D3D11_ShaderPack_WalkCodeTable(P.ModelTableImage, size, kModelCodeCount,
                                               reinterpret_cast<ShaderCodeRecord*>(&P.ModelCodes))) {
    // The image exists here if only the walk failed. Freeing it and clearing the records leaves
    // the set closed, so a later call tries again from the start.
    if (P.ModelTableImage != nullptr) ZD_FREE(P.ModelTableImage);
    P.ModelTableImage = nullptr;
    P.ModelCodes = {};
    return 0;
  }
  P.ModelOpen = 1;
  return 1;
}
int Graphics_D3D11_ShaderPack_CloseModel() {
  // The objects made from the codes stay: the device keeps its own copy of each code.
  if (P.ModelTableImage != nullptr) ZD_FREE(P.ModelTableImage);
  P.ModelTableImage = nullptr;
  P.ModelCodes = {};
  P.ModelOpen = 0;
  return 1;
}

// Opens the 2D set on demand. On success the code pointer leads into the archive's image and is
// not a copy: the caller must not free it or use it after CloseBase2D. On failure code and size
// are left unwritten.
int Graphics_D3D11_Filter_LoadShader(const char* name, const void** code, int* size) {
  if (Graphics_D3D11_ShaderPack_LoadBase2D() == 0 || name == nullptr) return -1;
  std::int32_t offset = 0, bytes = 0;
  if (GetArchiveMemberLocation(P.FilterArchive, 32765, name, &offset, &bytes) < 0) return -1;
  *code = static_cast<const std::uint8_t*>(GetArchiveMemoryImage(P.FilterArchive)) + offset;
  *size = bytes;
  return 0;
}

// Returns 0, or -1 - i for the first entry that fails: entry 3 gives -4. Objects made before it
// stay in their slots for ReleaseAll. Slots are overwritten without a release, so they must be
// empty on entry; a record with no code leaves its slot as it was.
int Graphics_D3D11_Shader_CreateVertexShaders(const ShaderCodeRecord* codes, ID3D11VertexShader** objects, int count) {
  for (int i = 0; i < count; ++i) {
    if (codes[i].Code == nullptr) continue;
    if (FAILED(D3D11Dev_CreateVertexShader(codes[i].Code, codes[i].Size, nullptr, &objects[i]))) {
      objects[i] = nullptr;
      return -1 - i;
    }
  }
  return 0;
}

// Keeps the same rules and the same -1 - i result as the vertex version.
int Graphics_D3D11_Shader_CreatePixelShaders(const ShaderCodeRecord* codes, ID3D11PixelShader** objects, int count) {
  for (int i = 0; i < count; ++i) {
    if (codes[i].Code == nullptr) continue;
    if (FAILED(D3D11Dev_CreatePixelShader(codes[i].Code, codes[i].Size, nullptr, &objects[i]))) {
      objects[i] = nullptr;
      return -1 - i;
    }
  }
  return 0;
}

std::string WithoutAlphaTest(const void* code, std::size_t size) {
  if (code == nullptr || size == 0) return {};
  std::string text(static_cast<const char*>(code), size);
  const std::size_t line = text.find('\n');
  // rfind with position 0 only tests the start of the text. GLSL wants the version directive ahead
  // of other code, so the define can go no earlier than the second line.
  if (text.rfind("#version", 0) != 0 || line == std::string::npos) return {};
  text.insert(line + 1, "#define ZD_ALPHA_TEST_OFF 1\n");
  return text;
}

namespace {

// The untested twins of the even (alpha index 0) entries; a twin that cannot be made stays
// null and the tested shader draws instead.
void CreateUntestedTwins(const ShaderCodeRecord* codes, ID3D11PixelShader** objects, int count) {
  // Steps over the odd entries, which belong to alpha index 1 and need their test. A failure here
  // is neither logged nor returned.
  for (int i = 0; i < count; i += 2) {
    objects[i] = nullptr;
    const std::string text = WithoutAlphaTest(codes[i].Code, codes[i].Size);
    if (text.empty() || FAILED(D3D11Dev_CreatePixelShader(text.data(), text.size(), nullptr, &objects[i])))
      objects[i] = nullptr;
  }
}

}  // namespace

// Clears the current vertex and pixel shader while the device still exists, before the objects
// behind them go. The packs stay open, so the objects can be made again from the same codes.
int Graphics_D3D11_Shader_ReleaseAll() {
  if (D3D11ApiState.Device != nullptr) {
    Graphics_D3D11_DeviceState_ClearVertexShader();
    Graphics_D3D11_DeviceState_ClearPixelShader();
  }
  ShaderBase2DObjects& o = P.Objects;
  ReleaseObjects(o.StandardVertex, kBase2DStandardVertex, D3D11Release_VertexShader);
  ReleaseObjects(o.PixelNoTexture, kBase2DPixelNoTexture, D3D11Release_PixelShader);
  ReleaseObjects(o.PixelTexture, kBase2DPixelTexture, D3D11Release_PixelShader);
  ReleaseObjects(o.Mask, 1, D3D11Release_PixelShader);
  ReleaseObjects(o.ReverseMask, 1, D3D11Release_PixelShader);
  ReleaseObjects(o.MaskChannel, 4, D3D11Release_PixelShader);
  ReleaseObjects(o.ReverseMaskChannel, 4, D3D11Release_PixelShader);
  ReleaseObjects(o.SimpleTransferVertex, 1, D3D11Release_VertexShader);
  ReleaseObjects(o.SimpleTransfer8Vertex, 1, D3D11Release_VertexShader);
  ReleaseObjects(o.SimpleTransferPixel, 1, D3D11Release_PixelShader);
  ReleaseObjects(o.PixelNoTextureUntested, kBase2DPixelNoTexture, D3D11Release_PixelShader);
  ReleaseObjects(o.PixelTextureUntested, kBase2DPixelTexture, D3D11Release_PixelShader);
  return Graphics_D3D11_Shader_ReleaseModel();
}

int Graphics_D3D11_Shader_ReleaseModel() {
  ReleaseObjects(P.ModelObjects.Vertex, kModelVertexCodeCount, D3D11Release_VertexShader);
  ReleaseObjects(P.ModelObjects.Pixel, kModelPixelCodeCount, D3D11Release_PixelShader);
  return 0;
}

int Graphics_D3D11_Shader_CreateBase() {
  // The creation functions overwrite their slots, so objects from an earlier set-up have to be
  // released first.
  Graphics_D3D11_Shader_ReleaseAll();
  WriteLogFormat(u"シェーダーコード関係の初期化.... ");
  ShaderAvailableFlag = 1;
  if (Graphics_D3D11_ShaderPack_LoadBase2D() == 0) {
    WriteLogFormat(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    ShaderAvailableFlag = 0;
    return -1;
  }
  const ShaderBase2DCodes& c = P.Base2D;
  ShaderBase2DObjects& o = P.Objects;
  // Each run stops the set-up at its first failure, in table order.
  int r = Graphics_D3D11_Shader_CreateVertexShaders(c.StandardVertex, o.StandardVertex, kBase2DStandardVertex);
  const char16_t* message = u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n";
  // Keeps the first negative result together with its message and ignores later ones. The creation
  // call is an argument, so it runs before r is tested.
  const auto next = [&](int result, const char16_t* text) {
    if (r < 0) return;
    r = result;
    message = text;
  };
  next(Graphics_D3D11_Shader_CreatePixelShaders(c.PixelNoTexture, o.PixelNoTexture, kBase2DPixelNoTexture),
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreatePixelShaders(c.PixelTexture, o.PixelTexture, kBase2DPixelTexture),
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreatePixelShaders(c.Mask, o.Mask, 1),
       u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreatePixelShaders(c.ReverseMask, o.ReverseMask, 1),
       u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreatePixelShaders(c.MaskChannel, o.MaskChannel, 4),
       u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreatePixelShaders(c.ReverseMaskChannel, o.ReverseMaskChannel, 4),
       u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreateVertexShaders(c.SimpleTransferVertex, o.SimpleTransferVertex, 1),
       u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreateVertexShaders(c.SimpleTransfer8Vertex, o.SimpleTransfer8Vertex, 1),
       u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n");
  next(Graphics_D3D11_Shader_CreatePixelShaders(c.SimpleTransferPixel, o.SimpleTransferPixel, 1),
       u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n");
  if (r < 0) {
    // Turns the result back into the entry number for the message: -4 gives No.3.
    WriteLogFormat(message, -1 - r);
    ShaderAvailableFlag = 0;
    return -1;
  }
  // Made only after all required shaders exist; a missing twin does not make the set-up fail.
  CreateUntestedTwins(c.PixelNoTexture, o.PixelNoTextureUntested, kBase2DPixelNoTexture);
  CreateUntestedTwins(c.PixelTexture, o.PixelTextureUntested, kBase2DPixelTexture);
  WriteLogFormat(u"成功\n");
  return 0;
}

// Lit 3D drawing needs the Normal3DDraw set, which is not shipped: the draw is skipped.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  if (Graphics_D3D11_ShaderPack_LoadNormal3D() == 0) return 0;
  return 0;
}

// Picks between the paired shader entries. Comparison 5 shares index 0 with a test that is off:
// (1, 5) and (0, 4) give 0, (1, 4) gives 1.
int Graphics_D3D11_GetAlphaIndex(int alphaTestInUse, int comparison) {
  return alphaTestInUse != 0 && comparison != 5 ? 1 : 0;
}

// Whether a blend mode's pixel shader prepares the colour for its blend (stage kind above 0).
int Graphics_D3D11_UsesBlendShader(int blendMode) {
  // Modes outside the table count as needing no such shader, and the check keeps them from
  // indexing past its rows.
  if (blendMode < 0 || blendMode >= kD3D11BlendTableRows) return 0;
  return D3D11BlendTable[blendMode].Kind != 0 ? 1 : 0;
}

// The shader model times 100. Level 10_1 reports the same 400 as 10_0, and a level not listed
// gives 0.
int Graphics_D3D11_GetShaderModelVersion() {
  switch (D3D11ApiState.FeatureLevel) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3: return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: return 500;
    default: return 0;
  }
}

}  // namespace ZeDod
