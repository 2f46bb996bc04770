// The Direct3D 9 draw targets, read-back and draw-setting entries on the recording fake: the
// depth surface chosen for a target, the render-target slots, the draw-target alpha flag, the
// clear under the mask, the empty draw area, the pixel of a one-channel half-float target,
// the batch colour, the additive colour under a re-send, and the shadow map's formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9FakeDeviceFixture.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTarget.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DrawTargetRead.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9GraphTextures.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9PlatformEntries.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderConstants.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9ShaderPack.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9TextureBinding.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9VertexBatch.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsDeviceEntries.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"

namespace d3d9_draw_target_test {

using namespace ZeDod;

// A graph of one texture piece whose objects the test makes on the fake device: its surface,
// and a depth surface of its own when asked.
struct FakeGraph {
  D3D9TextureObjects objects{};
  D3D9TextureObjects* pointer = &objects;
  unsigned char record[36] = {};
  GraphTexturePiece piece{};
  GraphTileDrawRecord tile{};
  GraphSharedImage shared{};
  GraphRecord graph{};

  FakeGraph(int width, int height, bool target, bool ownDepth, bool alpha = false,
            D3DFORMAT format = D3DFMT_X8R8G8B8) {
    std::memcpy(record, &pointer, sizeof pointer);
    piece = {record, 0, 0, width, height, width, height};
    shared.Request.DeviceTexture = 1;
    shared.Request.DrawTarget = target ? 1 : 0;
    shared.Request.AlphaChannel = alpha ? 1 : 0;
    shared.Width = width;
    shared.Height = height;
    shared.PieceCount = 1;
    shared.Pieces = &piece;
    tile.Width = width;
    tile.Height = height;
    tile.Piece = &piece;
    graph.Shared = &shared;
    graph.Width = width;
    graph.Height = height;
    graph.TileCount = 1;
    graph.Tiles = &tile;
    objects.Width = width;
    objects.Height = height;
    D3D9Dev_CreateRenderTarget(static_cast<UINT>(width), static_cast<UINT>(height), format, D3DMULTISAMPLE_NONE, 0,
                               FALSE, &objects.Surfaces[0], nullptr);
    if (ownDepth)
      D3D9Dev_CreateDepthStencilSurface(static_cast<UINT>(width), static_cast<UINT>(height), D3DFMT_D16,
                                        D3DMULTISAMPLE_NONE, 0, FALSE, &objects.MultisampleDepth, nullptr);
  }
  ~FakeGraph() {
    if (objects.Surfaces[0] != nullptr) objects.Surfaces[0]->Release();
    if (objects.MultisampleDepth != nullptr) objects.MultisampleDepth->Release();
  }
};

// What the parts read: handles 1..4 name the graphs of the table below, 9 the shadow map.
GraphRecord* g_graphs[5] = {};
int g_drawScreen = -2;
int g_depthGraph = -1;
int g_slots[8] = {};
int g_storedSlot = -1;
int g_alphaFlag = 0;
int g_settingsChanged = 0;
int g_maskActive = 0;
IDirect3DSurface9* g_maskSurface = nullptr;
int g_area[4] = {0, 0, 640, 480};

class D3D9DrawTargetFake : public zd_test::D3D9FakeDevice {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDevice());
    ResetD3D9DeviceStateForTest();
    ResetD3D9DrawTargetsForTest();
    ResetD3D9DrawTargetReadForTest();
    GetD3D9EntryParts() = {};
    g_drawScreen = -2;
    g_depthGraph = -1;
    std::fill(std::begin(g_slots), std::end(g_slots), 0);
    std::fill(std::begin(g_graphs), std::end(g_graphs), nullptr);
    g_storedSlot = -1;
    g_alphaFlag = 0;
    g_settingsChanged = 0;
    g_maskActive = 0;
    g_maskSurface = nullptr;
    const int area[4] = {0, 0, 640, 480};
    std::copy(area, area + 4, g_area);
    D3D9DrawTargetParts& p = GetD3D9DrawTargetParts();
    p.DrawScreen = [](int* surface) {
      *surface = 0;
      return g_drawScreen;
    };
    p.Graph = [](int handle) { return handle >= 1 && handle <= 4 ? g_graphs[handle] : nullptr; };
    p.DepthGraph = [] { return g_depthGraph; };
    p.DrawScreenSize = [](int* width, int* height) {
      *width = 640;
      *height = 480;
    };
    p.DrawArea = [](int area[4]) { std::copy(g_area, g_area + 4, area); };
    p.BackgroundColour = [](int rgba[4]) {
      const int colour[4] = {64, 128, 192, 255};
      std::copy(colour, colour + 4, rgba);
    };
    p.RenderTargetSlot = [](int slot, int* graph, int* surface) {
      *graph = g_slots[slot];
      *surface = 0;
    };
    p.StoreRenderTargetSlot = [](int slot, int graph, int) {
      g_storedSlot = slot;
      g_slots[slot] = graph;
    };
    p.DrawTargetAlpha = [] { return g_alphaFlag; };
    p.SetDrawTargetAlpha = [](int flag) { g_alphaFlag = flag; };
    p.MarkSettingsChanged = [] { ++g_settingsChanged; };
    p.MaskActive = [] { return g_maskActive; };
    p.MaskDrawSurface = [] { return g_maskSurface; };
    FakeD3D9ClearCalls();
  }
  void TearDown() override {
    ResetD3D9DrawTargetsForTest();
    ResetD3D9DrawTargetReadForTest();
    GetD3D9EntryParts() = {};
    ResetD3D9DeviceStateForTest();
    zd_test::D3D9FakeDevice::TearDown();
  }
};

TEST_F(D3D9DrawTargetFake, DepthSurfaceFollowsTheTargetTheDepthGraphAndTheZBufferSize) {
  // The Z buffer of a 640 x 480 screen is 1024 x 512.
  ASSERT_EQ(D3D9Device.ZBufferWidth, 1024);
  ASSERT_EQ(D3D9Device.ZBufferHeight, 512);
  FakeGraph withDepth(256, 256, true, true);
  FakeGraph smallDepth(128, 128, true, true);
  FakeGraph large(2048, 256, true, false);
  FakeGraph plain(256, 256, true, false);
  g_graphs[1] = &withDepth.graph;
  g_graphs[2] = &smallDepth.graph;
  g_graphs[3] = &large.graph;
  g_graphs[4] = &plain.graph;
  struct Case {
    const char* name;
    int target, depthGraph;
    IDirect3DSurface9* expected;
  };
  const Case cases[] = {
      {"a depth graph smaller than the target is ignored", 1, 2, withDepth.objects.MultisampleDepth},
      {"a depth graph as large as the target serves it", 2, 1, withDepth.objects.MultisampleDepth},
      {"a target larger than the Z buffer without its own depth gets none", 3, -1, nullptr},
      {"a smaller target without its own depth takes the Z buffer", 4, -1, D3D9Device.ZBufferSurface},
      {"the screen takes the Z buffer", -2, -1, D3D9Device.ZBufferSurface},
      {"the screen ignores a depth graph smaller than the screen", -2, 1, D3D9Device.ZBufferSurface},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_drawScreen = c.target;
    g_depthGraph = c.depthGraph;
    EXPECT_EQ(Graphics_D3D9_SetDrawTarget(0, c.target > 0 ? g_graphs[c.target] : nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(D3D9BoundDepthSurface(), c.expected);
    const D3D9TextureObjects* o = c.target > 0 ? D3D9TextureObjectsOf(&g_graphs[c.target]->Shared->Pieces[0]) : nullptr;
    EXPECT_EQ(D3D9DeviceState.RenderTargets[0], o != nullptr ? o->Surfaces[0] : D3D9ScreenSurface());
  }
  // A shadow map given as the target binds its colour surface.
  D3D9ShadowMapRecord map{};
  map.Width = map.Height = 64;
  map.BitDepth = 16;
  ASSERT_EQ(Graphics_D3D9_ShadowMap_Create(&map), 0);
  Graphics_D3D9_SetDrawTarget(0, nullptr, nullptr, &map);
  EXPECT_EQ(D3D9DeviceState.RenderTargets[0], map.Surface);
  Graphics_D3D9_ShadowMap_Release(&map);
  EXPECT_EQ(map.Texture, nullptr);
  EXPECT_EQ(map.Surface, nullptr);
  EXPECT_EQ(map.DepthSurface, nullptr);
}

TEST_F(D3D9DrawTargetFake, RenderTargetSlotsBindClearAndRefuse) {
  FakeGraph target(128, 128, true, false);
  FakeGraph texture(128, 128, false, false);
  g_graphs[1] = &target.graph;
  g_graphs[2] = &texture.graph;
  // The fake device's start makes no shader set: the slots are served as with one.
  const int keptUsable = D3D9Shaders.ShaderUsable;
  D3D9Shaders.ShaderUsable = 1;
  EXPECT_EQ(Graphics_D3D9_SetRenderTargetSlot(2, 1, 0), 0);
  EXPECT_EQ(D3D9DeviceState.RenderTargets[2], target.objects.Surfaces[0]);
  g_slots[2] = 1;
  // A graph that is no render target is refused and leaves the slot as it was.
  EXPECT_EQ(Graphics_D3D9_SetRenderTargetSlot(2, 2, 0), -1);
  EXPECT_EQ(D3D9DeviceState.RenderTargets[2], target.objects.Surfaces[0]);
  EXPECT_EQ(g_storedSlot, -1);
  // -1 clears the slot in the draw settings and unbinds it.
  EXPECT_EQ(Graphics_D3D9_SetRenderTargetSlot(2, -1, 0), 0);
  EXPECT_EQ(g_storedSlot, 2);
  EXPECT_EQ(g_slots[2], 0);
  EXPECT_EQ(D3D9DeviceState.RenderTargets[2], nullptr);
  // Without programmable shaders no slot is served.
  D3D9Shaders.ShaderUsable = 0;
  EXPECT_EQ(Graphics_D3D9_SetRenderTargetSlot(2, 1, 0), -1);
  D3D9Shaders.ShaderUsable = keptUsable;
}

TEST_F(D3D9DrawTargetFake, DrawTargetAlphaFollowsAnAlphaRenderTargetGraph) {
  FakeGraph alpha(64, 64, true, false, true);
  FakeGraph opaque(64, 64, true, false, false);
  g_graphs[1] = &alpha.graph;
  g_graphs[2] = &opaque.graph;
  D3D9DeviceState.BlendDescriptionDirty = 0;
  g_drawScreen = 1;
  EXPECT_EQ(Graphics_D3D9_UpdateDrawTargetAlphaFlag(), 0);
  EXPECT_EQ(g_alphaFlag, 1);
  EXPECT_EQ(D3D9DeviceState.BlendDescriptionDirty, 1);
  EXPECT_EQ(g_settingsChanged, 1);
  // No change: nothing marked.
  D3D9DeviceState.BlendDescriptionDirty = 0;
  Graphics_D3D9_UpdateDrawTargetAlphaFlag();
  EXPECT_EQ(D3D9DeviceState.BlendDescriptionDirty, 0);
  EXPECT_EQ(g_settingsChanged, 1);
  // A further slot in use, an opaque graph and the screen each turn it off.
  g_slots[3] = 2;
  Graphics_D3D9_UpdateDrawTargetAlphaFlag();
  EXPECT_EQ(g_alphaFlag, 0);
  EXPECT_EQ(D3D9DeviceState.BlendDescriptionDirty, 1);
  g_slots[3] = 0;
  Graphics_D3D9_UpdateDrawTargetAlphaFlag();
  EXPECT_EQ(g_alphaFlag, 1);
  for (int screen : {2, -2, -4}) {
    g_alphaFlag = 1;
    g_drawScreen = screen;
    Graphics_D3D9_UpdateDrawTargetAlphaFlag();
    EXPECT_EQ(g_alphaFlag, 0) << screen;
  }
}

TEST_F(D3D9DrawTargetFake, ClearUnderTheMaskClearsTheRealTargetAndDrawingGoesOnIntoTheMask) {
  IDirect3DSurface9* mask = nullptr;
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &mask, nullptr), S_OK);
  g_maskActive = 1;
  g_maskSurface = mask;
  g_area[0] = 100;
  g_area[1] = 50;
  g_area[2] = 300;
  g_area[3] = 200;
  Graphics_D3D9_SetDrawTarget(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(D3D9DeviceState.RenderTargets[0], mask);
  EXPECT_EQ(D3D9BoundDepthSurface(), D3D9Device.ZBufferSurface);
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_ClearDrawTarget(nullptr), 0);
  // The real target, then the colour and depth clears, then the mask again.
  const std::vector<std::string> calls = FakeD3D9Calls();
  std::vector<std::string> order;
  for (const std::string& call : calls)
    if (call.rfind("Device.SetRenderTarget", 0) == 0 || call.rfind("Device.Clear", 0) == 0) order.push_back(call);
  EXPECT_EQ(order, (std::vector<std::string>{"Device.SetRenderTarget()", "Device.Clear(0, 0x1, 0xff4080c0, 1, 0)",
                                             "Device.Clear(0, 0x2, 0x0, 1, 0)", "Device.SetRenderTarget()"}));
  EXPECT_EQ(D3D9DeviceState.RenderTargets[0], mask);
  // The viewport is back on the draw area.
  EXPECT_EQ(D3D9DeviceState.Viewport.X, 100u);
  EXPECT_EQ(D3D9DeviceState.Viewport.Y, 50u);
  EXPECT_EQ(D3D9DeviceState.Viewport.Width, 200u);
  EXPECT_EQ(D3D9DeviceState.Viewport.Height, 150u);
  // Without the mask the clear stays on the bound target.
  g_maskActive = 0;
  Graphics_D3D9_SetDrawTarget(0, nullptr, nullptr, nullptr);
  FakeD3D9ClearCalls();
  const RECT part{10, 10, 20, 20};
  Graphics_D3D9_ClearDrawTarget(&part);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.SetRenderTarget").size(), 0u);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.Clear"),
            (std::vector<std::string>{"Device.Clear(1, 0x1, 0xff4080c0, 1, 0)", "Device.Clear(1, 0x2, 0x0, 1, 0)"}));
  mask->Release();
}

// The current target the state's defaults record is what the draw-target change binds as render
// target 0 for the same draw screen: the screen, a render-target graph, a shadow map's colour
// surface, and the mask's drawing surface over any of them while the mask is in use.
TEST_F(D3D9DrawTargetFake, CurrentTargetIsWhatTheDrawTargetChangeBinds) {
  FakeGraph graph(64, 32, true, false);
  g_graphs[1] = &graph.graph;
  static D3D9ShadowMapRecord map{};
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &map.Surface, nullptr),
            S_OK);
  GetD3D9DrawTargetParts().ShadowMap = [](int handle) { return handle == 9 ? &map : nullptr; };
  IDirect3DSurface9* mask = nullptr;
  ASSERT_EQ(D3D9Dev_CreateRenderTarget(640, 480, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &mask, nullptr), S_OK);
  g_maskSurface = mask;
  const struct {
    int screen, maskActive;
  } cases[] = {{-2, 0}, {1, 0}, {9, 0}, {-2, 1}, {1, 1}};
  for (const auto& c : cases) {
    g_drawScreen = c.screen;
    g_maskActive = c.maskActive;
    Graphics_D3D9_SetDrawTarget(0, c.screen == 1 ? &graph.graph : nullptr, nullptr, c.screen == 9 ? &map : nullptr);
    ASSERT_NE(D3D9DeviceState.RenderTargets[0], nullptr) << c.screen << " " << c.maskActive;
    EXPECT_EQ(D3D9CurrentDrawTargetSurface(), D3D9DeviceState.RenderTargets[0]) << c.screen << " " << c.maskActive;
  }
  EXPECT_EQ(D3D9CurrentDrawTargetSurface(), mask);
  g_maskActive = 0;
  g_drawScreen = 9;
  EXPECT_EQ(D3D9CurrentDrawTargetSurface(), map.Surface);
  g_drawScreen = 1;
  EXPECT_EQ(D3D9CurrentDrawTargetSurface(), graph.objects.Surfaces[0]);
  mask->Release();
  map.Surface->Release();
  map.Surface = nullptr;
}

TEST_F(D3D9DrawTargetFake, DrawAreaSetsViewportAndScissorAndRefusesAnEmptyArea) {
  g_area[0] = 10;
  g_area[1] = 20;
  g_area[2] = 110;
  g_area[3] = 220;
  EXPECT_EQ(Graphics_D3D9_SetDrawArea(), 0);
  EXPECT_EQ(D3D9DeviceState.Viewport.X, 10u);
  EXPECT_EQ(D3D9DeviceState.Viewport.Height, 200u);
  EXPECT_EQ(D3D9DeviceState.ScissorRect.right, 110);
  EXPECT_EQ(D3D9DeviceState.ScissorRect.bottom, 220);
  g_area[2] = 10;
  EXPECT_EQ(Graphics_D3D9_SetDrawArea(), -1);
  g_area[2] = 110;
  g_area[3] = 0;
  EXPECT_EQ(Graphics_D3D9_SetDrawArea(), -1);
}

FakeGraph* g_halfGraph = nullptr;

TEST_F(D3D9DrawTargetFake, PixelOfAHalfFloatTargetCountsMissingChannelsAsOne) {
  // A one-channel 16-bit float render target: red 0.5 in half-float bits.
  FakeGraph half(4, 4, true, false, false, D3DFMT_R16F);
  for (int index = 1; index <= 50; ++index)
    if (D3D9Device.D3D9TextureFormatTable[index] != D3DFMT_UNKNOWN) {
      half.shared.FormatIndex = index;
      break;
    }
  half.shared.Request.Direct3D9Format = 17;  // R16F
  ASSERT_EQ(D3D9GraphTextureFormat(&half.shared), D3DFMT_R16F);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(half.objects.Surfaces[0]->LockRect(&locked, nullptr, 0), S_OK);
  const std::uint16_t red = 0x3800;
  std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + locked.Pitch * 2 + 2 * 2, &red, 2);
  half.objects.Surfaces[0]->UnlockRect();
  g_halfGraph = &half;
  GetD3D9ReadParts().LockDrawTargetPixels = [](const RECT* rect, BaseImage* image, int, int, int) {
    return Graphics_D3D9_LockDrawTarget(*rect, image, &g_halfGraph->graph, 0, 1, 0);
  };
  GetD3D9ReadParts().UnlockDrawTargetPixels = Graphics_D3D9_UnlockDrawTarget;
  // The copy route: a render target of the pixel's size and a pooled system-memory surface.
  // The fake copies no pixels, so the pooled surface's zeroes read back: red 0.
  EXPECT_EQ(Graphics_D3D9_GetPixel(2, 2), 0xFF00FFFFu);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateRenderTarget").back(), "Device.CreateRenderTarget(1, 1)");
  // The same read through the format's rule straight from the target's rows.
  BaseImage image{};
  image.Format = *Graphics_D3D9_GetFormatPixelFormat(D3DFMT_R16F);
  EXPECT_EQ(ReadBackPixelColour(&image.Format, &red), 0xFF7FFFFFu);
  // A second lock while one is held is refused; after the unlock it is served again.
  const RECT one{0, 0, 1, 1};
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(one, &image, &half.graph, 0, 1, 0), 0);
  BaseImage second{};
  EXPECT_EQ(Graphics_D3D9_LockDrawTarget(one, &second, &half.graph, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_D3D9_UnlockDrawTarget(), 0);
  EXPECT_EQ(Graphics_D3D9_LockDrawTarget(one, &second, &half.graph, 0, 1, 0), 0);
  Graphics_D3D9_UnlockDrawTarget();
  g_halfGraph = nullptr;
}

TEST_F(D3D9DrawTargetFake, ScreenLockTakesTheSurfaceDirectlyOnlyWhenThatWasMeasuredFaster) {
  BaseImage image{};
  const RECT rect{0, 0, 8, 4};
  for (int direct : {1, 0}) {
    SCOPED_TRACE(direct);
    D3D9Device.UseBackBufferLock = direct;
    FakeD3D9ClearCalls();
    ASSERT_EQ(Graphics_D3D9_LockDrawTarget(rect, &image, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(image.Width, 8);
    EXPECT_EQ(image.Height, 4);
    EXPECT_EQ(image.Format.ColorBits, 32);
    EXPECT_EQ(FakeD3D9CallsStartingWith("Device.GetRenderTargetData").size(), direct ? 0u : 1u);
    EXPECT_EQ(FakeD3D9CallsStartingWith("Surface.LockRect").front(),
              direct ? "Surface.LockRect({0,0,8,4}, 0x10)" : "Surface.LockRect(null, 0x10)");
    Graphics_D3D9_UnlockDrawTarget();
  }
  // The copy's render target is kept for the next lock of its size; another size makes its own.
  FakeD3D9ClearCalls();
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(rect, &image, nullptr, 0, 1, 0), 0);
  Graphics_D3D9_UnlockDrawTarget();
  EXPECT_TRUE(FakeD3D9CallsStartingWith("Device.CreateRenderTarget").empty());
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.GetRenderTargetData").size(), 1u);
  const RECT square{2, 2, 6, 6};
  ASSERT_EQ(Graphics_D3D9_LockDrawTarget(square, &image, nullptr, 0, 1, 0), 0);
  Graphics_D3D9_UnlockDrawTarget();
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateRenderTarget"),
            std::vector<std::string>{"Device.CreateRenderTarget(4, 4)"});
  // A render target that cannot be made fails the copy with its log line.
  FakeD3D9Setup refusing;
  refusing.RefuseCalls = {"Device.CreateRenderTarget"};
  FakeD3D9Install(refusing);
  EXPECT_EQ(Graphics_D3D9_LockDrawTarget(rect, &image, nullptr, 0, 1, 0), -1);
  EXPECT_TRUE(Logged("バックバッファロック用描画可能サーフェスの作成に失敗しました\n"));
}

// The copy route of a lock that covers the whole screen reads the screen's surface itself;
// another format than the screen surface's, or a device that refuses that read, goes
// through the copy into a render target as before.
TEST_F(D3D9DrawTargetFake, WholeScreenCopyReadsTheSurfaceItselfElseCopiesFirst) {
  D3DSURFACE_DESC desc{};
  ASSERT_NE(D3D9ScreenSurface(), nullptr);
  ASSERT_EQ(D3D9ScreenSurface()->GetDesc(&desc), S_OK);
  const RECT whole{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  D3D9Device.UseBackBufferLock = 0;
  struct Case {
    const char* name;
    bool refuseFirstRead;
    bool otherFormat;
    std::size_t reads, copies;
  };
  const Case cases[] = {
      {"whole screen", false, false, 1, 0},
      {"the first read refused", true, false, 2, 1},
      {"another format", false, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeD3D9Setup setup;
    if (c.refuseFirstRead) {
      setup.RefuseCalls = {"Device.GetRenderTargetData"};
      setup.RefuseFirst = 1;
    }
    FakeD3D9Install(setup);
    ResetD3D9DrawTargetReadForTest();
    D3D9Device.ScreenFormat = c.otherFormat ? (desc.Format == D3DFMT_R5G6B5 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5)
                                            : desc.Format;
    FakeD3D9ClearCalls();
    BaseImage image{};
    ASSERT_EQ(Graphics_D3D9_LockDrawTarget(whole, &image, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(image.Width, whole.right);
    EXPECT_EQ(image.Height, whole.bottom);
    EXPECT_EQ(FakeD3D9CallsStartingWith("Device.GetRenderTargetData").size(), c.reads);
    EXPECT_EQ(FakeD3D9CallsStartingWith("Device.StretchRect").size(), c.copies);
    EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateRenderTarget").size(), c.copies);
    Graphics_D3D9_UnlockDrawTarget();
  }
  D3D9Device.ScreenFormat = desc.Format;
}

// ---------------------------------------------------------------- the draw-setting entries

int g_mode = 0, g_param = 0;

TEST_F(D3D9DrawTargetFake, BatchColourTakesTheBlendParameterOnlyUnderABlendMode) {
  GetD3D9EntryParts().BlendModeAndParam = [](int* mode, int* param) {
    *mode = g_mode;
    *param = g_param;
  };
  GetD3D9EntryParts().Brightness = [] { return std::uint32_t{0x102030}; };
  struct Case {
    int mode, param;
    std::uint32_t colour;
  };
  for (const Case& c : {Case{0, 0, 0xFF102030u}, Case{0, 77, 0xFF102030u}, Case{1, 77, 0x4D102030u},
                        Case{3, 255, 0xFF102030u}, Case{1, 0, 0x00102030u}}) {
    g_mode = c.mode;
    g_param = c.param;
    Graphics_D3D9_UpdateDiffuseColour();
    EXPECT_EQ(D3D9VertexBatch.DiffuseColour, c.colour) << c.mode << " " << c.param;
  }
}

TEST_F(D3D9DrawTargetFake, AdditiveColourUnderAResendDoesNotFlushAndLandsInPixelRegister22) {
  GetD3D9EntryParts().AdditiveColour = [](int rgb[3]) {
    rgb[0] = 255;
    rgb[1] = 51;
    rgb[2] = 0;
  };
  Graphics_D3D9_VertexBatch_Reset();
  Graphics_D3D9_VertexBatch_Flush(0);
  Graphics_D3D9_VertexBatch_Reserve(D3DPT_TRIANGLELIST, 3);
  Graphics_D3D9_VertexBatch_Commit(3);
  D3D9DeviceState.ResendAll = 1;
  EXPECT_EQ(Graphics_D3D9_SetAdditiveColour(), 0);
  D3D9DeviceState.ResendAll = 0;
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 3);
  float value[4];
  std::memcpy(value, D3D9ShaderConstants.Files[kD3D9PixelFloat][0].Values + 22 * 16, sizeof value);
  EXPECT_EQ(value[0], 0.0f);
  EXPECT_EQ(value[1], 1.0f);
  EXPECT_EQ(value[2], 0.2f);
  EXPECT_EQ(value[3], 0.0f);
  // Without the re-send the pending vertices draw first (through the front end's switch).
  GetGraphicsPlatformSettings().GraphicsApi = 1;
  const GraphicsDeviceBackend kept = Direct3D9Backend();
  Direct3D9Backend().VertexBatch_Flush = Graphics_D3D9_VertexBatch_Flush;
  EXPECT_EQ(Graphics_D3D9_SetAdditiveColour(), 0);
  EXPECT_EQ(D3D9VertexBatch.PendingCount, 0);
  Direct3D9Backend() = kept;
  GetGraphicsPlatformSettings().GraphicsApi = 0;
}

TEST_F(D3D9DrawTargetFake, ShadowMapFormatFollowsBitDepthAndFloatFlag) {
  struct Case {
    int bits, isFloat, format, depth;
  };
  for (const Case& c : {Case{16, 0, 42, 0}, Case{16, 1, 43, 0}, Case{32, 0, 44, 2}, Case{32, 1, 44, 2}}) {
    D3D9ShadowMapRecord map{};
    map.Width = map.Height = 32;
    map.BitDepth = c.bits;
    map.FloatFlag = c.isFloat;
    ASSERT_EQ(Graphics_D3D9_ShadowMap_Create(&map), 0) << c.bits << " " << c.isFloat;
    EXPECT_EQ(map.FormatIndex, c.format);
    EXPECT_EQ(map.DepthFormatIndex, c.depth);
    EXPECT_NE(map.Surface, nullptr);
    Graphics_D3D9_ShadowMap_Release(&map);
  }
  // A format the device cannot make is reported.
  const D3DFORMAT kept = D3D9Device.D3D9TextureFormatTable[44];
  D3D9Device.D3D9TextureFormatTable[44] = D3DFMT_UNKNOWN;
  D3D9ShadowMapRecord map{};
  map.Width = map.Height = 32;
  map.BitDepth = 32;
  EXPECT_EQ(Graphics_D3D9_ShadowMap_Create(&map), -1);
  EXPECT_TRUE(Logged("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n"));
  D3D9Device.D3D9TextureFormatTable[44] = kept;
}

TEST_F(D3D9DrawTargetFake, ShadowMapConstantsTakeTheSlotsMatricesAndParameters) {
  static D3D9ShadowMapRecord map{};
  for (int i = 0; i < 16; ++i) map.Matrix[i] = static_cast<float>(i);
  map.Params[0] = 0.25f;
  map.Params[1] = 0.75f;
  GetD3D9EntryParts().ShadowMapSlots = [](int handles[3]) {
    handles[0] = 0;
    handles[1] = 9;
    handles[2] = 0;
  };
  GetD3D9DrawTargetParts().ShadowMap = [](int handle) { return handle == 9 ? &map : nullptr; };
  // Light 0 uses every slot, light 1 none.
  GetD3D9EntryParts().EnabledLights = [](int lights[3], int use[3]) {
    lights[0] = 0;
    lights[1] = 1;
    use[0] = 7;
    use[1] = 0;
    return 2;
  };
  Graphics_D3D9_UpdateShadowMapParams();
  Graphics_D3D9_UpdateShadowMapTextures();
  float matrix[16];
  std::memcpy(matrix, D3D9ShaderConstants.Files[kD3D9VertexFloat][0].Values + 48 * 16, sizeof matrix);
  // Row i of the registers is column i of the stored matrix.
  EXPECT_EQ(matrix[1], 4.0f);
  EXPECT_EQ(matrix[4], 1.0f);
  EXPECT_EQ(matrix[15], 15.0f);
  std::memcpy(matrix, D3D9ShaderConstants.Files[kD3D9VertexFloat][0].Values + 44 * 16, sizeof matrix);
  EXPECT_EQ(matrix[0], kD3D9DefaultShadowMapMatrix[0]);
  float params[16];
  std::memcpy(params, D3D9ShaderConstants.Files[kD3D9PixelFloat][0].Values + 18 * 16, sizeof params);
  for (int slot = 0; slot < 3; ++slot) {
    const D3D9ShadowMapConstantPlace& place = kD3D9ShadowMapPlaces[slot];
    EXPECT_EQ(params[place.Lights[0]], 1.0f) << slot;
    EXPECT_EQ(params[place.Lights[1]], 0.0f) << slot;
    EXPECT_EQ(params[place.Lights[2]], 1.0f) << slot;
    EXPECT_EQ(params[place.Params[0]], slot == 1 ? 0.25f : 1.0f) << slot;
    EXPECT_EQ(params[place.Params[1]], slot == 1 ? 0.75f : 0.0f) << slot;
  }
  EXPECT_EQ(params[15], 0.0f);
}

}  // namespace d3d9_draw_target_test
