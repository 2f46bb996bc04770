// Graph restore after a device loss: every graph with a reload source is refilled from it,
// decoding each file or memory image once for a run of graphs that share it.
#include "ZeDodSource/ZdGraphics/GraphRestore.h"

#include <unordered_set>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"

namespace ZeDod {

namespace {

// Refills graphs from their reload sources after a device loss. RunGraphRestore calls the stored
// function, by default RestoreAllGraphs, which walks the graph slots in index order, finds an
// image for each source and transfers it. File and memory sources pass through Decode into one
// cache each, which holds only the latest decode, so graphs of the same source save work when no
// other source of that kind lies between them. Base image sources are used directly.
GraphRestoreFunction RestoreFunction = RestoreAllGraphs;
int DecodeCount = 0;

// One decoded image kept for the next graph restored from the same source.
struct DecodedSource {
  // While this is false neither the keys nor the images may be used. The key pointers are borrowed
  // from the reload source.
  bool Valid = false;
  const char16_t* Path = nullptr;  // the key of a file source
  const void* Memory = nullptr;    // the keys of a memory source
  int Size = 0;
  const void* AlphaMemory = nullptr;
  int AlphaSize = 0;
  int Mirror = 0;
  int LoadOption = 0;
  BaseImage Image{};
  BaseImage Alpha{};
  bool HasAlpha = false;

  // Ends in the empty state, so calling it again disposes of nothing twice.
  void Release() {
    if (Valid) {
      DisposeBaseImage(&Image);
      if (HasAlpha) DisposeBaseImage(&Alpha);
    }
    *this = DecodedSource{};
  }
};

// Null matches nothing, not even another null, so an empty cache never fits.
bool SamePath(const char16_t* a, const char16_t* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != 0 && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at the end: for "ab" and "abc" it compares 0 with
  // 'c' and gives false.
  return *a == *b;
}

// Decodes the source into cache; false (logged) when it no longer decodes.
bool Decode(const GraphReloadSource& source, DecodedSource& cache) {
  cache.Release();
  ImageLoadSettings settings{};
  // These are the settings in force now; the source itself keeps only the mirror flag, load option
  // and colour key flag.
  CaptureImageLoadSettings(&settings);
  const bool file = source.Path != nullptr;
  // The same kinds LoadRequestImages uses: 0 for a file, 1 for an alpha memory image, 2 for none.
  const int alphaKind = file ? 0 : source.AlphaMemoryImage != nullptr ? 1 : 2;
  const int result = LoadBaseImageWithAlpha(
      &settings, source.Path, source.MemoryImage, static_cast<std::size_t>(source.MemoryImageSize), file ? 0 : 1,
      source.AlphaMemoryImage, static_cast<std::size_t>(source.AlphaMemoryImageSize), alphaKind, &cache.Image,
      &cache.Alpha, source.Mirror, source.NoColourKey);
  // Failed decodes count too.
  ++DecodeCount;
  if (result < 0) {
    if (file) {
      WriteLogFormat(u"Image File Load Error : %s", source.Path);
    } else {
      WriteLogText(u"メモリからの画像データのローができませんでした");
    }
    cache = DecodedSource{};
    return false;
  }
  cache.Valid = true;
  // As in LoadRequestImages, only 0 means that an alpha image was filled in.
  cache.HasAlpha = result == 0;
  cache.Path = source.Path;
  cache.Memory = source.MemoryImage;
  cache.Size = source.MemoryImageSize;
  cache.AlphaMemory = source.AlphaMemoryImage;
  cache.AlphaSize = source.AlphaMemoryImageSize;
  cache.Mirror = source.Mirror;
  cache.LoadOption = source.LoadOption;
  return true;
}

// Compares the path text, not the pointer, because each stored source has its own copy of the
// path. Mirror is part of the key since the cached pixels are already mirrored.
bool FileCacheFits(const DecodedSource& cache, const GraphReloadSource& source) {
  return cache.Valid && SamePath(cache.Path, source.Path) && cache.Mirror == source.Mirror &&
         cache.LoadOption == source.LoadOption;
}

// Compares addresses, not bytes. Each stored source has its own copy of the data, so only graphs
// sharing one reload source match.
bool MemoryCacheFits(const DecodedSource& cache, const GraphReloadSource& source) {
  return cache.Valid && cache.Memory == source.MemoryImage && cache.Size == source.MemoryImageSize &&
         cache.AlphaMemory == source.AlphaMemoryImage && cache.AlphaSize == source.AlphaMemoryImageSize &&
         cache.Mirror == source.Mirror && cache.LoadOption == source.LoadOption;
}

}  // namespace

void SetGraphRestoreCallback(GraphRestoreFunction function) {
  RestoreFunction = function != nullptr ? function : RestoreAllGraphs;
}

int HasGraphRestoreCallback() { return RestoreFunction != RestoreAllGraphs ? 1 : 0; }

void RunGraphRestore() {
  // Saved so that the caller's setting returns afterwards, whether it was on or off.
  const int async = IsASyncLoadEnabled();
  SetASyncLoadEnabled(0);
  RestoreFunction();
  GetGraphLoadHost().RecreateAllFonts();
  SetASyncLoadEnabled(async);
}

int GetGraphRestoreDecodeCount() { return DecodeCount; }

void RestoreAllGraphs() {
  // Reset before the early return, so the count is 0 when there are no graphs to restore.
  DecodeCount = 0;
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_GRAPH];
  if (!info.UsedFlag) return;
  WriteLogText(u"グラフィックを復帰します\n");
  // Shared images already refilled as a whole; further graphs on them are skipped.
  std::unordered_set<const GraphSharedImage*> restored;
  DecodedSource fileCache, memoryCache;
  for (int i = info.LowestIndex; i <= info.HighestIndex && i < info.MaxCount; ++i) {
    auto* graph = reinterpret_cast<GraphRecord*>(info.Slots[i]);
    if (graph == nullptr || graph->ReloadSource == nullptr || graph->Shared == nullptr ||
        restored.count(graph->Shared) != 0) {
      continue;
    }
    const GraphReloadSource& source = *graph->ReloadSource;
    // Indexes 12 to 18 are block compressed types 1 to 7 in GetTextureFormatIndex. Their shared
    // image is refilled in one transfer, not piece by piece.
    const bool whole = graph->Shared->FormatIndex >= 12 && graph->Shared->FormatIndex <= 18;
    const BaseImage* image = nullptr;
    const BaseImage* alpha = nullptr;
    if (source.Path != nullptr) {
      // Decodes only on a cache miss. If that fails, this graph is skipped and the walk goes on.
      if (!FileCacheFits(fileCache, source) && !Decode(source, fileCache)) continue;
      image = &fileCache.Image;
      alpha = fileCache.HasAlpha ? &fileCache.Alpha : nullptr;
    } else if (source.MemoryImage != nullptr) {
      if (!MemoryCacheFits(memoryCache, source) && !Decode(source, memoryCache)) continue;
      image = &memoryCache.Image;
      alpha = memoryCache.HasAlpha ? &memoryCache.Alpha : nullptr;
    } else if (source.Image != nullptr) {
      // These images belong to the reload source, so they are not released here.
      image = source.Image;
      alpha = source.AlphaImage;
    } else {
      continue;
    }
    const HandleValue handle = graph->Header.Handle;
    const int useColourKey = source.NoColourKey ? 0 : 1;
    if (whole) {
      const RECT rect{0, 0, image->Width, image->Height};
      TransferBaseImageToGraph(&rect, 0, 0, handle, image, alpha, graph->Shared->Request.BlendGraph, useColourKey, 1,
                               0);
      restored.insert(graph->Shared);
    } else {
      // Each graph takes its own piece, starting at its source position, so the shared image is
      // not marked as restored.
      TransferImageToGraphAt(image, alpha, graph->SourceX, graph->SourceY, handle, useColourKey, 0);
    }
  }
  // The last decoded images are still held by the caches at this point.
  fileCache.Release();
  memoryCache.Release();
  WriteLogText(u"グラフィックの復帰が完了しました\n");
}

}  // namespace ZeDod
