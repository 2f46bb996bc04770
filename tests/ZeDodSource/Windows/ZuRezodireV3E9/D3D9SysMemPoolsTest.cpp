// The system-memory pools on the recording fake with a simulated clock: reuse by key, the idle
// limit of the trims, the busy limit, eviction from a full pool, the retry after a failed
// creation, and the wait that ends on a failure or after 2 s of busy answers.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9FakeDeviceFixture.h"

namespace {

using namespace ZeDod;

int g_now = 0;
int g_mainThread = 1;

class D3D9SysMemPools : public zd_test::D3D9FakeDevice {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartDevice());
    g_now = 100000;
    g_mainThread = 1;
    D3D9SysMemPoolParts& parts = GetD3D9SysMemPoolParts();
    parts.Now = [] { return g_now; };
    parts.IsMainThread = [] { return g_mainThread; };
    FakeD3D9ClearCalls();  // the device's own set-up made surfaces
  }
  static int GetArgb(int width, int height) {
    return Graphics_D3D9_SysMemTexturePool_GetTexture(0, width, height, 1, D3DFMT_A8R8G8B8);
  }
};

TEST_F(D3D9SysMemPools, AReturnedEntryIsGivenAgainForItsKeyAndCountsItsUses) {
  const int first = GetArgb(64, 32);
  ASSERT_GE(first, 0);
  const SysMemTexturePoolEntry& e = SysMemTexturePool.Entries[first];
  EXPECT_EQ(e.UseCount, 1);
  EXPECT_EQ(e.InUse, 1);
  ASSERT_NE(e.Object, nullptr);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateTexture"),
            std::vector<std::string>{"Device.CreateTexture(64, 32, 1, 0x200, 21, 2)"});
  // Another key while the first is held: a second entry.
  const int other = GetArgb(64, 33);
  EXPECT_NE(other, first);
  g_now = 100500;
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_ReturnTexture(first), 0);
  EXPECT_EQ(e.LastUse, 100500);
  EXPECT_EQ(GetArgb(64, 32), first);
  EXPECT_EQ(e.UseCount, 2);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateTexture").size(), 2u);
  // A return of an entry not in use changes nothing, its last use included.
  Graphics_D3D9_SysMemTexturePool_ReturnTexture(first);
  g_now = 100900;
  Graphics_D3D9_SysMemTexturePool_ReturnTexture(first);
  EXPECT_EQ(e.LastUse, 100500);

  // Surfaces the same way, under their own key.
  const int surface = Graphics_D3D9_SysMemTexturePool_GetSurface(640, 480, D3DFMT_X8R8G8B8);
  ASSERT_GE(surface, 0);
  Graphics_D3D9_SysMemTexturePool_ReturnSurface(surface);
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_GetSurface(640, 480, D3DFMT_X8R8G8B8), surface);
  EXPECT_EQ(SysMemSurfacePool.Entries[surface].UseCount, 2);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateOffscreenPlainSurface"),
            std::vector<std::string>{"Device.CreateOffscreenPlainSurface(640, 480, 2)"});
}

TEST_F(D3D9SysMemPools, TrimsReleaseWhatWasIdleFor2000Milliseconds) {
  const int young = GetArgb(16, 16);
  const int old = GetArgb(32, 16);
  const int held = GetArgb(64, 16);
  const int surface = Graphics_D3D9_SysMemTexturePool_GetSurface(8, 8, D3DFMT_A8R8G8B8);
  g_now = 100000;
  Graphics_D3D9_SysMemTexturePool_ReturnTexture(old);
  Graphics_D3D9_SysMemTexturePool_ReturnSurface(surface);
  g_now = 100001;
  Graphics_D3D9_SysMemTexturePool_ReturnTexture(young);
  g_now = 102000;
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_TrimTextures(), 0);
  EXPECT_EQ(SysMemTexturePool.Entries[old].Allocated, 0);
  EXPECT_EQ(SysMemTexturePool.Entries[old].Object, nullptr);
  EXPECT_EQ(SysMemTexturePool.Entries[young].Allocated, 1);
  EXPECT_EQ(SysMemTexturePool.Entries[held].Allocated, 1);
  EXPECT_EQ(SysMemTexturePool.Count, 2);
  // Off the main thread a trim does nothing.
  g_mainThread = 0;
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_TrimSurfaces(), -1);
  EXPECT_EQ(SysMemSurfacePool.Entries[surface].Allocated, 1);
  g_mainThread = 1;
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_TrimSurfaces(), 0);
  EXPECT_EQ(SysMemSurfacePool.Count, 0);
  // The emptied slot is the first one a new key takes.
  EXPECT_EQ(GetArgb(128, 128), old);
}

TEST_F(D3D9SysMemPools, TheSeventeenthRequestForAKeyHeldSixteenTimesIsBusy) {
  for (int i = 0; i < 16; ++i) ASSERT_GE(GetArgb(32, 32), 0) << i;
  EXPECT_EQ(SysMemTexturePool.Count, 16);
  EXPECT_EQ(GetArgb(32, 32), -1);
  EXPECT_EQ(SysMemTexturePool.LastRefusal, SysMemPoolBusy);
  EXPECT_EQ(SysMemTexturePool.Count, 16);
  // Another key still gets its entry.
  EXPECT_GE(GetArgb(32, 64), 0);
  EXPECT_EQ(SysMemTexturePool.LastRefusal, SysMemPoolGiven);
}

TEST_F(D3D9SysMemPools, AFullPoolEvictsItsIdleEntryForANewKey) {
  for (int i = 0; i < kSysMemPoolEntries; ++i) ASSERT_EQ(Graphics_D3D9_SysMemTexturePool_GetSurface(1 + i, 4, D3DFMT_A8R8G8B8), i);
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_GetSurface(5000, 4, D3DFMT_A8R8G8B8), -1);
  Graphics_D3D9_SysMemTexturePool_ReturnSurface(700);
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_GetSurface(5000, 4, D3DFMT_A8R8G8B8), 700);
  EXPECT_EQ(SysMemSurfacePool.Entries[700].Width, 5000);
  EXPECT_EQ(SysMemSurfacePool.Entries[700].UseCount, 1);
  EXPECT_EQ(SysMemSurfacePool.Count, kSysMemPoolEntries);
}

TEST_F(D3D9SysMemPools, AFailedCreationReleasesTheIdleEntriesRetriesOnceAndSaysWhy) {
  const int idle = GetArgb(8, 8);
  Graphics_D3D9_SysMemTexturePool_ReturnTexture(idle);
  FakeD3D9Setup refuse;
  refuse.RefuseCalls = {"Device.CreateTexture"};
  FakeD3D9Install(refuse);  // the device stays; only its answers change
  FakeD3D9ClearCalls();
  log_.clear();
  EXPECT_EQ(GetArgb(256, 128), -1);
  EXPECT_EQ(SysMemTexturePool.LastRefusal, SysMemPoolFailed);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.CreateTexture").size(), 2u);
  EXPECT_EQ(SysMemTexturePool.Entries[idle].Allocated, 0);
  EXPECT_EQ(SysMemTexturePool.Count, 0);
  EXPECT_TRUE(Logged("メモリテクスチャの作成に失敗しました  エラーコード:0x8876017c SizeX:256 SizeY:128 Format:21"));
  // The first failure of the program lists the pool as it stood: the idle entry, before its release.
  EXPECT_TRUE(Logged("非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：1\n"));
  EXPECT_TRUE(Logged("No0. UseFlag:0 UseCount:1 CubeMap:0 SizeX:8 SizeY:8 MipMapCount:1 Format:21\n"));

  // The waits stop at once on a failure: no message pump, no sleep.
  static int pumps;
  pumps = 0;
  GetD3D9ApiHooks().ProcessWindowMessages = [] { return ++pumps, 0; };
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_WaitTexture(0, 256, 128, 1, D3DFMT_A8R8G8B8), -1);
  EXPECT_EQ(pumps, 0);
}

TEST_F(D3D9SysMemPools, TheWaitEndsAfterTwoSecondsOfBusyAnswersOrWhenAnEntryComesBack) {
  static int pumps;
  pumps = 0;
  // The clock moves 100 ms per pump.
  GetD3D9ApiHooks().GetTimeMilliseconds = [] { return g_now; };
  GetD3D9ApiHooks().ProcessWindowMessages = [] {
    ++pumps;
    g_now += 100;
    return 0;
  };
  int held[16];
  for (int& entry : held) entry = Graphics_D3D9_SysMemTexturePool_GetSurface(32, 32, D3DFMT_A8R8G8B8);
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_WaitSurface(32, 32, D3DFMT_A8R8G8B8), -1);
  EXPECT_EQ(pumps, 20);

  // A holder gives its entry back during the wait: the waiter gets it.
  pumps = 0;
  static int returned;
  returned = held[3];
  GetD3D9ApiHooks().ProcessWindowMessages = [] {
    if (++pumps == 3) Graphics_D3D9_SysMemTexturePool_ReturnSurface(returned);
    return 0;
  };
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_WaitSurface(32, 32, D3DFMT_A8R8G8B8), held[3]);
  EXPECT_EQ(pumps, 3);

  // The end of the program during the wait ends it.
  GetD3D9ApiHooks().ProcessWindowMessages = [] { return 1; };
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_WaitSurface(32, 32, D3DFMT_A8R8G8B8), -1);
}

TEST_F(D3D9SysMemPools, ObjectsGoBeforeADeviceResetAndComeBackWithTheirEntries) {
  const int texture = GetArgb(16, 16);
  const int surface = Graphics_D3D9_SysMemTexturePool_GetSurface(16, 16, D3DFMT_A8R8G8B8);
  Graphics_D3D9_SysMemTexturePool_ReturnTexture(texture);
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_ReleaseObjects(), 0);
  EXPECT_EQ(SysMemTexturePool.Entries[texture].Object, nullptr);
  EXPECT_EQ(SysMemTexturePool.Entries[texture].Allocated, 1);
  EXPECT_EQ(SysMemSurfacePool.Entries[surface].InUse, 1);
  FakeD3D9ClearCalls();
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_RecreateObjects(), 0);
  EXPECT_NE(SysMemTexturePool.Entries[texture].Object, nullptr);
  EXPECT_NE(SysMemSurfacePool.Entries[surface].Object, nullptr);
  EXPECT_EQ(FakeD3D9CallsStartingWith("Device.Create").size(), 2u);
  // ReleaseAll empties both pools.
  EXPECT_EQ(Graphics_D3D9_SysMemTexturePool_ReleaseAll(), 0);
  EXPECT_EQ(SysMemTexturePool.Count + SysMemSurfacePool.Count, 0);
}

}  // namespace
