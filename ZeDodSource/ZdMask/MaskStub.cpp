// Placeholder bodies of the mask interface until the mask module is in.
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {

// The empty braces start the record's own sizes, flags and pointers at 0 or null, and each call
// returns the same object.
MaskScreen& GetMaskScreen() { static MaskScreen s{}; return s; }
int StartMaskModule() { return 0; }
int EndMaskModule() { return 0; }
int DeleteAllMasks() { return 0; }
// The three loads answer -1, so a caller gets no mask handle to pass on.
HandleValue LoadMaskFile(const char*) { return -1; }
HandleValue LoadMaskFileCore(const char16_t*, int) { return -1; }
HandleValue LoadMaskFileWide(HandleValue, const char16_t*) { return -1; }
// Fails without writing either size, so the caller's two variables keep what they held.
int GetMaskSize(int*, int*, HandleValue) { return -1; }
int AllocateMaskScreen() { return -1; }
int ReleaseMaskScreen() { return -1; }
int RecreateMaskScreen() { return -1; }
int ReleaseMaskScreenBuffers() { return 0; }
int SetMaskScreenUse(int) { return -1; }
// Reads as off, in line with SetMaskScreenUse above refusing every change.
int GetMaskScreenUse() { return 0; }
int IsMaskScreenActive() { return 0; }
int PaintMaskScreen(int) { return -1; }
int DrawMaskData(int, int, HandleValue, int) { return -1; }
// The draw brackets do nothing and answer 0, so a Begin and End pair can stay in the calling code
// while the drawing between them goes unmasked.
int BeginMaskedDraw(RECT) { return 0; }
int EndMaskedDraw(RECT) { return 0; }
int OpenMaskedDrawOverDrawArea() { return 0; }
int CloseOpenMaskedDraw() { return 0; }
int CreateMaskScreenCore(int, int, int) { return 0; }
int Graphics_Backend_MaskScreen_Create(int, int) { return 0; }
int Graphics_Backend_MaskScreen_Release() { return 0; }
int Graphics_Backend_MaskScreen_SaveOld() { return 0; }
int Graphics_Backend_MaskScreen_CopyOld(int, int) { return 0; }
int Graphics_Backend_MaskScreen_SetUse(int) { return 0; }
int Graphics_Backend_MaskScreen_BeginDraw(const RECT*, const RECT*) { return 0; }
int Graphics_Backend_MaskScreen_Apply(const RECT*) { return 0; }
int Graphics_Backend_MaskImage_UploadRect(const RECT*) { return 0; }
int Graphics_Backend_MaskImage_UploadAll(int) { return 0; }

}  // namespace ZeDod
