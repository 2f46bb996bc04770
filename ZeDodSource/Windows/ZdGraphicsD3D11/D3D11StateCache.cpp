// State-object caches: the setters only edit descriptions; these apply steps turn a dirty
// description into an object just before a draw. Common descriptions are keyed into fixed
// tables (one object per device); any other gets a one-off object, released when replaced.
// Keys are built only from values inside their ranges: anything else is a one-off, so no
// front-end value can index outside a table.
#include <cfloat>
#include <cstring>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Kind, {enable, src, dest, op, src alpha, dest alpha, op alpha, mask}, discard. Multiply (row 4)
// discards alpha-0 texels as the add and subtract rows do; Direct3D 9's table says the same.
const D3D11BlendTableRow D3D11BlendTable[kD3D11BlendTableRows] = {
    {0, {0, 2, 1, 1, 2, 1, 1, 0xF}, 1},  {0, {1, 5, 6, 1, 5, 6, 1, 0xF}, 1},  {0, {1, 5, 2, 1, 5, 2, 1, 0xF}, 1},
    {0, {1, 10, 1, 1, 8, 1, 1, 0xF}, 1}, {0, {1, 1, 3, 1, 1, 5, 1, 0xF}, 1},  {0, {1, 5, 2, 1, 5, 2, 1, 0xF}, 1},
    {0, {0, 2, 1, 1, 2, 1, 1, 0xF}, 1},  {0, {0, 2, 1, 1, 2, 1, 1, 0xF}, 1},  {0, {1, 1, 2, 1, 1, 2, 1, 0xF}, 0},
    {0, {1, 10, 1, 1, 8, 1, 1, 0xF}, 0}, {2, {1, 5, 6, 1, 5, 6, 1, 0xF}, 1},  {1, {1, 1, 3, 1, 1, 5, 1, 0xF}, 1},
    {3, {1, 5, 6, 1, 5, 6, 1, 0xF}, 1},  {3, {1, 5, 2, 1, 5, 2, 1, 0xF}, 1},  {0, {1, 2, 1, 1, 2, 1, 1, 0xF}, 0},
    {0, {1, 2, 6, 1, 2, 6, 1, 0xF}, 0},  {0, {1, 5, 2, 3, 5, 2, 3, 0xF}, 1},  {4, {1, 2, 6, 1, 2, 6, 1, 0xF}, 1},
    {4, {1, 2, 2, 1, 2, 2, 1, 0xF}, 1},  {4, {1, 2, 2, 3, 2, 2, 3, 0xF}, 1},  {5, {1, 2, 6, 1, 2, 6, 1, 0xF}, 1},
    {6, {1, 2, 6, 1, 2, 6, 1, 0xF}, 1},  {6, {1, 2, 2, 1, 2, 2, 1, 0xF}, 1},  {0, {1, 1, 1, 1, 1, 1, 1, 0xF}, 0},
    {0, {1, 2, 6, 1, 2, 6, 1, 0xF}, 0},  {0, {1, 2, 2, 1, 1, 2, 1, 0xF}, 0},  {0, {1, 9, 6, 1, 1, 2, 1, 0xF}, 0},
    {0, {1, 1, 4, 1, 1, 6, 1, 0xF}, 0},  {0, {1, 5, 6, 1, 2, 6, 1, 0xF}, 0},  {0, {1, 5, 2, 1, 2, 2, 1, 0xF}, 0},
    {0, {1, 9, 6, 1, 6, 6, 1, 0xF}, 0},  {0, {1, 2, 4, 1, 4, 4, 1, 0xF}, 0},  {0, {1, 5, 6, 1, 5, 6, 1, 0xF}, 0},
    {0, {1, 1, 2, 1, 2, 1, 1, 0xF}, 0},  {0, {1, 1, 2, 1, 8, 1, 1, 0xF}, 0},  {0, {1, 1, 2, 1, 1, 5, 1, 0xF}, 0},
    {0, {1, 1, 5, 1, 8, 1, 1, 0xF}, 0},  {0, {1, 1, 5, 1, 1, 5, 1, 0xF}, 0},
};

namespace {

D3D11DeviceStateRecord& S = D3D11DeviceState;

// The second nine values are the first nine plus 0x80, the comparison filters. A value's position
// is its digit in the sampler key, so the list's length also sets how many keys there are.
constexpr UINT kFilterList[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                  0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};

// Gives the position in kFilterList, or -1 for a filter not in it, which makes the sampler a
// one-off.
int FilterNumber(UINT filter) {
  for (int i = 0; i < 18; ++i)
    if (kFilterList[i] == filter) return i;
  return -1;
}

// The library's own factor and operation numbering of the custom blend values.
constexpr UINT kCustomFactors[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
constexpr UINT kCustomOps[5] = {1, 2, 3, 4, 5};
// Maps a custom factor to Direct3D's number: 6 gives 9 (destination colour) and 8 gives 7
// (destination alpha). Anything out of range becomes 2, a factor of one.
UINT CustomFactor(int value) { return value >= 0 && value < 11 ? kCustomFactors[value] : 2; }
// An operation out of range becomes 1, plain addition.
UINT CustomOp(int value) { return value >= 0 && value < 5 ? kCustomOps[value] : 1; }

// A BOOL can hold any integer, but the keys multiply it as a single digit. A value of 2 would
// spill into the next digit and pick another description's object.
bool Binary(int value) { return value == 0 || value == 1; }

// Place 1 is a one-off object, 2 a cached one, and anything else prints as 3, used for custom
// blends. The finished line is passed as the format string, so object must not contain a percent
// sign.
void LogCreationFailure(const char16_t* object, int place) {
  std::u16string line = object;
  line += u" の作成に失敗しました　箇所";
  line += place == 1 ? u"１" : place == 2 ? u"２" : u"３";
  line += u"\n";
  WriteLogFormat(line.c_str());
}

// The shared apply step of the rasterizer, depth-stencil and blend groups.
template <typename Object, typename Create, typename Release, typename Bind>
int ApplyGroup(int& dirty, Object*& bound, int& oneOff, Object** cache, int key, Create create, Release release,
               Bind bind, const char16_t* name, int oneOffPlace) {
  // ResendFlag forces the group through even when its description has not changed.
  if (dirty == 0 && S.ResendFlag == 0) return 0;
  // Cleared before the creation is tried, so a failed description is not retried on every draw,
  // only after the next change or resend.
  dirty = 0;
  // The group owns only a one-off object. A cached one belongs to the table and stays there for
  // reuse.
  if (oneOff != 0 && bound != nullptr) release(bound);
  bound = nullptr;
  oneOff = 0;
  Object* object = nullptr;
  // Key 0 is a valid slot; only a negative key means a one-off. A cached object is created the
  // first time its key comes up.
  if (key >= 0) {
    if (cache[key] == nullptr && FAILED(create(&cache[key]))) {
      cache[key] = nullptr;
      LogCreationFailure(name, 2);
      return -1;
    }
    object = cache[key];
  } else {
    if (FAILED(create(&object)) || object == nullptr) {
      LogCreationFailure(name, oneOffPlace);
      return -1;
    }
    oneOff = 1;
  }
  // Reached only with a real object. After a failure bound stays null and bind is not called.
  bound = object;
  bind(object);
  return 0;
}

}  // namespace

// Packs the sampler into a mixed-base number: filter position, then U, V and W in base 6, then
// anisotropy in base 3. Filter 0x15 is position 7, so with all addresses 1 and anisotropy 1 the
// key is 3 * (1 + 6 * (1 + 6 * (1 + 6 * 7))) = 4665. The largest key is 11663, so the cache needs
// 11664 slots.
int D3D11SamplerCacheKey(const D3D11_SAMPLER_DESC& d) {
  const int filter = FilterNumber(d.Filter);
  int anisotropy = -1;
  if (d.MaxAnisotropy == 1) anisotropy = 0;
  if (d.MaxAnisotropy == 2) anisotropy = 1;
  if (d.MaxAnisotropy == 16) anisotropy = 2;
  const auto address = [](UINT a) { return a >= 1 && a <= 5; };
  if (filter < 0 || anisotropy < 0 || !address(d.AddressU) || !address(d.AddressV) || !address(d.AddressW)) return -1;
  // These fields are not part of the key, so they must hold their one expected value; otherwise
  // two different samplers would share a slot.
  if (d.MipLODBias != 0.0f || d.ComparisonFunc != 8 || d.BorderColor[0] != 0.0f || d.BorderColor[1] != 0.0f ||
      d.BorderColor[2] != 0.0f || d.BorderColor[3] != 0.0f || d.MinLOD != -FLT_MAX || d.MaxLOD != FLT_MAX)
    return -1;
  const int u = static_cast<int>(d.AddressU), v = static_cast<int>(d.AddressV), w = static_cast<int>(d.AddressW);
  return anisotropy + 3 * (w + 6 * (v + 6 * (u + 6 * filter)));
}

// Two flag bits followed by two bits each for fill and cull mode, so keys run from 0 to 63. Depth
// clip on, solid fill (3) and no culling (1) give 2 + 12 + 16 = 30. Fields outside the key must be
// zero.
int D3D11RasterizerCacheKey(const D3D11_RASTERIZER_DESC& d) {
  if (d.FrontCounterClockwise != 0 || d.DepthBias != 0 || d.DepthBiasClamp != 0.0f || d.SlopeScaledDepthBias != 0.0f ||
      d.ScissorEnable != 0 || d.AntialiasedLineEnable != 0)
    return -1;
  if (!Binary(d.MultisampleEnable) || !Binary(d.DepthClipEnable) || d.FillMode > 3 || d.CullMode > 3) return -1;
  return static_cast<int>(d.MultisampleEnable + 2 * d.DepthClipEnable + 4 * d.FillMode + 16 * d.CullMode);
}

// Only descriptions with stencil off and its other fields at keep (1), always (8) and full masks
// get a key. Depth on with writes and less-or-equal (4) gives 9 + 4 + 18 = 31; the largest key is
// 35.
int D3D11DepthStencilCacheKey(const D3D11_DEPTH_STENCIL_DESC& d) {
  const auto keepAlways = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return f.StencilFailOp == 1 && f.StencilDepthFailOp == 1 && f.StencilPassOp == 1 && f.StencilFunc == 8;
  };
  if (d.StencilEnable != 0 || d.StencilReadMask != 0xFF || d.StencilWriteMask != 0xFF || !keepAlways(d.FrontFace) ||
      !keepAlways(d.BackFace))
    return -1;
  if (!Binary(d.DepthEnable) || d.DepthWriteMask > 1 || d.DepthFunc > 8) return -1;
  return static_cast<int>((d.DepthWriteMask == 1 ? 9 : 0) + d.DepthFunc + 18 * d.DepthEnable);
}

// Two slots per table row: row 1 gives 2, or 3 when it keeps the destination alpha. The custom row
// has values of its own each time, so it has no fixed slot.
int D3D11BlendCacheKey(const D3D11BlendKey& key) {
  if (key.TableIndex < 0 || key.TableIndex >= kD3D11BlendTableRows || key.TableIndex == kD3D11CustomBlendIndex)
    return -1;
  if (!Binary(key.KeepDestAlpha)) return -1;
  return 2 * key.TableIndex + key.KeepDestAlpha;
}

void D3D11BuildBlendDesc(const D3D11BlendKey& key, D3D11_BLEND_DESC* desc) {
  // Any index outside the table, negative or too large, uses the description in S.BlendDesc
  // unchanged.
  if (key.TableIndex == -1 || key.TableIndex < -1 || key.TableIndex >= kD3D11BlendTableRows) {
    *desc = S.BlendDesc;
    return;
  }
  *desc = {};
  D3D11_RENDER_TARGET_BLEND_DESC entry;
  if (key.TableIndex == kD3D11CustomBlendIndex) {
    // Order: enable, source, destination, operation, then the same three for alpha. KeepDestAlpha
    // is not looked at for custom blends.
    const int* c = key.Custom;
    entry = {c[0] != 0 ? TRUE : FALSE, CustomFactor(c[1]), CustomFactor(c[2]), CustomOp(c[3]),
             CustomFactor(c[4]),       CustomFactor(c[5]), CustomOp(c[6]),     0xF};
  } else {
    entry = D3D11BlendTable[key.TableIndex].Desc;
    // Source alpha times zero plus destination alpha times one: the blend leaves the target's
    // alpha as it was.
    if (key.KeepDestAlpha != 0) {
      entry.SrcBlendAlpha = 1;
      entry.DestBlendAlpha = 2;
      entry.BlendOpAlpha = 1;
    }
  }
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc->RenderTarget) target = entry;
}

// Rebuilds the changed slots and sends neighbouring ones in a single call. With slots 0, 1 and 3
// changed, slot 2 ends the first run, which sends two samplers from 0; slot 3 goes out after the
// loop. A slot that fails makes the result -1, but the others are still applied.
int Graphics_D3D11_SamplerStates_Apply() {
  if (D3D11NoDevice()) return -1;
  if (S.AnySamplerDirty == 0 && S.ResendFlag == 0) return 0;
  S.AnySamplerDirty = 0;
  int result = 0;
  int runStart = -1;
  ID3D11SamplerState* run[kD3D11SamplerSlots];
  // Sends slots runStart to end - 1. Only those entries of run have been filled, so a run must
  // never span a skipped slot.
  const auto send = [&](int end) {
    if (runStart < 0) return;
    D3D11Ctx_PSSetSamplers(static_cast<UINT>(runStart), static_cast<UINT>(end - runStart), &run[runStart]);
    runStart = -1;
  };
  for (int i = 0; i < kD3D11SamplerSlots; ++i) {
    D3D11SamplerSlot& slot = S.Samplers[i];
    if (slot.Dirty == 0 && S.ResendFlag == 0) {
      send(i);
      continue;
    }
    slot.Dirty = 0;
    if (slot.OneOff != 0 && slot.Bound != nullptr) D3D11Release_SamplerState(slot.Bound);
    slot.Bound = nullptr;
    slot.OneOff = 0;
    const int key = D3D11SamplerCacheKey(slot.Desc);
    ID3D11SamplerState* object = nullptr;
    if (key >= 0) {
      if (S.SamplerCache[key] == nullptr && FAILED(D3D11Dev_CreateSamplerState(&slot.Desc, &S.SamplerCache[key]))) {
        S.SamplerCache[key] = nullptr;
        LogCreationFailure(u"ID3D11SamplerState", 2);
        result = -1;
      }
      object = S.SamplerCache[key];
    } else if (FAILED(D3D11Dev_CreateSamplerState(&slot.Desc, &object)) || object == nullptr) {
      object = nullptr;
      LogCreationFailure(u"ID3D11SamplerState", 1);
      result = -1;
    } else {
      slot.OneOff = 1;
    }
    // Without an object this slot has nothing to send, so the run before it ends here.
    if (object == nullptr) {
      send(i);
      continue;
    }
    slot.Bound = object;
    if (runStart < 0) runStart = i;
    run[i] = object;
  }
  // Sends a run that reaches the last slot, which no skipped slot has ended.
  send(kD3D11SamplerSlots);
  return result;
}

int Graphics_D3D11_RasterizerState_Apply() {
  if (D3D11NoDevice()) return -1;
  return ApplyGroup(
      S.RasterizerDirty, S.Rasterizer, S.RasterizerOneOff, S.RasterizerCache, D3D11RasterizerCacheKey(S.RasterizerDesc),
      [](ID3D11RasterizerState** out) { return D3D11Dev_CreateRasterizerState(&S.RasterizerDesc, out); },
      [](ID3D11RasterizerState* o) { D3D11Release_RasterizerState(o); },
      [](ID3D11RasterizerState* o) { D3D11Ctx_RSSetState(o); }, u"ID3D11RasterizerState", 1);
}

int Graphics_D3D11_DepthStencilState_Apply() {
  if (D3D11NoDevice()) return -1;
  return ApplyGroup(
      S.DepthStencilDirty, S.DepthStencil, S.DepthStencilOneOff, S.DepthStencilCache,
      D3D11DepthStencilCacheKey(S.DepthStencilDesc),
      [](ID3D11DepthStencilState** out) { return D3D11Dev_CreateDepthStencilState(&S.DepthStencilDesc, out); },
      [](ID3D11DepthStencilState* o) { D3D11Release_DepthStencilState(o); },
      [](ID3D11DepthStencilState* o) { D3D11Ctx_OMSetDepthStencilState(o); }, u"ID3D11DepthStencilState", 1);
}

int Graphics_D3D11_BlendState_Apply() {
  if (D3D11NoDevice()) return -1;
  // Static so that the create lambda, which captures nothing, can read it. It is shared between
  // calls, so two must not overlap.
  static D3D11_BLEND_DESC desc;
  D3D11BuildBlendDesc(S.BlendKey, &desc);
  return ApplyGroup(
      S.BlendDirty, S.Blend, S.BlendOneOff, S.BlendCache, D3D11BlendCacheKey(S.BlendKey),
      [](ID3D11BlendState** out) { return D3D11Dev_CreateBlendState(&desc, out); },
      [](ID3D11BlendState* o) { D3D11Release_BlendState(o); },
      [](ID3D11BlendState* o) {
        // No table row or custom factor uses the constant blend factor, so zeros do for them.
        static constexpr FLOAT kFactor[4] = {0, 0, 0, 0};
        D3D11Ctx_OMSetBlendState(o, kFactor);
      },
      u"ID3D11BlendState", S.BlendKey.TableIndex == kD3D11CustomBlendIndex ? 3 : 1);
}

namespace {
// When bound is a cached object it is only a second pointer to a table entry. It is released with
// the table, not here as well, which would release it twice.
template <typename Object, typename Release>
void ReleaseGroup(int& dirty, Object*& bound, int& oneOff, Object** cache, int size, Release release) {
  if (oneOff != 0 && bound != nullptr) release(bound);
  bound = nullptr;
  oneOff = 0;
  // With dirty at 0, the next apply makes nothing until a description changes or ResendFlag is
  // set.
  dirty = 0;
  for (int i = 0; i < size; ++i) {
    if (cache[i] != nullptr) release(cache[i]);
    cache[i] = nullptr;
  }
}
}  // namespace

// Several slots may point to one cached sampler, so the slots release only their one-offs and the
// cache loop releases each shared object once.
int Graphics_D3D11_SamplerStates_Release() {
  S.AnySamplerDirty = 0;
  for (D3D11SamplerSlot& slot : S.Samplers) {
    slot.Dirty = 0;
    if (slot.OneOff != 0 && slot.Bound != nullptr) D3D11Release_SamplerState(slot.Bound);
    slot.Bound = nullptr;
    slot.OneOff = 0;
  }
  for (ID3D11SamplerState*& entry : S.SamplerCache) {
    if (entry != nullptr) D3D11Release_SamplerState(entry);
    entry = nullptr;
  }
  return 0;
}

// This and the two releases below leave the descriptions in S alone, so a later apply can build
// the objects again from them.
int Graphics_D3D11_RasterizerState_Release() {
  ReleaseGroup(S.RasterizerDirty, S.Rasterizer, S.RasterizerOneOff, S.RasterizerCache, kD3D11RasterizerCacheSize,
               [](ID3D11RasterizerState* o) { D3D11Release_RasterizerState(o); });
  return 0;
}
int Graphics_D3D11_DepthStencilState_Release() {
  ReleaseGroup(S.DepthStencilDirty, S.DepthStencil, S.DepthStencilOneOff, S.DepthStencilCache,
               kD3D11DepthStencilCacheSize, [](ID3D11DepthStencilState* o) { D3D11Release_DepthStencilState(o); });
  return 0;
}
int Graphics_D3D11_BlendState_Release() {
  ReleaseGroup(S.BlendDirty, S.Blend, S.BlendOneOff, S.BlendCache, kD3D11BlendCacheSize,
               [](ID3D11BlendState* o) { D3D11Release_BlendState(o); });
  return 0;
}

}  // namespace ZeDod
