// Screenshots: the savers lock the pixels where they lie (a view on the software path, a
// readable copy on a device) and hand them to the library's image writers, which convert each
// pixel format to 8-bit RGB themselves.
#include "ZeDodSource/ZdGraphics/ScreenShot.h"

#include <cstring>

#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {
namespace {

constexpr int kJpegQuality = 95;
constexpr int kPngCompressionLevel = 6;
// Paths up to this many UTF-16 units (terminator included) convert on the stack.
constexpr std::size_t kStackPathUnits = 512;

ScreenShotSizeSource g_sizeSource = nullptr;

void GameScreenSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (g_sizeSource != nullptr) {
    g_sizeSource(width, height);
  } else {
    GetScreenSizeOrDefault(width, height);
  }
}

// Converts a path in the text char code to UTF-16 as the graph loaders do (its length plus 16
// units of room) and runs save on it; -1 when the room cannot be had or the text does not
// convert.
template <typename Save>
int WithWidePath(const char* path, Save save) {
  if (path == nullptr) return -1;
  const std::size_t units = std::strlen(path) + 16;
  char16_t stackBuffer[kStackPathUnits];
  char16_t* buffer = stackBuffer;
  if (units > kStackPathUnits) {
    buffer = static_cast<char16_t*>(ZD_MALLOC(units * sizeof(char16_t)));
    if (buffer == nullptr) return -1;
  }
  int result = -1;
  if (ConvertStringCharCode(path, -1, GetTextCharCode(), buffer, static_cast<std::uint32_t>(units * sizeof(char16_t)),
                            CHARCODE_UTF16LE) > 0) {
    result = save(buffer);
  }
  if (buffer != stackBuffer) ZD_FREE(buffer);
  return result;
}

// Locks (0, 0, width, height) of target, writes it with write and unlocks; the writer's
// failure is the saver's failure, so a caller never announces a file that is not there.
template <typename Write>
int SaveLockedPixels(int target, int surface, int mipLevel, int width, int height, Write write) {
  const RECT rect{0, 0, width, height};
  BaseImage locked{};
  if (LockDrawTargetPixels(&rect, &locked, target, surface, mipLevel) < 0) return -1;
  const int written = write(&locked);
  UnlockDrawTargetPixels();
  return written < 0 ? -1 : 0;
}

}  // namespace

void SetScreenShotSizeSource(ScreenShotSizeSource source) { g_sizeSource = source; }

int SaveScreenAsJpegFileCore(int width, int height, const char16_t* path) {
  EnsureWinApiTable();
  if (path == nullptr || width <= 0 || height <= 0) return -1;
  const GraphicsState& state = GetGraphicsState();
  if (width > state.DrawScreenWidth || height > state.DrawScreenHeight) return -1;
  return SaveLockedPixels(-1, 0, 0, width, height,
                          [&](BaseImage* image) { return WriteBaseImageJpegFile(path, image, kJpegQuality); });
}

int SaveScreenAsJpegFile(int width, int height, const char* path) {
  EnsureWinApiTable();
  return WithWidePath(path, [&](const char16_t* wide) { return SaveScreenAsJpegFileCore(width, height, wide); });
}

int SaveScreenAsJpeg(const char* path) {
  int width = 0, height = 0;
  GameScreenSize(&width, &height);
  return SaveScreenAsJpegFile(width, height, path);
}

int SaveScreenAsPngFileCore(HandleValue graph, int width, int height, const char16_t* path) {
  EnsureWinApiTable();
  if (path == nullptr || width <= 0 || height <= 0) return -1;
  // The record lookup waits for the graph's load and refuses a deleted handle.
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || width > record->Width || height > record->Height) return -1;
  return SaveLockedPixels(graph, 0, 0, width, height, [&](BaseImage* image) {
    return WriteBaseImagePngFile(path, image, kPngCompressionLevel);
  });
}

int SaveScreenAsPngFile(HandleValue graph, int width, int height, const char* path) {
  EnsureWinApiTable();
  return WithWidePath(path,
                      [&](const char16_t* wide) { return SaveScreenAsPngFileCore(graph, width, height, wide); });
}

int SaveScreenAsPng(HandleValue graph, const char* path) {
  int width = 0, height = 0;
  GameScreenSize(&width, &height);
  return SaveScreenAsPngFile(graph, width, height, path);
}

}  // namespace ZeDod
