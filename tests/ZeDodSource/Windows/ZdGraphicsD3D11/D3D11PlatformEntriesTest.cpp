/*
 * Drives the back end's platform entries on the recording fake and looks for their effect in the
 * device state record, the shadow copies of the constant buffers and the recorded device calls.
 * Front-end settings sit in globals; the draw preparation reads them together with a flag word and
 * writes the device state, and a commit sends what is waiting. Vertices left in the batch serve as
 * a probe, since a state change that matters flushes them. The device has to be started before the
 * entries work, and several tests first check the refusal without it. Tables and hosts are global,
 * so tests that replace entries mostly save and restore them.
 */
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Device.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawTarget.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DrawConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11HandleParts.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11PlatformEntries.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11StateInternal.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11SwapChain.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11Texture.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11VertexBatch.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FakeFixture.h"
#include "tests/ZeDodSource/Windows/ZdGraphicsD3D11/D3D11FrontEndAtRest.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsDeviceEntries.h"

namespace {

using namespace ZeDod;

// The front end of the preparation tests, set where the front end keeps it: wrapped
// addressing (mirrored U on slot 1), 3D depth on with a bias, front faces culled, fog on,
// anisotropy 4. Its lights reach the device through the switch's Direct3D 11 entry, which
// counts the sends.
int g_prepLightSends = 0;

void ConnectPrepFront() {
  // Starts from the state at rest, so the lines below state just what differs from it.
  zd_test::SetD3D11FrontEndAtRest(640, 480);
  DrawSettings& d = GetDrawSettings();
  for (int i = 0; i < 16; ++i) d.AddressU[i] = d.AddressV[i] = 1;  // wrap
  d.AddressU[1] = 2;                                                 // mirror U, wrap V
  // In order: depth test on, depth writing on, comparison 4 (LESS_EQUAL) and a bias of 2.
  const int depth3D[4] = {1, 1, 4, 2};
  for (int i = 0; i < 4; ++i) d.Depth3D[i] = depth3D[i];
  d.CullMode = 2;
  d.FogEnable = 1;
  d.MaxAnisotropy = 4;
  g_prepLightSends = 0;
  // Has to select the Direct3D 11 back end, or the light send would not pass through the entry
  // replaced below.
  GetGraphicsPlatformSettings().GraphicsApi = 2;
  // The replacement counts and then forwards, so the device state still changes as in a normal
  // draw.
  Direct3D11Backend().SetLightingEnable = [](int flag) {
    ++g_prepLightSends;
    return Graphics_D3D11_DeviceState_SetLightingEnable(flag);
  };
}

// Adds a front end at rest to the base fixture, and on the way out cuts the links from global
// state to a test's local variables before the back end is terminated.
class D3D11Entries : public zd_test::D3D11BackendOnFake {
 protected:
  void SetUp() override {
    zd_test::D3D11BackendOnFake::SetUp();
    zd_test::SetD3D11FrontEndAtRest(640, 480);
  }
  void TearDown() override {
    // The use table may still point at a record on the finished test's stack, so it is emptied
    // before the base class terminates the back end.
    GetD3D11ShadowMapUse() = {};
    // An observer may capture a test's locals by reference; termination must not run with it
    // installed.
    FakeD3D11SetUploadObserver({});
    zd_test::D3D11BackendOnFake::TearDown();
    zd_test::SetD3D11FrontEndAtRest(0, 0);
    ResetGraphicsBackendForTest();
  }
};

// The two words share no bit: this one is 0x8000 alone, and the next works out to 0x5E80.
constexpr std::uint32_t kPrepImage2D = 0x8000;
constexpr std::uint32_t kPrep3DAll = 0x5880 | 0x200 | 0x400;

}  // namespace

// Prepares draws one after another on the same device, so each step also shows that settings of
// the draw before it are replaced. The order matters: the later checks count on lights and
// material having been taken by the first lit draw.
TEST_F(D3D11Entries, PreparationFollowsTheFlagWordAndTheFrontEnd) {
  ASSERT_EQ(Start(), 0);
  ConnectPrepFront();
  // A reference, not a copy, so the checks below see the state after the latest preparation.
  const D3D11DeviceStateRecord& s = D3D11DeviceState;

  // A 2D image: lighting, specular, depth, cull and fog off, the four draw samplers clamped.
  Graphics_D3D11_DrawPreparation(kPrepImage2D);
  EXPECT_EQ(s.LightingEnable, 0);
  EXPECT_EQ(s.SpecularEnable, 0);
  EXPECT_EQ(s.DepthStencilDesc.DepthEnable, 0);
  EXPECT_EQ(s.DepthStencilDesc.DepthWriteMask, 0u);
  EXPECT_EQ(s.RasterizerDesc.CullMode, 1u);  // none
  EXPECT_EQ(s.Fog.Enable, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.Samplers[i].Desc.AddressU, 3u) << i;
    EXPECT_EQ(s.Samplers[i].Desc.AddressV, 3u) << i;
  }
  // Anisotropy follows the front end even for a 2D image, although the addressing does not.
  EXPECT_EQ(s.Samplers[0].Desc.MaxAnisotropy, 4u);
  EXPECT_EQ(s.LastFlagWord, kPrepImage2D);
  EXPECT_EQ(s.DrawPreparationNeeded, 0);

  // A lit 3D primitive with every setting from the front end.
  GetLightTable().Changed = 1;
  MaterialState& material = GetDraw3DState().Material;
  material.Changed = 1;
  material.Power = 7.0f;
  material.Diffuse[0] = 0.5f;
  Graphics_D3D11_DrawPreparation(kPrep3DAll);
  // The changed flag led to one send through the counting entry.
  EXPECT_EQ(g_prepLightSends, 1);
  EXPECT_EQ(material.Changed, 0);  // taken
  EXPECT_EQ(s.LightingEnable, 1);
  EXPECT_EQ(s.SpecularEnable, 1);
  EXPECT_FLOAT_EQ(s.Material.Power, 7.0f);
  EXPECT_FLOAT_EQ(s.Material.Diffuse[0], 0.5f);
  EXPECT_EQ(s.DepthStencilDesc.DepthEnable, 1);
  EXPECT_EQ(s.DepthStencilDesc.DepthWriteMask, 1u);
  EXPECT_EQ(s.DepthStencilDesc.DepthFunc, 4u);
  EXPECT_EQ(s.RasterizerDesc.DepthBias, 2);
  EXPECT_EQ(s.RasterizerDesc.CullMode, 2u);  // the front end's 2: front faces
  EXPECT_EQ(s.Fog.Enable, 1);
  EXPECT_EQ(s.Samplers[0].Desc.AddressU, 1u);
  // The front end's W is still 3 from the state at rest, yet 1 is expected, so the sampler's W is
  // not a copy of the front end's AddressW.
  EXPECT_EQ(s.Samplers[0].Desc.AddressW, 1u);
  // Slot 1 differs from its neighbours, which shows that the slots are taken one by one and not
  // all from slot 0.
  EXPECT_EQ(s.Samplers[1].Desc.AddressU, 2u);
  EXPECT_EQ(s.Samplers[1].Desc.AddressV, 1u);
  EXPECT_EQ(s.Samplers[15].Desc.AddressV, 1u);

  // Lighting switched off in the front end turns it off even for a lit draw.
  GetLightTable().LightingDisabled = 1;
  Graphics_D3D11_DrawPreparation(kPrep3DAll);
  EXPECT_EQ(s.LightingEnable, 0);
  GetLightTable().LightingDisabled = 0;
  Graphics_D3D11_DrawPreparation(kPrep3DAll);
  EXPECT_EQ(s.LightingEnable, 1);
  EXPECT_EQ(g_prepLightSends, 1);  // nothing changed: switched on, not sent again

  // The texture transform the front end sent through its entry stays as sent, and the
  // preparation leaves nothing more to prepare.
  float transform[16] = {};
  transform[0] = 2.0f;
  transform[15] = 1.0f;
  // Sent before the preparation, which has to leave it alone: the first element is still 2
  // afterwards.
  ASSERT_EQ(Graphics_D3D11_SetTextureCoordTransform(1, transform), 0);
  Graphics_D3D11_DrawPreparation(kPrep3DAll);
  EXPECT_EQ(s.TextureTransformEnable, 1);
  EXPECT_FLOAT_EQ(s.TextureTransform[0], 2.0f);
  EXPECT_EQ(s.DrawPreparationNeeded, 0);
}

// Runs preparation and commit twice with the same flag word. The first round settles the state;
// the second must reach the device with no call and leave the waiting vertices in the batch.
TEST_F(D3D11Entries, TheSameSettingsTwiceSendNothing) {
  ASSERT_EQ(Start(), 0);
  ConnectPrepFront();
  for (const std::uint32_t flags : {kPrepImage2D, kPrep3DAll, 0x8000u | 0x1u | 0x10000u}) {
    Graphics_D3D11_DrawPreparation(flags);
    Graphics_D3D11_DeviceState_Commit();
    VertexBatch.VertexType = 0;
    // Six waiting vertices make an unneeded state change visible, because it would flush them.
    ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
    FakeD3D11ClearCalls();
    Graphics_D3D11_DrawPreparation(flags);
    Graphics_D3D11_DeviceState_Commit();
    // The message is built just when the check fails, so front() is called on a list that has an
    // entry.
    EXPECT_TRUE(FakeD3D11Calls().empty()) << std::hex << flags << ": " << FakeD3D11Calls().front();
    EXPECT_EQ(VertexBatch.Count, 6) << std::hex << flags;  // nothing flushed
    // Drops the vertices, so that the change to the next flag word has nothing to flush.
    VertexBatch.Count = 0;
  }
}

// Reapplying sends the current bindings again even though they have not changed, then prepares
// with flag word 0. Invalidating merely marks the work as needed.
TEST_F(D3D11Entries, ReapplyResendsAndPreparesWithFlagWordZero) {
  EXPECT_EQ(Graphics_D3D11_ReapplyDrawStates(), -1);  // no device yet
  ASSERT_EQ(Start(), 0);
  ConnectPrepFront();
  Graphics_D3D11_DrawPreparation(kPrep3DAll);
  ASSERT_EQ(D3D11DeviceState.LightingEnable, 1);
  FakeD3D11ClearCalls();
  ASSERT_EQ(Graphics_D3D11_ReapplyDrawStates(), 0);
  EXPECT_EQ(D3D11DeviceState.LastFlagWord, 0u);
  EXPECT_EQ(D3D11DeviceState.LightingEnable, 0);  // flag word 0: unlit
  EXPECT_GE(Count("Context.OMSetRenderTargets"), 1);  // the bindings went again
  EXPECT_GE(Count("Context.RSSetViewports"), 1);
  // The request to resend is used up by the call and does not carry over to later commits.
  EXPECT_EQ(D3D11DeviceState.ResendFlag, 0);

  // Both marks are cleared first, so the checks below can tell that the invalidation set them.
  D3D11DeviceState.DrawPreparationNeeded = 0;
  D3D11DeviceState.ShaderChoiceNeeded = 0;
  EXPECT_EQ(Graphics_D3D11_InvalidateDrawStates(), 0);
  EXPECT_EQ(D3D11DeviceState.DrawPreparationNeeded, 1);
  EXPECT_EQ(D3D11DeviceState.ShaderChoiceNeeded, 1);
}

TEST_F(D3D11Entries, AddressModesProjectionFogAndLights) {
  EXPECT_EQ(Graphics_D3D11_SetTextureAddressModeUV(1, 2, -1), -1);  // no device
  ASSERT_EQ(Start(), 0);
  // A slot of -1 means all samplers; 0 to 15 name a single one, and 16 is refused.
  ASSERT_EQ(Graphics_D3D11_SetTextureAddressModeUV(1, 2, -1), 0);
  for (const D3D11SamplerSlot& slot : D3D11DeviceState.Samplers) {
    EXPECT_EQ(slot.Desc.AddressU, 1u);
    EXPECT_EQ(slot.Desc.AddressV, 2u);
    EXPECT_EQ(slot.Desc.AddressW, 3u);  // W stays
  }
  ASSERT_EQ(Graphics_D3D11_SetTextureAddressModeUV(4, 4, 5), 0);
  EXPECT_EQ(D3D11DeviceState.Samplers[5].Desc.AddressU, 4u);
  // Slot 6 keeps the value from the call for all samplers, so the call for slot 5 touched just
  // that slot.
  EXPECT_EQ(D3D11DeviceState.Samplers[6].Desc.AddressU, 1u);
  EXPECT_EQ(Graphics_D3D11_SetTextureAddressModeUV(1, 1, 16), -1);

  // The projection the 3D shaders read sits transposed after the draw-area matrix; 2D drawing
  // sends the identity.
  float projection[16];
  // Numbers the elements 1 to 16, so that a swapped or shifted element shows up.
  for (int i = 0; i < 16; ++i) projection[i] = static_cast<float>(i + 1);
  ASSERT_EQ(Graphics_D3D11_ApplyProjectionMatrix(projection, 0), 0);
  float sent[16];
  // The offset of 64 bytes skips one matrix of 16 floats, the draw-area matrix.
  std::memcpy(sent, D3D11ConstantShadow(kConstTransform) + 64, sizeof sent);
  // Row 0, column 1 of the sent matrix is row 1, column 0 of the source, which holds 5. Likewise
  // element 14 (row 3, column 2) comes from element 11, which holds 12.
  EXPECT_FLOAT_EQ(sent[1], projection[4]);
  EXPECT_FLOAT_EQ(sent[4], projection[1]);
  EXPECT_FLOAT_EQ(sent[14], projection[11]);
  ASSERT_EQ(Graphics_D3D11_ApplyProjectionMatrix(projection, 1), 0);
  std::memcpy(sent, D3D11ConstantShadow(kConstTransform) + 64, sizeof sent);
  // The multiples of 5, namely 0, 5, 10 and 15, are the diagonal of a 4 by 4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(sent[i], i % 5 == 0 ? 1.0f : 0.0f) << i;

  // Fog re-sync sends only what differs: a second call flushes nothing.
  ASSERT_EQ(Graphics_D3D11_SyncFogEnable(1, 1), 0);
  EXPECT_EQ(D3D11DeviceState.Fog.Enable, 1);
  EXPECT_EQ(D3D11DeviceState.SecondFog.Enable, 1);
  VertexBatch.VertexType = 0;
  ASSERT_NE(Graphics_D3D11_VertexBatch_Append(6), nullptr);
  ASSERT_EQ(Graphics_D3D11_SyncFogEnable(1, 1), 0);
  EXPECT_EQ(VertexBatch.Count, 6);
  VertexBatch.Count = 0;

  D3D11LightRecord light{};
  light.Type = 3;
  light.Direction[2] = 1.0f;
  EXPECT_EQ(Graphics_D3D11_SetLight(2, &light), 0);
  EXPECT_EQ(D3D11DeviceState.Lights[2].Type, 3);
  // Slot 6 lies outside the light table, and a null light or matrix is refused as well.
  EXPECT_EQ(Graphics_D3D11_SetLight(6, &light), -1);
  EXPECT_EQ(Graphics_D3D11_SetLight(0, nullptr), -1);
  EXPECT_EQ(Graphics_D3D11_SetWorldMatrix(nullptr), -1);
}

// Follows a buffer handle from creation with a refill, through partial writes, to release while
// its buffer is bound.
TEST_F(D3D11Entries, BufferHandlesMakeWriteAndReleaseTheirBuffers) {
  ASSERT_EQ(Start(), 0);
  std::vector<std::uint8_t> copy(4 * 16, 7);
  // Four elements of 16 bytes, the memory copy they are refilled from, and no buffer yet.
  D3D11BufferHandleRecord vertices{4, 16, copy.data(), nullptr};
  FakeD3D11ClearCalls();
  ASSERT_EQ(Graphics_D3D11_VertexBufferHandle_CreateBuffer(&vertices, 1), 0);
  ASSERT_NE(vertices.Buffer, nullptr);
  EXPECT_EQ(Count("Device.CreateBuffer"), 1);
  EXPECT_EQ(Count("Context.UpdateSubresource"), 1);  // the refill

  // Element 3 of 4 is bytes 48..64; a range past the end or before the start is refused.
  D3D11_BOX seen{};
  // Records the box of the last upload in a local variable; the fixture's TearDown removes the
  // observer.
  FakeD3D11SetUploadObserver([&](UINT, const D3D11_BOX* box, const void*, UINT) { seen = *box; });
  // Two elements long, so that the refused call for two elements also has a full source.
  const std::uint8_t element[32] = {};
  EXPECT_EQ(Graphics_D3D11_Buffer_SetData(&vertices, 3, element, 1), 0);
  EXPECT_EQ(seen.left, 48u);
  EXPECT_EQ(seen.right, 64u);
  FakeD3D11ClearCalls();
  // Elements 3 and 4 are asked for, but the last one is 3. The whole write is refused, not cut
  // short, and no upload reaches the device.
  EXPECT_EQ(Graphics_D3D11_Buffer_SetData(&vertices, 3, element, 2), -1);
  EXPECT_EQ(Graphics_D3D11_Buffer_SetData(&vertices, -1, element, 1), -1);
  EXPECT_EQ(Count("Context.UpdateSubresource"), 0);

  // Bound on purpose, so that the release has a binding to clear.
  Graphics_D3D11_DeviceState_SetVertexBuffer(vertices.Buffer, 16);
  EXPECT_EQ(Graphics_D3D11_VertexBufferHandle_Terminate(&vertices), 0);
  EXPECT_EQ(vertices.Buffer, nullptr);
  EXPECT_EQ(D3D11DeviceState.VertexBuffer, nullptr);  // no binding names the freed buffer

  // A handle with zero elements cannot get a buffer: the call fails and writes its message to the
  // log.
  D3D11BufferHandleRecord empty{0, 2, nullptr, nullptr};
  EXPECT_EQ(Graphics_D3D11_IndexBufferHandle_CreateBuffer(&empty, 0), -1);
  EXPECT_TRUE(Logged("インデックスバッファハンドル用のインデックスバッファの作成に失敗しました"));
}

// Covers the choice of format by float flag and bit depth, the failure when that format is
// missing, and the constants and texture slot of a map in use.
TEST_F(D3D11Entries, ShadowMapsTakeTheirFormatSlotAndWriteTheirConstants) {
  ASSERT_EQ(Start(), 0);
  // The format table is global, so the three entries are kept here and put back at the end.
  const DXGI_FORMAT saved[3] = {D3D11TextureFormatTable[42], D3D11TextureFormatTable[43], D3D11TextureFormatTable[44]};
  D3D11TextureFormatTable[42] = DXGI_FORMAT_R16_UNORM;
  D3D11TextureFormatTable[43] = DXGI_FORMAT_R16_FLOAT;
  D3D11TextureFormatTable[44] = DXGI_FORMAT_R32_FLOAT;
  // A 32-bit map takes slot 44 whether or not floats are asked for; with 16 bits the flag decides
  // between 43 and 42. The depth row follows the bit depth: 0 for 16 and 2 for 32.
  struct Case {
    int floatFlag, bits, slot, row;
  } cases[] = {{1, 16, 43, 0}, {1, 32, 44, 2}, {0, 16, 42, 0}, {0, 32, 44, 2}};
  for (const Case& c : cases) {
    D3D11ShadowMapRecord map{};
    map.Width = map.Height = 64;
    map.FloatFlag = c.floatFlag;
    map.BitDepth = c.bits;
    ASSERT_EQ(Graphics_D3D11_ShadowMap_Create(&map), 0) << log_;
    EXPECT_EQ(map.FormatSlot, c.slot);
    EXPECT_EQ(map.DepthRow, c.row);
    EXPECT_NE(map.Texture, nullptr);
    EXPECT_NE(map.ResourceView, nullptr);
    EXPECT_NE(map.TargetView, nullptr);
    EXPECT_NE(map.DepthTexture, nullptr);
    EXPECT_NE(map.DepthView, nullptr);
    EXPECT_EQ(Graphics_D3D11_ShadowMap_Release(&map), 0);
    EXPECT_EQ(map.Texture, nullptr);
    EXPECT_EQ(map.DepthView, nullptr);
  }
  // Slots 42 and 43 still hold formats, so the failure below shows that a 32-bit request does not
  // fall back to a 16-bit one.
  D3D11TextureFormatTable[44] = DXGI_FORMAT_UNKNOWN;
  D3D11ShadowMapRecord none{};
  none.Width = none.Height = 8;
  none.BitDepth = 32;
  EXPECT_EQ(Graphics_D3D11_ShadowMap_Create(&none), -1);
  EXPECT_TRUE(Logged("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした"));
  EXPECT_EQ(none.Texture, nullptr);

  // One map in use in slot 0: its values, then the defaults for the empty slots.
  D3D11ShadowMapRecord map{};
  map.DepthAdjust = 0.25f;
  map.Gradation = 3.0f;
  map.LightUse[1] = 1;
  for (int i = 0; i < 16; ++i) map.ViewProjection[i] = static_cast<float>(i);
  GetD3D11ShadowMapUse() = {{&map, nullptr, nullptr}, 1};
  // The shader choice reads a map in use from slot 8, clamped and filtered linearly.
  D3D11TextureFormatTable[44] = DXGI_FORMAT_R32_FLOAT;
  map.Width = map.Height = 16;
  map.BitDepth = 32;
  ASSERT_EQ(Graphics_D3D11_ShadowMap_Create(&map), 0);
  ASSERT_EQ(Graphics_D3D11_DrawPreparation_SelectShader(), 0);
  EXPECT_EQ(D3D11DeviceState.ShaderResources[8], map.ResourceView);
  EXPECT_EQ(D3D11DeviceState.Samplers[8].Desc.Filter, 0x15u);
  EXPECT_EQ(D3D11DeviceState.Samplers[8].Desc.AddressU, 3u);
  ASSERT_EQ(Graphics_D3D11_UpdateShadowMapTextures(), 0);
  ASSERT_EQ(Graphics_D3D11_UpdateShadowMapParams(), 0);
  float values[24];
  std::memcpy(values, D3D11ConstantShadow(kConstShadowMap), sizeof values);
  // Three slots of eight floats: depth adjust, gradation, two zeros, three light switches and a
  // zero. Slot 0 has light 1 switched on, hence the 1 at index 5. Empty slots get depth adjust 1,
  // gradation 0 and all three switches on.
  const float want[24] = {0.25f, 3.0f, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0};
  for (int i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(values[i], want[i]) << i;
  float matrices[32];
  std::memcpy(matrices, D3D11ConstantShadow(kConstExtraTransform), sizeof matrices);
  // The source elements hold their own index, so transposing puts 4 at position 1 and 1 at
  // position 4.
  EXPECT_FLOAT_EQ(matrices[1], 4.0f);  // transposed
  EXPECT_FLOAT_EQ(matrices[4], 1.0f);
  EXPECT_FLOAT_EQ(matrices[16], 1.0f);  // slot 1: identity
  EXPECT_FLOAT_EQ(matrices[17], 0.0f);
  // Emptied before the release, so that the use table does not name a map whose views are gone.
  GetD3D11ShadowMapUse() = {};
  EXPECT_EQ(Graphics_D3D11_ShadowMap_Release(&map), 0);
  EXPECT_EQ(D3D11DeviceState.ShaderResources[8], nullptr);  // the released view left the state
  for (int i = 0; i < 3; ++i) D3D11TextureFormatTable[42 + i] = saved[i];
}

// Checks that a shader handle owns a copy of its bytecode, that releasing it clears the pixel
// shader binding, and that a refused creation leaves the record empty.
TEST_F(D3D11Entries, UserShadersKeepTheirBytecodeAndFailCleanly) {
  FakeD3D11Setup setup;
  // Refusing just the geometry shader leaves set-up and the pixel shader working, so one device
  // covers both outcomes.
  setup.RefuseCall = "Device.CreateGeometryShader";
  setup.RefuseAt = 0;
  ASSERT_EQ(Start(setup), 0);
  const std::uint8_t code[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  D3D11ShaderHandleRecord pixel{};
  ASSERT_EQ(Graphics_D3D11_Shader_Create(&pixel, 1, code, sizeof code), 0);
  EXPECT_NE(pixel.Object, nullptr);
  ASSERT_EQ(pixel.Size, 12);
  EXPECT_EQ(std::memcmp(pixel.Bytecode, code, sizeof code), 0);
  // The handle holds its own copy, so the caller's array may go away after creation.
  EXPECT_NE(pixel.Bytecode, static_cast<const void*>(code));
  Graphics_D3D11_DeviceState_SetPixelShader(static_cast<ID3D11PixelShader*>(pixel.Object), 0);
  EXPECT_EQ(Graphics_D3D11_Shader_Release(&pixel), 0);
  EXPECT_EQ(pixel.Object, nullptr);
  EXPECT_EQ(pixel.Bytecode, nullptr);
  EXPECT_EQ(D3D11DeviceState.PixelShader, nullptr);

  D3D11ShaderHandleRecord geometry{};
  EXPECT_EQ(Graphics_D3D11_Shader_Create(&geometry, 2, code, sizeof code), -1);
  EXPECT_TRUE(Logged("ジオメトリシェーダーの作成に失敗しました"));
  EXPECT_EQ(geometry.Object, nullptr);
  EXPECT_EQ(geometry.Bytecode, nullptr);
  // Kinds 1 and 2 were pixel and geometry; 3 is not accepted.
  EXPECT_EQ(Graphics_D3D11_Shader_Create(&geometry, 3, code, sizeof code), -1);

  // Comparing with the count from before shows that the release gives the constant buffer back,
  // and does not merely clear the pointer.
  const int before = Graphics_D3D11_ConstantBuffer_Count();
  D3D11ShaderConstantBufferHandleRecord constants{Graphics_D3D11_ConstantBuffer_Create(64, 0)};
  ASSERT_NE(constants.Constants, nullptr);
  EXPECT_EQ(Graphics_D3D11_ShaderConstantBuffer_Release(&constants), 0);
  EXPECT_EQ(constants.Constants, nullptr);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), before);
}

// The front end's ShadowMap handles in its three slots are what the device reads: the part in
// each record carries the record's light view-projection and biases; an empty slot reads none.
TEST_F(D3D11Entries, FrontEndShadowMapSlotsFillTheDeviceUse) {
  ASSERT_EQ(Start(), 0);
  // The handle types have to be registered before NewHandle can make a shadow map, and they are
  // unregistered after the map is gone.
  RegisterDraw3DHandleTypes();
  const HandleValue map = NewHandle(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapHandleRecord* record = GetShadowMapRecord(map);
  ASSERT_NE(record, nullptr);
  // Row r, column c holds r * 4 + c + 1, so row 1, column 0 is 5 and row 0, column 1 is 2.
  // Transposed into slot 1, which starts at float 16, these land at 17 and 20.
  for (int i = 0; i < 16; ++i) record->LightViewProjectionF.m[i / 4][i % 4] = static_cast<float>(i + 1);
  ASSERT_EQ(SetShadowMapSlot(1, map), 0);
  // The device reads its own use table, so it has to be filled again after a change in the front
  // end's slots.
  FillD3D11ShadowMapUse();
  const D3D11ShadowMapUse& use = GetD3D11ShadowMapUse();
  EXPECT_EQ(use.Maps[0], nullptr);
  ASSERT_NE(use.Maps[1], nullptr);
  // The values a new shadow map handle starts with, as the test sets neither of them.
  EXPECT_EQ(use.Maps[1]->DepthAdjust, 0.002f);
  EXPECT_EQ(use.Maps[1]->Gradation, 0.0007f);
  ASSERT_EQ(Graphics_D3D11_UpdateShadowMapParams(), 0);
  float matrices[32];
  std::memcpy(matrices, D3D11ConstantShadow(kConstExtraTransform), sizeof matrices);
  EXPECT_FLOAT_EQ(matrices[0], 1.0f);    // slot 0: identity
  EXPECT_FLOAT_EQ(matrices[16], 1.0f);   // slot 1: the record's matrix, transposed
  EXPECT_FLOAT_EQ(matrices[17], 5.0f);
  EXPECT_FLOAT_EQ(matrices[20], 2.0f);
  // A deleted map leaves its slot, and the device use with it.
  ASSERT_EQ(ReleaseHandle(map, 0, 0), 0);
  FillD3D11ShadowMapUse();
  EXPECT_EQ(GetD3D11ShadowMapUse().Maps[1], nullptr);
  UnregisterDraw3DHandleTypes();
}

TEST_F(D3D11Entries, RenderTargetSlotsBindRenderTargetGraphsOnly) {
  ASSERT_EQ(Start(), 0);
  // One format in all entries, so both textures can be made whichever entry their settings lead
  // to.
  std::fill(std::begin(D3D11TextureFormatTable), std::end(D3D11TextureFormatTable), DXGI_FORMAT_R8G8B8A8_UNORM);
  // The pieces point into these bytes, so the arrays have to live until both graphs are released.
  unsigned char records[2][36] = {};
  GraphTexturePiece pieces[2] = {{records[0], 0, 0, 32, 32, 32, 32}, {records[1], 0, 0, 32, 32, 32, 32}};
  GraphSharedImage target{}, plain{};
  for (GraphSharedImage* g : {&target, &plain}) {
    g->Request.DeviceTexture = 1;
    g->Width = g->Height = 32;
    g->MipLevels = 1;
    g->PieceCount = 1;
  }
  // The one setting in which the two graphs differ, and so the reason one is accepted as a target
  // and the other refused.
  target.Request.DrawTarget = 1;
  target.Pieces = &pieces[0];
  plain.Pieces = &pieces[1];
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&target, 0), 0);
  ASSERT_EQ(Graphics_D3D11_GraphTexture_Create(&plain, 0), 0);
  const D3D11TextureObjects* objects = D3D11TextureObjectsOf(&pieces[0]);
  ASSERT_NE(objects, nullptr);

  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(1, &target, 0, 0), 0);
  EXPECT_EQ(D3D11DeviceState.RenderTargets[1].View, objects->TargetViews[0]);
  EXPECT_EQ(Graphics_D3D11_RenderTargetSlotGraph(1), &target);
  EXPECT_EQ(Graphics_D3D11_SetRenderTargetSlot(2, &plain, 0, 0), -1);
  // The graph has one mip level, so 0 is its only valid index. The refused call leaves the earlier
  // binding alone, as the clear below relies on it.
  EXPECT_EQ(Graphics_D3D11_SetRenderTargetSlot(1, &target, 0, 1), -1);  // no such mip level
  // Slot 8 is past the last render target slot; Direct3D 11 has eight, 0 to 7.
  EXPECT_EQ(Graphics_D3D11_SetRenderTargetSlot(8, &target, 0, 0), -1);
  // A clear reaches the graph in slot 1 too (the screen of this fixture has no view to clear).
  ASSERT_EQ(D3D11DeviceState.RenderTargets[0].View, nullptr);
  FakeD3D11ClearCalls();
  const int background[4] = {0, 0, 0, 255};
  ASSERT_EQ(Graphics_D3D11_ClearDrawTarget(background), 0);
  // Exactly one clear, since slot 0 has no view and slot 1 is the only other slot bound.
  EXPECT_EQ(Count("Context.ClearRenderTargetView"), 1);
  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(1, nullptr, 0, 0), 0);
  EXPECT_EQ(D3D11DeviceState.RenderTargets[1].View, nullptr);
  EXPECT_EQ(Graphics_D3D11_RenderTargetSlotGraph(1), nullptr);
  // Slot 0 is the draw target.
  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(0, &target, 0, 0), 0);
  EXPECT_EQ(D3D11DeviceState.RenderTargets[0].View, objects->TargetViews[0]);
  // A null graph takes the target off slot 0 before its textures are released.
  ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(0, nullptr, 0, 0), 0);
  Graphics_D3D11_GraphTexture_Release(&target);
  Graphics_D3D11_GraphTexture_Release(&plain);
}

// Tries the two conditions in turn, windowed with kind 1 and full screen with kind 0, before both
// are right and the texture is made.
TEST_F(D3D11Entries, SubBackBufferIsMadeOnlyForAFullScreenResolutionKind) {
  ASSERT_EQ(Start(), 0);
  // Textures already exist after set-up, so the release is measured against this count and not
  // against zero.
  const int texturesBefore = D3D11LiveObjectCounts[D3D11_OBJECT_TEXTURE2D];  // the screen's depth buffer
  GraphicsBackendHost& host = GetGraphicsBackendHost();
  // A full copy of the host, since the test replaces its windowed-mode query; it is put back at
  // the end.
  const GraphicsBackendHost saved = host;
  GraphicsBackendState& screen = GetGraphicsBackendState();
  screen.ActiveResolutionKind = 1;
  host.IsWindowedMode = [] { return 1; };
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  EXPECT_EQ(GetD3D11SwapChainState().SubBackBuffer.Texture, nullptr);  // windowed
  host.IsWindowedMode = [] { return 0; };
  screen.ActiveResolutionKind = 0;
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  EXPECT_EQ(GetD3D11SwapChainState().SubBackBuffer.Texture, nullptr);  // kind 0
  screen.ActiveResolutionKind = 1;
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Setup(), 0);
  EXPECT_NE(GetD3D11SwapChainState().SubBackBuffer.Texture, nullptr);
  EXPECT_EQ(Graphics_D3D11_SubBackBuffer_Release(), 0);
  EXPECT_EQ(D3D11LiveObjectCounts[D3D11_OBJECT_TEXTURE2D], texturesBefore) << "counted releases";
  host = saved;
  screen.ActiveResolutionKind = 0;
}
