// The Direct3D 9 back end's system-memory staging pools: textures (for uploads through
// UpdateTexture) and offscreen plain surfaces (for read-back, copies and partial uploads). A
// caller asks for an object of a shape and gets the index of an entry it may use until it
// returns it; returned objects stay for reuse and go after 2000 ms of idleness. A refused
// request leaves its reason in the pool (every match busy, or the object could not be made), so
// a waiting caller stops at once on a failure instead of waiting for ever.
//
// Every call with a main-thread flag set runs on the main thread (a loader thread passes it).
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "platform/d3d9/D3D9.h"

namespace ZeDod {

struct GraphSharedImage;

constexpr int kSysMemPoolEntries = 2048;
// The sixteenth busy match of a key refuses the request even when the pool has room.
constexpr int kSysMemPoolBusyLimit = 16;
constexpr int kSysMemPoolIdleMilliseconds = 2000;

struct SysMemTexturePoolEntry {
  std::uint8_t Allocated;
  std::uint8_t InUse;
  std::uint8_t CubeMap;
  std::uint8_t MipLevels;
  std::int16_t Width;
  std::int16_t Height;
  std::int32_t Format;
  std::int32_t UseCount;
  std::int32_t LastUse;
  IDirect3DBaseTexture9* Object;  // IDirect3DTexture9 or IDirect3DCubeTexture9
};

struct SysMemSurfacePoolEntry {
  std::uint8_t Allocated;
  std::uint8_t InUse;
  std::int16_t Width;
  std::int16_t Height;
  std::int32_t Format;
  std::int32_t UseCount;
  std::int32_t LastUse;
  IDirect3DSurface9* Object;
};

// Why the last request of a pool gave no entry.
enum SysMemPoolRefusal : int { SysMemPoolGiven = 0, SysMemPoolBusy = 1, SysMemPoolFailed = 2 };

struct SysMemTexturePoolRecord {
  SysMemTexturePoolEntry Entries[kSysMemPoolEntries];
  int Count;
  int LastRefusal;
  int FailureLogged;  // the first failure of the program also lists the entries
};
struct SysMemSurfacePoolRecord {
  SysMemSurfacePoolEntry Entries[kSysMemPoolEntries];
  int Count;
  int LastRefusal;
  int FailureLogged;
};
extern SysMemTexturePoolRecord SysMemTexturePool;
extern SysMemSurfacePoolRecord SysMemSurfacePool;

// The clock and the thread test of the pools (tests give simulated ones).
struct D3D9SysMemPoolParts {
  int (*Now)() = GetTimeMilliseconds;          // at the start: the library's millisecond clock
  int (*IsMainThread)() = IsLoaderMainThread;  // at the start: the asynchronous loader's test
};
D3D9SysMemPoolParts& GetD3D9SysMemPoolParts();

int Graphics_D3D9_SysMemTexturePool_GetTexture(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format,
                                               int mainThread = 0);
// GetTexture with the graph's cube flag, mip level count and device format, at the image size.
int Graphics_D3D9_SysMemTexturePool_GetTextureForGraph(const GraphSharedImage* shared, int width, int height,
                                                       int mainThread = 0);
int Graphics_D3D9_SysMemTexturePool_GetSurface(int width, int height, D3DFORMAT format, int mainThread = 0);
int Graphics_D3D9_SysMemTexturePool_ReturnTexture(int index, int mainThread = 0);
int Graphics_D3D9_SysMemTexturePool_ReturnSurface(int index, int mainThread = 0);
int Graphics_D3D9_SysMemTexturePool_ReleaseTextures(int onlyIdle);
int Graphics_D3D9_SysMemTexturePool_ReleaseSurfaces(int onlyIdle);
int Graphics_D3D9_SysMemTexturePool_TrimTextures();
int Graphics_D3D9_SysMemTexturePool_TrimSurfaces();
int Graphics_D3D9_SysMemTexturePool_CreateTexture(int index);
int Graphics_D3D9_SysMemTexturePool_CreateSurface(int index);
int Graphics_D3D9_SysMemTexturePool_ReleaseAll();
// Around a device re-creation: the objects go, the entries stay; then the objects are made again.
int Graphics_D3D9_SysMemTexturePool_ReleaseObjects();
int Graphics_D3D9_SysMemTexturePool_RecreateObjects();

// The waits of the uploads and read-backs: ask until an entry is given; between busy answers
// pump the window messages and sleep 1 ms. A failed creation, 2 s of busy answers or the end
// of the program end the wait with -1.
int Graphics_D3D9_SysMemTexturePool_WaitTexture(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format,
                                                int mainThread = 0);
int Graphics_D3D9_SysMemTexturePool_WaitSurface(int width, int height, D3DFORMAT format, int mainThread = 0);
// The answer a wait takes from a pool request: the entry, -1 busy, -2 failed.
int SysMemPoolWaitAnswer(int entry, int refusal);

// Back to an empty pool without releasing anything (tests).
void ResetD3D9SysMemPoolsForTest();

}  // namespace ZeDod
