// Divided loads: one image cut into a grid of graphs that share its pixels, at once or on the
// loader queue, or a grid of existing graphs refilled from a new image.
#include <cstring>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphLoadInternal.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Cuts one image into a row-by-row grid of graphs. All handles are made first, along with a hidden
// graph for the whole image; the request then runs here or on the loader queue, and both ways use
// LoadDivGraphRequestCore. The image is transferred once into the hidden graph and each piece is
// derived from it, after which the hidden handle is dropped and the pieces keep the shared pixels.
// A reload makes no handles and writes the new image straight into the existing pieces. The core
// leaves handles alone on failure, so its callers end the loads and release what was made.
const char16_t* PathForLog(const GraphLoadRequest& request, char16_t (&full)[2048]) {
  if (request.Path == nullptr) return u"(memory)";
  MakeFullPath(request.Path, full, sizeof full, nullptr);
  full[2047] = 0;
  return full;
}

// Deletes the whole-image graph of a new load and, after a failure, every piece.
void FinishNewDivLoad(GraphLoadRequest& request, int result, int onLoaderThread) {
  // Dropped after success as well: the derived pieces share the pixels, so the whole-image handle
  // is no longer needed.
  if (request.WholeImageGraph >= 0) {
    if (onLoaderThread) {
      EndHandleLoadAndRelease(request.WholeImageGraph);
    } else {
      ReleaseHandle(request.WholeImageGraph, 0, 0);
    }
    request.WholeImageGraph = -1;
  }
  // After a failure while making handles, the entries not reached still hold the -1 they were
  // filled with.
  for (int i = 0; i < request.DivCount; ++i) {
    if (onLoaderThread) {
      if (result < 0) {
        EndHandleLoadAndRelease(request.DivHandles[i]);
      } else {
        EndHandleLoad(request.DivHandles[i]);
      }
    } else if (result < 0) {
      ReleaseHandle(request.DivHandles[i], 0, 0);
    }
    if (result < 0) request.DivHandles[i] = -1;
  }
}

// Finishes a queued grid. A reload just ends the loading marks, so its pieces survive a failure; a
// new load settles its handles in FinishNewDivLoad, working on the unpacked copy of the array and
// not on the caller's.
void LoadDivGraphAsyncWorker(AsyncLoadRecord* record) {
  UnpackedGraphLoadRequest unpacked;
  UnpackGraphLoadRequest(record->Arguments, &unpacked);
  GraphLoadRequest& request = unpacked.Request;
  // The packed array holds one entry per piece, so its length is the count.
  request.DivCount = static_cast<int>(unpacked.Handles.size());
  const int result = LoadDivGraphRequestCore(&request, 1);
  if (request.Reload) {
    for (int i = 0; i < request.DivCount; ++i) EndHandleLoad(request.DivHandles[i]);
  } else {
    FinishNewDivLoad(request, result, 1);
  }
}

}  // namespace

int LoadDivGraphFile(const GraphLoadSettings& settings, const char16_t* path, const void* data, int size, int count,
                     int across, int down, int floatFlag, int width, float widthF, int height, float heightF,
                     HandleValue* handles, int alphaOption, int mirror, const void* alphaData, int alphaSize,
                     int async) {
  GraphLoadRequest request;
  // The step fields stay 0, which later makes the step equal to the piece size, and Reload stays
  // 0, so this always makes new graphs.
  std::memset(&request, 0, sizeof request);
  request.Settings = settings;
  request.Graph = -1;
  request.WholeImageGraph = -1;
  request.Path = path;
  // A path takes precedence: with one given, data and size are dropped, so the request never has
  // two sources.
  request.MemoryImage = path == nullptr ? data : nullptr;
  request.MemoryImageSize = path == nullptr ? size : 0;
  request.AlphaMemoryImage = alphaData;
  request.AlphaMemoryImageSize = alphaSize;
  request.DivCount = count;
  request.DivAcross = across;
  request.DivDown = down;
  request.DivFloat = floatFlag;
  request.DivWidth = width;
  request.DivWidthF = widthF;
  request.DivHeight = height;
  request.DivHeightF = heightF;
  request.DivHandles = handles;
  request.AlphaOption = alphaOption;
  request.Mirror = mirror;
  return LoadDivGraphFromRequest(&request, async, 0);
}

// Checks the grid, prepares the handles, then queues or runs the load. A return of 0 from a queued
// load means only that it was queued; the handles are already in the caller's array while their
// graphs are still loading.
int LoadDivGraphFromRequest(GraphLoadRequest* request, int async, int onLoaderThread) {
  WaitWhileInactiveForLoad(onLoaderThread);
  const int count = request->DivCount;
  // The count may be smaller than the grid but not larger: 16 across and 8 down allow up to 128
  // pieces.
  if (count <= 0 || request->DivHandles == nullptr || request->DivAcross <= 0 || request->DivDown <= 0 ||
      count > request->DivAcross * request->DivDown) {
    return -1;
  }
  HandleValue* handles = request->DivHandles;
  if (request->Reload) {
    // All pieces are tested before any is marked as loading, so a refusal leaves no mark behind.
    for (int i = 0; i < count; ++i) {
      if (GetGraphRecord(handles[i], 1) == nullptr || IsHandleLoading(handles[i]) > 0) return -1;
    }
    if (onLoaderThread) {
      for (int i = 0; i < count; ++i) BeginHandleLoad(handles[i], -1);
    }
  } else {
    // Filled in advance so that, if making the handles stops partway, the clean-up does not read
    // stale values from the caller's array.
    for (int i = 0; i < count; ++i) handles[i] = -1;
    const GraphSetupSettings& setup = request->Settings.Setup;
    // Preset handles are used only if there is one for every piece; a shorter array is ignored as
    // a whole.
    const bool preset = setup.HandleArray != nullptr && setup.HandleArrayCount >= count;
    bool made = true;
    for (int i = 0; i < count && made; ++i) {
      handles[i] = NewGraphHandle(preset ? setup.HandleArray[i] : -1, onLoaderThread);
      made = handles[i] >= 0;
    }
    if (made) {
      request->WholeImageGraph = NewGraphHandle(-1, onLoaderThread);
      made = request->WholeImageGraph >= 0;
    }
    if (!made) {
      FinishNewDivLoad(*request, -1, onLoaderThread);
      return -1;
    }
  }
  if (async && !onLoaderThread) {
    int bytes = 0;
    AsyncLoadRecord* record = nullptr;
    if (PackGraphLoadRequest(nullptr, &bytes, *request)) record = CreateASyncLoadRecord(bytes);
    if (record != nullptr) {
      int offset = 0;
      PackGraphLoadRequest(record->Arguments, &offset, *request);
      record->Procedure = LoadDivGraphAsyncWorker;
      // Every handle is marked as loading with the record before a loader can end the loads:
      // the loader ends them under the Graph type's lock, held here until all are marked.
      SectionLock& lock = HandleTypeTable[HANDLETYPE_GRAPH].Lock;
      ZD_ACQUIRE_SECTION_LOCK(&lock);
      const bool queued = QueueASyncLoadRecord(record) >= 0;
      if (queued) {
        // The marks carry the record's slot, so they are set after queueing.
        for (int i = 0; i < count; ++i) BeginHandleLoad(handles[i], record->SlotIndex);
        if (!request->Reload) BeginHandleLoad(request->WholeImageGraph, record->SlotIndex);
      }
      ReleaseSectionLock(&lock);
      if (queued) return 0;
      // Only a record the queue did not take is freed here.
      FreeASyncLoadRecord(record);
    }
    if (!request->Reload) FinishNewDivLoad(*request, -1, 0);
    return -1;
  }
  const int result = LoadDivGraphRequestCore(request, onLoaderThread);
  // The pieces of a reload were marked only on the loader thread, so only there is a mark to end.
  if (request->Reload) {
    if (onLoaderThread) {
      for (int i = 0; i < count; ++i) EndHandleLoad(handles[i]);
    }
  } else {
    FinishNewDivLoad(*request, result, onLoaderThread);
  }
  return result < 0 ? -1 : 0;
}

int LoadDivGraphRequestCore(GraphLoadRequest* request, int onLoaderThread) {
  char16_t full[2048];
  GraphLoadImages images;
  if (LoadRequestImages(request, &images) < 0) {
    // LoadRequestImages leaves nothing allocated when it fails, so there are no images to release
    // on this path.
    WriteLogFormat(u"画像ファイル %s のロードに失敗しました", PathForLog(*request, full));
    return -1;
  }
  const int result = CreateDivGraphFromGraphImage(request->Settings, request->Reload, request->WholeImageGraph,
                                                  images.Image, images.AlphaImage, *request, onLoaderThread);
  if (result != 0) {
    WriteLogFormat(u"画像ファイル %s の分割読み込みに失敗しました", PathForLog(*request, full));
  } else if (!request->Settings.NoReloadSource) {
    const bool byteSource = request->Path != nullptr || request->MemoryImage != nullptr;
    // The first piece holds the real source, and the others below name that piece instead. For 128
    // pieces the file or memory image is recorded once and pieces 1 to 127 refer to handle 0 of
    // the array.
    StoreGraphReloadSource(request->DivHandles[0], request->Path, request->MemoryImage, request->MemoryImageSize,
                           request->AlphaMemoryImage, request->AlphaMemoryImageSize,
                           byteSource ? nullptr : images.Image, byteSource ? nullptr : images.AlphaImage,
                           request->Mirror, request->Settings.Image.PremultiplyAlpha,
                           request->Settings.NoTransparentColour, -1, onLoaderThread);
    for (int i = 1; i < request->DivCount; ++i) {
      StoreGraphReloadSource(request->DivHandles[i], nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0,
                             request->DivHandles[0], onLoaderThread);
    }
  }
  ReleaseRequestImages(request, &images);
  return result != 0 ? -1 : 0;
}

// Places the pieces over an image already decoded. Returns 0 or -1; on a failure partway the
// pieces derived so far stay as they are, and the caller releases them with the rest.
int CreateDivGraphFromGraphImage(const GraphLoadSettings& settings, int reload, HandleValue wholeImageGraph,
                                 BaseImage* image, BaseImage* alphaImage, const GraphLoadRequest& division,
                                 int onLoaderThread) {
  const int count = division.DivCount, across = division.DivAcross, down = division.DivDown;
  if (image == nullptr || across <= 0 || down <= 0 || count <= 0 || count > across * down) return -1;
  // A step of 0 means the pieces lie edge to edge: width 8 with step 0 gives a step of 8. The
  // float steps fall back in the same way, separately.
  const int stepX = division.DivStepX != 0 ? division.DivStepX : division.DivWidth;
  const int stepY = division.DivStepY != 0 ? division.DivStepY : division.DivHeight;
  const float stepXF = division.DivStepXF != 0 ? division.DivStepXF : division.DivWidthF;
  const float stepYF = division.DivStepYF != 0 ? division.DivStepYF : division.DivHeightF;
  const int useColourKey = settings.NoTransparentColour ? 0 : 1;
  if (reload) {
    UpdatePixelFormatSpareMask(&image->Format);
    if (alphaImage != nullptr) UpdatePixelFormatSpareMask(&alphaImage->Format);
    // A reload needs room for the full grid, even if the count leaves cells unused; a new load
    // checks just the cells it cuts. The products are taken in 64 bits so that large steps cannot
    // overflow and pass.
    if (static_cast<long long>(image->Width) < static_cast<long long>(across) * stepX ||
        static_cast<long long>(image->Height) < static_cast<long long>(down) * stepY) {
      return -1;
    }
    if (alphaImage != nullptr && (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) return -1;
    return TransferImageToDivGraphs(image, alphaImage, count, across, down, stepX, stepXF, stepY, stepYF,
                                    division.DivHandles, division.Mirror, useColourKey, onLoaderThread) < 0
               ? -1
               : 0;
  }
  if (SetupGraphFromImages(settings, 0, wholeImageGraph, image, alphaImage, division.AlphaOption, onLoaderThread) <
      0) {
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    // Pieces run left to right, then down. With 16 across and cells of 8 x 16, piece 17 is column
    // 1 of row 1 and starts at x 8, y 16.
    const int column = i % across, row = i / across;
    // In a mirrored image the columns are counted from the right, so with 16 across and a step of
    // 8, piece 0 starts at x = 15 * 8 = 120.
    const int x = (division.Mirror ? across - 1 - column : column) * stepX;
    const float xF = static_cast<float>(division.Mirror ? across - 1 - column : column) * stepXF;
    const int y = row * stepY;
    const float yF = static_cast<float>(row) * stepYF;
    // The cell's far edges must lie within the image: column 15 at x 120 with a step of 8 needs a
    // width of 128. One cell outside fails the whole load.
    if (static_cast<long long>(image->Width) < static_cast<long long>(x) + stepX ||
        static_cast<long long>(image->Height) < static_cast<long long>(row + 1) * stepY) {
      WriteLogText(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまってい"
                   u"ます。 in CreateDivGraphFromGraphImage\n");
      return -1;
    }
    if (DeriveGraphChecked(division.DivHandles[i], wholeImageGraph, x, y, xF, yF, division.DivWidth,
                           division.DivHeight, division.DivWidthF, division.DivHeightF, onLoaderThread) < 0) {
      WriteLogText(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
      return -1;
    }
  }
  return 0;
}

}  // namespace ZeDod
