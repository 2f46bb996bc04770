// The Direct3D 9 state cache on a recording device: the common rule (nothing sent and no
// flush for a cached value, a flush before a real change so the pending vertices draw with the
// old state, everything sent under a re-send), the setters with their own rules, the defaults,
// and the restore after a loss in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9StateFake.h"

namespace {

using namespace ZeDod;
using d3d9_state_test::FakeSurface;
using d3d9_state_test::StateFixture;

// The tests call the setters and then look in two places: S, the global record in which the
// setters cache their values, and the recording device, whose log Take() hands over and empties. S
// is a reference to the real record, so a test can plant an old value there without any device
// call, and a planted value decides whether the next setter call counts as a change. Entries read
// as call name, then numbers: "RS 7 1" is render state 7 set to 1, "SS 2 5 1" is sampler 2, state
// 5, value 1.
D3D9DeviceStateRecord& S = D3D9DeviceState;

class D3D9DeviceStateTest : public StateFixture {};

// One render-state setter of the common rule: what it caches and what the device gets.
struct CommonCase {
  const char* name;
  std::function<int(int)> set;
  // Points straight into S, so the loop can plant an old value before the call and read the new
  // one after it.
  int* cache;
  // Passed to the setter and expected unchanged in the cache, even where the device gets a
  // different number.
  int value;
  int state;
  // The value expected in the device call. It differs from the cached one where the setter
  // translates: cull mode 5 is cached as 5 and sent as 3.
  int sent;
};

TEST_F(D3D9DeviceStateTest, CommonRuleSendsOnlyChangesFlushingFirstAndEverythingUnderResend) {
  // The render-state numbers are those of Direct3D 9, for example 7 for the depth test, 22 for
  // culling and 195 for the depth bias, whose float travels as its raw bits.
  const CommonCase cases[] = {
      // Only 1 means on: 2 is cached as it is and sent as off.
      {"ZEnable 2", Graphics_D3D9_DeviceState_SetZEnable, &S.ZEnable, 2, 7, 0},
      {"ZEnable 1", Graphics_D3D9_DeviceState_SetZEnable, &S.ZEnable, 1, 7, 1},
      {"ZWriteEnable", Graphics_D3D9_DeviceState_SetZWriteEnable, &S.ZWriteEnable, 1, 14, 1},
      {"ZFunc", Graphics_D3D9_DeviceState_SetZFunc, &S.ZFunc, 5, 23, 5},
      {"DepthBias", Graphics_D3D9_DeviceState_SetDepthBias, &S.DepthBias, 0x3F000000, 195,
       0x3F000000},
      {"FillMode", Graphics_D3D9_DeviceState_SetFillMode, &S.FillMode, 2, 8, 2},
      // The library's cull values: 0 none (1), 1 counter-clockwise (3), 2 clockwise (2), any
      // other non-zero value counter-clockwise.
      {"CullMode 5", Graphics_D3D9_DeviceState_SetCullMode, &S.CullMode, 5, 22, 3},
      {"CullMode 1", Graphics_D3D9_DeviceState_SetCullMode, &S.CullMode, 1, 22, 3},
      {"CullMode 2", Graphics_D3D9_DeviceState_SetCullMode, &S.CullMode, 2, 22, 2},
      {"ShadeMode", Graphics_D3D9_DeviceState_SetShadeMode, &S.ShadeMode, 2, 9, 2},
      {"SpecularEnable", Graphics_D3D9_DeviceState_SetSpecularEnable, &S.SpecularEnable, 1, 29, 1},
  };
  for (const CommonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The flush entry prints the cached depth and cull values, so both get a known value here
    // before the case under test overwrites its own field.
    S.ZEnable = 1;
    S.CullMode = 0;
    *c.cache = c.value == 0 ? 1 : 0;
    // Kept for the flush entry: for "ZEnable 1" the cache is first set to 0, so the flush must
    // print z=0 although the setter then stores 1.
    const int old = *c.cache;
    // Empties the log so that the entries counted next come from this one call.
    Take();
    ASSERT_EQ(c.set(c.value), 0);
    const std::vector<std::string> changed = Take();
    // An assertion that stops the test, because the next checks index both entries.
    ASSERT_EQ(changed.size(), 2u);
    // The flush ran before the device call, while the cache still held the old value.
    EXPECT_EQ(changed[0], "Flush z=" + std::to_string(c.cache == &S.ZEnable ? old : 1) +
                              " cull=" + std::to_string(c.cache == &S.CullMode ? old : 0));
    EXPECT_EQ(changed[1], "RS " + std::to_string(c.state) + " " + std::to_string(c.sent));
    EXPECT_EQ(*c.cache, c.value);
    EXPECT_EQ(S.DrawStateDirty, 1);
    // Lowered by hand so that the repeated call can be seen to leave it alone.
    S.DrawStateDirty = 0;
    EXPECT_EQ(c.set(c.value), 0);
    EXPECT_TRUE(Take().empty()) << "a cached value sends nothing and does not flush";
    EXPECT_EQ(S.DrawStateDirty, 0);
    S.ResendAll = 1;
    EXPECT_EQ(c.set(c.value), 0);
    // One entry and no flush: a re-send repeats a value that has not changed, so pending vertices
    // would draw the same either way.
    EXPECT_EQ(Take(), std::vector<std::string>{"RS " + std::to_string(c.state) + " " +
                                               std::to_string(c.sent)});
    // The flag is shared by the setters, so it goes down before the next case checks the ordinary
    // rule.
    S.ResendAll = 0;
  }
}

// With nothing gathered there is nothing to draw under the old state: a real change goes
// straight to the device, and the first vertices after it flush again before the next one.
TEST_F(D3D9DeviceStateTest, AnEmptyBatchIsNotFlushedBeforeAChange) {
  // The count of pending vertices is what decides whether a change flushes first.
  D3D9VertexBatch.PendingCount = 0;
  // Start values that make both calls below real changes, so two device calls are due and a
  // missing flush can't be mistaken for a cached value.
  S.ZEnable = 1;
  S.CullMode = 0;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetZEnable(0), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetCullMode(2), 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"RS 7 0", "RS 22 2"}));
  D3D9VertexBatch.PendingCount = 6;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetZEnable(1), 0);
  // The flush shows z=0 cull=2, the two values set while the batch was empty, so the six vertices
  // draw under the state that was current when they were gathered.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Flush z=0 cull=2", "RS 7 1"}));
}

TEST_F(D3D9DeviceStateTest, WithoutADeviceSettersChangeNothing) {
  D3D9ApiState.Device = nullptr;
  S.ZEnable = 1;
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetZEnable(0), -1);
  // The return code without a device is not uniform: this setter and the texture transform report
  // 0, the others here -1. A caller can't tell from a 0 that the state was taken.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetCullMode(1), 0);
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(1), -1);
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 10, 10), -1);
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetTextureCoordTransform(1, S.TexTransform[0], 0), 0);
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, 0), -1);
  // The refused values must not reach the cache either, or a later call with a device would find
  // them cached and send nothing.
  EXPECT_EQ(S.ZEnable, 1);
  EXPECT_EQ(S.CullMode, 0);
  EXPECT_TRUE(Take().empty());
  // The device pointer is global and outlives this test, so it is put back.
  D3D9ApiState.Device = device;
}

TEST_F(D3D9DeviceStateTest, HighestEnabledLightWalksDownWhenTheTopLightGoesOff) {
  struct Case {
    std::vector<int> on;
    int off;
    int highest;
  } cases[] = {{{0, 3}, 3, 0}, {{3}, 3, 0}, {{0, 2, 3}, 3, 2}, {{1, 5}, 1, 5}};
  // With lights 0, 2 and 3 on, switching 3 off walks down to 2. With 1 and 5 on, switching 1 off
  // leaves 5, as the top light is still lit. With just 3 on, the walk ends at 0, which therefore
  // stands both for light 0 and for no light at all.
  for (const Case& c : cases) {
    // Clears the cache directly, without device calls, so lights left on by the previous case
    // don't stop the walk too early.
    std::memset(S.LightEnabled, 0, sizeof S.LightEnabled);
    S.HighestEnabledLight = 0;
    for (int light : c.on) ASSERT_EQ(Graphics_D3D9_DeviceState_SetLightEnable(light, 1), 0);
    // Holds because the lists of lights are in ascending order.
    EXPECT_EQ(S.HighestEnabledLight, c.on.back());
    Take();
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetLightEnable(c.off, 0), 0);
    EXPECT_EQ(S.HighestEnabledLight, c.highest) << "light " << c.off << " off";
    const std::vector<std::string> calls = Take();
    // The first and last entries are checked rather than the whole list: the flush must come
    // before anything else and the switch itself last.
    EXPECT_EQ(calls.front().rfind("Flush", 0), 0u);
    EXPECT_EQ(calls.back(), "LightEnable " + std::to_string(c.off) + " 0");
  }
}

TEST_F(D3D9DeviceStateTest, OneSamplersFilterMakesTheNextFilterModeSendAgain) {
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(1), 0);
  std::vector<std::string> calls = Take();
  EXPECT_EQ(calls.size(), 1u + 16u * 3u);  // the flush, then three filters of sixteen samplers
  // Sampler states 5, 6 and 7 are the magnification, minification and mip filters, and value 2 is
  // linear. The last sampler's last filter shows the loop ran to its end.
  EXPECT_TRUE(Has(calls, "SS 15 7 2"));
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(1), 0);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetSamplerFilter(2, 16, 1), 0);
  // 3 marks that the samplers no longer share one mode. Without it the next SetFilterMode(1) would
  // match the cached 1 and leave sampler 2 on its own filter.
  EXPECT_EQ(S.FilterModeAll, 3);
  EXPECT_EQ(Take(), std::vector<std::string>{"SS 2 5 1"});  // no flush for a single sampler
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(1), 0);
  // The per-sampler caches still count: of the 48 filters just the one that differs is sent, after
  // one flush.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Flush z=0 cull=0", "SS 2 5 2"}));
  EXPECT_EQ(S.FilterModeAll, 1);
  // Anisotropic: linear magnification, anisotropic minification, linear mip; an unknown mode
  // changes nothing.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(2), 0);
  calls = Take();
  EXPECT_TRUE(Has(calls, "SS 0 6 3"));
  EXPECT_FALSE(Has(calls, "SS 0 5 2")) << "the magnification filter was linear already";
  // Mode 7 is refused before anything is sent, and the common mode stays at 2.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(7), -1);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(S.FilterModeAll, 2);
}

TEST_F(D3D9DeviceStateTest, MaxAnisotropyIsAtLeastOneAndAtMostTheDevicesLimit) {
  // 0 is raised to 1, and sampler -1 means the setting for the samplers as a group.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaxAnisotropy(0, -1), 0);
  EXPECT_EQ(S.MaxAnisotropyAll, 1);
  std::vector<std::string> calls = Take();
  EXPECT_EQ(calls.size(), 1u + 4u);  // the flush, then samplers 0..3
  EXPECT_EQ(calls.back(), "SS 3 10 1");
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaxAnisotropy(99, -1), 0);
  // 99 is cut to 16, the limit this device reports. The cache holds the cut value, not the
  // requested one.
  EXPECT_EQ(S.MaxAnisotropyAll, 16);
  EXPECT_EQ(S.MaxAnisotropy[0], 16);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaxAnisotropy(4, 9), 0);
  EXPECT_EQ(S.MaxAnisotropy[9], 4);
  // After a single sampler gets its own value there is no common one, and -1 can't equal a clamped
  // request, which is at least 1.
  EXPECT_EQ(S.MaxAnisotropyAll, -1);
  Take();
  // Sampler 16 is out of range, yet the result is 0 and nothing is sent, unlike the address
  // setters, which return -1 for it.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetMaxAnisotropy(4, 16), 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(D3D9DeviceStateTest, RenderTargetZeroResetsTheViewportToTheSurfaceOtherSlotsDoNot) {
  FakeSurface* surface = new FakeSurface(200, 100);
  // A viewport unlike the 200 x 100 surface, so that a reset by the wrong slot would show.
  S.Viewport = {0, 0, 640, 480, 0.0f, 1.0f};
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(surface, 1), 0);
  std::vector<std::string> calls = Take();
  EXPECT_TRUE(Has(calls, "RT 1"));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("Viewport", 0) == 0; }),
            0);
  // Slot 1 leaves the cached viewport alone as well as the device's.
  EXPECT_EQ(S.Viewport.Width, 640u);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(surface, 0), 0);
  calls = Take();
  EXPECT_TRUE(Has(calls, "RT 0"));
  EXPECT_TRUE(Has(calls, "Viewport 0 0 200 100"));
  EXPECT_EQ(S.Viewport.Width, 200u);
  EXPECT_EQ(S.Viewport.Height, 100u);
  // The same surface in the same slot is dropped, and the viewport is not reset a second time.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(surface, 0), 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetRenderTarget(surface, 8), -1);
  // A COM object is let go through Release, which frees it when the last reference goes.
  surface->Release();
}

TEST_F(D3D9DeviceStateTest, ViewportComparesPlaceAndSizeOnlyAndAFailedSetIsTriedAgain) {
  S.Viewport = {0, 0, 320, 240, 0.0f, 1.0f};
  // Only the depth range differs, so the call succeeds without sending, and MinZ keeps the cached
  // 0 rather than the requested 0.5.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewport({0, 0, 320, 240, 0.5f, 0.75f}), 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(S.Viewport.MinZ, 0.0f);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewport({10, 10, 20, 20, 0.0f, 1.0f}), 0);
  // The scene is ended between the flush and the viewport call, after the old vertices have gone
  // out.
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"Flush z=0 cull=0", "EndScene", "Viewport 10 10 20 20"}));
  // The log text is compared with a literal in this source, so the library has to produce the same
  // encoding.
  UseUtf8CharCode();
  std::string log;
  // The capture refers to the local string, so it has to be removed before the test returns.
  ZdSetDebugOutputCapture([&](std::string_view text) { log += text; });
  device->refuseViewport = true;
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 64, 32), -1);
  // 8876086c is D3DERR_INVALIDCALL, the device's own result, printed in hexadecimal.
  EXPECT_NE(log.find("ビューポートのセットに失敗しました ErrorCode 8876086c"), std::string::npos)
      << log;
  // The cache still holds the last viewport the device took. Had it stored 64 x 32 here, the retry
  // below would match and send nothing.
  EXPECT_EQ(S.Viewport.Width, 20u);
  device->refuseViewport = false;
  Take();
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetViewportRect(0, 0, 64, 32), 0);
  EXPECT_TRUE(Has(Take(), "Viewport 0 0 64 32"));
  ZdSetDebugOutputCapture({});
}

TEST_F(D3D9DeviceStateTest, NullStreamSourceAndIndicesAreOnlyRecorded) {
  // An address that stands for a buffer without being one. It serves as a non-null old value, so
  // that the clearing can be seen.
  auto* buffer = reinterpret_cast<IDirect3DVertexBuffer9*>(std::uintptr_t{0x40});
  S.StreamSource = buffer;
  S.StreamStride = 28;
  S.IndexBuffer = reinterpret_cast<IDirect3DIndexBuffer9*>(std::uintptr_t{0x80});
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetStreamSource(nullptr, 0), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetIndices(nullptr), 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(S.StreamSource, nullptr);
  EXPECT_EQ(S.StreamStride, 0);
  EXPECT_EQ(S.IndexBuffer, nullptr);
}

TEST_F(D3D9DeviceStateTest, VertexTypesTakeTheirFvfAndADeclarationIsUnboundFirst) {
  // A non-null declaration, so that the switch to an FVF has something to unbind.
  S.VertexDeclaration = reinterpret_cast<IDirect3DVertexDeclaration9*>(std::uintptr_t{0x10});
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexType(3), 0);
  // An FVF is the sum of its parts: 0x2C4 is 0x004 for a transformed position, 0x040 diffuse,
  // 0x080 specular and 0x200 for two texture coordinate sets.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Decl none", "FVF " + std::to_string(0x2C4)}));
  EXPECT_EQ(S.FVF, 0x2C4);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexType(4), 0);
  EXPECT_TRUE(Take().empty()) << "kinds 3 and 4 share the code";
  // Indexed by vertex kind. Kinds 0 to 4 and 9 carry the transformed position (0x004), kinds 5 to
  // 8 the plain one (0x002), and 7 and 8 add a normal (0x010).
  const int expected[kD3D9VertexKinds] = {0x144, 0x044, 0x144, 0x2C4, 0x2C4,
                                          0x042, 0x142, 0x2D2, 0x2D2, 0x844};
  for (int kind = 0; kind < kD3D9VertexKinds; ++kind) {
    ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexType(kind), 0);
    EXPECT_EQ(S.FVF, expected[kind]) << kind;
  }
  // One past the last kind in the table.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetVertexType(10), -1);
}

// The shader path binds the base vertex shader and the kind's declaration; FVF-only kinds keep
// the FVF even there.
TEST_F(D3D9DeviceStateTest, ShaderVertexPathBindsTheBaseShaderAndTheKindsDeclaration) {
  D3D9DeviceStateHooks& h = GetD3D9DeviceStateHooks();
  // The hooks stand in for the shader side: together these answers put kind 2 on the shader path.
  h.ShadersInUse = [] { return 1; };
  h.ShaderVertexSetting = [] { return 1; };
  h.ScreenProjectionActive = [] { return 1; };
  // Static, so that the hook can return it without capturing anything.
  static auto* base = reinterpret_cast<IDirect3DVertexShader9*>(std::uintptr_t{0x100});
  h.BaseVertexShader = [] { return base; };
  auto* declaration = reinterpret_cast<IDirect3DVertexDeclaration9*>(std::uintptr_t{0x200});
  S.VertexDeclarationByKind[2] = declaration;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexType(2), 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"VS set", "Decl set"}));
  EXPECT_EQ(S.VertexShader, base);
  EXPECT_EQ(S.VertexShaderIsBase, 1);
  EXPECT_EQ(S.VertexDeclaration, declaration);
  // Cleared because a declaration now describes the vertices. A stale code here could make the
  // next FVF look already set.
  EXPECT_EQ(S.FVF, 0);
  // The draw preparation's clear keeps the base shader bound.
  ASSERT_EQ(Graphics_D3D9_DeviceState_ClearVertexShader(1), 0);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexType(6), 0);
  // Kind 6 goes back to an FVF while the base shader stays bound; no shader entry appears until
  // ClearVertexShader(0) below.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Decl none", "FVF " + std::to_string(0x142)}));
  ASSERT_EQ(Graphics_D3D9_DeviceState_ClearVertexShader(0), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"VS none"});
  EXPECT_EQ(S.VertexShaderIsBase, 0);
  // The model declarations are a 2 x 3 x 9 table.
  S.ModelVertexDeclarations[1][2][8] = declaration;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetVertexDeclarationByIndex(1, 2, 8), 0);
  EXPECT_EQ(S.VertexDeclaration, declaration);
  // The first index has just 0 and 1, so 2 is refused rather than read past the table.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetVertexDeclarationByIndex(2, 0, 0), -1);
}

TEST_F(D3D9DeviceStateTest, AddressSettersCompareOneSamplerOrAllSixteen) {
  for (int i = 0; i < kD3D9Samplers; ++i) S.AddressU[i] = S.AddressV[i] = S.AddressW[i] = 3;
  // Sampler -1 means all sixteen. They already hold 3, so nothing is sent.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressU(3, -1), 0);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressV(1, 5), 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Flush z=0 cull=0", "SS 5 2 1"}));
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressV(3, -1), 0);
  std::vector<std::string> calls = Take();
  // Sampler 5 alone differs, yet all sixteen are sent: the all-sampler form compares first and
  // then sends the whole set, where SetFilterMode sends just the differences.
  EXPECT_EQ(calls.size(), 1u + 16u);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddress(2, 0), 0);
  // One flush covers the three axes, sampler states 1, 2 and 3 for U, V and W.
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"Flush z=0 cull=0", "SS 0 1 2", "SS 0 2 2", "SS 0 3 2"}));
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressUVW(1, 2, 3, 7), 0);
  EXPECT_EQ(S.AddressU[7], 1);
  EXPECT_EQ(S.AddressV[7], 2);
  EXPECT_EQ(S.AddressW[7], 3);
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetTextureAddressU(1, 16), -1);
}

TEST_F(D3D9DeviceStateTest, BindingCallsSendOnlyWhatDiffersFromTheStageCache) {
  auto* texture = reinterpret_cast<IDirect3DBaseTexture9*>(std::uintptr_t{0x300});
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTexture(1, texture), 0);
  // Direct3D 9 numbers its four vertex samplers 257 to 260, so stage 1 is also bound as 258. Stage
  // 6 below has no vertex counterpart and gives one entry. Binding calls don't flush.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Tex 1 set", "Tex 258 set"}));
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTexture(1, texture), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTexture(6, texture), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"Tex 6 set"});
  // Four calls, one entry: the repeated operation is cached, -1 sends nothing, and the result
  // argument matches what the cache already holds.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureStageState(0, kD3D9TssColorOp, 4), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureStageState(0, kD3D9TssColorOp, 4), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureStageState(0, kD3D9TssColorArg1, -1), 0);
  // The result argument is recorded as 0 for current.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureStageState(2, kD3D9TssResultArg, kD3D9TaCurrent),
            0);
  EXPECT_EQ(Take(), std::vector<std::string>{"TSS 0 1 4"});
  EXPECT_EQ(S.BlendStageCache.Stages[0].ColorOp, 4);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendSrcBlend, 5), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendSrcBlend, 5), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"RS 19 5"});
  S.ResendAll = 1;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetBlendState(kD3D9BlendSrcBlend, 5), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTexture(1, texture), 0);
  S.ResendAll = 0;
  // Under a re-send both bindings go out again although neither has changed, and the texture again
  // in both places.
  EXPECT_EQ(Take(), (std::vector<std::string>{"RS 19 5", "Tex 1 set", "Tex 258 set"}));
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetSamplerState(0, kD3D9SampMagFilter, 2), 0);
  // A direct sampler call also breaks the common filter mode, so a later SetFilterMode compares
  // the samplers again.
  EXPECT_EQ(S.FilterModeAll, 3);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetSamplerState(258, kD3D9SampMagFilter, 2), 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"SS 0 5 2", "SS 258 5 2"}));
  // 100 lies between the pixel samplers and the vertex samplers and is refused.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetSamplerState(100, kD3D9SampMagFilter, 2), -1);
}

TEST_F(D3D9DeviceStateTest, FogLightsAndMaterialKeepTheirShaderConstants) {
  GetD3D9DeviceStateHooks().ShadersInUse = [] { return 1; };
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants, 1), 0);
  // From 10 to 30 the divisor is 20, which gives 30 / 20 = 1.5 and -1 / 20 = -0.05 in the first
  // two parts.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFogRange(10.0f, 30.0f), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFogDensity(0.25f), 0);
  // (end / (end - start), -1 / (end - start), density, e)
  EXPECT_FLOAT_EQ(device->vertexFloat[10][0], 1.5f);
  EXPECT_FLOAT_EQ(device->vertexFloat[10][1], -0.05f);
  EXPECT_FLOAT_EQ(device->vertexFloat[10][2], 0.25f);
  EXPECT_FLOAT_EQ(device->vertexFloat[10][3], 2.7182817f);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFogColour(0x336699), 0);
  EXPECT_FLOAT_EQ(device->pixelFloat[8][0], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(device->pixelFloat[8][2], 0x99 / 255.0f);
  // The colour 0x336699 has no alpha bits set, and the constant still gets an alpha of 1.
  EXPECT_FLOAT_EQ(device->pixelFloat[8][3], 1.0f);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFogMode(3), 0);
  EXPECT_EQ(device->vertexBool[0], TRUE);
  EXPECT_EQ(device->vertexBool[1], FALSE);
  EXPECT_EQ(device->vertexBool[3], TRUE);

  // The vertex-colour sources: colour 2 for the specular, and both flags in vertex float 43.
  Take();
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetUseVertexSpecular(1), 0);
  EXPECT_TRUE(Has(Take(), "RS 146 2"));
  EXPECT_EQ(device->vertexFloat[43][0], 0.0f);
  EXPECT_EQ(device->vertexFloat[43][1], 1.0f);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetUseVertexDiffuse(1), 0);
  EXPECT_TRUE(Has(Take(), "RS 145 1"));
  EXPECT_EQ(device->vertexFloat[43][0], 1.0f);

  D3DMATERIAL9 material{};
  material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
  material.Emissive = {0.1f, 0.0f, 0.0f, 0.0f};
  material.Power = 8.0f;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaterial(material), 0);
  EXPECT_FLOAT_EQ(device->vertexFloat[11][1], 0.25f);
  EXPECT_FLOAT_EQ(device->pixelFloat[4][0], 8.0f);
  Take();
  // An equal material is dropped whole, render call and constants alike.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetMaterial(material), 0);
  EXPECT_TRUE(Take().empty());

  // A point light at (1, 2, 3) under a view that moves everything by (10, 0, 0).
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  // Set before the light because the constants hold the light's position in view space: x becomes
  // 1 + 10 = 11.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewMatrix(view), 0);
  D3DLIGHT9 light{};
  light.Type = 1;
  light.Position = {1, 2, 3};
  light.Ambient = {0.5f, 1.0f, 0.25f, 1.0f};
  light.Range = 4.0f;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetLight(2, light), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetLightEnable(2, 1), 0);
  // Light blocks start at vertex float 14 and take seven registers each, so light 2 starts at 14 +
  // 2 * 7 = 28. The pixel copy starts at 32 with the same step, and the three flags per light
  // start at vertex bool 4.
  EXPECT_FLOAT_EQ(device->vertexFloat[14 + 14][0], 11.0f);
  EXPECT_FLOAT_EQ(device->vertexFloat[14 + 14][3], 1.0f);
  EXPECT_FLOAT_EQ(device->pixelFloat[32 + 14][0], 11.0f);
  EXPECT_FLOAT_EQ(device->vertexFloat[14 + 14 + 5][0], 16.0f);  // range squared
  EXPECT_EQ(device->vertexBool[5 + 6], TRUE);                   // point or spot
  EXPECT_EQ(device->vertexBool[6 + 6], FALSE);                  // not spot
  EXPECT_EQ(device->vertexBool[4 + 6], TRUE);                   // enabled
  // Light ambient x material ambient, in the three places that hold it.
  EXPECT_FLOAT_EQ(device->vertexFloat[18 + 14][0], 0.25f);
  EXPECT_FLOAT_EQ(device->pixelFloat[11 + 6][1], 0.5f);
  EXPECT_FLOAT_EQ(device->pixelFloat[36 + 14][2], 0.125f);
  // Global ambient x material ambient + emissive.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetAmbientColour(0xFF804000), 0);
  // The colour is packed as alpha, red, green, blue: red is 0x80 = 128. The emissive part is added
  // after the product, and in red alone here, so the green check below has none.
  EXPECT_FLOAT_EQ(device->vertexFloat[1][0], 128 / 255.0f * 0.5f + 0.1f);
  EXPECT_FLOAT_EQ(device->pixelFloat[1][1], 64 / 255.0f * 0.5f);
  // A new view moves the light's position only.
  const float view2[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1};
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetViewMatrix(view2), 0);
  // The light was not set again: its position is worked out anew from the cached light, x = 1 + 0
  // and y = 2 - 2.
  EXPECT_FLOAT_EQ(device->vertexFloat[28][0], 1.0f);
  EXPECT_FLOAT_EQ(device->vertexFloat[28][1], 0.0f);
  EXPECT_FLOAT_EQ(device->vertexFloat[6][3], 0.0f);
  EXPECT_FLOAT_EQ(device->vertexFloat[7][3], -2.0f);  // the view, transposed
}

TEST_F(D3D9DeviceStateTest, SpotConeOfEqualAnglesHoldsTheLargeFactor) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  D3DLIGHT9 light{};
  light.Type = 2;
  light.Theta = 0.5f;
  // Near 0.5 neighbouring floats lie about 6e-8 apart, so the added 1e-8 is lost and both angles
  // are equal. The cone factor would divide by zero, and the fixed 100000 takes its place.
  light.Phi = 0.5f + 1e-8f;
  light.Attenuation2 = 0.75f;
  float block[7][4];
  D3D9BuildLightBlock(light, identity, block);
  EXPECT_EQ(block[6][0], 0.75f);
  EXPECT_FLOAT_EQ(block[6][1], std::cos(0.25f));
  EXPECT_EQ(block[6][2], 100000.0f);
  light.Phi = 1.0f;
  D3D9BuildLightBlock(light, identity, block);
  // The ordinary case works with half angles: 1 / (cos 0.25 - cos 0.5) is about 10.95.
  EXPECT_FLOAT_EQ(block[6][2], 1.0f / (std::cos(0.25f) - std::cos(0.5f)));
}

// After a loss the device holds nothing: Restore sends the cached state again in its order,
// then the re-send uploads all six register files whole.
TEST_F(D3D9DeviceStateTest, RestoreAfterALossSendsTheCachedStateInOrder) {
  D3D9DeviceStateHooks& h = GetD3D9DeviceStateHooks();
  h.ShadersInUse = [] { return 1; };
  // Writes into the same log as the device, so the hook's place in the order can be checked with
  // the rest.
  h.RestoreBlendDescription = [] {
    d3d9_state_test::Log("BlendDescription");
    return 0;
  };
  GetD3D9DeviceParts().GetDrawArea = [](int area[4]) {
    // Left, top, right and bottom edges. The viewport wants a size, so it becomes 292 x 196 (300 -
    // 8, 200 - 4), while the scissor keeps the edges as they are.
    area[0] = 8, area[1] = 4, area[2] = 300, area[3] = 200;
    return 0;
  };
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Init(&D3D9ShaderConstants), 0);
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&D3D9ShaderConstants, 1), 0);
  // From here to the loss the setters fill the cache with values that can be recognised in the log
  // of the restore.
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetCullMode(2), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFilterMode(1), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetMaxAnisotropy(4, -1), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetFogEnable(1), 0);
  const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetTextureCoordTransform(1, matrix, 1), 0);
  D3DLIGHT9 light{};
  light.Type = 3;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetLight(1, light), 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetLightEnable(1, 1), 0);

  // The loss: a new device with nothing bound.
  D3D9ApiState.Device = nullptr;
  device->Release();
  device = new d3d9_state_test::StateDevice;
  D3D9ApiState.Device = device;
  Graphics_D3D9_DeviceState_ClearBindings();
  // Drops what came before, so the order below is that of Restore alone.
  Take();
  ASSERT_EQ(Graphics_D3D9_DeviceState_Restore(), 0);
  // Left up, the flag would make later setters send cached values again.
  EXPECT_EQ(S.ResendAll, 0);
  const std::vector<std::string> calls = Take();
  // Gives the place of the first entry that begins with the text, or -1 if there is none.
  const auto first = [&](const std::string& prefix) {
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  // Some texts end in a space on purpose: "SS 0 1 " must not match "SS 0 10 4", the anisotropy
  // entry that comes before it.
  const char* order[] = {
      "BlendDescription",    "RS 22 2", "SS 0 5 2", "SS 0 10 4", "SS 0 1 ", "TSS 1 24 3",
      "Transform 17",        "RS 28 1", "RS 7 ",    "Material",  "Light 1", "LightEnable 1 1",
      "Viewport 8 4 292 196"};
  // Carried on into the loop over the register files, so the first of them has to come after the
  // viewport.
  int last = -1;
  for (const char* prefix : order) {
    const int at = first(prefix);
    ASSERT_GE(at, 0) << prefix;
    EXPECT_GT(at, last) << prefix;
    last = at;
  }
  // The scissor has to be sent, but its place in the order is left open.
  EXPECT_GE(first("Scissor 8 4 300 200"), 0);
  // The whole register files, after everything else.
  const char* files[] = {"VSF 0 256", "VSI 0 16", "VSB 0 16", "PSF 0 224", "PSI 0 16", "PSB 0 16"};
  for (const char* file : files) {
    const int at = first(file);
    ASSERT_GE(at, 0) << file;
    EXPECT_GT(at, last) << file;
    last = at;
  }
  EXPECT_EQ(device->vertexBool[3], TRUE) << "fog enabled, as the lost device had it";
  EXPECT_EQ(device->vertexBool[4 + 3], TRUE) << "light 1 enabled";
}

TEST_F(D3D9DeviceStateTest, DefaultsSendTheBaseStatesAndLeaveTheBatchEmpty) {
  // The -1 is a value the hook can't have been given by a call with flags 0, so a 0 afterwards
  // proves that the preparation ran.
  static int started = 0, prepared = -1;
  D3D9DeviceStateHooks& h = GetD3D9DeviceStateHooks();
  h.StartBatch = [] {
    ++started;
    return 0;
  };
  h.DrawPreparation = [](std::uint32_t flags) {
    prepared = static_cast<int>(flags);
    return 0;
  };
  // One row per axis, one entry per sampler. Only U of sampler 2 has a mode, 1 for wrap; the zeros
  // stand for not set.
  static int front[3][16] = {};
  front[0][2] = 1;
  // Hands out the table itself, so the defaults can write their clamp back into it.
  h.FrontAddressModes = [](int axis) { return front[axis]; };
  GetGraphicsBackendState().ScreenWidth = 320;
  GetGraphicsBackendState().ScreenHeight = 240;
  // Planted in the device rather than in S: the defaults read the material back from the device
  // into the cache.
  device->material.Power = 3.0f;
  ASSERT_EQ(Graphics_D3D9_DeviceState_SetDefaults(), 0);
  const std::vector<std::string> calls = Take();
  // The front end's 0 became clamp; a set mode stays.
  EXPECT_EQ(front[0][0], 3);
  EXPECT_EQ(front[0][2], 1);
  EXPECT_EQ(S.AddressU[2], 1);
  EXPECT_TRUE(Has(calls, "SS 2 1 1"));
  // 260 is the last of the four vertex samplers, and 3 is both the W axis state and the clamp
  // mode.
  EXPECT_TRUE(Has(calls, "SS 260 3 3"));
  EXPECT_TRUE(Has(calls, "SS 257 7 0"));
  EXPECT_TRUE(Has(calls, "RS 143 1"));
  EXPECT_TRUE(Has(calls, "Viewport 0 0 320 240"));
  EXPECT_EQ(S.Material.Power, 3.0f);
  // No common filter mode yet, so the first SetFilterMode after the defaults is not taken for a
  // repeat.
  EXPECT_EQ(S.FilterModeAll, 3);
  EXPECT_EQ(S.MaxAnisotropyAll, 1);
  EXPECT_EQ(S.ZEnable, 1);
  EXPECT_EQ(S.ZFunc, 4);
  EXPECT_EQ(S.FillMode, 3);
  EXPECT_EQ(S.ShadeMode, 1);
  EXPECT_EQ(S.AlphaTestMode, -1);
  EXPECT_EQ(S.BlendStageCache.Stages[5].ColorOp, 1);
  EXPECT_EQ(S.BlendStageCache.Stages[5].AlphaArg1, kD3D9TaTexture);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(prepared, 0);
  // The defaults go out under a re-send, which has to be over when they return.
  EXPECT_EQ(S.ResendAll, 0);
}

}  // namespace
