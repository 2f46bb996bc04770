/*
 * Keeps two fixed arrays of Direct3D 9 system-memory objects, textures in one and offscreen
 * surfaces in the other, and lends them out by index. A request scans its array for an idle entry
 * of the same shape, makes a new object when there is none, and notes the outcome in LastRefusal.
 * A return only marks the entry idle and stamps the time; a later trim lets it go. The shared
 * templates rely on Count being equal to the number of entries with Allocated set. No lock is
 * taken here, so a caller on another thread passes the mainThread flag.
 */
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9SysMemPools.h"

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/MainThreadCall.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

// Both pools have static storage and so start zeroed: Count 0, no entry Allocated, LastRefusal
// equal to SysMemPoolGiven.
SysMemTexturePoolRecord SysMemTexturePool;
SysMemSurfacePoolRecord SysMemSurfacePool;

namespace {

D3D9SysMemPoolParts g_parts;

// The pointer is followed at each call, so a clock put in through GetD3D9SysMemPoolParts takes
// effect at once.
int Now() { return g_parts.Now(); }
bool IsOnMainThread() { return g_parts.IsMainThread() != 0; }

int TotalBytes() { return static_cast<int>(GetTaggedAllocTotalSize()); }

template <typename Entry>
void ReleaseObject(Entry& entry) {
  // An entry can be Allocated without an object, after ReleaseObjects or a failed re-creation, so
  // null is an ordinary case. Setting the pointer to null afterwards keeps a second call from
  // releasing the object twice.
  if (entry.Object == nullptr) return;
  entry.Object->Release();
  entry.Object = nullptr;
}

template <typename Entry>
void ClearEntry(Entry& entry) {
  // The shape stays in the entry, since the scans skip whatever is not Allocated and a new request
  // wipes the entry first. Count is left to the caller, which must lower it once for each entry
  // cleared.
  ReleaseObject(entry);
  entry.Allocated = 0;
  entry.InUse = 0;
  entry.UseCount = 0;
}

// The shape check of a texture entry and of a surface entry.
bool SameKey(const SysMemTexturePoolEntry& e, int cubeMap, int width, int height, int mipLevels, D3DFORMAT format) {
  // The stored flag is 0 or 1, so a request with cubeMap 4 is brought to 1 first; compared raw, it
  // would miss its own entry.
  return e.CubeMap == (cubeMap ? 1 : 0) && e.Width == width && e.Height == height && e.MipLevels == mipLevels &&
         e.Format == static_cast<std::int32_t>(format);
}
bool SameKey(const SysMemSurfacePoolEntry& e, int width, int height, D3DFORMAT format) {
  return e.Width == width && e.Height == height && e.Format == static_cast<std::int32_t>(format);
}

// The scan of a request (step 2 and 3 of either pool): an idle match is taken at once; the
// 16th busy match refuses; otherwise the slot for a new entry (an empty one, the next after
// the last allocated, or the idle entry used least when the pool is full) is cleared and
// answered as -(index + 2); -1 refuses (busy).
template <typename Pool, typename Matches>
int ScanPool(Pool& pool, Matches matches) {
  int firstEmpty = -1, seen = 0, busy = 0, index = 0;
  // Stops once Count allocated entries were seen, which spares a nearly empty pool the walk over
  // 2048 slots. With entries 0 and 1 allocated and no match, the loop ends with index 2, the first
  // slot after them.
  for (; index < kSysMemPoolEntries && seen < pool.Count; ++index) {
    auto& e = pool.Entries[index];
    if (!e.Allocated) {
      if (firstEmpty < 0) firstEmpty = index;
      continue;
    }
    ++seen;
    if (!matches(e)) continue;
    if (!e.InUse) {
      ++e.UseCount;
      e.InUse = 1;
      return index;
    }
    // With fifteen busy matches the scan goes on and a sixteenth entry can be made; with sixteen
    // it ends here.
    if (++busy == kSysMemPoolBusyLimit) return -1;
  }
  int slot = -1;
  if (pool.Count >= kSysMemPoolEntries) {
    for (int i = 0; i < kSysMemPoolEntries; ++i) {
      const auto& e = pool.Entries[i];
      // The <= lets a tie go to the higher index: idle entries 3 and 9, both with UseCount 1, give
      // slot 9. Entries in use are passed over because a caller still holds their index.
      if (e.Allocated && !e.InUse && (slot < 0 || e.UseCount <= pool.Entries[slot].UseCount)) slot = i;
    }
    if (slot < 0) return -1;
    ClearEntry(pool.Entries[slot]);
    --pool.Count;
  } else {
    // Without a gap, index is still below 2048 here: reaching the end with no empty slot would
    // mean 2048 allocated entries, which the branch above handles.
    slot = firstEmpty >= 0 ? firstEmpty : index;
  }
  // The offset of 2 keeps slots apart from the refusal -1: slot 0 becomes -2 and slot 5 becomes
  // -7, which the callers turn back with -scan - 2.
  return -(slot + 2);
}

void LogTextureFailure(HRESULT code, const SysMemTexturePoolEntry& e) {
  const WCHAR* text = e.CubeMap ? u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)\n"
                                : u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)\n";
  const int bytes = TotalBytes();
  WriteLogFormat(text, static_cast<unsigned>(code), e.Width, e.Height, e.Format, GetTaggedAllocCount(), bytes,
                 bytes / 1024);
  // A cube map failure leaves FailureLogged alone, so the listing is kept for the first failure of
  // a plain texture.
  if (e.CubeMap || SysMemTexturePool.FailureLogged) return;
  SysMemTexturePool.FailureLogged = 1;
  WriteLogFormat(text, static_cast<unsigned>(code), e.Width, e.Height, e.Format, GetTaggedAllocCount(), bytes,
                 bytes / 1024);
  // An entry being made for a new request is not in this count, as it becomes Allocated only once
  // its object exists.
  WriteLogFormat(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d\n", SysMemTexturePool.Count);
  for (int i = 0; i < kSysMemPoolEntries; ++i) {
    const SysMemTexturePoolEntry& x = SysMemTexturePool.Entries[i];
    if (!x.Allocated) continue;
    WriteLogFormat(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d\n", i, x.InUse,
                   x.UseCount, x.CubeMap, x.Width, x.Height, x.MipLevels, x.Format);
  }
}

void LogSurfaceFailure(HRESULT code, const SysMemSurfacePoolEntry& e) {
  const int bytes = TotalBytes();
  WriteLogFormat(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)\n",
                 static_cast<unsigned>(code), e.Width, e.Height, e.Format, GetTaggedAllocCount(), bytes, bytes / 1024);
  // From the second failure on, only the PosNo.1 line is written, since the listing below can run
  // to 2048 lines.
  if (SysMemSurfacePool.FailureLogged) return;
  SysMemSurfacePool.FailureLogged = 1;
  WriteLogFormat(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)\n",
                 static_cast<unsigned>(code), e.Width, e.Height, e.Format, GetTaggedAllocCount(), bytes, bytes / 1024);
  WriteLogFormat(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d\n", SysMemSurfacePool.Count);
  for (int i = 0; i < kSysMemPoolEntries; ++i) {
    const SysMemSurfacePoolEntry& x = SysMemSurfacePool.Entries[i];
    if (!x.Allocated) continue;
    WriteLogFormat(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d\n", i, x.InUse, x.UseCount, x.Width,
                   x.Height, x.Format);
  }
}

HRESULT CreateTextureObject(SysMemTexturePoolEntry& e) {
  HRESULT result = E_FAIL;
  if (e.CubeMap) {
    // The create call wants the address of a pointer of the exact interface type, while Object
    // holds the common base, hence a local for each kind. A cube map has a single edge length, so
    // Height is not passed.
    IDirect3DCubeTexture9* cube = nullptr;
    result = D3D9Dev_CreateCubeTexture(static_cast<UINT>(e.Width), e.MipLevels, D3DUSAGE_DYNAMIC,
                                       static_cast<D3DFORMAT>(e.Format), D3DPOOL_SYSTEMMEM, &cube, nullptr);
    e.Object = result == S_OK ? cube : nullptr;
  } else {
    IDirect3DTexture9* texture = nullptr;
    result = D3D9Dev_CreateTexture(static_cast<UINT>(e.Width), static_cast<UINT>(e.Height), e.MipLevels,
                                   D3DUSAGE_DYNAMIC, static_cast<D3DFORMAT>(e.Format), D3DPOOL_SYSTEMMEM, &texture,
                                   nullptr);
    e.Object = result == S_OK ? texture : nullptr;
  }
  // Anything but S_OK counts as a failure and leaves Object null, the state from which
  // EnsureObject tries again.
  if (result != S_OK) {
    e.Object = nullptr;
    LogTextureFailure(result, e);
  }
  return result;
}

HRESULT CreateSurfaceObject(SysMemSurfacePoolEntry& e) {
  IDirect3DSurface9* surface = nullptr;
  const HRESULT result = D3D9Dev_CreateOffscreenPlainSurface(static_cast<UINT>(e.Width), static_cast<UINT>(e.Height),
                                                            static_cast<D3DFORMAT>(e.Format), D3DPOOL_SYSTEMMEM,
                                                            &surface, nullptr);
  e.Object = result == S_OK ? surface : nullptr;
  if (result != S_OK) LogSurfaceFailure(result, e);
  return result;
}

// A matched entry whose object went with a device (released and not made again) gets it back.
template <typename Entry, typename Create>
int EnsureObject(Entry& e, int index, Create create) {
  // Creation runs only when the object is missing. If it fails, the InUse mark set by ScanPool is
  // taken back, but the entry stays Allocated with its shape, so a later request of that shape can
  // try again.
  if (e.Object != nullptr || create(e) == S_OK) return index;
  e.InUse = 0;
  return -1;
}

// A free entry keyed and given out: its object is made, and on a refusal made once more after
// the idle entries' objects were let go. -1 (reason "failed") when both fail.
template <typename Pool, typename Entry, typename Create, typename ReleaseIdle>
int TakeNewEntry(Pool& pool, Entry& e, int index, Create create, ReleaseIdle releaseIdle) {
  e.UseCount = 1;
  // The caller must have written the shape into the entry already, because create reads it from
  // there.
  if (create(e) != S_OK) {
    // Allocated is still 0, so the release passes over this entry and its shape survives for the
    // second try. Set earlier, with InUse still 0, it would have the entry cleared and Count
    // lowered for an object never counted.
    releaseIdle();
    if (create(e) != S_OK) {
      // Count has not been raised yet, so wiping the entry is all there is to undo.
      e = {};
      pool.LastRefusal = SysMemPoolFailed;
      return -1;
    }
  }
  e.Allocated = 1;
  e.InUse = 1;
  ++pool.Count;
  pool.LastRefusal = SysMemPoolGiven;
  return index;
}

int GetTextureHere(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format) {
  SysMemTexturePoolRecord& pool = SysMemTexturePool;
  // A missing device is reported as failed and not as busy, so that a waiting caller stops instead
  // of asking again.
  if (!D3D9_DeviceExists()) {
    pool.LastRefusal = SysMemPoolFailed;
    return -1;
  }
  const int scan = ScanPool(pool, [&](const SysMemTexturePoolEntry& e) {
    return SameKey(e, cubeMap, width, height, mipLevels, format);
  });
  if (scan >= 0) {
    const int given = EnsureObject(pool.Entries[scan], scan, CreateTextureObject);
    pool.LastRefusal = given >= 0 ? SysMemPoolGiven : SysMemPoolFailed;
    return given;
  }
  if (scan == -1) {
    pool.LastRefusal = SysMemPoolBusy;
    return -1;
  }
  const int index = -scan - 2;
  SysMemTexturePoolEntry& e = pool.Entries[index];
  e = {};
  e.CubeMap = cubeMap ? 1 : 0;
  e.MipLevels = static_cast<std::uint8_t>(mipLevels);
  e.Width = static_cast<std::int16_t>(width);
  e.Height = static_cast<std::int16_t>(height);
  e.Format = static_cast<std::int32_t>(format);
  return TakeNewEntry(pool, e, index, CreateTextureObject, [] { Graphics_D3D9_SysMemTexturePool_ReleaseTextures(1); });
}

int GetSurfaceHere(int width, int height, D3DFORMAT format) {
  SysMemSurfacePoolRecord& pool = SysMemSurfacePool;
  if (!D3D9_DeviceExists()) {
    pool.LastRefusal = SysMemPoolFailed;
    return -1;
  }
  const int scan = ScanPool(pool, [&](const SysMemSurfacePoolEntry& e) { return SameKey(e, width, height, format); });
  if (scan >= 0) {
    const int given = EnsureObject(pool.Entries[scan], scan, CreateSurfaceObject);
    pool.LastRefusal = given >= 0 ? SysMemPoolGiven : SysMemPoolFailed;
    return given;
  }
  if (scan == -1) {
    pool.LastRefusal = SysMemPoolBusy;
    return -1;
  }
  const int index = -scan - 2;
  SysMemSurfacePoolEntry& e = pool.Entries[index];
  e = {};
  e.Width = static_cast<std::int16_t>(width);
  e.Height = static_cast<std::int16_t>(height);
  e.Format = static_cast<std::int32_t>(format);
  // Only idle surfaces are let go for the second try; the texture pool is not touched.
  return TakeNewEntry(pool, e, index, CreateSurfaceObject, [] { Graphics_D3D9_SysMemTexturePool_ReleaseSurfaces(1); });
}

template <typename Pool>
int ReturnEntry(Pool& pool, int index) {
  if (index < 0 || index >= kSysMemPoolEntries) return 0;
  auto& e = pool.Entries[index];
  // An entry that is not lent out is ignored, and the answer is 0 all the same. Without the InUse
  // test a second return would move LastUse forward and put off the trim.
  if (!e.Allocated || !e.InUse) return 0;
  e.InUse = 0;
  e.LastUse = Now();
  return 0;
}

template <typename Pool>
int ReleaseEntries(Pool& pool, int onlyIdle) {
  // The limit is a copy because Count falls during the loop: with entries 0, 1 and 2 all idle, a
  // test against Count itself would stop after two of them.
  for (int i = 0, seen = 0, count = pool.Count; i < kSysMemPoolEntries && seen < count; ++i) {
    auto& e = pool.Entries[i];
    if (!e.Allocated) continue;
    ++seen;
    if (onlyIdle && e.InUse) continue;
    ClearEntry(e);
    --pool.Count;
  }
  return 0;
}

template <typename Pool>
int TrimEntries(Pool& pool) {
  // Off the main thread nothing is looked at or changed.
  if (!IsOnMainThread()) return -1;
  const int now = Now();
  for (int i = 0, seen = 0, count = pool.Count; i < kSysMemPoolEntries && seen < count; ++i) {
    auto& e = pool.Entries[i];
    if (!e.Allocated) continue;
    ++seen;
    // A signed difference, as the clock's readings are compared everywhere in the library.
    if (e.InUse || now - e.LastUse < kSysMemPoolIdleMilliseconds) continue;
    // The limit itself is included: an entry returned at 1000 stays at 2999 and goes at 3000.
    ClearEntry(e);
    --pool.Count;
  }
  return 0;
}

}  // namespace

D3D9SysMemPoolParts& GetD3D9SysMemPoolParts() { return g_parts; }

int SysMemPoolWaitAnswer(int entry, int refusal) {
  if (entry >= 0) return entry;
  return refusal == SysMemPoolBusy ? -1 : -2;
}

int Graphics_D3D9_SysMemTexturePool_GetTexture(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format,
                                               int mainThread) {
  if (mainThread) {
    // The second pass carries flag 0 and so goes straight to the pool; handing the flag on would
    // pass the call over again without end.
    return OnMainThread([=] { return Graphics_D3D9_SysMemTexturePool_GetTexture(cubeMap, width, height, mipLevels, format, 0); });
  }
  return GetTextureHere(cubeMap, width, height, mipLevels, format);
}

int Graphics_D3D9_SysMemTexturePool_GetTextureForGraph(const GraphSharedImage* shared, int width, int height,
                                                       int mainThread) {
  // The index must be 0 to 50 before it may be used on the format table. This refusal comes before
  // the pool is asked, so LastRefusal keeps its earlier value.
  if (shared == nullptr || shared->FormatIndex < 0 || shared->FormatIndex > 50) return -1;
  return Graphics_D3D9_SysMemTexturePool_GetTexture(shared->Request.CubeMap, width, height,
                                                    shared->MipLevels > 0 ? shared->MipLevels : 1,
                                                    D3D9Device.D3D9TextureFormatTable[shared->FormatIndex], mainThread);
}

int Graphics_D3D9_SysMemTexturePool_GetSurface(int width, int height, D3DFORMAT format, int mainThread) {
  if (mainThread) {
    return OnMainThread([=] { return Graphics_D3D9_SysMemTexturePool_GetSurface(width, height, format, 0); });
  }
  return GetSurfaceHere(width, height, format);
}

int Graphics_D3D9_SysMemTexturePool_ReturnTexture(int index, int mainThread) {
  if (mainThread) return OnMainThread([=] { return Graphics_D3D9_SysMemTexturePool_ReturnTexture(index, 0); });
  return ReturnEntry(SysMemTexturePool, index);
}

int Graphics_D3D9_SysMemTexturePool_ReturnSurface(int index, int mainThread) {
  if (mainThread) return OnMainThread([=] { return Graphics_D3D9_SysMemTexturePool_ReturnSurface(index, 0); });
  return ReturnEntry(SysMemSurfacePool, index);
}

int Graphics_D3D9_SysMemTexturePool_ReleaseTextures(int onlyIdle) { return ReleaseEntries(SysMemTexturePool, onlyIdle); }
int Graphics_D3D9_SysMemTexturePool_ReleaseSurfaces(int onlyIdle) { return ReleaseEntries(SysMemSurfacePool, onlyIdle); }
int Graphics_D3D9_SysMemTexturePool_TrimTextures() { return TrimEntries(SysMemTexturePool); }
int Graphics_D3D9_SysMemTexturePool_TrimSurfaces() { return TrimEntries(SysMemSurfacePool); }

int Graphics_D3D9_SysMemTexturePool_CreateTexture(int index) {
  if (index < 0 || index >= kSysMemPoolEntries) return -1;
  SysMemTexturePoolEntry& e = SysMemTexturePool.Entries[index];
  // Allocated, InUse and Count stay as they are; the new object is made from the shape still held
  // in the entry.
  ReleaseObject(e);
  return CreateTextureObject(e) == S_OK ? 0 : -1;
}

int Graphics_D3D9_SysMemTexturePool_CreateSurface(int index) {
  if (index < 0 || index >= kSysMemPoolEntries) return -1;
  SysMemSurfacePoolEntry& e = SysMemSurfacePool.Entries[index];
  ReleaseObject(e);
  return CreateSurfaceObject(e) == S_OK ? 0 : -1;
}

int Graphics_D3D9_SysMemTexturePool_ReleaseAll() {
  // With 0, entries still lent out go as well, so an index held by a caller means nothing
  // afterwards.
  Graphics_D3D9_SysMemTexturePool_ReleaseTextures(0);
  Graphics_D3D9_SysMemTexturePool_ReleaseSurfaces(0);
  return 0;
}

int Graphics_D3D9_SysMemTexturePool_ReleaseObjects() {
  // Entries in use lose their object too but keep their slot and InUse mark, so a caller's index
  // still stands after RecreateObjects.
  for (SysMemTexturePoolEntry& e : SysMemTexturePool.Entries) ReleaseObject(e);
  for (SysMemSurfacePoolEntry& e : SysMemSurfacePool.Entries) ReleaseObject(e);
  return 0;
}

int Graphics_D3D9_SysMemTexturePool_RecreateObjects() {
  int result = 0;
  for (int i = 0; i < kSysMemPoolEntries; ++i) {
    // One failure does not end the loop: the other entries still get their objects, and the -1
    // only tells that at least one is without.
    if (SysMemTexturePool.Entries[i].Allocated && Graphics_D3D9_SysMemTexturePool_CreateTexture(i) < 0) result = -1;
    if (SysMemSurfacePool.Entries[i].Allocated && Graphics_D3D9_SysMemTexturePool_CreateSurface(i) < 0) result = -1;
  }
  return result;
}

int Graphics_D3D9_SysMemTexturePool_WaitTexture(int cubeMap, int width, int height, int mipLevels, D3DFORMAT format,
                                                int mainThread) {
  return D3D9_WaitForPoolEntry([=] {
    const int entry = Graphics_D3D9_SysMemTexturePool_GetTexture(cubeMap, width, height, mipLevels, format, mainThread);
    // The reason is read after the request because the request itself writes it.
    return SysMemPoolWaitAnswer(entry, SysMemTexturePool.LastRefusal);
  });
}

int Graphics_D3D9_SysMemTexturePool_WaitSurface(int width, int height, D3DFORMAT format, int mainThread) {
  return D3D9_WaitForPoolEntry([=] {
    const int entry = Graphics_D3D9_SysMemTexturePool_GetSurface(width, height, format, mainThread);
    return SysMemPoolWaitAnswer(entry, SysMemSurfacePool.LastRefusal);
  });
}

void ResetD3D9SysMemPoolsForTest() {
  SysMemTexturePool = {};
  SysMemSurfacePool = {};
  g_parts = {};
}

}  // namespace ZeDod
