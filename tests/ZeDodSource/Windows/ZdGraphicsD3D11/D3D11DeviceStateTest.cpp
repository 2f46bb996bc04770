/*
 * Checks how the Direct3D 11 back end records draw state and when it passes that state to a fake
 * device that logs its calls. A setter compares the new value with the stored one; a real change
 * first draws the pending vertices, which belong to the old state, and then raises dirty flags.
 * Commit turns the flagged state into device objects, taken from caches where the description has
 * a key and made as one-off objects otherwise. Fog, light and material values are read back from
 * the system copy of the light constant buffer. The key and description builders are plain
 * functions and are called without a device.
 */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FakeFixture.h"

namespace {

using namespace ZeDod;
using zd_test::D3D11BackendOnFake;

using D3D11State = D3D11BackendOnFake;

// Leaves one quad waiting in the batch, so that a setter's flush shows up as Draw(6, 0). A failing
// ASSERT in here ends this helper but not the test that called it.
void PendSixVertices() {
  VertexBatch.VertexType = 0;
  ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
}

TEST_F(D3D11State, AnEqualValueNeitherFlushesNorRaisesAFlag) {
  ASSERT_EQ(Start(), 0);
  PendSixVertices();
  FakeD3D11ClearCalls();
  // The flags are lowered by hand, since the set-up may have left them raised and a setter's
  // effect could not be told apart.
  D3D11DeviceState.DrawPreparationNeeded = 0;
  D3D11DeviceState.DepthStencilDirty = 0;
  D3D11DeviceState.RasterizerDirty = 0;
  // The defaults: depth off, cull none, filter point.
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetDepthEnable(0), 0);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetCullMode(0), 0);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureFilterMode(0), 0);
  EXPECT_EQ(Count("Context.Draw"), 0);
  EXPECT_EQ(VertexBatch.Count, 6);
  EXPECT_EQ(D3D11DeviceState.DrawPreparationNeeded, 0);
  EXPECT_EQ(D3D11DeviceState.DepthStencilDirty, 0);
  EXPECT_EQ(D3D11DeviceState.RasterizerDirty, 0);
  // A real change flushes the six vertices first, then raises its flags.
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetDepthEnable(1), 0);
  EXPECT_TRUE(Called("Context.Draw(6, 0)"));
  EXPECT_EQ(VertexBatch.Count, 0);
  EXPECT_EQ(D3D11DeviceState.DepthStencilDirty, 1);
  EXPECT_EQ(D3D11DeviceState.DrawPreparationNeeded, 1);
}

// Values below 1 become 1 and values above 16 become 16. Slot -1 addresses all 16 sampler slots at
// once, while 16 is the first index beyond them and is refused.
TEST_F(D3D11State, AnisotropyIsClampedToOneToSixteen) {
  ASSERT_EQ(Start(), 0);
  const struct {
    int value;
    UINT stored;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {7, 7}, {16, 16}, {40, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(Graphics_D3D11_DeviceState_SetMaxAnisotropy(c.value, -1), 0);
    for (const D3D11SamplerSlot& slot : D3D11DeviceState.Samplers) EXPECT_EQ(slot.Desc.MaxAnisotropy, c.stored) << c.value;
  }
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetMaxAnisotropy(4, 3), 0);
  // Once a single slot has its own value, no one value describes them all. The remembered one goes
  // to -1, so a later setting for all slots is not skipped as equal.
  EXPECT_EQ(D3D11DeviceState.AppliedAnisotropy, -1);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetMaxAnisotropy(4, 16), -1);
}

TEST_F(D3D11State, ADirectLinearFilterOnAllSlotsForgetsTheFrontEndsMode) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureFilterMode(1), 0);
  EXPECT_EQ(D3D11DeviceState.AppliedFilterMode, 1);
  // 0x15 is D3D11_FILTER_MIN_MAG_MIP_LINEAR, so mode 1 means linear filtering.
  EXPECT_EQ(D3D11DeviceState.Samplers[5].Desc.Filter, 0x15u);
  // The same filter the mode set: the mode is still forgotten, so the next preparation
  // applies the front end's mode 1 again.
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetSamplerFilter(0x15, -1), 0);
  EXPECT_EQ(D3D11DeviceState.AppliedFilterMode, -1);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureFilterMode(1), 0);
  EXPECT_EQ(D3D11DeviceState.AppliedFilterMode, 1);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureFilterMode(3), -1);
}

// Direct3D 11 wants the targets that are bound together to have the same size. The setter
// therefore stores each target but holds the bind back while the stored sizes differ, here 640 and
// 320 wide.
TEST_F(D3D11State, ARenderTargetOfAnotherSizeStaysCachedButUnbound) {
  ASSERT_EQ(Start(), 0);
  ID3D11Texture2D* big = nullptr;
  ID3D11Texture2D* small = nullptr;
  D3D11_TEXTURE2D_DESC desc{640, 480, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, D3D11_BIND_RENDER_TARGET, 0, 0};
  ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &big), S_OK);
  desc.Width = 320;
  ASSERT_EQ(D3D11Dev_CreateTexture2D(&desc, nullptr, &small), S_OK);
  ID3D11RenderTargetView *bigView = nullptr, *smallView = nullptr;
  ASSERT_EQ(D3D11Dev_CreateRenderTargetView(big, nullptr, &bigView), S_OK);
  ASSERT_EQ(D3D11Dev_CreateRenderTargetView(small, nullptr, &smallView), S_OK);
  // The targets alone: the screen's depth buffer (screen-sized) is unbound first.
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetDepthStencilView(nullptr, nullptr), 0);

  FakeD3D11ClearCalls();
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(big, bigView, 0), 0);
  EXPECT_EQ(Count("Context.OMSetRenderTargets"), 1);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(small, smallView, 1), 0);
  EXPECT_EQ(Count("Context.OMSetRenderTargets"), 1) << "targets of two sizes are not bound";
  EXPECT_EQ(D3D11DeviceState.RenderTargets[1].View, smallView);
  // Once target 0 takes the same size, both are bound.
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(small, smallView, 0), 0);
  EXPECT_EQ(Count("Context.OMSetRenderTargets"), 2);
  // Direct3D 11 has eight render target slots, 0 to 7.
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetRenderTarget(small, smallView, 8), -1);

  // The stored targets and the context still refer to the views. Both are emptied first, then the
  // views are released before the textures they were made from.
  Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 0);
  Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, 1);
  D3D11Ctx_ClearState();
  D3D11Release_RenderTargetView(bigView);
  D3D11Release_RenderTargetView(smallView);
  D3D11Release_Texture2D(big);
  D3D11Release_Texture2D(small);
}

// Start() is not called, so there is no device: the setters and the flush report -1 instead of
// recording anything for later.
TEST_F(D3D11State, SettersFailWithoutADevice) {
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetDepthEnable(1), -1);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetMaxAnisotropy(4, -1), -1);
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetTextureFilterMode(1), -1);
  EXPECT_EQ(Graphics_D3D11_VertexBatch_Flush(-1, 0), -1);
}

TEST_F(D3D11State, MaterialPowerZeroIsStoredAsATinyPositiveValue) {
  ASSERT_EQ(Start(), 0);
  D3D11MaterialRecord material{};
  material.Power = 0.0f;
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetMaterial(material, nullptr), 0);
  float power = 0;
  // The power lies at byte 720 of the light constants. It is read from the system copy, so no
  // device buffer has to be mapped.
  std::memcpy(&power, static_cast<unsigned char*>(D3D11ConstantBuffers.Light->SystemCopy) + 720, 4);
  EXPECT_FLOAT_EQ(power, 1e-11f);
}

// Reads one float at a byte offset of the light constants. It needs a started device, since the
// buffer record is null or stale otherwise, and memcpy keeps the read valid on raw bytes.
float LightConstantAt(int offset) {
  float value = 0;
  std::memcpy(&value, static_cast<unsigned char*>(D3D11ConstantBuffers.Light->SystemCopy) + offset, 4);
  return value;
}

// The fog constants are end / (end - start) and -1 / (end - start), to be used as constant plus
// distance times slope. For 20 to 100 that is 1.25 and -0.0125: a factor of 1 at distance 20 and 0
// at 100.
TEST_F(D3D11State, FogAndSpotConstantsFollowTheirFormulas) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetFogRange(20.0f, 100.0f), 0);
  EXPECT_FLOAT_EQ(LightConstantAt(752), 100.0f / 80.0f);
  EXPECT_FLOAT_EQ(LightConstantAt(756), -1.0f / 80.0f);
  EXPECT_FLOAT_EQ(LightConstantAt(768), 2.7182817f);
  // The second fog with start beyond end counts the other way.
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetSecondFogRange(100.0f, 20.0f), 0);
  // The same formula with start 100 and end 20 divides by -80 and gives -0.25 and 0.0125, so the
  // factor is 0 at 20 and 1 at 100.
  EXPECT_FLOAT_EQ(LightConstantAt(816), -20.0f / 80.0f);
  EXPECT_FLOAT_EQ(LightConstantAt(820), 1.0f / 80.0f);
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetFogColour(0x336699), 0);
  // The colour is taken apart as 0xRRGGBB: 0x33 is 51, or 0.2 of 255, and 0x99 is 153, or 0.6. The
  // fourth component is set to 1.
  EXPECT_FLOAT_EQ(LightConstantAt(784), 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(LightConstantAt(792), 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(LightConstantAt(796), 1.0f);

  D3D11LightRecord spot{};
  spot.Type = 2;
  spot.Range = 10.0f;
  spot.Theta = 0.5f;
  spot.Phi = 1.0f;
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetLight(1, spot), 0);
  // Light 1 begins at byte 112. The range is stored squared, 10 * 10 = 100.
  EXPECT_FLOAT_EQ(LightConstantAt(112 + 28), 100.0f);
  EXPECT_FLOAT_EQ(LightConstantAt(112 + 60), std::cos(0.5f));
  // The cone angles are halved before the cosine: theta 0.5 gives cos(0.25), phi 1.0 gives
  // cos(0.5). The factor is one over their difference, about 10.9.
  EXPECT_FLOAT_EQ(LightConstantAt(112 + 76), 1.0f / (std::cos(0.25f) - std::cos(0.5f)));
  // Equal cones: the factor is capped instead of dividing by zero.
  spot.Theta = spot.Phi;
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetLight(1, spot), 0);
  EXPECT_FLOAT_EQ(LightConstantAt(112 + 76), 100000.0f);
  // Six lights are held, 0 to 5.
  EXPECT_EQ(Graphics_D3D11_DeviceState_SetLight(6, spot), -1);
}

// ---------------------------------------------------------------- state caches

using D3D11Caches = D3D11BackendOnFake;

// The first commit creates the sampler and binds it. The second finds no changed slot and sends
// nothing.
TEST_F(D3D11Caches, TheDefaultSamplerAppliedTwiceBindsOnce) {
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureAddress(1, 0), 0);
  FakeD3D11ClearCalls();
  EXPECT_EQ(Graphics_D3D11_DeviceState_Commit(), 0);
  EXPECT_EQ(Count("Context.PSSetSamplers"), 1);
  EXPECT_EQ(Graphics_D3D11_DeviceState_Commit(), 0);
  EXPECT_EQ(Count("Context.PSSetSamplers"), 1);
  EXPECT_EQ(Count("Device.CreateSamplerState"), 1);
}

// Neighbouring changed slots share one call. Slots 0 and 1 form a run of two; the unchanged slot 2
// breaks it, so slot 3 goes alone.
TEST_F(D3D11Caches, ChangedSlotsAreSentInRuns) {
  ASSERT_EQ(Start(), 0);
  for (int slot : {0, 1, 3}) ASSERT_EQ(Graphics_D3D11_DeviceState_SetTextureAddress(1, slot), 0);
  FakeD3D11ClearCalls();
  ASSERT_EQ(Graphics_D3D11_DeviceState_Commit(), 0);
  EXPECT_EQ(FakeD3D11CallsStartingWith("Context.PSSetSamplers"),
            (std::vector<std::string>{"Context.PSSetSamplers(0, 2)", "Context.PSSetSamplers(3, 1)"}));
  // All three slots share one description: one object from the cache.
  EXPECT_EQ(Count("Device.CreateSamplerState"), 1);
}

// A rasterizer with a depth bias is kept out of the cache, so the device state itself has to
// release it when the next one replaces it. Without that, each change of bias would leave an
// object behind.
TEST_F(D3D11Caches, ADepthBiasMakesAOneOffRasterizerReleasedAtTheNextChange) {
  ASSERT_EQ(Start(), 0);
  const int before = FakeD3D11LiveObjects();
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetDepthBias(3), 0);
  ASSERT_EQ(Graphics_D3D11_DeviceState_Commit(), 0);
  EXPECT_EQ(D3D11DeviceState.RasterizerOneOff, 1);
  EXPECT_EQ(FakeD3D11LiveObjects(), before + 1);
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetDepthBias(0), 0);
  ASSERT_EQ(Graphics_D3D11_DeviceState_Commit(), 0);
  EXPECT_EQ(D3D11DeviceState.RasterizerOneOff, 0);
  EXPECT_EQ(FakeD3D11LiveObjects(), before) << "the one-off object is released, the cached one reused";
}

// Index 32 selects the custom row. Its first value switches blending on; the others are, in these
// cases, one below the Direct3D number: 4 becomes 5 (SRC_ALPHA), 0 becomes 1 (ZERO or ADD, by
// position).
TEST_F(D3D11Caches, CustomBlendBuildsItsFactorsFromTheLibrarysNumbering) {
  D3D11BlendKey key{32, {1, 4, 5, 0, 1, 0, 0}, 0};
  D3D11_BLEND_DESC desc{};
  D3D11BuildBlendDesc(key, &desc);
  for (const D3D11_RENDER_TARGET_BLEND_DESC& t : desc.RenderTarget) {
    EXPECT_EQ(t.BlendEnable, TRUE);
    EXPECT_EQ(t.SrcBlend, 5u);   // SRC_ALPHA
    EXPECT_EQ(t.DestBlend, 6u);  // INV_SRC_ALPHA
    EXPECT_EQ(t.BlendOp, 1u);    // ADD
    EXPECT_EQ(t.SrcBlendAlpha, 2u);   // ONE
    EXPECT_EQ(t.DestBlendAlpha, 1u);  // ZERO
    EXPECT_EQ(t.BlendOpAlpha, 1u);
    EXPECT_EQ(t.RenderTargetWriteMask, 0xF);
  }
  EXPECT_EQ(D3D11BlendCacheKey(key), -1) << "the custom blend is never cached";
  // Keeping the destination alpha: ZERO, ONE, ADD on alpha whatever the row says.
  D3D11BuildBlendDesc(D3D11BlendKey{1, {}, 1}, &desc);
  // Entry 7 is the last of the eight targets, so this also shows that the description is filled to
  // its end.
  EXPECT_EQ(desc.RenderTarget[7].SrcBlend, 5u);
  EXPECT_EQ(desc.RenderTarget[7].SrcBlendAlpha, 1u);
  EXPECT_EQ(desc.RenderTarget[7].DestBlendAlpha, 2u);
}

TEST_F(D3D11Caches, OutOfRangeKeysNeverIndexTheTables) {
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthFunc = 4;
  depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
  depth.FrontFace = depth.BackFace = {1, 1, 1, 8};
  // The key is the comparison function plus 9 and 18 for the two flags: 4 with both off, 4 + 9 +
  // 18 = 31 with both on. A flag other than 0 or 1 would land on another state's entry, so it
  // gives -1.
  EXPECT_EQ(D3D11DepthStencilCacheKey(depth), 4);
  depth.DepthEnable = 1;
  depth.DepthWriteMask = 1;
  EXPECT_EQ(D3D11DepthStencilCacheKey(depth), 9 + 4 + 18);
  depth.DepthEnable = 2;
  EXPECT_EQ(D3D11DepthStencilCacheKey(depth), -1);
  depth.DepthEnable = 1;
  depth.DepthWriteMask = 7;
  EXPECT_EQ(D3D11DepthStencilCacheKey(depth), -1);

  // The key is twice the index plus the keep flag: 37 * 2 + 1 = 75. Index 32 is the uncached
  // custom blend, 38 lies beyond the rows, and a flag of 2 would run into the next index's entry.
  const struct {
    int index, keep, key;
  } blends[] = {{0, 0, 0}, {37, 1, 75}, {-1, 0, -1}, {32, 0, -1}, {38, 0, -1}, {-5, 0, -1}, {1000, 0, -1}, {3, 2, -1}};
  for (const auto& b : blends) EXPECT_EQ(D3D11BlendCacheKey(D3D11BlendKey{b.index, {}, b.keep}), b.key) << b.index;

  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = 0xD5;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = 5;
  sampler.MaxAnisotropy = 16;
  sampler.ComparisonFunc = 8;
  sampler.MinLOD = -FLT_MAX;
  sampler.MaxLOD = FLT_MAX;
  // With the largest value in each field that counts, the key is exactly the last entry of the
  // cache. A filter or address mode outside the known values gives -1 instead of an index.
  EXPECT_EQ(D3D11SamplerCacheKey(sampler), kD3D11SamplerCacheSize - 1);
  sampler.Filter = 0x42;
  EXPECT_EQ(D3D11SamplerCacheKey(sampler), -1);
  sampler.Filter = 0;
  sampler.AddressU = 9;
  EXPECT_EQ(D3D11SamplerCacheKey(sampler), -1);
}

// Index 99 has no cache key, yet the commit still succeeds with an object made just for it, which
// BlendOneOff marks as not belonging to the cache.
TEST_F(D3D11Caches, AnUnknownBlendIndexDrawsWithAOneOffObject) {
  ASSERT_EQ(Start(), 0);
  const int custom[7] = {};
  ASSERT_EQ(Graphics_D3D11_DeviceState_SetDrawShaderKey(99, custom, 0), 0);
  EXPECT_EQ(Graphics_D3D11_DeviceState_Commit(), 0);
  EXPECT_EQ(D3D11DeviceState.BlendOneOff, 1);
}

}  // namespace
