// The DirectDraw object kept only for vertical-blank waits. This platform has no DirectDraw:
// the creation fails through CoCreateInstance, and without the object the waits return at
// once, so the software path presents without waiting.
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// The interface's first three methods (QueryInterface, AddRef, Release) are all this file
// calls besides the wait; the object is held as its vtable pointer.
struct DirectDrawObject {
  struct Methods {
    HRESULT (*QueryInterface)(DirectDrawObject*, const GUID&, void**);
    ULONG (*AddRef)(DirectDrawObject*);
    ULONG (*Release)(DirectDrawObject*);
  };
  const Methods* Table;
};

DirectDrawObject* DirectDraw = nullptr;
std::uint64_t RefreshPeriodTicks = ~std::uint64_t{0};

constexpr GUID kDirectDrawClass = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
constexpr GUID kDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

}  // namespace

int DDraw_Create() {
  DDraw_Release();
  WriteLogText(u"DirectDraw オブジェクトの取得を行います....  ");
  void* object = nullptr;
  HRESULT result = WinApi_CoCreateInstance(kDirectDrawClass, nullptr, 23, kDirectDraw7, &object, 0);
  if (result < 0 || object == nullptr) {
    WriteLogTextWithError(0x1020001, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  // No DirectDraw implementation exists on this platform, so a created object cannot come
  // back here; one that did would be released rather than driven blind.
  auto* unknown = static_cast<DirectDrawObject*>(object);
  unknown->Table->Release(unknown);
  WriteLogTextWithError(0x1020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
  return -1;
}

int DDraw_Release() {
  if (DirectDraw != nullptr) DirectDraw->Table->Release(DirectDraw);
  DirectDraw = nullptr;
  return 0;
}

void* DDraw_GetObject() { return DirectDraw; }

void DDraw_MeasureRefreshPeriod() {
  RefreshPeriodTicks = ~std::uint64_t{0};
  DDraw_WaitVSync();
}

void DDraw_WaitVSync() {
  if (DirectDraw == nullptr) return;
}

}  // namespace ZeDod
