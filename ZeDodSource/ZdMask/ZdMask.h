// The mask screen and mask handles: one coverage byte per screen pixel restricting where
// drawing reaches the draw target (0 lets it through, anything else keeps the target's pixel),
// and 8-bit mask images loaded from image files and combined into it.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

struct MaskScreen {
  int ModuleStarted;
  int Width, Height;
  std::uint8_t* Buffer;
  int Pitch;
  int Created;
  int Use;
  int Active;
  int Nesting;
  int OpenMaskedDraw;
  int DrawTargetMade;
  MEMIMG DrawTarget;
  // A mask graph drawn through instead of the mask bytes (0 or -1: none), the channel it is
  // read by (0 a, 1 r, 2 g, 3 b) and the reverse flag. Nothing in the player sets them.
  HandleValue MaskGraph;
  int MaskGraphChannel;
  int Reverse;
};
MaskScreen& GetMaskScreen();

struct MaskRecord {
  HandleHeader Header;
  std::uint8_t* Data;
  int Pitch;
  int Width, Height;
  int DataValid;
};

inline constexpr int MaxMaskHandles = 32768;

int StartMaskModule();
int EndMaskModule();
int DeleteAllMasks();
HandleValue LoadMaskFile(const char* path);
HandleValue LoadMaskFileCore(const char16_t* path, int async);
HandleValue LoadMaskFileWide(HandleValue handle, const char16_t* path);
int GetMaskSize(int* width, int* height, HandleValue handle);
int AllocateMaskScreen();
int ReleaseMaskScreen();
int RecreateMaskScreen();
int ReleaseMaskScreenBuffers();
int SetMaskScreenUse(int flag);
int GetMaskScreenUse();
// 1 while drawing goes through the mask (use on and a mask screen created).
int IsMaskScreenActive();
int PaintMaskScreen(int flag);
int DrawMaskData(int x, int y, HandleValue mask, int mode);
int BeginMaskedDraw(RECT rect);
int EndMaskedDraw(RECT rect);
// Opens a masked draw over the draw area that stays open until the next bracket, use change,
// draw-area change, clear or present closes it (CloseOpenMaskedDraw).
int OpenMaskedDrawOverDrawArea();
int CloseOpenMaskedDraw();
int CreateMaskScreenCore(int create, int width, int height);

// What the active device does with the mask screen; the device's module fills the slots. A
// null slot answers 0, so without a device part masked drawing lands unmasked on the device
// (the software path applies the mask itself).
struct MaskScreenDevice {
  int (*Create)(int width, int height) = nullptr;
  int (*Release)() = nullptr;
  int (*SaveOld)() = nullptr;
  int (*CopyOld)(int oldWidth, int oldHeight) = nullptr;
  int (*SetUse)(int flag) = nullptr;
  int (*BeginDraw)(const RECT* rect, const RECT* drawArea) = nullptr;
  int (*Apply)(const RECT* rect) = nullptr;
  int (*UploadRect)(const RECT* rect) = nullptr;
  int (*UploadAll)(int flag) = nullptr;
};
MaskScreenDevice& GetMaskScreenDevice();
void ResetMaskScreenDeviceForTest();

}  // namespace ZeDod
