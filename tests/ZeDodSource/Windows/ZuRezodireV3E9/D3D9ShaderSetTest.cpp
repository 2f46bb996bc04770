// The Direct3D 9 shader set, vertex declarations and texture binding on the recording fake:
// the set's loading and its base shaders, the variant tables and selection values, the
// declarations' layouts, the constant-table rule of user shaders, the blend table and stage
// setups, and what the binding sends to the device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11DeviceState.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "platform/d3d9/fake/FakeD3D9.h"
#include "platform/kernel32/Kernel32.h"

namespace {

using namespace ZeDod;

// A made-up non-null handle. The host hands it out as both the output window and the library
// window, so device setup gets a handle without a real window being created.
HWND ShaderSetWindow() { return reinterpret_cast<HWND>(std::uintptr_t{0x1234}); }

// One call of the SetShaderConstants hook. pixel is 0 for the vertex shader's registers and 1 for
// the pixel shader's; value is a copy, so it stays readable after the caller's array is gone.
struct ConstantWrite {
  int pixel, reg;
  float value[4];
};
// Kept at namespace scope because the recording lambda captures nothing and so cannot reach the
// fixture. SetUp empties it for each test.
std::vector<ConstantWrite> constantWrites;

// SetUp resets the global backend, device, blobs and hooks but makes no device; a test that needs
// one calls StartDevice itself, so table and layout tests run without it. TearDown puts the
// globals back and then checks that the fake has no live interface left.
class D3D9ShaderSetFake : public ::testing::Test {
 protected:
  void SetUp() override {
    UseUtf8CharCode();
    EnsureWinApiTable();
    ResetGraphicsBackendForTest();
    ResetD3D9DeviceForTest();
    SetD3D9ShaderBlobsForTest(nullptr);
    // The capture holds the fixture's address, so TearDown has to replace it with an empty one
    // before the fixture is destroyed.
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
    GraphicsBackendHost& host = GetGraphicsBackendHost();
    host.GetOutputWindowHandle = ShaderSetWindow;
    host.GetLibraryWindowHandle = ShaderSetWindow;
    GetGraphicsPlatformSettings().Direct3D11OffFlag = 1;
    // The reset above cleared the backend, so the device entries are filled in by hand before the
    // shader parts are connected.
    GraphicsDeviceBackend& backend = Direct3D9Backend();
    backend.Device_Setup = Graphics_D3D9_Device_Setup;
    backend.Device_Recreate = Graphics_D3D9_Device_Recreate;
    backend.Device_Release = Graphics_D3D9_Device_Release;
    backend.Device_Exists = Graphics_D3D9_Device_Exists;
    backend.Terminate = Graphics_D3D9_Terminate;
    ConnectD3D9ShaderParts();
    GetD3D9TextureBindingHooks() = {};
    constantWrites.clear();
    // Must come after the hooks are set to {} or the recorder would be wiped with them. It copies
    // the four floats and returns 0 as a successful write would.
    GetD3D9TextureBindingHooks().SetShaderConstants = [](int pixel, int reg, const float value[4]) {
      ConstantWrite w{pixel, reg, {}};
      std::memcpy(w.value, value, sizeof w.value);
      constantWrites.push_back(w);
      return 0;
    };
    Graphics_D3D9_TextureBinding_SetDefaults();
  }
  void TearDown() override {
    // The test textures go first, then the binding and the device. The live-object check is the
    // last step, since anything still held earlier would count as a leak.
    for (IDirect3DTexture9* t : textures_) t->Release();
    Graphics_D3D9_TextureBinding_SetDefaults();
    Graphics_D3D9_Terminate();
    ResetD3D9DeviceForTest();
    ResetGraphicsBackendForTest();
    GetD3D9TextureBindingHooks() = {};
    SetD3D9ShaderBlobsForTest(nullptr);
    ZdSetDebugOutputCapture({});
    EXPECT_EQ(FakeD3D9LiveObjects(), 0) << "an interface pointer was not released";
  }
  // Expected texts are written with a bare \n while the log holds \r\n, so a \r is put before each
  // \n. For "a\n" the newline is found at 1 and moves to 2; the search goes on from at + 2 = 3,
  // because starting any earlier would find the same newline again without end. The text is taken
  // by value because it is changed here.
  bool Logged(std::string text) const {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return log_.find(text) != std::string::npos;
  }
  // Installs a fake with the given capability profile and runs the real device setup on it. Setup
  // also creates the base shaders and declarations, so their calls are already recorded on return.
  void StartDevice(const char* profile = "modern") {
    FakeD3D9Setup setup;
    setup.Profile = profile;
    FakeD3D9Install(setup);
    ASSERT_EQ(Graphics_D3D9_Device_Setup(), 0);
  }
  // The fixture keeps the reference and releases it in TearDown; tests borrow the pointer and must
  // not release it. EXPECT is used instead of ASSERT because an ASSERT cannot leave a function
  // that returns a value.
  IDirect3DTexture9* NewTexture() {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D9Dev_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), S_OK);
    textures_.push_back(t);
    return t;
  }
  // Matches on the start of the recorded call text, so the prefix decides how wide the count is:
  // "Device.SetTexture(" with its parenthesis leaves out Device.SetTextureStageState.
  static std::size_t Count(const std::string& prefix) { return FakeD3D9CallsStartingWith(prefix).size(); }
  std::string log_;
  std::vector<IDirect3DTexture9*> textures_;
};

TEST_F(D3D9ShaderSetFake, ModernDeviceMakesEveryBaseShaderAndDeclaration) {
  StartDevice();
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 1);
  EXPECT_TRUE(Logged("プログラマブルシェーダーを使用します\n"));
  EXPECT_EQ(Count("Device.CreateVertexShader"), 1u);
  EXPECT_EQ(Count("Device.CreatePixelShader"), 14u + 224u + 9u);
  EXPECT_EQ(Count("Device.CreateVertexDeclaration"), 54u + 12u);
  // Register 0 of both constant sets.
  ASSERT_GE(constantWrites.size(), 2u);
  // Order matters: the vertex constant is written first and the pixel constant second. Later
  // writes are allowed, which is why the size is only checked to be at least two.
  const ConstantWrite& v = constantWrites[0];
  const ConstantWrite& p = constantWrites[1];
  EXPECT_EQ(v.pixel, 0);
  EXPECT_EQ(v.reg, 0);
  EXPECT_EQ(std::vector<float>(v.value, v.value + 4), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(p.pixel, 1);
  EXPECT_EQ(p.reg, 0);
  EXPECT_EQ(std::vector<float>(p.value, p.value + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
  EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 300);
}

TEST_F(D3D9ShaderSetFake, ShaderModelBelowTwoOnEitherSideMeansFixedFunction) {
  StartDevice("ps11");
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 0);
  EXPECT_TRUE(Logged("プログラマブルシェーダーを使用しません\n"));
  EXPECT_EQ(Count("Device.CreatePixelShader"), 0u);
  EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 0);
  // The first device has to go before StartDevice installs another fake and sets up again.
  Graphics_D3D9_Terminate();

  // Vertex shader 1.1 with pixel shader 2.0, and vertex 3.0 with pixel 2.0.
  StartDevice();
  // Overwrites the flags that setup found, so the next creation sees a device with only pixel
  // shader 2.0. One capable side is not enough: the set is used only when both the vertex and the
  // pixel side reach 2.0.
  D3D9Device.VS20 = D3D9Device.VS30 = D3D9Device.PS30 = 0;
  D3D9Device.PS20 = 1;
  // The first device already logged the same message, so without clearing the log the check below
  // would pass on the old text.
  log_.clear();
  Graphics_D3D9_Shader_CreateBase();
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 0);
  EXPECT_TRUE(Logged("プログラマブルシェーダーを使用しません\n"));
  EXPECT_EQ(Graphics_D3D9_GetShaderModelVersion(), 0);
  // Both 3.0 flags are still 0 here, so this shows that 2.0 on both sides is sufficient. The
  // earlier refusal does not stick either: calling the creation again turns the shaders back on.
  D3D9Device.VS20 = D3D9Device.PS20 = 1;
  Graphics_D3D9_Shader_CreateBase();
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 1);
}

TEST_F(D3D9ShaderSetFake, TextIsUnpackedOnceAndAFailedLoadRetries) {
  // The second image allocation fails: nothing of the images stays, the text stays decoded.
  SetShaderPackAllocFailuresForTest(1, 1);
  // The arguments above let one allocation through and fail the next one, so the load must also
  // give back the image it had already made. The failure is then used up, which is why the next
  // load succeeds without a reset.
  EXPECT_EQ(Graphics_D3D9_ShaderPack_Load(), 0);
  EXPECT_EQ(D3D9ShaderPack.Loaded, 0);
  EXPECT_EQ(D3D9ShaderPack.BaseImage, nullptr);
  EXPECT_EQ(D3D9ShaderPack.CodeTableImage, nullptr);
  EXPECT_EQ(D3D9ShaderPack.BaseArchiveOpen, 0);
  // Kept for comparison: the same address after a retry and after a reload shows that the decoded
  // text was reused and not decoded into new memory.
  const std::uint8_t* text0 = D3D9ShaderPack.Blocks[0].Bytes;
  ASSERT_NE(text0, nullptr);

  ASSERT_EQ(Graphics_D3D9_ShaderPack_Load(), 1);
  EXPECT_EQ(D3D9ShaderPack.Blocks[0].Bytes, text0);
  for (const ShaderPack& block : D3D9ShaderPack.Blocks) EXPECT_EQ(block.TextDecoded, 1);
  // No model shaders: every code-table entry is empty.
  for (int i = 0; i < kD3D9CodeTableEntries; ++i) EXPECT_EQ(D3D9ShaderPack.Codes[i], nullptr) << i;
  // A release and a reload expand the images again but decode no text.
  const int allocations = GetTaggedAllocCount();
  // The count was taken with the pack loaded. It must drop on release, and after the reload be
  // exactly what it was: a higher number would mean that an image leaked or that text was
  // allocated again.
  Graphics_D3D9_ShaderPack_Release();
  EXPECT_LT(GetTaggedAllocCount(), allocations);
  ASSERT_EQ(Graphics_D3D9_ShaderPack_Load(), 1);
  EXPECT_EQ(GetTaggedAllocCount(), allocations);
  EXPECT_EQ(D3D9ShaderPack.Blocks[0].Bytes, text0);

  // Through the base-shader creation: the failure switches shaders off, the next one works.
  StartDevice();
  // Device setup has already loaded the pack, so it is released here; otherwise the creation would
  // have nothing to allocate and the failure would not be reached.
  Graphics_D3D9_ShaderPack_Release();
  SetShaderPackAllocFailuresForTest(0, 1);
  log_.clear();
  // Returns 1 even though the load failed. The failure shows in ShaderUsable and in the log, not
  // in the return value, so device creation can go on with fixed function.
  EXPECT_EQ(Graphics_D3D9_Shader_CreateBase(), 1);
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 0);
  EXPECT_TRUE(Logged("シェーダーコードを展開するメモリ領域の確保に失敗しました\n"));
  EXPECT_TRUE(Logged("プログラマブルシェーダーを使用しません\n"));
  EXPECT_EQ(Graphics_D3D9_Shader_CreateBase(), 1);
  EXPECT_EQ(D3D9Shaders.ShaderUsable, 1);
}

TEST_F(D3D9ShaderSetFake, LightTablesAndSelectionValues) {
  ASSERT_EQ(Graphics_D3D9_ShaderPack_Load(), 1);
  const D3D11LightCombinationTables& t = D3D11LightTables;
  // The index reads three light types, each 0 to 3, as base-4 digits. The values number the
  // non-increasing triples in order: (0,0,0) is 0, (1,0,0) is 1, (1,1,0) is 2, and so on, which
  // puts (2,2,2) at 9, (3,1,1) at 12 and (3,3,3) at 19, 20 triples in all.
  EXPECT_EQ(t.ThreeLight[3 * 16 + 1 * 4 + 1], 12);
  EXPECT_EQ(t.ThreeLight[2 * 16 + 2 * 4 + 2], 9);
  EXPECT_EQ(t.ThreeLight[3 * 16 + 3 * 4 + 3], 19);
  // The same numbering over six lights of four types gives C(9,3) = 84 combinations, and over
  // three lights of three classes C(5,3) = 10.
  EXPECT_EQ(t.SixCount, 84);
  EXPECT_EQ(t.ReducedCount, 10);
  EXPECT_EQ(t.ReducedThreeLightTypes[9][0], 3);  // classes (2, 2, 2): directional lights

  // Light 0 directional, light 1 point: (3, 1, 0) is triple 11, classes (2, 1, 0) are 5, and
  // 28 six-tuples start below 3 before (3, 0, ...) and (3, 1, 0, ...).
  D3D9ShaderSelectInputs in{};
  in.Lighting = 1;
  in.LightEnabled[0] = in.LightEnabled[1] = 1;
  in.LightType[0] = 3;
  in.LightType[1] = 1;
  Graphics_D3D9_ComputeShaderSelect(in);
  // Each base is twice its combination number: triple 11 gives 22, class triple 5 gives 10 and
  // six-tuple 28 + 1 = 29 gives 58.
  EXPECT_EQ(D3D9Shaders.VertexVariantBase, 22);
  EXPECT_EQ(D3D9Shaders.LightingVertexVariantBase, 10);
  EXPECT_EQ(D3D9Shaders.FogShadowVariant, 0);
  EXPECT_EQ(D3D9Shaders.PixelVariantBase, 58);
  EXPECT_EQ(D3D9Shaders.ManyLights, 0);
  // The inputs build up from step to step: the two lights above stay set, so only the fog and
  // shadow part of the values moves.
  in.FogEnable = 1;
  in.FogMode = 3;
  in.ShadowMapSlots[2] = 5;
  in.LightEnabled[4] = 1;  // type 0 here: counts for ManyLights only
  Graphics_D3D9_ComputeShaderSelect(in);
  // The fog and shadow value is 1 * 24 + 3 = 27. It is multiplied by 20, the number of light
  // triples, so triples 0 to 19 of one value do not run into the next: (11 + 27 * 20) * 2 = 1102.
  // The fifth light leaves triple 11 as it is.
  EXPECT_EQ(D3D9Shaders.VertexVariantBase, (11 + (1 * 24 + 3) * 20) * 2);
  EXPECT_EQ(D3D9Shaders.LightingVertexVariantBase, (5 + 9600) * 2);
  EXPECT_EQ(D3D9Shaders.FogShadowVariant, 27);
  EXPECT_EQ(D3D9Shaders.PixelVariantBase, (29 + 40320) * 2);
  EXPECT_EQ(D3D9Shaders.ManyLights, 1);
  // Lighting off: every light counts as none.
  in.Lighting = 0;
  in.DrawingShadowMap = 1;
  Graphics_D3D9_ComputeShaderSelect(in);
  // The light flags are still set, but with lighting off the triple is 0 and only the other part
  // remains. Drawing the shadow map makes the shadow part 5, so the result is (5 * 24 + 3) * 20 *
  // 2 = 4920.
  EXPECT_EQ(D3D9Shaders.VertexVariantBase, ((5 * 24 + 3) * 20) * 2);
}

TEST_F(D3D9ShaderSetFake, DeclarationsHaveTheirLayouts) {
  D3DVERTEXELEMENT9 e[32];
  // Model (1, 2, 8): the 96-byte skinned tangent base, then eight float4 sets.
  const int n = D3D9ModelDeclarationElements(1, 2, 8, e, 32);
  // Ten base elements, eight sets and the end marker. A float4 set takes 16 bytes, so the last one
  // starts at 96 + 7 * 16 = 208. It is at e[n - 2]; e[n - 1] is the D3DDECL_END entry with stream
  // 0xFF and the unused type 17.
  ASSERT_EQ(n, 10 + 8 + 1);
  EXPECT_EQ(e[n - 2].Usage, 5);  // TEXCOORD
  EXPECT_EQ(e[n - 2].UsageIndex, 7);
  EXPECT_EQ(e[n - 2].Offset, 208);
  EXPECT_EQ(e[n - 2].Type, 3);  // FLOAT4
  EXPECT_EQ(e[n - 1].Stream, 0xFF);
  EXPECT_EQ(e[n - 1].Type, 17);
  // Model (0, 1, 2): TEXCOORD0 right after the 52-byte base.
  ASSERT_EQ(D3D9ModelDeclarationElements(0, 1, 2, e, 32), 6 + 2 + 1);
  EXPECT_EQ(e[6].Offset, 52);
  EXPECT_EQ(e[7].Offset, 68);
  // Entry 9: a float4 position, a colour, then eight float2 sets.
  ASSERT_EQ(D3D9KindDeclarationElements(9, e, 32), 11);
  EXPECT_EQ(e[0].Type, 3);
  EXPECT_EQ(e[1].Type, 4);
  EXPECT_EQ(e[1].Usage, 10);
  // The float4 position takes 16 bytes and the packed colour 4, so the first set starts at 20, and
  // each float2 set adds 8.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(e[2 + i].Type, 1) << i;
    EXPECT_EQ(e[2 + i].UsageIndex, i) << i;
    EXPECT_EQ(e[2 + i].Offset, 20 + 8 * i) << i;
  }
  // Entry 3: two colours and two coordinate sets after the position.
  ASSERT_EQ(D3D9KindDeclarationElements(3, e, 32), 6);
  EXPECT_EQ(e[2].Usage, 10);
  EXPECT_EQ(e[2].UsageIndex, 1);
  EXPECT_EQ(e[4].Offset, 32);
  // Stream and offset keep their low eight bits; the method is always 0.
  const D3DVERTEXELEMENT9 packed = Graphics_D3D9_MakeVertexElement(0x1FF, 0x1AB, 2, 99, 3, 1);
  // Stream and Offset are 16-bit fields, so 0x1FF would fit unchanged; getting 0xFF back shows
  // that the function cuts the value to eight bits itself.
  EXPECT_EQ(packed.Stream, 0xFF);
  EXPECT_EQ(packed.Offset, 0xAB);
  EXPECT_EQ(packed.Method, 0);

  // A second creation releases the first set before it makes the next.
  StartDevice();
  // Drops the calls made by setup, so that the count covers one creation: 54 + 12 = 66. Whether
  // the first set was released shows in the live-object check of TearDown.
  FakeD3D9ClearCalls();
  Graphics_D3D9_VertexDeclarations_Create();
  EXPECT_EQ(Count("Device.CreateVertexDeclaration"), 66u);
}

// Bytecode whose second token is a comment block carries its constant count 24 bytes in and
// its descriptions 40 bytes in; a block or table that leaves the code counts as none.
TEST_F(D3D9ShaderSetFake, ConstantTableMustFitInsideTheCode) {
  // size is what the function is told, while the buffer stays 64 bytes, so a read past size hits
  // real data and shows up as a wrong count. comment says whether the second token is marked as a
  // comment block at all.
  struct Case {
    int commentDwords;
    int count;
    int size;
    bool comment;
    int expectedCount;
  };
  // The block starts at byte 8. With 13 DWORDs it ends at 8 + 52 = 60, which just holds one
  // 20-byte description from byte 40. Five descriptions would need 140 bytes, and 200 DWORDs or a
  // size of 24 put the block's end outside the code. With 8 DWORDs the block ends at 40, exactly
  // where an empty table may end.
  for (const Case& c : {Case{13, 1, 64, true, 1}, Case{8, 0, 40, true, 0}, Case{13, 1, 24, true, 0},
                        Case{13, 5, 64, true, 0}, Case{200, 1, 64, true, 0}, Case{13, 1, 64, false, 0}}) {
    std::vector<std::uint8_t> code(64, 0);
    code[0] = 0x00;
    code[1] = 0x03;
    code[2] = 0xFF;
    code[3] = 0xFF;
    if (c.comment) {
      // The low word FFFE marks a comment token; its high word, in bytes 6 and 7, is the block's
      // length in DWORDs.
      code[4] = 0xFE;
      code[5] = 0xFF;
    }
    code[6] = static_cast<std::uint8_t>(c.commentDwords & 0xFF);
    code[7] = static_cast<std::uint8_t>(c.commentDwords >> 8);
    std::memcpy(code.data() + 24, &c.count, 4);
    // Neither start value is a possible result, so the function has to write both outputs even
    // when it rejects the code.
    int count = -1;
    const void* descriptions = &count;
    D3D9ShaderConstantTable(code.data(), c.size, &count, &descriptions);
    EXPECT_EQ(count, c.expectedCount) << c.commentDwords << " " << c.count << " " << c.size;
    // A count of 0 has two forms: an empty table that fits still gives the address of byte 40,
    // while a rejected one gives null.
    const bool some = c.expectedCount > 0 || (c.commentDwords == 8 && c.size == 40);
    EXPECT_EQ(descriptions, some ? static_cast<const void*>(code.data() + 40) : nullptr);
  }
}

TEST_F(D3D9ShaderSetFake, BlendTableAgreesWithDirect3D11) {
  for (int row = 0; row < kD3D9BlendRows; ++row) {
    const D3D9BlendRow& r = D3D9BlendTable[row];
    const D3D11BlendTableRow& d = D3D11BlendTable[row];
    EXPECT_EQ(r.StageKind, d.Kind) << row;
    EXPECT_EQ(r.AlphaBlend, d.Desc.BlendEnable ? 1 : 0) << row;
    EXPECT_EQ(r.AlphaTestWithBlending, d.Discard) << row;
    // The numbers can be compared directly because D3DBLEND and D3DBLENDOP use the same values as
    // D3D11_BLEND and D3D11_BLEND_OP for these factors and operations. A -1 in the Direct3D 9 row
    // means the state is not set there, so it is skipped.
    const int mine[6] = {r.SrcBlend, r.DestBlend, r.BlendOp, r.SrcBlendAlpha, r.DestBlendAlpha, r.BlendOpAlpha};
    const int theirs[6] = {static_cast<int>(d.Desc.SrcBlend),      static_cast<int>(d.Desc.DestBlend),
                           static_cast<int>(d.Desc.BlendOp),       static_cast<int>(d.Desc.SrcBlendAlpha),
                           static_cast<int>(d.Desc.DestBlendAlpha), static_cast<int>(d.Desc.BlendOpAlpha)};
    for (int i = 0; i < 6; ++i)
      if (mine[i] != -1) {
        EXPECT_EQ(mine[i], theirs[i]) << row << " " << i;
      }
  }
  // Codes map to code + 1 except 6 to 9, where the destination colour pair (9, 10) comes before
  // the destination alpha pair (7, 8).
  const int map[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(D3D9CustomBlendCodeMap[i], map[i]);
}

// Arguments: 0 diffuse, 1 current, 2 texture, 3 factor, 4 specular; 0x10 complement, 0x20
// alpha replicated. Operations: 2 select 1, 3 select 2, 4 modulate, 6 modulate 4x, 7 add,
// 10 subtract, 14 blend factor alpha, 16 blend current alpha.
struct ExpectedStage {
  // The fields are in the order in which the test collects them from the table. -1 marks an
  // argument the operation does not read: select 1 has no second argument, select 2 no first.
  int coords, colourOp, colour1, colour2, alphaOp, alpha1, alpha2;
};
struct ExpectedSetup {
  int kind, selector, d, a, mode;
  std::vector<ExpectedStage> stages;
};

TEST_F(D3D9ShaderSetFake, StageSetupsFollowTheirRules) {
  // Short for -1, to keep the rows readable.
  const int X = -1;
  const std::vector<ExpectedSetup> cases = {
      {0, 0, 1, 1, 1, {{0, 4, 2, 0, 4, 2, 0}}},
      {0, 0, 0, 0, 0, {{0, 2, 2, X, 3, X, 0}}},
      {1, 0, 1, 0, 2, {{0, 4, 2, 0, 2, 2, X}, {1, 16, 1, 3, 2, 1, X}}},
      {2, 0, 0, 1, 2, {{0, 2, 0x12, X, 4, 2, 0}}},
      {4, 0, 1, 1, 2, {{0, 4, 2, 0, 4, 2, 0}, {0, 4, 1, 0x20, 2, 1, X}}},
      {5, 0, 0, 1, 0, {{0, 4, 0x12, 0x20, 3, X, 0}}},
      {6, 0, 0, 1, 1, {{0, 6, 2, 0, 4, 2, 0}, {0, 4, 1, 0x20, 2, 1, X}}},
      {3, 1, 1, 1, 0,
       {{1, 2, 2, X, 2, 2, X}, {0, 10, 1, 2, 10, 1, 2}, {0, 4, 1, 3, 4, 1, 3}, {0, 7, 1, 2, 7, 1, 2},
        {0, 6, 1, 0, 4, 1, 0}}},
      {5, 1, 0, 1, 2, {{0, 2, 2, X, 2, 2, X}, {1, 14, 1, 2, 14, 1, 2}, {0, 4, 0x11, 0x20, 4, 1, 0}}},
      {0, 2, 0, 0, 0, {{0, 3, X, 0, 7, 2, 3}, {1, 2, 2, X, 4, 1, 0}}},
      {4, 2, 1, 1, 1,
       {{0, 3, X, 0, 7, 2, 3}, {1, 2, 1, X, 4, 4, 1}, {1, 4, 2, 0, 4, 2, 1}, {0, 4, 1, 0x20, 4, 0, 1}}},
      {6, 3, 0, 1, 0,
       {{0, 2, 2, X, 2, 2, X}, {1, 2, 1, X, 4, 1, 2}, {0, 6, 1, 0, 4, 1, 0}, {0, 4, 1, 0x20, 2, 1, X}}},
      {4, 3, 0, 1, 1, {{1, 4, 2, 0x20, 2, 2, X}, {0, 2, 1, X, 4, 1, 2}, {0, 4, 1, 0, 4, 1, 0}}},
  };
  for (const ExpectedSetup& c : cases) {
    const TextureStageCache* s = D3D9StageSetup(D3D9StageSetupIndex(c.kind, c.selector, c.d, c.a, c.mode));
    ASSERT_NE(s, nullptr);
    const std::string where = std::to_string(c.kind) + "/" + std::to_string(c.selector) + "/" +
                              std::to_string(c.d) + std::to_string(c.a) + "/" + std::to_string(c.mode);
    // In the setup table the first entry's Handle is not a texture: it carries the number of
    // active stages.
    ASSERT_EQ(s[0].Handle, static_cast<std::intptr_t>(c.stages.size())) << where;
    for (std::size_t i = 0; i < c.stages.size(); ++i) {
      const ExpectedStage& e = c.stages[i];
      const std::vector<int> got = {s[i].TexCoordIndex, s[i].ColorOp,  s[i].ColorArg1, s[i].ColorArg2,
                                    s[i].AlphaOp,       s[i].AlphaArg1, s[i].AlphaArg2, s[i].ResultArg};
      const std::vector<int> want = {e.coords, e.colourOp, e.colour1, e.colour2, e.alphaOp, e.alpha1, e.alpha2, 0};
      EXPECT_EQ(got, want) << where << " stage " << i;
    }
  }
  // Every setup: the entry after its last active stage disables; kind 1 with a blend graph
  // has no active stage.
  for (int index = 0; index < kD3D9StageSetups; ++index) {
    const TextureStageCache* s = D3D9StageSetup(index);
    const int count = static_cast<int>(s[0].Handle);
    ASSERT_LT(count, 16) << index;
    const TextureStageCache& off = s[count];
    EXPECT_EQ(off.ColorOp, 1) << index;
    EXPECT_EQ(off.AlphaOp, 1) << index;
    EXPECT_EQ(off.TexCoordIndex, -1) << index;
    EXPECT_EQ(off.ResultArg, -1) << index;
    // The AND of the four values is -1 only if each of them is -1, since any other value has a
    // clear bit.
    EXPECT_EQ(off.ColorArg1 & off.ColorArg2 & off.AlphaArg1 & off.AlphaArg2, -1) << index;
    for (int i = 0; i < count; ++i) EXPECT_NE(s[i].ColorOp, 1) << index << " " << i;
    // The index has 48 entries per kind and 12 per selector: index 60 is kind 60 / 48 = 1 and
    // selector (60 / 12) % 4 = 1.
    const int kind = index / 48, selector = (index / 12) % 4;
    if (kind == 1 && selector != 0) {
      EXPECT_EQ(count, 0) << index;
    }
  }
}

// BindTextures returns 0 when it sent something and -1 when nothing had changed. A null request
// means that the blend description held in the state cache is used.
TEST_F(D3D9ShaderSetFake, DrawTextureChangeAloneRebindsTexturesOnly) {
  StartDevice();
  IDirect3DTexture9* first = NewTexture();
  IDirect3DTexture9* second = NewTexture();
  const int codes[6] = {};
  Graphics_D3D9_DeviceState_SetBlendMode(1, 0, codes, 0, 0);
  Graphics_D3D9_DeviceState_SetDrawTexture(first);
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
  EXPECT_EQ(D3D9TextureBinding.VertexType, 1);
  // The first binding sent the full state; clearing the calls leaves only what the texture change
  // causes.
  FakeD3D9ClearCalls();
  Graphics_D3D9_DeviceState_SetDrawTexture(second);
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
  EXPECT_EQ(Count("Device.SetRenderState"), 0u);
  EXPECT_EQ(Count("Device.SetTextureStageState"), 0u);
  EXPECT_EQ(Count("Device.SetPixelShader"), 0u);
  EXPECT_EQ(Count("Device.SetTexture("), 2u);  // stage 0 and its vertex sampler
  EXPECT_EQ(D3D9DeviceState.BlendStageCache.Stages[0].Handle, reinterpret_cast<std::intptr_t>(second));
  EXPECT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), -1);
  // A changed blend mode takes the full path again.
  Graphics_D3D9_DeviceState_SetBlendMode(2, 0, codes, 0, 0);
  FakeD3D9ClearCalls();
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
  EXPECT_GT(Count("Device.SetRenderState"), 0u);
}

// The state cache and the binding keep one blend description: the cache's re-send gives the
// binding the draw texture it holds (not an empty copy of its own), and the rebind flags the
// cache raises make the binding run whole.
TEST_F(D3D9ShaderSetFake, StateCacheAndBindingShareOneBlendDescription) {
  StartDevice();
  IDirect3DTexture9* draw = NewTexture();
  const int codes[6] = {};
  Graphics_D3D9_DeviceState_SetBlendMode(1, 0, codes, 0, 0);
  Graphics_D3D9_DeviceState_SetDrawTexture(draw);
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
  // The re-send must not lose the description: the draw texture, the mode and the handle on stage
  // 0 are the same afterwards.
  ASSERT_EQ(Graphics_D3D9_DeviceState_Resend(), 0);
  EXPECT_EQ(D3D9DeviceState.DrawTexture, draw);
  EXPECT_EQ(D3D9DeviceState.BlendMode, 1);
  EXPECT_EQ(D3D9DeviceState.BlendStageCache.Stages[0].Handle, reinterpret_cast<std::intptr_t>(draw));
  EXPECT_EQ(D3D9TextureBinding.VertexType, 1);
  // Nothing changed: nothing to do.
  EXPECT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), -1);
  // The cache's own binding call (which finds nothing to do either) leaves both flags raised:
  // the next binding runs whole.
  EXPECT_EQ(Graphics_D3D9_DeviceState_SetTextures(nullptr, 0, 0, 1), -1);
  EXPECT_EQ(D3D9DeviceState.BlendDescriptionDirty, 1);
  EXPECT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
  // A whole run lowers the flag again; if it stayed up, each later binding would send everything
  // once more.
  EXPECT_EQ(D3D9DeviceState.BlendDescriptionDirty, 0);
  // The base states' coordinate indices land in the cache the binding compares with.
  ASSERT_EQ(Graphics_D3D9_DeviceState_ApplyBaseStates(), 0);
  EXPECT_EQ(D3D9DeviceState.BlendStageCache.Stages[1].TexCoordIndex, 1);
}

TEST_F(D3D9ShaderSetFake, BorderWipeSetsAlphaTestSkipAndFactorBands) {
  StartDevice();
  IDirect3DTexture9* draw = NewTexture();
  IDirect3DTexture9* blend = NewTexture();
  const int codes[6] = {};
  Graphics_D3D9_DeviceState_SetBlendMode(1, 0, codes, 0, 0);
  Graphics_D3D9_DeviceState_SetDrawTexture(draw);
  Graphics_D3D9_DeviceState_SetBlendTexture(blend, 32, 32);
  // A reference to the global cache, so it shows the result of each binding in the loop without
  // being fetched again.
  const BlendStageCache& c = D3D9DeviceState.BlendStageCache;
  // One wipe position and the states it must give. A reference of -3 means that the alpha test is
  // off and its reference and function are not checked.
  struct Case {
    int position, range, alphaChannel;
    int skip, testEnable, reference, blendEnable;
    unsigned factor;
    int stage0AlphaOp, stage1AlphaOp;
  };
  // Bands by hand: range 32 at 128 gives v = 642, w = 638 < 1024: subtract, alpha 255 - 158;
  // range 200 at 10 gives v = 20, w = 492 >= 256: add, alpha 236 x 255 / 256 = 235.
  for (const Case& k : {Case{255, 1, 0, 1, 1, 255, 0, 0x00FFFFFFu, 7, 4}, Case{0, 1, 1, 0, 1, 1, 0, 0x00FFFFFFu, 7, 4},
                        Case{0, 1, 0, 0, 1, 0, 0, 0x00FFFFFFu, 7, 4}, Case{128, 32, 0, 0, 0, -3, 1, 0x61FFFFFFu, 10, 6},
                        Case{10, 200, 0, 0, 0, -3, 1, 0xEBFFFFFFu, 7, 4}}) {
    Graphics_D3D9_DeviceState_SetBlendMode(1, 0, codes, 0, k.alphaChannel);
    // Range 1 is a hard edge, done by alpha test with blending off; the wider ranges blend with
    // the test off. The factor's top byte carries the band's alpha: 638 * 255 / 1024 = 158, and
    // 255 - 158 = 97 is 0x61; 492 - 256 = 236 leads to 235, which is 0xEB. The band of 1024 also
    // needs modulate 4x on stage 1.
    const int values[2] = {k.position, k.range};
    Graphics_D3D9_DeviceState_SetBlendGraphParams(1, values);
    ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
    const std::string where = std::to_string(k.position) + "/" + std::to_string(k.range);
    EXPECT_EQ(D3D9TextureBinding.VertexType, 2) << where;
    EXPECT_EQ(D3D9TextureBinding.SkipDraw, k.skip) << where;
    EXPECT_EQ(c.AlphaTestEnable, k.testEnable) << where;
    if (k.reference != -3) {
      EXPECT_EQ(c.AlphaRef, k.reference) << where;
      // 7 is D3DCMP_GREATEREQUAL: a pixel stays where its alpha reaches the reference.
      EXPECT_EQ(c.AlphaFunc, 7) << where;
    }
    EXPECT_EQ(c.AlphaBlendEnable, k.blendEnable) << where;
    EXPECT_EQ(static_cast<unsigned>(c.TextureFactor), k.factor) << where;
    EXPECT_EQ(c.Stages[0].AlphaOp, k.stage0AlphaOp) << where;
    EXPECT_EQ(c.Stages[1].AlphaOp, k.stage1AlphaOp) << where;
    // The draw texture sits on stage 2 when the alpha channel takes part, else on stage 1.
    EXPECT_EQ(c.Stages[k.alphaChannel ? 2 : 1].Handle, reinterpret_cast<std::intptr_t>(draw)) << where;
    EXPECT_EQ(c.Stages[0].Handle, reinterpret_cast<std::intptr_t>(blend)) << where;
  }
}

TEST_F(D3D9ShaderSetFake, SubtractiveModeUsesTheNativeRowWhereTheDeviceSubtracts) {
  StartDevice();
  ASSERT_EQ(D3D9Device.BlendOpSupported, 1);
  const int codes[6] = {};
  Graphics_D3D9_DeviceState_SetBlendMode(3, 0, codes, 0, 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 0), 0);
  const BlendStageCache& c = D3D9DeviceState.BlendStageCache;
  // Operation 3 is D3DBLENDOP_REVSUBTRACT with source alpha and one, so the result is destination
  // minus source times alpha.
  EXPECT_EQ(c.BlendOp, 3);
  EXPECT_EQ(c.SrcBlend, 5);
  EXPECT_EQ(c.DestBlend, 2);
  EXPECT_EQ(D3D9TextureBinding.VertexType, 0);
  D3D9Device.BlendOpSupported = 0;
  // Writing BlendOpSupported is a plain store that the binding is not told about, so the mode goes
  // to 0 and back to 3 to give it a change to act on.
  Graphics_D3D9_DeviceState_SetBlendMode(0, 0, codes, 0, 0);
  Graphics_D3D9_DeviceState_SetBlendMode(3, 0, codes, 0, 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 0), 0);
  // Without native subtraction the row uses plain addition with the inverse destination colour as
  // source factor.
  EXPECT_EQ(c.BlendOp, 1);
  EXPECT_EQ(c.SrcBlend, 10);
  // Row 3 without a texture: colour SELECTARG1(DIFFUSE), alpha SELECTARG2(DIFFUSE).
  EXPECT_EQ(c.Stages[0].ColorOp, 2);
  EXPECT_EQ(c.Stages[0].ColorArg1, 0);
  EXPECT_EQ(c.Stages[0].AlphaOp, 3);
  EXPECT_EQ(c.Stages[0].AlphaArg2, 0);
}

TEST_F(D3D9ShaderSetFake, CrossFadeOfScaledKindsHasTheDrawTextureOnStagesOneAndThree) {
  StartDevice();
  IDirect3DTexture9* draw = NewTexture();
  IDirect3DTexture9* blend = NewTexture();
  IDirect3DTexture9* next = NewTexture();
  const int codes[6] = {};
  // Both modes must give the same stage layout. The factor 128 becomes the top byte of the texture
  // factor, 0x80.
  for (int mode : {12, 21}) {
    Graphics_D3D9_DeviceState_SetBlendMode(mode, 0, codes, 0, 0);
    const int factor[1] = {128};
    Graphics_D3D9_DeviceState_SetBlendGraphParams(0, factor);
    Graphics_D3D9_DeviceState_SetBlendTexture(blend, 32, 32);
    Graphics_D3D9_DeviceState_SetDrawTexture(draw);
    ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
    const BlendStageCache& c = D3D9DeviceState.BlendStageCache;
    EXPECT_EQ(c.Stages[0].Handle, reinterpret_cast<std::intptr_t>(blend)) << mode;
    EXPECT_EQ(c.Stages[1].Handle, reinterpret_cast<std::intptr_t>(draw)) << mode;
    EXPECT_EQ(c.Stages[3].Handle, reinterpret_cast<std::intptr_t>(draw)) << mode;
    EXPECT_EQ(static_cast<unsigned>(c.TextureFactor), 0x80FFFFFFu) << mode;
    // Only the draw texture changes here, and both stages that use it have to follow; updating
    // stage 1 alone would leave the old picture on stage 3.
    Graphics_D3D9_DeviceState_SetDrawTexture(next);
    ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(c.Stages[1].Handle, reinterpret_cast<std::intptr_t>(next)) << mode;
    EXPECT_EQ(c.Stages[3].Handle, reinterpret_cast<std::intptr_t>(next)) << mode;
  }
  // Stage kind 1 with a blend graph has no active stage: stage 0 is disabled.
  Graphics_D3D9_DeviceState_SetBlendMode(11, 0, codes, 0, 0);
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(nullptr, 0, 0, 1), 0);
  EXPECT_EQ(D3D9DeviceState.BlendStageCache.Stages[0].ColorOp, 1);
  EXPECT_EQ(D3D9DeviceState.BlendStageCache.Stages[0].AlphaOp, 1);
}

TEST_F(D3D9ShaderSetFake, RequestUnderResendAllUnbindsAndDisablesTheRest) {
  StartDevice();
  IDirect3DTexture9* a = NewTexture();
  IDirect3DTexture9* b = NewTexture();
  // Makes the binding treat everything as needing to be sent. TearDown clears the hook, so it does
  // not reach other tests.
  GetD3D9TextureBindingHooks().ResendAll = [] { return 1; };
  BlendStageCache request{};
  request.AlphaBlendEnable = 1;
  request.SrcBlend = 5;
  request.DestBlend = 6;
  request.BlendOp = 1;
  request.SrcBlendAlpha = request.DestBlendAlpha = request.BlendOpAlpha = -1;
  request.AlphaRef = request.AlphaFunc = -1;
  request.TextureFactor = -1;
  request.StagesInUse = 2;
  // Stages are filled with -1 and not left at zero, because 0 is a real value there, such as
  // coordinate set 0 or the diffuse argument.
  for (TextureStageCache& s : request.Stages) s = {0, -1, -1, -1, -1, -1, -1, -1, -1};
  request.Stages[0] = {a, 0, 0, 0, -1, 2, 2, 1, 4};
  request.Stages[1] = {b, 1, 0, 1, -1, 2, 2, 1, 4};
  ASSERT_EQ(Graphics_D3D9_DeviceState_BindTextures(&request, 0, 0, 1), 0);
  const BlendStageCache& c = D3D9DeviceState.BlendStageCache;
  EXPECT_EQ(c.Stages[0].Handle, reinterpret_cast<std::intptr_t>(a));
  EXPECT_EQ(c.Stages[1].Handle, reinterpret_cast<std::intptr_t>(b));
  EXPECT_EQ(c.Stages[1].TexCoordIndex, 1);
  for (int stage = 2; stage < 16; ++stage) EXPECT_EQ(c.Stages[stage].Handle, 0) << stage;
  // Stage operations are checked only up to the device's number of blend stages, while texture
  // handles are checked for all 16 cache entries.
  for (int stage = 2; stage < D3D9Device.TextureBlendStages; ++stage) {
    EXPECT_EQ(c.Stages[stage].ColorOp, 1) << stage;
    EXPECT_EQ(c.Stages[stage].AlphaOp, 1) << stage;
  }
  EXPECT_EQ(c.SrcBlend, 5);
  EXPECT_EQ(c.AlphaBlendEnable, 1);
}

}  // namespace
