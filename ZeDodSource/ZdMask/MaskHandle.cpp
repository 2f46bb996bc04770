// Mask handles: 8-bit mask images loaded from image files (at once or on the loader queue),
// and the module's start and end.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdMask/MaskInternal.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {

namespace {

// Frees the pixels when a mask's record ends. Data comes from calloc, hence std::free, and a
// record whose load never got that far passes null, which free accepts. The cast needs the
// HandleHeader at the start of MaskRecord.
int TermMaskHandleCallback(HandleHeader* header) {
  auto* mask = reinterpret_cast<MaskRecord*>(header);
  std::free(mask->Data);
  mask->Data = nullptr;
  mask->DataValid = 0;
  return 0;
}

// Without a loader-thread wait: the loader itself fills the record.
MaskRecord* LookupMaskRecord(HandleValue handle) {
  if (handle < 0 || HandleValueType(handle) != HANDLETYPE_MASK) return nullptr;
  return reinterpret_cast<MaskRecord*>(LookupHandleRecord(handle));
}

// With these channel masks the blue byte comes first in little-endian memory, so the copy loop can
// read it at x * PixelBytes for both 24 and 32 bits.
bool IsPlainRgb(const PixelFormat& f) {
  return f.CompressedType == 0 && f.FloatFlag == 0 && f.ChannelCount == 0 && (f.ColorBits == 24 || f.ColorBits == 32) &&
         f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF;
}

// Each mask byte is the first byte (blue) of the pixel, from a 24- or 32-bit RGB image.
int SetMaskDataFromImage(MaskRecord* mask, BaseImage* image) {
  BaseImage converted{};
  BaseImage* source = image;
  if (!IsPlainRgb(image->Format)) {
    PixelFormat rgb{};
    SetupPixelFormat(&rgb, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    if (CreateBaseImageOfFormat(image->Width, image->Height, &rgb, &converted) < 0) return -1;
    if (ConvertBaseImageFormat(image, &converted) < 0) {
      DisposeBaseImage(&converted);
      return -1;
    }
    source = &converted;
  }
  const int bytes = source->Format.PixelBytes;
  for (int y = 0; y < mask->Height; ++y) {
    const std::uint8_t* row = source->Data + static_cast<std::ptrdiff_t>(y) * source->Pitch;
    std::uint8_t* out = mask->Data + static_cast<std::size_t>(y) * mask->Pitch;
    // A pixel 0xFF8040 lies in memory as 40 80 FF, so its mask byte is 0x40; red and green are
    // ignored.
    for (int x = 0; x < mask->Width; ++x) out[x] = row[x * bytes];
  }
  // Only the temporary copy is released here; the caller keeps its image.
  if (source == &converted) DisposeBaseImage(&converted);
  return 0;
}

void LoadMaskFileAsyncCallback(AsyncLoadRecord* record) {
  int offset = 0;
  // Arguments come out in the order LoadMaskFileCore packed them: handle, then path.
  const HandleValue handle = UnpackASyncArgInt(record->Arguments, &offset);
  std::u16string storage;
  const char16_t* path = UnpackASyncArgString(record->Arguments, &offset, storage);
  if (path == nullptr || LoadMaskFileWide(handle, path) < 0) {
    // The handle was already given to the caller, so a failed load ends by releasing it; later
    // lookups must expect it to be gone.
    EndHandleLoadAndRelease(handle);
  } else {
    EndHandleLoad(handle);
  }
}

}  // namespace

MaskRecord* GetMaskRecord(HandleValue handle) {
  if (!IsMaskModuleStarted() || handle < 0 || HandleValueType(handle) != HANDLETYPE_MASK) return nullptr;
  // Waits for a queued load before the lookup, because the record is filled by the loader and a
  // failed load releases the handle.
  if (IsHandleLoading(handle) == 1 && FinishHandleLoads(handle) < 0) return nullptr;
  return reinterpret_cast<MaskRecord*>(LookupHandleRecord(handle));
}

int StartMaskModule() {
  if (IsMaskModuleStarted()) return -1;
  if (RegisterHandleType(HANDLETYPE_MASK, sizeof(MaskRecord), MaxMaskHandles, nullptr, TermMaskHandleCallback,
                         nullptr, "Mask") < 0) {
    return -1;
  }
  // Set only after the type is registered, so a failed start leaves the module stopped and can be
  // repeated.
  SetMaskModuleStarted(1);
  return 0;
}

int EndMaskModule() {
  if (!IsMaskModuleStarted()) return -1;
  // Both calls refuse to work once the started flag is 0, so they come before it is cleared; the
  // type is unregistered last, after its handles are deleted.
  ReleaseMaskScreen();
  DeleteAllMasks();
  SetMaskModuleStarted(0);
  UnregisterHandleType(HANDLETYPE_MASK);
  return 0;
}

int DeleteAllMasks() {
  if (!IsMaskModuleStarted()) return -1;
  return DeleteAllHandles(HANDLETYPE_MASK, nullptr);
}

HandleValue LoadMaskFile(const char* path) {
  if (path == nullptr) return -1;
  // UTF-8 never needs more UTF-16 units than it has bytes (a three-byte character gives one unit,
  // a four-byte one two), so the length plus some slack is enough.
  std::vector<char16_t> wide(std::strlen(path) + 16);
  if (ConvertStringCharCode(path, -1, GetTextCharCode(), wide.data(),
                            static_cast<std::uint32_t>(wide.size() * sizeof(char16_t)), CHARCODE_UTF16LE) <= 0) {
    return -1;
  }
  return LoadMaskFileCore(wide.data(), IsASyncLoadEnabled());
}

// Creates the handle first, then fills it at once or queues the load. In the queued case the
// handle returns before the image is read, and a bad file shows only later, when GetMaskRecord
// gives null.
HandleValue LoadMaskFileCore(const char16_t* path, int async) {
  if (!IsMaskModuleStarted() || path == nullptr) return -1;
  WaitWhileInactiveForMask();
  const HandleValue handle = NewHandle(HANDLETYPE_MASK, 0, -1);
  if (handle < 0) return -1;
  if (async) {
    char16_t full[2048];
    // The loader opens the file later, when the current directory may be another one, so the full
    // path is stored.
    MakeFullPath(path, full, sizeof full, nullptr);
    full[2047] = 0;
    int bytes = 0;
    // With a null buffer these calls only add up the size; the second pass below must pack the
    // same values in the same order.
    PackASyncArgInt(nullptr, &bytes, handle);
    PackASyncArgString(nullptr, &bytes, full);
    AsyncLoadRecord* record = CreateASyncLoadRecord(bytes);
    if (record != nullptr) {
      int offset = 0;
      PackASyncArgInt(record->Arguments, &offset, handle);
      PackASyncArgString(record->Arguments, &offset, full);
      record->Procedure = LoadMaskFileAsyncCallback;
      if (QueueHandleLoad(handle, record) == 0) return handle;
      // The record is still ours when queueing fails; the handle is then released below.
      FreeASyncLoadRecord(record);
    }
  } else if (LoadMaskFileWide(handle, path) >= 0) {
    return handle;
  }
  ReleaseHandle(handle, 0, 0);
  return -1;
}

HandleValue LoadMaskFileWide(HandleValue handle, const char16_t* path) {
  MaskRecord* mask = LookupMaskRecord(handle);
  if (mask == nullptr || path == nullptr) return -1;
  ImageLoadSettings settings{};
  CaptureImageLoadSettings(&settings);
  BaseImage image{};
  if (LoadBaseImageCore(&settings, path, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) != 0) return -1;
  if (image.Format.CompressedType != 0 && DecodeDxtBaseImage(&image, 1) < 0) {
    DisposeBaseImage(&image);
    return -1;
  }
  // Rows are rounded up to a multiple of 4: width 10 gives 12, width 12 stays 12.
  const int pitch = (image.Width + 3) & ~3;
  auto* data = static_cast<std::uint8_t*>(
      std::calloc(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(image.Height), 1));
  if (data == nullptr) {
    DisposeBaseImage(&image);
    return -1;
  }
  // The old pixels go only after the new block exists, so the failures above leave the record as
  // it was.
  std::free(mask->Data);
  mask->Data = data;
  mask->DataValid = 1;
  mask->Pitch = pitch;
  mask->Width = image.Width;
  mask->Height = image.Height;
  // Reads the size, pitch and data from the record, so the fields above must be set first.
  const int result = SetMaskDataFromImage(mask, &image);
  DisposeBaseImage(&image);
  return result < 0 ? -1 : handle;
}

// Goes through GetMaskRecord, so it waits for a queued load. Either pointer may be null.
int GetMaskSize(int* width, int* height, HandleValue handle) {
  const MaskRecord* mask = GetMaskRecord(handle);
  if (mask == nullptr) return -1;
  if (width) *width = mask->Width;
  if (height) *height = mask->Height;
  return 0;
}

}  // namespace ZeDod
