/*
 * Keeps one BaseImage per soft image handle, which can be filled from the screen and turned into a
 * graph. InitializeSoftImageHandle must run first, as it registers the handle type; until then the
 * functions that take a handle refuse it through SoftImageFor. The image belongs to its record and
 * is disposed of by the type's delete callback, so callers release the handle and not the image.
 */
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"

#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace ZeDod {

namespace {

int SoftImageModuleStarted = 0;

int TermSoftImageHandleCallback(HandleHeader* header) {
  auto* record = reinterpret_cast<SoftImageRecord*>(header);
  if (record->Image.Data != nullptr) DisposeBaseImage(&record->Image);
  record->Image = BaseImage{};
  return 0;
}

// The record of a valid handle whose pending load has ended; null otherwise.
SoftImageRecord* SoftImageFor(HandleValue handle) {
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_SOFTIMAGE || !SoftImageModuleStarted) return nullptr;
  // A handle with no record is refused before its load state is asked about; the second lookup
  // below gives the record as it is after the wait.
  if (LookupHandleRecord(handle) == nullptr) return nullptr;
  if (IsHandleLoading(handle) == 1 && FinishHandleLoads(handle) < 0) return nullptr;
  return reinterpret_cast<SoftImageRecord*>(LookupHandleRecord(handle));
}

}  // namespace

int InitializeSoftImageHandle() {
  if (SoftImageModuleStarted) return -1;
  if (RegisterHandleType(HANDLETYPE_SOFTIMAGE, sizeof(SoftImageRecord), MaxSoftImageHandles, nullptr,
                         TermSoftImageHandleCallback, nullptr, "SoftImage") < 0) {
    return -1;
  }
  SoftImageModuleStarted = 1;
  return 0;
}

int TerminateSoftImageHandle() {
  if (!SoftImageModuleStarted) return -1;
  // Cleared first, so SoftImageFor already refuses handles while the type is being unregistered.
  SoftImageModuleStarted = 0;
  UnregisterHandleType(HANDLETYPE_SOFTIMAGE);
  return 0;
}

int IsSoftImageModuleStarted() { return SoftImageModuleStarted; }

int DeleteAllSoftImages() {
  if (!SoftImageModuleStarted) return 0;
  return DeleteAllHandles(HANDLETYPE_SOFTIMAGE, nullptr);
}

HandleValue MakeScreenSizeSoftImage() {
  if (!SoftImageModuleStarted) return -1;
  HandleValue handle = NewHandle(HANDLETYPE_SOFTIMAGE, 0, -1);
  if (handle < 0) return -1;
  auto* record = reinterpret_cast<SoftImageRecord*>(LookupHandleRecord(handle));
  int width = 0, height = 0;
  GetScreenSizeOrDefault(&width, &height);
  // If the screen size is unusable or the image cannot be made, the new handle is released, so the
  // caller never gets one without an image.
  if (record == nullptr || width <= 0 || height <= 0 || CreateXrgb8BaseImage(width, height, &record->Image) < 0) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

int ReleaseSoftImage(HandleValue handle) {
  if (SoftImageFor(handle) == nullptr) return -1;
  return ReleaseHandle(handle, 0, 0);
}

int CaptureScreenToSoftImage(HandleValue handle) {
  SoftImageRecord* record = SoftImageFor(handle);
  if (record == nullptr) return -1;
  // The screen's size now, not the one the soft image was made for.
  int width = 0, height = 0;
  GetScreenSizeOrDefault(&width, &height);
  // A larger image is accepted, one smaller in either direction is not: a 640x480 image fails once
  // the screen is 800x600.
  if (width <= 0 || height <= 0 || record->Image.Width < width || record->Image.Height < height) return -1;
  return CaptureScreenToBaseImage(width, height, &record->Image) < 0 ? -1 : 0;
}

HandleValue MakeGraphFromSoftImage(HandleValue handle) {
  SoftImageRecord* record = SoftImageFor(handle);
  if (record == nullptr || record->Image.Data == nullptr) return -1;
  return MakeGraphFromBaseImage(&record->Image);
}

// The pointer leads into the handle's own record, so it must not be used after the handle is
// released.
BaseImage* GetSoftImageBaseImage(HandleValue handle) {
  SoftImageRecord* record = SoftImageFor(handle);
  return record != nullptr ? &record->Image : nullptr;
}

}  // namespace ZeDod
